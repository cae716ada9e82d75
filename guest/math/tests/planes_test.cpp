/*
 * Checks the guest routines that build the six planes of a view volume, recover the view angles
 * from them and find the point shared by three planes. A plane is a normal and a distance d with n
 * . p = d on the plane, and the builders' normals point into the volume. The six planes lie 16
 * bytes apart: near, far, then two pairs of sides. FrustumViewAngles takes that block as the
 * builder left it.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using PlanesTest = MathTest;
using ::testing::ElementsAre;

TEST_F(PlanesTest, OrthoFrustumPlanesBoundABox) {
  const u32 out = Scratch(96);
  env.Call(AddressOf(guest::math::routine::OrthoFrustumPlanes), out, 1.0f, 100.0f, -5.0f, 5.0f, 4.0f, -4.0f);
  // Inside means n . p >= d. The far plane (0, -1, 0, -100) therefore reads -y >= -100, or y <=
  // 100.
  const Vec4 expected[6] = {{0, 1, 0, 1}, {0, -1, 0, -100}, {1, 0, 0, -5},
                            {-1, 0, 0, -5}, {0, 0, -1, -4}, {0, 0, 1, -4}};
  for (u32 i = 0; i < 6; ++i) EXPECT_EQ(ReadVector(out + 16 * i), expected[i]) << "plane " << i;
}

TEST_F(PlanesTest, PerspectiveFrustumPlanesLeanByHalfTheViewAngles) {
  const u32 out = Scratch(96);
  env.Call(AddressOf(guest::math::routine::PerspectiveFrustumPlanes), out, 0.0f, 60.0f, 1.0f, 100.0f);
  EXPECT_EQ(ReadVector(out + 32), (Vec4{1, 0, 0, 0}));
  EXPECT_EQ(ReadVector(out + 48), (Vec4{-1, 0, 0, 0}));
  // Half of 60 degrees gives sin 30 = 0.5 and cos 30 = 0.866. The sides pass through the origin,
  // so their distance is 0.
  EXPECT_THAT(ReadVector(out + 64), VecNear(Vec4{0, 0.5f, -0.8660254f, 0}));
  EXPECT_THAT(ReadVector(out + 80), VecNear(Vec4{0, 0.5f, 0.8660254f, 0}));
  EXPECT_EQ(ReadVector(out), (Vec4{0, 1, 0, 1}));
  EXPECT_EQ(ReadVector(out + 16), (Vec4{0, -1, 0, -100}));

  env.Call(AddressOf(guest::math::routine::PerspectiveFrustumPlanes), out, 90.0f, 60.0f, 1.0f, 100.0f);
  EXPECT_THAT(ReadVector(out + 32), VecNear(Vec4{0.70710677f, 0.70710677f, 0, 0}));
  EXPECT_THAT(ReadVector(out + 48), VecNear(Vec4{-0.70710677f, 0.70710677f, 0, 0}));
}

TEST_F(PlanesTest, FrustumViewAnglesRecoverTheBuildersAngles) {
  const float cases[][2] = {{90, 60}, {45, 120}, {10, 170}};
  for (const auto& c : cases) {
    const u32 planes = Scratch(96);
    env.Call(AddressOf(guest::math::routine::PerspectiveFrustumPlanes), planes, c[0], c[1], 1.0f, 10.0f);
    const u32 a1 = Scratch(4), a2 = Scratch(4);
    env.Call(AddressOf(guest::math::routine::FrustumViewAngles), planes, a1, a2);
    EXPECT_NEAR(F(a1), c[0], 1e-3f);
    EXPECT_NEAR(F(a2), c[1], 1e-3f);
  }
}

TEST_F(PlanesTest, ThreePlanesIntersection) {
  const u32 out = Vector(7, 7, 7, 7);
  env.Call(AddressOf(guest::math::routine::ThreePlanesIntersection), Vector(1, 0, 0, 1), Vector(0, 1, 0, 2), Vector(0, 0, 1, 3), out);
  EXPECT_THAT(ReadXyz(out), ElementsAre(1.0f, 2.0f, 3.0f));

  // Skewed planes: the point lies on all three.
  const Vec4 a = {1, 1, 0, 3}, b = {0, 1, 1, 5}, c = {1, 0, 2, 4};
  // The equations x + y = 3, y + z = 5 and x + 2z = 4 meet at (0, 3, 2).
  env.Call(AddressOf(guest::math::routine::ThreePlanesIntersection), Vector(a), Vector(b), Vector(c), out);
  const Vec3 p = ReadXyz(out);
  for (const Vec4& plane : {a, b, c}) {
    EXPECT_NEAR(plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2], plane[3], 1e-5f);
  }

  // Two parallel planes: nothing is written.
  const u32 untouched = Vector(7, 7, 7, 7);
  // The normals (1, 0, 0) and (2, 0, 0) are parallel, so the determinant is zero and there is no
  // single point to return.
  env.Call(AddressOf(guest::math::routine::ThreePlanesIntersection), Vector(1, 0, 0, 1), Vector(0, 1, 0, 2), Vector(2, 0, 0, 3),
           untouched);
  EXPECT_EQ(ReadVector(untouched), (Vec4{7, 7, 7, 7}));
}

}  // namespace
}  // namespace corvale::guest::math::testing
