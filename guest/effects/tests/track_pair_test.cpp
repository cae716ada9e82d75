/*
 * Checks a routine that samples two tracks into two float arrays at n evenly spaced times from 0
 * to 1. The fixture registers both track objects in the handle table and fakes the track
 * evaluation, which notes each time it is asked for. Run makes the call and returns the first
 * array, while `times` shows the order of the evaluations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::effects {
namespace {

constexpr u32 kSampleTrackPair = 0x8212E0A0, kEvaluate = 0x821216F8;
constexpr u32 kFirst = 0x10000021, kSecond = 0x10000022;

// An object whose +68 and +72 handles name two track objects; the track
// evaluation answers the first track's times and the second's t + 10 (or
// the value a case sets).
class TrackPairTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(0x82000A0C, 0.0f);
    env.PutTitle<float>(0x82000A10, 1.0f);
    object = env.Alloc(96);
    second_track = env.Alloc(96);
    Register(object, kFirst);
    Register(second_track, kSecond);
    g.Write<u32>(object + 72, kSecond);
    env.FakeAt(kEvaluate).Does([this](PPCContext& x, u8*) {
      const float t = static_cast<float>(x.f[1]);
      times.push_back(t);
      // The first track sits at +88 of the object, which tells the two apart. The second answers
      // 10 or more, so its samples always have to be cut to 1.
      x.f[1] = x.r3.u32 == object + 88 ? (first_value ? *first_value : t) : t + 10.0f;
    });
  }
  void Register(u32 o, u32 handle) {
    g.Write<u32>(o + 68, handle);
    // The low 16 bits of a handle index the table of 4-byte entries: 0x10000021 uses entry 0x21.
    g.Write<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFF), o);
  }
  std::vector<float> Run(s32 n, u32 array) {
    times.clear();
    // The second array starts 64 bytes after the first, so n must not exceed 16.
    g.CallAt(kSampleTrackPair, object, array, array + 64, n);
    std::vector<float> out;
    for (s32 i = 0; i < std::max(n, 0); ++i) out.push_back(g.Read<float>(array + 4 * static_cast<u32>(i)));
    return out;
  }

  u32 object = 0, second_track = 0;
  std::optional<float> first_value;
  std::vector<float> times;
};

// Sample i is taken at i / (n - 1), so five samples are 0.25 apart. A single sample has no such
// step and is taken at 0.
TEST_F(TrackPairTest, SamplesBothTracksAtEvenlySpacedTimes) {
  const u32 array = env.Alloc(128);
  struct Case {
    s32 n;
    std::vector<float> first, times;
  };
  const Case cases[] = {
      {1, {0.0f}, {0.0f, 0.0f}},
      {5, {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}, {0, 0, 0.25f, 0.25f, 0.5f, 0.5f, 0.75f, 0.75f, 1, 1}},
      {3, {0.0f, 0.5f, 1.0f}, {0, 0, 0.5f, 0.5f, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.n, array), c.first) << c.n;
    EXPECT_EQ(times, c.times) << c.n << ": first and second in step";
    for (s32 i = 0; i < c.n; ++i) EXPECT_EQ(g.Read<float>(array + 64 + 4 * static_cast<u32>(i)), 1.0f) << "held to U";
  }
  // A marker that must survive a call with no samples.
  g.Write<float>(array, 42.0f);
  EXPECT_TRUE(Run(0, array).empty());
  EXPECT_TRUE(times.empty());
  EXPECT_EQ(g.Read<float>(array), 42.0f) << "N = 0 writes nothing";
  Run(-2, array);
  EXPECT_TRUE(times.empty());
}

TEST_F(TrackPairTest, ValuesAreHeldToTheUnitRangeAndAMissingTrackGivesOne) {
  const u32 array = env.Alloc(128);
  struct Case {
    const char* what;
    float value, expected;
  };
  const Case cases[] = {{"inside", 0.375f, 0.375f},
                        {"below", -2.0f, 0.0f},
                        {"zero", 0.0f, 0.0f},
                        {"one", 1.0f, 1.0f},
                        {"above", 7.0f, 1.0f},
                        {"not a number", std::numeric_limits<float>::quiet_NaN(), 0.0f}};
  for (const Case& c : cases) {
    first_value = c.value;
    EXPECT_EQ(Run(2, array), (std::vector<float>{c.expected, c.expected})) << c.what;
  }
  // The object's own handle no longer names it: the first array is all U,
  // the second still follows its track.
  first_value.reset();
  // Clearing the table entry makes the handle name nothing. Three samples then cost three
  // evaluations instead of six, all for the second track.
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (kFirst & 0xFFFF), 0);
  EXPECT_EQ(Run(3, array), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  EXPECT_EQ(times.size(), 3u);
}

}  // namespace
}  // namespace corvale::guest::effects
