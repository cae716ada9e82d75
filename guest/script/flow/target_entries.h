#pragma once

// Target-entry objects: their common base (on/off switching with its events
// and the base part of every state sync) and the state syncs of the three
// derived forms, member by member over the bit-stream sync context.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// TargetBase fields.
inline constexpr u32 kTargetOwner = 4;       // owner object: +176 channel block, +684 channel records
inline constexpr u32 kTargetDescriptor = 8;  // descriptor: s8 +20 channel index, s16 +22 count less one
inline constexpr u32 kTargetHandlers = 12;   // handler block
inline constexpr u32 kTargetFlags = 48;      // u16; bit 0 set = off
inline constexpr u32 kTargetOnState = 50;    // sync state of the on/off member
inline constexpr u16 kTargetOff = 0x0001;
inline constexpr u32 kSlotSwitchOn = 15, kSlotSwitchOff = 16;  // (object, argument)
inline constexpr u32 kEventSwitchedOn = 10, kEventSwitchedOff = 11;
inline constexpr u32 kOwnerChannelBlock = 176, kOwnerChannelRecords = 684, kChannelRecordSize = 32;
inline constexpr u32 kDescriptorChannel = 20, kDescriptorChannelCount = 22;

// SyncTwoEntryTargets: two 80-byte entries, a float triple, the member state.
inline constexpr u32 kTwoEntries[2] = {64, 144};
inline constexpr u32 kTwoFloats = 224, kTwoState = 236;
// A two-entry target entry: u16 kind, u16 second code, reference (kind 2),
// reference (kind 1), s16 index (kind 1), transform (kind 3), three floats.
inline constexpr u32 kEntryKind = 0, kEntryCode = 2, kEntryRefKind2 = 4, kEntryRefKind1 = 8, kEntryIndex = 12,
                     kEntryTransform = 16, kEntryFloats = 64;
// SyncOneEntryTarget: the entry in the object.
inline constexpr u32 kOneRefKind2 = 56, kOneRefKind1 = 60, kOneKind = 64, kOneIndex = 66, kOneState = 68;
// SyncRefAndChannel.
inline constexpr u32 kRefRecord = 56, kRefState = 60, kChannelState = 66;

// (object, on, argument): nothing when the state is already the one asked
// for; else on clears the off bit, then slot 15 and event 10; off runs slot
// 16, sets the bit, then event 11.
void TargetBaseSetActive(Guest& g, u32 object, u8 on, u32 argument);
// (object, context): the on/off bit (read through TargetBaseSetActive with
// argument -1), then in full syncs the handler block.
void TargetBaseSync(Guest& g, u32 object, u32 context);
void SyncTwoEntryTargets(Guest& g, u32 object, u32 context);
void SyncOneEntryTarget(Guest& g, u32 object, u32 context);
void SyncRefAndChannel(Guest& g, u32 object, u32 context);

// (object) -> whether the target that the descriptor's owner names (handle
// at its +96) has the descriptor's channel on in its counted array at +128
// (A) or +136 (B).
bool TargetChannelEnabledA(Guest& g, u32 object);
bool TargetChannelEnabledB(Guest& g, u32 object);

}  // namespace corvale::guest::script::flow
