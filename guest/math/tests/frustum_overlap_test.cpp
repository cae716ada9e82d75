#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using ::testing::ElementsAre;

class FrustumOverlapTest : public MathTest {
 protected:
  // The box-shaped volume [x0, x1] x [y0, y1] x [z0, z1].
  u32 BoxVolume(const Vec3& min, const Vec3& max) {
    const u32 planes = Scratch(96);
    env.Call(AddressOf(guest::math::routine::OrthoFrustumPlanes), planes, min[1], max[1], min[0], max[0], max[2], min[2]);
    return planes;
  }
};

TEST_F(FrustumOverlapTest, CornersInTableOrder) {
  const u32 planes = env.Alloc(96);
  // -1 <= x, y, z <= 1 with the normals pointing out.
  const Vec4 p[6] = {{0, -1, 0, 1}, {0, 1, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
  for (u32 i = 0; i < 6; ++i) WriteVector(planes + 16 * i, p[i]);
  const u32 corners = Scratch(128);
  env.Call(AddressOf(guest::math::routine::FrustumCornersFromPlanes), planes, corners);
  // Corner 4a + 2b + c: plane a (y), plane 5 - b (z), plane 2 + c (x).
  for (u32 k = 0; k < 8; ++k) {
    const float x = (k & 1) ? 1 : -1, y = (k & 4) ? 1 : -1, z = (k & 2) ? 1 : -1;
    EXPECT_EQ(ReadXyz(corners + 16 * k), (Vec3{x, y, z})) << "corner " << k;
  }
}

TEST_F(FrustumOverlapTest, CornersOfDependentPlanesKeepTheirSlots) {
  const u32 planes = BoxVolume({-1, -1, -1}, {1, 1, 1});
  WriteVector(planes + 32, {0, 1, 0, 0});  // plane 2 parallel to plane 0
  const u32 marker = 0x7F7F7F7F;
  const u32 corners = Scratch(128, marker);
  env.Call(AddressOf(guest::math::routine::FrustumCornersFromPlanes), planes, corners);
  for (u32 k : {0u, 2u, 4u, 6u}) EXPECT_EQ(W(corners + 16 * k), marker) << k;
  EXPECT_THAT(ReadXyz(corners + 16), ElementsAre(1.0f, -1.0f, -1.0f));
}

TEST_F(FrustumOverlapTest, BoxVolumes) {
  struct Case {
    Vec3 min, max;
    u32 result;
  };
  const Case cases[] = {
      {{-1, -1, -1}, {1, 1, 1}, 7},  // equal
      {{1, -1, -1}, {3, 1, 1}, 7},   // touching along a face
      {{0.5f, 0.5f, 0.5f}, {3, 3, 3}, 7},
      {{3, -1, -1}, {5, 1, 1}, 0},   // apart along x
      {{-1, -1, 1.5f}, {1, 1, 2}, 0},
  };
  const u32 a = BoxVolume({-1, -1, -1}, {1, 1, 1});
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::FrustumsOverlap), a, BoxVolume(c.min, c.max), 7u), c.result) << c.min[0];
  }
  // The answer for overlapping volumes is the value passed.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::FrustumsOverlap), a, a, 0u), 0u);
}

TEST_F(FrustumOverlapTest, APerspectiveVolumeAgainstBoxes) {
  const u32 view = Scratch(96);
  env.Call(AddressOf(guest::math::routine::PerspectiveFrustumPlanes), view, 90.0f, 90.0f, 1.0f, 10.0f);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::FrustumsOverlap), view, BoxVolume({-1, 4, -1}, {1, 6, 1}), 1u), 1u);
  // Beside the view: x = 8 at y = 5 lies outside the 45-degree side plane.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::FrustumsOverlap), view, BoxVolume({7, 4, -1}, {9, 6, 1}), 1u), 0u);
  // Behind the near plane.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::FrustumsOverlap), view, BoxVolume({-1, -3, -1}, {1, 0.5f, 1}), 1u), 0u);
}

}  // namespace
}  // namespace corvale::guest::math::testing
