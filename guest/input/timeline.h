#pragma once

// The key timeline of keyframed float tracks (ArrayTriple): the span lookup
// with looping and repeat folding, key insertion and removal, destruction and
// the sized pass. Its fields are those of `key_track` (key_tracks.h) plus the
// flag bytes.

#include "guest/input/key_tracks.h"

namespace corvale::guest::input::timeline {

inline constexpr u32 kFlags = 12;  // counted array of u8, one per key

namespace title {
inline constexpr u32 kVtable = 0x82005C00;
inline constexpr u32 kRootVtable = 0x820009D4;
inline constexpr u32 kOrigin = 0x82000A0C;          // f32
inline constexpr u32 kOneRepeat = 0x82000A10;       // f32
inline constexpr u32 kFoldEpsilon = 0x820023FC;     // f32
}  // namespace title

namespace address {
inline constexpr u32 kFindSegment = 0x820B93B8;     // (timeline, time) -> segment or -1
inline constexpr u32 kSegmentOfKey = 0x820B9520;    // (timeline, key) -> segment or -1
inline constexpr u32 kFloatArrayInsert = 0x820E3F20;  // (member, index, value address)
inline constexpr u32 kByteArrayInsert = 0x82107558;   // (member, index, value address)
inline constexpr u32 kFloatArrayRemove = 0x82107210;  // (member, index)
inline constexpr u32 kByteArrayRemove = 0x821074A8;   // (member, index)
inline constexpr u32 kArray12Remove = 0x82107610;     // (member, index)
}  // namespace address

// 1 with the span around `*time` (rewritten to the folded time), 0 without keys.
u8 FindKeySpan(Guest& g, u32 timeline, u32 time, u32 t0, u32 t1, u32 i0, u32 i1);
s32 InsertKey(Guest& g, u32 timeline, float time);
void RemoveKey(Guest& g, u32 timeline, s32 key);
void Destroy(Guest& g, u32 timeline);
void LoadSized(Guest& g, u32 timeline, u32 stream);

// Counted-array element insertion and removal; removal keeps the block.
u32 ByteArrayInsert(Guest& g, u32 member, s32 index, u32 value);
void RemoveElement(Guest& g, u32 member, s32 index, u32 element_size);

}  // namespace corvale::guest::input::timeline
