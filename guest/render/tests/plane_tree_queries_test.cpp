// Plane-tree queries: the point test, the shape classification and the
// segment trace on small trees, and trees whose links loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "guest/kit/called_routines.h"
#include "guest/kit/stack_arguments.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/routines.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::guest::render {
namespace {

using testing::GuestTest;

// A point is in front when its dot product with (x, y, z) is at least w; equality counts as front.
struct Plane {
  float x, y, z, w;
};
// Indices into the plane and node tables. The end marks depend on the side: 0xFFFF ends a back
// child and 0xFFFE ends a front child.
struct Node {
  u16 plane, back, front;
};

class PlaneTreeQueriesTest : public GuestTest {
 protected:
  void SetUp() override { env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f); }
  // Lays out a tree as the routines read it: nodes of three u16, 6 bytes each, behind the pointer
  // at +8, and planes of four floats behind the pointer at +12.
  u32 Tree(const std::vector<Node>& nodes, const std::vector<Plane>& planes) {
    const u32 tree = env.Alloc(16), n = env.Alloc(6 * static_cast<u32>(nodes.size()) + 2), p = env.Alloc(16 * static_cast<u32>(planes.size()));
    for (size_t i = 0; i < nodes.size(); ++i) {
      g.Write<u16>(n + 6 * static_cast<u32>(i), nodes[i].plane);
      g.Write<u16>(n + 6 * static_cast<u32>(i) + 2, nodes[i].back);
      g.Write<u16>(n + 6 * static_cast<u32>(i) + 4, nodes[i].front);
    }
    for (size_t i = 0; i < planes.size(); ++i) Vector(p + 16 * static_cast<u32>(i), planes[i].x, planes[i].y, planes[i].z, planes[i].w);
    g.Write<u32>(tree + 8, n);
    g.Write<u32>(tree + 12, p);
    return tree;
  }
  void Vector(u32 at, float x, float y, float z, float w = 0) {
    g.Write<float>(at, x);
    g.Write<float>(at + 4, y);
    g.Write<float>(at + 8, z);
    g.Write<float>(at + 12, w);
  }
  u32 Point(float x, float y, float z) {
    const u32 p = env.Alloc(16);
    Vector(p, x, y, z);
    return p;
  }
};

// A slab: x >= 1 in front of plane 0, then x <= 5 (plane 1: -x >= -5).
const std::vector<Plane> kSlab{{1, 0, 0, 1}, {-1, 0, 0, -5}};
// Node 0 ends at the back and leads to node 1 in front; node 1 ends on both sides. At x = 5 plane
// 1 gives -5 >= -5, still front, while at 5.5 it gives -5.5 and the point falls into a back cell.
const std::vector<Node> kSlabNodes{{0, 0xFFFF, 1}, {1, 0xFFFF, 0xFFFE}};

TEST_F(PlaneTreeQueriesTest, PointsEndInFrontOrBackCells) {
  const u32 tree = Tree(kSlabNodes, kSlab);
  struct Case {
    float x;
    u32 expected;
  } cases[] = {{0, 0}, {1, 1} /* on the plane: front */, {3, 1}, {5, 1}, {5.5f, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::BspTreeContainsPoint), tree, Point(c.x, 7, 9)), c.expected);
  }
  // 0xFFFE in a back child and 0xFFFF in a front child are nodes.
  const u32 odd = Tree({{0, 1, 0xFFFE}, {0, 0xFFFF, 0xFFFE}}, {{1, 0, 0, 1}});
  // The origin gives 0 < 1 at both nodes, so the walk goes back to node 1 and then to the 0xFFFF
  // mark, which answers 0.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::BspTreeContainsPoint), odd, Point(0, 0, 0)), 0u);
}

TEST_F(PlaneTreeQueriesTest, ShapesReachTheCellsTheirRangesCross) {
  const u32 tree = Tree(kSlabNodes, kSlab);
  float lo_x = 0, hi_x = 0;
  // The shape's range along a plane's normal: its x extent, signed.
  auto& range = env.AddFake("range").Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const float nx = guest.Read<float>(c.r4.u32);
    // A negative normal turns the interval round: extent 2 to 4 along plane 1 becomes -2 and -4,
    // so the ends have to be sorted before they are written.
    const float a = nx * lo_x, z = nx * hi_x;
    guest.Write<float>(c.r6.u32, std::min(a, z));
    guest.Write<float>(c.r7.u32, std::max(a, z));
    EXPECT_EQ(c.r5.u32, 0x55u) << "the context passes through";
  });
  const u32 vtable = env.Alloc(256), shape = env.Alloc(16);
  g.Write<u32>(vtable + 4 * 37, range.address());
  g.Write<u32>(shape, vtable);
  struct Case {
    const char* name;
    float lo, hi;
    // Whether a back cell and a front cell are reached. Extent 1 to 3 has its minimum equal to w
    // and counts as front only; 0 to 3 crosses plane 0 and reaches both.
    u8 back, front;
  } cases[] = {{"inside", 2, 4, 0, 1}, {"touching the first plane from the front", 1, 3, 0, 1}, {"behind", -3, -1, 1, 0},
               {"straddling", 0, 3, 1, 1}, {"past both", 0, 9, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lo_x = c.lo;
    hi_x = c.hi;
    const u32 flags = env.Alloc(2);
    env.Call(AddressOf(guest::render::routine::QueryFlagBytes), tree, 0u, shape, 0x55u, flags, flags + 1);
    EXPECT_EQ(g.Read<u8>(flags), c.back);
    EXPECT_EQ(g.Read<u8>(flags + 1), c.front);
  }
}

TEST_F(PlaneTreeQueriesTest, SegmentsRecordTheNearestEntryIntoABackCell) {
  const u32 tree = Tree(kSlabNodes, kSlab);
  struct Case {
    const char* name;
    // best is a squared distance from the reference point at x = -2 and serves as both limit and
    // result. Entering at x = 1 gives 3 * 3 = 9, and at x = 5 it gives 7 * 7 = 49. A limit of 4 is
    // already nearer than 9, so nothing is recorded.
    float sx, ex, best;
    bool hit;
    float distance;
    u32 plane;
  } cases[] = {
      {"only front cells", 2, 4, 100, false, 100, 0},
      {"crossing the first plane", 3, -1, 100, true, 9, 0},  // X at x = 1, reference at x = -2
      {"crossing the second plane", 2, 8, 100, true, 49, 1},  // X at x = 5
      {"a candidate farther than the best", 3, -1, 4, false, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 out = env.Alloc(48), best = out + 16, hit = out + 20;
    g.Write<float>(best, c.best);
    // The call passes eight arguments in registers; the ninth and tenth go to stack slots 8 and 9.
    // The frame must be open before they are written and stay open through the call.
    GuestFrame frame(g, 0);
    WriteStackArgument(g, frame, 8, best);
    WriteStackArgument(g, frame, 9, out + 32);
    env.Call(AddressOf(guest::render::routine::BspTreeTraceSegment), tree, 0u, Point(-2, 0, 0), Point(c.sx, 0, 0), Point(c.ex, 0, 0),
             s32{-1}, s32{-1}, hit);
    EXPECT_EQ(g.Read<u8>(hit), c.hit ? 1 : 0);
    EXPECT_EQ(g.Read<float>(best), c.distance);
    if (c.hit) {
      EXPECT_EQ(g.Read<float>(out + 32), kSlab[c.plane].x);
      // The plane is copied as four floats to out + 32, so its w lands at +44.
      EXPECT_EQ(g.Read<float>(out + 44), kSlab[c.plane].w);
    }
  }
  // Both ends in one back cell with no split planes: nothing recorded.
  const u32 out = env.Alloc(48);
  g.Write<float>(out + 16, 100);
  GuestFrame frame(g, 0);
  WriteStackArgument(g, frame, 8, out + 16);
  WriteStackArgument(g, frame, 9, out + 32);
  env.Call(AddressOf(guest::render::routine::BspTreeTraceSegment), tree, 0u, Point(-2, 0, 0), Point(-1, 0, 0), Point(0, 0, 0), s32{-1},
           s32{-1}, out + 20);
  EXPECT_EQ(g.Read<u8>(out + 20), 0);
}

TEST_F(PlaneTreeQueriesTest, LoopingTreesEnd) {
  // Has to exist before the first walk, since the checks at the end count the warnings from all
  // three queries.
  qel::testing::LogCapture log;
  // Node 0 leads to itself on both sides.
  const u32 tree = Tree({{0, 0, 0}}, {{1, 0, 0, 1}});
  // x = 3 lies in front of the plane, yet a walk that is cut short answers 0.
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::render::routine::BspTreeContainsPoint), tree, Point(3, 0, 0)), 0u);
  auto& range = env.AddFake("range").Does([](PPCContext& c, u8* b) {
    // The range 0 to 2 straddles the plane at 1, so the shape query has reason to follow both
    // looping children.
    Guest(c, b).Write<float>(c.r6.u32, 0);
    Guest(c, b).Write<float>(c.r7.u32, 2);
  });
  const u32 vtable = env.Alloc(256), shape = env.Alloc(16), flags = env.Alloc(2);
  g.Write<u32>(vtable + 4 * 37, range.address());
  g.Write<u32>(shape, vtable);
  env.Call(AddressOf(guest::render::routine::QueryFlagBytes), tree, 0u, shape, 0u, flags, flags + 1);
  const u32 out = env.Alloc(48);
  g.Write<float>(out + 16, 100);
  GuestFrame frame(g, 0);
  WriteStackArgument(g, frame, 8, out + 16);
  WriteStackArgument(g, frame, 9, out + 32);
  // Taken after the frame is opened. A trace that gives up deep inside the loop still has to
  // restore the stack pointer and leave the caller's back chain intact.
  const u32 r1 = ctx.r1.u32, back_chain = g.Read<u32>(r1);
  env.Call(AddressOf(guest::render::routine::BspTreeTraceSegment), tree, 0u, Point(0, 0, 0), Point(3, 0, 0), Point(-1, 0, 0), s32{-1},
           s32{-1}, out + 20);
  EXPECT_EQ(g.Read<u32>(r1), back_chain);
  EXPECT_EQ(ctx.r1.u32, r1) << "the frame is where it was";
  EXPECT_EQ(log.Count(qel::log::kWarning, {"point walk"}), 1);
  // At least one warning each from the shape query and the segment trace; the point walk has its
  // own text.
  EXPECT_GE(log.Count(qel::log::kWarning, {"plane tree's", "links loop"}), 2);
}

}  // namespace
}  // namespace corvale::guest::render
