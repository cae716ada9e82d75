/*
 * Checks the fade curve, the level ramp, six-level panning, slot release and the timed channels by
 * running the guest routines and comparing them with closed forms or worked values. Where rounding
 * matters the results are compared as bits, so the host formulas must keep the same order of
 * operations and the same fused steps. The logarithm, the heading and the parameter evaluation are
 * fakes, which keeps expected numbers simple and lets a test choose the azimuth. Constants go into
 * title memory before the calls that need them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/tests/playback_fixture.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render {
namespace {

using testing::Bits;

constexpr u32 kFadeCurve = AddressOf(routine::FadeCurve);
constexpr u32 kSetTarget = AddressOf(routine::InterpolateTransform);
constexpr u32 kPan = 0x820BDB10;
constexpr u32 kSilentLevel = 0x82001D0C;
constexpr u32 kStepMin = 0x82003988, kStepMax = 0x820031D8;

class PlaybackLevelsTest : public testing::PlaybackTest {
 protected:
  // The three leading zeros fill the first integer arguments, so that mode arrives as the fourth;
  // the distances travel as floats.
  float Fade(s32 mode, float x, float start, float end) {
    return env.Call<float>(kFadeCurve, 0u, 0u, 0u, mode, x, start, end);
  }
};

// Closed forms: one at or below the start, then 1 - t, 1 - t^2 and 1 - t^4
// (the squares fused with one rounding), one for other modes; t unclamped.
TEST_F(PlaybackLevelsTest, FadeCurveModesMatchTheirClosedForms) {
  struct Case {
    float x, start, end;
  };
  // The third case divides inexactly, so it shows a difference in rounding that the round numbers
  // hide. At x = 6, t is 2 and the three modes give -1, -3 and -15; at x = 1, before the start,
  // they give one.
  const Case cases[] = {{2.0f, 2.0f, 4.0f}, {3.0f, 2.0f, 4.0f}, {3.3f, 1.1f, 9.7f}, {6.0f, 2.0f, 4.0f}, {1.0f, 2.0f, 4.0f}};
  for (const Case& c : cases) {
    const float t = (c.x - c.start) / (c.end - c.start);
    const float t2 = t * t;
    // Negating t * t - 1 gives 1 - t * t with a single rounding: for t = 0.5, -(0.25 - 1) = 0.75.
    // Mode 3 starts from t2, which has already been rounded to single, so the two squarings must
    // stay separate steps.
    const float want[] = {1.0f - t, static_cast<float>(-qel::FusedMultiplyAdd(t, t, -1.0)),
                          static_cast<float>(-qel::FusedMultiplyAdd(t2, t2, -1.0))};
    for (s32 mode = 1; mode <= 3; ++mode) {
      const float expected = c.x <= c.start ? 1.0f : want[mode - 1];
      EXPECT_EQ(Bits(Fade(mode, c.x, c.start, c.end)), Bits(expected)) << mode << " at " << c.x;
    }
    for (const s32 mode : {4, 7, -1}) EXPECT_EQ(Fade(mode, c.x, c.start, c.end), 1.0f);
  }
  EXPECT_EQ(Fade(1, 3.0f, 2.0f, 4.0f), 0.5f);
  EXPECT_EQ(Fade(2, 3.0f, 2.0f, 4.0f), 0.75f);
  EXPECT_EQ(Fade(3, 3.0f, 2.0f, 4.0f), 0.9375f);
  EXPECT_EQ(Fade(1, 6.0f, 2.0f, 4.0f), -1.0f) << "past the end: unclamped";
  // A NaN position has to give one. It stands outside the table because the host formula there
  // would expect NaN.
  EXPECT_EQ(Fade(1, std::nanf(""), 2.0f, 4.0f), 1.0f);
}

// Mode 0 evaluates a parameter record whose first word is the title's
// silent level times t.
TEST_F(PlaybackLevelsTest, FadeCurveModeZeroEvaluatesTheScaledParameter) {
  // With x = 3 between 2 and 6, t is 0.25, so the record's first word must be -96 * 0.25 = -24 by
  // the time the evaluation runs. The evaluation's answer, 0.125, comes back unchanged.
  env.PutTitle<float>(kSilentLevel, -96.0f);
  auto& store = env.FakeAt(AddressOf(guest::objects::routine::StoreLevelFromGain), "store");
  float first_word = 0;
  env.FakeAt(AddressOf(guest::objects::routine::EvalFloatWithCrtMath), "eval").Does([&](PPCContext& c, u8*) {
    first_word = g.Read<float>(c.r3.u32);
    c.f[1] = 0.125;
  });
  EXPECT_EQ(Fade(0, 3.0f, 2.0f, 6.0f), 0.125f);
  EXPECT_EQ(first_word, -24.0f);
  ASSERT_EQ(store.calls().size(), 1u);
  EXPECT_EQ(store.calls()[0].f[0], 1.0);
}

// The ramp with a logarithm that doubles: step = (target - current) / (n + 1),
// limited on request, and the first step taken.
TEST_F(PlaybackLevelsTest, TheLevelRampStepsTowardItsTarget) {
  env.PutTitle<float>(kStepMin, -0.25f);
  env.PutTitle<float>(kStepMax, 0.5f);
  // Doubling stands in for the logarithm, so a level of 0.3 becomes a target of 0.6. The clamp to
  // 0..1 is applied before it: a level of 7 gives a target of 2, not 14.
  env.FakeAt(AddressOf(guest::objects::routine::StoreLevelFromGain), "log").Does([&](PPCContext& c, u8*) {
    g.Write<float>(c.r3.u32, static_cast<float>(c.f[1]) * 2.0f);
  });
  struct Case {
    float current, level;
    u32 steps;
    u8 limit;
    float step;  // expected
  };
  // The limits apply to the step, not the target: 0.9 gives a target and full step of 1.8, cut to
  // 0.5. A count of 0xFFFFFFFF wraps to zero when one is added, so that step is infinite.
  const Case cases[] = {
      {0.5f, 0.75f, 0, 0, 1.0f},                        // all the way at once
      {0.2f, 0.3f, 2, 0, (0.6f - 0.2f) / 3.0f},         // a third of the way
      {0.6f, 0.3f, 4, 0, 0.0f},                         // at its target: no step, inactive
      {0.0f, 0.9f, 0, 1, 0.5f},                         // limited to the largest step
      {1.9f, -3.0f, 0, 1, -0.25f},                      // below zero counts as zero; limited fall
      {0.0f, 7.0f, 1, 0, 1.0f},                         // above one counts as one
      {0.1f, 0.2f, 0xFFFFFFFFu, 0, (0.4f - 0.1f) / 0.0f},  // -1 steps: divided by zero
      {std::nanf(""), 0.3f, 2, 0, std::nanf("")},          // a NaN step differs from the bound: active
  };
  for (const Case& c : cases) {
    // The ramp block holds the active byte at 0, the current level at 4 and the step at 12. A new
    // block for each case keeps an earlier active byte from hiding a missing write.
    const u32 ramp = env.Alloc(16);
    g.Write<float>(ramp + 4, c.current);
    env.Call(kSetTarget, ramp, c.level, c.steps, c.limit);
    // Bits are compared because the last case expects NaN, which never equals itself as a float.
    EXPECT_EQ(Bits(g.Read<float>(ramp + 12)), Bits(c.step)) << c.current << " to " << c.level;
    EXPECT_EQ(Bits(g.Read<float>(ramp + 4)), Bits(c.current + c.step));
    EXPECT_EQ(g.Read<u8>(ramp), c.step == 0.0f ? 0 : 1) << c.current << " to " << c.level;
  }
}

// Six-level panning against the closed form: weights by the distance of
// each level's direction from the azimuth, spread by nearness, normalised,
// scaled by the base levels and the linear fade between the near and far distances.
class PanSixLevelsTest : public PlaybackLevelsTest {
 protected:
  static constexpr float kPi = 3.14159265f, kTurn = 6.28318531f;
  struct Row {
    u32 level;
    float direction, slope, offset1, offset2;
  };
  // Level 3 has no row in either layout, since it takes no part in the directional weights. The
  // directions are in radians, about 0, 45 and 110 degrees to either side.
  Row five[5] = {{2, 0.0f, 0.8f, 1.0f, 0.25f},
                 {0, 0.7853982f, 0.6f, 1.0f, 0.25f},
                 {4, 1.9198622f, 0.6f, 1.0f, 0.25f},
                 {5, -1.9198622f, 0.5f, 1.0f, 0.25f},
                 {1, -0.7853982f, 0.5f, 1.0f, 0.25f}};
  Row four[4] = {{0, 0.7853982f, 0.5f, 0.9f, 0.3f},
                 {4, 1.9198622f, 0.5f, 0.9f, 0.3f},
                 {5, -1.9198622f, 0.5f, 0.9f, 0.3f},
                 {1, -0.7853982f, 0.5f, 0.9f, 0.3f}};
  float heading = 0.4f;

  PanSixLevelsTest() {
    // These words repeat the numbers in the two row tables and in kPi and kTurn. Change both
    // together, or the routine and the closed form work from different constants.
    env.PutTitle<float>(0x820019C0, kPi);
    env.PutTitle<float>(0x820019BC, kTurn);
    env.PutTitle<float>(0x82003A88, 0.8f);
    env.PutTitle<float>(0x820025D4, 0.7853982f);
    env.PutTitle<float>(0x82003A94, 1.9198622f);
    env.PutTitle<float>(0x82003A90, -1.9198622f);
    env.PutTitle<float>(0x82003A8C, -0.7853982f);
    env.PutTitle<float>(0x82003A80, 0.6f);
    env.PutTitle<float>(0x82003A9C, 0.5f);
    env.PutTitle<float>(0x82003A84, 1.0f);
    env.PutTitle<float>(0x82002334, 0.25f);
    env.PutTitle<float>(0x82003A98, 0.9f);
    env.PutTitle<float>(0x82001C9C, 0.3f);
    env.FakeAt(AddressOf(guest::math::routine::HeadingFromDirection), "heading").Does([&](PPCContext& c, u8*) {
      // The direction handed over is the normalised position.
      const float x = g.Read<float>(c.r3.u32), y = g.Read<float>(c.r3.u32 + 4), z = g.Read<float>(c.r3.u32 + 8);
      EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 1e-6f);
      c.f[1] = heading;
    });
  }

  std::array<float, 6> Expected(const std::array<float, 6>& base_levels, float d, float near_distance, float far_distance,
                                std::array<float, 6> acc) {
    // Full up to the near distance, then falling in a line: at d = 15 with distances 10 and 20 it
    // is 1 - 5 / 10 = 0.5.
    const float att = d <= near_distance ? 1.0f : 1.0f - (d - near_distance) / (far_distance - near_distance);
    float u = d / near_distance;
    if (u > 1.0f) u = 1.0f;
    float w[6] = {};
    // A base level 0 of exactly zero skips the directional weights and gives level 2 the whole
    // weight.
    if (base_levels[0] == 0.0f) {
      w[2] = 1.0f;
    } else {
      const bool five_levels = base_levels[2] != 0.0f;
      auto weigh = [&](const Row& r) {
        float delta = r.direction - heading;
        // Brings a difference above half a turn to the short way round: direction 1.92 with
        // heading -2.5 gives 4.42, then -1.86, and the next line makes it 1.86.
        if (delta > kPi) delta = delta - kTurn;
        if (delta < 0.0f) delta = -delta;
        // For the first of the five rows with heading 0.4 and u = 0.5 this is (1 - 0.4 * 0.8) *
        // 0.5 + 0.25 = 0.59. A smaller u shrinks the directional part, so close positions spread
        // more evenly.
        const float gain = (r.offset1 - delta * r.slope) * u + r.offset2;
        w[r.level] = gain >= 0.0f ? gain : 0.0f;
      };
      if (five_levels) {
        for (const Row& r : five) weigh(r);
      } else {
        for (const Row& r : four) weigh(r);
      }
      // The order of these additions and the multiplication by a reciprocal affect the last bit,
      // so regrouping the sum or dividing each weight can break the bit comparison. With four
      // levels w[2] is zero and adds nothing.
      const float s = 1.0f / ((((w[5] + w[1]) + w[4]) + w[0]) + w[2]);
      for (float& x : w) x = x * s;
    }
    // The accumulator keeps the larger of its old value and the new one rather than a sum, so a
    // weaker contribution leaves it alone. Level 3 follows separately, scaled by the fade without
    // a weight.
    for (const u32 k : {0u, 1u, 2u, 4u, 5u}) acc[k] = std::max(acc[k], base_levels[k] * w[k] * att);
    acc[3] = std::max(acc[3], base_levels[3] * att);
    return acc;
  }

  std::array<float, 6> Pan(float x, float y, float z, const std::array<float, 6>& base_levels, float near_distance, float far_distance,
                           const std::array<float, 6>& acc) {
    const u32 position = env.Alloc(16), accumulator = env.Alloc(24), levels = env.Alloc(24);
    g.Write<float>(position, x);
    g.Write<float>(position + 4, y);
    g.Write<float>(position + 8, z);
    // The fourth lane is no part of the distance; nine is large enough that including it would
    // upset the result.
    g.Write<float>(position + 12, 9.0f);
    for (u32 k = 0; k < 6; ++k) {
      g.Write<float>(levels + 4 * k, base_levels[k]);
      g.Write<float>(accumulator + 4 * k, acc[k]);
    }
    // The arguments leave gaps between registers, so they are set by hand; r3, r5 and r6 are not
    // prepared here.
    ctx.r4.u64 = position;
    ctx.r7.u64 = accumulator;
    ctx.r8.u64 = levels;
    ctx.r9.u64 = 1;  // the linear fade
    ctx.f[1] = near_distance;
    ctx.f[2] = far_distance;
    g.CallAt(kPan);
    std::array<float, 6> out{};
    for (u32 k = 0; k < 6; ++k) out[k] = g.Read<float>(accumulator + 4 * k);
    return out;
  }
};

TEST_F(PanSixLevelsTest, BothLayoutsNearAndFarMatchTheClosedForm) {
  const std::array<float, 6> full = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
  const std::array<float, 6> no_level2 = {0.9f, 0.8f, 0.0f, 0.6f, 0.5f, 0.4f};
  const std::array<float, 6> zero = {};
  const std::array<float, 6> partly = {0.3f, 0.0f, 0.05f, 0.9f, 0.0f, 0.2f};
  struct Case {
    float x, y, z;
    const std::array<float, 6>* levels;
    const std::array<float, 6>* acc;
    float heading;
  };
  // The last case has d = 10, exactly the near distance, where u reaches one and nothing is faded
  // yet. In the two cases with partly, level 3 starts at 0.9 and must stay there, because its base
  // level is 0.6.
  const Case cases[] = {
      {3.0f, 4.0f, 0.0f, &full, &zero, 0.4f},      // five levels, mid distance (u = 0.5)
      {12.0f, 9.0f, 0.0f, &full, &zero, -2.5f},    // past the near distance: faded, u = 1
      {1.0f, 1.0f, 1.0f, &full, &partly, 3.0f},    // near: spread toward equal weights
      {3.0f, 4.0f, 0.0f, &no_level2, &zero, 1.2f},  // four levels
      {0.0f, 8.0f, 6.0f, &no_level2, &partly, -0.1f},
  };
  for (const Case& c : cases) {
    heading = c.heading;
    const float d = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    const std::array<float, 6> got = Pan(c.x, c.y, c.z, *c.levels, 10.0f, 20.0f, *c.acc);
    const std::array<float, 6> want = Expected(*c.levels, d, 10.0f, 20.0f, *c.acc);
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(Bits(got[k]), Bits(want[k])) << "level " << k << " heading " << c.heading;
  }
}

TEST_F(PanSixLevelsTest, PastFarNothingChangesAndBaseLevelZeroSendsAllToLevelTwo) {
  const std::array<float, 6> full = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
  const std::array<float, 6> acc = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  // The distance is 25, beyond 20, where the unclamped line would already be negative.
  EXPECT_EQ(Pan(15.0f, 20.0f, 0.0f, full, 10.0f, 20.0f, acc), acc);
  const std::array<float, 6> off = {0.0f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f};
  // At distance 5 nothing is faded, so levels 2 and 3 come out at their base values, 0.7 and 0.6,
  // and the others stay zero.
  const std::array<float, 6> got = Pan(3.0f, 4.0f, 0.0f, off, 10.0f, 20.0f, {});
  EXPECT_EQ(got, (std::array<float, 6>{0.0f, 0.0f, 0.7f, 0.6f, 0.0f, 0.0f}));
}

// The slot table's release and an object's eight timed channels.
TEST_F(PlaybackLevelsTest, ChannelSlotsAndTimedChannels) {
  // Slots are eight bytes apart, so slot 1 is the pair at table + 8 and slot 2 starts at table +
  // 16. The release routine must receive the slot's address, and both words of the slot must end
  // at zero.
  const u32 table = env.Alloc(32);
  g.Write<u32>(guest::core::title::kSlotTable, table);
  g.Write<u32>(table + 8, 0x11);
  g.Write<u32>(table + 12, 0x22);
  g.Write<u32>(table + 16, 0x33);
  auto& release = env.FakeAt(AddressOf(guest::objects::routine::FinishPendingJob), "release");
  env.Call(AddressOf(routine::ReleaseChannelSlot), s32{1});
  env.Call(AddressOf(routine::ReleaseChannelSlot), s32{2});  // free: untouched
  ASSERT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(release.calls()[0].r[0], table + 8);
  EXPECT_EQ(g.Read<u32>(table + 8), 0u);
  EXPECT_EQ(g.Read<u32>(table + 12), 0u);
  EXPECT_EQ(g.Read<u32>(table + 16), 0x33u);

  env.PutTitle<float>(0x820019A4, -1.0f);
  const u32 object = env.Alloc(256);
  // Channels are 20 bytes each from object + 32, which puts channel 3 at object + 92. Within one,
  // the active byte is at 0, the level at 4, the rate at 8, the parameter at 12 and the key at 16.
  const u32 channel = object + 32 + 20 * 3;
  constexpr u32 kSet = AddressOf(routine::TimedChannelSet);
  g.Write<float>(channel + 4, 0.4f);
  g.Write<u32>(channel + 16, 5);
  env.Call(kSet, object, s32{3}, u8{1}, s32{7}, 5u);  // same key: level kept
  EXPECT_EQ(g.Read<float>(channel + 4), 0.4f);
  EXPECT_EQ(g.Read<float>(channel + 8), 1.0f);
  EXPECT_EQ(g.Read<u8>(channel), 1);
  EXPECT_EQ(g.Read<s32>(channel + 12), 7);
  env.Call(kSet, object, s32{3}, u8{1}, s32{7}, 6u);  // new key: from zero
  EXPECT_EQ(g.Read<float>(channel + 4), 0.0f);
  EXPECT_EQ(g.Read<u32>(channel + 16), 6u);
  // The key is still 6, so the jump to one comes from the zero parameter and not from a key
  // change.
  env.Call(kSet, object, s32{3}, u8{1}, s32{0}, 6u);  // parameter 0: at one
  EXPECT_EQ(g.Read<float>(channel + 4), 1.0f);
  env.Call(kSet, object, s32{3}, u8{0}, s32{2}, 0u);  // stop: falls, stays active
  EXPECT_EQ(g.Read<float>(channel + 8), -1.0f);
  EXPECT_EQ(g.Read<u8>(channel), 1);
  env.Call(kSet, object, s32{3}, u8{0}, s32{0}, 0u);  // stop with 0: off at zero
  EXPECT_EQ(g.Read<u8>(channel), 0);
  EXPECT_EQ(g.Read<float>(channel + 4), 0.0f);
  // Channel 8 would start at object + 192 and channel -1 at object + 12, both inside the 256 bytes
  // copied here, so a write to either out-of-range channel would show.
  const std::vector<u8> before(base + object, base + object + 256);
  env.Call(kSet, object, s32{8}, u8{1}, s32{1}, 1u);
  env.Call(kSet, object, s32{-1}, u8{1}, s32{1}, 1u);
  EXPECT_EQ(std::vector<u8>(base + object, base + object + 256), before);
}

}  // namespace
}  // namespace corvale::guest::render
