#pragma once

// The key timeline of keyframed float tracks (ArrayTriple): the span lookup
// with looping and repeat folding, key insertion and removal, destruction and
// the sized pass. Its fields are those of `key_track` (key_tracks.h) plus the
// flag bytes.

#include "guest/input/key_tracks.h"

namespace corvale::guest::input::timeline {

inline constexpr u32 kFlags = 12;  // counted array of u8, one per key

// 1 with the span around `*time` (rewritten to the folded time), 0 without keys.
u8 FindKeySpan(Guest& g, u32 timeline, u32 time, u32 t0, u32 t1, u32 i0, u32 i1);
s32 InsertKey(Guest& g, u32 timeline, float time);
void RemoveKey(Guest& g, u32 timeline, s32 key);
void Destroy(Guest& g, u32 timeline);
void LoadSized(Guest& g, u32 timeline, u32 stream);

// Counted-array element insertion and removal, each into a new array.
u32 ByteArrayInsert(Guest& g, u32 member, s32 index, u32 value);
// (member, count) -> data or 0: an array of the kind in the member's heap.
using AllocateFn = u32 (*)(Guest& g, u32 member, s32 count);
u32 RemoveElement(Guest& g, u32 member, s32 index, u32 element_size, AllocateFn allocate);

}  // namespace corvale::guest::input::timeline
