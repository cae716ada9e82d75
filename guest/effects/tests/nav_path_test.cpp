// Point location, the path search over synthetic meshes (built through the
// triangle insertion) with the landed path writer, and the debug collection.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "guest/effects/tests/nav_mesh_fixture.h"
#include "guest/input/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::effects {
namespace {

using testing::kNavMeshA;
using testing::NavMeshTest;
using guest::testing::FakeFunction;

// Replaces point location with a script: the tests say which triangles the two ends lie in, and
// the search itself runs over inserted triangles. The path writer also runs, behind a fake that
// keeps its node arguments for the checks.
class NavPathTest : public NavMeshTest {
 protected:
  void SetUp() override {
    NavMeshTest::SetUp();
    env.FakeAt(AddressOf(routine::NavMeshLocatePoint), "locate").Does([this](PPCContext& c, u8*) {
      EXPECT_EQ(c.r5.u32, kNavMeshA);
      EXPECT_TRUE(LockHeld()) << "points are located under the lock";
      // Calls take `at` in order, the start first and the goal second; past its end, or at an
      // entry of 0, the point is off the mesh and the output is left alone.
      const size_t i = located++;
      const u32 triangle = i < at.size() ? at[i] : 0;
      if (triangle != 0) Centroid(triangle, c.r6.u32);
      c.r3.u64 = triangle;
    });
    two_point = &env.FakeAt(AddressOf(render::routine::PointPairBufferStore), "two-point path");
    two_point->Returns(1);
    env.FakeAt(AddressOf(render::routine::Class24CreateRandom), "size path").Returns(1);
    finish = &env.FakeAt(AddressOf(render::routine::PathFinish), "finish path");
    // The landed path writer runs behind a fake that records what it gets.
    PPCFunc* writer = env.LinkedBody(AddressOf(render::routine::NavMeshBuildPath));
    ASSERT_NE(writer, nullptr);
    env.FakeAt(AddressOf(render::routine::NavMeshBuildPath), "path writer").Does([this, writer](PPCContext& c, u8* b) {
      nodes = c.r6.u32;
      node_count = c.r7.u32;
      final_node = c.r8.u32;
      EXPECT_TRUE(LockHeld());
      // Called with the same context, so its result and register changes reach the search
      // unaltered.
      writer(c, b);
    });
    holder = env.Alloc(16);
    // Guest stacks grow down, so the pointer starts 256 bytes below the top of a 0x4000 block. A
    // second guest thread needs a stack of its own.
    other_stack = env.Alloc(0x4000) + 0x4000 - 256;
  }

  void Centroid(u32 triangle, u32 out) {
    float sum[3] = {0, 0, 0};
    for (u32 k = 0; k < 3; ++k) {
      const u32 edge = Edge(triangle, k);
      // An edge shared by two triangles has one stored direction, so a set bit k means this
      // triangle's corner k is the edge's end. Picking by the bit counts each corner once; for (0,
      // 0), (1, 0), (1, 1) the result is (2/3, 1/3).
      const u32 v = (g.Read<u8>(triangle + 36) & (1u << k)) ? End(edge) : Start(edge);
      for (u32 l = 0; l < 3; ++l) sum[l] += g.Read<float>(v + 4 * l);
    }
    for (u32 l = 0; l < 3; ++l) g.Write<float>(out + 4 * l, sum[l] / 3.0f);
    g.Write<float>(out + 12, 0.0f);
  }

  // A corridor of n unit squares along x, two triangles each; in walking
  // order B0, A0, B1, A1, ...
  std::vector<u32> Corridor(u32 n, float y = 0.0f) {
    std::vector<u32> walk;
    for (u32 i = 0; i < n; ++i) {
      const float x = static_cast<float>(i);
      const u32 a = Add(kNavMeshA, {x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0});
      const u32 b = Add(kNavMeshA, {x, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0});
      // The upper triangle goes first: its left side borders the square before, the diagonal leads
      // to the lower one, and that one's right side at x + 1 leads to the next square. Corners a
      // unit apart stay clear of the 0.25 merge radius.
      walk.push_back(b);
      walk.push_back(a);
    }
    return walk;
  }

  u8 Find(u32 from, u32 to, float width = 0.0f) {
    at = {from, to};
    located = 0;
    const u32 a = Point(0, 0, 0), b = Point(0, 0, 0);
    const u8 r = env.Call<u8>(AddressOf(routine::NavMeshFindPath), a, b, 0u, 0u, holder, 1.0f, width);
    EXPECT_FALSE(LockHeld()) << "the lock is left on return";
    // A critical section lets its owner enter again, so it takes another thread to prove it free.
    // If it were still held, that thread would block and join would not return, hence the
    // condition.
    if (!LockHeld()) {
      // Another thread takes it at once.
      std::thread other([this] {
        PPCContext own = ctx;
        own.r1.u64 = other_stack;
        Guest guest(own, base);
        guest.Call(platform::routine::RtlEnterCriticalSection, testing::kLock);
        guest.Call(platform::routine::RtlLeaveCriticalSection, testing::kLock);
      });
      other.join();
    }
    return r;
  }
  u32 NodeTriangle(u32 node) { return g.Read<u32>(node + offsetof(NavPathNode, triangle)); }
  std::vector<u32> Chain() {
    std::vector<u32> triangles;
    // Parents lead from the last node back to the start, so each is put in front and the result
    // reads start to end.
    for (u32 n = final_node; n != 0; n = g.Read<u32>(n + offsetof(NavPathNode, parent))) triangles.insert(triangles.begin(), NodeTriangle(n));
    return triangles;
  }
  void ExpectMarksCleared(const std::vector<u32>& triangles) {
    // The mark shares its byte with the edge direction bits, hence the mask.
    for (const u32 t : triangles) EXPECT_EQ(g.Read<u8>(t + 36) & nav_zones::kVisited, 0) << "visited mark left on " << t;
  }

  std::vector<u32> at;
  size_t located = 0;
  FakeFunction* two_point = nullptr;
  FakeFunction* finish = nullptr;
  u32 other_stack = 0;
  u32 holder = 0, nodes = 0, node_count = 0, final_node = 0;
};

TEST_F(NavPathTest, OneTriangleWritesTheTwoPointPathWithoutASearch) {
  const std::vector<u32> walk = Corridor(1);
  EXPECT_EQ(Find(walk[0], walk[0]), 1);
  ASSERT_EQ(two_point->calls().size(), 1u);
  EXPECT_EQ(two_point->calls()[0].r[0], holder);
  // Still the initial 0, because the path writer's fake sets it and was not called.
  EXPECT_EQ(node_count, 0u) << "no search ran";
  // Either end off the mesh: nothing written.
  EXPECT_EQ(Find(walk[0], 0), 0);
  EXPECT_EQ(Find(0, walk[0]), 0);
  EXPECT_EQ(two_point->calls().size(), 1u);
}

TEST_F(NavPathTest, ACorridorIsWalkedTriangleByTriangleToTheGoal) {
  const std::vector<u32> walk = Corridor(4);
  EXPECT_EQ(Find(walk.front(), walk.back()), 1);
  EXPECT_EQ(Chain(), walk);
  // One node for each of the eight triangles: the corridor has no branches.
  EXPECT_EQ(node_count, walk.size());
  EXPECT_EQ(finish->calls().size(), 1u) << "the path writer finished a path";
  ExpectMarksCleared(walk);
  // The nodes' costs grow along the chain, each estimate adds the rest.
  float cost = -1.0f;
  for (u32 n = final_node; n != 0; n = g.Read<u32>(n + offsetof(NavPathNode, parent))) {
    const float c = g.Read<float>(n + offsetof(NavPathNode, cost));
    // The walk starts at the goal, so each parent must cost less than the node before it; -1 means
    // there is none yet.
    if (cost >= 0) {
      EXPECT_LT(c, cost);
    }
    cost = c;
    EXPECT_GE(g.Read<float>(n + offsetof(NavPathNode, estimate)), c);
  }
  // A second search over the same triangles starts clean.
  EXPECT_EQ(Find(walk.back(), walk.front()), 1);
  EXPECT_EQ(Chain().size(), walk.size());
}

TEST_F(NavPathTest, AClosedOrNarrowEdgeStopsThePathAtTheNodeClosestToTheGoal) {
  struct Case {
    const char* what;
    bool close;
    float width;
  } cases[] = {{"closed edge", true, 0.0f}, {"narrow edge", false, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Corridor uses the same coordinates in both cases, so the host containers are emptied with
    // the table; otherwise the vertices and edges of the first case, closed flag included, would
    // be found again.
    std::memset(g.Host(kNavMeshA), 0, 48);
    vertices.clear();
    edges.clear();
    triangle_keys.clear();
    const std::vector<u32> walk = Corridor(4);
    for (const u32 t : walk) {
      // Wide enough for a width of 0.5, so in the narrow case walk[4] alone holds the path up.
      for (u32 k = 0; k < 3; ++k) g.Write<float>(t + 40 + 4 * k, 2.0f);
    }
    // Between walk[4] and walk[5]: closed, or walk[4] narrow at every corner.
    const u32 t = walk[4];
    u32 shared = 0;
    for (u32 k = 0; k < 3; ++k) {
      if (env.Call<u32>(AddressOf(input::routine::FindFanTriangleAcross), Edge(t, k), t) == walk[5]) shared = Edge(t, k);
    }
    ASSERT_NE(shared, 0u);
    if (c.close) {
      g.Write<u32>(shared + 28, g.Read<u32>(shared + 28) | nav_zones::kClosedEdge);
    } else {
      for (u32 k = 0; k < 3; ++k) g.Write<float>(t + 40 + 4 * k, 0.5f);
    }
    // The result is 1 although the goal is not reached: a partial path counts as found.
    EXPECT_EQ(Find(walk.front(), walk.back(), c.width), 1);
    const std::vector<u32> chain = Chain();
    ASSERT_FALSE(chain.empty());
    // The closest node is kept among those that led on: walk[3], whose
    // search reached walk[4].
    EXPECT_EQ(chain.back(), walk[3]) << "the path ends where it came closest";
    // These are walk[0] to walk[4]; nothing past the barrier gets a node.
    EXPECT_EQ(node_count, 5u);
    ExpectMarksCleared(walk);
  }
}

TEST_F(NavPathTest, AnUnreachableGoalEndsAtTheClosestNode) {
  const std::vector<u32> walk = Corridor(3);
  const std::vector<u32> island = Corridor(1, 10.0f);
  EXPECT_EQ(Find(walk.front(), island.back()), 1);
  // All six corridor triangles get a node before the search gives up; the island at y = 10 shares
  // no vertex with them.
  EXPECT_EQ(node_count, walk.size());
  const std::vector<u32> chain = Chain();
  ASSERT_FALSE(chain.empty());
  // The goal lies above x = 0.67: the closest walked triangle is one of the
  // first ones, not the end of the corridor.
  EXPECT_NE(chain.back(), walk.back());
  ExpectMarksCleared(walk);
}

TEST_F(NavPathTest, TheSearchStopsAt4095Nodes) {
  // Makes 4200 triangles, more than the node limit, so the limit ends the search and not the goal.
  const std::vector<u32> walk = Corridor(2100);
  EXPECT_EQ(Find(walk.front(), walk.back()), 1);
  EXPECT_EQ(node_count, nav_zones::kMaxNodes);
  const std::vector<u32> chain = Chain();
  // With 4095 nodes the chain holds walk[0] to walk[4093], 4094 triangles; the last node was made
  // but not expanded.
  EXPECT_EQ(chain.size(), nav_zones::kMaxNodes - 1) << "the best node is the last one expanded";
  EXPECT_EQ(chain.back(), walk[nav_zones::kMaxNodes - 2]);
  ExpectMarksCleared(walk);
}

TEST_F(NavPathTest, APointIsLocatedByARayDownThroughIt) {
  // Puts the linked routine back in place of the scripted fake from SetUp.
  env.RestoreLinked(AddressOf(routine::NavMeshLocatePoint));
  for (u32 lane = 0; lane < 4; ++lane) {
    env.PutTitle<float>(world::title::kThirdUnitAxis + 4 * lane, lane == 2 ? 1.0f : 0.0f);
    env.PutTitle<float>(title::kNavProbeOffset + 4 * lane, 3.0f);
  }
  env.PutTitle<float>(core::title::kDepthOffsetScale1, 0.5f);
  const u32 hit_triangle = env.Alloc(64);
  env.FakeAt(AddressOf(render::routine::VisitTreeObjectsByShapeTest), "ray").Does([&](PPCContext& c, u8*) {
    const u32 ray = c.r4.u32, hit = c.r5.u32;
    EXPECT_EQ(g.Read<float>(ray + 8), 5.0f) << "origin z = 2 + 3 x 1";
    EXPECT_EQ(g.Read<float>(ray + 0), 1.0f);
    EXPECT_EQ(g.Read<float>(ray + 24), -1.0f) << "straight down";
    EXPECT_EQ(g.Read<float>(ray + 32), 2.5f);
    EXPECT_EQ(g.Read<u32>(hit), hit + 48) << "the hit record points at its ray";
    // The routine is expected to copy this point to `out` and to return the triangle stored at
    // +32.
    g.Write<float>(hit + 16, 7.0f);
    g.Write<u32>(hit + 32, hit_triangle);
  });
  const u32 out = env.Alloc(16);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::NavMeshLocatePoint), Point(1, 0, 2), 0u, kNavMeshA, out, 2.0f), hit_triangle);
  EXPECT_EQ(g.Read<float>(out), 7.0f);
}

TEST_F(NavPathTest, TheDebugCollectionReadsBothTablesUnderTheLock) {
  const u32 context = env.Alloc(19392), view = env.Alloc(256);
  std::vector<bool> held;
  std::vector<u32> tables;
  s32 collected = 0;
  env.FakeAt(AddressOf(render::routine::VisitTreeObjectsInPlanes), "frustum").Does([&](PPCContext& c, u8*) {
    // State is captured by reference, so `collected` can change between runs; the count goes to
    // +116 of the object that the visitor's record points to at +8.
    held.push_back(LockHeld());
    tables.push_back(c.r3.u32);
    g.Write<s32>(g.Read<u32>(c.r5.u32 + 8) + 116, collected);
  });
  FakeFunction& process = env.FakeAt(AddressOf(input::routine::DebugShapeQueueSubmit), "process");
  FakeFunction& destroy = env.FakeAt(AddressOf(input::routine::DebugPrimitiveListDestroy), "destroy");
  FakeFunction& draw = env.FakeAt(AddressOf(routine::DrawMarkerList), "draw");
  env.FakeAt(AddressOf(render::routine::GetVmxConstants), "constants");
  const auto run = [&] { env.Call(AddressOf(routine::DrawNavMeshDebug), context, view, 1.0f); };
  run();
  EXPECT_TRUE(tables.empty()) << "bit 0x20000 of the context is clear";
  g.Write<u32>(context + 19380, 0x20000);
  g.Write<u32>(view + 4, 0x10);
  run();
  EXPECT_TRUE(tables.empty()) << "the view has bit 0x10";
  g.Write<u32>(view + 4, 0x01);
  run();
  EXPECT_EQ(tables, (std::vector<u32>{kNavMeshA, testing::kNavMeshB}));
  EXPECT_EQ(held, (std::vector<bool>{true, true}));
  EXPECT_TRUE(process.calls().empty()) << "nothing collected, nothing processed";
  // Two lists are destroyed even though nothing was collected, and the markers are drawn once.
  EXPECT_EQ(destroy.calls().size(), 2u);
  EXPECT_EQ(draw.calls().size(), 1u);
  EXPECT_FALSE(LockHeld());
  collected = 2;
  run();
  EXPECT_EQ(process.calls().size(), 2u);
}

}  // namespace
}  // namespace corvale::guest::effects
