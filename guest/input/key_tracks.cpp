// Key lookup with looping and repeat segments (the track follower's step and
// the timed sample are in track_samples.cpp).
#include "guest/input/key_tracks.h"

#include <cmath>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/input/controller.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {

namespace {

// Does no range check: callers must pass an index from 0 to the key count less one.
float Key(Guest& g, u32 times, s32 index) { return g.Read<float>(times + static_cast<u32>(index) * 4); }

// A segment whose keys lie inside the key array, first not after last.
bool ValidSegment(const RepeatSegment& segment, u32 keys) {
  // The first two tests imply that last is not negative, which makes the unsigned comparison
  // valid. With no keys the answer is false.
  return segment.first >= 0 && segment.first <= segment.last && static_cast<u32>(segment.last) < keys;
}

// Rounds an intermediate result to single precision, so that each step rounds on its own.
float Single(double value) { return static_cast<float>(value); }

}  // namespace

// Folds a time into the loop length, with the end of a pass kept as the end: for length 4, time 9
// gives 1, but time 8 gives 4 and not 0. A negative time keeps its sign.
float WrapLoopingTime(Guest& g, u32 track, float time, float zero) {
  if (g.Read<u8>(track + offsetof(KeyTrack, loops)) == 0 || time == zero) return time;
  const float length = g.Call(guest::render::routine::ComputeFloatCurve, track);
  EnterScalarFloatMode(g.ctx);
  if (length == zero) return zero;
  const float t = Single(std::fmod(static_cast<double>(time), static_cast<double>(length)));
  return t == zero ? length : t;
}

// Finds the last key not after the time by bisection. Keys at {0, 1, 2, 3} and time 1.5 give 1.
// The answer is -1 for an empty track or a time before the first key.
s32 KeyTrackFindKey(Guest& g, u32 track, u8 plain, u8 wrap, float time) {
  const u32 times = g.Read<u32>(track + offsetof(KeyTrack, times));
  const u32 n = core::CountedArrayCount(g, times);
  if (n == 0) return -1;
  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);

  if (wrap != 0) time = WrapLoopingTime(g, track, time, zero);
  if (time < Key(g, times, 0)) return -1;

  const u32 segments = g.Read<u32>(track + offsetof(KeyTrack, segments));
  const u32 segment_count = core::CountedArrayCount(g, segments);
  float end = Key(g, times, static_cast<s32>(n - 1));
  if (plain == 0 && segment_count != 0) {
    const RepeatSegment last = g.At<RepeatSegment>(segments + (segment_count - 1) * u32{sizeof(RepeatSegment)});
    if (ValidSegment(last, n)) {
      const float span = Single(Key(g, times, last.last) - Key(g, times, last.first));
      // Repeats includes the first pass, hence the minus one: a segment from 1 to 3 repeated three
      // times ends at 2 * 2 + 3 = 7.
      const float extended = Single(MultiplyAdd(static_cast<float>(last.repeats - 1), span, Key(g, times, last.last)));
      if (extended > end) end = extended;
    }
  }
  if (time >= end) return static_cast<s32>(n - 1);

  s32 low = 0;
  s32 high = static_cast<s32>(n - 1);
  const s32 found = plain != 0 ? g.Call(guest::render::routine::FloatTrackFindLoopRangeByTime, track, time) : -1;
  EnterScalarFloatMode(g.ctx);
  if (found >= 0 && static_cast<u32>(found) < segment_count) {
    const RepeatSegment segment = g.At<RepeatSegment>(segments + static_cast<u32>(found) * u32{sizeof(RepeatSegment)});
    if (ValidSegment(segment, n)) {
      const float tolerance = g.Read<float>(guest::core::title::kFloatEpsilon);
      const float first = Key(g, times, segment.first);
      float dt = Single(time - first);
      if (std::fabs(dt) > tolerance) {
        const float span = Single(Key(g, times, segment.last) - first);
        dt = Single(std::fmod(static_cast<double>(dt), static_cast<double>(span)));
        // A whole number of passes lands on the segment's end: from first 1 with span 2, time 5
        // becomes 3, while time 6 becomes 2. A zero span makes the remainder NaN, which this test
        // also turns into the span.
        if (!(std::fabs(dt) > tolerance)) dt = span;
      }
      time = Single(first + dt);
      low = segment.first;
      high = segment.last;
    }
  }

  // Also stops when the bounds are equal (a one-key segment, a NaN time).
  while (high - low > 1) {
    const s32 mid = low + (high - low) / 2;
    // A key equal to the time moves the lower bound, so an exact hit returns that key. The upper
    // bound itself is not returned unless both bounds are equal.
    if (!(Key(g, times, mid) > time)) {
      low = mid;
    } else {
      high = mid;
    }
  }
  return low;
}

// The guest's entry: its second argument is a word the search does not read.
s32 KeyTrackSearch(Guest& g, u32 track, u32, u8 fold, u8 wrap, float time) {
  return KeyTrackFindKey(g, track, fold, wrap, time);
}
GUEST_FUNCTION(0x820EEAB0, KeyTrackSearch);

}  // namespace corvale::guest::input
