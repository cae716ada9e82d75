#pragma once

// Playback slots and per-record value updates: a playback started for a
// definition object (a free dynamic slot, or the category's pair of slots
// with the previous owner told when its slot is taken), the channel, value
// pair and driver record updates, and the definition record's member copy.

#include "guest/kit/kit.h"
#include "guest/world/trees_and_heaps.h"

namespace corvale::guest::world {

// The playback settings object.
struct PlaybackSettings {
  u8 pad0[116];
  be<s32> first_dynamic_slot;
  u8 pad120[16];
  be<float> channel_rates;  // the first of one per channel record
};
GUEST_OFFSET(PlaybackSettings, first_dynamic_slot, 116);
GUEST_OFFSET(PlaybackSettings, channel_rates, 136);

// A playback definition object.
struct PlaybackDefinition {
  u8 pad0[106];
  u8 any_dynamic_slot;
  u8 category;
  u8 keep_pair_owner;
  u8 pad109[7];
  be<s32> base_length;
};
GUEST_OFFSET(PlaybackDefinition, any_dynamic_slot, 106);
GUEST_OFFSET(PlaybackDefinition, category, 107);
GUEST_OFFSET(PlaybackDefinition, keep_pair_owner, 108);
GUEST_OFFSET(PlaybackDefinition, base_length, 116);

// A player.
struct PlaybackPlayer {
  u8 pad0[8];
  be<u32> flags;
};
GUEST_OFFSET(PlaybackPlayer, flags, 8);

// A player's parameter block.
struct PlaybackParams {
  u8 pad0[4];
  be<float> exponent;
  u8 pad8[164];
  be<u32> flags;  // bit 0: started
  u8 pad176[8];
};
GUEST_SIZE(PlaybackParams, 184);
GUEST_OFFSET(PlaybackParams, exponent, 4);
GUEST_OFFSET(PlaybackParams, flags, 172);

namespace playback {
inline constexpr u32 kChannelRecordSize = 60;
inline constexpr u32 kDriverRecordSize = 80;
inline constexpr s32 kDefaultFirstDynamicSlot = 4;
inline constexpr u32 kPlayerFinished = 0x8;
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
