#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using ::testing::ElementsAre;

class RayCylinderTest : public MathTest {
 protected:
  // The cylinder of radius 1 around the z axis from z = -1 to z = 1.
  u32 Cylinder(float radius = 1) {
    const u32 c = env.Alloc(48);
    WriteVector(c, {0, 0, -1, 1});
    WriteVector(c + 16, {0, 0, 1, 1});
    g.Write<float>(c + 32, radius);
    return c;
  }
  u32 Intersect(u32 ray, bool caps, bool exit) {
    return env.Call<u32>(AddressOf(guest::math::routine::RayCylinderIntersect), ray, Cylinder(), hit, inside, axis, caps, exit);
  }
  static constexpr u32 kMarker = 0x7F7F7F7F;
  u32 hit = Scratch(48, kMarker), inside = Scratch(4), axis = Scratch(16);
};

TEST_F(RayCylinderTest, ASideHit) {
  EXPECT_EQ(Intersect(Ray({0, 5, 0}, {0, -1, 0}, 10), false, false), 1u);
  EXPECT_EQ(g.Read<u8>(inside), 0);
  EXPECT_EQ(F(hit + 32), 4.0f);
  EXPECT_THAT(ReadXyz(hit), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(0.0f, 1.0f, 0.0f));
  EXPECT_THAT(ReadXyz(axis), ElementsAre(0.0f, 0.0f, 0.0f));

  // A slanted ray meets the side level with z = 0.5.
  EXPECT_EQ(Intersect(Ray({3, 0, 0.5f}, {-1, 0, 0}, -1), false, false), 1u);
  EXPECT_EQ(F(hit + 32), 2.0f);
  EXPECT_THAT(ReadXyz(axis), ElementsAre(0.0f, 0.0f, 0.5f));
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(1.0f, 0.0f, 0.0f));
}

TEST_F(RayCylinderTest, MissesOfTheSide) {
  // Too short: the side hit at 4 is not below the length.
  EXPECT_EQ(Intersect(Ray({0, 5, 0}, {0, -1, 0}, 3), false, false), 0u);
  // Level with an end (h = H) is not a side hit.
  EXPECT_EQ(Intersect(Ray({0, 5, 1}, {0, -1, 0}, 10), false, false), 0u);
  EXPECT_THAT(ReadXyz(axis), ElementsAre(0.0f, 0.0f, 1.0f));  // nearest to the origin
  // Passing beside, unbounded: the distance holds the far distance.
  EXPECT_EQ(Intersect(Ray({0, 5, 0}, {1, 0, 0}, -1), false, false), 0u);
  EXPECT_EQ(F(hit + 32), kFarDistance);
}

TEST_F(RayCylinderTest, TheCapsAreSpheresAroundTheEnds) {
  const u32 along_axis = Ray({0, 0, 5}, {0, 0, -1}, 10);
  EXPECT_EQ(Intersect(along_axis, false, false), 0u);
  EXPECT_EQ(Intersect(along_axis, true, false), 1u);
  EXPECT_EQ(F(hit + 32), 3.0f);
  EXPECT_THAT(ReadXyz(axis), ElementsAre(0.0f, 0.0f, 1.0f));
  EXPECT_THAT(ReadXyz(hit), ElementsAre(0.0f, 0.0f, 2.0f));
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(0.0f, 0.0f, 1.0f));

  // Level with the end: the cap takes it.
  EXPECT_EQ(Intersect(Ray({0, 5, 1}, {0, -1, 0}, 10), true, false), 1u);
  EXPECT_EQ(F(hit + 32), 4.0f);
  EXPECT_THAT(ReadXyz(axis), ElementsAre(0.0f, 0.0f, 1.0f));
}

TEST_F(RayCylinderTest, AnOriginInside) {
  const u32 ray = Ray({0, 0, 0}, {0, 1, 0}, 10);
  EXPECT_EQ(Intersect(ray, false, false), 0u);
  EXPECT_EQ(g.Read<u8>(inside), 1);
  for (u32 k = 0; k < 48; k += 4) EXPECT_EQ(W(hit + k), kMarker);

  // With exit: where the ray leaves the cylinder.
  EXPECT_EQ(Intersect(ray, false, true), 1u);
  EXPECT_EQ(F(hit + 32), 1.0f);
  EXPECT_THAT(ReadXyz(hit), XyzNear(Vec3{0, 1, 0}));
  EXPECT_THAT(ReadXyz(hit + 16), XyzNear(Vec3{0, 1, 0}));
}

TEST_F(RayCylinderTest, AZeroLengthRayFromOutside) {
  EXPECT_EQ(Intersect(Ray({0, 5, 0}, {0, -1, 0}, 0), true, true), 0u);
  for (u32 k = 0; k < 48; k += 4) EXPECT_EQ(W(hit + k), kMarker);
}

}  // namespace
}  // namespace corvale::guest::math::testing
