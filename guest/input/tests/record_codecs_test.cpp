/*
 * Checks guest routines that pass small records through a bit stream, along with neighbouring
 * copy, clone, release and trace routines. A codec test fills a record in guest memory, writes it
 * to the fixture's stream, rewinds the cursor and reads into a second record, so a disagreement
 * between writer and reader shows in the copied fields. The other tests put fakes where the code
 * calls out and check the arguments recorded there. Some fakes record into two file-wide vectors,
 * which the fixture's constructor empties so that nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "guest/core/objects.h"
#include "guest/input/record_codecs.h"
#include "guest/input/routines.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/input/vector_nodes.h"
#include "guest/kit/classes.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input {
namespace {

// Argument pairs seen by the two faked copy constructors, in call order; one of the fakes stores
// its pair swapped.
std::vector<std::array<u32, 2>> g_constructed;
std::vector<u32> g_released;

class RecordCodecsTest : public testing::InputTest {
 protected:
  RecordCodecsTest() {
    g_constructed.clear();
    g_released.clear();
    // Object references travel as their raw word here; their resolution is
    // the core runtime's.
    env.FakeAt(AddressOf(guest::core::routine::BitStreamWriteObjectRef), "WriteObjectRef").Does([](PPCContext& ctx, u8* base) {
      // The reference's address arrives in r3 and the stream in r4. All 32 bits are written, so a
      // reference comes back unchanged and no object has to exist behind it.
      Guest g(ctx, base);
      g.Call(guest::core::routine::BitStreamWriteS32, ctx.r4.u32, g.Read<u32>(ctx.r3.u32), 32u, 0u);
    });
    env.FakeAt(AddressOf(guest::core::routine::BitStreamReadObjectRef), "ReadObjectRef").Does([](PPCContext& ctx, u8* base) {
      Guest g(ctx, base);
      g.Call(guest::core::routine::BitStreamReadS32, ctx.r4.u32, ctx.r3.u32, 32u, 0u);
    });
    stream = env.Alloc(32);
    auto& s = g.At<core::BitStream>(stream);
    s.buffer = env.Alloc(256);
    s.capacity = 256;
  }
  // Writing and reading share one cursor, so this must run between them; otherwise the read would
  // start after the last written bit.
  void Rewind() { g.At<core::BitStream>(stream).cursor = 0; }
  u32 stream = 0;
};

// Each scalar field gets a different value, so a codec that exchanged two of them would fail.
// value_b also has its high bits set, which a field cut short would lose.
TEST_F(RecordCodecsTest, SlotRecordRoundTrip) {
  const u32 table = guest::input::title::kRecordSlotTable;
  const u32 source = env.Alloc(32);
  auto& r = g.At<SlotRecord>(source);
  r.value_a = 1;  // the compact two-bit form
  r.object = 0x00070002;
  r.value_b = 0xFFFFFFF0;
  r.value_c = 12345;
  // In memory a slot is a pointer into the table. These four are entry 3, null, entry 0 and entry
  // 1, so null has to stay distinct from index 0.
  const std::array<u32, 4> slots = {table + 3 * kRecordSlotSize, 0, table, table + kRecordSlotSize};
  for (u32 i = 0; i < 4; ++i) r.slots[i] = slots[i];
  // Through the addresses the playback state's writer and reader call.
  env.Call(0x820EF5C8, source, stream);
  Rewind();
  const u32 copy = env.Alloc(32);
  env.Call(0x820EF678, copy, stream);
  const auto& c = g.At<SlotRecord>(copy);
  EXPECT_EQ(c.value_a, 1u);
  EXPECT_EQ(c.object, 0x00070002u);
  EXPECT_EQ(c.value_b, 0xFFFFFFF0u);
  EXPECT_EQ(c.value_c, 12345u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(c.slots[i], slots[i]) << i;
}

// A pointer outside entries 0 to 3 still goes through the writer, and the reader stores null for
// it. The valid index 3 comes last, so it also shows that the three rejected slots left the stream
// at the right position.
TEST_F(RecordCodecsTest, SlotIndexesOutsideTheTableReadAsNull) {
  const u32 table = guest::input::title::kRecordSlotTable;
  const u32 source = env.Alloc(32);
  // Indexes 4, -1 (from a pointer before the table), 7 and 3.
  const std::array<u32, 4> slots = {table + 4 * kRecordSlotSize, table - kRecordSlotSize, table + 7 * kRecordSlotSize,
                                    table + 3 * kRecordSlotSize};
  for (u32 i = 0; i < 4; ++i) g.At<SlotRecord>(source).slots[i] = slots[i];
  SlotRecordWrite(g, source, stream);
  Rewind();
  const u32 copy = env.Alloc(32);
  // The nonzero fill tells a null stored by the reader from a slot the reader skipped.
  for (u32 i = 0; i < 4; ++i) g.At<SlotRecord>(copy).slots[i] = 0xDEAD;
  SlotRecordRead(g, copy, stream);
  const std::array<u32, 4> want = {0, 0, 0, table + 3 * kRecordSlotSize};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.At<SlotRecord>(copy).slots[i], want[i]) << i;
}

TEST_F(RecordCodecsTest, ObjectVectorRecordRoundTrip) {
  const u32 source = env.Alloc(16);
  auto& r = g.At<ObjectVectorRecord>(source);
  r.object = 0x00080003;
  r.v[0] = 1.5f;
  r.v[1] = -3.25f;
  r.v[2] = 0.0f;
  env.Call(AddressOf(routine::WriteRefFloatPart), source, stream);
  Rewind();
  const u32 copy = env.Alloc(16);
  env.Call(AddressOf(routine::ReadRefFloatPart), copy, stream);
  const auto& c = g.At<ObjectVectorRecord>(copy);
  EXPECT_EQ(c.object, 0x00080003u);
  EXPECT_EQ(c.v[0], 1.5f);
  EXPECT_EQ(c.v[1], -3.25f);
  EXPECT_EQ(c.v[2], 0.0f);
}

TEST_F(RecordCodecsTest, Class196TypeAndCopy) {
  constexpr u32 kDescriptor = 0x82009000;
  constexpr u32 kOwnTable = 0x82009100;
  env.FakeAt(AddressOf(guest::world::routine::Class196GetType), "Class196::GetType").Returns(kDescriptor);
  env.FakeAt(AddressOf(guest::core::routine::IsKindOf), "IsKindOf").Does([](PPCContext& ctx, u8* base) {
    Guest g(ctx, base);
    // The object's first word alone decides its kind here: a source belongs to the class if that
    // word is kOwnTable.
    ctx.r3.u64 = g.Read<u32>(ctx.r3.u32) == kOwnTable && ctx.r4.u32 == kDescriptor ? 1 : 0;
  });
  EXPECT_EQ(Class196GetTypeThunk(g, env.Alloc(32)), kDescriptor);

  const u32 source = env.Alloc(32);
  g.Write<u32>(source, kOwnTable);
  // Words +4 to +20 get 0x100 to 0x104. The copy takes +8, +12 and +16, so 0x101 to 0x103 arrive
  // while +4 and +20 keep the destination's zeros.
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(source + 4 * i + 4, 0x100 + i);
  const u32 destination = env.Alloc(32);
  Class196CopyFrom(g, destination, source);
  EXPECT_EQ(g.Read<u32>(destination + 4), 0u);
  EXPECT_EQ(g.Read<u32>(destination + 8), 0x101u);
  EXPECT_EQ(g.Read<u32>(destination + 12), 0x102u);
  EXPECT_EQ(g.Read<u32>(destination + 16), 0x103u);
  EXPECT_EQ(g.Read<u32>(destination + 20), 0u);

  // A source of another class, or none, copies nothing.
  const u32 other = env.Alloc(32);
  g.Write<u32>(other + 8, 0x999);
  for (const u32 from : {other, 0u}) {
    const u32 untouched = env.Alloc(32);
    Class196CopyFrom(g, untouched, from);
    EXPECT_EQ(g.Read<u32>(untouched + 8), 0u);
  }
}

// A clone allocates its fixed size, then runs the copy constructor with the new block first and
// the source second. If the allocation gives 0, the constructor must not run, as it would be
// handed a null block; the clone then returns 0.
TEST_F(RecordCodecsTest, ClonesConstructOnlyWhenAllocated) {
  // The two shapes' copy constructors, at their addresses.
  env.FakeAt(AddressOf(guest::render::routine::TwoVectorShapeCopyFrom)).Does([](PPCContext& c, u8*) {
    g_constructed.push_back({c.r3.u32, c.r4.u32});
  });
  env.FakeAt(AddressOf(guest::render::routine::SegmentShapeCopyFrom)).Does([](PPCContext& c, u8*) {
    // Stored in reverse to tell the shapes apart: the 144-byte clone records (block, source), the
    // 176-byte one (source, block).
    g_constructed.push_back({c.r4.u32, c.r3.u32});
  });
  auto& alloc = env.FakeAt(AddressOf(guest::console::routine::AlignedAlloc), "AlignedAlloc").Returns(0x40100000);
  EXPECT_EQ(CloneObject144(g, 0x40200000), 0x40100000u);
  EXPECT_EQ(CloneObject176(g, 0x40200000), 0x40100000u);
  ASSERT_EQ(alloc.calls().size(), 2u);
  EXPECT_EQ(alloc.calls()[0].r[0], 144u);
  EXPECT_EQ(alloc.calls()[0].r[1], 16u);
  EXPECT_EQ(alloc.calls()[1].r[0], 176u);
  EXPECT_EQ(g_constructed, (std::vector<std::array<u32, 2>>{{0x40100000, 0x40200000}, {0x40200000, 0x40100000}}));
  alloc.Returns(0);
  EXPECT_EQ(CloneObject144(g, 0x40200000), 0u);
  EXPECT_EQ(g_constructed.size(), 2u);
}

// Each call takes one use away. Going from 1 to 0 releases and resets the pair; going from 2 to 1
// leaves its fields as they were.
TEST_F(RecordCodecsTest, ReleaseSlotPair) {
  // The sound channel's reset, at its address.
  env.FakeAt(AddressOf(guest::world::routine::SoundChannelReset)).Does([](PPCContext& c, u8*) {
    g_released.push_back(c.r3.u32);
  });
  auto& release = env.AddFake("node object slot 4");
  const u32 vtable = env.Alloc(32);
  g.Write<u32>(vtable + 16, release.address());
  const u32 nodes = env.Alloc(3 * sizeof(VectorNode));
  g.Write<u32>(guest::core::title::kFlaggedEntries, nodes);
  const u32 node_object = nodes + 2 * sizeof(VectorNode) + offsetof(VectorNode, param_node);  // embedded
  g.Write<u32>(node_object, vtable);

  const u32 record = env.Alloc(16);
  // Record 3 becomes the table's address plus 3 record sizes. Records 12 and -1 name no entry, yet
  // the reset is still called, with address 0. A vector_node of -1 makes no virtual call.
  struct Row {
    s32 node_record, uses, vector_node;
    u32 released;  // the node-record address handed on
    size_t object_calls;
  } rows[] = {
      {3, 1, 2, guest::core::title::kSubmixChannelRecords + 3 * kNodeRecordSize, 1},
      {12, 1, -1, 0, 0},
      {-1, 1, -1, 0, 0},
  };
  for (const Row& row : rows) {
    g_released.clear();
    const size_t before = release.calls().size();
    auto& pair = g.At<SlotPair>(record);
    pair = {};
    pair.node_record = row.node_record;
    pair.word = 5;
    pair.uses = row.uses;
    pair.vector_node = row.vector_node;
    g.Call(guest::input::routine::ReleaseSlotPair, record);
    EXPECT_EQ(g_released, std::vector<u32>{row.released}) << row.node_record;
    EXPECT_EQ(release.calls().size() - before, row.object_calls);
    EXPECT_EQ(pair.node_record, -1);
    EXPECT_EQ(pair.word, 0u);
    EXPECT_EQ(pair.vector_node, -1);
    EXPECT_EQ(pair.uses, 0);
  }
  // Only the first row names a vector node, and the receiver is the object embedded in that node,
  // not the node's own start.
  ASSERT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(release.calls()[0].r[0], node_object);
  EXPECT_EQ(release.calls()[0].r[1], 0u);

  // Still in use: nothing is released.
  g_released.clear();
  g.At<SlotPair>(record) = {};
  g.At<SlotPair>(record).uses = 2;
  g.At<SlotPair>(record).node_record = 3;
  g.Call(guest::input::routine::ReleaseSlotPair, record);
  EXPECT_TRUE(g_released.empty());
  EXPECT_EQ(g.At<SlotPair>(record).uses, 1);
  EXPECT_EQ(g.At<SlotPair>(record).node_record, 3);
}

// The blocks nest: the one begun with 1 encloses the one begun with 26, and each end call takes
// the same first argument as its begin. The word at +324 reaches the hook as raw bits.
TEST_F(RecordCodecsTest, FieldTraceOpensTwoSizedBlocks) {
  auto& begin = env.FakeAt(AddressOf(guest::core::routine::ChunkReaderBeginSized), "BeginSized");
  auto& end = env.FakeAt(AddressOf(guest::core::routine::ChunkReaderEndSized), "EndSized");
  auto& hook = env.FakeAt(AddressOf(guest::script::routine::EmptyHook), "EmptyHook");
  const u32 object = env.Alloc(336);
  g.Write<u32>(object + 324, 0x3F800000);
  TraceObjectFields(g, object, stream);
  ASSERT_EQ(begin.calls().size(), 2u);
  EXPECT_EQ(begin.calls()[0].r[1], stream);
  EXPECT_EQ(begin.calls()[0].r[2], 1u);
  EXPECT_EQ(begin.calls()[1].r[2], 26u);
  ASSERT_EQ(end.calls().size(), 2u);
  EXPECT_EQ(end.calls()[0].r[0], begin.calls()[1].r[0]) << "the inner block closes first";
  EXPECT_EQ(end.calls()[1].r[0], begin.calls()[0].r[0]);
  ASSERT_EQ(hook.calls().size(), 1u);
  EXPECT_EQ(hook.calls()[0].r[1], 0x3F800000u);
}

}  // namespace
}  // namespace corvale::guest::input
