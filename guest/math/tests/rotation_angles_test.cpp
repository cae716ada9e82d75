/*
 * Checks the routines that build rotation rows from angles in degrees, and the one that turns such
 * rows back into angles. Fakes stand in for the sine and cosine routines where a test needs call
 * counts or exact values; the other tests compare the builders with each other, with the facing
 * direction, or through a round trip. Rows lie 16 bytes apart, and the builders fill the first
 * three floats of each.
 */
#include "guest/math/tests/math_test.h"
#include "guest/console/routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using RotationAnglesTest = MathTest;
using ::testing::ElementsAre;

TEST_F(RotationAnglesTest, ZeroAnglesGiveTheIdentityWithoutSinCos) {
  auto& sincos = env.FakeAt(AddressOf(guest::math::routine::SinCos));
  const u32 marker = 0x7F7F7F7F;
  const u32 out = Scratch(48, marker);
  env.Call(AddressOf(guest::math::routine::MatrixFromAngle), out, 0.0f);
  // Negative zero compares equal to zero, so it must take the shortcut as well.
  env.Call(AddressOf(guest::math::routine::MatrixFromTwoAnglesA), out, 0.0f, -0.0f);
  env.Call(AddressOf(guest::math::routine::MatrixFromThreeAngles), out, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(sincos.calls().empty());
  EXPECT_THAT(ReadXyz(out), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 32), ElementsAre(0.0f, 0.0f, 1.0f));
  // The fourth word of each row must keep the marker, so callers can hold other data there.
  for (u32 r = 0; r < 3; ++r) EXPECT_EQ(W(out + 16 * r + 12), marker);

  // A NaN angle does not take the shortcut.
  env.Call(AddressOf(guest::math::routine::MatrixFromAngle), out, std::nanf(""));
  // NaN compares unequal to zero, so the general path runs. The count covers the whole test, which
  // makes this the single call.
  EXPECT_EQ(sincos.calls().size(), 1u);
}

TEST_F(RotationAnglesTest, AQuarterTurnOfHeading) {
  // Fixed results of exactly 1 and 0 allow exact comparison and expose the layout: row 0 is (cos,
  // sin, 0) and row 1 is (-sin, cos, 0).
  env.FakeAt(AddressOf(guest::console::routine::Sine)).ReturnsFloat(1.0);
  env.FakeAt(AddressOf(guest::console::routine::Cosine)).ReturnsFloat(0.0);
  const u32 out = Scratch(48);
  env.Call(AddressOf(guest::math::routine::MatrixFromAngle), out, 90.0f);
  EXPECT_THAT(ReadXyz(out), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 16), ElementsAre(-1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(out + 32), ElementsAre(0.0f, 0.0f, 1.0f));
}

TEST_F(RotationAnglesTest, BuildersAgreeWhereTheirAnglesAgree) {
  const u32 one = Scratch(48), two = Scratch(48), three = Scratch(48);
  // Only the pitch zero: two SinCos calls, the heading's rows.
  env.Call(AddressOf(guest::math::routine::MatrixFromAngle), one, 35.0f);
  env.Call(AddressOf(guest::math::routine::MatrixFromTwoAnglesA), two, 35.0f, 0.0f);
  // Float equality treats 0 and -0 as equal, so a differing zero sign passes while any other
  // difference in a value fails.
  for (u32 r = 0; r < 3; ++r) EXPECT_EQ(ReadXyz(two + 16 * r), ReadXyz(one + 16 * r)) << "row " << r;
  // The roll zero: the two-angle rows (up to the sign of zeros).
  env.Call(AddressOf(guest::math::routine::MatrixFromTwoAnglesA), two, 35.0f, -20.0f);
  env.Call(AddressOf(guest::math::routine::MatrixFromThreeAngles), three, 35.0f, -20.0f, 0.0f);
  for (u32 r = 0; r < 3; ++r) EXPECT_EQ(ReadXyz(three + 16 * r), ReadXyz(two + 16 * r)) << "row " << r;
}

TEST_F(RotationAnglesTest, RowOneIsTheFacingDirection) {
  const u32 rows = Scratch(48), direction = Scratch(16);
  // The roll is nonzero although the direction routine takes no roll: turning about the facing
  // direction must leave row 1 alone.
  env.Call(AddressOf(guest::math::routine::MatrixFromThreeAngles), rows, 120.0f, 30.0f, 45.0f);
  env.Call(AddressOf(guest::math::routine::DirectionFromAngles), direction, 120.0f, 30.0f);
  EXPECT_THAT(ReadXyz(rows + 16), XyzNear(ReadXyz(direction)));
  // The rows are orthonormal.
  const Vec4 r0 = ReadVector(rows), r1 = ReadVector(rows + 16), r2 = ReadVector(rows + 32);
  // Leaves out the fourth elements, which are not part of the rotation.
  auto dot = [](const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  EXPECT_NEAR(dot(r0, r0), 1.0f, 1e-6f);
  EXPECT_NEAR(dot(r2, r2), 1.0f, 1e-6f);
  EXPECT_NEAR(dot(r0, r1), 0.0f, 1e-6f);
  EXPECT_NEAR(dot(r0, r2), 0.0f, 1e-6f);
  EXPECT_NEAR(dot(r1, r2), 0.0f, 1e-6f);
}

TEST_F(RotationAnglesTest, MatrixToAnglesRecoversTheThreeAngles) {
  // Headings avoid 0, which comes back as 360, and pitches stay short of the poles, where heading
  // and roll can no longer be told apart.
  const float cases[][3] = {{30, 20, 10}, {200, -45, -120}, {359, 80, 170}, {90, 0, 0}};
  for (const auto& c : cases) {
    const u32 rows = Scratch(48);
    env.Call(AddressOf(guest::math::routine::MatrixFromThreeAngles), rows, c[0], c[1], c[2]);
    const u32 angles = Scratch(12);
    // The three outputs go to separate addresses, placed side by side here so that they can be
    // read as one vector.
    env.Call(AddressOf(guest::math::routine::MatrixToAngles), rows, angles, angles + 4, angles + 8);
    EXPECT_THAT(ReadXyz(angles), XyzNear(Vec3{c[0], c[1], c[2]})) << c[0];
  }
}

TEST_F(RotationAnglesTest, MatrixToAnglesOfTheIdentity) {
  const u32 angles = Scratch(12);
  env.Call(AddressOf(guest::math::routine::MatrixToAngles), Identity(), angles, angles + 4, angles + 8);
  // atan2(-0, 1) is -0, which is not above the threshold and is wrapped.
  EXPECT_EQ(F(angles), 360.0f);
  EXPECT_EQ(F(angles + 4), 0.0f);
  // Checked as bits because a float comparison could not tell -0 from 0. The roll keeps its
  // negative zero, while the heading is wrapped to 360.
  EXPECT_EQ(W(angles + 8), 0x80000000u);
}

TEST_F(RotationAnglesTest, MatrixToAnglesTakesTheRollFromTheOtherPairAtAPole) {
  const u32 angles = Scratch(12);
  // m12 = 1: the pitch is exactly the pole angle.
  const u32 rows = Matrix({{0.6f, 0, 0, 0}, {0, 0, 1, 0}, {0.8f, 0, 0, 0}});
  // The matrix is not a full rotation: rows 0 and 2 hold values in column 0 alone. Their column 2
  // entries are zero, as at a true pole, and carry no roll.
  env.Call(AddressOf(guest::math::routine::MatrixToAngles), rows, angles, angles + 4, angles + 8);
  EXPECT_EQ(F(angles + 4), kPoleAngle);
  // The roll comes from column 0 of rows 2 and 0, as atan2(0.8, 0.6), about 0.927 radians or 53.13
  // degrees.
  EXPECT_EQ(F(angles + 8), static_cast<float>(std::atan2(0.8f, 0.6f)) * kInvAngleFactor);
}

}  // namespace
}  // namespace corvale::guest::math::testing
