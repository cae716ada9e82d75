// The convex-pair query over shapes in guest memory: the simplex cases as
// region tables, the outer loop's limits and outputs, and random sphere, box,
// capsule and hull pairs against analytic overlaps and a host query in double.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "guest/kit/stack_arguments.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/tests/collision_fixture.h"
#include "guest/world/tests/host_gjk.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::testing {
namespace {

using D3 = host_gjk::Vec<double>;

constexpr u32 kSupportSlot = 39;
constexpr float kTolerance = 1e-6f;

enum class Kind : u32 { kSphere, kBox, kCapsule, kHull };

// Shape records the test's support routine reads: kind, radius, half extents
// (x, y, z; the capsule's half length in z), the hull's vertex count and
// vertices from +32.
struct ShapeSpec {
  explicit ShapeSpec(Kind k, float r = 0) : kind(k), radius(r) {}
  Kind kind;
  float radius = 0;
  std::array<float, 3> half{};
  std::vector<std::array<float, 3>> vertices;
};

class GjkQueryTest : public CollisionTest {
 protected:
  void SetUp() override {
    CollisionTest::SetUp();
    PutLibraryTitleData();
    const u32 yzx[4] = {1, 2, 0, 3}, zxy[4] = {2, 0, 1, 3};
    for (u32 lane = 0; lane < 4; ++lane) {
      for (u32 byte = 0; byte < 4; ++byte) {
        env.PutTitle<u8>(world::title::kGjkRotateFirst + 4 * lane + byte, u8(4 * yzx[lane] + byte));
        env.PutTitle<u8>(world::title::kGjkRotateSecond + 4 * lane + byte, u8(4 * zxy[lane] + byte));
      }
    }
    env.PutTitle<float>(world::title::kGjkTolerance, kTolerance);
    support_ = env.AddFake("support")
                   .Does([](PPCContext& c, u8* b) {
                     Guest guest(c, b);
                     Support(guest, c.r3.u32, c.r4.u32, c.r5.u32, c.r6.u32);
                   })
                   .address();
  }

  static float F(Guest& g, u32 at) { return g.Read<float>(at); }
  // The shape's farthest point along the unit direction, at the position its
  // state argument points at.
  static void Support(Guest& g, u32 shape, u32 direction, u32 state, u32 out) {
    const float d[3] = {F(g, direction), F(g, direction + 4), F(g, direction + 8)};
    const Kind kind = Kind(g.Read<u32>(shape + 4));
    const float r = F(g, shape + 8);
    float p[3] = {0, 0, 0};
    if (kind == Kind::kHull) {
      const u32 n = g.Read<u32>(shape + 28);
      float best = -1e30f;
      for (u32 i = 0; i < n; ++i) {
        const u32 v = shape + 32 + 12 * i;
        const float dot = F(g, v) * d[0] + F(g, v + 4) * d[1] + F(g, v + 8) * d[2];
        if (dot > best) {
          best = dot;
          for (u32 k = 0; k < 3; ++k) p[k] = F(g, v + 4 * k);
        }
      }
    } else {
      for (u32 k = 0; k < 3; ++k) {
        const float h = F(g, shape + 12 + 4 * k);
        if (kind == Kind::kBox || (kind == Kind::kCapsule && k == 2)) p[k] = d[k] >= 0 ? h : -h;
        p[k] += r * d[k];
      }
    }
    for (u32 k = 0; k < 3; ++k) g.Write<float>(out + 4 * k, p[k] + F(g, state + 4 * k));
    g.Write<float>(out + 12, 0.0f);
  }

  u32 Shape(const ShapeSpec& s) {
    const u32 shape = ObjectWithSlots({{kSupportSlot, support_}}, 32 + 12 * u32(s.vertices.size()));
    g.Write<u32>(shape + 4, u32(s.kind));
    g.Write<float>(shape + 8, s.radius);
    for (u32 k = 0; k < 3; ++k) g.Write<float>(shape + 12 + 4 * k, s.half[k]);
    g.Write<u32>(shape + 28, u32(s.vertices.size()));
    for (u32 i = 0; i < s.vertices.size(); ++i)
      for (u32 k = 0; k < 3; ++k) g.Write<float>(shape + 32 + 12 * i + 4 * k, s.vertices[i][k]);
    return shape;
  }
  u32 Vec(const V4& v) {
    const u32 at = env.Alloc(16);
    PutVec(at, v);
    return at;
  }

  struct Outputs {
    u32 verdict = 0;
    s32 count = -7, passes = -7;
    std::array<V4, 4> simplex{};
    V4 vector{};
  };
  // One query; 0 for an output address leaves that output out.
  Outputs Query(u32 a, u32 b, const V4& pa, const V4& pb, bool distance, s32 limit, bool simplex = true, bool vector = true,
                bool passes = true, V4 first = {1, 0, 0, 0}) {
    const u32 sa = Vec(pa), sb = Vec(pb), dir = Vec(first);
    const u32 simplex_out = env.Alloc(64), vector_out = env.Alloc(16), ints = env.Alloc(8);
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(simplex_out + i, 0x7F7F7F7F);
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(vector_out + i, 0x7F7F7F7F);
    g.Write<s32>(ints, -7);
    g.Write<s32>(ints + 4, -7);
    GuestFrame frame(g, StackArgumentFrameLocals(10));
    WriteStackArgument<u32>(g, frame, 8, vector ? vector_out : 0);
    WriteStackArgument<u32>(g, frame, 9, ints);
    WriteStackArgument<u32>(g, frame, 10, passes ? ints + 4 : 0);
    Outputs o;
    o.verdict = env.CallAt<u32>(AddressOf(guest::world::routine::GjkIntersect), a, b, sa, sb, dir, u32(distance ? 1 : 0), limit,
                                simplex ? simplex_out : 0u);
    o.count = g.Read<s32>(ints);
    o.passes = g.Read<s32>(ints + 4);
    for (u32 i = 0; i < 4; ++i) o.simplex[i] = GetVec(simplex_out + 16 * i);
    o.vector = GetVec(vector_out);
    return o;
  }

  u32 support_ = 0;
};

V4 Unit(V4 v) {
  const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / l, v[1] / l, v[2] / l, 0};
}
V4 Minus(const V4& a, const V4& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2], 0}; }

// ---- Simplex cases ---------------------------------------------------------------

// The simplex base points translated so that the origin lies at q.
std::vector<V4> Translated(const std::vector<V4>& points, const V4& q) {
  std::vector<V4> out;
  for (const V4& p : points) out.push_back(Minus(p, q));
  return out;
}

struct SimplexCase {
  const char* region;
  V4 q;                  // where the origin lies among the base points
  s32 count;             // count afterwards
  std::vector<int> kept; // base indices of the points kept, oldest first
  V4 direction;          // the expected search direction, up to length
  u32 result = 0;
};

TEST_F(GjkQueryTest, SimplexCasesKeepTheFeatureNearestTheOriginInEachRegion) {
  // Segment: stored B, A. Triangle: stored C, B, A (A = 0, B = x, C = y; N = AC x AB = -z).
  // Tetrahedron: stored D, C, B, A.
  const std::vector<V4> segment = {{-1, 0, 0, 0}, {1, 0, 0, 0}};
  const std::vector<V4> triangle = {{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
  const std::vector<V4> tetra = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0.2f, 0.2f, 1, 0}};
  const V4 face_adc = Unit({1, 1, 0.6f, 0}), face_abd = Unit({0, -1, 0.2f, 0});
  const V4 mid_ad = {0.6f, 0.1f, 0.5f, 0};
  const V4 out_ad = Unit({face_adc[0] + face_abd[0], face_adc[1] + face_abd[1], face_adc[2] + face_abd[2], 0});
  const V4 ad = Minus(tetra[0], tetra[3]);
  auto perpendicular = [](V4 v, V4 e) {  // the part of v across e
    const float k = (v[0] * e[0] + v[1] * e[1] + v[2] * e[2]) / (e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    return V4{v[0] - k * e[0], v[1] - k * e[1], v[2] - k * e[2], 0};
  };
  const V4 centroid_adc = {(0.2f + 1 + 0) / 3, (0.2f + 0 + 1) / 3, 1.0f / 3, 0};
  const V4 q_face = {centroid_adc[0] + face_adc[0], centroid_adc[1] + face_adc[1], centroid_adc[2] + face_adc[2], 0};
  const V4 q_edge = {mid_ad[0] + out_ad[0], mid_ad[1] + out_ad[1], mid_ad[2] + out_ad[2], 0};

  struct Table {
    const std::vector<V4>* base;
    std::vector<SimplexCase> cases;
  };
  const Table tables[] = {
      {&segment,
       {{"segment across", {0, 1, 0, 0}, 2, {0, 1}, {0, 1, 0, 0}},
        {"segment beyond A", {2, 1, 0, 0}, 1, {1}, {1, 1, 0, 0}}}},
      {&triangle,
       {{"edge AC", {-1, 0.5f, 0, 0}, 2, {0, 2}, {-1, 0, 0, 0}},
        {"vertex A beside AC", {-1, -1, 0, 0}, 1, {2}, {-1, -1, 0, 0}},
        {"edge AB", {0.5f, -1, 0, 0}, 2, {1, 2}, {0, -1, 0, 0}},
        {"vertex A past AB's start", {0, -1, 0.5f, 0}, 1, {2}, {0, -1, 0.5f, 0}},
        {"on the normal's side", {0.2f, 0.2f, -1, 0}, 3, {0, 1, 2}, {0, 0, -1, 0}},
        {"against the normal", {0.2f, 0.2f, 1, 0}, 3, {1, 0, 2}, {0, 0, 1, 0}}}},
      {&tetra,
       {{"enclosed", {0.3f, 0.3f, 0.25f, 0}, 4, {0, 1, 2, 3}, {9, 9, 9, 0}, 1},
        {"vertex A", {0.2f, 0.2f, 2, 0}, 1, {3}, {0, 0, 1, 0}},
        {"face ADC", q_face, 3, {0, 1, 3}, face_adc},
        {"edge AD, both faces seeing it", q_edge, 2, {0, 3}, perpendicular(Minus(q_edge, tetra[3]), ad)}}},
  };
  const u32 simplex = env.Alloc(64), count = env.Alloc(4), direction = env.Alloc(16);
  for (const Table& table : tables) {
    for (const SimplexCase& c : table.cases) {
      SCOPED_TRACE(c.region);
      const std::vector<V4> points = Translated(*table.base, c.q);
      for (u32 i = 0; i < points.size(); ++i) PutVec(simplex + 16 * i, points[i]);
      g.Write<s32>(count, s32(points.size()));
      PutVec(direction, {9, 9, 9, 0});
      EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::GjkUpdateSimplex), simplex, count, direction), c.result);
      ASSERT_EQ(g.Read<s32>(count), c.count);
      for (u32 i = 0; i < c.kept.size(); ++i) ExpectNear(GetVec(simplex + 16 * i), points[c.kept[i]]);
      if (c.result == 1) {
        ExpectNear(GetVec(direction), c.direction);  // left as it was
      } else {
        ExpectNear(Unit(GetVec(direction)), Unit(c.direction), 1e-5f);
      }
    }
  }
}

TEST_F(GjkQueryTest, TetrahedraWithoutAFaceTestCountAsEnclosingAndOtherCountsRunNothing) {
  const u32 simplex = env.Alloc(64), count = env.Alloc(4), direction = env.Alloc(16);
  // Four points on one line off the origin: every face normal is zero.
  for (u32 i = 0; i < 4; ++i) PutVec(simplex + 16 * i, {float(i) - 1.5f, 1, 0, 0});
  g.Write<s32>(count, 4);
  PutVec(direction, {9, 8, 7, 0});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::GjkUpdateSimplex), simplex, count, direction), 1u);
  EXPECT_EQ(g.Read<s32>(count), 4);
  ExpectNear(GetVec(direction), {9, 8, 7, 0});
  for (s32 n : {0, 1, 5, -1}) {
    g.Write<s32>(count, n);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::GjkUpdateSimplex), simplex, count, direction), 0u) << n;
    EXPECT_EQ(g.Read<s32>(count), n);
    ExpectNear(GetVec(direction), {9, 8, 7, 0});
  }
}

// ---- The query's limits and outputs ------------------------------------------------

TEST_F(GjkQueryTest, TheLoopsLimitsAndOutputs) {
  const u32 a = Shape(ShapeSpec(Kind::kSphere, 1)), b = Shape(ShapeSpec(Kind::kSphere, 1));
  {
    SCOPED_TRACE("overlap: four points");
    const Outputs o = Query(a, b, {0, 0, 0, 0}, {0.5f, 0.3f, 0.1f, 0}, false, 50);
    EXPECT_EQ(o.verdict, 1u);
    EXPECT_EQ(o.count, 4);
    EXPECT_GE(o.passes, 1);
  }
  {
    SCOPED_TRACE("negative limit: only the verdict ends it");
    const Outputs o = Query(a, b, {0, 0, 0, 0}, {0.5f, 0.3f, 0.1f, 0}, false, -1);
    EXPECT_EQ(o.verdict, 1u);
    EXPECT_EQ(o.count, 4);
  }
  {
    SCOPED_TRACE("limit 0: two points, one pass");
    const Outputs o = Query(a, b, {0, 0, 0, 0}, {0.5f, 0.3f, 0.1f, 0}, false, 0);
    EXPECT_EQ(o.verdict, 0u);
    EXPECT_EQ(o.count, 2);
    EXPECT_EQ(o.passes, 1);
  }
  {
    SCOPED_TRACE("apart at the first test: one point, one pass, d as the vector");
    // The first support point along x is (2 - 5) + ... = A - B's point beyond
    // the origin seen from d = -w0.
    const Outputs o = Query(a, b, {0, 0, 0, 0}, {5, 0, 0, 0}, false, 50);
    EXPECT_EQ(o.verdict, 0u);
    EXPECT_EQ(o.count, 1);
    EXPECT_EQ(o.passes, 1);
    ExpectNear(o.simplex[0], {-3, 0, 0, 0});
    ExpectNear(o.vector, {3, 0, 0, 0});
  }
  {
    SCOPED_TRACE("no simplex output: the count stays");
    const Outputs o = Query(a, b, {0, 0, 0, 0}, {0.5f, 0.3f, 0.1f, 0}, false, 50, false);
    EXPECT_EQ(o.verdict, 1u);
    EXPECT_EQ(o.count, -7);
  }
  {
    SCOPED_TRACE("no pass output");
    const Outputs o = Query(a, b, {0, 0, 0, 0}, {0.5f, 0.3f, 0.1f, 0}, false, 50, true, true, false);
    EXPECT_EQ(o.passes, -7);
    EXPECT_EQ(o.verdict, 1u);
  }
}

TEST_F(GjkQueryTest, DistanceModeStopsOnProgressWithTheNearestPointWhenThereIsAnOutput) {
  const u32 a = Shape(ShapeSpec(Kind::kSphere, 1)), b = Shape(ShapeSpec(Kind::kSphere, 0.5f));
  const V4 pa = {0, 0, 0, 0}, pb = {3, 4, 0, 0};  // centres 5 apart: A - B's nearest point is -(3, 4) * 3.5 / 5
  const Outputs o = Query(a, b, pa, pb, true, 100, true, true, true, {0, 1, 0, 0});
  EXPECT_EQ(o.verdict, 0u);
  ExpectNear(o.vector, {-3 * 0.7f, -4 * 0.7f, 0, 0}, 2e-2f);
  EXPECT_GT(o.passes, 1);
  EXPECT_LT(o.passes, 100);

  // Without a vector output nothing is written, the nearest point included.
  for (u32 i = 0; i < 16; i += 4) g.Write<u32>(i, 0x5A5A5A5A);
  const Outputs none = Query(a, b, pa, pb, true, 100, true, false, true, {0, 1, 0, 0});
  EXPECT_EQ(none.verdict, 0u);
  EXPECT_EQ(none.passes, o.passes);
  EXPECT_EQ(none.count, o.count);
  for (u32 i = 0; i < 16; i += 4) EXPECT_EQ(g.Read<u32>(i), 0x5A5A5A5Au);

  // Overlapping spheres in distance mode still end in a four-point simplex.
  const Outputs overlap = Query(a, b, pa, {0.3f, 0.2f, 0.1f, 0}, true, 100);
  EXPECT_EQ(overlap.verdict, 1u);
  EXPECT_EQ(overlap.count, 4);
}

TEST_F(GjkQueryTest, TheProgressTestStopsWhenTheDistanceGrowsAndWritesNothingThen) {
  const u32 previous = env.Alloc(4), simplex = env.Alloc(64), nearest = env.Alloc(16);
  auto run = [&](float before, std::vector<V4> points, s32 n) {
    g.Write<float>(previous, before);
    for (u32 i = 0; i < points.size(); ++i) PutVec(simplex + 16 * i, points[i]);
    PutVec(nearest, {9, 9, 9, 9});
    return env.CallAt<u32>(AddressOf(guest::world::routine::GjkDistanceProgress), previous, n, simplex, nearest);
  };
  // One old point, a new point far from it: not converged, c = the old point.
  EXPECT_EQ(run(1e30f, {{2, 0, 0, 0}, {0, 3, 0, 0}}, 1), 0u);
  ExpectNear(GetVec(nearest), {2, 0, 0, 0});
  EXPECT_FLOAT_EQ(g.Read<float>(previous), 4.0f);
  // The same new point again: converged.
  EXPECT_EQ(run(1e30f, {{2, 0, 0, 0}, {2, 0, 0, 0}}, 1), 1u);
  // Growth: nothing written.
  EXPECT_EQ(run(3.0f, {{2, 0, 0, 0}, {0, 3, 0, 0}}, 1), 1u);
  ExpectNear(GetVec(nearest), {9, 9, 9, 0});
  EXPECT_FLOAT_EQ(g.Read<float>(previous), 3.0f);
  // A segment: c is its point nearest the origin; a new point on it converges.
  EXPECT_EQ(run(1e30f, {{-1, 1, 0, 0}, {3, 1, 0, 0}, {0.5f, 1, 0, 0}}, 2), 1u);
  ExpectNear(GetVec(nearest), {0, 1, 0, 0});
  EXPECT_EQ(run(1e30f, {{-1, 1, 0, 0}, {3, 1, 0, 0}, {0.5f, 2, 0, 0}}, 2), 0u);
  // A segment whose nearest point is clamped to its end s1.
  EXPECT_EQ(run(1e30f, {{3, 1, 0, 0}, {1, 1, 0, 0}, {0, 5, 0, 0}}, 2), 0u);
  ExpectNear(GetVec(nearest), {1, 1, 0, 0});
  // A triangle: c is the foot of the origin on its plane.
  EXPECT_EQ(run(1e30f, {{-1, -1, 2, 0}, {3, -1, 2, 0}, {-1, 3, 2, 0}, {0, 0, 5, 0}}, 3), 0u);
  ExpectNear(GetVec(nearest), {0, 0, 2, 0});
  EXPECT_EQ(run(1e30f, {{-1, -1, 2, 0}, {3, -1, 2, 0}, {-1, 3, 2, 0}, {0.5f, 0.5f, 2, 0}}, 3), 1u);
  // No nearest-point output: compared and kept, not written.
  g.Write<float>(previous, 1e30f);
  PutVec(simplex, {2, 0, 0, 0});
  PutVec(simplex + 16, {0, 3, 0, 0});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::world::routine::GjkDistanceProgress), previous, 1, simplex, 0u), 0u);
  EXPECT_FLOAT_EQ(g.Read<float>(previous), 4.0f);
}

// ---- Random pairs ------------------------------------------------------------------

// Signed distance between two shapes (negative inside), for the pairs with a
// closed form: spheres, a sphere and a box, boxes, z-aligned capsules with
// spheres and with each other.
double Separation(const ShapeSpec& a, const V4& pa, const ShapeSpec& b, const V4& pb) {
  const double d[3] = {double(pb[0]) - pa[0], double(pb[1]) - pa[1], double(pb[2]) - pa[2]};
  auto length = [](double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); };
  // The z gap of two z-aligned segments (a sphere is one of half length 0).
  auto segment_gap = [&](double ha, double hb) { return std::max(0.0, std::fabs(d[2]) - (ha + hb)); };
  if (a.kind == Kind::kBox && b.kind == Kind::kBox) {
    double worst = -1e30;
    for (u32 k = 0; k < 3; ++k) worst = std::max(worst, std::fabs(d[k]) - (a.half[k] + b.half[k]));
    if (worst <= 0) return worst;
    double s = 0;
    for (u32 k = 0; k < 3; ++k) {
      const double gap = std::max(0.0, std::fabs(d[k]) - (a.half[k] + b.half[k]));
      s += gap * gap;
    }
    return std::sqrt(s);
  }
  if (a.kind == Kind::kBox) {  // box A, sphere B
    double outside = 0, inside = -1e30;
    for (u32 k = 0; k < 3; ++k) {
      const double e = std::fabs(d[k]) - a.half[k];
      outside += e > 0 ? e * e : 0;
      inside = std::max(inside, e);
    }
    return (inside > 0 ? std::sqrt(outside) : inside) - b.radius;
  }
  const double ha = a.kind == Kind::kCapsule ? a.half[2] : 0, hb = b.kind == Kind::kCapsule ? b.half[2] : 0;
  return length(d[0], d[1], segment_gap(ha, hb)) - (a.radius + b.radius);
}

TEST_F(GjkQueryTest, RandomSphereBoxAndCapsulePairsMatchTheirAnalyticOverlap) {
  std::mt19937 rng(145);
  std::uniform_real_distribution<float> size(0.2f, 1.5f), place(-1.6f, 1.6f);
  auto make = [&](Kind kind) {
    ShapeSpec s{kind};
    if (kind != Kind::kBox) s.radius = size(rng);
    if (kind == Kind::kBox) s.half = {size(rng), size(rng), size(rng)};
    if (kind == Kind::kCapsule) s.half = {0, 0, size(rng)};
    return s;
  };
  const std::pair<Kind, Kind> kinds[] = {{Kind::kSphere, Kind::kSphere}, {Kind::kBox, Kind::kSphere}, {Kind::kBox, Kind::kBox},
                                         {Kind::kCapsule, Kind::kSphere}, {Kind::kCapsule, Kind::kCapsule}};
  for (const auto& [ka, kb] : kinds) {
    int overlaps = 0, apart = 0;
    for (int i = 0; i < 60; ++i) {
      const ShapeSpec sa = make(ka), sb = make(kb);
      const V4 pa = {place(rng), place(rng), place(rng), 0}, pb = {place(rng), place(rng), place(rng), 0};
      const double separation = Separation(sa, pa, sb, pb);
      if (std::fabs(separation) < 1e-2) continue;
      const V4 first = Unit({place(rng), place(rng), place(rng) + 0.01f, 0});
      const Outputs o = Query(Shape(sa), Shape(sb), pa, pb, false, 100, true, true, true, first);
      SCOPED_TRACE(::testing::Message() << "kinds " << u32(ka) << "/" << u32(kb) << " pair " << i << " separation " << separation);
      EXPECT_EQ(o.verdict, separation < 0 ? 1u : 0u);
      if (o.verdict == 1) {
        EXPECT_EQ(o.count, 4);
        ++overlaps;
      } else {
        EXPECT_GE(o.count, 1);
        EXPECT_LE(o.count, 3);
        ++apart;
      }
    }
    EXPECT_GT(overlaps, 5);
    EXPECT_GT(apart, 5);
  }
}

// The same query over point sets in double precision, as the reference for
// hull pairs.
namespace reference {

using host_gjk::Cross;
using host_gjk::Dot;
using host_gjk::Sub;

struct Query {
  std::vector<D3> a, b;  // placed vertices
  D3 Support(D3 d) const {
    host_gjk::Normalise(d);
    auto far = [](const std::vector<D3>& points, const D3& dir) {
      const D3* best = &points[0];
      for (const D3& p : points)
        if (Dot(p, dir) > Dot(*best, dir)) best = &p;
      return *best;
    };
    return Sub(far(a, d), far(b, host_gjk::Neg(d)));
  }
};

// Verdict and simplex count.
std::pair<bool, int> Intersect(const Query& q, const D3& first) {
  return host_gjk::Intersect<double>([&](const D3& d) { return q.Support(d); }, first);
}

}  // namespace reference

TEST_F(GjkQueryTest, RandomHullPairsMatchTheQueryInDoubleAndTheirVerdictsHold) {
  std::mt19937 rng(1450);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), place(-1.2f, 1.2f);
  int agree = 0, total = 0, overlaps = 0;
  for (int i = 0; i < 150; ++i) {
    ShapeSpec sa{Kind::kHull}, sb{Kind::kHull};
    for (ShapeSpec* s : {&sa, &sb}) {
      const int n = 4 + int(rng() % 9);
      for (int v = 0; v < n; ++v) s->vertices.push_back({unit(rng), unit(rng), unit(rng)});
    }
    const V4 pa = {place(rng), place(rng), place(rng), 0}, pb = {place(rng), place(rng), place(rng), 0};
    const V4 first = Unit({unit(rng), unit(rng), unit(rng) + 0.01f, 0});
    reference::Query q;
    for (const auto& v : sa.vertices) q.a.push_back({double(v[0]) + pa[0], double(v[1]) + pa[1], double(v[2]) + pa[2]});
    for (const auto& v : sb.vertices) q.b.push_back({double(v[0]) + pb[0], double(v[1]) + pb[1], double(v[2]) + pb[2]});
    const auto [overlap, count] = reference::Intersect(q, {first[0], first[1], first[2]});
    const Outputs o = Query(Shape(sa), Shape(sb), pa, pb, false, 100, true, true, true, first);
    SCOPED_TRACE(::testing::Message() << "pair " << i);
    ++total;
    if ((o.verdict == 1) == overlap && o.count == count) ++agree;
    overlaps += o.verdict;
    if (o.verdict == 1) {
      // The four points enclose the origin: it lies on the inner side of each face.
      ASSERT_EQ(o.count, 4);
      std::array<D3, 4> p;
      for (u32 k = 0; k < 4; ++k) p[k] = {o.simplex[k][0], o.simplex[k][1], o.simplex[k][2]};
      for (u32 f = 0; f < 4; ++f) {
        const D3 &x = p[(f + 1) % 4], &y = p[(f + 2) % 4], &z = p[(f + 3) % 4];
        const D3 n = reference::Cross(reference::Sub(y, x), reference::Sub(z, x));
        const double side_origin = -reference::Dot(n, x), side_vertex = reference::Dot(n, reference::Sub(p[f], x));
        EXPECT_GE(side_origin * side_vertex, -1e-4) << "face " << f;
      }
    } else if (o.passes < 100) {
      // Stopped by the half-space test: the vector output separates A - B from the origin.
      const D3 d = {o.vector[0], o.vector[1], o.vector[2]};
      double most = -1e30;
      for (const D3& x : q.a)
        for (const D3& y : q.b) most = std::max(most, reference::Dot(reference::Sub(x, y), d));
      EXPECT_LT(most, 1e-4 * std::sqrt(reference::Dot(d, d)));
    }
  }
  EXPECT_GE(agree, total - 3) << agree << " of " << total;
  EXPECT_GT(overlaps, 20);
  EXPECT_LT(overlaps, total - 20);
}

}  // namespace
}  // namespace corvale::guest::world::testing
