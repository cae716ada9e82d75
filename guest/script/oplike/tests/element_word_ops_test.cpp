// ClassA5802ED7 and Class205: ClassA5802ED7's construction, the sized pass,
// walk and shared copy, and Class205's version-4 load on archives from the
// archive writer.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::oplike {
namespace {

using ops::testing::kMarker;
using ops::testing::Writer;

// kSlotVtable is where SetUp installs fake methods, so an object holding this address at +12 runs
// the fakes when its slot is loaded, sized or walked.
constexpr u32 kSlotVtable = 0x82010548, kRefVtable = 0x8200D490;
constexpr u32 kConstruct = 0x821E4E10, kCreate = 0x82212770, kClass205Construct = 0x821E55C0;
constexpr u32 kSized = 0x821E4E98, kVisit = 0x821E4FC8, kAssign = 0x821E57C0;

class ElementWordOpsTest : public ops::testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    std::vector<u32> slots(12, 0);
    slots[0] = script::testing::kLeafGetType;
    // The slot fakes only log and take nothing from the stream. An archive body for these tests
    // therefore holds no word for the slot, and the load body below starts directly with the
    // element's chunk.
    slots[4] = env.AddFake().Does([this](PPCContext&, u8*) { log.events.push_back("slot sized"); }).address();
    slots[5] = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back("slot loaded");
      // The loader reads r3 as the slot's result, so the fake has to set it to 1 for the load to
      // go on to the element.
      c.r3.u64 = 1;
    }).address();
    slots[11] = env.AddFake().Does([this](PPCContext&, u8*) { log.events.push_back("slot walked"); }).address();
    for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(kSlotVtable + 4 * i, slots[i]);
  }
  u32 NewElementWordOp() {
    const u32 op = NewOp(64, 0x8200B000, {56});
    // The slot embedded at +12 needs the fake table before a load, pass or walk, because each of
    // them dispatches through this word.
    g.Write<u32>(op + 12, kSlotVtable);
    return op;
  }
};

// Every word of the object is set, over whatever the arena held, for
// ClassA5802ED7 and Class205 (whose table is not known); the creator
// answers the object.
TEST_F(ElementWordOpsTest, ClassA5802ED7AndClass205AreConstructedWithAnEmptySlotAndElement) {
  for (const auto& [constructor, table] : {std::pair<u32, u32>{kConstruct, 0x82012A48}, {kClass205Construct, kNoTable}}) {
    SCOPED_TRACE(constructor);
    const u32 op = world.Alloc(world.ArenaOf(heap), 64);
    // The fill pattern makes a word the constructor skips show up as 0xABABABAB instead of passing
    // as a zero.
    for (u32 b = 0; b < 64; b += 4) g.Write<u32>(op + b, 0xABABABAB);
    EXPECT_EQ(env.Call<u32>(constructor, op, 0x5555u), op);
    // These are the words at +0 to +20. The last is the slot's own address with the low bit set,
    // the tagged form that owns nothing, so with op at 0x1000 the word at +20 is 0x100D.
    const u32 words[] = {table, 0x5555, 0, kSlotVtable, op, (op + 12) | 1};
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(g.Read<u32>(op + 4 * i), words[i]) << "+" << 4 * i;
    EXPECT_EQ(g.Read<u8>(op + 24), 1);
    EXPECT_EQ(g.Read<u8>(op + 26), 0);
    EXPECT_EQ(g.Read<u32>(op + 32), kRefVtable);
    EXPECT_EQ(g.Read<u32>(op + 52), (op + 12) | 1) << "the slot's ElementRef";
    EXPECT_EQ(g.Read<u32>(op + 56), op | 1);
    EXPECT_EQ(g.Read<u32>(op + 60), 0u);
  }
  const u32 created = env.Call<u32>(kCreate, heap, 0x6666u);
  ASSERT_NE(created, 0u);
  EXPECT_EQ(g.Read<u32>(created), 0x82012A48u);
  EXPECT_EQ(g.Read<u32>(created + 4), 0x6666u);
  EXPECT_EQ(g.Read<u32>(created + 56), created | 1);
}

TEST_F(ElementWordOpsTest, Class205TakesVersionFourOnly) {
  // Load calls a guest address, so Class205Load is wrapped in a fake that takes its arguments from
  // r3 to r5 and puts the result back in r3.
  const u32 load = env.AddFake().Does([this](PPCContext& c, u8*) { c.r3.u64 = Class205Load(g, c.r3.u32, c.r4.u32, c.r5.u32); }).address();
  for (const u32 version : {3u, 4u, 5u}) {
    SCOPED_TRACE(version);
    const u32 op = NewElementWordOp();
    log.events.clear();
    EXPECT_EQ(Load(load, op, version, [](Writer& w, u32) {
      MemberChunk(w, 56);
      w.Word(0x60606060);
    }), version == 4 ? 1u : 0u);
    // A refused version must leave both members alone: the element still has no value and the word
    // at +60 stays 0. Only version 4 brings in 56 and 0x60606060.
    EXPECT_EQ(Value(op, 56), version == 4 ? 56u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 60), version == 4 ? 0x60606060u : 0u);
  }
}

TEST_F(ElementWordOpsTest, SizedPassWalkAndTheSharedCopy) {
  const u32 op = NewElementWordOp();
  g.Write<u32>(op + 56, NewLeaf(5, heap, op));
  Writer w;
  w.Header();
  // The marker is the only word after the header. Reading it back after the pass shows that
  // neither the slot nor the leaf moved the stream.
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  log.events.clear();
  env.Call(kSized, op, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot sized", "leaf 5 sized"}));
  EXPECT_EQ(NextWord(handle), kMarker);
  Close(handle);

  const u32 empty = NewElementWordOp();
  log.events.clear();
  env.Call(kVisit, empty, 0u, 0u, 0u, 0u, 0u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot walked"})) << "the tagged element is skipped";

  const u32 copy = NewElementWordOp();
  // The flag words differ so that a merge can be told from an overwrite: 0x80 in the destination
  // and 0x1 in the source must give 0x81.
  g.Write<u32>(op + 8, 0x1);
  g.Write<u32>(op + 60, 9);
  g.Write<u32>(copy + 8, 0x80);
  EXPECT_EQ(env.Call<u32>(kAssign, copy, op), copy);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x81u);
  EXPECT_EQ(g.Read<u32>(copy + 60), 9u);
  EXPECT_EQ(Value(copy, 56), 5u);
  // Here the copy runs the other way, from an op with a tagged element into one that owns leaf 5,
  // so the destination has to give up its element.
  EXPECT_EQ(env.Call<u32>(kAssign, op, empty), op);
  EXPECT_EQ(g.Read<u32>(op + 56) & 1, 1u) << "a tagged source leaves the destination empty";
}

}  // namespace
}  // namespace corvale::guest::script::oplike
