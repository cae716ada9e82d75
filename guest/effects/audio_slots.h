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

// The settings record, as far as the slot table reads it.
struct AudioSettings {
  u8 pad0[116];
  be<u32> reserved_slots;
};
GUEST_OFFSET(AudioSettings, reserved_slots, 116);

namespace audio_slots {
inline constexpr u32 kSlotSize = 8;
inline constexpr u32 kDefaultReservedSlots = 4;
inline constexpr u32 kDefaultSlots = 120;
}  // namespace audio_slots

}  // namespace corvale::guest::effects
