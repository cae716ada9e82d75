// Bit-exact cases for the routines whose rounding is fixed: fused
// multiply-adds where a routine fuses, and strict or non-strict bounds.
// Expected bits come from a fused multiply-add and single products computed here; every
// table holds inputs on which fused and separate rounding differ, and checks
// that it does.
#include <cstdint>
#include <vector>

#include "guest/math/tests/math_test.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::math::testing {
namespace {

// Deterministic floats of mixed magnitude with full mantissas, so that
// products are rarely exact.
class Floats {
 public:
  float Next(float low, float high) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    const float unit = static_cast<float>(state_ >> 40) / static_cast<float>(1u << 24);
    return low + (high - low) * unit;
  }

 private:
  uint64_t state_ = 0x5EED;
};

class RoundingTest : public MathTest {};

TEST_F(RoundingTest, QuatMultiplyFusesEachComponentInTermOrder) {
  Floats r;
  int differs = 0;
  for (int n = 0; n < 32; ++n) {
    Vec4 a, b;
    for (float& x : a) x = r.Next(-1.5f, 1.5f);
    for (float& x : b) x = r.Next(-1.5f, 1.5f);
    // out = b a: each component a chain over the four products in the order
    // written, the first product rounded on its own.
    const Vec4 fused = {
        qel::FusedMultiplyAdd(-b[2], a[1], qel::FusedMultiplyAdd(b[1], a[2], qel::FusedMultiplyAdd(b[0], a[3], b[3] * a[0]))),
        qel::FusedMultiplyAdd(b[2], a[0], qel::FusedMultiplyAdd(b[1], a[3], qel::FusedMultiplyAdd(-b[0], a[2], b[3] * a[1]))),
        qel::FusedMultiplyAdd(b[2], a[3], qel::FusedMultiplyAdd(-b[1], a[0], qel::FusedMultiplyAdd(b[0], a[1], b[3] * a[2]))),
        qel::FusedMultiplyAdd(-b[2], a[2], qel::FusedMultiplyAdd(-b[1], a[1], qel::FusedMultiplyAdd(-b[0], a[0], b[3] * a[3]))),
    };
    const Vec4 separate = {
        b[3] * a[0] + b[0] * a[3] + b[1] * a[2] - b[2] * a[1],
        b[3] * a[1] - b[0] * a[2] + b[1] * a[3] + b[2] * a[0],
        b[3] * a[2] + b[0] * a[1] - b[1] * a[0] + b[2] * a[3],
        b[3] * a[3] - b[0] * a[0] - b[1] * a[1] - b[2] * a[2],
    };
    const u32 out = Scratch(16);
    env.Call(AddressOf(guest::math::routine::QuatMultiply), out, Vector(a), Vector(b));
    for (u32 k = 0; k < 4; ++k) {
      EXPECT_EQ(W(out + 4 * k), Bits(fused[k])) << "case " << n << " element " << k;
      differs += Bits(fused[k]) != Bits(separate[k]);
    }
  }
  EXPECT_GT(differs, 0) << "the table does not tell fused from separate rounding";
}

TEST_F(RoundingTest, Mat33FromAxisAngleFusesWithRoundedProducts) {
  Floats r;
  int differs = 0;
  for (int n = 0; n < 24; ++n) {
    const float angle = r.Next(-170.0f, 170.0f);
    float x = r.Next(-1, 1), y = r.Next(-1, 1), z = r.Next(-1, 1);
    const float length = std::sqrt(x * x + y * y + z * z);
    x /= length, y /= length, z /= length;
    const u32 sc = env.Alloc(8);
    env.Call(AddressOf(guest::math::routine::SinCos), angle, sc, sc + 4);
    const float s = F(sc), c = F(sc + 4);
    const float k = 1.0f - c;
    const float fused[9] = {
        qel::FusedMultiplyAdd(1.0f - x * x, c, x * x), qel::FusedMultiplyAdd(x * y, k, z * s),  qel::FusedMultiplyAdd(z * x, k, -(y * s)),
        qel::FusedMultiplyAdd(x * y, k, -(z * s)),     qel::FusedMultiplyAdd(1.0f - y * y, c, y * y), qel::FusedMultiplyAdd(z * y, k, x * s),
        qel::FusedMultiplyAdd(z * x, k, y * s),        qel::FusedMultiplyAdd(z * y, k, -(x * s)), qel::FusedMultiplyAdd(1.0f - z * z, c, z * z),
    };
    const float separate[9] = {
        (1.0f - x * x) * c + x * x, (x * y) * k + z * s, (z * x) * k - y * s,
        (x * y) * k - z * s,        (1.0f - y * y) * c + y * y, (z * y) * k + x * s,
        (z * x) * k + y * s,        (z * y) * k - x * s, (1.0f - z * z) * c + z * z,
    };
    const u32 out = Scratch(64);
    env.Call(AddressOf(guest::math::routine::Mat33FromAxisAngle), out, Vector(x, y, z), angle);
    for (u32 i = 0; i < 9; ++i) {
      EXPECT_EQ(W(out + 16 * (i / 3) + 4 * (i % 3)), Bits(fused[i])) << "case " << n << " element " << i;
      differs += Bits(fused[i]) != Bits(separate[i]);
    }
  }
  EXPECT_GT(differs, 0) << "the table does not tell fused from separate rounding";
}

// A 2x2 block [[a, b], [c, d]] in an otherwise unit matrix: its inverse is
// (d, -b, -c, a) / (a d - b c), where the determinant is a fused
// multiply-subtract (a d exact, b c rounded), reached through the row-0
// expansion (block at the top) or through a 2x2 minor of two lower rows
// (block at the bottom).
TEST_F(RoundingTest, Mat44InverseFusesItsMinorsAndItsExpansion) {
  struct Case {
    float a, b, c, d;
  };
  std::vector<Case> cases = {{1.0f + 0x1p-12f, 1.0f, 1.0f, 1.0f + 0x1p-12f}, {3.0f, 1.1f, 2.7f, 1.0f + 0x1p-11f}};
  Floats r;
  for (int n = 0; n < 12; ++n) cases.push_back({r.Next(0.5f, 2), r.Next(-2, 2), r.Next(-2, 2), r.Next(0.5f, 2)});
  int differs = 0;
  for (const Case& c : cases) {
    const float det = qel::FusedMultiplyAdd(c.a, c.d, -(c.b * c.c));
    const float s = 1.0f / det;
    const float expected[4] = {c.d * s, -c.b * s, -c.c * s, c.a * s};
    differs += Bits(det) != Bits(c.a * c.d - c.b * c.c);
    for (const u32 at : {0u, 2u}) {
      Vec4 rows[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
      rows[at][at] = c.a, rows[at][at + 1] = c.b, rows[at + 1][at] = c.c, rows[at + 1][at + 1] = c.d;
      const u32 out = Scratch(64);
      env.Call(AddressOf(guest::math::routine::Mat44Inverse), out, Matrix({rows[0], rows[1], rows[2], rows[3]}));
      for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(W(out + 16 * (at + i / 2) + 4 * (at + i % 2)), Bits(expected[i]))
            << c.a << " " << c.b << " " << c.c << " " << c.d << " block at " << at << " element " << i;
      }
    }
  }
  EXPECT_GT(differs, 0) << "the table does not tell fused from separate rounding";
}

TEST_F(RoundingTest, SolveQuadraticFusesItsDiscriminant) {
  Floats r;
  int differs = 0;
  for (int n = 0; n < 32; ++n) {
    const float a = r.Next(0.25f, 4), c = r.Next(-4, 1);
    // b close to 2 sqrt(a c) when c > 0, so that b b and 4 a c nearly cancel.
    const float b = c > 0 ? std::sqrt(4 * a * c) * r.Next(1.0f, 1.001f) : r.Next(-4, 4);
    const float four_ac = (a * c) * 4.0f;
    const float d = qel::FusedMultiplyAdd(b, b, -four_ac);
    differs += Bits(d) != Bits(b * b - four_ac);
    const u32 roots = Scratch(8);
    const u32 found = env.Call<u32>(AddressOf(guest::math::routine::SolveQuadratic), a, b, c, roots, roots + 4);
    if (d < 0.0f) {
      EXPECT_EQ(found, 0u) << n;
      continue;
    }
    const float q = std::sqrt(d);
    const float k = 1.0f / (a * 2.0f);
    EXPECT_EQ(found, 1u) << n;
    EXPECT_EQ(W(roots), Bits((q - b) * k)) << a << " " << b << " " << c;
    EXPECT_EQ(W(roots + 4), Bits(k * (-b - q))) << a << " " << b << " " << c;
  }
  EXPECT_GT(differs, 0) << "the table does not tell fused from separate rounding";
}

// A ray through a sphere's centre: m2 = d2 - b b, fused, is the rounding
// error of d2, and reaches the entry distance through s = sqrt(r2 - m2).
TEST_F(RoundingTest, RaySphereFusesTheSquaredDistanceToTheLine) {
  Floats r;
  int differs = 0;
  for (int n = 0; n < 32; ++n) {
    const float cx = r.Next(2, 9), radius = r.Next(0.5f, 1.5f);
    const float d2 = cx * cx;
    const float m2 = qel::FusedMultiplyAdd(-cx, cx, d2);
    const float r2 = radius * radius;
    const float t = cx - std::sqrt(r2 - m2);
    differs += Bits(t) != Bits(cx - std::sqrt(r2 - (d2 - cx * cx)));
    const u32 ray = Ray({0, 0, 0}, {1, 0, 0}, 100);
    const u32 inside = Scratch(4), distance = Scratch(4);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereDistance), ray, Vector(cx, 0, 0, radius), inside, distance), 1u);
    EXPECT_EQ(W(distance), Bits(t)) << cx << " " << radius;
  }
  EXPECT_GT(differs, 0) << "the table does not tell fused from separate rounding";
}

// The contact's position along a segment, s = (t d1 + d2) / L2, takes its
// product-sum with one rounding. With the segment from the origin along +x
// (L2 = 1, d1 = m.x, d2 = P.x) the contact's x is s, and the motion's y of
// exactly 1 from y = 0 puts t in the centre's y.
TEST_F(RoundingTest, TheSegmentSweepFusesTheContactPosition) {
  Floats r;
  int differs = 0;
  int hits = 0;
  for (int n = 0; n < 32; ++n) {
    const float px = r.Next(0.2f, 0.8f), end_x = px + r.Next(-0.5f, 0.5f);
    const u32 motion = env.Alloc(64);
    WriteVector(motion, {px, 0, 1, 0});
    WriteVector(motion + 16, {end_x, 1, -2, 0});
    WriteVector(motion + 32, {0, 0, 0, 0});
    g.Write<float>(motion + 48, 1);
    const u32 hit = Scratch(64);
    if (env.Call<u32>(AddressOf(guest::math::routine::SweptSphereVsSegment), Vector(px, 0, 1, 0.5f), motion, Vector(1, 0, 0),
                      Vector(0, 0, 0), hit) == 0) {
      continue;
    }
    ++hits;
    const float t = F(hit + 4);
    const float mx = end_x - px;
    EXPECT_EQ(W(hit + 16), Bits(qel::FusedMultiplyAdd(t, mx, px))) << px << " " << end_x;
    differs += Bits(qel::FusedMultiplyAdd(t, mx, px)) != Bits(t * mx + px);
  }
  EXPECT_GT(hits, 16);
  EXPECT_GT(differs, 0) << "the table does not tell fused from separate rounding";
}

// The box sweep's touching test is non-strict: a sphere whose distance to a
// face plane is exactly r + epsilon touches it at the start.
TEST_F(RoundingTest, TheBoxSweepTouchesAtExactlyRadiusPlusEpsilon) {
  const float reach = 0.5f + 0x1p-20f;  // r + epsilon, and 1 + reach is exact
  const float radius = reach - kEpsilon;
  ASSERT_EQ(radius + kEpsilon, reach);
  const u32 box = Box({-1, -1, -1}, {1, 1, 1});
  for (const auto& [start, touching] : {std::pair{-(1.0f + reach), true},
                                        std::pair{std::nextafter(-(1.0f + reach), -2.0f), false}}) {
    const u32 motion = env.Alloc(64);
    WriteVector(motion, {start, 0, 0, 0});
    WriteVector(motion + 16, {start + 10, 0, 0, 0});
    WriteVector(motion + 32, {1, 0, 0, 0});
    g.Write<float>(motion + 48, 10);
    const u32 hit = Scratch(64);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsBox), Vector(start, 0, 0, radius), motion, box, hit), 1u);
    EXPECT_EQ(g.Read<u8>(hit + 52), touching ? 1 : 0) << start;
    EXPECT_EQ(touching, F(hit + 48) == 0.0f) << start;
  }
}

// Slerp blends on the sphere only when 1 - d lies strictly above the
// tolerance; at exactly the tolerance the blend is linear.
TEST_F(RoundingTest, SlerpBlendsLinearlyAtExactlyTheTolerance) {
  const float tolerance = 0x1p-10f;
  env.PutTitle<float>(guest::core::title::kMathConstTolerance, tolerance);
  for (const auto& [w, linear] : {std::pair{1.0f - tolerance, true}, std::pair{1.0f - 2 * tolerance, false}}) {
    const float z = std::sqrt(1.0f - w * w);
    const u32 out = Scratch(16);
    env.Call(AddressOf(guest::math::routine::QuatSlerp), out, Vector(0, 0, 0, 1), Vector(0, 0, z, w), 0.5f);
    EXPECT_EQ(F(out + 8) == 0.5f * z, linear) << w;
    EXPECT_NEAR(F(out + 8), 0.5f * z, 1e-3f) << w;
  }
}

}  // namespace
}  // namespace corvale::guest::math::testing
