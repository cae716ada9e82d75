#pragma once

// Keyed tracks of the script ops: sorted integer key times with one entry per
// key. The handle track keeps an object handle per key, the target track a
// two-word target {handle, sub-index}, the float track a float curve and a
// float value per key.
#include "guest/kit/kit.h"

namespace corvale::guest::script::tracks {

// Offsets shared by the three layouts.
inline constexpr u32 kTrackKind = 8;
inline constexpr u32 kTrackPeriod = 12;
inline constexpr u32 kTrackKeys = 16;     // handle and target tracks: counted s32 times
inline constexpr u32 kTrackEntries = 20;  // handle track: u32 handles; target track: 8-byte targets
inline constexpr u32 kFloatTrackCurve = 16;   // embedded float curve; its key times at +24 of the track
inline constexpr u32 kFloatTrackValues = 40;  // counted f32 values

// The value kinds the samplers act on.
inline constexpr u32 kKindTarget = 16;
inline constexpr u32 kKindLinkedHandle = 17;
inline constexpr u32 kKindElementHandle = 18;

// The local time of a sample: time modulo period (the remainder takes the
// sign of time) when looping, else the smaller of time and period. A looping
// period of 0 samples at 0; 0x80000000 modulo -1 gives the time itself, as
// the title's divide does.
s32 LocalTime(s32 time, s32 period, bool loop);

s32 KeyTrackFindKey(Guest& g, u32 track, s32 time);
u32 KeyTrackGetEntryCount(Guest& g, u32 track);
u32 TargetKeyTrackInsertKey(Guest& g, u32 result, u32 track, s32 time);
u32 FloatKeyTrackInsertKey(Guest& g, u32 result, u32 track, s32 time);
u32 PointerArrayRemoveAt(Guest& g, u32 member, s32 index);
u32 PairArrayRemoveAt(Guest& g, u32 member, s32 index);
u32 HandleKeyTrackRemoveKeyAt(Guest& g, u32 track, s32 index);
u32 TargetKeyTrackRemoveKeyAt(Guest& g, u32 track, s32 index);
void TargetKeyTrackSample(Guest& g, u32 track, s32 time, u32, u32 loop, u32, u32 result);
u32 HandleKeyTrackAssign(Guest& g, u32 track, u32 source);
u32 HandleKeyTrackLoad(Guest& g, u32 track, u32 stream, u32 context);
void HandleKeyTrackLoadSized(Guest& g, u32 track, u32 stream);
void HandleKeyTrackVisitMembers(Guest& g, u32 track, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
void TargetKeyTrackVisitMembers(Guest& g, u32 track, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

void FloatKeyTrackSample(Guest& g, u32 track, s32 time, u32, u32 loop, u32 node, float weight);
s32 FloatKeyTrackFindKey(Guest& g, u32 track, s32 time);
void FloatKeyTrackRemoveKeyAt(Guest& g, u32 curve, s32 index);
u32 FloatKeyTrackGetCurve(Guest& g, u32 track);
void FloatKeyTrackDestroyMembers(Guest& g, u32 track);
u32 FloatKeyTrackDelete(Guest& g, u32 track, u32 flags);
u32 TargetKeyTrackLoad(Guest& g, u32 track, u32 stream, u32 context);
u32 TargetKeyTrackDelete(Guest& g, u32 track, u32 flags);

void HandleKeyTrackSample(Guest& g, u32 track, s32 time, u32, u32 loop, u32, u32 element);
u32 ApplyHandleByKind(Guest& g, u32 kind, u32 element, u32 handle);

}  // namespace corvale::guest::script::tracks
