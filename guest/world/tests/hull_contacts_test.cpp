/*
 * Checks the guest's convex hull routines: the interval of a hull along an axis, a triangle or a
 * sphere against a hull, and the vector between two separated shapes. Most tests build a box hull
 * in guest memory, run the routine and compare the answer, depth and axis with hand-worked numbers
 * or with a separating-axis test done in doubles. The random tests feed both sides the same
 * float-rounded inputs and leave out near ties, where rounding could pick either result. The
 * sphere and separation tests put fakes in place of the routines called further down, which record
 * their arguments and supply contacts or vectors.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cmath>
#include <random>
#include <vector>

#include "guest/kit/varargs.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/collision_volumes.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/input/routines.h"
#include "guest/objects/routines.h"
#include "guest/kit/stack_arguments.h"

namespace corvale::guest::world::testing {
namespace {

namespace cl = contact_list;
namespace sr = shape_record;
using guest::testing::FakeFunction;
using D3 = std::array<double, 3>;

double DotD(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 SubD(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
D3 CrossD(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector divides 0 by 0 and comes back as NaNs. Take then changes nothing, because
// comparisons with NaN are false, so a degenerate axis drops out of the reference without a
// special case.
D3 UnitD(D3 a) {
  const double l = std::sqrt(DotD(a, a));
  for (double& v : a) v /= l;
  return a;
}
// Without this rounding the reference would work on slightly different numbers from those stored
// in guest memory.
double F(double v) { return static_cast<float>(v); }  // the value as the guest holds it

// Rows of a random turn, rounded to floats.
std::array<D3, 3> RandomTurn(std::mt19937& rng) {
  // The rows are a turn by a about z combined with a turn by b about x, so they are unit length
  // and mutually square up to float rounding. The last row's x is zero for every draw.
  std::uniform_real_distribution<double> angle(-3.14159, 3.14159);
  const double a = angle(rng), b = angle(rng);
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  return {D3{F(ca), F(sa * cb), F(sa * sb)}, D3{F(-sa), F(ca * cb), F(ca * sb)}, D3{0, F(-sb), F(cb)}};
}

// The separating-axis reference: the axes in order, each with both intervals
// and centre values; the first gap ends, else the least overlap and its axis
// (pointed from B's centre value towards A's, as the routines keep it).
struct Reference {
  // The depth starts at the same 1e30 that the triangle tests store in their depth cell. The
  // runner-up is the second smallest overlap and tells a test whether the winning axis is clear
  // enough to compare.
  bool separated = false;
  double depth = 1e30, runner_up = 1e30;
  D3 axis{};
};
struct AxisIntervals {
  D3 axis;
  double min_a, max_a, min_b, max_b;
  bool keep;  // the axis as it is (else its negation) when it becomes the least
};
// Feeds one axis into the reference. For A from -1 to 1 and B at 0.75, o1 is 0.25 and o2 is 1.75,
// so the overlap is 0.25. Intervals that just touch give 0, which still counts as overlap. The
// comparison is strict, so the first of equal axes stays, and the tie then makes the runner-up
// equal to the depth.
void Take(Reference& r, const AxisIntervals& x) {
  if (r.separated) return;
  const double o1 = x.max_a - x.min_b, o2 = x.max_b - x.min_a;
  if (o1 < 0 || o2 < 0) {
    r.separated = true;
    return;
  }
  const double least = std::min(o1, o2);
  if (least < r.depth) {
    // The old least has to move down before it is overwritten, or the runner-up would miss it.
    r.runner_up = r.depth;
    r.depth = least;
    r.axis = x.keep ? x.axis : D3{-x.axis[0], -x.axis[1], -x.axis[2]};
  } else {
    r.runner_up = std::min(r.runner_up, least);
  }
}

class HullContactsTest : public CollisionTest {
 protected:
  void SetUp() override {
    math::testing::PutMathTitleData(env);
    CollisionTest::SetUp();
    // The mask holds the sign bit in its first three words and nothing in the fourth, so an
    // exclusive or with it negates x, y and z and leaves w alone.
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kSignMask + 4 * i, i < 3 ? 0x80000000u : 0u);
  }
  // The default w of 0 suits directions and frame rows; points and positions pass 1.
  void Put(u32 at, const D3& v, double w = 0) { PutVec(at, {float(v[0]), float(v[1]), float(v[2]), float(w)}); }
  D3 Get(u32 at) {
    const V4 v = GetVec(at);
    return {v[0], v[1], v[2]};
  }
  // A counted array of `count` elements of `size` bytes.
  u32 Counted(u32 count, u32 size) {
    // The count goes into the last word of a 16-byte header, just before the first element. For 8
    // points that word is 0x40000008, so a reader that did not mask the flag would run far past
    // the end. At least one element is reserved, which gives an empty array room behind its
    // address.
    const u32 block = env.Alloc(16 + std::max(count, 1u) * size);
    g.Write<u32>(block + 12, count | 0x40000000u);  // a flag bit above the count
    return block + 16;
  }
  // A frame from three rows and a position.
  u32 FrameOf(const std::array<D3, 3>& rows, const D3& position) {
    const u32 frame = env.Alloc(64);
    for (u32 i = 0; i < 3; ++i) Put(frame + 16 * i, rows[i]);
    Put(frame + 48, position, 1);
    return frame;
  }
  // A box of half extents h as a hull: 8 points, 6 face normals, 12 edges.
  u32 BoxHull(const D3& h) {
    const u32 hull = env.Alloc(256);
    const u32 points = Counted(8, 16), normals = Counted(6, 16), edges = env.Alloc(36);
    // The bits of p choose the signs of x, y and z in turn: point 5 is (+, -, +). The tests repeat
    // this rule when they work out expected points, so both must change together.
    for (u32 p = 0; p < 8; ++p) Put(points + 16 * p, {p & 1 ? h[0] : -h[0], p & 2 ? h[1] : -h[1], p & 4 ? h[2] : -h[2]});
    for (u32 i = 0; i < 6; ++i) {
      D3 n{};
      // The order is +x, +y, +z and then the three negatives. The sphere cases depend on it, since
      // the first gap ends the search and the first of equal overlaps is kept.
      n[i % 3] = i < 3 ? 1 : -1;
      Put(normals + 16 * i, n);
    }
    u32 e = 0;
    for (u32 p = 0; p < 8; ++p) {
      for (u32 bit : {1u, 2u, 4u}) {
        // An edge joins two points that differ in one bit. Taking it only from the end where the
        // bit is clear lists each edge once: 8 points times 3 bits, halved, is 12 edges, or 36
        // bytes at 3 bytes each.
        if (p & bit) continue;
        g.Write<u8>(edges + 3 * e, u8(p));
        g.Write<u8>(edges + 3 * e + 1, u8(p | bit));
        ++e;
      }
    }
    g.Write<u32>(hull + offsetof(ConvexHull, vertices), points);
    g.Write<u32>(hull + offsetof(ConvexHull, normals), normals);
    g.Write<u32>(hull + offsetof(ConvexHull, edge_count), 12);
    g.Write<u32>(hull + offsetof(ConvexHull, edge_records), edges);
    return hull;
  }
};

// ---- A hull along a world axis ------------------------------------------------

TEST_F(HullContactsTest, HullIntervalAlongAWorldAxisMatchesItsPlacedPoints) {
  std::mt19937 rng(124);
  const D3 h{0.5, 1.25, 2};
  const u32 hull = BoxHull(h), axis = env.Alloc(16), ends = env.Alloc(8);
  const auto rows = RandomTurn(rng);
  const D3 position{3, -1, 0.5};
  const u32 frame = FrameOf(rows, position);
  const D3 a = UnitD({0.3, -0.8, 0.5});
  Put(axis, a);
  // The routine writes the lower end to the first output word and the upper end to the second.
  env.Call(AddressOf(guest::world::routine::ProjectHullOntoAxis), hull, axis, frame, ends, ends + 4);
  double low = 1e30, high = -1e30;
  for (u32 p = 0; p < 8; ++p) {
    const D3 local{p & 1 ? h[0] : -h[0], p & 2 ? h[1] : -h[1], p & 4 ? h[2] : -h[2]};
    D3 world = position;
    for (u32 i = 0; i < 3; ++i) {
      // A local point is placed by scaling the frame's rows with its coordinates and adding the
      // position, so rows[i] is where the box's own axis i points.
      for (u32 j = 0; j < 3; ++j) world[j] += local[i] * rows[i][j];
    }
    low = std::min(low, DotD(world, a));
    high = std::max(high, DotD(world, a));
  }
  EXPECT_NEAR(g.Read<float>(ends), low, 1e-5);
  EXPECT_NEAR(g.Read<float>(ends + 4), high, 1e-5);
}

// The interval is vector work, which flushes denormals while vscr_nj is
// set; the frame's offset is then added with the scalar mode's answer, which
// keeps a denormal sum, in the vector mode the interval left while no
// denormal comes in or out.
TEST_F(HullContactsTest, HullIntervalAddsTheOffsetWithoutFlushingADenormalEnd) {
  struct Case {
    const char* name;
    double end, offset;
    bool denormal;  // the upper end's sum is a denormal
  };
  // In units of 2^-126 the upper end is 2 and the offset is -1.5, so their sum is 0.5, the
  // denormal 2^-127. Both inputs are normal floats, which leaves the sum as the one place where
  // flushing could happen. The lower end, -3.5 in the same units, stays normal.
  const Case cases[] = {
      {"a denormal sum", std::ldexp(1.0, -125), -1.5 * std::ldexp(1.0, -126), true},
      {"normal values", 1.0, 0.5, false},
  };
  for (const Case& c : cases) {
    for (const u8 nj : {u8{0}, u8{1}}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", vscr_nj " << int{nj});
      g.ctx.vscr_nj = nj;
      const u32 hull = BoxHull({c.end, 1, 1}), axis = env.Alloc(16), ends = env.Alloc(8);
      const u32 frame = FrameOf({D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, {c.offset, 0, 0});
      Put(axis, {1, 0, 0});
      env.Call(AddressOf(guest::world::routine::ProjectHullOntoAxis), hull, axis, frame, ends, ends + 4);
      // Comparing bits rather than values demands the exact float, including the sign of a zero.
      EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(ends)), std::bit_cast<u32>(static_cast<float>(-c.end + c.offset)));
      EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(ends + 4)), std::bit_cast<u32>(static_cast<float>(c.end + c.offset)));
      EXPECT_NE(g.Read<float>(ends + 4), 0.0f);  // 2^-127 for the denormal sum
      // The flush bits are expected only for normal values with vscr_nj set. A denormal sum must
      // leave them clear even then.
      EXPECT_EQ(g.ctx.fpscr & kDenormalFlushBits, nj != 0 && !c.denormal ? kDenormalFlushBits : 0u);
    }
  }
  g.ctx.vscr_nj = 1;
}

// ---- A triangle against a hull --------------------------------------------------

class TriangleHullTest : public HullContactsTest {
 protected:
  // These are guest addresses of the buffers for one call. The scratch has room for three edge
  // directions, and the separating record is a whole contact list of which the tests read the
  // flag.
  struct Cells {
    u32 triangle, scratch, normal, normals, edges, depth, axis, separating;
  };
  Cells Make(const std::array<D3, 3>& corners, u32 faces, u32 hull_edges) {
    Cells c{};
    c.triangle = env.Alloc(48);
    for (u32 k = 0; k < 3; ++k) Put(c.triangle + 16 * k, corners[k], 1);
    c.scratch = env.Alloc(48);
    c.normal = env.Alloc(16);
    // The cross product of two successive edges follows the winding. Corners (-1, -1), (1, -1),
    // (0, 1) give edges (2, 0) and (-1, 2), whose cross product is +4 along z, so a
    // counter-clockwise triangle seen from +z faces +z.
    Put(c.normal, UnitD(CrossD(SubD(corners[1], corners[0]), SubD(corners[2], corners[1]))));
    c.normals = env.Alloc(16 * std::max(faces, 1u));
    c.edges = env.Alloc(16 * std::max(hull_edges, 1u));
    c.depth = env.Alloc(16);
    // The routine lowers this value as it finds smaller overlaps, so it has to start above any
    // real one. If the very first axis separates, 1e30 is still there afterwards.
    g.Write<float>(c.depth, 1e30f);
    c.axis = env.Alloc(16);
    c.separating = env.Alloc(sizeof(ContactList));
    return c;
  }
  // Eight arguments travel in registers and the other five on the guest stack. Stack slots are 8
  // bytes wide and the first eight belong to the register arguments, hence the 64; the further 4
  // reaches the low half of a big-endian slot. The frame must stay alive until the call returns,
  // as the words are placed relative to its stack pointer. The answer is one byte, so the upper
  // bits are masked off.
  u32 Run(const Cells& c, u32 mask, u32 hull, u32 frame, u32 faces, u32 hull_edges) {
    GuestFrame frame_(g, 64);
    const u32 stacked = frame_.StackPointer() + kParameterSaveOffset + 64 + 4;
    const u32 words[5] = {c.normals, c.edges, c.depth, c.axis, c.separating};
    for (u32 i = 0; i < 5; ++i) g.Write<u32>(stacked + 8 * i, words[i]);
    return g.Call(guest::world::routine::TriangleHullSeparation, c.triangle, c.scratch, mask, c.normal, hull, frame, faces,
                       hull_edges) &
           0xFF;
  }
};

TEST_F(TriangleHullTest, CasesOfOneTriangleAndAUnitBox) {
  const u32 hull = BoxHull({1, 1, 1});
  const u32 identity = Frame();
  struct Case {
    const char* name;
    std::array<D3, 3> corners;  // counter-clockwise seen from +z: normal +z
    u32 faces, hull_edges, mask;
    u32 answer;
    bool separated;  // the separating-axis record written
    double depth;
    D3 axis;  // the least-depth axis after the call
  };
  // At height 0.75 the box top at 1 overlaps the plane by 0.25. In the third case the normal first
  // leaves depth 0.5 and axis +z, then the x face finds the triangle starting at 1.5, beyond 1;
  // the separation does not undo the depth and axis already stored. In the last case the other two
  // triangle edges crossed with x give z again, an equal 0.25 that replaces nothing.
  const std::vector<Case> cases = {
      {"plane strictly apart: the normal separates", {D3{-1, -1, 1.5}, D3{1, -1, 1.5}, D3{0, 1, 1.5}}, 3, 3, 7, 0,
       true, 1e30, {0, 0, 0}},
      {"only the normal: overlap, depth from the plane", {D3{-1, -1, 0.75}, D3{1, -1, 0.75}, D3{0, 1, 0.75}}, 0, 0, 7,
       1, false, 0.25, {0, 0, 1}},
      {"a face separates after the normal", {D3{1.5, -1, 0.5}, D3{3, -1, 0.5}, D3{2, 1, 0.5}}, 3, 0, 7, 0, true, 0.5,
       {0, 0, 1}},
      {"parallel edges are skipped, none separates", {D3{-1, -1, 0.75}, D3{1, -1, 0.75}, D3{0, 1, 0.75}}, 0, 1, 7, 1,
       false, 0.25, {0, 0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const Cells c = Make(k.corners, k.faces, k.hull_edges);
    for (u32 i = 0; i < k.faces; ++i) Put(c.normals + 16 * i, {double(i == 0), double(i == 1), double(i == 2)});
    // Along x: parallel to the first triangle edge, a zero axis that would
    // overlap by nothing if it were tested.
    for (u32 j = 0; j < k.hull_edges; ++j) Put(c.edges + 16 * j, {1, 0, 0});
    EXPECT_EQ(Run(c, k.mask, hull, identity, k.faces, k.hull_edges), k.answer);
    EXPECT_EQ(g.Read<u8>(c.separating + offsetof(ContactList, separated)), k.separated ? 1 : 0);
    EXPECT_FLOAT_EQ(g.Read<float>(c.depth), float(k.depth));
    ExpectNear(GetVec(c.axis), {float(k.axis[0]), float(k.axis[1]), float(k.axis[2])});
    if (k.answer == 1) {
      // Edge directions land in the scratch, normalised, p0 - p1 first.
      const D3 e0 = UnitD(SubD(k.corners[0], k.corners[1]));
      ExpectNear(GetVec(c.scratch), {float(e0[0]), float(e0[1]), float(e0[2])});
    }
  }
}

TEST_F(TriangleHullTest, AnInternalEdgeRecordsTheFallbackAxis) {
  // A triangle in the plane y = 0 whose first edge cuts across the box's edge
  // at x = z = 1: that edge against the box's y edge gives the least overlap.
  const u32 hull = BoxHull({1, 1, 1});
  const u32 identity = Frame();
  const std::array<D3, 3> corners{D3{0.7, 0, 1.2}, D3{1.2, 0, 0.7}, D3{2, 0, 2}};
  // The box reaches the square root of 2 along the diagonal (1, 0, 1), and both ends of the first
  // edge lie at 1.9 over that root, so the overlap is about 0.0707.
  const double depth = F(std::sqrt(2.0)) - F(1.9 / std::sqrt(2.0));
  struct Case {
    u32 mask;
    D3 axis;
  };
  // Mask 6 clears bit 0, the first edge's bit. The depth is still the edge's, but the axis stored
  // is (0, 1, 0), the negation of this triangle's normal (0, -1, 0), instead of the diagonal.
  for (const Case& k : {Case{7, D3{0.70710678, 0, 0.70710678}}, Case{6, D3{0, 1, 0}}}) {
    SCOPED_TRACE(k.mask);
    const Cells c = Make(corners, 0, 3);
    for (u32 j = 0; j < 3; ++j) Put(c.edges + 16 * j, {double(j == 0), double(j == 1), double(j == 2)});
    ASSERT_EQ(Run(c, k.mask, hull, identity, 0, 3), 1u);
    EXPECT_NEAR(g.Read<float>(c.depth), depth, 1e-5);
    ExpectNear(GetVec(c.axis), {float(k.axis[0]), float(k.axis[1]), float(k.axis[2])});
  }
}

TEST_F(TriangleHullTest, AgreesWithAHostSeparatingAxisTestOverRandomPairs) {
  std::mt19937 rng(1124);
  // The generator's sequence is fixed by the C++ standard, but the mapping to a range is left to
  // the library, so the pairs may differ between standard libraries.
  std::uniform_real_distribution<double> extent(0.3, 1.5), place(-2.0, 2.0);
  int apart = 0, overlap = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const D3 h{F(extent(rng)), F(extent(rng)), F(extent(rng))};
    const auto rows = RandomTurn(rng);
    const D3 position{F(place(rng)), F(place(rng)), F(place(rng))};
    std::array<D3, 3> corners;
    for (D3& p : corners) p = {F(place(rng)), F(place(rng)), F(place(rng))};
    const u32 hull = BoxHull(h), frame = FrameOf(rows, position);
    const Cells c = Make(corners, 3, 3);
    for (u32 i = 0; i < 3; ++i) {
      Put(c.normals + 16 * i, rows[i]);
      Put(c.edges + 16 * i, rows[i]);
    }

    Reference r;
    // The normal is read back from guest memory so that the reference tests the rounded axis the
    // routine was given.
    const D3 n = Get(c.normal);
    const auto hull_interval = [&](const D3& a, double& low, double& high) {
      double radius = 0;
      // A box's reach along an axis is the sum of its half extents, each weighted by how far its
      // row leans along that axis. This replaces projecting all eight points.
      for (u32 i = 0; i < 3; ++i) radius += h[i] * std::fabs(DotD(rows[i], a));
      low = DotD(position, a) - radius;
      high = DotD(position, a) + radius;
    };
    const auto take = [&](const D3& a, bool single_value) {
      AxisIntervals x{a, 0, 0, 0, 0, true};
      hull_interval(a, x.min_a, x.max_a);
      const double d[3] = {DotD(corners[0], a), DotD(corners[1], a), DotD(corners[2], a)};
      // All corners share one value along the triangle's own normal apart from rounding, so that
      // axis uses the first corner for both ends.
      x.min_b = single_value ? d[0] : std::min({d[0], d[1], d[2]});
      x.max_b = single_value ? d[0] : std::max({d[0], d[1], d[2]});
      // Rounding can push the mean of three nearly equal values just outside their range, and the
      // clamp brings it back.
      const double centre = std::clamp((d[0] + d[1] + d[2]) / 3, x.min_b, x.max_b);
      // The axis is kept when the hull's centre value lies below the triangle's. A hull at 0 and a
      // triangle at 0.75 along +z keep +z.
      x.keep = DotD(position, a) < (single_value ? d[0] : centre);
      Take(r, x);
    };
    take(n, true);
    for (const D3& face : rows) take(face, false);
    for (const D3& edge : rows) {
      // An edge parallel to the hull edge gives a zero cross product, then NaNs, which the
      // reference ignores.
      for (u32 k = 0; k < 3; ++k) take(UnitD(CrossD(UnitD(SubD(corners[k], corners[(k + 1) % 3])), edge)), false);
    }
    // Leave out the pairs that float rounding may decide either way.
    if (!r.separated && r.depth < 1e-3) continue;

    const u32 answer = Run(c, 7, hull, frame, 3, 3);
    if (r.separated) {
      ++apart;
      EXPECT_EQ(answer, 0u);
      EXPECT_EQ(g.Read<u8>(c.separating + offsetof(ContactList, separated)), 1);
    } else {
      ++overlap;
      ASSERT_EQ(answer, 1u);
      EXPECT_NEAR(g.Read<float>(c.depth), r.depth, 1e-4);
      // When two axes overlap by nearly the same amount, rounding may choose either one, so the
      // axis is compared only if the margin is clear.
      if (r.runner_up - r.depth > 1e-3) {
        const D3 kept = Get(c.axis);
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(kept[i], r.axis[i], 1e-4) << i;
      }
    }
  }
  // Guards against a test that passes because nearly all pairs fell on one side or were left out.
  EXPECT_GT(apart, 20);
  EXPECT_GT(overlap, 20);
}

// ---- A sphere against a hull ------------------------------------------------------

class SphereHullTest : public HullContactsTest {
 protected:
  void SetUp() override {
    HullContactsTest::SetUp();
    // Stands in for the step that turns an axis into contacts. It copies the axis and depth it was
    // handed, appends one contact with normal (0, 0, 1) and answers 1, so a test can tell the new
    // contact from those already listed.
    pair = &env.FakeAt(AddressOf(guest::world::routine::CollideShapePair), "shape pair").Does([this](PPCContext& c, u8* base) {
      Guest guest(c, base);
      seen_axis = {guest.Read<float>(u32(c.r6.u64)), guest.Read<float>(u32(c.r6.u64) + 4),
                   guest.Read<float>(u32(c.r6.u64) + 8)};
      seen_depth = c.f[1];
      const u32 list = u32(c.r5.u64), count = guest.Read<u32>(list + offsetof(ContactList, count));
      for (u32 i = 0; i < 4; ++i) guest.Write<float>(list + offsetof(ContactList, contacts) + sizeof(ListedContact) * count + 4 * i, i == 2);
      guest.Write<u32>(list + offsetof(ContactList, count), count + 1);
      c.r3.u64 = 1;
    });
    build = &env.FakeAt(AddressOf(guest::world::routine::HullGetLocalContactFeature), "hull shape");
    record = &env.AddFake("sphere record").Does([this](PPCContext& c, u8* base) {
      Guest guest(c, base);
      record_axis = {guest.Read<float>(u32(c.r4.u64)), guest.Read<float>(u32(c.r4.u64) + 4),
                     guest.Read<float>(u32(c.r4.u64) + 8)};
      record_fields = {guest.Read<u32>(u32(c.r6.u64) + offsetof(ShapeRecord, kind)), guest.Read<u32>(u32(c.r6.u64) + offsetof(ShapeRecord, count)),
                       guest.Read<u32>(u32(c.r6.u64) + offsetof(ShapeRecord, edge_mask))};
    });
    const u32 vtable = 0x82007000;
    // All 40 slots are cleared first, leaving the record slot as the sole entry a sphere test can
    // usefully call.
    for (u32 slot = 0; slot < 40; ++slot) env.PutTitle<u32>(vtable + 4 * slot, 0);
    env.PutTitle<u32>(vtable + 4 * shape::kRecordSlot, record->address());
    sphere = env.Alloc(256);
    g.Write<u32>(sphere, vtable);
  }
  // The hull stands at the origin without a turn, so the centre is given directly in the hull's
  // own coordinates. The radius is rewritten on each call because the tests share one sphere.
  u32 Collide(u32 hull, double radius, const D3& centre, u32 list) {
    g.Write<float>(sphere + offsetof(CollisionShape, radius), float(radius));
    return CollideSphereHull(g, sphere, hull, FrameOf({D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, centre), Frame(),
                             list) &
           0xFF;
  }
  FakeFunction *pair{}, *build{}, *record{};
  u32 sphere = 0;
  D3 seen_axis{}, record_axis{};
  double seen_depth = 0;
  std::array<u32, 3> record_fields{};
};

TEST_F(SphereHullTest, Cases) {
  struct Case {
    const char* name;
    double radius;
    D3 centre;
    u32 answer;
    D3 axis;  // the separating axis, or the least-depth axis handed to the contacts
    double depth;
    bool check_axis = true;  // false where equal overlaps may round either way
  };
  // At x = 1.5 with radius 0.5 the sphere starts at 1, exactly the box's face, so the depth is 0.
  // At the origin every face overlaps by 1.5 and the first one wins. At 1.2 on each axis the faces
  // still overlap by 0.05, but the edge at y = z = -1 gives the direction (0, 1, 1): along it the
  // box ends at 1.414 and the sphere starts at about 1.447.
  const std::vector<Case> cases = {
      {"outside the first face: ends there", 0.5, {2, 0, 0}, 0, {1, 0, 0}, 0},
      {"outside the third face only", 0.5, {0, 0, 2}, 0, {0, 0, 1}, 0},
      {"touching exactly counts as overlap", 0.5, {1.5, 0, 0}, 1, {-1, 0, 0}, 0},
      {"the first of equal faces stays", 0.5, {0, 0, 0}, 1, {-1, 0, 0}, 1.5},
      {"the centre on a corner skips that corner", 0.25, {1, 1, 1}, 1, {-1, 0, 0}, 0.25, false},
      {"beyond a corner, between its face planes: an edge or corner separates", 0.25, {1.2, 1.2, 1.2}, 0,
       {0, 0.70710678, 0.70710678}, 0},
  };
  const u32 hull = BoxHull({1, 1, 1});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const u32 list = List();
    const size_t before = pair->calls().size();
    EXPECT_EQ(Collide(hull, k.radius, k.centre, list), k.answer);
    if (k.answer == 0) {
      EXPECT_EQ(pair->calls().size(), before);
      EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 1);
      ExpectNear(GetVec(list + offsetof(ContactList, axis)), {float(k.axis[0]), float(k.axis[1]), float(k.axis[2])}, 1e-4f);
    } else {
      ASSERT_EQ(pair->calls().size(), before + 1);
      EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 0);
      for (u32 i = 0; i < 3 && k.check_axis; ++i) {
        EXPECT_NEAR(seen_axis[i], k.axis[i], 1e-6) << i;
        EXPECT_NEAR(record_axis[i], -k.axis[i], 1e-6) << "the sphere's record along the negated axis";
      }
      EXPECT_NEAR(seen_depth, k.depth, 1e-6);
      // This also covers the corner case, where the axis itself is not compared: the direction
      // from the corner to the centre has zero length and normalising it would give NaNs.
      for (u32 i = 0; i < 3; ++i) EXPECT_FALSE(std::isnan(seen_axis[i]));
      EXPECT_EQ(record_fields, (std::array<u32, 3>{0, 0, 0xFFFFFFFFu}));
      EXPECT_EQ(u32(pair->calls().back().r[5]), 1u);
      EXPECT_EQ(u32(build->calls().back().r[0]), hull);
    }
  }
}

// Both entries hand each shape its own frame: with the pair framed away from
// the origin, the sphere beside the hull's +x face gives the axis -x either
// way round.
TEST_F(SphereHullTest, PairTableEntriesRunItEitherWayRound) {
  const u32 hull = BoxHull({1, 2, 0.5}), hull_frame = FrameOf({D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, {5, 2, 0});
  struct Case {
    const char* name;
    bool swapped;
    D3 centre;
    u32 answer;
  };
  // Relative to the hull the first centre is (0.8, 0.3, 0), so the sphere starts at 0.3 and
  // overlaps the +x face by 0.7, less than the 1 along z. Handing the frames to the wrong shapes
  // would mirror that offset and turn the axis to +x.
  for (const Case& k : {Case{"shift, overlap", false, {5.8, 2.3, 0}, 1}, Case{"swapped, overlap", true, {5.8, 2.3, 0}, 1},
                        Case{"swapped, apart", true, {8, 2, 0}, 0}}) {
    SCOPED_TRACE(k.name);
    g.Write<float>(sphere + offsetof(CollisionShape, radius), 0.5f);
    const u32 sphere_frame = FrameOf({D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, k.centre);
    const u32 list = List();
    // An earlier contact is put in the list to show which entries the swapped call changes.
    AddContact(list, {0, 1, 0, 0});
    const u32 answer = k.swapped
                           ? env.Call<u32>(0x820F8778, hull, sphere, 7u, 9u, hull_frame, sphere_frame, list)
                           : env.Call<u32>(0x820FA9A8, sphere, hull, 7u, 9u, sphere_frame, hull_frame, list);
    EXPECT_EQ(answer & 0xFF, k.answer);
    // After an overlap the swapped entry negates the normals of the whole list, the earlier
    // contact's included. When the shapes are apart it leaves them as they were.
    const float sign = k.swapped && k.answer ? -1.0f : 1.0f;
    ExpectNear(GetVec(Contact(list, 0)), {0, sign, 0});
    if (k.answer) {
      ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 2u);
      ExpectNear(GetVec(Contact(list, 1)), {0, 0, sign});
      EXPECT_EQ(u32(build->calls().back().r[0]), hull);
      for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(seen_axis[i], i == 0 ? -1.0 : 0.0, 1e-6) << i;
    } else {
      EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 1);
    }
  }
}

// The player input's sphere sets are tested a sphere at a time through this
// test at its address: a set of two spheres beside the hull's +x face, the
// first touching it and the second apart, adds the first one's contact,
// tagged with its index.
TEST_F(SphereHullTest, ASphereSetTestsEachOfItsSpheresAgainstTheHull) {
  env.PutTitle<u32>(guest::core::title::kSphereVtable + 4 * shape::kRecordSlot, record->address());
  const u32 hull = BoxHull({1, 1, 1}), set = env.Alloc(512), list = List();
  g.Write<s32>(set + 216, 2);  // the spheres at +224, 16 bytes each: offset along z at +8, radius at +12
  for (u32 k = 0; k < 2; ++k) {
    // The spheres sit at z = 0 and z = 4. The second starts at 3.5, well past the box's top at 1,
    // while the first spans x from 0.7 to 1.7 and overlaps by 0.3.
    g.Write<float>(set + 224 + 16 * k + 8, 4.0f * float(k));
    g.Write<float>(set + 224 + 16 * k + 12, 0.5f);
  }
  const u32 set_frame = FrameOf({D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, {1.2, 0, 0});
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::input::routine::ShapePairTestA), set, hull, set_frame, Frame(), list) & 0xFF, 1u);
  ASSERT_EQ(pair->calls().size(), 1u) << "only the first sphere touches";
  ASSERT_EQ(g.Read<u32>(list + offsetof(ContactList, count)), 1u);
  EXPECT_EQ(g.Read<u8>(Contact(list, 0) + 56), 0u);
  for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(seen_axis[i], i == 0 ? -1.0 : 0.0, 1e-6) << i;
}

TEST_F(SphereHullTest, EdgesNamingNoPointAndHullsWithoutAxes) {
  // No faces, no points, edges naming points the hull lacks: no axis at all,
  // and the contacts get the zero axis.
  const u32 bare = env.Alloc(256), edges = env.Alloc(6);
  // Edge records are 3 bytes apart with the two point indices first, so these bytes name the pairs
  // 0-1 and 200-0.
  const u8 indices[6] = {0, 1, 7, 200, 0, 0};
  for (u32 i = 0; i < 6; ++i) g.Write<u8>(edges + i, indices[i]);
  g.Write<u32>(bare + offsetof(ConvexHull, edge_count), 2);
  g.Write<u32>(bare + offsetof(ConvexHull, edge_records), edges);
  EXPECT_EQ(Collide(bare, 0.5, {0, 0, 0}, List()), 1u);
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(seen_axis[i], 0.0) << i;
  // No axis was tested, so the depth handed on is still the starting value.
  EXPECT_EQ(seen_depth, 1e30f);
}

TEST_F(SphereHullTest, AgreesWithAHostSeparatingAxisTestOverRandomPairs) {
  std::mt19937 rng(131);
  std::uniform_real_distribution<double> extent(0.3, 1.5), place(-2.5, 2.5), radius(0.1, 1.0);
  int apart = 0, overlap = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const D3 h{F(extent(rng)), F(extent(rng)), F(extent(rng))}, c{F(place(rng)), F(place(rng)), F(place(rng))};
    const double r = F(radius(rng));
    const u32 hull = BoxHull(h);
    std::vector<D3> points;
    for (u32 p = 0; p < 8; ++p) points.push_back({p & 1 ? h[0] : -h[0], p & 2 ? h[1] : -h[1], p & 4 ? h[2] : -h[2]});

    Reference ref;
    const auto take = [&](const D3& n) {
      const double d = DotD(n, c);
      // The hull's interval starts inside out so that its first point sets both ends. The hull is
      // centred on the origin, so a negative d means the sphere lies below it and the axis is
      // kept.
      AxisIntervals x{n, d - r, d + r, 1e30, -1e30, d < 0};
      for (const D3& p : points) {
        x.min_b = std::min(x.min_b, DotD(p, n));
        x.max_b = std::max(x.max_b, DotD(p, n));
      }
      Take(ref, x);
    };
    for (u32 i = 0; i < 6; ++i) {
      D3 n{};
      n[i % 3] = i < 3 ? 1 : -1;
      take(n);
    }
    for (u32 p = 0; p < 8; ++p) {
      for (u32 bit : {1u, 2u, 4u}) {
        if (p & bit) continue;
        // The direction from the edge's line to the centre, square to the edge.
        const D3 v0 = points[p], e = UnitD(SubD(points[p | bit], v0)), w = SubD(c, v0);
        // Removing the part of w along the edge leaves the direction square to it. A centre
        // exactly on the edge's line would leave zero, which the reference ignores.
        const double along = DotD(w, e);
        take(UnitD({w[0] - along * e[0], w[1] - along * e[1], w[2] - along * e[2]}));
      }
    }
    for (const D3& p : points) take(UnitD(SubD(c, p)));
    if (!ref.separated && ref.depth < 1e-3) continue;

    const u32 list = List();
    const u32 answer = Collide(hull, r, c, list);
    if (ref.separated) {
      ++apart;
      EXPECT_EQ(answer, 0u);
    } else {
      ++overlap;
      ASSERT_EQ(answer, 1u);
      EXPECT_NEAR(seen_depth, ref.depth, 1e-4);
      if (ref.runner_up - ref.depth > 1e-3) {
        for (u32 i = 0; i < 3; ++i) EXPECT_NEAR(seen_axis[i], ref.axis[i], 1e-4) << i;
      }
    }
  }
  EXPECT_GT(apart, 20);
  EXPECT_GT(overlap, 20);
}

// ---- Two objects apart --------------------------------------------------------------

TEST_F(HullContactsTest, SeparationVectorCases) {
  for (u32 i = 0; i < 4; ++i) env.PutTitle<float>(guest::core::title::kStartDirection + 4 * i, float(i + 1));
  // The second case shows that this level is compared with the squared length: (0.05, 0.05, 0) is
  // about 0.07 long, above 0.01, but its square is 0.005, below it, and the answer is 0.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.01f);
  struct Case {
    const char* name;
    u32 intersects;
    V4 vector;
    u32 answer;
  };
  const std::vector<Case> cases = {
      {"apart", 0, {0.5f, 0, 0, 9}, 1},
      {"closer than the zero level allows", 0, {0.05f, 0.05f, 0, 0}, 0},
      {"intersecting", 1, {0.5f, 0, 0, 0}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    V4 start{};
    u32 limit = 0;
    u32 mode = 0xFF;
    FakeFunction& solver = env.FakeAt(AddressOf(guest::world::routine::GjkIntersect), "solver").Does([&](PPCContext& c, u8* base) {
      Guest guest(c, base);
      for (u32 i = 0; i < 4; ++i) start[i] = guest.Read<float>(u32(c.r7.u64) + 4 * i);
      mode = u32(c.r8.u64);
      limit = u32(c.r9.u64);
      // The output address is the ninth argument, so it is read from the first stack slot after
      // the eight that belong to the registers.
      const u32 out = guest.Read<u32>(c.r1.u32 + kParameterSaveOffset + 64 + 4);
      for (u32 i = 0; i < 4; ++i) guest.Write<float>(out + 4 * i, k.vector[i]);
      c.r3.u64 = k.intersects;
    });
    const u32 out = env.Alloc(16);
    // The sevens show that the output is left untouched when the answer is 0. On success all four
    // components arrive, including the 9 in w.
    PutVec(out, {7, 7, 7, 7});
    EXPECT_EQ(SeparationVector(g, 0x1000A000, 0x1000B000, 0x1000C000, 0x1000D000, out), k.answer);
    EXPECT_EQ(start, V4({1, 2, 3, 4}));
    EXPECT_EQ(mode, 0u);  // the query out of its distance mode
    EXPECT_EQ(limit, 100u);
    EXPECT_EQ(solver.calls().size(), 1u);
    EXPECT_EQ(GetVec(out), k.answer ? k.vector : V4({7, 7, 7, 7}));
  }
}

// A compound element that misses asks for the separation of a temporary box
// placed by its compound: the box's placement block is its transform.
TEST_F(HullContactsTest, ACompoundElementThatMissesAsksTheSeparationOfItsBox) {
  // With a zero level the fake's vector of length 2 counts as apart.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 vtable = 0x82007100;
  for (u32 slot = 0; slot < 40; ++slot) env.PutTitle<u32>(vtable + 4 * slot, 0);
  // The element shares this vtable with the shape, so whichever of the two has slot 32 called
  // reports no contact and the code goes on to the separation query.
  env.PutTitle<u32>(vtable + 4 * 32, env.AddFake("no contact").Returns(0).address());
  const u32 shape = env.Alloc(256), compound = env.Alloc(256), element = env.Alloc(256);
  g.Write<u32>(shape, vtable);
  g.Write<u32>(element, vtable);
  const u32 elements = Counted(1, 4);
  g.Write<u32>(elements, element);
  g.Write<u32>(compound + 208, elements);
  const u32 placed = FrameOf({D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, {0, 0, 0});
  std::memmove(g.Host(element + 16), g.Host(placed), 64);
  u32 box = 0, block = 0;
  // The fake notes the two addresses and writes nothing. They are compared below with the second
  // shape and second transform that the query receives.
  env.FakeAt(AddressOf(guest::objects::routine::ApplyShapeOffset)).Does([&](PPCContext& c, u8*) {
    box = c.r5.u32;
    block = c.r6.u32;
  });
  std::vector<u32> seen;
  env.FakeAt(AddressOf(guest::world::routine::GjkIntersect)).Does([&](PPCContext& c, u8* base) {
    Guest guest(c, base);
    seen = {c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32};
    const u32 out = guest.Read<u32>(c.r1.u32 + kParameterSaveOffset + 64 + 4);
    for (u32 i = 0; i < 4; ++i) guest.Write<float>(out + 4 * i, i == 1 ? 2.0f : 0.0f);
    c.r3.u64 = 0;  // apart
  });
  const u32 shape_frame = FrameOf({D3{1, 0, 0}, D3{0, 1, 0}, D3{0, 0, 1}}, {5, 0, 0}), list = List();
  EXPECT_EQ(env.Call<u32>(AddressOf(guest::input::routine::CollideCompoundElement), shape, compound, 0u, shape_frame, Frame(), list), 0u);
  EXPECT_EQ(seen, (std::vector<u32>{shape, box, shape_frame, block}));
  EXPECT_EQ(g.Read<u8>(list + offsetof(ContactList, separated)), 1u);
  // The query's vector (0, 2, 0) is stored in the list at unit length.
  ExpectNear(GetVec(list + offsetof(ContactList, axis)), {0, 1, 0});
}

}  // namespace
}  // namespace corvale::guest::world::testing
