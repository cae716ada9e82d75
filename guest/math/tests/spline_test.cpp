#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using SplineTest = MathTest;
using ::testing::ElementsAre;

TEST_F(SplineTest, SolveQuadratic) {
  struct Case {
    float a, b, c;
    u32 result;
    float root1, root2;
  };
  const Case cases[] = {
      {1, -3, 2, 1, 2, 1},   // root 1 takes +sqrt(D)
      {-1, 3, -2, 1, 1, 2},  // for a < 0 root 1 is the smaller
      {1, 0, 1, 0, 0, 0},    // no real root
      {0, 2, -4, 1, 2, 2},   // linear
      {0, 0, 5, 0, 0, 0},    // nothing to solve
      {1, 2, 1, 1, -1, -1},  // D = 0
  };
  for (const Case& c : cases) {
    const u32 roots = Scratch(8);
    // The roots go in the fourth and fifth positions, after the three floats.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SolveQuadratic), c.a, c.b, c.c, roots, roots + 4), c.result) << c.a << c.b << c.c;
    EXPECT_EQ(F(roots), c.root1);
    EXPECT_EQ(F(roots + 4), c.root2);
  }
}

class BlendPointsTest : public MathTest {
 protected:
  // Points (k, 10 k, 100 k) for k = 0 .. count - 1 at a 16-byte stride.
  u32 Points(u32 count) {
    const u32 a = env.Alloc(16 * count);
    for (u32 k = 0; k < count; ++k) WriteVector(a + 16 * k, {float(k), 10.0f * k, 100.0f * k, 0});
    return a;
  }
  u32 Weights(const Vec4& w) { return Vector(w); }
  Vec3 Blend(s32 i, const Vec4& w, u32 points, s32 count, s32 stride) {
    const u32 out = Scratch(16);
    env.Call(AddressOf(guest::math::routine::BlendFourPoints), i, Weights(w), points, count, stride, out);
    return ReadXyz(out);
  }
};

TEST_F(BlendPointsTest, UsesPointsIMinusTwoToIPlusOneClamped) {
  const u32 points = Points(5);
  EXPECT_THAT(Blend(2, {1, 0, 0, 0}, points, 5, 16), ElementsAre(0.0f, 0.0f, 0.0f));
  EXPECT_THAT(Blend(2, {0, 0, 0, 1}, points, 5, 16), ElementsAre(3.0f, 30.0f, 300.0f));
  EXPECT_THAT(Blend(2, {0.25f, 0.25f, 0.25f, 0.25f}, points, 5, 16), ElementsAre(1.5f, 15.0f, 150.0f));
  // i = 0 uses points 0, 0, 0, 1.
  EXPECT_THAT(Blend(0, {1, 2, 4, 8}, points, 5, 16), ElementsAre(8.0f, 80.0f, 800.0f));
  // i = count uses points 3, 4, 4, 4.
  EXPECT_THAT(Blend(5, {1, 2, 4, 8}, points, 5, 16), ElementsAre(3.0f + 56.0f, 590.0f, 5900.0f));
}

TEST_F(BlendPointsTest, ANegativeStrideWalksBackwards) {
  const u32 points = Points(4);
  // From the last point backwards: index k is point 3 - k.
  EXPECT_THAT(Blend(2, {1, 0, 0, 0}, points + 48, 4, -16), ElementsAre(3.0f, 30.0f, 300.0f));
  EXPECT_THAT(Blend(2, {0, 0, 0, 1}, points + 48, 4, -16), ElementsAre(0.0f, 0.0f, 0.0f));
}

TEST_F(SplineTest, EvaluateSplineWeighsFourClampedPoints) {
  const u32 points = env.Alloc(64);
  for (u32 k = 0; k < 4; ++k) WriteVector(points + 16 * k, {float(k), 0, 0, 0});
  const u32 out = Scratch(16);
  // t = 0 weighs the points i - 2, i - 1, i by 1/6, 2/3, 1/6.
  env.Call(AddressOf(guest::math::routine::EvaluateSpline), 0.0f, 2, 0x5EEDu, points, 4, 16, out);
  EXPECT_NEAR(F(out), 1.0f, 1e-6f);
  // Segment 0: indices -2 and -1 clamp to 0.
  env.Call(AddressOf(guest::math::routine::EvaluateSpline), 1.0f, 0, 0u, points, 4, 16, out);
  EXPECT_NEAR(F(out), 1.0f / 6.0f, 1e-6f);
  // One point: the sum of the weights times it.
  const u32 single = Vector(2, 4, 6);
  env.Call(AddressOf(guest::math::routine::EvaluateSpline), 0.3f, 1, 0u, single, 1, 16, out);
  EXPECT_THAT(ReadXyz(out), XyzNear(Vec3{2, 4, 6}));
}

TEST_F(SplineTest, MatrixToAxisAngle) {
  const u32 axis = Scratch(16), angle = Scratch(4);
  env.Call(AddressOf(guest::math::routine::MatrixToAxisAngle), Identity(), axis, angle);
  EXPECT_THAT(ReadXyz(axis), ElementsAre(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(F(angle), 0.0f);

  const u32 rows = Scratch(64);
  env.Call(AddressOf(guest::math::routine::Mat33FromAxisAngle), rows, Vector(0.6f, 0, 0.8f), 50.0f);
  env.Call(AddressOf(guest::math::routine::MatrixToAxisAngle), rows, axis, angle);
  // The axis comes back up to its sign, which goes with the angle's.
  const Vec3 a = ReadXyz(axis);
  const float sign = a[0] < 0 ? -1.0f : 1.0f;
  EXPECT_THAT((Vec3{sign * a[0], sign * a[1], sign * a[2]}), XyzNear(Vec3{0.6f, 0, 0.8f}));
  EXPECT_NEAR(F(angle), 50.0f, 1e-3f);
}

}  // namespace
}  // namespace corvale::guest::math::testing
