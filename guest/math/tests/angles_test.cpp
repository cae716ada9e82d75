/*
 * Checks the routines that turn heading and pitch in degrees into a direction and back, and the
 * arc functions that clamp their argument. Each test places its inputs in guest memory, calls the
 * routine by its address and reads the results back from there. The round-trip test feeds the
 * output of one routine to its inverse, so an error in either can fail it.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using AnglesTest = MathTest;

// Multiplies in double and rounds to float once, since the results are compared for exact
// equality.
float Degrees(double radians) { return static_cast<float>(radians * static_cast<double>(kInvAngleFactor)); }

TEST_F(AnglesTest, DirectionFromAnglesFollowsTheWorldAxes) {
  const u32 out = Vector(9, 9, 9, 7);
  // The x check below compares bits because -0.0f == 0.0f, so a float comparison would miss a lost
  // sign.
  env.Call(AddressOf(guest::math::routine::DirectionFromAngles), out, 0.0f, 0.0f);
  // x is the negated zero product; w is not written.
  EXPECT_EQ(W(out), 0x80000000u);
  EXPECT_EQ(F(out + 4), 1.0f);
  EXPECT_EQ(F(out + 8), 0.0f);
  EXPECT_EQ(F(out + 12), 7.0f);

  struct Case {
    float heading, pitch;
    Vec3 expected;
  };
  // The expected vector is (-sin h cos p, cos h cos p, sin p): for 270 and 45, x is 1 * 0.7071, y
  // is 0 and z is 0.7071.
  const Case cases[] = {
      {90, 0, {-1, 0, 0}},   // a quarter turn from +y towards -x
      {180, 0, {0, -1, 0}},  //
      {0, 90, {0, 0, 1}},    // straight up
      {0, -30, {0, 0.8660254f, -0.5f}},
      {270, 45, {0.70710677f, 0, 0.70710677f}},
  };
  for (const Case& c : cases) {
    env.Call(AddressOf(guest::math::routine::DirectionFromAngles), out, c.heading, c.pitch);
    EXPECT_THAT(ReadXyz(out), XyzNear(c.expected)) << c.heading << ", " << c.pitch;
  }
}

TEST_F(AnglesTest, HeadingFromDirectionWrapsHeadingsNotAboveTheThreshold) {
  struct Case {
    Vec3 direction;
    float heading;
  };
  const Case cases[] = {
      {{-1, 0, 0}, 90},
      {{0, -1, 0}, 180},
      {{1, 0, 0}, 270},  // -90 wrapped
      {{0, 1, 0}, 360},  // -0 equals the threshold and is wrapped too
      {{-1, 1, 5}, 45},  // z plays no part
  };
  for (const Case& c : cases) {
    const u32 v = Vector(c.direction[0], c.direction[1], c.direction[2]);
    EXPECT_NEAR(env.CallAt<float>(AddressOf(guest::math::routine::HeadingFromDirection), v), c.heading, 1e-4f) << c.heading;
  }
  // A NaN component has to reach the result, not turn into an ordinary heading.
  EXPECT_TRUE(std::isnan(env.CallAt<float>(AddressOf(guest::math::routine::HeadingFromDirection), Vector(std::nanf(""), 1, 0))));
}

TEST_F(AnglesTest, AnglesFromDirectionInvertsDirectionFromAngles) {
  // Pitches stay short of 90 and -90, where x and y vanish and the direction no longer holds a
  // heading.
  const float cases[][2] = {{30, 20}, {200, -45}, {359, 80}, {90, 0}};
  for (const auto& c : cases) {
    const u32 d = Scratch(16);
    env.Call(AddressOf(guest::math::routine::DirectionFromAngles), d, c[0], c[1]);
    const u32 heading = Scratch(4), pitch = Scratch(4);
    env.Call(AddressOf(guest::math::routine::AnglesFromDirection), d, heading, pitch);
    EXPECT_NEAR(F(heading), c[0], 1e-3f);
    EXPECT_NEAR(F(pitch), c[1], 1e-3f);
  }
}

TEST_F(AnglesTest, ClampedInverseTrigonometryClampsItsArgument) {
  struct Case {
    u32 routine_address;
    float x;
    float expected;
  };
  // NaN is expected to clamp to the lower bound -1, giving -90 for the arc sine and 180 for the
  // arc cosine.
  const Case cases[] = {
      {AddressOf(guest::math::routine::ClampedArcSine), 2.0f, Degrees(std::asin(1.0))},
      {AddressOf(guest::math::routine::ClampedArcSine), 1.0f, Degrees(std::asin(1.0))},
      {AddressOf(guest::math::routine::ClampedArcSine), -7.0f, Degrees(std::asin(-1.0))},
      {AddressOf(guest::math::routine::ClampedArcSine), std::nanf(""), Degrees(std::asin(-1.0))},
      {AddressOf(guest::math::routine::ClampedArcSine), 0.5f, Degrees(std::asin(0.5))},
      {AddressOf(guest::math::routine::ClampedArcCosine), 3.0f, 0.0f},
      {AddressOf(guest::math::routine::ClampedArcCosine), -1.5f, Degrees(std::acos(-1.0))},
      {AddressOf(guest::math::routine::ClampedArcCosine), std::nanf(""), Degrees(std::acos(-1.0))},
      {AddressOf(guest::math::routine::ClampedArcCosine), 0.25f, Degrees(std::acos(0.25))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<float>(c.routine_address, c.x), c.expected) << c.x;
  }
}

}  // namespace
}  // namespace corvale::guest::math::testing
