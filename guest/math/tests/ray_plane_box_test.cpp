#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using RayPlaneBoxTest = MathTest;
using ::testing::ElementsAre;

TEST_F(RayPlaneBoxTest, RayPlaneHitNeedsTwoSidedForTheBackSide) {
  struct Case {
    Vec4 plane;
    float length;
    bool two_sided;
    u32 result;
    float distance;  // NaN: not written
  };
  const float unwritten = std::nanf("");
  const Case cases[] = {
      {{0, 0, -1, 0}, 10, false, 0, unwritten},  // the ray runs along the normal: back side
      {{0, 0, -1, 0}, 10, true, 1, 5},
      {{0, 0, 1, 0}, 10, false, 1, 5},  // against the normal: front side
      {{0, 0, 1, 0}, 4, false, 0, 5},   // too short: the distance stays
      {{0, 0, 1, 0}, -1, false, 1, 5},  // unbounded
      {{0, 0, 1, 6}, 10, true, 0, -1},  // behind the origin
      {{1, 0, 0, 3}, 10, true, 0, unwritten},  // parallel
  };
  for (const Case& c : cases) {
    const u32 hit = Scratch(48, 0x7FC00000);
    const u32 result = env.Call<u32>(AddressOf(guest::math::routine::RayPlaneHit), Ray({0, 0, 5}, {0, 0, -1}, c.length), Vector(c.plane),
                                     hit, false, c.two_sided);
    EXPECT_EQ(result, c.result) << c.plane[2] << " " << c.length;
    if (std::isnan(c.distance)) {
      EXPECT_EQ(W(hit + 32), 0x7FC00000u);
    } else {
      EXPECT_EQ(F(hit + 32), c.distance);
    }
    if (result == 1) {
      EXPECT_THAT(ReadXyz(hit), ElementsAre(0.0f, 0.0f, 0.0f));
    }
    // Without copy plane the normal is not written.
    EXPECT_EQ(W(hit + 16), 0x7FC00000u);
  }
}

TEST_F(RayPlaneBoxTest, RayPlaneHitCopiesThePlaneOnRequest) {
  const u32 hit = Scratch(48);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayPlaneHit), Ray({1, 2, 5}, {0, 0, -1}, 10), Vector(0, 0, 1, 2), hit, true,
                          false),
            1u);
  EXPECT_EQ(ReadVector(hit + 16), (Vec4{0, 0, 1, 2}));
  EXPECT_EQ(F(hit + 32), 3.0f);
  EXPECT_THAT(ReadXyz(hit), ElementsAre(1.0f, 2.0f, 2.0f));
}

TEST_F(RayPlaneBoxTest, RayHitsBox) {
  const u32 box = Box({0, 0, 0}, {1, 1, 1});
  struct Case {
    Vec3 origin, direction;
    float length;
    u32 result;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f}, {0, 0, 1}, 0, 1},   // from inside, whatever the ray
      {{1, 1, 1}, {1, 0, 0}, 1, 1},            // on the surface counts as inside
      {{-2, 0.5f, 0.5f}, {1, 0, 0}, 1, 0},     // near = 2 beyond the length
      {{-2, 0.5f, 0.5f}, {1, 0, 0}, 2, 1},     // a hit exactly at the length counts
      {{-2, 0.5f, 0.5f}, {1, 0, 0}, -1, 1},    // unbounded
      {{-2, 0.5f, 0.5f}, {-1, 0, 0}, -1, 0},   // pointing away
      {{-2, 2, 0.5f}, {1, 0, 0}, -1, 0},       // parallel to the y slab and outside it
      {{-2, -2, 0.5f}, {0.70710677f, 0.70710677f, 0}, 10, 1},
      {{-2, -3.5f, 0.5f}, {0.70710677f, 0.70710677f, 0}, 10, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayHitsBox), Ray(c.origin, c.direction, c.length), box), c.result)
        << c.origin[0] << "," << c.origin[1] << " length " << c.length;
  }
}

TEST_F(RayPlaneBoxTest, RayBoxHitReportsTheEntryFace) {
  const u32 box = Box({0, 0, 0}, {1, 1, 1});
  const u32 hit = Scratch(48), inside = Scratch(4);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayBoxHit), Ray({-2, 0.5f, 0.5f}, {1, 0, 0}, -1), box, hit, inside, false), 1u);
  EXPECT_EQ(g.Read<u8>(inside), 0);
  EXPECT_EQ(F(hit + 32), 2.0f);
  EXPECT_THAT(ReadXyz(hit), ElementsAre(0.0f, 0.5f, 0.5f));
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(-1.0f, 0.0f, 0.0f));

  // From above along -z: the +z face, normal towards the ray.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayBoxHit), Ray({0.25f, 0.5f, 3}, {0, 0, -1}, 10), box, hit, inside, false), 1u);
  EXPECT_EQ(F(hit + 32), 2.0f);
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(0.0f, 0.0f, 1.0f));
}

TEST_F(RayPlaneBoxTest, RayBoxHitFromInside) {
  const u32 box = Box({0, 0, 0}, {1, 1, 1});
  const u32 hit = Scratch(48, 0x7FC00000), inside = Scratch(4);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayBoxHit), Ray({0.5f, 0.5f, 0.5f}, {1, 0, 0}, -1), box, hit, inside, false), 0u);
  EXPECT_EQ(g.Read<u8>(inside), 1);
  EXPECT_EQ(W(hit + 32), 0x7FC00000u);  // not written

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayBoxHit), Ray({0.5f, 0.5f, 0.5f}, {1, 0, 0}, -1), box, hit, inside, true), 1u);
  EXPECT_EQ(g.Read<u8>(inside), 1);
  EXPECT_EQ(F(hit + 32), 0.5f);
  EXPECT_THAT(ReadXyz(hit), ElementsAre(1.0f, 0.5f, 0.5f));
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(1.0f, 0.0f, 0.0f));
}

TEST_F(RayPlaneBoxTest, RayBoxHitMisses) {
  const u32 box = Box({0, 0, 0}, {1, 1, 1});
  struct Case {
    Vec3 origin, direction;
    float length;
    float distance;  // written on a miss past the inside test
  };
  const Case cases[] = {
      {{-2, 0.5f, 0.5f}, {1, 0, 0}, 1.5f, 1.5f},    // stops short
      {{-2, 0.5f, 0.5f}, {-1, 0, 0}, 10, 10},       // the slab lies behind
      {{-2, 2, 0.5f}, {1, 0, 0}, -1, kFarDistance},  // parallel and outside
  };
  for (const Case& c : cases) {
    const u32 hit = Scratch(48), inside = Scratch(4);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayBoxHit), Ray(c.origin, c.direction, c.length), box, hit, inside, true), 0u);
    EXPECT_EQ(F(hit + 32), c.distance);
  }
  // A NaN length runs as unbounded and hits.
  const u32 hit = Scratch(48), inside = Scratch(4);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayBoxHit), Ray({-2, 0.5f, 0.5f}, {1, 0, 0}, std::nanf("")), box, hit, inside,
                          true),
            1u);
}

}  // namespace
}  // namespace corvale::guest::math::testing
