// Followers: the scalar and angle followers, the unwrapped interpolation,
// the 3D seeker, the speed tracker and the rate transition.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "guest/script/services/camera.h"
#include "guest/script/services/followers.h"
#include "guest/script/tests/angle_constants.h"
#include "guest/script/tests/object_world.h"
#include "guest/script/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::script {
namespace {


// Every ordered comparison with NaN is false, so this value shows which way a follower's clamp
// tests are written.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class FollowersTest : public testing::ObjectWorldTest {
 protected:
  void SetUp() override {
    testing::PutAngleConstants(env);
    env.PutTitle<float>(0x820019A4, -1.0f);
  }
  float F(u32 at) { return g.Read<float>(at); }
  // Writes the values as consecutive floats from the start of a 64-byte block, so the list can
  // hold at most 16.
  u32 Floats(std::initializer_list<float> values) {
    const u32 at = env.Alloc(64);
    u32 i = 0;
    for (const float v : values) g.Write<float>(at + 4 * i++, v);
    return at;
  }
};

// The follower step with the fused steps taken from a fused multiply-add and rounded once.
struct Reference {
  float value, velocity;
};
// Computes the expected step: a desired velocity clamped to max, a change limited to acc * max *
// rate, then velocity and value advanced in turn. The value moves by the new velocity, not the old
// one.
Reference FollowReference(float value, float target, float velocity, float acc, float gain, float max, float step,
                          float rate) {
  const float e = target - value;
  float v = (e * gain) * rate;
  // The negated test is what sends a NaN desired velocity to -max. Written as v <= -max it would
  // let NaN through both branches.
  if (!(v > -max)) v = -max;
  else if (v >= max) v = max;
  float dv = (v - velocity) * rate;
  const float limit = (acc * max) * rate;
  // Slowing means the same sign and no greater magnitude. From velocity 8 to a desired 1 counts,
  // so the change of -7 escapes the limit of 1; from 2 to -1 reverses and is limited.
  const bool slowing = ((v >= 0) == (velocity >= 0)) && std::fabs(v) <= std::fabs(velocity);
  if (std::fabs(dv) > limit && !slowing) dv = dv <= -limit ? -limit : limit;
  // Widening dv to double keeps the product unrounded until the sum is narrowed to float.
  const float nv = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(dv), step, velocity));
  return {static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(nv), step, value)), nv};
}

TEST_F(FollowersTest, FloatFollowerCases) {
  struct Case {
    const char* what;
    float value, target, velocity, acc, gain, max, step, rate;
    float want_value, want_velocity;
  };
  // Worked through for the speeding case: the error of 100 clamps to 10, the change of 8 is
  // limited to 0.1 * 10 = 1, velocity becomes 2 + 1 * 0.5 = 2.5 and the value 2.5 * 0.5 = 1.25.
  const Case cases[] = {
      {"on target", 5, 5, 0, 1, 1, 10, 1, 1, 5, 0},
      {"slowing change applied whole", 0, 1, 8, 0.1f, 1, 10, 0.5f, 1, 2.25f, 4.5f},
      {"speeding change clamped", 0, 100, 2, 0.1f, 1, 10, 0.5f, 1, 1.25f, 2.5f},
      {"reversing change clamped", 0, -1, 2, 0.1f, 1, 10, 0.5f, 1, 0.75f, 1.5f},
      {"NaN target takes the lower clamp", 0, kNaN, 2, 0.1f, 1, 10, 0.5f, 1, 0.75f, 1.5f},
      {"fused steps", 0x1.a8fa7p-1f, 0x1.57324ap-1f, 0x1.36a63cp-2f, 100, 0x1.61a186p+0f, 10, 0x1.c9d8a8p-1f,
       0x1.c4f098p+0f, 0, 0},
  };
  for (const Case& c : cases) {
    const u32 r = Floats({c.value, c.target, c.velocity, c.acc, c.gain, c.max});
    env.Call(AddressOf(guest::script::routine::StepFloatFollower), r, c.step, c.rate);
    Reference want{c.want_value, c.want_velocity};
    // An expected value of 0 marks a row whose result comes from FollowReference, so a row that
    // really ends at 0 can't be given as literals.
    if (c.want_value == 0) {
      want = FollowReference(c.value, c.target, c.velocity, c.acc, c.gain, c.max, c.step, c.rate);
      // The inputs tell the fused step from a rounded product and sum.
      const float separate = (want.velocity * c.step) + c.value;
      EXPECT_NE(std::bit_cast<u32>(separate), std::bit_cast<u32>(want.value));
      // Leaves out both clamps, which holds for this row only because its max of 10 and acc of 100
      // are too large to take effect.
      const float dv = ((((c.target - c.value) * c.gain) * c.rate) - c.velocity) * c.rate;
      EXPECT_NE(std::bit_cast<u32>(dv * c.step + c.velocity), std::bit_cast<u32>(want.velocity));
    }
    // Compares bit patterns because a difference in the last place is exactly what the fused row
    // looks for.
    EXPECT_EQ(std::bit_cast<u32>(F(r)), std::bit_cast<u32>(want.value)) << c.what;
    EXPECT_EQ(std::bit_cast<u32>(F(r + 8)), std::bit_cast<u32>(want.velocity)) << c.what;
    // The target must come back unchanged; a float comparison would fail on the NaN row, since NaN
    // never equals itself.
    EXPECT_EQ(g.Read<u32>(r + 4), std::bit_cast<u32>(c.target)) << c.what;
  }
}

TEST_F(FollowersTest, AngleFollowerCrossesTheWrapAndClampsTheSecondAngle) {
  const u32 r = env.Alloc(64);
  const float angles[3] = {170, 70, -175}, targets[3] = {-170, 170, 175};
  for (u32 i = 0; i < 3; ++i) {
    g.Write<float>(r + 4 * i, angles[i]);
    g.Write<float>(r + 16 + 4 * i, targets[i]);
  }
  g.Write<float>(r + 48, 100.0f);
  g.Write<float>(r + 52, 1.0f);
  g.Write<float>(r + 56, 100.0f);
  // With step, rate and gain at 1 and a high limit, each velocity becomes the whole angle
  // difference in one call.
  env.Call(AddressOf(guest::script::routine::StepAngleFollower), r, 1.0f, 1.0f);
  EXPECT_EQ(F(r), -170.0f);      // 170 + 20 the short way, wrapped
  EXPECT_EQ(F(r + 32), 20.0f);
  EXPECT_EQ(F(r + 4), 80.0f);    // 170 clamped
  // The clamp acts on the angle alone: the velocity keeps the full 170 - 70 = 100.
  EXPECT_EQ(F(r + 36), 100.0f);
  EXPECT_EQ(F(r + 8), 175.0f);   // -175 - 10 wraps to 175
  EXPECT_EQ(F(r + 40), -10.0f);
}

TEST_F(FollowersTest, UnwrappedInterpolationKeepsItsOffset) {
  struct Case {
    float fraction;
    float out0, out1;
  };
  for (const Case c : {Case{0.5f, 180.0f, 80.0f}, Case{1.0f, -170.0f, 80.0f}, Case{0.0f, 170.0f, 10.0f}}) {
    // The state is made afresh for each case because the call writes the offsets into it.
    const u32 current = Floats({170, 10, 0}), target = Floats({-170, 200, 0}), state = Floats({0, 0, 0});
    const u32 out = env.Alloc(16);
    env.Call(AddressOf(guest::script::routine::LerpAnglesUnwrapped), u32{0}, current, target, state, out, c.fraction);
    EXPECT_EQ(F(state), 20.0f);
    // The second angle keeps the plain difference 200 - 10 = 190 instead of the shorter -170.
    // Halfway that gives 105, which the output clamps to 80.
    EXPECT_EQ(F(state + 4), 190.0f);
    EXPECT_EQ(F(out), c.out0) << c.fraction;
    EXPECT_EQ(F(out + 4), c.out1) << c.fraction;
    EXPECT_EQ(F(out + 8), 0.0f);
  }
  // A second call from the same state keeps the offset across the wrap.
  const u32 current = Floats({170, 0, 0}), target = Floats({-170, 0, 0}), state = Floats({20, 0, 0});
  const u32 out = env.Alloc(16);
  // The seeded offset of 20 already matches, so 170 + 20 = 190 comes out wrapped as -170.
  env.Call(AddressOf(guest::script::routine::LerpAnglesUnwrapped), u32{0}, current, target, state, out, 1.0f);
  EXPECT_EQ(F(state), 20.0f);
  EXPECT_EQ(F(out), -170.0f);
}

TEST_F(FollowersTest, VectorSeekerLimitsBySpeedUp) {
  struct Case {
    const char* what;
    float target, velocity, acc;
    float want_velocity;
  };
  const Case cases[] = {
      {"from rest", 10, 0, 1, 5},
      // Faster than the maximum but the unclamped desired speed is higher:
      // counted as a speed-up, the change is limited.
      {"far target", 100, 8, 0.5f, 5.5f},
      // Near target: desired 2, velocity 8, the slowing change applies whole.
      {"near target", 2, 8, 0.5f, 2},
  };
  for (const Case& c : cases) {
    // Position and the remaining components are never written, so the expectations rely on fresh
    // memory reading as zero.
    const u32 o = env.Alloc(64);
    g.Write<float>(o + 16, c.target);
    g.Write<float>(o + 32, c.velocity);
    g.Write<float>(o + 48, c.acc);
    g.Write<float>(o + 52, 1.0f);
    g.Write<float>(o + 56, 5.0f);
    // For the far target the desired speed clamps to 5, and the change of -3 is limited to 0.5 * 5
    // = 2.5, leaving 8 - 2.5 = 5.5.
    env.Call(AddressOf(guest::script::routine::StepVectorSeeker), o, 1.0f, 1.0f);
    EXPECT_NEAR(F(o + 32), c.want_velocity, 1e-5) << c.what;
    EXPECT_NEAR(F(o), c.want_velocity, 1e-5) << c.what;
    EXPECT_EQ(F(o + 36), 0.0f) << c.what;
  }
}

TEST_F(FollowersTest, SpeedTrackerResetsThenMeasures) {
  const u32 o = env.Alloc(64);
  // Fills the record with 1.0f so that fields the reset must clear or overwrite start out
  // different from their expected values.
  for (u32 i = 0; i < 64; i += 4) g.Write<u32>(o + i, 0x3F800000);
  const u32 first = Floats({3, 4, 0, 9});
  env.Call(AddressOf(guest::script::routine::UpdateSpeedTracker), o, first, s32{0});
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(F(o + 4 * i), F(first + 4 * i));
    EXPECT_EQ(F(o + 16 + 4 * i), F(first + 4 * i));
    EXPECT_EQ(F(o + 32 + 4 * i), 0.0f);
  }
  EXPECT_EQ(F(o + 56), 1.0f);  // untouched by a reset
  const u32 later = Floats({6, 8, 0, 0});
  env.Call(AddressOf(guest::script::routine::UpdateSpeedTracker), o, later, s32{2});
  EXPECT_EQ(F(o + 56), 10.0f);  // 5 units over 2 counts of 0.25
  // The earlier position moves to the front and the new one takes offset 16, ready for the next
  // measurement.
  EXPECT_EQ(F(o), 3.0f);
  EXPECT_EQ(F(o + 16), 6.0f);
}

TEST_F(FollowersTest, RateTransitionRestartsTheRecordAndKeepsThePreviousKey) {
  const u32 o = env.Alloc(4096);
  const u32 r = o + kRateTransitionRecord;
  // Stale values prove the restart: a rate taken from the old 7 would be |1 - 7| / 1 = 6, not 1.
  g.Write<float>(r, 7.0f);
  g.Write<float>(r + 8, 9.0f);
  g.Write<u32>(o + kRateTransitionKey, 0x11);
  env.Call(AddressOf(guest::script::routine::BeginRateTransition), o, u32{0x22}, s32{4});
  EXPECT_EQ(F(r), 0.0f);        // reset to the neutral value
  EXPECT_EQ(F(r + 4), 1.0f);    // heading for the second constant
  EXPECT_EQ(F(r + 8), 0.0f);
  EXPECT_EQ(F(r + 20), 1.0f);   // |1 - 0| over 4 counts of 0.25
  EXPECT_EQ(g.Read<u32>(o + kRateTransitionKey), 0x22u);
  EXPECT_EQ(g.Read<u32>(o + kRateTransitionKey + 4), 0x11u);
}

}  // namespace
}  // namespace corvale::guest::script
