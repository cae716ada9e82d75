/*
 * Runs the two track players and the fade node through their guest addresses, on guest memory that
 * the tests lay out by hand. For the players, the track evaluators are replaced by fakes that echo
 * the sample time, so the counter, speed, hold and loop arithmetic shows in the result. For the
 * fade node, the players themselves become fakes with scripted answers, and the tests look at call
 * order, blending, the stepping of factors and level, and queueing in the owner's ring. The fakes
 * read fixture fields when they are called, so a test changes those fields between updates to
 * steer the next one.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kFloatEvaluate = 0x821216F8, kColourEvaluate = 0x82121800;
constexpr u32 kFloatPlayer = 0x8212EAC0, kColourPlayer = 0x8212E988;
constexpr u32 kEvaluateScalar = 0x820D36E8, kAddToOwnerRing = 0x8209FCE0, kLerpColour = 0x8209EFC0;
constexpr u32 kHandle = 0x10000031;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class TrackPlayerTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.25f);
    track_object = env.Alloc(128);
    // A handle resolves when the table entry picked by its low 16 bits (0x31 here) points to an
    // object whose own word at +68 equals the whole handle. Without either write the players would
    // take their fallback path and sample nothing.
    g.Write<u32>(track_object + 68, kHandle);
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), track_object);
    SetLength(4.0f);
    // The track answers 100 + the time it is sampled at (the colour track
    // the time as a word), so the sample time shows in the result.
    env.FakeAt(kFloatEvaluate).Does([this](PPCContext& x, u8*) {
      sampled.push_back(static_cast<float>(x.f[1]));
      EXPECT_EQ(x.r3.u32, track_object + 88);
      x.f[1] = 100.0f + static_cast<float>(x.f[1]);
    });
    env.FakeAt(kColourEvaluate).Does([this](PPCContext& x, u8* m) {
      sampled.push_back(static_cast<float>(x.f[1]));
      EXPECT_EQ(x.r4.u32, track_object + 88);
      Guest(x, m).Write<u32>(x.r3.u32, std::bit_cast<u32>(static_cast<float>(x.f[1])));
    });
  }
  // The track's length is its last key time.
  void SetLength(float length) {
    // The count sits just before the first key, so the pointer given to the track is four bytes
    // into the block. With a count of 2 the last key is at keys + 4, which makes that time the
    // length.
    const u32 keys = env.Alloc(16) + 4;
    g.Write<u32>(keys - 4, 2);
    g.Write<float>(keys, 0.0f);
    g.Write<float>(keys + 4, length);
    g.Write<u32>(track_object + 88 + 8, keys);
  }
  // Lays out the 24 bytes of a float player. The looping flag is a single byte at +12, and the
  // fallback still starts on the next word, at +16.
  u32 FloatPlayer(s32 time, float speed, float scale, u8 looping, float fallback, u32 handle = kHandle) {
    const u32 p = env.Alloc(24);
    g.Write<s32>(p, time);
    g.Write<float>(p + 4, speed);
    g.Write<float>(p + 8, scale);
    g.Write<u8>(p + 12, looping);
    g.Write<float>(p + 16, fallback);
    g.Write<u32>(p + 20, handle);
    return p;
  }
  // Lays out the 20 bytes of a colour player. It has no scale, so looping, fallback and handle
  // each sit four bytes lower than in the float player, and the fallback is a raw word instead of
  // a float.
  u32 ColourPlayer(s32 time, float speed, u8 looping, u32 fallback, u32 handle = kHandle) {
    const u32 p = env.Alloc(20);
    g.Write<s32>(p, time);
    g.Write<float>(p + 4, speed);
    g.Write<u8>(p + 8, looping);
    g.Write<u32>(p + 12, fallback);
    g.Write<u32>(p + 16, handle);
    return p;
  }

  u32 track_object = 0;
  std::vector<float> sampled;
};

TEST_F(TrackPlayerTest, SampleTimesOfBothPlayers) {
  struct Case {
    s32 time, step;
    float speed, length;
    u8 looping;
    float want;
    const char* what;
  };
  // With the tick scale of 0.25, the time is (time + step) x 0.25 x speed: row two gives (4 + 4) x
  // 0.25 x 0.5 = 1. A step of 40 gives 10, which is held at 4 without looping and becomes fmod(10,
  // 4) = 2 with it.
  const Case cases[] = {
      {0, 8, 1, 4, 0, 2, "counter x U x speed"},
      {4, 4, 0.5f, 4, 0, 1, "the counter advances before sampling"},
      {0, 40, 1, 4, 0, 4, "held at the length"},
      {0, 40, 1, 4, 1, 2, "2.5 L wraps to 0.5 L"},
      {0, 16, 1, 4, 1, 0, "a whole multiple wraps to 0"},
      {0, 8, -1, 4, 0, -2, "a negative time passes without looping"},
      {0, 8, -1, 4, 1, -2, "fmod keeps the sign"},
      {0, 8, kNaN, 4, 0, 4, "a NaN time is held at the length"},
      {0, 8, 1, 0, 0, 0, "a length not above Z samples at Z"},
      {0, 8, 1, -3, 1, 0, "a negative length samples at Z"},
  };
  for (const Case& c : cases) {
    SetLength(c.length);
    sampled.clear();
    // Scale 2 and fallback -5 make a wrong path visible. A sample at 2 must return 2 x (100 + 2) =
    // 204; scaling the time instead would give 104.
    const u32 p = FloatPlayer(c.time, c.speed, 2.0f, c.looping, -5);
    const float value = env.Call<float>(kFloatPlayer, p, c.step);
    ASSERT_EQ(sampled.size(), 1u) << c.what;
    EXPECT_EQ(sampled[0], c.want) << c.what;
    EXPECT_EQ(value, 2.0f * (100.0f + c.want)) << c.what << ": scaled";
    // Holding and looping shape the sample time and leave the stored counter alone: after a step
    // of 40 over a length of 4 it reads 40.
    EXPECT_EQ(g.Read<s32>(p), c.time + c.step);

    sampled.clear();
    const u32 q = ColourPlayer(c.time, c.speed, c.looping, 0x01020304);
    const u32 out = env.Alloc(4);
    // The colour comes back through memory: the first argument is the place to write, ahead of the
    // player and the step, and the same address is returned.
    EXPECT_EQ(env.Call<u32>(kColourPlayer, out, q, c.step), out);
    ASSERT_EQ(sampled.size(), 1u) << c.what;
    EXPECT_EQ(g.Read<u32>(out), std::bit_cast<u32>(c.want)) << c.what;
    EXPECT_EQ(g.Read<s32>(q), c.time + c.step);
  }
}

TEST_F(TrackPlayerTest, FallbackWhileTheCounterStillAdvancesAndWraps) {
  const u32 stale = kHandle + 0x10000;  // same slot, another object
  // Three ways for a handle not to resolve: zero, 0x10010031, whose slot 0x31 holds an object
  // marked 0x10000031, and 0x10000099, whose slot was never filled.
  for (const u32 handle : {0u, stale, 0x10000099u}) {
    sampled.clear();
    const u32 p = FloatPlayer(0x7FFFFFFF, 1, 2.0f, 0, -5.5f, handle);
    EXPECT_EQ(env.Call<float>(kFloatPlayer, p, 1), -5.5f) << "unscaled";
    EXPECT_EQ(g.Read<u32>(p), 0x80000000u) << "the counter wraps";
    const u32 q = ColourPlayer(-3, 1, 1, 0xA1B2C3D4, handle);
    const u32 out = env.Alloc(4);
    EXPECT_EQ(env.Call<u32>(kColourPlayer, out, q, 5), out);
    EXPECT_EQ(g.Read<u32>(out), 0xA1B2C3D4u);
    EXPECT_EQ(g.Read<s32>(q), 2);
    EXPECT_TRUE(sampled.empty());
  }
  // A wrapped counter is a negative time.
  sampled.clear();
  const u32 p = FloatPlayer(0x7FFFFFFF, 1, 1.0f, 0, 0);
  env.Call<float>(kFloatPlayer, p, 1);
  ASSERT_EQ(sampled.size(), 1u);
  // The counter is converted as a signed number, giving -536870912. That is not above the length,
  // so it reaches the track unheld.
  EXPECT_EQ(sampled[0], -2147483648.0f * 0.25f);
}

// The fade node over scripted players.
class FadeNodeTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.25f);
    // Offsets the tests rely on: colour players from +420, float players at +460 and +484, fade
    // durations at +508 (colour) and +512 (value), their factors at +516 and +520, the blended
    // value at +524 and colour at +528, then level, rate and ramp duration from +532 to +540.
    node = env.Alloc(560);
    owner = env.Alloc(32);
    g.Write<u32>(node + 244, owner);
    env.FakeAt(kEvaluateScalar).Does([this](PPCContext& x, u8*) {
      calls.push_back("scalar");
      EXPECT_EQ(x.r3.u32, node);
      EXPECT_EQ(x.r4.s32, dt);
    });
    env.FakeAt(kFloatPlayer).Does([this](PPCContext& x, u8*) {
      EXPECT_EQ(x.r4.s32, dt);
      // An address that is neither player yields NaN, which spoils the blended value instead of
      // passing for B.
      x.f[1] = x.r3.u32 == node + 460 ? a : x.r3.u32 == node + 484 ? b : kNaN;
      calls.push_back(x.r3.u32 == node + 460 ? "A" : "B");
    });
    env.FakeAt(kColourPlayer).Does([this](PPCContext& x, u8* m) {
      EXPECT_EQ(x.r5.s32, dt);
      Guest(x, m).Write<u32>(x.r3.u32, x.r4.u32 == node + 420 ? p : q);
      calls.push_back(x.r4.u32 == node + 420 ? "P" : "Q");
    });
    // The blended colour goes straight into the node's output word, so the old word has to be read
    // before this call for a change to be noticed.
    env.FakeAt(kLerpColour).Does([this](PPCContext& x, u8* m) {
      lerp_first = x.r4.u32;
      lerp_second = x.r5.u32;
      lerp_t = static_cast<float>(x.f[1]);
      EXPECT_EQ(x.r3.u32, node + 528);
      Guest(x, m).Write<u32>(x.r3.u32, blended);
    });
    ring = &env.FakeAt(kAddToOwnerRing);
  }
  void Update() {
    // The ring's record is not cleared here, so Queued() counts over the whole test while calls
    // covers one update.
    calls.clear();
    env.Call<void>(AddressOf(routine::FadeNodeUpdate), node, dt);
  }
  u32 Queued() const { return static_cast<u32>(ring->calls().size()); }

  u32 node = 0, owner = 0;
  s32 dt = 4;
  float a = 1.9f, b = 0.1f;
  u32 p = 0x11111111, q = 0x22222222, blended = 0x33333333;
  u32 lerp_first = 0, lerp_second = 0;
  float lerp_t = 0;
  std::vector<std::string> calls;
  guest::testing::FakeFunction* ring = nullptr;
};

TEST_F(FadeNodeTest, BlendsTheSourcesWithTheFactorsBeforeTheFadeStep) {
  g.Write<float>(node + 520, 0.7f);  // value factor, no value fade
  g.Write<float>(node + 516, 0.25f);
  g.Write<s32>(node + 508, 10);
  const float fused = std::fmaf(a - b, 0.7f, b);
  // Guards the choice of inputs: if fused and separately rounded arithmetic agreed for these
  // numbers, the bit comparison below would prove nothing.
  ASSERT_NE(fused, static_cast<float>((a - b) * 0.7f) + b);
  Update();
  EXPECT_EQ((std::vector<std::string>{"scalar", "A", "B", "P", "Q"}), calls);
  EXPECT_EQ(std::bit_cast<u32>(g.Read<float>(node + 524)), std::bit_cast<u32>(fused));
  EXPECT_EQ(lerp_first, q) << "factor 0 gives Q";
  EXPECT_EQ(lerp_second, p);
  EXPECT_EQ(lerp_t, 0.25f) << "the factor before this frame's step";
  EXPECT_EQ(g.Read<u32>(node + 528), blended);
  // The step is (0.25 x 4) / (0.25 x 10) = 0.4, taken from dt and the duration at +508.
  EXPECT_EQ(g.Read<float>(node + 516), 0.25f + 0.4f);
  EXPECT_EQ(g.Read<float>(node + 520), 1.0f) << "no value fade: the factor rests at U";
  EXPECT_EQ(Queued(), 1u);
}

TEST_F(FadeNodeTest, FadesAdvanceAndEndPastU) {
  g.Write<s32>(node + 508, 10);
  g.Write<s32>(node + 512, 10);
  // The third step would reach 1.2, so the factor stops at 1 and the duration is cleared, which
  // marks the fade as over.
  const float expect[] = {0.4f, 0.8f, 1.0f};
  for (const float want : expect) {
    Update();
    EXPECT_EQ(g.Read<float>(node + 516), want);
    EXPECT_EQ(g.Read<float>(node + 520), want);
  }
  EXPECT_EQ(g.Read<s32>(node + 508), 0);
  EXPECT_EQ(g.Read<s32>(node + 512), 0);
  // dt = 0 holds a running fade.
  g.Write<s32>(node + 508, 10);
  g.Write<float>(node + 516, 0.3f);
  dt = 0;
  Update();
  EXPECT_EQ(g.Read<float>(node + 516), 0.3f);
  EXPECT_EQ(g.Read<s32>(node + 508), 10);
}

// Steps that single precision rounds: K = 1/60 (0x3C888889), dt 7 and a
// duration of 30 give (K x 7) / (K x 30) = 0x3E6EEEF0, which a step kept in
// double (7/30 to the last bit) misses by one unit. The expected bits were
// worked out apart from this code, in exact rational arithmetic rounded to
// single precision at each step.
TEST_F(FadeNodeTest, FadeAndRampStepsRoundEachProductToSingle) {
  env.PutTitle<u32>(guest::core::title::kTickScale, 0x3C888889);
  dt = 7;
  g.Write<s32>(node + 508, 30);
  g.Write<s32>(node + 512, 30);
  g.Write<float>(node + 516, 0.25f);
  g.Write<float>(node + 520, 0.25f);
  g.Write<float>(node + 532, 0.0f);
  g.Write<float>(node + 536, 1.0f);
  g.Write<s32>(node + 540, 30);
  Update();
  EXPECT_EQ(g.Read<u32>(node + 516), 0x3EF77778u) << "0.25 + the step";
  EXPECT_EQ(g.Read<u32>(node + 520), 0x3EF77778u);
  EXPECT_EQ(g.Read<u32>(node + 532), 0x3E6EEEF0u) << "the step times rate 1";
  EXPECT_EQ(g.Read<s32>(node + 540), 30);
}

TEST_F(FadeNodeTest, LevelRampsToABoundAndStops) {
  struct Case {
    float level, rate;
    s32 ramp, dt;
    float want_level, want_rate;
    s32 want_ramp;
  };
  // Each step is 0.4 x rate: 0.3 - 0.4 falls below 0 and 0.9 + 0.4 passes 1, so both stop at the
  // bound with rate and duration cleared. 0.3 + 0.2 stays inside and keeps them. A zero duration
  // means no ramp, whatever the rate.
  const Case cases[] = {
      {0.3f, -1.0f, 10, 4, 0.0f, 0.0f, 0},
      {0.9f, 1.0f, 10, 4, 1.0f, 0.0f, 0},
      {0.3f, 0.5f, 10, 4, std::fmaf(0.4f, 0.5f, 0.3f), 0.5f, 10},
      {0.3f, 0.5f, 10, 0, 0.3f, 0.5f, 10},
      {0.3f, 0.5f, 0, 4, 0.3f, 0.5f, 0},
  };
  for (const Case& c : cases) {
    g.Write<float>(node + 532, c.level);
    g.Write<float>(node + 536, c.rate);
    g.Write<s32>(node + 540, c.ramp);
    dt = c.dt;
    Update();
    EXPECT_EQ(g.Read<float>(node + 532), c.want_level) << c.level << " " << c.rate;
    EXPECT_EQ(g.Read<float>(node + 536), c.want_rate);
    EXPECT_EQ(g.Read<s32>(node + 540), c.want_ramp);
  }
}

TEST_F(FadeNodeTest, QueuedInTheOwnersRingOnlyWhenAnOutputChanged) {
  // Both factors start at their resting value, so later updates differ just by what the test
  // changes.
  g.Write<float>(node + 520, 1.0f);
  g.Write<float>(node + 516, 1.0f);
  Update();
  ASSERT_EQ(Queued(), 1u);
  EXPECT_EQ(ring->calls()[0].r[0], owner);
  EXPECT_EQ(ring->calls()[0].r[1], node);
  Update();
  EXPECT_EQ(Queued(), 1u) << "nothing changed";
  blended = 0x33333334;
  Update();
  EXPECT_EQ(Queued(), 2u) << "the colour changed";
  a = 1.5f;
  Update();
  EXPECT_EQ(Queued(), 3u) << "the value changed";
  g.Write<float>(node + 532, 0.5f);
  g.Write<float>(node + 536, 0.25f);
  g.Write<s32>(node + 540, 100);
  Update();
  EXPECT_EQ(Queued(), 4u) << "the level changed";
  // Stops the ramp; otherwise the moving level would queue the node by itself and hide what the
  // NaN does.
  g.Write<s32>(node + 540, 0);
  a = kNaN;
  Update();
  Update();
  EXPECT_EQ(Queued(), 6u) << "a NaN value never compares equal";
  // Leaving NaN is a change too and makes the seventh entry. The next change, to 2, finds no owner
  // and must not add an eighth.
  a = 1.0f;
  Update();
  g.Write<u32>(node + 244, 0);
  a = 2.0f;
  Update();
  EXPECT_EQ(Queued(), 7u) << "no owner, no queue";
}

}  // namespace
}  // namespace corvale::guest::effects
