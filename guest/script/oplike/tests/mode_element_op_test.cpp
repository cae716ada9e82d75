// ClassFD70105E: construction defaults, the version window of its load on
// archives from the archive writer, its sized pass, walk, copy, destruction
// and the describe text of each mode.
#include <cstring>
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

// Builds an op with kCreate and runs its load, sized pass, walk, copy, deletion and describe,
// mostly by guest address. The object embedded at +16 gets its behaviour from a fake vtable whose
// load, sized and walk slots log their distance from the fixture's `op`. That member must
// therefore point at the op under test before the call. Tests that compare the log clear it after
// construction, so it holds the events of one call in order.
constexpr u32 kSlotVtable = 0x82010548;
constexpr u32 kCreate = 0x82211460, kSized = 0x821DF848, kLoad = 0x821DF8D0, kDescribe = 0x821DF9A0,
              kVisit = 0x821DFA80, kAssign = 0x821DFBE8;

class ModeElementOpTest : public ops::testing::OpLoadTest {
 protected:
  void SetUp() override {
    OpLoadTest::SetUp();
    for (const auto& [at, t] : std::vector<std::pair<u32, const char*>>{
             {0x8200ED14, " (%s) "}, {0x82000ACC, "lang"}, {0x8200907C, ">"}, {0x82009078, "/>"}, {0x8200A348, "?"}}) {
      env.PutTitleText(at, t);
    }
    // Slots left at 0 have no fake behind them; just 0, 4, 5, 11 and 14 are usable.
    std::vector<u32> slots(15, 0);
    slots[0] = script::testing::kLeafGetType;
    slots[4] = env.AddFake().Does([this](PPCContext& c, u8*) { log.events.push_back(fmt::format("slot sized +{}", c.r3.u32 - op)); }).address();
    slots[5] = env.AddFake().Does([this](PPCContext& c, u8*) {
      const u32 record = c.r3.u32;
      // Takes one word from the chunk into op + 32. The element's own chunk follows that word, so
      // a fake that read nothing would leave the reader in the wrong place.
      g.Call(guest::core::routine::ChunkReader_ReadU32, ReaderOver(c.r4.u32), record + 16);
      log.events.push_back(fmt::format("slot loaded +{}", record - op));
      c.r3.u64 = 1;
    }).address();
    slots[11] = env.AddFake().Does([this](PPCContext& c, u8*) {
      log.events.push_back(fmt::format("slot walked +{}", c.r3.u32 - op));
    }).address();
    slots[14] = env.AddFake().Does([this](PPCContext& c, u8*) {
      std::strcat(reinterpret_cast<char*>(g.Host(c.r4.u32)), "[slot]");
    }).address();
    for (u32 i = 0; i < slots.size(); ++i) env.PutTitle<u32>(kSlotVtable + 4 * i, slots[i]);
  }
  u32 op = 0;
};

TEST_F(ModeElementOpTest, ConstructionAndTheVersionOneWindow) {
  op = env.Call<u32>(kCreate, heap, 0x5555u);
  ASSERT_NE(op, 0u);
  EXPECT_EQ(g.Read<u32>(op), 0x820123B0u);
  EXPECT_EQ(g.Read<u32>(op + 12), 0u);
  EXPECT_EQ(g.Read<u32>(op + 16), kSlotVtable);
  EXPECT_EQ(g.Read<u8>(op + 28), 1);
  // An owning word without an element holds its owner's address with bit 0 set. The word at +56
  // names the embedded object as owner, the one at +60 the op itself.
  EXPECT_EQ(g.Read<u32>(op + 56), (op + 16) | 1);
  EXPECT_EQ(g.Read<u32>(op + 60), op | 1);
  for (const u32 version : {0u, 1u, 2u}) {
    SCOPED_TRACE(version);
    // A new op for each version, so that what version 1 loads cannot show up in the check of
    // version 2.
    op = env.Call<u32>(kCreate, heap, 0x5555u);
    log.events.clear();
    EXPECT_EQ(Load(kLoad, op, version, [](Writer& w, u32) {
      // The mode for +12 comes first, then the word the slot's fake consumes, then the element's
      // chunk.
      w.Word(4);
      w.Word(0x51);
      MemberChunk(w, 60);
    }), version == 1 ? 1u : 0u);
    EXPECT_EQ(g.Read<u32>(op + 12), version == 1 ? 4u : 0u);
    EXPECT_EQ(Value(op, 60), version == 1 ? 60u : 0u);
    const std::vector<std::string> loaded = {"slot loaded +16", "leaf 60 loaded"};
    EXPECT_EQ(log.events, version == 1 ? loaded : std::vector<std::string>{});
  }
}

TEST_F(ModeElementOpTest, SizedPassWalkCopyAndDestruction) {
  op = env.Call<u32>(kCreate, heap, 0x5555u);
  g.Write<u32>(op + 60, NewLeaf(7, heap, op));
  Writer w;
  w.Header();
  // Neither fake reads here, so finding the marker next proves that the sized pass itself consumed
  // nothing.
  w.Word(kMarker);
  const u32 handle = Open(w);
  ASSERT_NE(handle, 0u);
  log.events.clear();
  env.Call(kSized, op, handle);
  EXPECT_EQ(log.events, (std::vector<std::string>{"slot sized +16", "leaf 7 sized"}));
  EXPECT_EQ(NextWord(handle), kMarker);
  Close(handle);

  log.events.clear();
  env.Call(kVisit, op, 0u, 0u, 0u, 0u, 0u);
  ASSERT_FALSE(log.events.empty());
  EXPECT_EQ(log.events.front(), "slot walked +16") << "the slot before the owned element";

  const u32 copy = env.Call<u32>(kCreate, heap, 0x6666u);
  // Assignment merges the word at +8 (2 into 0x40 gives 0x42) but replaces the one at +12. The
  // element is duplicated: same value 7, different address.
  g.Write<u32>(op + 8, 2);
  g.Write<u32>(op + 12, 6);
  g.Write<u32>(copy + 8, 0x40);
  EXPECT_EQ(env.Call<u32>(kAssign, copy, op), copy);
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x42u);
  EXPECT_EQ(g.Read<u32>(copy + 12), 6u);
  EXPECT_EQ(Value(copy, 60), 7u);
  EXPECT_NE(g.Read<u32>(copy + 60), g.Read<u32>(op + 60));

  log.events.clear();
  EXPECT_EQ(ClassFD70105EDelete(g, op, 0), op);
  // The copy's element is not in the list, so deleting the source leaves it alone.
  EXPECT_EQ(Deletions(), (std::vector<std::string>{"leaf 7 deleted"}));
  EXPECT_EQ(g.Read<u32>(op), 0x820009D4u);
}

TEST_F(ModeElementOpTest, DescribeShowsTheElementOnlyInModesZeroAndOne) {
  op = env.Call<u32>(kCreate, heap, 0x5555u);
  for (const auto& [mode, text] : std::vector<std::pair<u32, std::string>>{
           {0, "[slot] (lang) ?>"}, {1, "[slot] (lang) ?>"}, {2, "[slot] (lang) />"}}) {
    g.Write<u32>(op + 12, mode);
    // Mode 2 must not read the element: a poisoned word would crash its describe.
    g.Write<u32>(op + 60, mode == 2 ? 0xDEAD0000u : (op | 1));
    const u32 out = env.Alloc(256);
    env.Call(kDescribe, op, out);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(out))), text) << mode;
  }
  // The last round leaves 0xDEAD0000 here; with bit 0 clear it would pass for an owned element's
  // address.
  g.Write<u32>(op + 60, op | 1);
}

}  // namespace
}  // namespace corvale::guest::script::oplike
