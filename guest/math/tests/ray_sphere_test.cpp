/*
 * Checks three ray-sphere queries against a unit sphere, mostly by running the same ray through
 * all of them and comparing where they agree and differ. A bare yes/no query, one that fills a
 * 48-byte hit record (point at 0, normal at 16, distance at 32) and one that writes just a
 * distance share the sphere but treat inside starts and ray lengths differently. Inputs and
 * outputs are passed as u32 addresses, so results are read back after the call.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using RaySphereTest = MathTest;
using ::testing::ElementsAre;

// The unit sphere at the origin.
constexpr Vec4 kSphere = {0, 0, 0, 1};

TEST_F(RaySphereTest, TheThreeQueriesOnAStraightHit) {
  const u32 ray = Ray({-5, 0, 0}, {1, 0, 0}, 10), sphere = Vector(kSphere);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayHitsSphere), ray, sphere), 1u);

  // The flag starts as 1 in each byte, so reading 0 below proves that the query cleared it.
  const u32 hit = Scratch(48), inside = Scratch(4, 0x01010101);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereHit), ray, sphere, hit, inside, false), 1u);
  EXPECT_EQ(g.Read<u8>(inside), 0);
  // The centre is 5 away and the radius is 1, so the ray enters at 5 - 1 = 4, at x = -1. The
  // normal there points out of the sphere, back towards the origin of the ray.
  EXPECT_EQ(F(hit + 32), 4.0f);
  EXPECT_THAT(ReadXyz(hit), ElementsAre(-1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(-1.0f, 0.0f, 0.0f));

  const u32 distance = Scratch(4);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereDistance), ray, sphere, inside, distance), 1u);
  EXPECT_EQ(F(distance), 4.0f);
}

TEST_F(RaySphereTest, MissesAndTheTangent) {
  struct Case {
    Vec3 origin, direction;
    u32 result;
    float distance;
  };
  // With b the distance along the ray to the point nearest the centre, the tangent row has b = 5
  // and a squared origin distance of 26. That leaves 26 - 25 = 1, equal to the squared radius, so
  // the half chord is 0 and touching counts as a hit. At y = 2 the remainder is 29 - 25 = 4 and
  // the ray misses.
  const Case cases[] = {
      {{-5, 0, 0}, {-1, 0, 0}, 0, 0},  // pointing away
      {{-5, 2, 0}, {1, 0, 0}, 0, 0},   // passing beside
      {{-5, 1, 0}, {1, 0, 0}, 1, 5},   // tangent: t = b
  };
  for (const Case& c : cases) {
    const u32 ray = Ray(c.origin, c.direction, 10), sphere = Vector(kSphere);
    const u32 hit = Scratch(48), inside = Scratch(4), distance = Scratch(4, 0x7FC00000);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayHitsSphere), ray, sphere), c.result) << c.origin[1];
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereHit), ray, sphere, hit, inside, false), c.result);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereDistance), ray, sphere, inside, distance), c.result);
    if (c.result) {
      EXPECT_EQ(F(hit + 32), c.distance);
      EXPECT_EQ(F(distance), c.distance);
    } else {
      // Compared as bits, because a NaN never equals itself as a float. These misses must leave
      // the output untouched.
      EXPECT_EQ(W(distance), 0x7FC00000u);
    }
  }
}

TEST_F(RaySphereTest, ARayStartingInsideTheSphere) {
  const u32 sphere = Vector(kSphere);
  const u32 ray = Ray({0.5f, 0, 0}, {1, 0, 0}, 10);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayHitsSphere), ray, sphere), 1u);
  // The length test comes first.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayHitsSphere), Ray({0.5f, 0, 0}, {1, 0, 0}, 0), sphere), 0u);

  const u32 hit = Scratch(48), inside = Scratch(4);
  // Without the last argument set, an inside start is reported through the flag and not as a hit.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereHit), ray, sphere, hit, inside, false), 0u);
  EXPECT_EQ(g.Read<u8>(inside), 1);
  // Allowed: the exit point with the outward normal.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereHit), ray, sphere, hit, inside, true), 1u);
  EXPECT_EQ(g.Read<u8>(inside), 1);
  EXPECT_EQ(F(hit + 32), 0.5f);
  EXPECT_THAT(ReadXyz(hit), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(ReadXyz(hit + 16), ElementsAre(1.0f, 0.0f, 0.0f));

  // This query has no argument to allow an inside start, so it returns 0, sets the flag and leaves
  // the distance alone.
  const u32 distance = Scratch(4, 0x7FC00000);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereDistance), ray, sphere, inside, distance), 0u);
  EXPECT_EQ(g.Read<u8>(inside), 1);
  EXPECT_EQ(W(distance), 0x7FC00000u);
}

TEST_F(RaySphereTest, TheLengthOfTheRay) {
  const u32 sphere = Vector(kSphere);
  // The hit record is reused on purpose-friendly terms: the expected distances 2, 4 and
  // kFarDistance differ from call to call, so a stale value would fail.
  const u32 hit = Scratch(48), inside = Scratch(4), distance = Scratch(4);
  // Too short: the hit query leaves the length as the distance; the distance
  // query still writes the entry distance.
  const u32 short_ray = Ray({-5, 0, 0}, {1, 0, 0}, 2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayHitsSphere), short_ray, sphere), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereHit), short_ray, sphere, hit, inside, false), 0u);
  EXPECT_EQ(F(hit + 32), 2.0f);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereDistance), short_ray, sphere, inside, distance), 0u);
  EXPECT_EQ(F(distance), 4.0f);

  // Unbounded: a hit for the first two, not special for the distance query.
  const u32 unbounded = Ray({-5, 0, 0}, {1, 0, 0}, -1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RayHitsSphere), unbounded, sphere), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereHit), unbounded, sphere, hit, inside, false), 1u);
  EXPECT_EQ(F(hit + 32), 4.0f);
  // The entry distance 4 is measured against the length -1 as it stands, so the ray counts as too
  // short.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereDistance), unbounded, sphere, inside, distance), 0u);

  // A far sphere beyond the unbounded limit.
  const u32 far = Vector(2 * kFarDistance, 0, 0, 1);
  // The entry lies near 2 * kFarDistance. A negative length therefore means a limit of
  // kFarDistance, which is also what the miss leaves in the record.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::RaySphereHit), unbounded, far, hit, inside, false), 0u);
  EXPECT_EQ(F(hit + 32), kFarDistance);
}

}  // namespace
}  // namespace corvale::guest::math::testing
