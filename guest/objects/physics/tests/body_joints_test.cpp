/*
 * Runs the body joint routines on joints laid out in guest memory and checks the state, measures,
 * force and frame counters they leave there. A test writes the joint and its bodies, calls a
 * routine by address and reads the joint's fields back. The routines reach the bodies' shared
 * entity through its function table, which holds recording fakes, so a test sets their answers by
 * writing into a body. Computed floats are worked out again on the host and compared by bits, so
 * regrouping the terms on either side can break a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "guest/objects/objects.h"
#include "guest/objects/physics/tests/physics_fixture.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {
namespace {

using testing::V4;

// Joints between bodies whose entities answer their attachment point from
// the body's +300 and their strength from the body's +316.
class BodyJointTest : public testing::PhysicsTest {
 protected:
  void SetUp() override {
    PhysicsTest::SetUp();
    // The routines read these limits from title data, so they must be in place before the first
    // call. Some cases sit exactly on them: a joint length of 0.01 and a strength of 0.1.
    env.PutTitle<float>(guest::core::title::kJointShort, 0.01f);
    env.PutTitle<float>(guest::objects::title::kJointDeviationFactor, 0.75f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 0.1f);
    // T2 = 3.25 and T3 = 2.5 come from the fixture's shape constants.
    const u32 table = env.Alloc(4 * 32);
    // The entity's first word points at this table, and slots 26 and 27 lead to the two fakes.
    g.Write<u32>(table + 4 * 26, point.address());
    g.Write<u32>(table + 4 * 27, strength.address());
    g.Write<u32>(entity, table);
    g.Write<float>(context + 24, 9.5f);
    g.Write<u32>(joint + offsetof(BodyJoint, body_a), a);
    PutVec(joint + offsetof(BodyJoint, axis), {0, 0, 1, 0});
    g.Write<float>(joint + offsetof(BodyJoint, length), 2.0f);
    // Both bodies share one entity, so only the attachment index, 3 for A and 4 for B, tells the
    // fake whose point is wanted.
    for (u32 body : {a, b}) {
      g.Write<u32>(body + offsetof(RigidBody, entity), entity);
      g.Write<u8>(body + offsetof(RigidBody, attachment_index), body == a ? 3 : 4);
    }
  }
  // Members are initialised in the order they are declared, so context must stay above global,
  // which takes its address while being built.
  u32 entity = env.Alloc(16), a = env.Alloc(336), b = env.Alloc(336), joint = env.Alloc(112), context = env.Alloc(32);
  guest::testing::FakeFunction& point = env.AddFake("attachment point").Does([this](PPCContext& ctx, u8* base) {
    const u32 body = ctx.r4.u32 == 3 ? a : b;
    // Both ends are guest memory, so the 16 bytes move as they are, with no conversion to host
    // floats.
    std::memcpy(base + ctx.r6.u32, base + body + 300, 16);
  });
  guest::testing::FakeFunction& strength = env.AddFake("strength").Does([this](PPCContext& ctx, u8* base) {
    Guest(ctx, base).Write<float>(ctx.r5.u32, Guest(ctx, base).Read<float>(a + 316));
  });
  guest::testing::FakeFunction& global = env.FakeAt(AddressOf(guest::objects::routine::GetGlobalContext)).Returns(context);

  u32 State() { return g.Read<u32>(joint + offsetof(BodyJoint, state)); }
  float Field(u32 offset) { return g.Read<float>(joint + offset); }
};

TEST_F(BodyJointTest, DisabledJointKeepsItsMeasures) {
  g.Write<u16>(joint + offsetof(BodyJoint, flags), BodyJoint::kDisabled);
  // 42 marks the fields beforehand. A disabled joint clears only the impulse sum among these four,
  // so the other three must still read 42 after the update.
  for (size_t f : {offsetof(BodyJoint, deviation), offsetof(BodyJoint, distance), offsetof(BodyJoint, impulse_sum),
                   offsetof(BodyJoint, force)}) {
    g.Write<float>(joint + f, 42.0f);
  }
  env.Call(AddressOf(guest::objects::routine::BodyJointUpdate), joint, 0.5f);
  EXPECT_EQ(State(), 5u);
  EXPECT_EQ(Field(offsetof(BodyJoint, impulse_sum)), 0.0f);
  EXPECT_EQ(Field(offsetof(BodyJoint, deviation)), 42.0f);
  EXPECT_EQ(Field(offsetof(BodyJoint, distance)), 42.0f);
  EXPECT_EQ(Field(offsetof(BodyJoint, force)), 42.0f);
  EXPECT_TRUE(point.calls().empty());
  EXPECT_EQ(g.Read<u16>(joint + offsetof(BodyJoint, flags)), BodyJoint::kDisabled | BodyJoint::kEvaluated);
}

TEST_F(BodyJointTest, StatesFromDistanceAndTurning) {
  struct Case {
    const char* name;
    bool with_b;
    V4 pa, pb, wa, wb;
    float length;
    u32 state;
  };
  const Case cases[] = {
      // To the world: B's point stays at zero, so diff = -pA.
      {"world, far and turning", false, {-4.1f, 0.3f, -1.7f, 0}, {}, {0.3f, 4.9f, 1.0f, 0}, {}, 2.0f, 0},
      {"world, near", false, {-0.5f, 0.3f, -1.7f, 0}, {}, {0.3f, 4.9f, 1.0f, 0}, {}, 2.0f, 2},
      {"steady", true, {0, 0, 0, 0}, {3.5f, 1.1f, 2.0f, 0}, {0.3f, 0.7f, 1.0f, 0}, {0.1f, 0.2f, 9.0f, 0}, 2.0f, 3},
      {"turning against B", true, {0, 0, 0, 0}, {3.5f, 1.1f, 2.0f, 0}, {4.3f, 0.7f, 1.0f, 0}, {0.1f, 0.2f, 9.0f, 0},
       2.0f, 0},
      {"behind the axis", true, {0, 0, 1, 0}, {5, 5, 0.5f, 0}, {9, 9, 9, 0}, {}, 2.0f, 0},
      {"short and behind", true, {0, 0, 1, 0}, {5, 5, 0.5f, 0}, {9, 9, 9, 0}, {}, 0.01f, 1},
      {"short, measured", true, {0, 0, 0, 0}, {3.5f, 1.1f, 2.0f, 0}, {4.3f, 0.7f, 1.0f, 0}, {}, 0.005f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.Write<u16>(joint + offsetof(BodyJoint, flags), 0);
    g.Write<u32>(joint + offsetof(BodyJoint, body_b), c.with_b ? b : 0);
    g.Write<float>(joint + offsetof(BodyJoint, length), c.length);
    PutVec(a + 300, c.pa);
    PutVec(b + 300, c.pb);
    PutVec(a + offsetof(RigidBody, angular_velocity), c.wa);
    PutVec(b + offsetof(RigidBody, angular_velocity), c.wb);
    env.Call(AddressOf(guest::objects::routine::BodyJointEvaluate), joint);
    EXPECT_EQ(State(), c.state);
    // The bound is inclusive: a length of exactly 0.01 counts as zero length.
    EXPECT_EQ((g.Read<u16>(joint + offsetof(BodyJoint, flags)) & BodyJoint::kZeroLength) != 0, c.length <= 0.01f);
    const V4 p2 = c.with_b ? c.pb : V4{0, 0, 0, 0};
    const V4 diff{p2[0] - c.pa[0], p2[1] - c.pa[1], p2[2] - c.pa[2], p2[3] - c.pa[3]};
    const V4 u{0, 0, 1, 0};
    const float t = testing::Dot3(diff, u);
    // Points behind the axis have t = 0.5 - 1 = -0.5 and are not measured, so both fields are
    // zero. The negated test would also take a NaN t this way.
    if (!(t > 0.01f)) {
      EXPECT_EQ(Field(offsetof(BodyJoint, distance)), 0.0f);
      EXPECT_EQ(Field(offsetof(BodyJoint, deviation)), 0.0f);
      continue;
    }
    // Taking away the part along the axis leaves the sideways offset: (4.1, -0.3, 1.7) becomes
    // (4.1, -0.3, 0).
    const V4 perp{diff[0] - t * u[0], diff[1] - t * u[1], diff[2] - t * u[2], diff[3] - t * u[3]};
    EXPECT_EQ(BitsOf(Field(offsetof(BodyJoint, distance))), BitsOf(std::sqrt(testing::Dot3(perp, perp))));
    V4 rel = c.wa;
    if (c.with_b) {
      for (u32 i = 0; i < 4; ++i) rel[i] = c.wa[i] - c.wb[i];
    }
    const float s = testing::Dot3(u, rel);
    const V4 across{rel[0] - s * u[0], rel[1] - s * u[1], rel[2] - s * u[2], rel[3] - s * u[3]};
    EXPECT_EQ(BitsOf(Field(offsetof(BodyJoint, deviation))), BitsOf(std::sqrt(testing::Dot3(across, across)) * 0.75f));
    // B's point is asked for after A's, so the last call carries index 4; without B the last call
    // is A's, with index 3.
    EXPECT_EQ(point.calls().back().r[1], c.with_b ? 4u : 3u);
    EXPECT_EQ(point.calls().back().r[2], joint);
  }
}

TEST_F(BodyJointTest, MeasureForceSumsImpulsesAndScalesByStrength) {
  const u32 records = env.Alloc(224 * 3), impulses = Floats({0.3f, 1.7f, -0.45f});
  // A record holds a pointer to its impulse at +128, not the impulse itself.
  for (u32 i = 0; i < 3; ++i) g.Write<u32>(records + 224 * i + 128, impulses + 4 * i);
  g.Write<u32>(joint + offsetof(BodyJoint, records), records);
  g.Write<s32>(joint + offsetof(BodyJoint, record_count), 3);
  // The additions keep the order of the records, since another grouping may round differently.
  const float sum = (0.3f + 1.7f) + -0.45f;
  g.Write<float>(a + 316, 0.1f);
  g.Write<float>(joint + offsetof(BodyJoint, force), 42.0f);
  env.Call(AddressOf(guest::objects::routine::BodyJointMeasureForce), joint, 0.125f);
  EXPECT_EQ(BitsOf(Field(offsetof(BodyJoint, impulse_sum))), BitsOf(sum));
  EXPECT_EQ(Field(offsetof(BodyJoint, force)), 0.0f) << "strength at the threshold";
  EXPECT_EQ(strength.calls().back().r[1], 3u);
  g.Write<float>(a + 316, 1.3f);
  env.Call(AddressOf(guest::objects::routine::BodyJointMeasureForce), joint, 0.125f);
  // Here 1.55 * 1.3 = 2.015 is divided by 9.5 * 0.125 = 1.1875, giving about 1.70. The context's
  // +24 supplies the 9.5.
  EXPECT_EQ(BitsOf(Field(offsetof(BodyJoint, force))), BitsOf((sum * 1.3f) / (9.5f * 0.125f)));
  env.Call(AddressOf(guest::objects::routine::BodyJointMeasureForce), joint, 0.0f);
  EXPECT_EQ(Field(offsetof(BodyJoint, force)), std::numeric_limits<float>::infinity()) << "a zero step divides as IEEE";
  // With no impulses and a zero divisor the force is 0 / 0, so NaN is stored and not replaced by
  // zero.
  g.Write<float>(context + 24, 0.0f);
  g.Write<s32>(joint + offsetof(BodyJoint, record_count), 0);
  env.Call(AddressOf(guest::objects::routine::BodyJointMeasureForce), joint, 0.0f);
  EXPECT_TRUE(std::isnan(Field(offsetof(BodyJoint, force))));
  g.Write<u32>(joint + offsetof(BodyJoint, records), 0);
  g.Write<float>(joint + offsetof(BodyJoint, force), 42.0f);
  env.Call(AddressOf(guest::objects::routine::BodyJointMeasureForce), joint, 0.125f);
  EXPECT_EQ(Field(offsetof(BodyJoint, force)), 42.0f) << "no records";
}

// Either of the bits 0x0200 and 0x0400 counts a held frame and clears the free count; with
// neither, the free count grows and the held count stays. Held frames stop at 1000, but a count
// already above that, such as 1200, is left alone. The free count has no such stop and wraps from
// 0xFFFF to 0.
TEST_F(BodyJointTest, HoldFrameCounters) {
  struct Case {
    u16 flags, held, free;
    u16 held_after, free_after;
  };
  const Case cases[] = {{0, 5, 7, 5, 8},           {0, 5, 0xFFFF, 5, 0},       {0x0200, 998, 7, 999, 0},
                        {0x0400, 999, 7, 1000, 0}, {0x0600, 1000, 7, 1000, 0}, {0x0200, 1200, 0, 1200, 0}};
  for (const Case& c : cases) {
    g.Write<u16>(joint + offsetof(BodyJoint, flags), c.flags);
    g.Write<u16>(joint + offsetof(BodyJoint, frames_held), c.held);
    g.Write<u16>(joint + offsetof(BodyJoint, frames_free), c.free);
    env.Call(AddressOf(guest::objects::routine::BodyJointCountHoldFrames), joint);
    EXPECT_EQ(g.Read<u16>(joint + offsetof(BodyJoint, frames_held)), c.held_after) << c.flags << " " << c.held;
    EXPECT_EQ(g.Read<u16>(joint + offsetof(BodyJoint, frames_free)), c.free_after) << c.flags << " " << c.free;
  }
}

}  // namespace
}  // namespace corvale::guest::objects::physics
