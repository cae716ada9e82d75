/*
 * Builds small navigation meshes in guest memory and runs the path builder and the cell removal
 * over them. A search result is a chain of nodes linked from goal to start; the builder turns the
 * edges crossed along it into points with a side, feeds them to the funnel and stores the
 * resulting corners in the buffer of the path's target. Prepare, SetDirect and Finish are fakes
 * whose recorded calls tell which way a build went. One test runs the real funnel, while the
 * FeedTest cases put a recorder in its place. The removal test logs the detaching and freeing
 * calls and compares their order.
 */
#include "guest/render/nav_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/input/routines.h"
#include "guest/input/testing/path_funnel_fakes.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {
namespace {

using namespace nav_mesh;
using guest::testing::FakeFunction;
using guest::testing::GuestTest;

class NavMeshTest : public GuestTest {
 protected:
  NavMeshTest() {
    // The funnel's angle bounds.
    env.PutTitle<float>(0x82001F34, std::numbers::pi_v<float>);
    env.PutTitle<float>(0x82001F2C, -std::numbers::pi_v<float>);
    env.PutTitle<float>(0x820051D8, -2 * std::numbers::pi_v<float>);
    env.PutTitle<float>(0x82001F30, 2 * std::numbers::pi_v<float>);
    env.PutTitle<float>(0x82000A0C, 0.0f);
    prepare = &env.FakeAt(AddressOf(guest::render::routine::Class24CreateRandom), "Prepare");
    prepare->Returns(1);
    // 0x5D is neither 0 nor 1, the results of the other builds here, so a test can tell that Build
    // passes on the direct path's own answer.
    set_direct = &env.FakeAt(AddressOf(guest::render::routine::PointPairBufferStore), "SetDirect");
    set_direct->Returns(0x5D);
    finish = &env.FakeAt(AddressOf(guest::render::routine::PathFinish), "Finish");
  }

  u32 Point(float x, float y) {
    const u32 p = env.Alloc(16);
    g.Write<float>(p, x);
    g.Write<float>(p + 4, y);
    return p;
  }
  // `users` starts at 1, which stands for another cell still holding the edge. The removal test
  // sets it to 0 where the edge should go.
  u32 Edge(u32 v0, u32 v1) {
    const u32 e = env.Alloc(16);
    g.Write<u32>(e + offsetof(NavEdge, users), 1);
    g.Write<u32>(e + offsetof(NavEdge, vertex0), v0);
    g.Write<u32>(e + offsetof(NavEdge, vertex1), v1);
    return e;
  }
  // Bit i of `flags` says that edge i runs backwards in this cell. The same byte also carries
  // kSearchMark.
  u32 Cell(u32 e0, u32 e1, u32 e2, u8 flags) {
    const u32 c = env.Alloc(48);
    g.Write<u32>(c, e0);
    g.Write<u32>(c + 4, e1);
    g.Write<u32>(c + 8, e2);
    g.Write<u8>(c + offsetof(NavCell, flags), flags);
    return c;
  }
  // `parent` leads towards the start. `entry` is the edge through which the path came into the
  // cell, so the start node has 0 for both.
  u32 Node(u32 cell, u32 entry, u32 parent) {
    const u32 n = env.Alloc(48);
    g.Write<u32>(n + offsetof(NavSearchNode, cell), cell);
    g.Write<u32>(n + offsetof(NavSearchNode, entry_edge), entry);
    g.Write<u32>(n + offsetof(NavSearchNode, parent), parent);
    return n;
  }
  // A path object whose target's buffer receives the corners.
  u32 Path(bool live) {
    // The path holds a handle, not an address. Byte 12 of the handle table is its slot 3: a live
    // path finds the target there, a stale one finds 0.
    target = env.Alloc(128);
    g.Write<u32>(target + 68, 0x00030003);
    g.Write<u32>(guest::core::title::kHandleTable + 12, live ? target : 0u);
    // Corners are 32 bytes apart, so this holds 16 of them.
    buffer = env.Alloc(32 * 16);
    g.Write<u32>(target + offsetof(NavPathTarget, corners), buffer);
    const u32 path = env.Alloc(16);
    g.Write<u32>(path + offsetof(NavPath, target), 0x00030003);
    return path;
  }
  u32 Build(u32 start, u32 goal, u32 touched, u32 count, u32 goal_node, u32 path) {
    return env.Call<u32>(0x82146978, start, goal, 0.5f, touched, count, goal_node, path);
  }
  struct Corner {
    float x, y, direction;
  };
  // Prepare's second argument is the number of corners, checked before the buffer is read.
  // Positions are copied points and must match exactly, while directions come from an angle
  // calculation and get a small tolerance.
  void ExpectBuffer(const std::vector<Corner>& expected) {
    ASSERT_EQ(prepare->calls().size(), 1u);
    ASSERT_EQ(static_cast<u32>(prepare->calls()[0].r[1]), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const u32 c = buffer + 32 * static_cast<u32>(i);
      EXPECT_EQ(g.Read<float>(c), expected[i].x) << i;
      EXPECT_EQ(g.Read<float>(c + 4), expected[i].y) << i;
      EXPECT_FLOAT_EQ(g.Read<float>(c + 12), expected[i].direction) << i;
    }
  }

  FakeFunction *prepare = nullptr, *set_direct = nullptr, *finish = nullptr;
  u32 target = 0, buffer = 0;
};

TEST_F(NavMeshTest, CorridorThroughTheRealFunnel) {
  // The funnel's planar angle (through the points) and its trail (each corner
  // the point with the direction in its fourth lane), at their addresses.
  input::testing::FakeFunnelAngleAndTrail(env);
  // Portal 1 {B, A} entered from the start cell, whose flag says A comes
  // first: A on side 1 (right of travel), B on side 2. Portal 2 {A, C} of the
  // third cell shares A, the side-1 vertex: only C goes in, on side 2.
  const u32 a = Point(2, -1), b = Point(2, 1), c = Point(3, 2);
  const u32 e1 = Edge(b, a), e2 = Edge(a, c), spare = Edge(a, b);
  // e1 sits at index 1 and bit 1 is set, so the edge b->a is read as a->b, which puts A on side 1.
  // `spare` only fills the unused places.
  const u32 c0 = Cell(spare, e1, spare, 0x02 | kSearchMark);
  const u32 c1 = Cell(e1, e2, spare, 0);
  const u32 c2 = Cell(spare, spare, e2, 0x04);
  const u32 n0 = Node(c0, 0, 0), n1 = Node(c1, e1, n0), n2 = Node(c2, e2, n1);
  const u32 touched = env.Alloc(48 * 2);
  g.Write<u32>(touched + offsetof(NavTouchedEntry, cell), c0);
  g.Write<u32>(touched + 48 + offsetof(NavTouchedEntry, cell), c1);
  // Bit 0 lies beside the mark to show that clearing takes away the mark alone. c1 ends as 0x01
  // and c0 as 0x02.
  g.Write<u8>(c1 + offsetof(NavCell, flags), kSearchMark | 0x01);
  const u32 path = Path(true);
  EXPECT_EQ(Build(Point(0, 0), Point(4, 4), touched, 2, n2, path), 1u);
  const float a1 = std::atan2(1.0f, 2.0f), a2 = std::atan2(1.0f, 1.0f), a3 = std::atan2(2.0f, 1.0f);
  // Each straight piece gives two corners, its start and its end, both with its direction. The
  // straight line to (4, 4) would pass x = 2 at y = 2, above B, so the path bends at B and again
  // at C: three pieces, six corners.
  ExpectBuffer({{0, 0, a1}, {2, 1, a1}, {2, 1, a2}, {3, 2, a2}, {3, 2, a3}, {4, 4, a3}});
  ASSERT_EQ(finish->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(finish->calls()[0].r[0]), target);
  EXPECT_EQ(g.Read<u8>(c0 + offsetof(NavCell, flags)), 0x02) << "the search marks are cleared";
  EXPECT_EQ(g.Read<u8>(c1 + offsetof(NavCell, flags)), 0x01);
}

// The points of these tests are told apart by x alone.
struct FedPoint {
  float x;
  u32 side;
};

// The points and sides fed to the funnel, recorded by a double.
class FeedTest : public NavMeshTest {
 protected:
  // With both funnel routines replaced no corners are worked out, so a test that needs a corner
  // count has to write it into the funnel itself.
  FeedTest() {
    begin = &env.FakeAt(AddressOf(guest::input::routine::PathFunnelBegin));
    env.FakeAt(AddressOf(guest::input::routine::PathFunnelAddPoint)).Does([this](PPCContext& ctx, u8*) {
      fed.push_back({g.Read<float>(ctx.r4.u32), ctx.r5.u32});
    });
  }
  std::vector<std::pair<float, u32>> Fed() {
    std::vector<std::pair<float, u32>> out;
    for (const FedPoint& p : fed) out.push_back({p.x, p.side});
    return out;
  }
  std::vector<FedPoint> fed;
  FakeFunction* begin = nullptr;
};

TEST_F(FeedTest, PortalSidesFollowTheCellFlags) {
  const u32 p1 = Point(1, 0), p2 = Point(2, 0), p3 = Point(3, 0), p4 = Point(4, 0);
  const u32 e1 = Edge(p1, p2), e2 = Edge(p2, p3), e3 = Edge(p4, p2), e4 = Edge(p3, p4);
  const u32 c0 = Cell(e1, 0, 0, 0);      // e1 at index 0, flag 0: p1 on side 1
  const u32 c1 = Cell(e1, e2, 0, 0x02);  // e2 at index 1 reversed: G = 0, p2 = L
  const u32 c2 = Cell(e2, e3, 0, 0);     // e3 at index 1: G = 1, p2 = L again
  const u32 c3 = Cell(e3, 0, 0, 0);      // e4 not among its edges: G = 1, p4 is new
  const u32 n0 = Node(c0, 0, 0), n1 = Node(c1, e2, n0), n2 = Node(c2, e3, n1), n3 = Node(c3, e4, n2);
  // Node 1 enters through e2 although node 0's cell knows e1: the first
  // portal is taken from node 1's entry edge among node 0's cell's edges.
  EXPECT_EQ(Build(Point(0, 0), Point(9, 0), 0, 0, n3, Path(true)), 1u);
  // The first portal gives both its vertices, each later one a single point. Portal 2 keeps p2 on
  // side 1 and adds p4 on side 2; portal 3 has a new side-1 vertex, p4, and adds only that. The
  // goal closes the list with side 0.
  EXPECT_EQ(Fed(), (std::vector<std::pair<float, u32>>{{2, 1}, {3, 2}, {4, 2}, {4, 1}, {9, 0}}));
  (void)c1;
}

TEST_F(FeedTest, SingleCellAndRefusedBuilds) {
  const u32 start = Point(0, 0), goal = Point(1, 1);
  const u32 path = Path(true);
  EXPECT_EQ(Build(start, goal, 0, 0, Node(0, 0, 0), path), 0x5Du) << "what the direct path leaves";
  ASSERT_EQ(set_direct->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(set_direct->calls()[0].r[0]), path);
  EXPECT_EQ(static_cast<u32>(set_direct->calls()[0].r[1]), start);
  EXPECT_EQ(static_cast<u32>(set_direct->calls()[0].r[2]), goal);

  // A chain past the node array, and one that loops, build nothing.
  u32 node = Node(0, 0, 0);
  // One node and kMaxChain more above it make a chain one longer than kMaxChain, the shortest that
  // must be refused.
  for (u32 i = 0; i < kMaxChain; ++i) node = Node(0, 0, node);
  EXPECT_EQ(Build(start, goal, 0, 0, node, path), 0u);
  const u32 loop = Node(0, 0, 0);
  g.Write<u32>(loop + offsetof(NavSearchNode, parent), Node(0, 0, loop));
  EXPECT_EQ(Build(start, goal, 0, 0, loop, path), 0u);
  // Both refusals come before the funnel is begun, and neither falls back to the direct path: its
  // count stays at the one call made above.
  EXPECT_TRUE(begin->calls().empty());
  EXPECT_TRUE(fed.empty());
  EXPECT_EQ(set_direct->calls().size(), 1u);
}

TEST_F(FeedTest, PreparedPathsAndStaleTargets) {
  const u32 p1 = Point(1, -1), p2 = Point(1, 1);
  const u32 e = Edge(p1, p2);
  const u32 n1 = Node(Cell(e, 0, 0, 0), e, Node(Cell(e, 0, 0, 0), 0, 0));
  // The funnel double leaves its corner count as the frame holds it: set it.
  begin->Does([this](PPCContext& ctx, u8*) { g.Write<u32>(ctx.r3.u32 + offsetof(NavFunnel, corner_count), 2); });

  // When Prepare answers 0 the build gives 0 and Finish isn't called, though Prepare was already
  // told the count of 2.
  prepare->Returns(0);
  EXPECT_EQ(Build(Point(0, 0), Point(2, 0), 0, 0, n1, Path(true)), 0u);
  EXPECT_TRUE(finish->calls().empty());
  EXPECT_EQ(static_cast<u32>(prepare->calls()[0].r[1]), 2u);

  prepare->Returns(1);
  const u32 stale = Path(false);
  // Path(false) has just replaced `buffer`, so the pattern is written after it. The target still
  // points to that buffer, and a write through the stale handle would show. The build answers 1
  // all the same and hands Finish a 0.
  g.Write<u32>(buffer, 0xB0B0B0B0);
  EXPECT_EQ(Build(Point(0, 0), Point(2, 0), 0, 0, n1, stale), 1u);
  ASSERT_EQ(finish->calls().size(), 1u);
  EXPECT_EQ(static_cast<u32>(finish->calls()[0].r[0]), 0u);
  EXPECT_EQ(g.Read<u32>(buffer), 0xB0B0B0B0u);
}

// ---------------------------------------------------------------------------
// Cell removal

TEST_F(NavMeshTest, RemovingACellFreesWhatNoOtherCellUses) {
  std::vector<std::string> log;
  auto note = [&](const char* name) {
    return [&, name](PPCContext& c, u8*) {
      log.push_back(std::string(name) + " " + std::to_string(c.r3.u32) + " " + std::to_string(c.r4.u32));
    };
  };
  env.FakeAt(AddressOf(guest::objects::routine::MeshVertexRemoveTriangle)).Does(note("detach-cell"));
  env.FakeAt(AddressOf(guest::objects::routine::MeshVertexRemoveEdge)).Does(note("detach-edge"));
  env.FakeAt(AddressOf(guest::render::routine::QueuedRecordEmitOrDiscard)).Does(note("free-edge"));
  env.FakeAt(AddressOf(guest::render::routine::RetireEntry)).Does(note("free-vertex"));
  env.FakeAt(AddressOf(guest::render::routine::KeyTreeFind)).Does([&](PPCContext& c, u8*) {
    log.push_back("find " + std::to_string(c.r3.u32) + " " + std::to_string(g.Read<u32>(c.r4.u32)) + " " +
                  std::to_string(c.r5.u32));
  });
  env.FakeAt(AddressOf(guest::objects::routine::ObjectFree)).Does([&](PPCContext& c, u8*) { log.push_back("free " + std::to_string(c.r3.u32)); });

  const u32 mesh = 1000;  // only its address is used
  const u32 v0 = env.Alloc(32), v1 = env.Alloc(32), v2 = env.Alloc(32);
  // v0 and v2 are left as allocated, with no users set, so v1 is the one corner that must outlive
  // the cell.
  g.Write<u32>(v1 + offsetof(NavVertex, users), 7);  // still used by another edge
  // The fakes change no counts, so the values set here stand for the state after the detach.
  // `shared` keeps the 1 from Edge and is therefore detached from the cell but not freed.
  const u32 shared = Edge(v0, v1), own = Edge(v2, v1), third = Edge(v2, v0);
  g.Write<u32>(own + offsetof(NavEdge, users), 0);    // no other cell after the detach
  g.Write<u32>(third + offsetof(NavEdge, users), 0);
  const u32 cell = Cell(shared, own, third, 0x02);  // corners v0, v1 (edge 1 reversed), v2
  NavMeshRemoveCell(g, mesh, cell);
  auto s = [](u32 v) { return std::to_string(v); };
  // An unused edge leaves both its vertices before it is freed, and vertices go only after all
  // three edges are done, since the edges are what name them. The cell's address is the key looked
  // up in the tree, so the cell itself is freed last.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "detach-cell " + s(shared) + " " + s(cell),
                     "detach-cell " + s(own) + " " + s(cell),
                     "detach-edge " + s(v2) + " " + s(own),
                     "detach-edge " + s(v1) + " " + s(own),
                     "free-edge " + s(mesh) + " " + s(own),
                     "detach-cell " + s(third) + " " + s(cell),
                     "detach-edge " + s(v2) + " " + s(third),
                     "detach-edge " + s(v0) + " " + s(third),
                     "free-edge " + s(mesh) + " " + s(third),
                     "free-vertex " + s(mesh) + " " + s(v0),
                     "free-vertex " + s(mesh) + " " + s(v2),
                     "find " + s(mesh + offsetof(NavMesh, cell_tree)) + " " + s(cell) + " 1",
                     "free " + s(cell),
                 }));
}

}  // namespace
}  // namespace corvale::guest::render
