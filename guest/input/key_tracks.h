#pragma once

// Key tracks: the key lookup with looping and repeat segments, the track
// follower's step and the timed sample that reads a track object.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// A key track: its key times, repeat segments and loop flag.
struct KeyTrack {
  u8 pad0[8];
  be<u32> times;  // counted array of f32 key times, increasing
  u8 pad12[4];
  be<u32> segments;  // counted array of RepeatSegment
  u8 loops;
};
GUEST_OFFSET(KeyTrack, times, 8);
GUEST_OFFSET(KeyTrack, segments, 16);
GUEST_OFFSET(KeyTrack, loops, 20);

struct RepeatSegment {
  be<s32> first;
  be<s32> last;
  be<s32> repeats;
};
GUEST_SIZE(RepeatSegment, 12);

// A track follower: a key track object moved along at a speed.
struct TrackFollower {
  be<u32> track;  // object handle
  be<float> value;
  be<float> target;
  be<float> current;
};
GUEST_SIZE(TrackFollower, 16);

// What a timed sample leaves: the track's handle, the final value and the two
// key positions.
struct TimedSample {
  be<u32> track;
  be<float> value;
  be<float> position_b;
  be<float> position_a;
};
GUEST_SIZE(TimedSample, 16);

// A track object's keys (counted array) and rate.
inline constexpr u32 kTrackObjectKeys = 88;
inline constexpr u32 kTrackObjectRate = 92;

// A looping track's time wrapped at its total duration (a whole multiple
// reads as the end); `zero` is the time origin. Other tracks keep the time.
float WrapLoopingTime(Guest& g, u32 track, float time, float zero);

// The index of the key at or before the time, or -1 before the first key or
// for a track without keys.
s32 KeyTrackFindKey(Guest& g, u32 track, u8 plain, u8 wrap, float time);

// One step of a follower: 1 when it is at its target or has nothing to follow.
u8 TrackFollowerStep(Guest& g, u32 follower, s32 count, u32 spare, u32 argument, float speed, float tolerance);

// Fills a timed sample from the track object behind `handle` at two times.
void TimedSampleFill(Guest& g, u32 record, u32 handle, u32 argument_c, u8 blend, u32 argument_d, float time_a,
                     float time_b);

}  // namespace corvale::guest::input
