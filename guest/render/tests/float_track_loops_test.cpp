// Loop ranges of a float track: the range holding a key or a time against a
// host model of the played spans, and the played length bit for bit against
// fused multiply-adds; records whose key indices leave the keys take no part.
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

struct Loop {
  s32 first, last, repeats;
};

// The host model: the records whose indices name keys, each playing
// [times[first], times[last] + span * (repeats - 1)).
struct Model {
  std::vector<float> times;
  std::vector<Loop> loops;

  bool Valid(const Loop& l) const {
    const s32 n = static_cast<s32>(times.size());
    return l.first >= 0 && l.first < n && l.last >= 0 && l.last < n;
  }
  float Span(const Loop& l) const { return times[l.last] - times[l.first]; }
  float Extend(const Loop& l, float base) const {
    return qel::FusedMultiplyAdd(Span(l), static_cast<float>(l.repeats) - 1.0f, base);
  }
  float End(const Loop& l) const { return Extend(l, times[l.last]); }
  std::vector<size_t> ValidIndices() const {
    std::vector<size_t> v;
    for (size_t i = 0; i < loops.size(); ++i) {
      if (Valid(loops[i])) v.push_back(i);
    }
    return v;
  }
  s32 ByKey(s32 key) const {
    const auto v = ValidIndices();
    if (times.empty() || v.empty() || key < loops[v.front()].first || key > loops[v.back()].last) return -1;
    for (size_t i : v) {
      if (loops[i].first <= key && key <= loops[i].last) return static_cast<s32>(i);
    }
    return -1;
  }
  s32 ByTime(float t) const {
    const auto v = ValidIndices();
    if (times.empty() || v.empty() || times[0] > t || t >= End(loops[v.back()])) return -1;
    for (size_t i : v) {
      if (times[loops[i].first] <= t && t < End(loops[i])) return static_cast<s32>(i);
    }
    return -1;
  }
  float Length() const {
    float sum = 0.0f;
    if (times.empty()) return sum;
    for (const Loop& l : loops) {
      if (Valid(l)) sum = Extend(l, sum);
    }
    return times.back() + sum;
  }
};

class FloatTrackLoopsTest : public math::testing::MathTest {
 protected:
  FloatTrackLoopsTest() {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  }
  // A counted array of `count` elements of `size` bytes; 0 for none.
  u32 Counted(u32 count, u32 size) {
    const u32 data = env.Alloc(16 + size * count) + 16;
    g.Write<u32>(data - 4, count | 0xC0000000u);  // flag bits are not count
    return data;
  }
  u32 Track(const Model& m, bool null_loops = false) {
    const u32 track = env.Alloc(32);
    if (!m.times.empty()) {
      const u32 times = Counted(static_cast<u32>(m.times.size()), 4);
      for (size_t k = 0; k < m.times.size(); ++k) g.Write<float>(times + 4 * static_cast<u32>(k), m.times[k]);
      g.Write<u32>(track + 8, times);
    }
    if (!null_loops) {
      const u32 loops = Counted(static_cast<u32>(m.loops.size()), 12);
      for (size_t i = 0; i < m.loops.size(); ++i) {
        const u32 at = loops + 12 * static_cast<u32>(i);
        g.Write<s32>(at, m.loops[i].first);
        g.Write<s32>(at + 4, m.loops[i].last);
        g.Write<s32>(at + 8, m.loops[i].repeats);
      }
      g.Write<u32>(track + 16, loops);
    }
    return track;
  }
  s32 ByKey(u32 track, s32 key) { return env.Call<s32>(AddressOf(rr::FloatTrackFindLoopRangeByKey), track, key); }
  s32 ByTime(u32 track, float t) { return env.Call<s32>(AddressOf(rr::FloatTrackFindLoopRangeByTime), track, t); }
  float Length(u32 track) { return env.Call<float>(AddressOf(rr::ComputeFloatCurve), track); }
};

TEST_F(FloatTrackLoopsTest, EdgesOfThePlayedSpans) {
  // Keys 0, 1, 2, 4, 8. Range 0 = keys 1..2 played three times: [1, 4);
  // range 1 = keys 3..4 once: [4, 8); range 2 overlaps range 1 and never wins;
  // range 3 names key 9 and range 4 key -1: neither takes part, so range 2
  // is the final one and its end, 12, closes the track.
  const Model m{{0, 1, 2, 4, 8}, {{1, 2, 3}, {3, 4, 1}, {3, 4, 2}, {0, 9, 5}, {-1, 4, 5}}};
  const u32 track = Track(m);
  struct TimeCase {
    float t;
    s32 range;
  } times[] = {{-1, -1}, {0.5f, -1}, {1, 0}, {3.999f, 0}, {4, 1}, {7.5f, 1}, {8, 2}, {11.5f, 2}, {12, -1}, {100, -1}};
  for (const auto& c : times) EXPECT_EQ(ByTime(track, c.t), c.range) << c.t;
  struct KeyCase {
    s32 key, range;
  } keys[] = {{0, -1}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {5, -1}, {-1, -1}};
  for (const auto& c : keys) EXPECT_EQ(ByKey(track, c.key), c.range) << c.key;
  // 8 + 1 * 2 + 4 * 0 + 4 * 1: the overlapping range counts, the others not.
  EXPECT_EQ(Length(track), 14.0f);

  // Repeat 0 takes one span away; the end of range 0 is its first key.
  const u32 zero = Track({{0, 1, 3}, {{1, 2, 0}}});
  EXPECT_EQ(Length(zero), 1.0f);
  EXPECT_EQ(ByTime(zero, 0.5f), -1);
  EXPECT_EQ(ByTime(zero, 1.0f), -1);

  // No loop records, a null loop array, no keys.
  for (const u32 none : {Track({{0, 2, 5}, {}}), Track({{0, 2, 5}, {}}, true)}) {
    for (float t : {0.0f, 1.0f, 5.0f}) EXPECT_EQ(ByTime(none, t), -1);
    for (s32 k : {0, 1, 2}) EXPECT_EQ(ByKey(none, k), -1);
    EXPECT_EQ(Length(none), 5.0f);
  }
  const u32 empty = Track({{}, {{0, 0, 2}}});
  EXPECT_EQ(ByTime(empty, 0.0f), -1);
  EXPECT_EQ(ByKey(empty, 0), -1);
  EXPECT_EQ(Length(empty), 0.0f);
  // Only records that leave the keys: nothing is found, the length is the last key.
  const u32 outside = Track({{0, 2}, {{0, 2, 3}, {5, 1, 2}}});
  EXPECT_EQ(ByTime(outside, 1.0f), -1);
  EXPECT_EQ(ByKey(outside, 1), -1);
  EXPECT_EQ(Length(outside), 2.0f);
}

TEST_F(FloatTrackLoopsTest, RandomTracksMatchTheModel) {
  std::mt19937 random(123);
  std::uniform_real_distribution<float> step(0.01f, 3.0f), unit(0.0f, 1.0f);
  bool fused_mattered = false;
  for (int n = 0; n < 60; ++n) {
    Model m;
    const int keys = 1 + static_cast<int>(random() % 12);
    float t = unit(random) * 5.0f;
    for (int k = 0; k < keys; ++k) m.times.push_back(t), t += step(random);
    const int loops = static_cast<int>(random() % 6);
    for (int i = 0; i < loops; ++i) {
      s32 a = static_cast<s32>(random() % (keys + 2)) - 1, b = a + static_cast<s32>(random() % 4);
      m.loops.push_back({a, b, static_cast<s32>(random() % 4 == 0 ? random() % 1000 : random() % 5)});
    }
    const u32 track = Track(m);
    for (s32 k = -1; k <= keys; ++k) EXPECT_EQ(ByKey(track, k), m.ByKey(k)) << n << " key " << k;
    for (int q = 0; q < 40; ++q) {
      const float at = m.times.back() * 3.0f * unit(random) - 1.0f;
      EXPECT_EQ(ByTime(track, at), m.ByTime(at)) << n << " time " << at;
    }
    for (const Loop& l : m.loops) {
      if (m.Valid(l)) {
        EXPECT_EQ(ByTime(track, m.times[l.first]), m.ByTime(m.times[l.first]));
      }
    }
    const float length = Length(track);
    EXPECT_EQ(std::bit_cast<u32>(length), std::bit_cast<u32>(m.Length())) << n;
    // The same sum with each product rounded first.
    float separate = 0.0f;
    for (const Loop& l : m.loops) {
      if (m.Valid(l)) separate = separate + m.Span(l) * (static_cast<float>(l.repeats) - 1.0f);
    }
    fused_mattered |= std::bit_cast<u32>(m.times.back() + separate) != std::bit_cast<u32>(m.Length());
  }
  EXPECT_TRUE(fused_mattered) << "no track where the fused sum differs";
}

}  // namespace
}  // namespace corvale::guest::render::testing
