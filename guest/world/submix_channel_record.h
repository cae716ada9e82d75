#pragma once

#include "guest/kit/kit.h"

// Least form of a world-side routine that the platform front end's audio
// start-up calls; it has no guest address here.
namespace corvale::guest::world {

// Resets the 80-byte submix channel record at `record` (one of the records
// from 0x82450938 on): first byte and second word 0, its two faders (+8 and
// +24) started towards the title's 1.0 (0x82000A10), the eight words
// +48..+76 zero.
void SubmixChannelRecordReset(Guest& g, u32 record);

namespace submix_channel {
inline constexpr u32 kRecordSize = 80;
inline constexpr u32 kFaderA = 8;
inline constexpr u32 kFaderB = 24;
}  // namespace submix_channel

}  // namespace corvale::guest::world
