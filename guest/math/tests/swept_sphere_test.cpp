/*
 * Sweeps a sphere against another sphere, a segment and the side of a cylinder, checking both the
 * hit record and the cases that must report nothing. The fixture derives the motion record from
 * two end points, and the cylinder tests extend it with their target. Every call passes the sphere
 * separately from the motion, with its centre equal to the motion's start and its radius in w.
 * When a routine returns 0 only that result is checked, not what the hit buffer holds.
 */
#include "guest/math/tests/math_test.h"
#include "guest/math/routines.h"

namespace corvale::guest::math::testing {
namespace {

using ::testing::ElementsAre;

class SweepTest : public MathTest {
 protected:
  // A motion of the centre from start to end.
  u32 Motion(const Vec3& start, const Vec3& end) {
    // The direction and length are derived here from the end points, so the four fields of the
    // record agree with each other: start at 0, end at 16, direction at 32, length at 48.
    const u32 m = env.Alloc(64);
    WriteVector(m, {start[0], start[1], start[2], 0});
    WriteVector(m + 16, {end[0], end[1], end[2], 0});
    const Vec3 d = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A motion that goes nowhere gets a zero direction instead of a division by zero; the "not
    // moving" case below depends on this.
    const float inverse = length > 0 ? 1 / length : 0;
    WriteVector(m + 32, {d[0] * inverse, d[1] * inverse, d[2] * inverse, 0});
    g.Write<float>(m + 48, length);
    return m;
  }
  // Filled on a contact: centre at 0, contact point at 16, normal at 32, distance at 48 and the
  // flag for an overlap at the start at 52.
  u32 hit = Scratch(64);
  Vec3 Centre() { return ReadXyz(hit); }
  Vec3 Contact() { return ReadXyz(hit + 16); }
  Vec3 Normal() { return ReadXyz(hit + 32); }
  float Distance() { return F(hit + 48); }
  u8 Overlapping() { return g.Read<u8>(hit + 52); }
};

TEST_F(SweepTest, SphereAgainstSphere) {
  const u32 sphere = Vector(0, 0, 0, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsSphere), sphere, Motion({0, 0, 0}, {10, 0, 0}), Vector(5, 0, 0, 1), hit),
            1u);
  EXPECT_EQ(Overlapping(), 0);
  // The centres are 1 + 1 = 2 apart at contact, so the moving one stops at 5 - 2 = 3. The contact
  // lies on the other sphere at x = 4, and the normal points from that sphere back to the moving
  // one.
  EXPECT_THAT(Centre(), XyzNear(Vec3{3, 0, 0}));
  EXPECT_THAT(Normal(), XyzNear(Vec3{-1, 0, 0}));
  EXPECT_THAT(Contact(), XyzNear(Vec3{4, 0, 0}));
  EXPECT_NEAR(Distance(), 3.0f, 1e-5f);
}

TEST_F(SweepTest, SphereAgainstSphereWithoutContact) {
  struct Case {
    Vec4 sphere;
    Vec3 end;
    Vec4 other;
  };
  // The radii add up to 2 in each case. The third would need to travel 20 - 2 = 18 but has only
  // 10, and the last passes 3 to the side.
  const Case cases[] = {
      {{0, 0, 0, 1}, {10, 0, 0}, {-5, 0, 0, 1}},    // behind
      {{1.5f, 0, 0, 1}, {10, 0, 0}, {0, 0, 0, 1}},  // moving away though overlapping
      {{0, 0, 0, 1}, {10, 0, 0}, {20, 0, 0, 1}},    // beyond the end of the motion
      {{0, 0, 0, 1}, {0, 0, 0}, {0.5f, 0, 0, 1}},   // not moving
      {{0, 0, 0, 1}, {10, 0, 0}, {5, 3, 0, 1}},     // passing beside
  };
  for (const Case& c : cases) {
    // The motion starts at the case's own sphere centre, so the two arguments cannot disagree.
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsSphere), Vector(c.sphere),
                            Motion({c.sphere[0], c.sphere[1], c.sphere[2]}, c.end), Vector(c.other), hit),
              0u)
        << c.other[0] << "," << c.other[1];
  }
}

TEST_F(SweepTest, SphereAgainstSphereOverlappingAtTheStart) {
  const u32 sphere = Vector(-1.5f, 0, 0, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsSphere), sphere, Motion({-1.5f, 0, 0}, {10, 0, 0}), Vector(0, 0, 0, 1),
                          hit),
            1u);
  // The centres are 1.5 apart, less than the radii's sum of 2, and the motion heads towards the
  // other sphere. That is an overlap with distance 0; the same depth while moving away is no
  // contact, as the second case above shows.
  EXPECT_EQ(Overlapping(), 1);
  EXPECT_EQ(ReadVector(hit), (Vec4{-1.5f, 0, 0, 1}));
  EXPECT_THAT(Normal(), ElementsAre(-1.0f, 0.0f, 0.0f));
  // The contact is taken on the surface of the resting sphere, one unit from its centre, and not
  // on that of the moving one.
  EXPECT_THAT(Contact(), ElementsAre(-1.0f, 0.0f, 0.0f));
  EXPECT_EQ(Distance(), 0.0f);
}

TEST_F(SweepTest, SphereAgainstSegment) {
  const u32 sphere = Vector(-10, 0, 0, 1);
  const u32 motion = Motion({-10, 0, 0}, {10, 0, 0});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsSegment), sphere, motion, Vector(0, 5, 0), Vector(0, -5, 0), hit), 1u);
  EXPECT_EQ(Overlapping(), 0);
  // The path crosses the segment at its middle, at right angles, so the centre stops one radius
  // before x = 0 after travelling 10 - 1 = 9.
  EXPECT_THAT(Centre(), XyzNear(Vec3{-1, 0, 0}));
  EXPECT_THAT(Contact(), XyzNear(Vec3{0, 0, 0}));
  EXPECT_THAT(Normal(), XyzNear(Vec3{-1, 0, 0}));
  EXPECT_NEAR(Distance(), 9.0f, 1e-5f);
}

TEST_F(SweepTest, SphereAgainstSegmentWithoutContact) {
  // The sphere moves along y = 0, while the first segment spans only y = 1 to 5. The point nearest
  // the path on the segment's line is then off the segment, and its end is not tried as a contact
  // in its place.
  const u32 sphere = Vector(-10, 0, 0, 1);
  const u32 motion = Motion({-10, 0, 0}, {10, 0, 0});
  // The contact would lie beyond an end.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsSegment), sphere, motion, Vector(0, 5, 0), Vector(0, 1, 0), hit), 0u);
  // A zero-length segment.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsSegment), sphere, motion, Vector(0, 1, 0), Vector(0, 1, 0), hit), 0u);
  // A motion along the segment: no quadratic root.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsSegment), Vector(2, -10, 0, 1), Motion({2, -10, 0}, {2, 10, 0}),
                          Vector(0, 5, 0), Vector(0, -5, 0), hit),
            0u);
}

class CylinderSweepTest : public SweepTest {
 protected:
  // The axis runs along z from -1 to 1, with its end points at 0 and 16 and the cylinder's radius
  // at 32.
  u32 Cylinder() {
    const u32 c = env.Alloc(48);
    WriteVector(c, {0, 0, -1, 1});
    WriteVector(c + 16, {0, 0, 1, 1});
    g.Write<float>(c + 32, 1.0f);
    return c;
  }
};

TEST_F(CylinderSweepTest, AContactWithTheSide) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsCylinder), Vector(5, 0, 0, 0.5f), Motion({5, 0, 0}, {-5, 0, 0}),
                          Cylinder(), hit),
            1u);
  EXPECT_EQ(Overlapping(), 0);
  // The side is met where the centre is 1 + 0.5 = 1.5 from the axis, so the travel is 5 - 1.5 =
  // 3.5.
  EXPECT_EQ(Distance(), 3.5f);
  EXPECT_THAT(Centre(), ElementsAre(1.5f, 0.0f, 0.0f));
  EXPECT_THAT(Contact(), ElementsAre(1.0f, 0.0f, 0.0f));
  EXPECT_THAT(Normal(), ElementsAre(1.0f, 0.0f, 0.0f));
}

TEST_F(CylinderSweepTest, APathStartingWithinTheWidenedRadius) {
  // Outside the cylinder's own radius: an overlap at the start.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsCylinder), Vector(1.5f, 0, 0, 1), Motion({1.5f, 0, 0}, {6.5f, 0, 0}),
                          Cylinder(), hit),
            1u);
  // The start is 1.5 from the axis, between the cylinder's radius 1 and the widened radius 1 + 1 =
  // 2. It counts as an overlap even though the motion leads away, unlike sphere against sphere.
  EXPECT_EQ(Overlapping(), 1);
  EXPECT_EQ(Distance(), 0.0f);
  EXPECT_EQ(ReadVector(hit), (Vec4{1.5f, 0, 0, 1}));
  EXPECT_THAT(Normal(), ElementsAre(1.0f, 0.0f, 0.0f));
  // The contact is the centre moved back along the normal by the sphere's radius, 1.5 - 1 = 0.5,
  // so here it lies inside the cylinder and not on its surface.
  EXPECT_THAT(Contact(), ElementsAre(0.5f, 0.0f, 0.0f));

  // Within the cylinder's own radius: nothing.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsCylinder), Vector(0.5f, 0, 0, 1), Motion({0.5f, 0, 0}, {6.5f, 0, 0}),
                          Cylinder(), hit),
            0u);
}

// At z = 3 the path is 2 beyond the end at z = 1, more than the radius 0.5. The line of the axis
// goes on past there, but the side does not.
TEST_F(CylinderSweepTest, PastTheEndsThereIsNoContact) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::math::routine::SweptSphereVsCylinder), Vector(5, 0, 3, 0.5f), Motion({5, 0, 3}, {-5, 0, 3}),
                          Cylinder(), hit),
            0u);
}

}  // namespace
}  // namespace corvale::guest::math::testing
