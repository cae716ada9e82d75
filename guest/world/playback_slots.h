#pragma once

// Playback slots and per-record value updates: a playback started for a
// definition object (a free dynamic slot, or the category's pair of slots
// with the previous owner told when its slot is taken), the channel, value
// pair and driver record updates, and the definition record's member copy.

#include "guest/kit/kit.h"
#include "guest/world/trees_and_heaps.h"

namespace corvale::guest::world {

namespace playback {
inline constexpr u32 kChannelRecordSize = 60;
inline constexpr u32 kDriverRecordSize = 80;
// Settings object.
inline constexpr u32 kFirstDynamicSlot = 116;  // s32
inline constexpr s32 kDefaultFirstDynamicSlot = 4;
inline constexpr u32 kChannelRates = 136;      // f32 per channel record
// Definition object.
inline constexpr u32 kAnyDynamicSlot = 106;  // u8
inline constexpr u32 kCategory = 107;        // u8
inline constexpr u32 kKeepPairOwner = 108;   // u8
inline constexpr u32 kBaseLength = 116;      // s32
// Players and their parameters.
inline constexpr u32 kPlayerFlags = 8;
inline constexpr u32 kPlayerFinished = 0x8;
inline constexpr u32 kParamsSize = 184;
inline constexpr u32 kParamsExponent = 4;  // f32
inline constexpr u32 kParamsFlags = 172;   // bit 0: started
inline constexpr u32 kSlotTellOwner = 4;   // owner's slot: (owner, 0 paired slot taken / 1 pre-empted)

}  // namespace playback

// The routines of neighbouring areas that a start calls; none has a known
// guest address. The least forms log once: a player is not created (0), and
// a released slot has both words of its record cleared.
struct PlaybackServices {
  // (slot record, position, parameter block) -> player or 0.
  u32 (*start_player)(Guest& g, u32 record, s32 position, u32 params);
  void (*release_slot)(Guest& g, s32 slot);
};
const PlaybackServices& LeastPlaybackServices();

s32 StartPlayback(Guest& g, u32 definition_handle, s32 start_value, u32 params, u32 owner,
                  const PlaybackServices& services = LeastPlaybackServices());
void UpdateChannelRecord(Guest& g, u32 record);
void UpdateValuePair(Guest& g, u32 record, float a, float b);
// Changed values go to the driven objects through `apply`.
void UpdateDriverRecord(Guest& g, u32 record, s32 step, ApplyRecordValuesFn apply = &ApplyRecordValues);

// The copy of the embedded sub-record at +200; its least form logs once.
using CopySubRecordFn = void (*)(Guest& g, u32 destination, u32 source);
void CopySubRecordLeast(Guest& g, u32 destination, u32 source);
void DefinitionRecordCopyFrom(Guest& g, u32 destination, u32 source, CopySubRecordFn copy_sub = &CopySubRecordLeast);

}  // namespace corvale::guest::world
