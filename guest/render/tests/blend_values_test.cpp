// Blend values: the eight channels of a blend set and the single value with a
// direction, bit for bit against fused multiply-adds, with the limits each
// applies; and the start states of the blend and effect transform records.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/tests/math_test.h"
#include "guest/render/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::render::testing {
namespace {

namespace rr = guest::render::routine;
using math::testing::Bits;

constexpr float kScale = 0.3f, kUpper = 1.0f;

class BlendValuesTest : public math::testing::MathTest {
 protected:
  BlendValuesTest() {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, kUpper);
    env.PutTitle<float>(guest::core::title::kTickScale, kScale);
  }
};

struct Channel {
  u8 active;
  float value, change;
  s32 duration;
};

// The host reference: the ratio rounded at each step, one fused step.
float Advanced(const Channel& c, s32 t) {
  const float ratio = (static_cast<float>(t) * kScale) / (kScale * static_cast<float>(c.duration));
  const float v = qel::FusedMultiplyAdd(ratio, c.change, c.value);
  return v <= 0.0f ? 0.0f : v >= kUpper ? kUpper : v;
}

TEST_F(BlendValuesTest, BlendSetChannelsFadeAndSwitchOffOnlyAtTheLowerLimit) {
  const u32 set = Scratch(32 + 20 * 8 + 16);
  auto Put = [&](u32 k, const Channel& c) {
    const u32 at = set + 32 + 20 * k;
    g.Write<u8>(at, c.active);
    g.Write<float>(at + 4, c.value);
    g.Write<float>(at + 8, c.change);
    g.Write<s32>(at + 12, c.duration);
  };
  struct Case {
    Channel c;
    s32 t;
    float value;
    u8 active;
  };
  const std::vector<Case> cases = {
      {{1, 0.25f, -1.0f, 4}, 1, 0.0f, 0},    // fades exactly to the lower limit: off
      {{1, 0.5f, -1.0f, 4}, 3, 0.0f, 0},     // past it: held there, off
      {{1, 0.75f, 1.0f, 4}, 2, kUpper, 1},   // past the upper limit: held, still on
      {{1, 0.0f, 0.5f, 4}, 0, 0.0f, 0},      // t = 0 at the lower limit: off
      {{1, 0.5f, 0.5f, 4}, 0, 0.5f, 1},      // t = 0 above it: unchanged
      {{0, 0.5f, 1.0f, 4}, 2, 0.5f, 0},      // idle byte
      {{1, 0.5f, 1.0f, 0}, 2, 0.5f, 1},      // no duration
      {{1, 0.5f, 0.25f, -8}, 3, Advanced({1, 0.5f, 0.25f, -8}, 3), 1},
  };
  for (size_t k = 0; k < cases.size(); ++k) Put(static_cast<u32>(k), cases[k].c);
  const u32 guard = g.Read<u32>(set + 32 + 160);
  // All channels take the same t: run them case by case with the others idle.
  for (size_t k = 0; k < cases.size(); ++k) {
    for (size_t j = 0; j < cases.size(); ++j) Put(static_cast<u32>(j), j == k ? cases[j].c : Channel{0, 0.5f, 1.0f, 1});
    env.Call(AddressOf(rr::BlendSetAdvance), set, cases[k].t);
    const u32 at = set + 32 + 20 * static_cast<u32>(k);
    EXPECT_EQ(Bits(F(at + 4)), Bits(cases[k].value)) << k;
    EXPECT_EQ(g.Read<u8>(at), cases[k].active) << k;
  }
  EXPECT_EQ(g.Read<u32>(set + 32 + 160), guard);

  // Eight random channels in one pass, bit for bit; some case must need the fusion.
  std::mt19937 random(127);
  std::uniform_real_distribution<float> value(0.01f, 0.99f), change(-2.0f, 2.0f);
  bool fused_mattered = false;
  for (int n = 0; n < 30; ++n) {
    const s32 t = 1 + static_cast<s32>(random() % 50);
    std::vector<Channel> channels;
    for (u32 k = 0; k < 8; ++k) {
      channels.push_back({1, value(random), change(random), 1 + static_cast<s32>(random() % 97)});
      Put(k, channels.back());
    }
    env.Call(AddressOf(rr::BlendSetAdvance), set, t);
    for (u32 k = 0; k < 8; ++k) {
      const Channel& c = channels[k];
      const float want = Advanced(c, t);
      EXPECT_EQ(Bits(F(set + 32 + 20 * k + 4)), Bits(want)) << n << " " << k;
      const float ratio = (static_cast<float>(t) * kScale) / (kScale * static_cast<float>(c.duration));
      const float separate = c.value + ratio * c.change;
      fused_mattered |= separate > 0.0f && separate < kUpper && Bits(separate) != Bits(want);
    }
  }
  EXPECT_TRUE(fused_mattered);
}

TEST_F(BlendValuesTest, TheDirectedValueHoldsOnlyTheLimitOfItsDirection) {
  const u32 record = Scratch(96);
  auto Step = [&](float value, float rate, s32 t, u32 up) {
    g.Write<float>(record + 68, value);
    g.Write<float>(record + 72, rate);
    env.Call(AddressOf(rr::BlendMatrixRecordStep), record, t, up);
    return F(record + 68);
  };
  struct Case {
    float value, rate;
    s32 t;
    u32 up;
    float want;
  } cases[] = {
      {0.25f, 0.125f, 4, 0, 0.0f},         // down to exactly 0: kept
      {0.25f, 0.125f, 3, 0, 0.0f},         // below 0: the lower limit
      {3.0f, 0.125f, 4, 0, 2.5f},          // down from above the upper limit: not held to it
      {0.5f, 0.25f, 4, 1, kUpper},         // up past the upper limit: exactly it
      {-3.0f, 0.25f, 4, 1, -2.0f},         // up from below the lower limit: not held to it
      {0.5f, 0.25f, 1, 0x100, 0.25f},      // only the direction's low byte counts
  };
  for (const auto& c : cases) EXPECT_EQ(Bits(Step(c.value, c.rate, c.t, c.up)), Bits(c.want)) << c.value << " " << c.up;
  EXPECT_EQ(Bits(Step(0.25f, 0.125f, 2, 0)), Bits(0.0f)) << "an exact 0 going down is kept";

  std::mt19937 random(207);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  bool fused_mattered = false;
  for (int n = 0; n < 200; ++n) {
    const float value = unit(random), rate = unit(random) * 0.01f;
    const s32 t = 1 + static_cast<s32>(random() % 60);
    const u32 up = n % 2;
    const float w = qel::FusedMultiplyAdd(up ? rate : -rate, static_cast<float>(t), value);
    const float want = up ? (w > kUpper ? kUpper : w) : (w >= 0.0f ? w : 0.0f);
    EXPECT_EQ(Bits(Step(value, rate, t, up)), Bits(want)) << n;
    const float separate = up ? value + rate * static_cast<float>(t) : value - rate * static_cast<float>(t);
    fused_mattered |= separate > 0.0f && separate < kUpper && Bits(separate) != Bits(want);
  }
  EXPECT_TRUE(fused_mattered);
}

TEST_F(BlendValuesTest, RecordsStartFromTheIdentityAndTheLowerLimit) {
  std::vector<u32> identity_at;
  env.FakeAt(AddressOf(rr::GetVmxConstants)).Does([&](PPCContext& c, u8*) {
    identity_at.push_back(c.r3.u32);
    for (u32 i = 0; i < 16; ++i) g.Write<float>(c.r3.u32 + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  });
  env.PutTitle<float>(guest::core::title::kFloatZero, -0.5f);  // the lower limit shows
  const u32 blend = Scratch(96);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::BlendMatrixRecordInit), blend), blend);
  EXPECT_EQ(identity_at, std::vector<u32>{blend});
  EXPECT_EQ(F(blend), 1.0f);
  EXPECT_EQ(F(blend + 60), 1.0f);
  EXPECT_EQ(g.Read<u16>(blend + 64), 0u);
  EXPECT_EQ(g.Read<u16>(blend + 66), 0xFFFFu);
  EXPECT_EQ(F(blend + 68), -0.5f);
  EXPECT_EQ(F(blend + 72), -0.5f);
  EXPECT_EQ(W(blend + 76), 0u);
  EXPECT_EQ(W(blend + 80), 0u);
  EXPECT_EQ(W(blend + 84), 0x7F7F7F7Fu);

  identity_at.clear();
  const u32 effect = Scratch(112);
  EXPECT_EQ(env.Call<u32>(AddressOf(rr::EffectTransformRecordInit), effect), effect);
  EXPECT_EQ(identity_at, std::vector<u32>{effect + 16});
  EXPECT_EQ(g.Read<u16>(effect), 0u);
  EXPECT_EQ(g.Read<u16>(effect + 2), 0x7F7Fu);
  EXPECT_EQ(W(effect + 12), 0x7F7F7F7Fu);
  EXPECT_EQ(F(effect + 16), 1.0f);
  for (u32 at : {80u, 84u, 88u}) EXPECT_EQ(F(effect + at), -0.5f);
  for (u32 at : {92u, 96u, 100u}) EXPECT_EQ(W(effect + at), 0u);
  EXPECT_EQ(W(effect + 104), 0x7F7F7F7Fu);
}

}  // namespace
}  // namespace corvale::guest::render::testing
