// The pair-test table after its initialiser, the two routing virtuals, and
// the box node's collision shape rebuild.
#include <gtest/gtest.h>

#include <cstring>

#include <cmath>
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/testing/heap_world.h"
#include "guest/effects/routines.h"
#include "guest/effects/title_data.h"
#include "guest/input/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/title_data.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::effects {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kInitPairTests = 0x8212B798, kDrawDispatch = 0x8212ADB8, kForwardToChild = 0x8212B6C0;
constexpr u32 kRebuildBox = 0x8212D870;

// Calls the routines by address. The table test reads back what was written; the routing tests put
// fakes at the targets and inspect the registers that arrive there.
class PairTableTest : public guest::testing::GuestTest {};

TEST_F(PairTableTest, TheInitialiserFillsTheTable) {
  const u32 table = guest::effects::title::kPairTestTable;
  // Filled with a nonzero pattern so that the zeros expected below must have been written by the
  // initialiser and not merely left over.
  for (u32 i = 0; i < 25; ++i) g.Write<u32>(table + 4 * i, 0xEEEEEEEE);
  g.Write<u32>(table + 100, 0x12345678);
  env.Call(kInitPairTests);
  // Read as five rows of five, the entries lie on and above the diagonal and everything below it
  // is 0. Row 1, column 3 is word 5 * 1 + 3 = 8, at offset 32.
  const std::vector<u32> expected = {
      0x820A5A20, 0x820A5A90, 0x820C11E0, 0x820C11E0, 0x820C12E8,  //
      0,          0x820C13B8, 0x820F4198, 0x820F4218, 0x820F4298,  //
      0,          0,          0x820AC338, 0x820F4590, 0x821141C8,  //
      0,          0,          0,          0x820F4598, 0x821141D0,  //
      0,          0,          0,          0,          0x820C17B8,
  };
  std::vector<u32> words;
  for (u32 i = 0; i < 25; ++i) words.push_back(g.Read<u32>(table + 4 * i));
  EXPECT_EQ(words, expected);
  EXPECT_EQ(g.Read<u32>(table + 100), 0x12345678u) << "the word after the table";
}

TEST_F(PairTableTest, TheDrawDispatchPassesEverythingOnByBitOneOfTheEighthArgument) {
  // The two fakes answer different values, so the result alone shows which one ran and that its
  // answer came back unchanged.
  auto& a = env.FakeAt(AddressOf(guest::input::routine::GridPanelArrange), "variant A").Returns(0xA);
  auto& b = env.FakeAt(AddressOf(guest::render::routine::CellGridArrangeUniform), "variant B").Returns(0xB);
  // 2 and 3 have bit 1 set and go to variant A; 0 and 5 do not and go to B. 3 and 5 also carry
  // other bits, which must not affect the choice.
  for (const u32 eighth : {2u, 3u, 0u, 5u}) {
    // Eight integer registers and f1, as the caller leaves them.
    ctx.r3.u64 = 0x40000000u;
    // Fills r4 to r9 with 1 to 6, a different value each, so a swapped or dropped register would
    // show.
    for (u32 i = 1; i < 7; ++i) ctx.Gpr(3 + i).u64 = i;
    ctx.r10.u64 = eighth;
    ctx.f[1] = 2.5;
    CallAddress(ctx, base, kDrawDispatch);
    const u32 result = ctx.r3.u32;
    const bool variant_a = (eighth & 2) != 0;
    EXPECT_EQ(result, variant_a ? 0xAu : 0xBu) << eighth;
    const auto& call = (variant_a ? a : b).calls().back();
    EXPECT_EQ(call.r[0], 0x40000000u);
    for (u32 i = 1; i < 7; ++i) EXPECT_EQ(call.r[i], i) << i;
    EXPECT_EQ(call.r[7], eighth);
    EXPECT_EQ(call.f[0], 2.5);
  }
  // Two calls each confirm that no dispatch reached both variants.
  EXPECT_EQ(a.calls().size(), 2u);
  EXPECT_EQ(b.calls().size(), 2u);
}

// With bit 1 of the eighth argument set the dispatch lays out a grid panel:
// a one-cell panel hands its live cell its size, its centre and the middle
// flag (bit 0 of the same argument) with the dispatch's words and float.
TEST_F(PairTableTest, TheDrawDispatchsFirstRoutineArrangesAGridPanel) {
  const u32 panel = env.Alloc(128), cells = env.Alloc(4), cell = env.Alloc(128), cell_table = 0x82381000;
  // Fields that the test does not set must read as 0, so the panel is cleared before the few that
  // matter are written.
  std::memset(g.Host(panel), 0, 128);
  g.Write<float>(panel + 88, 6.0f);
  g.Write<float>(panel + 92, 4.0f);
  g.Write<u8>(panel + 104, 1);
  g.Write<u8>(panel + 105, 1);
  g.Write<u32>(panel + 108, cells);
  // The low half, 0x33 = 51, picks the table entry at 4 * 51 = 204. The cell repeats the whole
  // handle at +68, so the entry and the cell agree.
  const u32 handle = 0x00010033;
  g.Write<u32>(cells, handle);
  g.Write<u32>(cell + 68, handle);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), cell);
  auto& place = env.AddFake("place");
  // The cell is placed through entry 19 of its table, at offset 76, so the fake there receives the
  // call.
  env.PutTitle<u32>(cell_table + 4 * 19, place.address());
  g.Write<u32>(cell, cell_table);
  ctx.r3.u64 = panel;
  // r7 and r8 are 0, while r4 to r6 hold 11 to 13, the words expected to reach the cell.
  for (u32 i = 1; i < 7; ++i) ctx.Gpr(3 + i).u64 = i == 4 || i == 5 ? 0 : 10 + i;  // no size or offset pairs
  // 3 sets bit 1, which selects the grid panel, and bit 0, which asks for the middle flag. The
  // flag still arrives as 0 because a single cell has no neighbours.
  ctx.r10.u64 = 3;
  ctx.f[1] = 2.5;
  CallAddress(ctx, base, kDrawDispatch);
  ASSERT_EQ(place.calls().size(), 1u);
  const auto& call = place.calls()[0];
  EXPECT_EQ((std::vector<u64>{call.r[0], call.r[1], call.r[2], call.r[3]}), (std::vector<u64>{cell, 11, 12, 13}));
  // The fifth argument is an address, so the width and height are read through it.
  EXPECT_EQ(g.Read<float>(u32(call.r[4])), 6.0f) << "a lone column takes the panel's width";
  EXPECT_EQ(g.Read<float>(u32(call.r[4]) + 4), 4.0f);
  EXPECT_EQ(call.r[6], 0u) << "a lone cell is no middle cell";
  EXPECT_EQ(call.f[0], 2.5);
}

TEST_F(PairTableTest, TheChildTestForwarderDropsTheThirdArgument) {
  auto& test = env.FakeAt(AddressOf(guest::input::routine::CollideCompoundElement), "child test").Returns(1);
  EXPECT_EQ(env.Call<u32>(kForwardToChild, 0x40000000u, 11u, 22u, 33u, 44u, 55u, 66u), 1u);
  ASSERT_EQ(test.calls().size(), 1u);
  const auto& r = test.calls()[0].r;
  // 22 is gone and each later argument has moved down one place: 33 arrives third and 66 sixth.
  EXPECT_EQ((std::vector<u64>{r[0], r[1], r[2], r[3], r[4], r[5]}), (std::vector<u64>{0x40000000u, 11, 33, 44, 55, 66}));
}

// ---- The box rebuild ------------------------------------------------------------------

class BoxShapeTest : public core::testing::HeapTest {
 protected:
  // Builds the rebuild's surroundings: a heap whose arena can be checked afterwards, the float
  // constants in title data, and a node whose word at +240 names the definition. Destroying a
  // record and setting the radius are faked, so tests can see both.
  void SetUp() override {
    heap = world.NewBinnedHeap(0x10000);
    arena = world.ArenaOf(heap);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    destroy = &env.AddFake("record slot 9");
    // The record's destroy call goes through entry 9 of its table, so the fake is placed there and
    // the entries before it stay 0.
    env.PutTitleVtable(guest::objects::title::kOwnedObjectHolderVtable,
                       {0, 0, 0, 0, 0, 0, 0, 0, 0, destroy->address()});
    radius = &env.FakeAt(AddressOf(guest::render::routine::SetFloatProperty), "set radius");
    node = env.Alloc(512);
    definition = env.Alloc(128);
    Size(2, 4, 6);
    g.Write<u32>(definition + 104, 0x11111111);
    g.Write<u32>(definition + 108, 0x22222222);
    g.Write<u32>(node + 240, definition);
  }
  // The third extent belongs to lane 1 and the second to lane 2. Size(2, 4, 6) therefore gives
  // half extents of 1, 3 and 2 in lane order.
  void Size(float x, float z, float y) {
    g.Write<float>(definition + 92, x);
    g.Write<float>(definition + 96, z);
    g.Write<float>(definition + 100, y);
  }
  float Radius() { return static_cast<float>(radius->calls().back().f[0]); }
  // Follows node + 400 to the record and its word at +8 to the bundle. Valid only after a rebuild
  // that managed to make both.
  u32 Bundle() { return g.Read<u32>(g.Read<u32>(node + 400) + 8); }
  // Each plane takes 16 bytes, a normal in lanes 0 to 2 and a distance in lane 3.
  float Plane(u32 face, u32 lane) { return g.Read<float>(g.Read<u32>(Bundle() + 12) + 16 * face + 4 * lane); }
  float Corner(u32 k, u32 lane) { return g.Read<float>(g.Read<u32>(Bundle() + 16) + 16 * k + 4 * lane); }

  u32 heap = 0, arena = 0, node = 0, definition = 0;
  FakeFunction* destroy = nullptr;
  FakeFunction* radius = nullptr;
};

TEST_F(BoxShapeTest, TheBundleIsAConvexBox) {
  env.Call(kRebuildBox, node, heap);
  EXPECT_EQ(g.Read<u16>(node + 202), 1u);
  // The radius is half the box's diagonal: the half extents 1, 2 and 3 give 1 + 4 + 9 = 14 under
  // the root.
  EXPECT_EQ(Radius(), static_cast<float>(std::sqrt(14.0)));
  const u32 record = g.Read<u32>(node + 400);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(g.Read<u32>(record), guest::objects::title::kOwnedObjectHolderVtable);
  EXPECT_EQ(g.Read<u32>(record + 4), node);
  EXPECT_EQ(g.Read<u32>(record + 12), 0x11111111u);
  EXPECT_EQ(g.Read<u32>(record + 16), 0x22222222u);
  const u32 bundle = Bundle();
  ASSERT_NE(bundle, 0u);
  EXPECT_EQ(g.Read<u32>(bundle), guest::render::title::kIndexedGeometryVtable);
  EXPECT_EQ(g.Read<u32>(bundle + 4), node);
  EXPECT_EQ(g.Read<u32>(bundle + 24), 0x800000FFu);

  const u32 links = g.Read<u32>(bundle + 8);
  ASSERT_EQ(core::CountedArrayCount(g, links), 6u);
  // Each entry holds its own number and the next one's, so the six faces form a chain, and the
  // last has 0xFFFF where a next number would be.
  const u16 expected_links[6][3] = {{0, 1, 0xFFFE}, {1, 2, 0xFFFE}, {2, 3, 0xFFFE},
                                    {3, 4, 0xFFFE}, {4, 5, 0xFFFE}, {5, 0xFFFF, 0xFFFE}};
  for (u32 f = 0; f < 6; ++f) {
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(g.Read<u16>(links + 6 * f + 2 * k), expected_links[f][k]) << f;
  }
  ASSERT_EQ(core::CountedArrayCount(g, g.Read<u32>(bundle + 12)), 6u);
  // Opposite faces have opposite normals and the same positive distance: for z the normals are 1
  // and -1, both at 2. The pairs run z, x, y.
  const float planes[6][4] = {{0, 0, 1, 2}, {0, 0, -1, 2}, {1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 3}, {0, -1, 0, 3}};
  for (u32 f = 0; f < 6; ++f) {
    for (u32 lane = 0; lane < 4; ++lane) EXPECT_EQ(Plane(f, lane), planes[f][lane]) << f << "," << lane;
  }
  ASSERT_EQ(core::CountedArrayCount(g, g.Read<u32>(bundle + 16)), 8u);
  for (u32 k = 0; k < 8; ++k) {
    // The corner's number encodes its signs: bit 2 for x, bit 1 for y and bit 0 for z. Corner 5 is
    // binary 101, so it lies at (1, -3, 2).
    EXPECT_EQ(Corner(k, 0), (k & 4) ? 1.0f : -1.0f) << k;
    EXPECT_EQ(Corner(k, 1), (k & 2) ? 3.0f : -3.0f) << k;
    EXPECT_EQ(Corner(k, 2), (k & 1) ? 2.0f : -2.0f) << k;
  }
  const u32 indices = g.Read<u32>(bundle + 20);
  ASSERT_EQ(core::CountedArrayCount(g, indices), 36u);
  // Two triangles for each face, in the order -y, +y, -x, +x, +z, -z, which is not the order of
  // the planes. The first, 5 1 0, uses corners with bit 1 clear, so it lies on y = -3.
  const std::vector<u16> triangles = {5, 1, 0, 4, 5, 0, 3, 7, 6, 2, 3, 6, 1, 3, 2, 0, 1, 2,
                                      7, 5, 4, 6, 7, 4, 7, 3, 1, 5, 7, 1, 2, 6, 4, 0, 2, 4};
  std::vector<u16> read;
  for (u32 i = 0; i < 36; ++i) read.push_back(g.Read<u16>(indices + 2 * i));
  EXPECT_EQ(read, triangles);
  // The node had no record before, so there was nothing to destroy.
  EXPECT_TRUE(destroy->calls().empty());
  EXPECT_TRUE(world.Check(arena).empty()) << world.Check(arena);
}

TEST_F(BoxShapeTest, ASecondCallReusesTheRecordAndOverwritesItsTables) {
  env.Call(kRebuildBox, node, heap);
  const u32 record = g.Read<u32>(node + 400), bundle = Bundle();
  const u32 planes = g.Read<u32>(bundle + 12);
  // A box of no size is rebuilt like any other: the same tables stay in use, with every distance
  // and corner at 0.
  Size(0, 0, 0);
  // One changed word shows that the values copied from the definition are refreshed even though
  // the record is kept.
  g.Write<u32>(definition + 104, 0x33333333);
  env.Call(kRebuildBox, node, heap);
  EXPECT_EQ(g.Read<u32>(node + 400), record);
  EXPECT_EQ(Bundle(), bundle);
  EXPECT_EQ(g.Read<u32>(bundle + 12), planes);
  EXPECT_EQ(g.Read<u32>(record + 12), 0x33333333u);
  EXPECT_EQ(Radius(), 0.0f);
  for (u32 f = 0; f < 6; ++f) EXPECT_EQ(Plane(f, 3), 0.0f) << f;
  for (u32 k = 0; k < 8; ++k) {
    for (u32 lane = 0; lane < 3; ++lane) EXPECT_EQ(std::fabs(Corner(k, lane)), 0.0f) << k;
  }
  EXPECT_TRUE(world.Check(arena).empty()) << world.Check(arena);
}

TEST_F(BoxShapeTest, WithoutADefinitionTheRecordGoes) {
  env.Call(kRebuildBox, node, heap);
  const u32 record = g.Read<u32>(node + 400);
  g.Write<u32>(node + 240, 0);
  // The first round destroys the record and clears the node's word. The second finds none and must
  // not destroy again, yet it still sets the radius to -1.
  for (int round = 0; round < 2; ++round) {
    env.Call(kRebuildBox, node, heap);
    EXPECT_EQ(Radius(), -1.0f);
    EXPECT_EQ(g.Read<u32>(node + 400), 0u);
  }
  ASSERT_EQ(destroy->calls().size(), 1u);
  EXPECT_EQ(destroy->calls()[0].r[0], record);
  EXPECT_EQ(destroy->calls()[0].r[1], 1u);
}

TEST_F(BoxShapeTest, AFailedAllocationStopsAfterTheRadius) {
  // A context whose allocator answers `blocks` allocations from the heap and
  // then 0.
  u32 blocks = 0;
  // Captures `blocks` by reference, so each round below can set how many allocations succeed
  // before the answers turn to 0.
  auto& alloc = env.AddFake("alloc").Does([&](PPCContext& c, u8*) {
    c.r3.u64 = blocks > 0 ? (--blocks, world.Alloc(arena, c.r4.u32, 16)) : 0;
  });
  const u32 allocator = env.Alloc(64), vtable = env.Alloc(64), context = env.Alloc(64);
  // The same path that an ordinary heap offers: the context's word at +40, then the allocator's
  // table, then the entry at +16.
  g.Write<u32>(allocator, vtable);
  g.Write<u32>(vtable + 16, alloc.address());
  g.Write<u32>(context + 40, allocator);
  // With 0 blocks the record itself cannot be made. With 1 the record is made and the bundle
  // fails, so both early ends are covered.
  for (const u32 granted : {0u, 1u}) {
    SCOPED_TRACE(granted);
    // Without this the second round could find a record left by the first and skip the allocation
    // being tested.
    g.Write<u32>(node + 400, 0);
    blocks = granted;
    env.Call(kRebuildBox, node, context);
    EXPECT_EQ(Radius(), static_cast<float>(std::sqrt(14.0)));
    const u32 record = g.Read<u32>(node + 400);
    EXPECT_EQ(record != 0, granted == 1);
    if (record != 0) {
      // The record stays on the node with a zero bundle word and with the definition's words
      // already copied, so whoever reads it must allow for a missing bundle.
      EXPECT_EQ(g.Read<u32>(record + 8), 0u) << "no bundle";
      EXPECT_EQ(g.Read<u32>(record + 12), 0x11111111u);
    }
  }
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::effects
