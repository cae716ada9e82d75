#include "guest/input/surface_marks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "guest/input/tests/input_fixture.h"
#include "guest/kit/stack_arguments.h"
#include "guest/objects/objects.h"
#include "guest/render/routines.h"
#include "guest/input/routines.h"
#include "guest/core/title_data.h"

namespace corvale::guest::input {
namespace {

using namespace marks;

constexpr u32 kReleaseEntryList = 0x820DA1F0;
constexpr u32 kNodeSize = 160;

// A pool with free nodes, an owner with three rings and a mesh of one chunk
// with two triangles.
class SurfaceMarksTest : public testing::InputTest {
 protected:
  SurfaceMarksTest() {
    pool = env.Alloc(64);
    g.Write<u32>(guest::core::title::kRegistryPool, pool);
    owner = env.Alloc(272);
    rings = CountedArray(std::vector<u32>(3 * 3, 0));
    g.Write<u32>(owner + offsetof(MarkOwner, rings), rings);
    release = &env.FakeAt(kReleaseEntryList, "ReleaseEntryList");
    mesh = env.Alloc(256);
    const u32 positions = env.Alloc(16 * 8);
    for (u32 i = 0; i < 8; ++i) g.Write<float>(positions + 16 * i, static_cast<float>(i));
    const u32 attributes = env.Alloc(4 * 8);
    const u32 triangles = env.Alloc(16 * 2);
    for (u32 t = 0; t < 2; ++t)
      for (u32 v = 0; v < 3; ++v) {
        g.Write<u16>(triangles + 16 * t + 2 * v, static_cast<u16>(t + v));
        g.Write<u16>(triangles + 16 * t + 6 + 2 * v, static_cast<u16>(v));
      }
    const u32 chunks = env.Alloc(24);
    g.Write<u32>(chunks + 0, 0);
    g.Write<u32>(chunks + 4, 1);
    g.Write<u32>(chunks + 12, 0);
    g.Write<u16>(chunks + 20, 0x0080 | 2);  // bit 7 is no part of the count
    g.Write<u32>(mesh + 208, positions);
    g.Write<u32>(mesh + 212, attributes);
    g.Write<u32>(mesh + 220, triangles);
    g.Write<u32>(mesh + 232, chunks);
    matrix = env.Alloc(64);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(matrix + 4 * i, static_cast<float>(i + 1));
    // The clip keeps the triangle; the lit fan counts one polygon and keeps
    // what it was handed.
    env.FakeAt(AddressOf(guest::render::routine::ClipTriangleToPlaneVolume), "Clip");
    env.FakeAt(AddressOf(guest::render::routine::AppendLitFanTriangles), "Fan").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      fans.push_back({c.r4.u32, c.r7.u32, c.r8.u32, c.r9.u32, c.r10.u32, ReadStackArgument(guest, 8)});
      guest.Write<u32>(c.r4.u32 + offsetof(MarkNode, polygon_count), guest.Read<u32>(c.r4.u32 + offsetof(MarkNode, polygon_count)) + 1);
    });
  }

  void AddFreeNodes(u32 count) {
    for (u32 i = 0; i < count; ++i) objects::ObjectRing3::Append(g, pool, env.Alloc(kNodeSize));
  }
  u32 Ring(u32 index) const { return rings + sizeof(MarkRing) * index; }
  s32 Count(u32 index) { return g.Read<s32>(Ring(index) + offsetof(MarkRing, count)); }
  s32 Total() { return g.Read<s32>(owner + offsetof(MarkOwner, total)); }
  u32 PoolLength() {
    const u32 head = g.Read<u32>(pool + objects::ObjectRing3::kHead);
    u32 length = 0;
    for (u32 n = head; n != 0 && (length == 0 || n != head); n = g.Read<u32>(n + objects::ObjectRing3::kNext))
      ++length;
    return length;
  }
  // The ring's nodes from the head along the next links, checked for a
  // consistent circle.
  std::vector<u32> RingNodes(u32 index) {
    std::vector<u32> nodes;
    const u32 head = g.Read<u32>(Ring(index) + offsetof(MarkRing, head));
    for (u32 n = head; n != 0 && (nodes.empty() || n != head); n = g.Read<u32>(n + offsetof(MarkNode, next))) {
      EXPECT_EQ(g.Read<u32>(g.Read<u32>(n + offsetof(MarkNode, next)) + offsetof(MarkNode, previous)), n);
      nodes.push_back(n);
      if (nodes.size() > 64) break;
    }
    return nodes;
  }
  // A mark built at its address: eight arguments in registers, six in the
  // caller's frame, as the effect runtime's region projection passes them.
  u32 Mark(s32 index, u32 value_a = 7) {
    GuestFrame call(g, StackArgumentFrameLocals(13));
    const u32 stacked[] = {0xB0, matrix, 0xC0, value_a, 2, 1};
    for (u32 k = 0; k < 6; ++k) WriteStackArgument(g, call, 8 + k, stacked[k]);
    return g.CallAt<u32>(AddressOf(guest::input::routine::BuildMeshMark), owner, index, Ring(static_cast<u32>(index)), 3u,
                         mesh, 0u, 4u, 0xA0u);
  }

  u32 pool = 0, owner = 0, rings = 0, mesh = 0, matrix = 0;
  guest::testing::FakeFunction* release = nullptr;
  std::vector<std::array<u32, 6>> fans;  // node, count, flag, volume B, matrix, polygon argument
};

TEST_F(SurfaceMarksTest, BuiltMarkKeepsSurvivingPolygonsAndCounts) {
  AddFreeNodes(2);
  static std::vector<float> first_x;
  first_x.clear();
  // The clip, at its address: the first triangle clips down to 2 vertices,
  // the second grows to 5.
  env.FakeAt(AddressOf(guest::render::routine::ClipTriangleToPlaneVolume), "Clip").Does([](PPCContext& c, u8* b) {
    Guest g(c, b);
    EXPECT_EQ(c.r4.u32, 0xA0u) << "volume A's planes";
    EXPECT_EQ(c.r5.u32, 0xB0u) << "in volume B's frame";
    first_x.push_back(g.Read<float>(c.r6.u32));
    g.Write<u32>(c.r8.u32, first_x.size() == 1 ? 2 : 5);
  });
  const u32 node = Mark(1);
  ASSERT_NE(node, 0u);
  EXPECT_EQ(first_x, (std::vector<float>{1.0f, 2.0f}));  // position base 1, then triangle 1 starts at index 1
  // The five-corner polygon goes in as a lit fan: the node, the count, the
  // flag, volume B, the mark's matrix and, on the stack, the polygon argument.
  EXPECT_EQ(fans, (std::vector<std::array<u32, 6>>{{node, 5, 1, 0xB0, matrix, 0xC0}}));
  EXPECT_EQ(g.Read<u32>(node + offsetof(MarkNode, value_a)), 7u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(MarkNode, value_b)), 2u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(MarkNode, value_c)), 3u);
  EXPECT_EQ(g.Read<u32>(node + offsetof(MarkNode, value_d)), 4u);
  EXPECT_EQ(g.Read<float>(node + offsetof(MarkNode, matrix) + 60), 16.0f);
  EXPECT_EQ(Count(1), 1);
  EXPECT_EQ(Total(), 1);
  EXPECT_EQ(RingNodes(1), (std::vector<u32>{node}));
  EXPECT_EQ(PoolLength(), 1u);
}

TEST_F(SurfaceMarksTest, ChunkClippedAwayGoesBackToThePool) {
  AddFreeNodes(2);
  Mark(0);
  env.FakeAt(AddressOf(guest::render::routine::ClipTriangleToPlaneVolume), "Clip").Does([](PPCContext& c, u8* b) {
    Guest(c, b).Write<u32>(c.r8.u32, 0);
  });
  EXPECT_EQ(Mark(0), 0u);
  EXPECT_EQ(Count(0), 1);
  EXPECT_EQ(Total(), 1);
  EXPECT_EQ(RingNodes(0).size(), 1u);
  EXPECT_EQ(PoolLength(), 1u);
}

// With the pool dry the head of the fullest ring (the lower index of equals)
// is recycled and linked after the requested ring's head.
struct RecycleCase {
  const char* name;
  std::vector<s32> marks;  // ring of each mark built while the pool lasts
  s32 requested;
  s32 robbed;  // -1: no node to be had
};
class DryPoolTest : public SurfaceMarksTest, public ::testing::WithParamInterface<RecycleCase> {};

TEST_P(DryPoolTest, RecyclesTheFullestRing) {
  const RecycleCase& c = GetParam();
  AddFreeNodes(static_cast<u32>(c.marks.size()));
  for (s32 r : c.marks) ASSERT_NE(Mark(r), 0u);
  const u32 robbed_head = c.robbed >= 0 ? g.Read<u32>(Ring(c.robbed) + offsetof(MarkRing, head)) : 0;
  const s32 robbed_before = c.robbed >= 0 ? Count(c.robbed) : 0;
  const u32 node = AcquireMarkNode(g, owner, c.requested, Ring(c.requested));
  EXPECT_EQ(node, robbed_head);
  if (c.robbed < 0) return;
  EXPECT_EQ(release->calls().size(), 1u);
  EXPECT_EQ(Total(), static_cast<s32>(c.marks.size()) - 1);
  EXPECT_EQ(Count(c.robbed), robbed_before - 1);
  const auto requested = RingNodes(static_cast<u32>(c.requested));
  ASSERT_FALSE(requested.empty());
  EXPECT_EQ(requested.size() > 1 ? requested[1] : requested[0], node);
  if (c.robbed != c.requested) {
    EXPECT_EQ(RingNodes(static_cast<u32>(c.robbed)).size(), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DryPoolTest,
                         ::testing::Values(RecycleCase{"lower_index_of_equals", {2, 1, 2, 1}, 0, 1},
                                           RecycleCase{"strictly_fullest", {0, 2, 2}, 0, 2},
                                           RecycleCase{"own_ring_fullest", {1, 1, 0}, 1, 1},
                                           RecycleCase{"no_ring_holds_a_node", {}, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfaceMarksTest, RobbingAForeignRingEmptyClearsItsWord) {
  AddFreeNodes(1);
  Mark(2);
  g.Write<u32>(Ring(2) + offsetof(MarkRing, word), 0xAB);
  const u32 node = AcquireMarkNode(g, owner, 0, Ring(0));
  EXPECT_NE(node, 0u);
  EXPECT_EQ(g.Read<u32>(Ring(2) + offsetof(MarkRing, word)), 0u);
  EXPECT_EQ(g.Read<u32>(Ring(2) + offsetof(MarkRing, head)), 0u);
  EXPECT_EQ(RingNodes(0), (std::vector<u32>{node}));
}

// The ring's own last node taken back leaves the word the owner keeps.
TEST_F(SurfaceMarksTest, RobbingItsOwnRingsLastNodeKeepsTheWord) {
  AddFreeNodes(1);
  const u32 first = Mark(2);
  g.Write<u32>(Ring(2) + offsetof(MarkRing, word), 0xAB);
  EXPECT_EQ(AcquireMarkNode(g, owner, 2, Ring(2)), first);
  EXPECT_EQ(g.Read<u32>(Ring(2) + offsetof(MarkRing, word)), 0xABu);
  EXPECT_EQ(RingNodes(2), (std::vector<u32>{first}));
}

// A mark asked for in ring 1 with the pool dry, ring 0 the fullest: ring 0's
// head is taken and the new mark is ring 1's; a mark of the mesh's second
// chunk reads that chunk's triangles.
TEST_F(SurfaceMarksTest, AMarkAtItsAddressTakesItsRingIndexAndChunk) {
  AddFreeNodes(3);
  Mark(0);
  Mark(0);
  Mark(1);
  const u32 robbed = g.Read<u32>(Ring(0) + offsetof(MarkRing, head));
  EXPECT_EQ(Mark(1), robbed);
  EXPECT_EQ(Count(0), 1);
  EXPECT_EQ(Count(1), 2);
  // A second chunk of one triangle whose first position is the mesh's fifth.
  const u32 chunks = env.Alloc(48);
  std::memcpy(g.Host(chunks), g.Host(g.Read<u32>(mesh + 232)), 24);
  g.Write<u32>(chunks + 24 + 0, 0);
  g.Write<u32>(chunks + 24 + 4, 5);
  g.Write<u32>(chunks + 24 + 12, 0);
  g.Write<u16>(chunks + 24 + 20, 1);
  g.Write<u32>(mesh + 232, chunks);
  std::vector<float> first_x;
  env.FakeAt(AddressOf(guest::render::routine::ClipTriangleToPlaneVolume), "Clip").Does([&](PPCContext& c, u8* b) {
    first_x.push_back(Guest(c, b).Read<float>(c.r6.u32));
  });
  GuestFrame call(g, StackArgumentFrameLocals(13));
  const u32 stacked[] = {0xB0, matrix, 0xC0, 7, 2, 1};
  for (u32 k = 0; k < 6; ++k) WriteStackArgument(g, call, 8 + k, stacked[k]);
  g.CallAt<u32>(AddressOf(guest::input::routine::BuildMeshMark), owner, 2, Ring(2), 3u, mesh, 1u, 4u, 0xA0u);
  EXPECT_EQ(first_x, (std::vector<float>{5.0f}));
}

class ReleaseRingTest : public SurfaceMarksTest, public ::testing::WithParamInterface<u32> {};

TEST_P(ReleaseRingTest, ReturnsEveryNode) {
  const u32 marks_built = GetParam();
  AddFreeNodes(marks_built + 1);
  for (u32 i = 0; i < marks_built; ++i) Mark(1);
  Mark(0);
  env.Call(AddressOf(guest::input::routine::ReleaseMarkRing), owner, Ring(1));
  EXPECT_EQ(g.Read<u32>(Ring(1) + offsetof(MarkRing, head)), 0u);
  EXPECT_EQ(Count(1), 0);
  EXPECT_EQ(Total(), 1);
  EXPECT_EQ(PoolLength(), marks_built);
  EXPECT_EQ(release->calls().size(), marks_built);
  EXPECT_EQ(RingNodes(0).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ReleaseRingTest, ::testing::Values(1u, 3u));

// A ring whose count says more nodes than it holds gives each node back once
// and is cleared; the owner's total loses the nodes given back.
TEST_F(SurfaceMarksTest, ARingCountAboveItsNodesReleasesEachNodeOnce) {
  AddFreeNodes(2);
  Mark(1);
  Mark(1);
  g.Write<s32>(Ring(1) + offsetof(MarkRing, count), 5);
  env.Call(AddressOf(guest::input::routine::ReleaseMarkRing), owner, Ring(1));
  EXPECT_EQ(release->calls().size(), 2u);
  EXPECT_EQ(PoolLength(), 2u);
  EXPECT_EQ(Total(), 0);
  EXPECT_EQ((std::vector<u32>{g.Read<u32>(Ring(1)), g.Read<u32>(Ring(1) + 4), g.Read<u32>(Ring(1) + 8)}), (std::vector<u32>{0, 0, 0}));
}

}  // namespace
}  // namespace corvale::guest::input
