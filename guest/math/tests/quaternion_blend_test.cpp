/*
 * Checks the guest's spherical blend of two quaternions and the conversions from a quaternion to
 * an axis with an angle and to three angles. Quaternions are stored x, y, z, w. The blend is taken
 * through its cases: the two end weights, equal inputs, opposite signs and a general arc. The
 * conversion to angles ends a chain of three routines, so its result depends on the two before it
 * as well.
 */
#include "guest/math/tests/math_test.h"
#include "guest/console/routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using QuaternionBlendTest = MathTest;
using ::testing::ElementsAre;

TEST_F(QuaternionBlendTest, SlerpAtTheEndsReturnsTheInputsBitForBit) {
  const u32 q0 = Vector(0.6f, 0, 0, 0.8f), q1 = Vector(-0.6f, 0, 0, -0.8f);
  // A float comparison treats -0 and +0 as equal, so the sign is planted as a raw word and the
  // results are compared as words.
  g.Write<u32>(q0 + 4, 0x80000000);  // -0 stays -0
  const u32 out = Scratch(16);
  env.Call(AddressOf(guest::math::routine::QuatSlerp), out, q0, q1, 0.0f);
  for (u32 k = 0; k < 16; k += 4) EXPECT_EQ(W(out + k), W(q0 + k));
  // q1 is -q0, the same rotation, yet at weight 1 its own signs must come back and not the negated
  // form used inside the blend.
  env.Call(AddressOf(guest::math::routine::QuatSlerp), out, q0, q1, 1.0f);
  for (u32 k = 0; k < 16; k += 4) EXPECT_EQ(W(out + k), W(q1 + k));
}

TEST_F(QuaternionBlendTest, SlerpOfEqualInputsSkipsTheBlend) {
  auto& arc_cosine = env.FakeAt(AddressOf(guest::console::routine::ArcCosine));
  const u32 q0 = Vector(0, 0.6f, 0, 0.8f), q1 = Vector(-0.0f, 0.6f, 0, 0.8f);
  const u32 out = Scratch(16);
  // The inputs differ only in the sign of a zero, which still counts as equal. The fake arc cosine
  // records no call, so the angle between them was never computed.
  env.Call(AddressOf(guest::math::routine::QuatSlerp), out, q0, q1, 0.3f);
  EXPECT_EQ(W(out), 0u);  // q0's +0, though q1 holds -0
  EXPECT_THAT(ReadVector(out), ElementsAre(0.0f, 0.6f, 0.0f, 0.8f));
  EXPECT_TRUE(arc_cosine.calls().empty());
}

TEST_F(QuaternionBlendTest, SlerpOfOppositeQuaternionsTakesTheShortWay) {
  // q and -q are one rotation: the second is negated and the small-angle
  // blend gives q back.
  const u32 out = Scratch(16);
  env.Call(AddressOf(guest::math::routine::QuatSlerp), out, Vector(0.6f, 0, 0, 0.8f), Vector(-0.6f, 0, 0, -0.8f), 0.25f);
  EXPECT_THAT(ReadVector(out), VecNear(Vec4{0.6f, 0, 0, 0.8f}));
}

TEST_F(QuaternionBlendTest, SlerpBlendsOnTheSphere) {
  // Quarter turns apart (dot 0): equal weights at t = 0.5 and a unit result.
  const u32 out = Scratch(16);
  env.Call(AddressOf(guest::math::routine::QuatSlerp), out, Vector(0, 0, 0, 1), Vector(0, 0, 1, 0), 0.5f);
  EXPECT_THAT(ReadVector(out), VecNear(Vec4{0, 0, 0.70710677f, 0.70710677f}));

  // A third of the way along a 90 degree arc.
  const float h = 0.70710677f;
  env.Call(AddressOf(guest::math::routine::QuatSlerp), out, Vector(0, 0, 0, 1), Vector(h, 0, 0, h), 1.0f / 3.0f);
  // A 90 degree rotation is only 45 degrees of arc between quaternions, so a third of it is 15
  // degrees, or pi / 12.
  const float angle = static_cast<float>(std::numbers::pi / 12);
  EXPECT_THAT(ReadVector(out), VecNear(Vec4{std::sin(angle), 0, 0, std::cos(angle)}));

  // out may be an input.
  const u32 q0 = Vector(0, 0, 0, 1);
  env.Call(AddressOf(guest::math::routine::QuatSlerp), q0, q0, Vector(0, 0, 1, 0), 0.5f);
  EXPECT_THAT(ReadVector(q0), VecNear(Vec4{0, 0, 0.70710677f, 0.70710677f}));
}

TEST_F(QuaternionBlendTest, QuatToAxisAngle) {
  const u32 marker = 0x7F7F7F7F;
  const u32 axis = Scratch(16, marker), angle = Scratch(4);
  // The identity has no axis of its own; +z is supplied and the fourth word stays untouched,
  // unlike in the general case below, which writes w as well.
  env.Call(AddressOf(guest::math::routine::QuatToAxisAngle), Vector(0, 0, 0, 1), axis, angle);
  EXPECT_THAT(ReadXyz(axis), ElementsAre(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(W(axis + 12), marker);
  EXPECT_EQ(F(angle), 0.0f);

  // (0, 0, sin a, cos a): axis +z with w = cos a / sin a, angle 2 acos(cos a).
  const float a = 0.5f;
  env.Call(AddressOf(guest::math::routine::QuatToAxisAngle), Vector(0, 0, std::sin(a), std::cos(a)), axis, angle);
  EXPECT_THAT(ReadVector(axis), VecNear(Vec4{0, 0, 1, std::cos(a) / std::sin(a)}));
  EXPECT_NEAR(F(angle), kAxisAngleFactor * a * kInvAngleFactor, 1e-3f);
}

TEST_F(QuaternionBlendTest, QuatToAnglesGoesThroughTheRotationRows) {
  const u32 rows = Scratch(48), q = Scratch(16), angles = Scratch(12);
  env.Call(AddressOf(guest::math::routine::MatrixFromThreeAngles), rows, 40.0f, 25.0f, -60.0f);
  // MatrixToQuat and QuatToAngles take their source first, while MatrixFromThreeAngles takes its
  // destination first.
  env.Call(AddressOf(guest::math::routine::MatrixToQuat), rows, q);
  env.Call(AddressOf(guest::math::routine::QuatToAngles), q, angles);
  EXPECT_THAT(ReadXyz(angles), XyzNear(Vec3{40, 25, -60}));
}

}  // namespace
}  // namespace corvale::guest::math::testing
