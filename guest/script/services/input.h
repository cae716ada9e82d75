#pragma once

#include "guest/kit/kit.h"

// Input queries of the script layer (pad records, the keyboard table and the
// auxiliary record read as floats), the player slots with their pads, and the
// two main-user services.
namespace corvale::guest::script {

float GetPadInputValue(Guest& g, s32 pad, u32 control, s32 index);
float SumPadInputValue(Guest& g, u32 control, s32 index);
float SecondaryInputQueryEvaluate(Guest& g, u32 element);
float AuxInputQueryEvaluate(Guest& g, u32 element);

s32 FindStartingPad(Guest& g);
s32 ClaimPadForPlayerSlot(Guest& g);
void ResetPlayerSlots(Guest& g, u8 keep_first);
s32 FindFreePlayerSlot(Guest& g);
u32 FindPlayerSlotByCameraStack(Guest& g, u32 stack);
s32 GetObjectPad(Guest& g, u32 object);
void NotifyDiscErrorForMainUser(Guest& g, u32 receiver, u32 a, u32 b);
s32 ReadProfileSettingInt(Guest& g, u32 owner, u32 id);

// A tick count in seconds: the count as a float times the title's tick
// scale, in single precision.
float TicksToSeconds(Guest& g, s32 ticks);

namespace input {

inline constexpr u32 kPadRecordSize = 2116;
inline constexpr u32 kEntrySize = 24;
// Entries a query may index: pad records, the secondary table, the auxiliary
// record.
inline constexpr u32 kPadEntries = 86;
inline constexpr u32 kSecondaryEntries = 107;
inline constexpr u32 kAuxEntries = 5;

inline constexpr u32 kPlayerSlots = 8;
inline constexpr u32 kPlayerSlotSize = 68;
inline constexpr u32 kCameraStackSize = 18912;
// A parent walk gives up after this many steps.
inline constexpr u32 kParentWalkLimit = 30000;

}  // namespace input

}  // namespace corvale::guest::script
