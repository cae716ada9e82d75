/*
 * Checks how keyed float and colour tracks are sampled, differentiated, assigned and loaded. The
 * fixture lays out tracks in guest memory and puts the title's constants in place before each
 * test, then calls the routines by address. Some tests run over the real key search, while others
 * put a fake at a called routine's address to fix its result or record its arguments. Where
 * rounding matters, floats are compared by their bits, so the reference arithmetic here has to
 * round at the same steps as the routine.
 */
#include <fmt/format.h>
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

constexpr u32 kKeyEase = 0x820A2258, kDuration = 0x820B9600, kFindKeySpan = 0x821110D0;

// Tracks over real key searches; the title's constants as the game has them
// (the tick scale exact in binary).
class KeyedTrackTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatHalf, 0.5f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kSmoothStepC3, 3.0f);
    env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
    env.PutTitle<float>(0x820065D0, 6.0f);
    env.PutTitle<float>(guest::core::title::kFloatEpsilon, 1e-6f);
    env.PutTitle<float>(guest::core::title::kTickScale, 0.25f);
  }

  // Lays out a counted array: the count sits in the word before the returned address. Room is
  // reserved at four bytes per element plus a spare word, so T must not be wider than four bytes.
  // An empty vector still gives a non-null address with count 0, which is a different case from a
  // null array.
  template <class T>
  u32 Array(const std::vector<T>& elements) {
    const u32 a = env.Alloc(4 + 4 * static_cast<u32>(elements.size() + 1)) + 4;
    g.Write<u32>(a - 4, static_cast<u32>(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i) g.Write<T>(a + static_cast<u32>(i * sizeof(T)), elements[i]);
    return a;
  }
  // Builds the part of a track the tests need: times at +8, one mode byte per key at +12, the
  // looping flag at +20 and the values at +24. The array lengths are independent, so a test can
  // make the modes or values shorter than the times. The region pointer at +16 is not written
  // here; the assign test sets it itself.
  u32 Track(const std::vector<float>& times, const std::vector<u8>& modes, u32 values, u8 looping = 0) {
    const u32 t = env.Alloc(32);
    g.Write<u32>(t + 8, Array(times));
    g.Write<u32>(t + 12, Array(modes));
    g.Write<u8>(t + 20, looping);
    g.Write<u32>(t + 24, values);
    return t;
  }
  float Evaluate(u32 track, float t) { return env.Call<float>(AddressOf(routine::FloatTrackEvaluate), track, t); }
  // The colour comes back through the address in the first argument, which the routine also
  // returns. The word is filled beforehand so that an expected 0 has to be written by the routine.
  u32 EvaluateColour(u32 track, float t) {
    const u32 out = env.Alloc(4);
    g.Write<u32>(out, 0xDEADBEEF);
    EXPECT_EQ(env.Call<u32>(AddressOf(routine::ColorTrackEvaluate), out, track, t), out);
    return g.Read<u32>(out);
  }
};

TEST_F(KeyedTrackTest, FloatTrackTableOverTheKeySearch) {
  const u32 values = Array<float>({10, 20, 40});
  const u32 line = Track({1, 3, 5}, {1, 1, 1}, values);
  const u32 one = Track({2}, {5}, Array<float>({7.5f}));
  const u32 no_times = Track({}, {}, values);
  // Replaces the empty array with a null pointer, so that null times and a count of 0 are tested
  // apart.
  g.Write<u32>(no_times + 8, 0);
  const u32 empty = Track({}, {}, values);
  const u32 short_values = Track({1, 3, 5}, {1, 1, 1}, Array<float>({10, 20}));
  const u32 short_modes = Track({1, 3, 5}, {1}, values);
  struct Case {
    u32 track;
    float t, want;
    const char* what;
  };
  // On the first segment, time 2 lies halfway from 1 to 3 and gives 10 + 0.5 * 10 = 15. A segment
  // needs the values of both its keys: with two values the first segment works, but time 4 needs
  // index 2 and gives 0. The short mode array fails there too, because the second segment takes
  // its mode from index 1.
  const Case cases[] = {
      {line, -1, 10, "before the first key"},      {line, 1, 10, "a key time starts its segment"},
      {line, 2, 15, "mode 1 halfway is the mean"}, {line, 3, 20, "second key"},
      {line, 4, 30, "mean of the second segment"}, {line, 5, 40, "at the last key"},
      {line, 99, 40, "after the last key"},        {one, -3, 7.5f, "one key"},
      {one, 2, 7.5f, "one key"},                   {one, 50, 7.5f, "one key, mode unread"},
      {no_times, 2, 0, "null times"},              {empty, 2, 0, "count 0"},
      {short_values, 2, 15, "a short value array still holds the first segment"},
      {short_values, 4, 0, "a short value array gives no key"},
      {short_values, 9, 0, "the last key past the values"},
      {short_modes, 4, 0, "a short mode array gives no key"},
  };
  for (const Case& c : cases) EXPECT_EQ(Evaluate(c.track, c.t), c.want) << c.what << " at " << c.t;
}

TEST_F(KeyedTrackTest, EveryModeGoesThroughKeyEaseAndTheStepIsFused) {
  const float t = 0.7f, a = 0.1f, b = 1.9f;
  const float fused = std::fmaf(t, b - a, a);
  // Guards the test itself: if rounding once or twice gave the same float for these inputs, the
  // bit comparison below could not tell a fused step from a separate multiply and add.
  ASSERT_NE(fused, static_cast<float>(t * (b - a)) + a) << "inputs where the fusion shows";
  struct Seen {
    s32 mode;
    float time, start, end;
  };
  std::vector<Seen> seen;
  // The fake returns a fixed fraction, so the result depends on the interpolation step alone. It
  // records the mode from r6 and the time and both key times from f1 to f3.
  env.FakeAt(kKeyEase).Does([&](PPCContext& x, u8*) {
    seen.push_back({static_cast<s32>(x.r6.u32), static_cast<float>(x.f[1]), static_cast<float>(x.f[2]), static_cast<float>(x.f[3])});
    x.f[1] = t;
  });
  for (u8 mode = 0; mode <= 7; ++mode) {
    seen.clear();
    // The second key's mode is 9, so seeing `mode` in the fake proves that a segment uses the mode
    // of its first key. Modes 6 and 7 are handed on like the others.
    const u32 track = Track({2, 6}, {mode, 9}, Array<float>({a, b}));
    EXPECT_EQ(std::bit_cast<u32>(Evaluate(track, 3.5f)), std::bit_cast<u32>(fused)) << int{mode};
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mode, mode);
    EXPECT_EQ(seen[0].time, 3.5f);
    EXPECT_EQ(seen[0].start, 2.0f);
    EXPECT_EQ(seen[0].end, 6.0f);
  }
  // The third byte shows the truncation: 0x30 + 0.7 * 0x30 = 81.6 becomes 81, or 0x51, where
  // rounding to nearest would give 82.
  const u32 colour = Track({2, 6}, {3, 0}, Array<u32>({0x10203040, 0x20406080}));
  // 0x10 + 0.7 * 0x10 = 27.2 -> 27, and so on per byte.
  EXPECT_EQ(EvaluateColour(colour, 3.5f), 0x1B36516Cu);
}

TEST_F(KeyedTrackTest, ColourTrackTruncatesEachByteAndCopiesSingleKeys) {
  const u32 ramp = Track({0, 2}, {1, 1}, Array<u32>({0x00FF00FF, 0xFF00FF00}));
  struct Case {
    u32 track;
    float t;
    u32 want;
  };
  // Halfway, each byte is 127.5 whether it rises or falls, and truncates to 0x7F. A single key
  // returns its word unchanged at a time before the key. Missing keys or values give 0, also past
  // the last key.
  const Case cases[] = {
      {ramp, 1, 0x7F7F7F7F},
      {ramp, -1, 0x00FF00FF},
      {ramp, 2, 0xFF00FF00},
      {Track({4}, {2}, Array<u32>({0x80FF0001})), 0, 0x80FF0001},
      {Track({}, {}, Array<u32>({1})), 1, 0},
      {Track({0, 2}, {1, 1}, Array<u32>({0x00FF00FF})), 1, 0},
      {Track({0, 2}, {1, 1}, Array<u32>({})), 3, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(EvaluateColour(c.track, c.t), c.want) << c.t;
}

TEST_F(KeyedTrackTest, LoopingSamplesAWholeMultipleAtTheDuration) {
  // With the duration fixed at 4, time 5 wraps to 1, halfway between the values 1 and 2, hence
  // 1.5. Times 4 and 8 leave no remainder and sample the end of the track instead of its start.
  env.FakeAt(kDuration).ReturnsFloat(4.0);
  const u32 track = Track({0, 2, 4}, {1, 1, 1}, Array<float>({1, 2, 3}), 1);
  EXPECT_EQ(Evaluate(track, 8), 3.0f) << "8 = 2 x 4 samples at 4, not at 0";
  EXPECT_EQ(Evaluate(track, 4), 3.0f);
  EXPECT_EQ(Evaluate(track, 0), 1.0f) << "time 0 is never wrapped";
  EXPECT_EQ(Evaluate(track, 5), 1.5f);
}

// The slope formulas in single precision with one rounding per fused step.
float SlopeReference(int mode, float y0, float y1, float time, float t0, float t1) {
  // These must equal the constants that the slope test puts in the title data, including the 0.25
  // it stores in place of one half. The grouping of the expressions matters as well: regrouping
  // them can change the last bit and break the comparison.
  const float A = 0.25f, B = 1, C = 3, D = 2, E = 6;
  const float d = t1 - t0;
  const float u = (time - t0) / d;
  switch (mode) {
    case 1:
      return (y1 - y0) / d;
    case 2:
      // With y0 = 2, y1 = 10 and u = 0.5 this is 6 * ((-8 * -0.5) * 0.5) = 12; it is 0 at both
      // ends of the segment.
      return E * (((y0 - y1) * (u - B)) * u);
    case 3: {
      // Algebraically k is 2A * (y0 - y1) in both branches, but the operations differ and so may
      // the rounding, which is why both forms are kept. The branches also shift u in opposite
      // directions: at u = 0.25 the first would use p = 0.5, the second uses p = 0.
      const float s = y1 + y0;
      if (u < A) {
        const float p = u + A, k = std::fmaf(y0, C, -y1) * A - s * A;
        return E * ((k * (p - B)) * p);
      }
      const float p = u - A, k = s * A - std::fmaf(y1, C, -y0) * A;
      return E * ((k * (p - B)) * p);
    }
    case 4: {
      // Modes 4 and 5 share one curve, since both first factors equal 2 * (y0 - y1) before
      // rounding. With A = 0.25, mode 4 runs w from 0 to 0.25 and mode 5 continues from 0.25 to
      // 0.5.
      const float w = u * A;
      return E * (((y0 - std::fmaf(y1, D, -y0)) * (w - B)) * w);
    }
    case 5: {
      const float w = (B + u) * A;
      return E * (((std::fmaf(y0, D, -y1) - y1) * (w - B)) * w);
    }
    default:
      return 0;
  }
}

TEST_F(KeyedTrackTest, SlopeByModeOnTheSegmentTheSearchReports) {
  env.PutTitle<float>(guest::core::title::kFloatHalf, 0.25f);  // A: the mode-3 switch
  struct Span {
    float time, t0, t1;
    s32 i0, i1;
  } span{};
  u32 searched_time = 0;
  // Stands in for the search so that each case picks its own segment. The time is passed by
  // address: the fake notes what the routine handed over, then replaces it, which proves that the
  // slope is worked out from the time the search leaves behind and not from the caller's 123.
  env.FakeAt(kFindKeySpan).Does([&](PPCContext& x, u8* m) {
    Guest h(x, m);
    searched_time = h.Read<u32>(x.r4.u32);
    h.Write<float>(x.r4.u32, span.time);  // the search may rewrite the time
    h.Write<float>(x.r5.u32, span.t0);
    h.Write<float>(x.r6.u32, span.t1);
    h.Write<s32>(x.r7.u32, span.i0);
    h.Write<s32>(x.r8.u32, span.i1);
    x.r3.u64 = 1;
  });
  const float y0 = 2.3f, y1 = 10.1f;
  struct Case {
    u8 mode;
    float time, t0, t1;
  };
  // The mode 3 rows cover both branches and the switch: 0.7 / 4 = 0.175, 1.0 / 4 = 0.25 and 2.9 /
  // 4 = 0.725. The last three rows have a zero span, giving infinities or NaN; a NaN never equals
  // itself as a float, so the bits are compared.
  const Case cases[] = {
      {0, 1.3f, 0, 4},   {1, 1.3f, 0, 4},   {1, 3.9f, 0, 4},  {2, 1.3f, 0.2f, 4}, {3, 0.7f, 0, 4},
      {3, 1.0f, 0, 4},   {3, 2.9f, 0, 4},   {4, 1.3f, 0, 4},  {5, 1.3f, 0.1f, 4}, {6, 1.3f, 0, 4},
      {1, 3.0f, 3, 3},   {2, 3.0f, 3, 3},   {4, 5.0f, 3, 3},
  };
  for (const Case& c : cases) {
    span = {c.time, c.t0, c.t1, 0, 1};
    const u32 track = Track({0, 4}, {c.mode, 1}, Array<float>({y0, y1}));
    const float got = env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), track, 123.0f);
    const float want = SlopeReference(c.mode, y0, y1, c.time, c.t0, c.t1);
    EXPECT_EQ(std::bit_cast<u32>(got), std::bit_cast<u32>(want)) << int{c.mode} << " at " << c.time << ": " << got << " vs " << want;
    EXPECT_EQ(searched_time, std::bit_cast<u32>(123.0f));
  }
  // Mode 3 at exactly u = A takes the second branch (0 there), not the first.
  span = {1.0f, 0, 4, 0, 1};
  const u32 at_switch = Track({0, 4}, {3, 1}, Array<float>({y0, y1}));
  EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), at_switch, 0.0f), 0.0f);
  EXPECT_NE(SlopeReference(3, y0, y1, 0.999f, 0, 4), 0.0f);
  // Mode 1 of (0, 2) to (4, 10) is 2 throughout; a zero span follows IEEE.
  const u32 rise = Track({0, 4}, {1, 1}, Array<float>({2, 10}));
  for (float t : {0.0f, 1.5f, 3.99f}) {
    span = {t, 0, 4, 0, 1};
    EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), rise, t), 2.0f);
  }
  // A zero span in mode 1 divides 10 - 2 = 8 by 0 and gives infinity. In mode 2, u itself is 0 /
  // 0, so the result is NaN.
  span = {4, 4, 4, 0, 1};
  EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), rise, 4.0f), std::numeric_limits<float>::infinity());
  span = {4, 4, 4, 0, 1};
  const u32 eased = Track({0, 4}, {2, 1}, Array<float>({2, 10}));
  EXPECT_TRUE(std::isnan(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), eased, 4.0f)));
  // Single-key segments, a short value array and no keys give Z.
  span = {2, 4, 4, 1, 1};
  EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), rise, 9.0f), 0.0f);
  // The segment's second key has index 1 but the array holds one value, so the slope is 0.
  span = {2, 0, 4, 0, 1};
  EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), Track({0, 4}, {1, 1}, Array<float>({2})), 2.0f), 0.0f);
}

TEST_F(KeyedTrackTest, SlopeOverTheRealSearchWithoutASegment) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  const u32 no_keys = Track({}, {}, 0);
  g.Write<u32>(no_keys + 12, 0xFFFFFFF0);  // never read
  EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), no_keys, 1.0f), 0.0f);
  // Between the keys the slope is (10 - 2) / (5 - 1) = 2. Outside them it is 0, which fits a track
  // that holds its end values there.
  const u32 rise = Track({1, 5}, {1, 1}, Array<float>({2, 10}));
  EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), rise, 0.0f), 0.0f) << "before the first key";
  EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), rise, 7.0f), 0.0f) << "after the last key";
  EXPECT_EQ(env.Call<float>(AddressOf(routine::FloatTrackEvaluateSlope), rise, 3.0f), 2.0f);
}

TEST_F(KeyedTrackTest, TimelineAssignCopiesTheBaseAndLeavesTheValues) {
  const u32 source = Track({1, 2, 3}, {4, 5, 6}, Array<float>({9}), 1);
  const u32 destination = Track({7, 7, 7}, {8, 8, 8}, Array<float>({11}), 0);
  // A region count of 1 covers three words here, so the copy must move 12 bytes per region. The
  // final check reads through the destination's old region address, so that array has to be filled
  // in place.
  const u32 source_regions = env.Alloc(16) + 4, regions = env.Alloc(16) + 4;
  g.Write<u32>(source_regions - 4, 1);
  g.Write<u32>(regions - 4, 1);
  for (u32 k = 0; k < 3; ++k) g.Write<u32>(source_regions + 4 * k, 10 + k);
  g.Write<u32>(source + 16, source_regions);
  g.Write<u32>(destination + 16, regions);
  const u32 values = g.Read<u32>(destination + 24);
  EXPECT_EQ(env.Call<u32>(AddressOf(routine::KeyTimelineAssign), destination, source), destination);
  EXPECT_EQ(g.Read<u32>(destination + 24), values);
  EXPECT_EQ(g.Read<float>(values), 11.0f) << "the values are the owner's to copy";
  EXPECT_EQ(g.Read<u8>(destination + 20), 1);
  const u32 times = g.Read<u32>(destination + 8), modes = g.Read<u32>(destination + 12);
  for (u32 i = 0; i < 3; ++i) {
    EXPECT_EQ(g.Read<float>(times + 4 * i), static_cast<float>(i + 1));
    EXPECT_EQ(g.Read<u8>(modes + i), 4 + i);
    EXPECT_EQ(g.Read<u32>(regions + 4 * i), 10 + i);
  }
}


TEST_F(KeyedTrackTest, SizedPassesVisitTheMembersInsideTheirBlocks) {
  std::vector<std::string> journal;
  std::vector<u32> readers;
  // The returned lambda copies `name` and `opens`, as they are gone once `note` returns, and
  // refers to the journal and readers that outlive the calls. Opening calls also save r3, because
  // the reader's address is chosen by the routine and cannot be known beforehand.
  auto note = [&](const char* name, bool opens) {
    return [&journal, &readers, name, opens](PPCContext& x, u8*) {
      if (opens) readers.push_back(x.r3.u32);
      journal.push_back(fmt::format("{} {:X} {:X}", name, x.r3.u32, x.r4.u32));
    };
  };
  env.FakeAt(0x82097AA8).Does(note("begin", true));
  env.FakeAt(0x82097B08).Does([&](PPCContext& x, u8*) { journal.push_back(fmt::format("end {:X}", x.r3.u32)); });
  env.FakeAt(0x82111070).Does(note("timeline", false));
  env.FakeAt(0x8216FD88).Does(note("values", false));
  env.FakeAt(0x820B2830).Does(note("colours", false));
  const u32 track = 0x40010000, stream = 0x40020000;
  env.Call<void>(AddressOf(routine::FloatTrackLoadMembers), track, stream);
  ASSERT_EQ(readers.size(), 1u);
  // The timeline reads from the stream itself, while the values at +0x18 go through the reader
  // opened first and closed last.
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("begin {:X} {:X}", readers[0], stream), "timeline 40010000 40020000",
                                               fmt::format("values 40010018 {:X}", readers[0]), fmt::format("end {:X}", readers[0])}));
  journal.clear();
  readers.clear();
  env.Call<void>(AddressOf(routine::ColorTrackLoad), track, stream);
  ASSERT_EQ(readers.size(), 2u);
  // The colour track opens two nested readers before reading anything: the colours use the inner
  // one, and the readers close in reverse order.
  EXPECT_EQ(journal, (std::vector<std::string>{fmt::format("begin {:X} {:X}", readers[0], stream),
                                               fmt::format("begin {:X} {:X}", readers[1], stream), "timeline 40010000 40020000",
                                               fmt::format("colours 40010018 {:X}", readers[1]), fmt::format("end {:X}", readers[1]),
                                               fmt::format("end {:X}", readers[0])}));
  EXPECT_NE(readers[0], readers[1]);
}

}  // namespace
}  // namespace corvale::guest::effects
