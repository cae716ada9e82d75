// The load-map op's archive forms, copy and destruction, on archive images
// written by the core's writer and objects in a binned heap.
#include <string>
#include <vector>

#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kMarker;
using testing::Writer;

// Feeds archive images to the load-map op's loads and checks the guest object field by field
// afterwards. OpChunk writes the fields in archive order, which is not their order in the object,
// and ValueAt follows an element slot to the number its leaf was written with. A slot holds a
// plain address when the op owns the element and a word with the low bit set when it does not; the
// checks on loading, copying and destruction rest on that bit. The leaf events in the fixture's
// log show what was cloned, deleted or visited, and in which order.
constexpr u32 kAssign = 0x82183BB8;
constexpr u32 kFloatNodeVtable = 0x82009FE8;
constexpr u32 kLeafValue = testing::kLeafValue;

class LoadMapOpFormsTest : public testing::OpLoadTest {
 protected:
  // A load-map op as its creator leaves it, in the heap.
  u32 NewOp() { return OpLoadTest::NewOp(56, 0x8200AFB0, {20, 36, 48, 52}); }
  // A chunk of `version` in the layout of versions 6 to 8.
  static void OpChunk(Writer& w, u32 version) {
    // The fields land at +16, +20, +24, +32, +36, +40, +12 and then +48 and +52, so the kind
    // follows both keys although it precedes them in the object. Version 5 is written just like
    // version 6, and 9 like 8, so their refusal rests on the version number alone.
    const size_t c = w.Begin(version);
    OpBase(w);
    w.Byte(1);
    MemberChunk(w, 0x20);
    w.Word(0x11AA);
    w.Word(0x0001);
    w.Byte(0);
    NoMemberChunk(w);
    w.Word(0x22BB);
    w.Word(0x0002);
    w.Word(4);  // kind
    if (version >= 8) MemberChunk(w, 0x48);
    if (version >= 7) MemberChunk(w, 0x52);
    w.End(c);
  }
  u32 ValueAt(u32 op, u32 slot) { return g.Read<u32>(g.Read<u32>(op + slot) + kLeafValue); }
};

TEST_F(LoadMapOpFormsTest, VersionsSixToEightLoadWithTheirArgumentsAndOthersAreSkipped) {
  struct Case {
    u32 version;
    bool loads;
  };
  for (const Case c : {Case{5, false}, Case{6, true}, Case{7, true}, Case{8, true}, Case{9, false}}) {
    SCOPED_TRACE(c.version);
    Writer w;
    w.Header();
    OpChunk(w, c.version);
    w.Word(kMarker);
    const u32 handle = Open(w);
    ASSERT_NE(handle, 0u);
    const u32 op = NewOp();
    EXPECT_EQ(LoadMapOpLoadVersioned(g, op, handle, heap), c.loads ? 1u : 0u);
    EXPECT_EQ(NextWord(handle), kMarker) << "the stream ends at the chunk's end";
    Close(handle);
    if (!c.loads) {
      // A refused chunk leaves the op as NewOp made it: kind 0 and slot +20 still unset.
      EXPECT_EQ(g.Read<u32>(op + 12), 0u);
      EXPECT_EQ(g.Read<u32>(op + 20), op | 1);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(op + 12), 4u);
    EXPECT_EQ(g.Read<u8>(op + 16), 1u);
    EXPECT_EQ(ValueAt(op, 20), 0x20u);
    // The first archive word becomes the high half of the key: 0x11AA then 0x0001 reads back as
    // 0x000011AA00000001.
    EXPECT_EQ(g.Read<u64>(op + 24), 0x0000'11AA'0000'0001u);
    EXPECT_EQ(g.Read<u8>(op + 32), 0u);
    EXPECT_EQ(g.Read<u32>(op + 36) & 1, 1u) << "no entry index element";
    EXPECT_EQ(g.Read<u64>(op + 40), 0x0000'22BB'0000'0002u);
    const u32 a = g.Read<u32>(op + 48);
    if (c.version == 8) {
      EXPECT_EQ(ValueAt(op, 48), 0x48u);
    } else {  // a constant node of the false value, owned by the op
      ASSERT_TRUE(Owns(a));
      EXPECT_EQ(g.Read<u32>(a), kFloatNodeVtable);
      EXPECT_EQ(g.Read<u32>(a + 4), op);
      EXPECT_EQ(g.Read<float>(a + 8), 0.0f);
    }
    if (c.version >= 7) {
      EXPECT_EQ(ValueAt(op, 52), 0x52u);
    } else {
      EXPECT_EQ(g.Read<u32>(op + 52), op | 1) << "version 6 leaves argument B unset";
    }
  }
}

TEST_F(LoadMapOpFormsTest, CopyTakesFlagBitsZeroAndOneAndDeepCopiesTheSlotsIntoTheDestinationsHeap) {
  const u32 source = NewOp(), copy = NewOp();
  g.Write<u32>(source + 8, 0xF0F0'0001);
  g.Write<u32>(copy + 8, 0x0000'0F06);
  g.Write<u32>(source + 12, 2);
  g.Write<u8>(source + 16, 1);
  g.Write<u64>(source + 24, 0x0102'0304'0506'0708);
  g.Write<u8>(source + 32, 1);
  g.Write<u64>(source + 40, 0x1112'1314'1516'1718);
  g.Write<u32>(source + 20, NewLeaf(0x20, heap, source));
  g.Write<u32>(source + 52, NewLeaf(0x52, heap, source));
  EXPECT_EQ(env.Call<u32>(kAssign, copy, source), copy);
  // The copy's 0xF06 keeps everything but its low two bits (0xF04) and takes 01 from the source,
  // giving 0xF05; the source's high bits 0xF0F0 stay behind.
  EXPECT_EQ(g.Read<u32>(copy + 8), 0x0000'0F05u);
  EXPECT_EQ(g.Read<u32>(copy + 12), 2u);
  EXPECT_EQ(g.Read<u8>(copy + 16), 1u);
  EXPECT_EQ(g.Read<u64>(copy + 24), 0x0102'0304'0506'0708u);
  EXPECT_EQ(g.Read<u8>(copy + 32), 1u);
  EXPECT_EQ(g.Read<u64>(copy + 40), 0x1112'1314'1516'1718u);
  // A different address with the same leaf value shows a clone, not a shared element.
  EXPECT_NE(g.Read<u32>(copy + 20), g.Read<u32>(source + 20));
  EXPECT_EQ(ValueAt(copy, 20), 0x20u);
  EXPECT_EQ(ValueAt(copy, 52), 0x52u);
  EXPECT_EQ(g.Read<u32>(copy + 36) & 1, 1u);
  EXPECT_EQ(log.events, (std::vector<std::string>{"clone 32", "clone 82"}));

  // Destruction ends the owned slots from the highest offset down and frees
  // the object only for flag bit 0; the destroyed object keeps the root table.
  log.events.clear();
  // Flag 0 leaves the memory in place, so the vtable word can still be read below; with flag 1
  // just the returned address is compared.
  EXPECT_EQ(LoadMapOpDeletingDestructor(g, copy, 0), copy);
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 82 deleted", "leaf 32 deleted"}));
  EXPECT_EQ(g.Read<u32>(copy), guest::core::title::kRootVtable);
  log.events.clear();
  const u32 empty = NewOp();
  EXPECT_EQ(LoadMapOpDeletingDestructor(g, empty, 1), empty);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(LoadMapOpFormsTest, SizedPassVisitsOnlyOwnedSlotsAndEndsAtTheWritersBlockEnd) {
  Writer w;
  w.Header();
  w.Byte(0x99);
  w.BeginSized();  // the op's block
  w.EndSized();
  w.Word(kMarker);
  const u32 handle = Open(w);
  const u32 op = NewOp();
  g.Write<u32>(op + 36, NewLeaf(0x36, heap, op));
  g.Write<u32>(op + 48, op + 0x100 + 1);  // borrowed: not visited
  EXPECT_EQ(NextByte(handle), 0x99u);
  LoadMapOpLoadSized(g, op, handle);
  // 0x36 is 54. Slots +20 and +52 still hold op | 1, so +36 is the one slot with an even word.
  EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 54 sized"}));
  EXPECT_EQ(NextWord(handle), kMarker);
}

}  // namespace
}  // namespace corvale::guest::script::ops
