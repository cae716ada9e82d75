#pragma once

// Playback slots and per-record value updates: a playback started for a
// definition object (a free dynamic slot, or the category's pair of slots
// with the previous owner told when its slot is taken), and the channel,
// value pair and driver record updates. The definition record's member copy
// is Class93's (`Class93CopyMembers`).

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

// A start releases a pre-empted slot through the slot table's release and
// starts the slot's player with the platform's sound playback (the slot
// record holds the definition's handle, the position is the start time).
s32 StartPlayback(Guest& g, u32 definition_handle, s32 start_value, u32 params, u32 owner);
void RampChannelReset(Guest& g, u32 record);
void UpdateValuePair(Guest& g, u32 record, float a, float b);

}  // namespace corvale::guest::world
