#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/input/key_tracks.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::input {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

s32 g_segment = -1;
std::vector<float> g_sampled;

class KeyTrackTest : public testing::InputTest {
 protected:
  KeyTrackTest() {
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 0.001f);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);
    env.PutTitle<float>(guest::core::title::kDepthOffsetScale1, 9.0f);
    curve = &env.FakeAt(AddressOf(guest::render::routine::ComputeFloatCurve), "ComputeFloatCurve");
    g_segment = -1;
    g_sampled.clear();
    // The float tracks' loop range search, at its address.
    env.FakeAt(AddressOf(guest::render::routine::FloatTrackFindLoopRangeByTime), "FindLoopRangeByTime")
        .Does([](PPCContext& c, u8*) { c.r3.u64 = static_cast<u64>(static_cast<s64>(g_segment)); });
    track = env.Alloc(32);
  }

  void Keys(std::vector<float> times) { g.Write<u32>(track + offsetof(KeyTrack, times), FloatArray(times)); }
  void Segments(std::vector<std::array<s32, 3>> segments) {
    std::vector<u32> words;
    for (const auto& s : segments) {
      for (s32 v : s) words.push_back(static_cast<u32>(v));
    }
    // The count is in segments, not words.
    const u32 data = CountedArray(words);
    g.Write<u32>(data - 4, static_cast<u32>(segments.size()));
    g.Write<u32>(track + offsetof(KeyTrack, segments), data);
  }

  u32 track = 0;
  guest::testing::FakeFunction* curve = nullptr;
};

TEST_F(KeyTrackTest, FindKey) {
  struct Row {
    const char* what;
    std::vector<float> keys;
    std::vector<std::array<s32, 3>> segments;
    u8 loops;
    float length;
    s32 segment;  // what the segment search answers
    u8 plain, wrap;
    float time;
    s32 key;
  } rows[] = {
      {"no keys", {}, {}, 0, 0, -1, 0, 0, 1.0f, -1},
      {"one key, before it", {2}, {}, 0, 0, -1, 0, 0, 1.0f, -1},
      {"one key, at it", {2}, {}, 0, 0, -1, 0, 0, 2.0f, 0},
      {"one key, after it", {2}, {}, 0, 0, -1, 0, 0, 100.0f, 0},
      {"one key, NaN time", {2}, {}, 0, 0, -1, 0, 0, kNaN, 0},
      {"between keys", {0, 1, 2, 3, 4}, {}, 0, 0, -1, 0, 0, 2.5f, 2},
      {"on a key", {0, 1, 2, 3, 4}, {}, 0, 0, -1, 0, 0, 1.0f, 1},
      {"at the end", {0, 1, 2, 3, 4}, {}, 0, 0, -1, 0, 0, 4.0f, 4},
      {"NaN searches upward", {0, 1, 2, 3, 4}, {}, 0, 0, -1, 0, 0, kNaN, 3},
      {"loop at a multiple of the length is at the length", {0, 1, 2, 3, 4}, {}, 1, 4, -1, 0, 1, 8.0f, 4},
      {"loop wraps", {0, 1, 2, 3, 4}, {}, 1, 4, -1, 0, 1, 5.5f, 1},
      {"loop without wrap asked", {0, 1, 2, 3, 4}, {}, 1, 4, -1, 0, 0, 5.5f, 4},
      {"loop of length zero", {0, 1, 2, 3, 4}, {}, 1, 0, -1, 0, 1, 3.5f, 0},
      {"repeat end searches the whole track", {0, 1, 2, 3, 4}, {{1, 3, 3}}, 0, 0, -1, 0, 0, 5.0f, 3},
      {"past the repeat end", {0, 1, 2, 3, 4}, {{1, 3, 3}}, 0, 0, -1, 0, 0, 7.0f, 4},
      {"one segment length in folds to last - 1", {0, 1, 2, 3, 4}, {{1, 3, 3}}, 0, 0, 0, 1, 0, 3.0f, 2},
      {"folded inside the segment", {0, 1, 2, 3, 4}, {{1, 3, 3}}, 0, 0, 0, 1, 0, 3.5f, 1},
      {"a segment outside the keys is ignored", {0, 1, 2, 3, 4}, {{1, 9, 3}}, 0, 0, -1, 0, 0, 5.0f, 4},
      {"a found segment outside the keys", {0, 1, 2, 3, 4}, {{3, 9, 2}}, 0, 0, 0, 1, 0, 3.5f, 3},
      {"a one-key segment stops at once", {0, 1, 2, 3, 4}, {{2, 2, 3}}, 0, 0, 0, 1, 0, 2.5f, 2},
  };
  for (const Row& row : rows) {
    if (row.keys.empty()) {
      g.Write<u32>(track + offsetof(KeyTrack, times), 0);
    } else {
      Keys(row.keys);
    }
    if (row.segments.empty()) {
      g.Write<u32>(track + offsetof(KeyTrack, segments), 0);
    } else {
      Segments(row.segments);
    }
    g.Write<u8>(track + offsetof(KeyTrack, loops), row.loops);
    curve->ReturnsFloat(row.length);
    g_segment = row.segment;
    EXPECT_EQ(KeyTrackFindKey(g, track, row.plain, row.wrap, row.time), row.key) << row.what;
  }
}

// The plain search asks the float tracks' loop range search by time for the
// repeat segment that holds the time: a time in a segment's played span is
// folded into it, one outside every span searches the whole track.
TEST_F(KeyTrackTest, ThePlainSearchFoldsIntoTheSegmentTheLoopRangeSearchFinds) {
  env.RestoreLinked(AddressOf(guest::render::routine::FloatTrackFindLoopRangeByTime));
  struct Row {
    const char* what;
    std::vector<std::array<s32, 3>> segments;
    float time;
    s32 key;
  } rows[] = {
      {"one segment length in folds to last - 1", {{1, 3, 3}}, 3.0f, 2},
      {"folded inside the segment", {{1, 3, 3}}, 3.5f, 1},
      {"before the segment: the whole track", {{1, 3, 3}}, 0.5f, 0},
      {"the first of two holds the time", {{0, 1, 2}, {2, 4, 1}}, 1.5f, 0},
      {"the second of two holds the time", {{0, 1, 1}, {1, 3, 2}}, 3.5f, 1},
      {"a span that plays once ends at its last key", {{1, 3, 1}}, 3.0f, 3},
      {"no segments: the whole track", {}, 3.5f, 3},
  };
  Keys({0, 1, 2, 3, 4});
  for (const Row& row : rows) {
    if (row.segments.empty()) {
      g.Write<u32>(track + offsetof(KeyTrack, segments), 0);
    } else {
      Segments(row.segments);
    }
    EXPECT_EQ(KeyTrackFindKey(g, track, 1, 0, row.time), row.key) << row.what;
  }
}

// The repeat end is one fused multiply-add: key[last] + (repeats - 1) x span,
// rounded once to single precision.
TEST_F(KeyTrackTest, RepeatEndIsFused) {
  float last = 0.0f;
  s32 repeats = 0;
  float fused = 0.0f;
  float separate = 0.0f;
  for (s32 k = 2; k < 12 && separate >= fused; ++k) {
    for (u32 m = 1; m < 64 && separate >= fused; m += 2) {
      last = 1.0f + static_cast<float>(m) * 0x1p-23f;
      repeats = k + 1;
      fused = static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(k), static_cast<double>(last), static_cast<double>(last)));
      separate = static_cast<float>(static_cast<double>(static_cast<float>(static_cast<double>(k) * last)) + last);
    }
  }
  ASSERT_LT(separate, fused) << "inputs on which the two roundings differ";
  Keys({0.0f, last});
  Segments({{0, 1, repeats}});
  EXPECT_EQ(KeyTrackFindKey(g, track, 0, 0, fused), 1);
  EXPECT_EQ(KeyTrackFindKey(g, track, 0, 0, std::nextafter(fused, 0.0f)), 0);
}

class FollowerTest : public KeyTrackTest {
 protected:
  FollowerTest() {
    // The track's path routines at their addresses: the nearest parameter
    // (query r4, mode r7, distance word r9; start, end, longest walk in
    // f1..f3) moves halfway and leaves a distance; the next key adds the two
    // floats; the length at a parameter is the parameter.
    env.FakeAt(AddressOf(guest::render::routine::PolylineNearestParam), "NearestParam").Does([this](PPCContext& c, u8*) {
      g.Write<float>(c.r9.u32, 0.75f);
      g_sampled.push_back(static_cast<float>(c.r4.u32));
      g_sampled.push_back(static_cast<float>(c.r7.u32));
      g_sampled.push_back(static_cast<float>(c.f[3]));
      const float current = static_cast<float>(c.f[1]), target = static_cast<float>(c.f[2]);
      c.f[1] = current + (target - current) * 0.5f;
    });
    env.FakeAt(AddressOf(guest::render::routine::KeyPathNextKeyAfterStep), "NextKeyAfterStep").Does([](PPCContext& c, u8*) {
      c.f[1] = static_cast<float>(c.f[1]) + static_cast<float>(c.f[2]);
    });
    env.FakeAt(AddressOf(guest::render::routine::PolylineDistanceAtParam), "DistanceAtParam").Does([](PPCContext&, u8*) {});
    follower = env.Alloc(16);
    object = MakeObject(128, 0x00040011);
    g.Write<u32>(object + kTrackObjectKeys, CountedArray({1, 2}));
    F().track = 0x00040011;
    F().value = -1.0f;
    F().current = 1.0f;
    F().target = 2.0f;
  }
  TrackFollower& F() { return g.At<TrackFollower>(follower); }
  u32 follower = 0;
  u32 object = 0;
};

TEST_F(FollowerTest, Step) {
  struct Row {
    const char* what;
    float speed, tolerance;
    float current, target;
    u8 result;
    bool moved;
  } rows[] = {
      {"zero speed", 0.0f, 1.0f, 1.0f, 2.0f, 1, false},
      {"speed within the title tolerance", 0.001f, 1.0f, 1.0f, 2.0f, 1, false},
      {"moving", 2.0f, 0.1f, 1.0f, 2.0f, 0, true},
      {"close enough", 2.0f, 0.6f, 1.0f, 2.0f, 1, true},
      {"negative tolerance, at the target", -2.0f, -0.5f, 2.0f, 2.0f, 0, true},
  };
  for (const Row& row : rows) {
    g_sampled.clear();
    F().current = row.current;
    F().target = row.target;
    F().value = -1.0f;
    EXPECT_EQ(TrackFollowerStep(g, follower, 3, 0, 77, row.speed, row.tolerance), row.result) << row.what;
    if (row.moved) {
      EXPECT_EQ(F().current, row.current + (row.target - row.current) * 0.5f) << row.what;
      // The step is (scale x count) x speed, two roundings; the scratch
      // value reaches the finish.
      EXPECT_EQ(g_sampled, (std::vector<float>{77.0f, 0.0f, 0.5f * 3.0f * row.speed})) << row.what;
      EXPECT_EQ(F().value, 0.5f * 3.0f * row.speed + 0.75f) << row.what;
    } else {
      EXPECT_EQ(F().current, row.current) << row.what;
      EXPECT_EQ(F().value, -1.0f) << row.what;
    }
  }

  // The product scale x count rounds to single before the speed: on these
  // values the unrounded product gives 0x3FB685A9.
  env.PutTitle<float>(guest::core::title::kTickScale, std::bit_cast<float>(0x3CFFDCE4u));
  g_sampled.clear();
  TrackFollowerStep(g, follower, 42, 0, 77, std::bit_cast<float>(0x3F8B2396u), 0.1f);
  ASSERT_EQ(g_sampled.size(), 3u);
  EXPECT_EQ(std::bit_cast<u32>(g_sampled[2]), 0x3FB685AAu);
  env.PutTitle<float>(guest::core::title::kTickScale, 0.5f);

  // A dead handle or a track without keys: nothing to follow.
  F().value = -1.0f;
  g.Write<u32>(object + 68, 0);
  EXPECT_EQ(TrackFollowerStep(g, follower, 3, 0, 77, 2.0f, 0.1f), 1);
  g.Write<u32>(object + 68, 0x00040011);
  g.Write<u32>(object + kTrackObjectKeys, 0);
  EXPECT_EQ(TrackFollowerStep(g, follower, 3, 0, 77, 2.0f, 0.1f), 1);
  EXPECT_EQ(F().value, -1.0f);
}

TEST_F(FollowerTest, TimedSampleFill) {
  // The parameter at a distance, kept within the window (f1 distance, f2
  // and f3 the window).
  env.FakeAt(AddressOf(guest::render::routine::PolylineParamAtDistance), "ParamAtDistance").Does([](PPCContext& c, u8*) {
    const float t = static_cast<float>(c.f[1]), low = static_cast<float>(c.f[2]), high = static_cast<float>(c.f[3]);
    c.f[1] = t < low ? low : (t > high ? high : t);
  });
  g.Write<float>(object + kTrackObjectRate, 2.0f);
  g.Write<u32>(object + kTrackObjectKeys, CountedArray({1, 2, 3, 4}));
  const u32 record = env.Alloc(16);
  struct Row {
    u8 blend;
    float a, b;
    float position_a, position_b, value;
  } rows[] = {
      {0, 0.5f, 1.0f, 1.0f, 2.0f, 9.0f},   // scratch stays at the zero level
      {0, 5.0f, -1.0f, 3.0f, 0.0f, 9.0f},  // kept within [0, count - 1]
      {1, 0.5f, 1.0f, 0.0f + (3.0f - 0.0f) * 0.5f, 2.0f, 9.75f},
  };
  for (const Row& row : rows) {
    g_sampled.clear();
    TimedSampleFill(g, record, 0x00040011, 5, row.blend, 6, row.a, row.b);
    const TimedSample& s = g.At<TimedSample>(record);
    EXPECT_EQ(s.track, 0x00040011u);
    EXPECT_EQ(s.position_a, row.position_a) << int{row.blend};
    EXPECT_EQ(s.position_b, row.position_b) << int{row.blend};
    EXPECT_EQ(s.value, row.value) << int{row.blend};
    // The blend takes the query and the mode from C and D, the walk from the rate.
    const std::vector<float> blended = row.blend != 0 ? std::vector<float>{5.0f, 6.0f, 2.0f} : std::vector<float>{};
    EXPECT_EQ(g_sampled, blended) << int{row.blend};
  }

  // A dead handle stores the handle and nothing else.
  g.At<TimedSample>(record).value = -5.0f;
  TimedSampleFill(g, record, 0x00050011, 5, 0, 6, 1.0f, 1.0f);
  EXPECT_EQ(g.At<TimedSample>(record).track, 0x00050011u);
  EXPECT_EQ(g.At<TimedSample>(record).value, -5.0f);
}

}  // namespace
}  // namespace corvale::guest::input
