/*
 * Checks the conversions between axis and angle, quaternion and rotation rows, and the frame built
 * around a direction. Routines are held against each other: a quaternion made from an axis must
 * give the rows Mat33FromAxisAngle gives, and MatrixToQuat must return the quaternion that made
 * its rows. A sign convention changed in one of them therefore shows up as a disagreement with
 * another. A quaternion and its negative count as the same rotation.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using QuaternionFramesTest = MathTest;
using ::testing::ElementsAre;

TEST_F(QuaternionFramesTest, QuatFromAxisAngleNegatesTheAxis) {
  const u32 q = Scratch(16);
  env.Call(AddressOf(guest::math::routine::QuatFromAxisAngle), q, Vector(0, 0, 1), 0.0f);
  EXPECT_THAT(ReadVector(q), ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));
  // ElementsAre accepts -0 as 0, so only the raw word shows that the axis was negated.
  EXPECT_EQ(W(q + 8), 0x80000000u);  // -(1 * 0)

  // Four separate floats: a 4-byte aligned quaternion is fine.
  const u32 odd = env.Alloc(20) + 4;
  // Half of 180 degrees has sine 1 and cosine 0, which leaves the negated axis and w = 0.
  env.Call(AddressOf(guest::math::routine::QuatFromAxisAngle), odd, Vector(0.6f, 0.8f, 0), 180.0f);
  EXPECT_THAT(ReadVector(odd), VecNear(Vec4{-0.6f, -0.8f, 0, 0}));
}

TEST_F(QuaternionFramesTest, QuatToMatrixMatchesTheAxisAngleRotation) {
  const u32 rows = Scratch(48);
  env.Call(AddressOf(guest::math::routine::QuatToMatrix), rows, Vector(0, 0, 0, 1));
  EXPECT_THAT(ReadXyz(rows), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(rows + 16), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(rows + 32), ElementsAre(0.0f, 0.0f, 1.0f));
  for (u32 r = 0; r < 3; ++r) EXPECT_EQ(W(rows + 16 * r + 12), 0x7F7F7F7Fu) << "row " << r << " keeps its w";

  const u32 axis = Vector(0.48f, 0.6f, 0.64f);
  const u32 q = Scratch(16), expected = Scratch(64);
  env.Call(AddressOf(guest::math::routine::QuatFromAxisAngle), q, axis, 70.0f);
  // The negated axis in q and the row layout used here have to cancel for the rows to match the
  // direct rotation.
  env.Call(AddressOf(guest::math::routine::QuatToMatrix), rows, q);
  env.Call(AddressOf(guest::math::routine::Mat33FromAxisAngle), expected, axis, 70.0f);
  for (u32 r = 0; r < 3; ++r) EXPECT_THAT(ReadXyz(rows + 16 * r), XyzNear(ReadXyz(expected + 16 * r))) << r;
}

TEST_F(QuaternionFramesTest, MatrixToQuatBranches) {
  const u32 q = Scratch(16);
  env.Call(AddressOf(guest::math::routine::MatrixToQuat), Identity(), q);
  EXPECT_THAT(ReadVector(q), ElementsAre(0.0f, 0.0f, 0.0f, 1.0f));

  // A half turn about x: the largest diagonal element is x's.
  env.Call(AddressOf(guest::math::routine::MatrixToQuat), Matrix({{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}}), q);
  EXPECT_THAT(ReadVector(q), ElementsAre(1.0f, 0.0f, 0.0f, 0.0f));

  // Ties keep the smaller index.
  const u32 tie = Scratch(16);
  // The trace is -1, so the largest diagonal element decides, and x and y tie at 0. Taking x gives
  // sqrt(1 + 0 - 0 + 1) / 2 = 0.7071 in the first element; taking y would put 0 there.
  env.Call(AddressOf(guest::math::routine::MatrixToQuat), Matrix({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, -1, 0}}), tie);
  EXPECT_FLOAT_EQ(F(tie), 0.70710677f);
}

TEST_F(QuaternionFramesTest, MatrixToQuatInvertsQuatToMatrix) {
  // For a unit quaternion the trace is 4w^2 - 1. The first case gives about 2.44, while w = 0.3 or
  // -0.3 gives -0.64 and leads to the choice by largest diagonal element.
  const Vec4 cases[] = {
      {0.1f, 0.2f, 0.3f, 0.9273618f},    // trace branch
      {0.9f, 0.3f, 0.1f, 0.3f},          // x largest
      {0.1f, -0.9f, 0.3f, 0.3f},         // y largest
      {-0.3f, 0.1f, 0.9f, -0.3f},        // z largest, negative w
  };
  for (const Vec4& c : cases) {
    const float n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    const Vec4 unit = {c[0] / n, c[1] / n, c[2] / n, c[3] / n};
    const u32 rows = Scratch(48), q = Scratch(16);
    env.Call(AddressOf(guest::math::routine::QuatToMatrix), rows, Vector(unit));
    env.Call(AddressOf(guest::math::routine::MatrixToQuat), rows, q);
    Vec4 back = ReadVector(q);
    // The rows cannot tell q from -q. A negative dot product means the other sign came back, as
    // when a positive root is taken for y in the third case, so it is flipped before comparing.
    if (back[0] * unit[0] + back[1] * unit[1] + back[2] * unit[2] + back[3] * unit[3] < 0) {
      for (float& e : back) e = -e;  // the same rotation
    }
    EXPECT_THAT(back, VecNear(unit)) << c[0];
  }
}

// The direction becomes row 1, row 0 is direction x reference, and row 2 is row 0 x direction. For
// (1, 0, 0) with reference (0, 0, 1) that gives (0, -1, 0) and then (0, 0, 1).
TEST_F(QuaternionFramesTest, FrameFromDirectionChoosesAReferenceAxis) {
  struct Case {
    Vec3 d;
    Vec3 row0, row2;
  };
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   // reference (0, -1, 0)
      {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},   // reference (0, 1, 0)
      {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}},   // reference (0, 0, 1)
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // heading zero: the identity
  };
  for (const Case& c : cases) {
    const u32 d = Vector(c.d[0], c.d[1], c.d[2], 5);
    const u32 out = Scratch(48);
    env.Call(AddressOf(guest::math::routine::FrameFromDirection), out, d);
    EXPECT_EQ(ReadVector(out + 16), ReadVector(d));  // w included
    EXPECT_THAT(ReadXyz(out), XyzNear(c.row0));
    EXPECT_THAT(ReadXyz(out + 32), XyzNear(c.row2));
  }

  // Any unit direction gives an orthonormal frame.
  const u32 out = Scratch(48);
  env.Call(AddressOf(guest::math::routine::FrameFromDirection), out, Vector(0.48f, 0.6f, 0.64f));
  // With the z reference, row 0 is (0.6, -0.48, 0) scaled to unit length, about (0.781, -0.625,
  // 0).
  const Vec4 r0 = ReadVector(out), r2 = ReadVector(out + 32);
  EXPECT_NEAR(r0[0] * r0[0] + r0[1] * r0[1] + r0[2] * r0[2], 1.0f, 1e-6f);
  EXPECT_NEAR(r2[0] * r2[0] + r2[1] * r2[1] + r2[2] * r2[2], 1.0f, 1e-6f);
  EXPECT_NEAR(r0[0] * 0.48f + r0[1] * 0.6f + r0[2] * 0.64f, 0.0f, 1e-6f);
  EXPECT_NEAR(r0[2], 0.0f, 1e-7f);  // row 0 is horizontal for the z reference
}

}  // namespace
}  // namespace corvale::guest::math::testing
