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

// One control's entry in a pad record and in the other two tables: its
// analog value, three state bytes and its tick count.
struct InputEntry {
  be<float> value;
  u8 pad4;
  u8 state_a;
  u8 state_b;
  u8 state_c;
  u8 pad8[4];
  be<s32> ticks;
  u8 pad16[8];
};
GUEST_SIZE(InputEntry, 24);
GUEST_OFFSET(InputEntry, state_a, 5);
GUEST_OFFSET(InputEntry, state_b, 6);
GUEST_OFFSET(InputEntry, state_c, 7);
GUEST_OFFSET(InputEntry, ticks, 12);

// A pad's record: its entries, the selected entry, three state bytes and the
// countdown a query of control 11 sets.
struct PadRecord {
  InputEntry entries[86];
  be<s32> selected;
  u8 state_a;
  u8 state_b;
  u8 state_c;
  u8 pad2071[41];
  be<s32> countdown;
};
GUEST_SIZE(PadRecord, 2116);
GUEST_OFFSET(PadRecord, selected, 2064);
GUEST_OFFSET(PadRecord, state_a, 2068);
GUEST_OFFSET(PadRecord, state_b, 2069);
GUEST_OFFSET(PadRecord, state_c, 2070);
GUEST_OFFSET(PadRecord, countdown, 2112);

// An input query element: its code and the entry it names.
struct InputQuery {
  u8 pad0[8];
  be<u32> code;
  be<s32> index;
};
GUEST_OFFSET(InputQuery, code, 8);
GUEST_OFFSET(InputQuery, index, 12);

// A player slot: its pad (-1 none), the word a free slot's lookup takes and
// its camera stack (-1 none).
struct PlayerSlot {
  u8 pad0[32];
  be<s32> pad;
  u8 pad36[4];
  be<u32> lookup;
  u8 pad44[4];
  be<s32> camera_stack;
  u8 pad52[16];
};
GUEST_SIZE(PlayerSlot, 68);
GUEST_OFFSET(PlayerSlot, pad, 32);
GUEST_OFFSET(PlayerSlot, lookup, 40);
GUEST_OFFSET(PlayerSlot, camera_stack, 48);

inline constexpr u32 kPadRecordSize = sizeof(PadRecord);
inline constexpr u32 kEntrySize = sizeof(InputEntry);
// Entries a query may index: pad records, the secondary table, the auxiliary
// record.
inline constexpr u32 kPadEntries = 86;
inline constexpr u32 kSecondaryEntries = 107;
inline constexpr u32 kAuxEntries = 5;

inline constexpr u32 kPlayerSlots = 8;
inline constexpr u32 kPlayerSlotSize = sizeof(PlayerSlot);
inline constexpr u32 kCameraStackSize = 18912;
// A parent walk gives up after this many steps.
inline constexpr u32 kParentWalkLimit = 30000;

}  // namespace input

}  // namespace corvale::guest::script
