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

inline constexpr u32 kPadRecords = 0x824BACD0;
inline constexpr u32 kPadRecordSize = 2116;
inline constexpr u32 kSecondaryTable = 0x8244FC88;
inline constexpr u32 kAuxRecord = 0x824B8C88;
inline constexpr u32 kEntrySize = 24;
// Entries a query may index: pad records, the secondary table, the auxiliary
// record.
inline constexpr u32 kPadEntries = 86;
inline constexpr u32 kSecondaryEntries = 107;
inline constexpr u32 kAuxEntries = 5;

inline constexpr u32 kPlayerSlots = 8;
inline constexpr u32 kPlayerSlotSize = 68;
inline constexpr u32 kPlayerSlotTable = 0x82419360;  // pointer to eight records
inline constexpr u32 kSlotPadTable = 0x82419364;     // 8 x s32; the first is the pad owner
inline constexpr u32 kSlotFloats = 0x824FA430;       // 8 x f32
inline constexpr u32 kMainUserIndex = 0x8244DDE4;    // u16
inline constexpr u32 kSignedInUserMask = 0x8244DDE8;  // u16
inline constexpr u32 kCameraStacks = 0x824FA410;     // pointer
inline constexpr u32 kCameraStackSize = 18912;
// A parent walk gives up after this many steps.
inline constexpr u32 kParentWalkLimit = 30000;

namespace title {
inline constexpr u32 kFalse = 0x82000A0C;      // f32
inline constexpr u32 kTrue = 0x82000A10;       // f32
inline constexpr u32 kTickRate = 0x82000980;   // s32 ticks per second
inline constexpr u32 kTickScale = 0x82000984;  // f32 seconds per tick
}  // namespace title

namespace address {
inline constexpr u32 kGetPadInputValue = 0x8216E468;
inline constexpr u32 kSumPadInputValue = 0x8216E6A8;
inline constexpr u32 kSecondaryInputQueryEvaluate = 0x8216EC50;
inline constexpr u32 kAuxInputQueryEvaluate = 0x8216F4C0;
inline constexpr u32 kFindStartingPad = 0x8216D960;
inline constexpr u32 kClaimPadForPlayerSlot = 0x8216D9E8;
inline constexpr u32 kResetPlayerSlots = 0x8216DA88;
inline constexpr u32 kFindFreePlayerSlot = 0x8216DB00;
inline constexpr u32 kFindPlayerSlotByCameraStack = 0x8216D908;
inline constexpr u32 kGetObjectPad = 0x8216E718;
inline constexpr u32 kNotifyDiscErrorForMainUser = 0x8216F8F0;
inline constexpr u32 kReadProfileSettingInt = 0x8216F928;
// Neighbours.
inline constexpr u32 kGetPadTickCounter = 0x820A23E0;
inline constexpr u32 kReturnSecondArgument = 0x820AEB40;
inline constexpr u32 kIsScaledTickEqual = 0x821678D0;
inline constexpr u32 kIsAuxPositionInRange = 0x820A2858;
inline constexpr u32 kTypedRegistryLookup = 0x82265050;
inline constexpr u32 kQueryGlobalModeFlag = 0x82093800;
inline constexpr u32 kDiscErrorNotice = 0x82268F80;
inline constexpr u32 kReadProfileSettings = 0x822DCB48;
inline constexpr u32 kFindHeapForPointer = 0x82095C18;
inline constexpr u32 kFill = 0x822DD9A0;
}  // namespace address

}  // namespace input

}  // namespace corvale::guest::script
