// The archive forms, copies, destructors and descriptions of the range node,
// the while loop, the message dialog and the UI state op, and the four-slot
// op's constructor, on archive images written by the core's writer and
// objects in a binned heap.
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/counted_array.h"
#include "guest/script/ops/ops.h"
#include "guest/script/ops/tests/op_chunks.h"

namespace corvale::guest::script::ops {
namespace {

using testing::kMarker;
using testing::Writer;

// Checks ops and nodes as raw guest memory: an object is made in the heap, filled from an archive
// image, and its words are read back at fixed offsets. The load tests run version 1, which must
// fill the object, and version 2, which must return 0 and leave it as made, with the stream at the
// chunk's end in both cases. Copies must own new leaves, and destruction is judged by the order of
// entries in the event log, which is cleared just before the call under test.
constexpr u32 kLeafValue = testing::kLeafValue;

class ControlOpFormsTest : public testing::OpLoadTest {
 protected:
  // Follows the slot as a plain pointer, so it suits slots holding a loaded leaf and not an unset
  // slot, whose value is tagged in bit 0.
  u32 ValueAt(u32 op, u32 slot) { return g.Read<u32>(g.Read<u32>(op + slot) + kLeafValue); }
  // Loads `w` with `load` and checks that the stream ends at the marker.
  template <class Load>
  u32 LoadFrom(Writer& w, Load&& load) {
    // The marker is added to the caller's writer here, so callers close their outer chunk first
    // and write nothing after it. The load comes in as a callable because some loads are C++
    // functions and one is reached by guest address.
    w.Word(kMarker);
    const u32 handle = Open(w);
    EXPECT_NE(handle, 0u);
    const u32 result = load(handle);
    EXPECT_EQ(NextWord(handle), kMarker) << "the stream ends at the chunk's end";
    Close(handle);
    return result;
  }
};

TEST_F(ControlOpFormsTest, TheFourSlotOpAndTheRangeNodeAreMadeWithTheirNullSlots) {
  const u32 op = world.Alloc(world.ArenaOf(heap), 28);
  EXPECT_EQ(env.Call<u32>(0x82183428, op, 0x4444u), op);
  EXPECT_EQ(g.Read<u32>(op), 0x8200AF40u);
  EXPECT_EQ(g.Read<u32>(op + 4), 0x4444u);
  EXPECT_EQ(g.Read<u32>(op + 8), 0u);
  EXPECT_EQ(g.Read<u32>(op + 12), 0u);
  EXPECT_EQ(g.Read<u32>(op + 20), op);
  // A reference slot starts as the op's own address with bit 0 set, which stands for unset.
  EXPECT_EQ(g.Read<u32>(op + 24), op | 1);
  const u32 data = g.Read<u32>(op + 16);
  ASSERT_NE(data, 0u);
  EXPECT_EQ(CountedArrayCount(g, data), 4u);
  Class115SetSlot(g, op, 2, 0x1235);
  EXPECT_EQ(Class115GetSlot(g, op, 2), 0x1235u) << "stored as given, tag bit included";
  Class115SetSlot(g, op, 4, 0x9999);
  // As a byte offset, 4 * 0xFFFFFFFF wraps to -4, the word just before the array data. Index 4 is
  // the first slot past the end. Both writes must be dropped and both reads must give 0.
  Class115SetSlot(g, op, 0xFFFFFFFF, 0x9999);
  EXPECT_EQ(Class115GetSlot(g, op, 4), 0u);
  EXPECT_EQ(Class115GetSlot(g, op, 0xFFFFFFFF), 0u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Class115GetSlot(g, op, i), i == 2 ? 0x1235u : 0u);

  const u32 node = world.Alloc(world.ArenaOf(heap), 16);
  EXPECT_EQ(env.Call<u32>(0x82188CD0, node, 0x5555u), node);
  EXPECT_EQ(g.Read<u32>(node), 0x8200BB28u);
  EXPECT_EQ(g.Read<u32>(node + 4), 0x5555u);
  EXPECT_EQ(g.Read<u32>(node + 12), node);
  EXPECT_EQ(RangeNodeGetChildren(g, node), g.Read<u32>(node + 8));
  EXPECT_EQ(CountedArrayCount(g, g.Read<u32>(node + 8)), 2u);
  RangeNodeSetChild(g, node, 1, 0x3000);
  RangeNodeSetChild(g, node, 2, 0x4000);
  // With two children, index 2 is one too many and -1 would land before the data. Child 0 must
  // stay null and child 1 must keep 0x3000.
  RangeNodeSetChild(g, node, -1, 0x4000);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 8)), 0u);
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(node + 8) + 4), 0x3000u);
  const u32 colour = env.Alloc(4);
  RangeNodeGetColour(g, node, colour);
  EXPECT_EQ(g.Read<u32>(colour), 0xFF808000u);
}

TEST_F(ControlOpFormsTest, TheRangeNodeLoadsItsBoundsFromVersionOneAndIsDestroyedWithThem) {
  for (const u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    const u32 node = world.Alloc(world.ArenaOf(heap), 16);
    env.Call<u32>(0x82188CD0, node, 0x5555u);
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    const size_t base = w.Begin(1);  // the node's base level over the root level
    // Opens a chunk and closes it at once, which leaves the root level present but empty.
    w.End(w.Begin(1));
    w.End(base);
    w.Word(testing::kLeafClassId);
    LeafChunk(w, 0x10);
    w.Word(testing::kLeafClassId);
    LeafChunk(w, 0x20);
    w.End(c);
    EXPECT_EQ(LoadFrom(w, [&](u32 handle) { return RangeNodeLoad(g, node, handle, heap); }), version == 1 ? 1u : 0u);
    const u32 data = g.Read<u32>(node + 8);
    if (version != 1) {
      // The array itself comes from the constructor, so it can be read even after a refused load;
      // its first child is still null.
      EXPECT_EQ(g.Read<u32>(data), 0u);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(data) + kLeafValue), 0x10u);
    EXPECT_EQ(g.Read<u32>(g.Read<u32>(data + 4) + kLeafValue), 0x20u);
    log.events.clear();
    EXPECT_EQ(RangeNodeDeletingDestructor(g, node, 0), node);
    // The log prints decimal values: 0x10 is 16 and 0x20 is 32, so the lower bound goes before the
    // upper one.
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 16 deleted", "leaf 32 deleted"}));
  }
}

TEST_F(ControlOpFormsTest, TheWhileLoopLoadsCopiesAndIsDestroyedWithItsConditionAndBody) {
  const auto new_loop = [&] { return NewOp(24, 0x8200BDF0, {12}, {16}); };
  for (const u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    const u32 op = new_loop();
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    OpBase(w);
    LeafObject(w, 0x12);
    // The body list is a chunk of its own: a count, then that many leaf objects.
    const size_t list = w.Begin(1);
    w.Word(2);
    LeafObject(w, 0x21);
    LeafObject(w, 0x22);
    w.End(list);
    w.End(c);
    EXPECT_EQ(LoadFrom(w, [&](u32 handle) { return env.Call<u32>(0x821B7858, op, handle, heap); }), version == 1 ? 1u : 0u);
    if (version != 1) {
      EXPECT_EQ(g.Read<u32>(op + 12), op | 1);
      EXPECT_EQ(g.Read<u32>(op + 16), 0u);
      continue;
    }
    EXPECT_EQ(ValueAt(op, 12), 0x12u);
    EXPECT_EQ(Values(g.Read<u32>(op + 16)), (std::vector<u32>{0x21, 0x22}));

    const u32 copy = new_loop();
    // The two flag words get different bits to show which ones a copy takes. From 0xF003 in the
    // source and 0x0F00 in the target comes 0x0F03: bits 0 and 1 are taken over, bits 8 to 11 of
    // the target survive, and bits 12 to 15 of the source are left behind.
    g.Write<u32>(op + 8, g.Read<u32>(op + 8) | 0xF003);
    g.Write<u32>(copy + 8, g.Read<u32>(copy + 8) | 0x0F00);
    log.events.clear();
    EXPECT_EQ(env.Call<u32>(0x82189CD8, copy, op), copy);
    EXPECT_EQ(g.Read<u32>(copy + 8) & 0xFFFF, 0x0F03u);
    EXPECT_EQ(ValueAt(copy, 12), 0x12u);
    EXPECT_EQ(Values(g.Read<u32>(copy + 16)), (std::vector<u32>{0x21, 0x22}));
    // The values match but the list heads differ, so the copy has its own elements and can be
    // destroyed apart from the source.
    EXPECT_NE(g.Read<u32>(copy + 16), g.Read<u32>(op + 16));

    log.events.clear();
    EXPECT_EQ(env.Call<u32>(0x821B77F0, copy, 0u), copy);
    // In hexadecimal these are 0x21, 0x22 and 0x12.
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 33 deleted", "leaf 34 deleted", "leaf 18 deleted"}))
        << "the body list, then the condition";
    EXPECT_EQ(g.Read<u32>(copy), guest::core::title::kRootVtable);
  }
}

TEST_F(ControlOpFormsTest, TheMessageDialogLoadsVersionOneCopiesAndIsDestroyedFromTheLastLabel) {
  const auto new_dialog = [&] {
    const u32 op = NewOp(40, 0x8200BC08, {12, 16, 24, 28, 32});
    // The count starts at 1 so that a refused load, which must leave it alone, differs from a good
    // one, which stores 3.
    g.Write<u32>(op + 20, 1);
    return op;
  };
  for (const u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    const u32 op = new_dialog();
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    OpBase(w);
    LeafObject(w, 0x71);
    LeafObject(w, 0x72);
    // This count sits between the second and third leaf in the stream, and in the op it likewise
    // splits the references, at offset 20.
    w.Word(3);
    LeafObject(w, 0x73);
    LeafObject(w, 0x74);
    LeafObject(w, 0x75);
    w.Byte(1);
    w.End(c);
    EXPECT_EQ(LoadFrom(w, [&](u32 handle) { return MessageDialogOpLoad(g, op, handle, heap); }), version == 1 ? 1u : 0u);
    if (version != 1) {
      EXPECT_EQ(g.Read<u32>(op + 20), 1u);
      EXPECT_EQ(g.Read<u32>(op + 12), op | 1);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(op + 20), 3u);
    EXPECT_EQ(g.Read<u8>(op + 36), 1u);
    // The count at offset 20 leaves a gap in the references: k = 0 and 1 give offsets 12 and 16,
    // while k = 2, 3 and 4 give 24, 28 and 32. For k = 2 the value is 0x73.
    for (u32 k = 0; k < 5; ++k) EXPECT_EQ(ValueAt(op, k < 2 ? 12 + 4 * k : 16 + 4 * k), 0x71u + k);

    const u32 copy = new_dialog();
    log.events.clear();
    EXPECT_EQ(MessageDialogOpAssign(g, copy, op), copy);
    EXPECT_EQ(g.Read<u32>(copy + 20), 3u);
    EXPECT_EQ(g.Read<u8>(copy + 36), 1u);
    for (u32 at : {12u, 16u, 24u, 28u, 32u}) {
      EXPECT_NE(g.Read<u32>(copy + at), g.Read<u32>(op + at));
      EXPECT_EQ(ValueAt(copy, at), ValueAt(op, at));
    }
    log.events.clear();
    EXPECT_EQ(MessageDialogOpDeletingDestructor(g, copy, 0), copy);
    // 117 is 0x75, the leaf at offset 32, and 113 is 0x71 at offset 12, so the references go in
    // reverse order of their offsets.
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 117 deleted", "leaf 116 deleted", "leaf 115 deleted",
                                                    "leaf 114 deleted", "leaf 113 deleted"}));
  }
}

TEST_F(ControlOpFormsTest, TheUiStateOpLoadsItsModeAndValueFromVersionOne) {
  for (const u32 version : {1u, 2u}) {
    SCOPED_TRACE(version);
    const u32 op = NewOp(20, 0x8200BD10, {16});
    Writer w;
    w.Header();
    const size_t c = w.Begin(version);
    OpBase(w);
    w.Word(2);
    MemberChunk(w, 0x64);
    w.End(c);
    EXPECT_EQ(LoadFrom(w, [&](u32 handle) { return Class648Load(g, op, handle, heap); }), version == 1 ? 1u : 0u);
    if (version != 1) {
      // The image carries mode 2, so a 0 here shows that the version was refused before the mode
      // was stored.
      EXPECT_EQ(g.Read<u32>(op + 12), 0u);
      continue;
    }
    EXPECT_EQ(g.Read<u32>(op + 12), 2u);
    EXPECT_EQ(ValueAt(op, 16), 0x64u);
    log.events.clear();
    EXPECT_EQ(Class648DeletingDestructor(g, op, 0), op);
    EXPECT_EQ(log.events, (std::vector<std::string>{"leaf 100 deleted"}));
  }
}

}  // namespace
}  // namespace corvale::guest::script::ops
