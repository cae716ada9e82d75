/*
 * Runs the articulated body's joint passes as guest code and checks them against rules and angles
 * worked out on the host. The fixture lays out a small model in guest memory: three bodies, a
 * joint array, and definitions whose measure and build slots are fakes that record their calls.
 * The row tests vary body flags and null records and count those calls, while the anchor and servo
 * test reads the joint records back. The last test leaves the fakes aside and calls the hinge and
 * ball measuring routines directly, with random frames and spins.
 */
#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "guest/world/tests/articulated_body_fixture.h"

namespace corvale::guest::world {
namespace {

using testing::ArticulatedBodyTest;
namespace routine = guest::world::routine;
using testing::Bits;
using testing::V;

class ArticulatedJointTest : public ArticulatedBodyTest {
 protected:
  ArticulatedJointTest() {
    def_vtable = env.Alloc(4 * 32);
    // Slot 16 measures a joint and slot 17 builds its rows, so a joint that passes the skip rules
    // leaves one recorded call in both fakes.
    g.Write<u32>(def_vtable + 4 * 16, measure.address());
    g.Write<u32>(def_vtable + 4 * 17, build.address());
    bodies = env.Alloc(3 * sizeof(CollisionBody));
    // 288 is the stride at which the row pass finds a body from its index: body 1 lies at bodies +
    // 288.
    for (u32 b = 0; b < 3; ++b) Identity(bodies + 288 * b);
    g.At(Ptr<ArticulatedModel>(model)).bodies = bodies;
    joints = env.Alloc(64);
    g.At(Ptr<ArticulatedModel>(model)).joints = joints;
    // Angle scale of the title: radians to the title's unit.
    env.PutTitle<float>(0x820019B0, 2.0f);
  }
  void Identity(u32 m) {
    for (u32 r = 0; r < 4; ++r) SetVector(m + 16 * r, r == 0, r == 1, r == 2, r == 3);
  }
  u32 BodyAt(u32 i) { return bodies + 288 * i; }
  // The attachment goes to the definition's index_b, apart from the joint's own body index b. The
  // row pass goes by the joint's body_b: it hands over a null body B for -1 there even while
  // index_b is 0.
  u32 AddJoint(s32 a, s32 b, s32 attachment = 0) {
    const u32 def = env.Alloc(384);
    g.Write<u32>(def, def_vtable);
    g.At(Ptr<JointDef>(def)).index_b = attachment;
    Identity(def + 64);
    Identity(def + 128);
    return testing::AddModelJoint(g, env, model, def, a, b);
  }
  void SetBodyFlags(u32 body, u32 flags) { g.At(Ptr<CollisionBody>(body)).flags = flags; }

  u32 def_vtable = 0, bodies = 0, joints = 0;
  // These initializers run before the constructor's body, which needs both addresses for the
  // vtable.
  guest::testing::FakeFunction& measure = env.AddFake("definition measure");
  guest::testing::FakeFunction& build = env.AddFake("definition rows");
};

// Walks 2 x 16 x 17 = 544 combinations over one joint. Enabled, just 11 of them get rows: 9 with a
// body B (three ways to have a movable body times three ways to have one awake) and 2 without (ma
// 1 and 3).
TEST_F(ArticulatedJointTest, RowPassFollowsTheSkipRulesForEveryFlagCombination) {
  const u32 joint = AddJoint(0, 1);
  constexpr u32 kBits[4] = {BodyFlags::kSimulated, BodyFlags::kMovable, BodyFlags::kAsleep, BodyFlags::kExcluded};
  auto flags_of = [&](u32 m) {
    u32 f = 0;
    for (u32 k = 0; k < 4; ++k) f |= (m >> k & 1) ? kBits[k] : 0;
    return f;
  };
  // The fakes' call lists grow through the whole loop, so the expected count is a running total; a
  // wrong build and a wrong skip both show at the combination that caused them.
  size_t expected_calls = 0;
  for (u32 enabled = 0; enabled < 2; ++enabled) {
    for (u32 ma = 0; ma < 16; ++ma) {
      for (u32 mb = 0; mb < 17; ++mb) {  // 16: no body B
        const bool has_b = mb < 16;
        g.At(Ptr<Joint>(joint)).active = u8(enabled);
        g.At(Ptr<Joint>(joint)).body_b = has_b ? 1 : -1;
        SetBodyFlags(BodyAt(0), flags_of(ma));
        SetBodyFlags(BodyAt(1), has_b ? flags_of(mb) : 0);
        const bool a_mov = ma & 2, a_sleep = ma & 4, a_ex = ma & 8, a_sim = ma & 1;
        const bool b_mov = mb & 2, b_sleep = mb & 4, b_ex = mb & 8, b_sim = mb & 1;
        bool take = enabled != 0;
        // One movable body is enough for a pair. A joint without a body B passes here even when A
        // cannot move.
        take = take && (a_mov || !has_b || b_mov);
        // A sleeping A needs an awake partner, so a pair is skipped when both sleep, and a
        // sleeping A without a body B is skipped too.
        take = take && (!a_sleep || (has_b && !b_sleep));
        take = take && !a_ex && !(has_b && b_ex);
        take = take && a_sim && (!has_b || b_sim);
        g.Call(routine::ArticulatedBodyBuildJointRows, self, 0x1234u, 0.25f);
        expected_calls += take;
        ASSERT_EQ(build.calls().size(), expected_calls) << enabled << " " << ma << " " << mb;
        if (take) {
          const auto& c = build.calls().back();
          EXPECT_EQ(u32(c.r[0]), g.At(Ptr<Joint>(joint)).shape);
          EXPECT_EQ(u32(c.r[1]), 0x1234u);
          EXPECT_EQ(u32(c.r[2]), BodyAt(0));
          EXPECT_EQ(u32(c.r[3]), has_b ? BodyAt(1) : 0u);
          EXPECT_EQ(u32(c.r[4]), joint);
          EXPECT_EQ(float(c.f[0]), 0.25f);
        }
      }
    }
  }
  EXPECT_EQ(measure.calls().size(), expected_calls);  // the frames refreshed before each build
  EXPECT_GT(expected_calls, 0u);
}

TEST_F(ArticulatedJointTest, RowPassSkipsMissingRecordsAndANegativeCount) {
  SetBodyFlags(BodyAt(0), BodyFlags::kSimulated | BodyFlags::kMovable);
  const u32 good = AddJoint(0, -1);
  const u32 no_def = AddJoint(0, -1);
  g.At(Ptr<Joint>(no_def)).shape = 0;
  g.Write<u32>(joints + 8, 0);  // a null joint
  // Three entries put both the joint without a definition and the null slot at joints + 8 inside
  // the range the passes walk.
  g.At(Ptr<ArticulatedModel>(model)).joint_count = 3;
  g.Call(routine::ArticulatedBodyBuildJointRows, self, 0u, 0.25f);
  ASSERT_EQ(build.calls().size(), 1u);
  EXPECT_EQ(u32(build.calls()[0].r[4]), good);
  g.Call(routine::ArticulatedBodySetJointServo, self, u8(1), u8(0));
  EXPECT_EQ(g.At(Ptr<Joint>(good)).enabled, 1);

  g.At(Ptr<ArticulatedModel>(model)).joint_count = -2;
  g.Call(routine::ArticulatedBodyBuildJointRows, self, 0u, 0.25f);
  // With the count back at 1 the range holds just the joint that built rows above, so here it is
  // the null body array that stops the build.
  g.At(Ptr<ArticulatedModel>(model)).joint_count = 1;
  g.At(Ptr<ArticulatedModel>(model)).bodies = 0;
  g.Call(routine::ArticulatedBodyBuildJointRows, self, 0u, 0.25f);
  g.At(Ptr<ArticulatedModel>(model)).joints = 0;
  g.Call(routine::ArticulatedBodyBuildJointRows, self, 0u, 0.25f);
  EXPECT_EQ(build.calls().size(), 1u);
}

TEST_F(ArticulatedJointTest, WorldAnchorsAndServoSwitching) {
  const u32 world = AddJoint(1, -1, -1), linked = AddJoint(1, 2, 0);
  const u32 def = g.At(Ptr<Joint>(world)).shape;
  SetVector(def + 64 + 48, 1, 2, 3, 1);          // local anchor
  SetVector(BodyAt(1) + 48, 10, 20, 30, 1);      // body A's position
  SetVector(linked + 128, 7, 7, 7, 7);
  // The joint's world-side frame starts at +80, which puts its position row at +80 + 48 = +128.
  // Body A has identity axes, so the anchor becomes (1, 2, 3) + (10, 20, 30) = (11, 22, 33). The
  // linked joint's sevens show that a joint between two bodies is left alone.
  g.Call(routine::ArticulatedBodyAnchorWorldJoints, self);
  EXPECT_EQ(Vector(world + 128), (V{11, 22, 33, 1}));
  EXPECT_EQ(Vector(world + 80), (V{1, 0, 0, 0}));
  EXPECT_EQ(Vector(linked + 128), (V{7, 7, 7, 7}));

  // Only differing joints switch unless forced; the body flag follows the value.
  g.At(Ptr<Joint>(linked)).enabled = 1;
  g.Call(routine::ArticulatedBodySetJointServo, self, u8(1), u8(0));
  EXPECT_EQ(g.At(Ptr<Joint>(world)).enabled, 1);
  EXPECT_EQ(g.At(Ptr<Joint>(world)).changed, 1);
  EXPECT_EQ(g.At(Ptr<Joint>(linked)).changed, 0);
  EXPECT_EQ(A().flags & ArticulatedBody::kServo, ArticulatedBody::kServo);
  // The last argument forces the switch: linked already holds 1 and is marked changed all the
  // same.
  g.Call(routine::ArticulatedBodySetJointServo, self, u8(1), u8(1));
  EXPECT_EQ(g.At(Ptr<Joint>(linked)).changed, 1);
  g.At(Ptr<Joint>(world)).changed = 0;
  g.At(Ptr<Joint>(linked)).changed = 0;
  // Neither bit of 0x8001 is the servo flag, so switching the servo off has to leave the value
  // whole.
  A().flags = 0x8001;
  g.Call(routine::ArticulatedBodySetJointServo, self, u8(0), u8(0));
  EXPECT_EQ(g.At(Ptr<Joint>(world)).enabled, 0);
  EXPECT_EQ(g.At(Ptr<Joint>(world)).changed, 1);
  EXPECT_EQ(u16{A().flags}, 0x8001);
  // The same value again: no joint changes, the flag is still written.
  g.At(Ptr<Joint>(world)).changed = 0;
  A().flags = 0x0040;
  g.Call(routine::ArticulatedBodySetJointServo, self, u8(0), u8(0));
  EXPECT_EQ(g.At(Ptr<Joint>(world)).changed, 0);
  EXPECT_EQ(u16{A().flags}, 0);
}

// Host reference in double.
struct D3 {
  double x, y, z;
};
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST_F(ArticulatedJointTest, MeasuredAnglesMatchHostArcTangentsAndTargetsFollowTheRules) {
  std::mt19937 rng(148);
  std::normal_distribution<float> n(0.0f, 1.0f);
  const u32 fa = env.Alloc(64), fb = env.Alloc(64), state = env.Alloc(64), state_ptr = env.Alloc(16);
  const u32 def = env.Alloc(384), a = BodyAt(0), b = BodyAt(1);
  g.Write<u32>(state_ptr, state);
  const float limits[8] = {0.25f, 0.5f, -0.125f, 0, 0.75f, 1.25f, 0.375f, 0};  // +208..+236
  for (u32 k = 0; k < 8; ++k) g.Write<float>(def + 208 + 4 * k, limits[k]);
  auto read = [&](u32 at) { return D3{g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8)}; };
  for (u32 trial = 0; trial < 40; ++trial) {
    // The axes are neither unit length nor perpendicular, and w is random too. The reference reads
    // x, y and z alone, so a routine that let w into its products would miss the expected angles.
    for (u32 at : {fa, fb, fa + 16, fb + 16, fa + 32, fb + 32}) SetVector(at, n(rng), n(rng), n(rng), n(rng));
    SetVector(a + 144, n(rng), n(rng), n(rng), 0);
    SetVector(b + 144, n(rng), n(rng), n(rng), 0);
    // The periods 2, 3 and 5 repeat after 30 trials, so 40 trials meet all eight combinations;
    // trial 15 has all three set.
    const bool with_b = trial % 2, clamp = trial % 3 == 0, keep = trial % 5 == 0;
    g.At(Ptr<JointDef>(def)).flags = clamp ? JointField::kClampTargets : 0;
    // 99 marks a slot as unwritten. The hinge fills three floats (angle, speed, target), the ball
    // nine (three of each).
    for (u32 k = 0; k < 9; ++k) g.Write<float>(state + 4 * k, 99.0f);
    const D3 ax = read(fa), ay = read(fa + 16), az = read(fa + 32), by = read(fb + 16), bz = read(fb + 32);
    D3 w = read(a + 144);
    if (with_b) {
      const D3 wb = read(b + 144);
      w = {w.x - wb.x, w.y - wb.y, w.z - wb.z};
    }
    const double tol = 1e-4;
    // Hinge.
    g.Call(routine::HingeJointDefMeasureAngle, def, state_ptr, a, with_b ? b : 0u, fa, fb, u8(keep));
    // The factor 2 is the angle scale the fixture stored in title memory, not part of the
    // geometry.
    const double hinge = 2.0 * std::atan2(Dot(Cross(az, bz), ax), Dot(az, bz));
    EXPECT_NEAR(g.Read<float>(state), hinge, tol * (1 + std::fabs(hinge)));
    EXPECT_NEAR(g.Read<float>(state + 4), Dot(ax, w), tol * 10);
    // Keeping the old target wins over clamping. The hinge's range is the first two limits
    // negated, which swaps their roles: 0.25 and 0.5 give -0.5 to -0.25.
    double want = keep ? 99.0 : (clamp ? std::min(std::max(hinge, -0.5), -0.25) : hinge);
    EXPECT_NEAR(g.Read<float>(state + 8), want, tol * (1 + std::fabs(want))) << trial;
    EXPECT_EQ(g.Read<float>(state + 12), 99.0f);

    // Ball.
    g.Call(routine::BallJointDefMeasureAngles, def, state_ptr, a, with_b ? b : 0u, fa, fb, u8(keep));
    const D3 c = Cross(az, bz);
    // The turn about z is taken from the y axes, because az x bz is perpendicular to az and would
    // give zero there.
    const double angles[3] = {2.0 * std::atan2(Dot(c, ax), Dot(az, bz)), 2.0 * std::atan2(Dot(c, ay), Dot(az, bz)),
                              2.0 * std::atan2(Dot(Cross(ay, by), az), Dot(ay, by))};
    const double speeds[3] = {Dot(ax, w), Dot(ay, w), Dot(az, w)};
    // Axis k takes its limits from +208 + 4k and +224 + 4k. The first pair is negated and swapped,
    // so 0.25 and 0.75 become -0.75 to -0.25; the other two are used as stored.
    const double lo[3] = {-0.75, 0.5, -0.125}, hi[3] = {-0.25, 1.25, 0.375};
    for (u32 k = 0; k < 3; ++k) {
      EXPECT_NEAR(g.Read<float>(state + 4 * k), angles[k], tol * (1 + std::fabs(angles[k])));
      EXPECT_NEAR(g.Read<float>(state + 12 + 4 * k), speeds[k], tol * 10);
      const double t = keep ? 99.0 : (clamp ? std::min(std::max(angles[k], lo[k]), hi[k]) : angles[k]);
      EXPECT_NEAR(g.Read<float>(state + 24 + 4 * k), t, tol * (1 + std::fabs(t))) << trial << " axis " << k;
    }
  }
  // Without a state array nothing is written.
  g.Write<u32>(state_ptr, 0);
  g.Call(routine::HingeJointDefMeasureAngle, def, state_ptr, a, 0u, fa, fb, u8(0));
  g.Call(routine::BallJointDefMeasureAngles, def, state_ptr, a, 0u, fa, fb, u8(0));
}

}  // namespace
}  // namespace corvale::guest::world
