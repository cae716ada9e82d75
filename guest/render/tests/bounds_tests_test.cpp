// The render side's scalar queries and bounds tests: spheres and boxes
// against exact geometry in double away from ties and at the named ties,
// the fused step of the box test pinned, and the view queries, rectangles,
// arrays, axes and planes bit for bit against host references.
#include <functional>
#include <random>

#include "guest/render/routines.h"
#include "guest/render/tests/transform_fixture.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

using namespace testing;  // NOLINT

constexpr u32 kDisplay = 0x8244DD9C;  // the global display record
constexpr u32 kHalfAngles = 0x82262298, kFrustumValues = 0x822605A0;

class BoundsTestsTest : public TransformFixture {
 protected:
  u32 Sphere(const Vec& s) {
    const u32 at = env.Alloc(16);
    Put(at, s);
    return at;
  }
  // A view whose rows at +32 pass the box-volume test or not.
  u32 View(bool box) {
    const u32 view = env.Alloc(512);
    // These are the third and fourth rows of the matrix at +32. Both variants share the third; the
    // fourth, {0, 0, -1, 0} or zeros, decides which kind of view the routines see.
    Put(view + 64, Vec{0, 0, 1, 0});
    Put(view + 80, box ? Vec{0, 0, -1, 0} : Vec{0, 0, 0, 0});
    return view;
  }
};

// The box test as described, in double: rejection axis by axis, then the
// squared distance to the farthest corner.
u32 BoxAgainstSphereExact(const Vec& s, const Vec& lo, const Vec& hi) {
  const double r2 = double{s[3]} * s[3];
  double far = 0;
  for (u32 k = 0; k < 3; ++k) {
    const double below = double{lo[k]} - s[k], above = double{s[k]} - hi[k];
    if ((below > 0 && below * below > r2) || (above > 0 && above * above > r2)) return 0;
    far += std::max(below * below, above * above);
  }
  return far > r2 ? 1 : 2;
}

// The same in single precision, the far side's square fused into the sum
// outside the slab or not.
u32 BoxAgainstSphereSingle(const Vec& s, const Vec& lo, const Vec& hi, bool fused) {
  const float r2 = Mul(s[3], s[3]);
  float sum = 0;
  for (u32 k = 0; k < 3; ++k) {
    const float d1 = Diff(lo[k], s[k]), d2 = Diff(s[k], hi[k]);
    // `fused` changes the two branches outside the slab and nothing else; inside it the larger
    // square is rounded first and then added. Outside, the near side's square is tested for
    // rejection and the opposite side's goes into the sum: below lo that is d2, above hi it is d1.
    const auto add = [&](float d) { sum = fused ? qel::FusedMultiplyAdd(d, d, sum) : Sum(sum, Mul(d, d)); };
    if (d1 > 0) {
      if (Mul(d1, d1) > r2) return 0;
      add(d2);
    } else if (d2 > 0) {
      if (Mul(d2, d2) > r2) return 0;
      add(d1);
    } else {
      sum = Sum(sum, std::max(Mul(d1, d1), Mul(d2, d2)));
    }
  }
  return sum > r2 ? 1 : 2;
}

TEST_F(BoundsTestsTest, SpheresAndBoxesFollowExactGeometryAwayFromTies) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> pos(-10, 10), rad(0.5f, 8);
  const u32 a = env.Alloc(16), b = env.Alloc(16), box = env.Alloc(32);
  int answers[3] = {};
  for (int trial = 0; trial < 2000; ++trial) {
    const Vec sa{pos(rng), pos(rng), pos(rng), rad(rng)}, sb{pos(rng), pos(rng), pos(rng), rad(rng)};
    const double d = std::sqrt(std::pow(double{sa[0]} - sb[0], 2) + std::pow(double{sa[1]} - sb[1], 2) +
                               std::pow(double{sa[2]} - sb[2], 2));
    // Pairs within 1e-3 of touching, from outside or inside, are left out, since single precision
    // may settle them either way.
    if (std::fabs(d - (double{sa[3]} + sb[3])) > 1e-3 && std::fabs(d - (double{sa[3]} - sb[3])) > 1e-3) {
      // 0 is apart, 2 is B inside a larger A, 1 is the rest, B around A included. With radii 5 and
      // 2, a distance of 8 gives 0, 4 gives 1 and 2 gives 2.
      const u32 want = d > double{sa[3]} + sb[3] ? 0 : (sa[3] > sb[3] && d <= double{sa[3]} - sb[3]) ? 2 : 1;
      Put(a, sa);
      Put(b, sb);
      ASSERT_EQ(env.Call<u32>(AddressOf(routine::ClassifySpherePair), a, b), want) << trial;
    }
    Vec lo{pos(rng), pos(rng), pos(rng), 0}, hi = lo;
    for (u32 k = 0; k < 3; ++k) hi[k] += rad(rng) / 2;
    const Vec s{pos(rng) / 2, pos(rng) / 2, pos(rng) / 2, 4 * rad(rng)};
    // A box trial counts when double, fused and plain single precision agree; then rounding cannot
    // be what decides the answer.
    if (BoxAgainstSphereExact(s, lo, hi) == BoxAgainstSphereSingle(s, lo, hi, true) &&
        BoxAgainstSphereExact(s, lo, hi) == BoxAgainstSphereSingle(s, lo, hi, false)) {
      Put(a, s);
      Put(box, lo);
      Put(box + 16, hi);
      const u32 got = env.Call<u32>(AddressOf(routine::ClassifyBoxAgainstSphere), a, box);
      ASSERT_EQ(got, BoxAgainstSphereExact(s, lo, hi)) << trial;
      ++answers[got];
    }
  }
  for (int n : answers) EXPECT_GT(n, 50) << "every answer is reached";
}

TEST_F(BoundsTestsTest, SphereAndBoxTiesAndTheFusedSum) {
  struct Case {
    const char* name;
    Vec a, b;
    u32 want;
  };
  // The limits are inclusive: touching from outside has 3 = 1 + 2 and still meets, touching from
  // inside has 1 = 3 - 2 and is contained. Containment also needs a strictly larger A, hence 1 for
  // equal spheres. A radius of B that is not above zero, NaN included, gives 0 even at a shared
  // centre.
  const Case pairs[] = {
      {"concentric, B inside", {1, 2, 3, 5}, {1, 2, 3, 2}, 2},
      {"touching from outside", {0, 0, 0, 1}, {3, 0, 0, 2}, 1},
      {"touching from inside", {0, 0, 0, 3}, {1, 0, 0, 2}, 2},
      {"B radius equal to the title's 0", {0, 0, 0, 3}, {0, 0, 0, 0}, 0},
      {"B radius NaN", {0, 0, 0, 3}, {0, 0, 0, kNaN}, 0},
      {"equal spheres", {0, 0, 0, 2}, {0, 0, 0, 2}, 1},
  };
  for (const Case& c : pairs) EXPECT_EQ(env.Call<u32>(AddressOf(routine::ClassifySpherePair), Sphere(c.a), Sphere(c.b)), c.want) << c.name;

  const u32 box = env.Alloc(32);
  // The near face lies at x = 2 and the radius is 2, so 4 > 4 fails and nothing is rejected. The
  // far corner, 9 + 1 + 1 = 11 > 4, gives 1.
  Put(box, Vec{2, -1, -1, 0});
  Put(box + 16, Vec{3, 1, 1, 0});
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ClassifyBoxAgainstSphere), Sphere({0, 0, 0, 2}), box), 1u)
      << "a sphere touching a face is not rejected";
  // 1 + 4 + 4 = 9 equals the squared radius, and equality counts as inside.
  Put(box, Vec{-1, -2, -2, 0});
  Put(box + 16, Vec{1, 2, 2, 0});
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::ClassifyBoxAgainstSphere), Sphere({0, 0, 0, 3}), box), 2u)
      << "the farthest corner on the sphere";

  // Inputs where fusing the far side's square into the sum changes the
  // answer: x and y inside their slabs build up the sum, z lies outside.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.1f, 3.0f);
  int pinned = 0;
  for (int trial = 0; trial < 200000 && pinned < 8; ++trial) {
    const Vec lo{-u(rng), -u(rng), u(rng), 0};
    const Vec hi{u(rng), u(rng), lo[2] + u(rng), 0};
    double far = 0;
    for (u32 k = 0; k < 3; ++k) far += std::max(double{lo[k]} * lo[k], double{hi[k]} * hi[k]);
    const float r0 = static_cast<float>(std::sqrt(far));
    // A last-place difference in the sum matters just at the sphere's edge, so the radius is the
    // distance to the farthest corner or one of its two float neighbours. Radii for which both
    // forms agree prove nothing and are passed over.
    for (const float r : {r0, std::nextafter(r0, 0.0f), std::nextafter(r0, 10.0f)}) {
      const Vec sphere{0, 0, 0, r};
      if (BoxAgainstSphereSingle(sphere, lo, hi, true) == BoxAgainstSphereSingle(sphere, lo, hi, false)) continue;
      Put(box, lo);
      Put(box + 16, hi);
      EXPECT_EQ(env.Call<u32>(AddressOf(routine::ClassifyBoxAgainstSphere), Sphere(sphere), box),
                BoxAgainstSphereSingle(sphere, lo, hi, true));
      ++pinned;
    }
  }
  EXPECT_GT(pinned, 0) << "cases where the fused sum decides";
}

TEST_F(BoundsTestsTest, SegmentAgainstGrownSphereFollowsExactGeometry) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(-10, 10), rad(0.1f, 3), u(-0.5f, 0.5f);
  const u32 node = env.Alloc(256), sphere = env.Alloc(16);
  int hits = 0, misses = 0;
  for (int trial = 0; trial < 1000; ++trial) {
    Vec o{pos(rng), pos(rng), pos(rng), 0}, d{pos(rng), pos(rng), pos(rng), 0};
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (u32 k = 0; k < 3; ++k) d[k] /= len;
    const float length = rad(rng) * 5;
    // The factor runs from -0.375 to 1.125 times the length, so centres fall before the start and
    // past the end as well as beside the segment.
    const float along = 1.5f * length * (u(rng) + 0.25f);  // centres near the segment
    const Vec s{o[0] + along * d[0] + pos(rng) / 3, o[1] + along * d[1] + pos(rng) / 3, o[2] + along * d[2] + pos(rng) / 3,
                rad(rng)};
    const float extra = rad(rng);
    // Distance from the centre to the segment, in double.
    double t = 0;
    for (u32 k = 0; k < 3; ++k) t += (double{s[k]} - o[k]) * d[k];
    // Clamping makes the ends round: a centre behind the origin is measured from the origin
    // itself, one past the end from the end point. This works because d has unit length, so t is a
    // distance.
    t = std::clamp(t, 0.0, double{length});
    double dist2 = 0;
    for (u32 k = 0; k < 3; ++k) dist2 += std::pow(double{o[k]} + t * d[k] - s[k], 2);
    const double r = double{s[3]} + extra;
    if (std::fabs(std::sqrt(dist2) - r) < 1e-3) continue;
    Put(node + 176, o);
    Put(node + 192, d);
    g.Write<float>(node + 208, length);
    g.Write<float>(node + 224, extra);
    Put(sphere, s);
    const u32 got = env.Call<u32>(AddressOf(routine::TestSphereAgainstSegment), node, sphere);
    ASSERT_EQ(got, dist2 <= r * r ? 1u : 0u) << trial;
    (got != 0 ? hits : misses)++;
    ExpectBits(sphere, s);
  }
  EXPECT_GT(hits, 50);
  EXPECT_GT(misses, 50);
}

TEST_F(BoundsTestsTest, ViewDistanceScaleAndUnprojection) {
  env.FakeAt(kHalfAngles).Does([](PPCContext& c, u8* b) {
    Guest(c, b).Write<float>(c.r4.u32, 0.7f);
    Guest(c, b).Write<float>(c.r5.u32, 0.2f);
  });
  const u32 display = env.Alloc(128);
  g.Write<float>(display + 80, 0.3f);
  struct Case {
    const char* name;
    bool box, display;
    float want;
  };
  // The quotient is formed in double and rounded once; of the two half-angle values it uses the
  // first. A box view or a null display pointer gives a scale of 1.
  const Case cases[] = {{"perspective", false, true, static_cast<float>(double{0.7f} / double{0.3f})},
                        {"box volume", true, true, 1.0f},
                        {"no display record", false, false, 1.0f}};
  for (const Case& c : cases) {
    const u32 view = View(c.box);
    g.Write<u32>(kDisplay, c.display ? display : 0);
    env.Call(AddressOf(routine::RenderViewUpdateDistanceScale), view);
    EXPECT_EQ(Bits(g.Read<float>(view + 224)), Bits(c.want)) << c.name;
  }

  // Distances from the view position.
  const u32 view = View(false), point = env.Alloc(16);
  Put(view + 288, Vec{1.1f, 2.2f, -3.3f, 9});
  g.Write<float>(view + 224, 0.37f);
  Put(point, Vec{-0.7f, 5.5f, 1.9f, 2});
  const Vec d{Diff(1.1f, -0.7f), Diff(2.2f, 5.5f), Diff(-3.3f, 1.9f), 0};
  const float distance = static_cast<float>(std::sqrt(double{Dot3(d, d)}));
  EXPECT_EQ(Bits(env.Call<float>(AddressOf(routine::EvaluateMatrixCaseUnscaled), view, point)), Bits(distance));
  EXPECT_EQ(Bits(env.Call<float>(AddressOf(routine::EvaluateMatrixCase), view, point)), Bits(Mul(distance, 0.37f)));
  EXPECT_EQ(env.Call<float>(AddressOf(routine::EvaluateMatrixCase), view, view + 288), 0.0f);
  const u32 box_view = View(true);
  // Changing the title's zero shows that a box view returns the float stored there; a built-in 0
  // would fail.
  g.Write<float>(kZero, -0.5f);
  EXPECT_EQ(env.Call<float>(AddressOf(routine::EvaluateMatrixCase), box_view, point), -0.5f) << "the title's 0";
  EXPECT_EQ(env.Call<float>(AddressOf(routine::EvaluateMatrixCaseUnscaled), box_view, point), -0.5f);
}

TEST_F(BoundsTestsTest, ScreenOffsetsUnprojectInBothCases) {
  const float q[6] = {7.5f, 99, -1.3f, 1.7f, 0.9f, -1.1f};
  env.FakeAt(kFrustumValues).Does([&q](PPCContext& c, u8* b) {
    const u32 out[6] = {c.r4.u32, c.r5.u32, c.r6.u32, c.r7.u32, c.r8.u32, c.r9.u32};
    for (u32 i = 0; i < 6; ++i) Guest(c, b).Write<float>(out[i], q[i]);
  });
  const Mat camera{{{0.8f, 0.6f, 0, 0.5f}, {-0.6f, 0.8f, 0, 0.25f}, {0, 0, 1, 0.125f}, {10, 20, 30, 1}}};
  struct Case {
    const char* name;
    bool box;
    s32 width, height;
    float x, y;
  };
  // Odd sizes pin the integer halving: 641 / 2 is 320 and 479 / 2 is 239. A zero size divides by
  // zero, which in floating point gives infinities and then NaN lanes instead of a fault.
  const Case cases[] = {{"perspective", false, 641, 479, 0.3f, -0.7f}, {"box", true, 640, 480, 0.3f, -0.7f},
                        {"zero offset", false, 640, 480, 0, 0}, {"zero size", true, 0, 0, 0.5f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 view = View(c.box), offset = env.Alloc(8), out = env.Alloc(16);
    g.Write<s32>(view + 16, c.width);
    g.Write<s32>(view + 20, c.height);
    // These are fourth lanes of rows, 76 being 64 + 12 and 92 being 80 + 12, so the x, y and z
    // that View set stay as they were.
    for (u32 at : {44u, 76u, 92u, 108u, 124u}) g.Write<float>(view + at, 0.1f * at + 0.03f);
    Put(view + 240, camera);
    g.Write<float>(offset, c.x);
    g.Write<float>(offset + 4, c.y);
    env.Call(AddressOf(routine::ViewUnprojectOffset), view, offset, out);
    float sx, sy, dd;
    // A box view divides by the whole size and takes its last factor from +44; a perspective view
    // divides by half the size and takes it from the first frustum value. The 99 in q enters
    // neither result.
    if (c.box) {
      const auto t = [&](u32 at) { return g.Read<float>(view + at); };
      sx = static_cast<float>(double{Mul(-Sum(t(92), t(76)), c.x)} / float(c.width));
      sy = static_cast<float>(double{Mul(-Sum(t(108), t(124)), c.y)} / float(c.height));
      dd = t(44);
    } else {
      sx = static_cast<float>(double{Mul(Mul(Diff(q[3], q[2]), 0.5f), c.x)} / float(c.width / 2));
      sy = static_cast<float>(double{Mul(Mul(Diff(q[4], q[5]), 0.5f), c.y)} / float(c.height / 2));
      dd = q[0];
    }
    // Starts at the camera's position row and adds rows 0, 2 and 1 scaled by sx, sy and dd. The
    // steps round, so their order is part of the bitwise result.
    const Vec want = MulAdd(MulAdd(MulAdd(camera[3], sx, camera[0]), sy, camera[2]), dd, camera[1]);
    for (u32 l = 0; l < 4; ++l) {
      // NaN lanes are checked as NaN and not by bits, since the sign and payload of a NaN can
      // differ between host and guest.
      if (std::isnan(want[l])) {
        EXPECT_TRUE(std::isnan(g.Read<float>(out + 4 * l)));
      } else {
        EXPECT_EQ(g.Read<u32>(out + 4 * l), Bits(want[l])) << l;
      }
    }
  }
}

TEST_F(BoundsTestsTest, RectanglesArraysAxesAndPlanes) {
  struct Rect {
    float x, y, w, h;
  };
  struct RectCase {
    const char* name;
    Rect a, b, want;
  };
  // The first rectangle is clipped in place. Left of B, -5 + 3 = -2 stays below 0, so x moves to
  // B's edge and the width is 0, not negative. At the bottom right, 8 + 4 = 12 is cut to 10,
  // leaving width 2. For "holding B" the width is (0.1 + 5.3) - 0.1 in single steps, which can
  // differ from 5.3.
  const RectCase rects[] = {
      {"inside", {2, 3, 4, 5}, {0, 0, 10, 10}, {2, 3, 4, 5}},
      {"left of B", {-5, 2, 3, 3}, {0, 0, 10, 10}, {0, 2, 0, 3}},
      {"overlapping the bottom right", {8, 9, 4, 4}, {0, 0, 10, 10}, {8, 9, 2, 1}},
      {"holding B", {-1, -1, 20, 20}, {0.1f, 0.2f, 5.3f, 7.7f}, {0.1f, 0.2f, Diff(Sum(0.1f, 5.3f), 0.1f), Diff(Sum(0.2f, 7.7f), 0.2f)}},
      {"right of B", {12, 1, 2, 2}, {0, 0, 10, 10}, {10, 1, 0, 2}},
  };
  const u32 a = env.Alloc(16), b = env.Alloc(16);
  for (const RectCase& c : rects) {
    Put(a, Vec{c.a.x, c.a.y, c.a.w, c.a.h});
    Put(b, Vec{c.b.x, c.b.y, c.b.w, c.b.h});
    env.Call(AddressOf(routine::ClipRectToRect), a, b);
    SCOPED_TRACE(c.name);
    ExpectBits(a, {c.want.x, c.want.y, c.want.w, c.want.h});
  }

  // The last float of the array at +8.
  const u32 object = env.Alloc(16), array = env.Alloc(32);
  g.Write<float>(kZero, -2.0f);
  struct ArrayCase {
    u32 data, count;
    float want;
  };
  // The count sits in the word before the data. Bit 0x40000000 is not part of it, so the last row
  // reads element 2, which is 3.5. A null pointer and a count of 0 both give the title's zero,
  // here -2.
  const ArrayCase arrays[] = {{0, 0, -2.0f}, {array + 4, 0, -2.0f}, {array + 4, 1, 1.5f}, {array + 4, 3 | 0x40000000, 3.5f}};
  for (u32 i = 0; i < 3; ++i) g.Write<float>(array + 4 + 4 * i, 1.5f + i);
  for (const ArrayCase& c : arrays) {
    g.Write<u32>(object + 8, c.data);
    g.Write<u32>(array, c.count);
    EXPECT_EQ(env.Call<float>(AddressOf(routine::GetLastArrayFloat), object), c.want) << c.count;
  }
  g.Write<float>(kZero, 0.0f);

  // A triangle on an axis: the interval and the clamped mean.
  const u32 tri = env.Alloc(48), axis = env.Alloc(16), lo = env.Alloc(4), hi = env.Alloc(4), mid = env.Alloc(4);
  struct AxisCase {
    std::array<Vec, 3> v;
    bool with_mid;
    float lo, hi, mid;
  };
  const Vec ax{0.5f, 0.25f, 2, 9};
  const auto p = [&](const Vec& v) { return Dot3(v, ax); };
  const Vec v0{1.1f, 0, 0.3f, 0}, v1{-2, 4, 1, 0}, v2{0.7f, 0.2f, -0.9f, 0};
  const float mean = Mul(Sum(Sum(p(v0), p(v1)), p(v2)), 1.0f / 3.0f);
  // Along the axis the corners lie at about 1.15, 2 and -1.4, so the interval is -1.4 to 2 and the
  // mean about 0.58. With a null mean pointer the -7 stays.
  const AxisCase axes[] = {
      {{v0, v1, v2}, true, p(v2), p(v1), mean},
      {{v0, v1, v2}, false, p(v2), p(v1), -7},
      {{v0, Vec{kNaN, 0, 0, 0}, v0}, true, p(v0), p(v0), p(v0)},  // NaN changes nothing; the NaN mean clamps
  };
  Put(axis, ax);
  for (const AxisCase& c : axes) {
    for (u32 i = 0; i < 3; ++i) Put(tri + 16 * i, c.v[i]);
    g.Write<float>(mid, -7);
    env.Call(AddressOf(routine::ProjectTriangleOnAxis), tri, axis, lo, hi, c.with_mid ? mid : 0u);
    EXPECT_EQ(Bits(g.Read<float>(lo)), Bits(c.lo));
    EXPECT_EQ(Bits(g.Read<float>(hi)), Bits(c.hi));
    EXPECT_EQ(Bits(g.Read<float>(mid)), Bits(c.mid));
  }

  // A point's side of a plane.
  const u32 node = env.Alloc(256), point = env.Alloc(16);
  Put(node + 160, Vec{0, 0, 1, 2});  // z = 2
  struct SideCase {
    float z;
    u8 flag;
    u32 want;
  };
  // The answer is whether z < 2 agrees with the flag. A point on the plane and a NaN both count as
  // not below, so they answer like z = 3.
  const SideCase sides[] = {{1, 1, 1}, {1, 0, 0}, {3, 1, 0}, {3, 0, 1}, {2, 1, 0}, {2, 0, 1}, {kNaN, 1, 0}, {kNaN, 0, 1}};
  for (const SideCase& c : sides) {
    Put(point, Vec{5, -5, c.z, 0});
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::TestPointPlaneSide), node, point, c.flag), c.want) << c.z << " " << int{c.flag};
  }

  // The box round a node's sphere: the floor below it, all four lanes.
  const u32 box = env.Alloc(32);
  Put(node + 176, Vec{1, 2, 3, 4});
  for (const float radius : {0.5f, 0.01f, kNaN}) {
    g.Write<float>(node + 248, radius);
    env.Call(AddressOf(routine::BuildRadiusBounds), node, box);
    // Written so that NaN fails the comparison and takes the floor. Radius 0.01 also gives 0.0625,
    // so the first lanes become 0.9375 and 1.0625.
    const float m = radius > 0.0625f ? radius : 0.0625f;
    ExpectBits(box, {Diff(1, m), Diff(2, m), Diff(3, m), Diff(4, m)});
    ExpectBits(box + 16, {Sum(1, m), Sum(2, m), Sum(3, m), Sum(4, m)});
  }
}

}  // namespace
}  // namespace corvale::guest::render
