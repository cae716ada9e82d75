#pragma once

// Keyframe timelines: the timeline object (ClassA28D1B71), its tracks and
// their key lists, and the key searches over a key list.
#include "guest/core/objects.h"
#include "guest/kit/guest.h"

namespace corvale::guest::script::elements {

// ClassA28D1B71: a managed object holding an owned array of tracks.
struct Timeline {
  core::ManagedObject base;
  be<u32> loaded;           // loaded word
  be<s32> end;              // the latest end tick of its tracks (computed)
  be<u32> ticks_per_frame;  // the game clock's ticks per frame at construction (loaded)
  core::OwnedPtrArray tracks;  // TimelineTrack elements; the owner word names the timeline
};
GUEST_SIZE(Timeline, 108);
GUEST_OFFSET(Timeline, loaded, 88);
GUEST_OFFSET(Timeline, end, 92);
GUEST_OFFSET(Timeline, ticks_per_frame, 96);
GUEST_OFFSET(Timeline, tracks, 100);

// A track: an owned array of key lists and the latest end tick among them.
struct TimelineTrack {
  be<u32> vtable;
  be<u32> owner;
  be<u32> loaded;
  core::OwnedPtrArray key_lists;
  be<s32> end;
};
GUEST_OFFSET(TimelineTrack, loaded, 8);
GUEST_OFFSET(TimelineTrack, key_lists, 12);
GUEST_OFFSET(TimelineTrack, end, 20);

// A key list: its ascending u32 keys and its end tick (one frame past the
// last key).
struct TimelineKeys {
  be<u32> vtable;
  be<u32> owner;
  be<u32> reserved8;
  be<s32> end;
  be<u32> keys;  // counted array of u32 keys
};
GUEST_OFFSET(TimelineKeys, end, 12);
GUEST_OFFSET(TimelineKeys, keys, 16);

u32 TimelineConstruct(Guest& g, u32 object, u32 owner);
u32 TimelineCopyFrom(Guest& g, u32 object, u32 source);
u32 TimelineDelete(Guest& g, u32 object, u32 flags);
void TimelineLoadSized(Guest& g, u32 object, u32 stream);
u32 TimelineLoad(Guest& g, u32 object, u32 stream, u32 heap);
// Slot 6: (heap, flag); the key list's answers its end.
void TimelineComputeEnd(Guest& g, u32 object, u32 heap, u32 flag);
u32 TimelineTrackCopyFrom(Guest& g, u32 track, u32 source);
void TimelineTrackLoadSized(Guest& g, u32 track, u32 stream);
u32 TimelineTrackLoad(Guest& g, u32 track, u32 stream, u32 heap);
void TimelineTrackComputeEnd(Guest& g, u32 track, u32 heap, u32 flag);
s32 TimelineKeysComputeEnd(Guest& g, u32 keys, u32 heap, u32 flag);

// (owner, address of the array field, key) -> index or -1.
s32 FindKeyIndex(Guest& g, u32 owner, u32 field, s32 key);
s32 FindFloatKeyIndex(Guest& g, u32 owner, u32 field, s32 key);
// (owner, field, tick, loop end, loop flag, out lo, out hi) -> the fraction
// between the keys at lo and hi.
float FindKeySegment(Guest& g, u32 owner, u32 field, s32 tick, s32 loop_end, u8 loop, u32 lo_out, u32 hi_out);

}  // namespace corvale::guest::script::elements
