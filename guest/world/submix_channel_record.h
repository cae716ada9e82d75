#pragma once

#include "guest/kit/kit.h"
#include "guest/world/world_records.h"

// Least form of a world-side routine that the platform front end's audio
// start-up calls; it has no guest address here.
namespace corvale::guest::world {

// Resets the submix channel record at `record` (a SoundChannelRecord, one of
// the records from 0x82450938 on): its state and voice word 0, its two faders
// started towards the title's 1.0 (0x82000A10), the eight words at its end
// zero.
void SubmixChannelRecordReset(Guest& g, u32 record);

}  // namespace corvale::guest::world
