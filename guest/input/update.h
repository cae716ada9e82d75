#pragma once

// The player input update: the per-frame clock step and the three device
// updates, the world tick's input hold while scripted camera work runs, the
// pad bookkeeping, the control-record update rule, the stick rotation
// gesture and the keyboard table.

#include "guest/input/controller.h"
#include "guest/input/input.h"
#include "guest/kit/kit.h"

namespace corvale::guest::input {

// One control of a device table (a button, a trigger, a key, one direction
// of a stick); the same 24-byte record as a controller element.
using ControlState = platform::ControllerElement;

inline constexpr u32 kPadStateBlockSize = 2116;
inline constexpr u32 kKeyboardKeys = 107;
inline constexpr u32 kKeyboardRecordBytes = kKeyboardKeys * u32{sizeof(ControlState)};  // 2568
inline constexpr u32 kKeyboardTableSize = 2576;

// The keyboard table's tail.
struct KeyboardState {
  u8 pad0[2568];
  u8 typed_char;
  u8 connected;
  u8 connection_changed;
  u8 pad2571[1];
  be<u32> idle_time;
};
GUEST_OFFSET(KeyboardState, typed_char, 2568);
GUEST_OFFSET(KeyboardState, connected, 2569);
GUEST_OFFSET(KeyboardState, connection_changed, 2570);
GUEST_OFFSET(KeyboardState, idle_time, 2572);

namespace keyboard {
inline constexpr u32 kShiftKey = 62;
inline constexpr u32 kDigitSwitchKey = 88;
}  // namespace keyboard

// The auxiliary device table: its connected byte.
struct AuxiliaryTable {
  u8 pad0[124];
  be<u8> connected;
};
GUEST_OFFSET(AuxiliaryTable, connected, 124);

// The world object an input step holds: its flags word.
struct InputWorld {
  u8 pad0[360];
  be<u32> flags;  // update_globals::kCameraHoldBit
};
GUEST_OFFSET(InputWorld, flags, 360);

namespace update_globals {
inline constexpr u32 kCameraHoldBit = 0x40;
inline constexpr u32 kSessionStartElement = 324;
inline constexpr u32 kSessionEndElement = 352;
}  // namespace update_globals

// Holds input while scripted camera work runs: on entering the busy state
// pause, the session's start element and a stamping update; on leaving it
// the end element and resume. Nothing on other ticks.
void WorldTickInputStep(Guest& g, u32 world);

void FlagAllPadStates(Guest& g);
// The lowest index of a connected pad, or -1.
s32 FindActivePad(Guest& g);
void ResetAllPadStates(Guest& g);
u32 InitInputDevices(Guest& g, u32 object);

float AxisFromByte(Guest& g, u8 raw, u8 dead_zone);
void UpdateControlState(Guest& g, u32 control, u32 previous, u8 repeat, u8 analog, u8 threshold);
float StickRotationGesture(Guest& g, u32 live, u32 previous, u32 index, float accumulator);
void UpdateKeyboardTable(Guest& g, u32 ticks, u32 refresh, u32 accumulate);

}  // namespace corvale::guest::input
