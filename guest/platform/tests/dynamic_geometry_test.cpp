/*
 * Checks the double-buffered ring that holds vertices and indices written anew each frame.
 * Creation allocates the ring and sets up buffer headers for its halves, preparing a draw reserves
 * space in the current half, and a flip hands that half to the device and moves on to the other.
 * The shared state is a few title globals: the ring's base, the current half, and the vertex and
 * index offsets used so far. Most tests write those globals directly and read them back after a
 * call. Each half is 0x240000 bytes, 0x200000 of vertices followed by 0x40000 of indices.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/core/threads.h"
#include "guest/platform/dynamic_geometry.h"
#include "guest/platform/tests/draw_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/platform/title_data.h"

namespace corvale::guest::platform {
namespace {

namespace d = dynamic_draw;
namespace gfx = console::gfx;
using guest::testing::FakeFunction;

class DynamicGeometryTest : public testing::DrawTest {
 protected:
  // Only an address here: the ring's base is written to its global, and preparing a draw computes
  // pointers from it. The creation test also uses it as the first block its fake allocator
  // returns.
  static constexpr u32 kRing = 0x50000000;
  static constexpr u32 kDraw = 0x40200000;

  void SetUp() override {
    DrawTest::SetUp();
    // Slot 0: alignment 16, 16 bytes; slot 1: 12 and 8; slot 2: 4 and 4;
    // slot 3: alignment 0 and 2 bytes; slot 4: 1 and 16. Table B: 8 and 8.
    PutStreamTables({16, 12, 4, 0, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4}, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
                    {16, 8, 4, 2, 16, 4, 4, 4, 4, 4, 4, 4, 4, 4});
    g.Write<u32>(guest::platform::title::kDynamicRingBase, kRing);
    // The upper half is not zero, so the stamp of 0x2345 expected in the record shows that only
    // the low 16 bits are kept.
    g.Write<u32>(guest::core::title::kFrameCounter, 0x00012345);
  }

  u32 Prepare(u32 type, u32 count, u32 vertex_count, u32 mask, u32 flags) {
    return env.Call<u32>(AddressOf(guest::platform::routine::PrepareDrawCall), kDraw, type, count, vertex_count, mask, flags);
  }
};

// One reservation: the call's arguments, the ring offsets before it, then the result, the offsets
// after it and the counts and stream offsets expected in the record.
struct PrepareCase {
  const char* name;
  // `count` is in primitives. `vertex_count` matters only with flag 4, which asks for indices;
  // without it the vertex count follows from the type and `count`.
  u32 type, count, vertex_count, mask, flags;
  u32 vertex_before, index_before;
  u32 fits;
  // Also checked when the draw does not fit, because the offsets are advanced before the result is
  // known.
  u32 vertex_after, index_after;
  u32 vertices, indices;
  std::vector<u32> slot_offsets;  // slots 0-4
};

TEST_F(DynamicGeometryTest, PrepareDrawCallReservesStreamsAndIndicesInTheCurrentHalf) {
  // Each stream starts at the running offset rounded up to its alignment and takes vertices x
  // size. For one quad on slots 0 to 2, slot 0 takes 0 to 64, slot 1 rounds up to 72 and ends at
  // 104, and slot 2 ends at 120. The draw one byte too long uses slot 4, since its alignment of 1
  // keeps the odd offset. 0x10000000 vertices of 16 bytes are exactly 2^32, which would wrap to 0;
  // the offset saturates at 0xFFFFFFFF instead.
  const std::vector<PrepareCase> cases = {
      {"two quads take 8 vertices", 0, 2, 0, 1, 0, 0, 0, 1, 128, 0, 8, 0, {0, 0, 0, 0, 0}},
      {"a strip of one takes 3", 1, 1, 0, 1, 0, 0, 0, 1, 48, 0, 3, 0, {0, 0, 0, 0, 0}},
      {"a fan of three takes 5", 2, 3, 0, 1, 0, 0, 0, 1, 80, 0, 5, 0, {0, 0, 0, 0, 0}},
      {"a list of two triangles takes 6", 3, 2, 0, 1, 0, 0, 0, 1, 96, 0, 6, 0, {0, 0, 0, 0, 0}},
      {"three lines take 6", 4, 3, 0, 1, 0, 0, 0, 1, 96, 0, 6, 0, {0, 0, 0, 0, 0}},
      {"type 5 takes none", 5, 9, 0, 1, 0, 32, 0, 1, 32, 0, 0, 0, {32, 0, 0, 0, 0}},
      {"mask 0 places no stream", 3, 1, 0, 0, 0, 20, 6, 1, 20, 6, 3, 0, {0, 0, 0, 0, 0}},
      {"alignment 12 after 10 bytes", 3, 1, 0, 2, 0, 10, 0, 1, 36, 0, 3, 0, {0, 12, 0, 0, 0}},
      {"streams placed in slot order", 0, 1, 0, 7, 0, 0, 0, 1, 120, 0, 4, 0, {0, 72, 104, 0, 0}},
      {"table B gives alignment and size", 4, 1, 0, 3, 2, 4, 0, 1, 40, 0, 2, 0, {8, 24, 0, 0, 0}},
      {"ending at exactly 0x200000 fits", 3, 1, 0, 1, 0, 0x200000 - 48, 0, 1, 0x200000, 0, 3, 0,
       {0x200000 - 48, 0, 0, 0, 0}},
      {"one byte more does not", 3, 1, 0, 16, 0, 0x200000 - 47, 0, 0, 0x200001, 0, 0, 0, {}},
      {"indices ending at 0x40000 fit", 3, 2, 4, 1, 4, 0, 0x40000 - 12, 1, 64, 0x40000, 4, 6, {0, 0, 0, 0, 0}},
      {"0x40002 index bytes do not", 3, 2, 4, 1, 4, 0, 0x40000 - 10, 0, 64, 0x40002, 0, 0, {}},
      {"alignment 0 places the stream unaligned", 4, 1, 0, 8, 0, 7, 0, 1, 11, 0, 2, 0, {0, 0, 0, 7, 0}},
      {"a vertex count whose bytes pass 32 bits fails", 3, 1, 0x10000000, 1, 4, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, {}},
      {"a primitive count whose vertices pass 32 bits fails", 3, 0x60000000, 0, 16, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0,
       {}},
  };
  for (const PrepareCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The second half is used so that a pointer computed without the half's offset would not
    // match.
    g.Write<u32>(guest::platform::title::kDynamicHalf, 1);
    g.Write<u32>(guest::platform::title::kDynamicVertexOffset, c.vertex_before);
    g.Write<u32>(guest::platform::title::kDynamicIndexOffset, c.index_before);
    // The fill pattern exposes fields the call leaves alone. Pointers of streams outside the mask
    // must keep it, while their offsets are written as 0.
    for (u32 i = 0; i < sizeof(DynamicDraw); i += 4) g.Write<u32>(kDraw + i, 0xAAAAAAAA);
    EXPECT_EQ(Prepare(c.type, c.count, c.vertex_count, c.mask, c.flags), c.fits);
    // The type is checked before the early exit because it is stored even for a draw that does not
    // fit. After a failure the remaining fields are not compared.
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, primitive_type)), c.type);
    EXPECT_EQ(g.Read<u32>(guest::platform::title::kDynamicVertexOffset), c.vertex_after) << "stored even when the draw fails";
    EXPECT_EQ(g.Read<u32>(guest::platform::title::kDynamicIndexOffset), c.index_after);
    if (c.fits == 0) continue;
    const u32 half = kRing + 0x240000;
    for (u32 slot = 0; slot < 5; ++slot) {
      const bool on = (c.mask >> slot & 1) != 0;
      EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, stream_offsets) + 4 * slot), c.slot_offsets[slot]) << "slot " << slot;
      const u32 pointer = on ? half + c.slot_offsets[slot] : 0xAAAAAAAA;
      EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, stream_pointers) + 4 * slot), pointer) << "slot " << slot;
      EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, stream_pointers_copy) + 4 * slot), pointer) << "slot " << slot;
    }
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, flags)), c.flags);
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, entry_vertex_offset)), c.vertex_before);
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, entry_index_offset)), c.index_before);
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, vertex_count)), c.vertices);
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, index_count)), c.indices);
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, stream_mask)), c.mask);
    // The indices start behind the half's 0x200000 vertex bytes, and the pointer is stored twice
    // in a row.
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, index_pointer)), half + 0x200000 + c.index_before);
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, index_pointer) + 4), half + 0x200000 + c.index_before);
    EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, frame_stamp)), 0x2345u);
  }
}

TEST_F(DynamicGeometryTest, AFailedReservationStaysConsumedUntilTheFlipMovesToTheOtherHalf) {
  // 0x10000000 vertices of 16 bytes push the offset to 0xFFFFFFFF. It stays there, so the
  // three-vertex draw on the next line fails as well, although nothing was placed.
  EXPECT_EQ(Prepare(3, 1, 0x10000000, 1, 4), 0u);
  EXPECT_EQ(Prepare(3, 1, 0, 1, 0), 0u) << "the ring is used up until the flip";

  DynamicGeometryFlip(g);
  // The flip hands over the whole half just filled, vertices and indices together, before the new
  // half is used.
  EXPECT_EQ(gfx::CallLog(), (std::vector<gfx::GraphicsCall>{{"GfxRangeHandOff", {kDevice, kRing, 0x240000, 0}}}));
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kDynamicHalf), 1u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kDynamicVertexOffset), 0u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kDynamicIndexOffset), 0u);
  ASSERT_EQ(Prepare(3, 1, 0, 1, 0), 1u);
  EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, stream_pointers)), kRing + 0x240000);
  EXPECT_EQ(g.Read<u32>(kDraw + offsetof(DynamicDraw, index_pointer)), kRing + 0x240000 + 0x200000);

  gfx::ClearCallLog();
  DynamicGeometryFlip(g);
  EXPECT_EQ(gfx::CallLog()[0].args[1], kRing + 0x240000) << "the second half is handed over";
  // Two flips return to the first half, so the index alternates between 0 and 1.
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kDynamicHalf), 0u);
}

TEST_F(DynamicGeometryTest, CreationSetsUpTheRingAndTheDefaultStreams) {
  std::vector<std::vector<u32>> allocations;
  u32 next = kRing;
  // Records the three arguments of each allocation and returns addresses 0x500000 apart. That is
  // more than the ring's 0x480000 bytes, so the blocks do not overlap.
  env.FakeAt(AddressOf(guest::core::routine::PhysicalAlloc)).Does([&](PPCContext& c, u8*) {
    allocations.push_back({c.r3.u32, c.r4.u32, c.r5.u32});
    c.r3.u64 = next;
    next += 0x500000;
  });
  FakeFunction& free = env.FakeAt(AddressOf(guest::core::routine::PhysicalFree));

  EXPECT_EQ(DynamicGeometryCreate(g), 1u);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kDynamicRingBase), kRing);
  const u32 v0 = guest::platform::title::kDynamicVertexBuffers, i0 = guest::platform::title::kDynamicIndexBuffers;
  // Both kinds of header are 32 bytes apart, one per half. Index data sits at 0x200000 and
  // 0x440000, each time 0x200000 past the start of its half.
  const std::vector<gfx::GraphicsCall> ring{
      {"GfxInitVertexBuffer", {0x200000, 0, 0, 0, v0}},
      {"GfxAttachTextureData", {v0, kRing}},
      {"GfxInitIndexBuffer", {0x40000, 0, 1, 0, 0, i0}},
      {"GfxAttachTextureData", {i0, kRing + 0x200000}},
      {"GfxInitVertexBuffer", {0x200000, 0, 0, 0, v0 + 32}},
      {"GfxAttachTextureData", {v0 + 32, kRing + 0x240000}},
      {"GfxInitIndexBuffer", {0x40000, 0, 1, 0, 0, i0 + 32}},
      {"GfxAttachTextureData", {i0 + 32, kRing + 0x440000}},
  };
  EXPECT_EQ(gfx::CallLog(), ring);
  EXPECT_EQ(g.Read<u32>(i0 + 32 + offsetof(gfx::BufferHeader, data)), kRing + 0x440000);

  gfx::ClearCallLog();
  // Both blocks get a nonzero, nonwhite word first, so the contents checked below must have been
  // written by the creation.
  g.Write<u32>(kRing + 0x500000, 0x12345678);
  g.Write<u32>(kRing + 0xA00000, 0x12345678);
  // The zero stream is allocated before the white one, which is why its memory is at 0x500000 and
  // the white one's at 0xA00000.
  EXPECT_EQ(DefaultStreamsCreate(g), 1u);
  const u32 zeros = kRing + 0x500000, white = kRing + 0xA00000;
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kDefaultStreamBMemory), zeros);
  EXPECT_EQ(g.Read<u32>(guest::platform::title::kDefaultStreamAMemory), white);
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(zeros + i), 0u);
  EXPECT_EQ(g.Read<u32>(white), 0xFFFFFFFFu);
  const std::vector<gfx::GraphicsCall> streams{
      {"GfxInitVertexBuffer", {16, 0, 0, 0, guest::platform::title::kDefaultStreamB}},
      {"GfxAttachTextureData", {guest::platform::title::kDefaultStreamB, zeros}},
      {"GfxInitVertexBuffer", {4, 0, 0, 0, guest::platform::title::kDefaultStreamA}},
      {"GfxAttachTextureData", {guest::platform::title::kDefaultStreamA, white}},
  };
  EXPECT_EQ(gfx::CallLog(), streams);
  // The ring is one block for both halves, 2 x 0x240000 bytes. The default streams need just 16
  // bytes of zeros and a single white word.
  const std::vector<std::vector<u32>> expected_allocations{{0x480000, 4, 0x404}, {16, 4, 0x404}, {4, 4, 0x404}};
  EXPECT_EQ(allocations, expected_allocations);

  DynamicGeometryRelease(g);
  DefaultStreamsRelease(g);
  // Three allocations, three frees: the ring by the first call, then the zero and white memory by
  // the second.
  ASSERT_EQ(free.calls().size(), 3u);
  EXPECT_EQ(free.calls()[0].r[0], kRing);
  EXPECT_EQ(free.calls()[1].r[0], zeros);
  EXPECT_EQ(free.calls()[2].r[0], white);
}

}  // namespace
}  // namespace corvale::guest::platform
