#pragma once

#include "guest/kit/kit.h"

// Least forms of the audio slot table's set-up (the slot count and the zeroed
// table of 8-byte slots) and release, until the effect area is translated. The
// audio start-up and shutdown call them by name.
namespace corvale::guest::effects {

// (0) -> 1 when the table was allocated, else 0.
u8 AudioSlotsInit(Guest& g, u32 unused);
// Frees the slot table (when there is one) and clears its word.
void AudioSlotsRelease(Guest& g);

namespace audio_slots {
inline constexpr u32 kVoiceCount = 0x8244DD7C;  // u32
inline constexpr u32 kTable = 0x8244DD80;       // u32: 8-byte slots
inline constexpr u32 kSlotSize = 8;
inline constexpr u32 kSettingsRecord = 0x8244DD9C;  // the graphics settings record, 0 = none
inline constexpr u32 kReservedSlots = 116;          // u32 of the settings record
inline constexpr u32 kDefaultReservedSlots = 4;
inline constexpr u32 kDefaultSlots = 120;
}  // namespace audio_slots

}  // namespace corvale::guest::effects
