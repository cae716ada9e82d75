#pragma once

#include <cstddef>

#include "guest/kit/kit.h"
#include "guest/core/title_data.h"

// The title's pads: the per-user pad records (capabilities, connection
// history, state, motor speeds), the controller states built from the pad
// states, the pad read, vibration stop, the connection poll and the rumble.
namespace corvale::guest::platform {

inline constexpr u32 kPadUsers = 4;

struct PadRecord {
  u8 capabilities[16];
  be<u16> left_motor_capability;
  be<u16> right_motor_capability;
  u8 connected;
  u8 newly_connected;
  u8 newly_disconnected;
  u8 unused1;
  be<u32> packet;
  be<u16> buttons;
  u8 left_trigger;
  u8 right_trigger;
  be<s16> left_x;
  be<s16> left_y;
  be<s16> right_x;
  be<s16> right_y;
  u8 can_vibrate;
  u8 unused2;
  be<u16> left_motor;
  be<u16> right_motor;
  u8 unused3[2];
};
GUEST_SIZE(PadRecord, 48);
GUEST_OFFSET(PadRecord, left_motor_capability, 16);
GUEST_OFFSET(PadRecord, connected, 20);
GUEST_OFFSET(PadRecord, packet, 24);
GUEST_OFFSET(PadRecord, buttons, 28);
GUEST_OFFSET(PadRecord, right_y, 38);
GUEST_OFFSET(PadRecord, can_vibrate, 40);
GUEST_OFFSET(PadRecord, left_motor, 42);
GUEST_OFFSET(PadRecord, right_motor, 44);

inline constexpr u32 kPadStateOffset = 24;  // the 16-byte state in a PadRecord
inline constexpr u32 kMotorsOffset = 42;    // the two motor speeds

// One controller element: the normalised value, the raw input byte (axes
// centre at 128), the one-update edge flags and the press timing in input
// clock units.
struct ControllerElement {
  be<float> value;
  u8 raw;
  u8 pressed;
  u8 released;
  u8 double_press;
  u8 repeated;
  u8 unused[3];
  be<u32> held_time;
  be<u32> press_time;
  be<u32> repeat_time;
};
GUEST_SIZE(ControllerElement, 24);
GUEST_OFFSET(ControllerElement, raw, 4);
GUEST_OFFSET(ControllerElement, repeated, 8);
GUEST_OFFSET(ControllerElement, held_time, 12);
GUEST_OFFSET(ControllerElement, repeat_time, 20);

inline constexpr u32 kControllerElements = 86;

// A user's controller state: the element table, then the per-user timers,
// cursor, idle time and vibration. The keyboard-and-mouse override reads and
// writes user 0's elements through this layout.
struct ControllerState {
  ControllerElement elements[kControllerElements];
  be<u32> last_pressed;
  u8 connected;
  u8 connection_changed;
  u8 pulse_window;
  u8 pad0;
  be<s32> pulse_timer;
  be<s32> window_timer;
  u8 vibration_active;
  u8 unused_2081;
  u8 cursor_moved;
  u8 pad1;
  be<u32> unused_2084;
  be<float> cursor_x;
  be<float> cursor_y;
  be<u32> idle_time;
  be<float> vibration_level;
  be<float> turn[2];
  be<s32> boost_time;
};
GUEST_SIZE(ControllerState, 2116);
GUEST_OFFSET(ControllerState, last_pressed, 2064);
GUEST_OFFSET(ControllerState, connected, 2068);
GUEST_OFFSET(ControllerState, pulse_timer, 2072);
GUEST_OFFSET(ControllerState, window_timer, 2076);
GUEST_OFFSET(ControllerState, vibration_active, 2080);
GUEST_OFFSET(ControllerState, cursor_moved, 2082);
GUEST_OFFSET(ControllerState, unused_2084, 2084);
GUEST_OFFSET(ControllerState, cursor_x, 2088);
GUEST_OFFSET(ControllerState, idle_time, 2096);
GUEST_OFFSET(ControllerState, vibration_level, 2100);
GUEST_OFFSET(ControllerState, turn, 2104);
GUEST_OFFSET(ControllerState, boost_time, 2112);

inline constexpr u32 kControllerStateSize = sizeof(ControllerState);
inline constexpr u32 kElementSize = sizeof(ControllerElement);
inline constexpr u32 kElementValue = offsetof(ControllerElement, raw);
inline constexpr u32 kRumbleLevel = offsetof(ControllerState, vibration_level);

// Buttons word bits.
namespace buttons {
inline constexpr u16 kUp = 0x0001;
inline constexpr u16 kDown = 0x0002;
inline constexpr u16 kLeft = 0x0004;
inline constexpr u16 kRight = 0x0008;
inline constexpr u16 kStart = 0x0010;
inline constexpr u16 kBack = 0x0020;
inline constexpr u16 kLeftThumb = 0x0040;
inline constexpr u16 kRightThumb = 0x0080;
inline constexpr u16 kLeftShoulder = 0x0100;
inline constexpr u16 kRightShoulder = 0x0200;
inline constexpr u16 kA = 0x1000;
inline constexpr u16 kB = 0x2000;
inline constexpr u16 kX = 0x4000;
inline constexpr u16 kY = 0x8000;
}  // namespace buttons

inline constexpr u32 kNotifyInputDevicesChanged = 18;
inline constexpr u16 kLeftMotorMinimum = 17000;
inline constexpr u16 kRightMotorMinimum = 13500;

inline u32 PadRecordAddress(u32 user) { return guest::core::title::kPadRecords + user * u32{sizeof(PadRecord)}; }
inline u32 ControllerStateAddress(u32 user) { return guest::core::title::kControllerStates + user * kControllerStateSize; }

void QueryPadCapabilities(Guest& g, u32 user);
void PollPad(Guest& g);
void ProcessPadState(Guest& g, u32 user);
// A user 0 to 3, or -1 for all four.
void StopPadVibration(Guest& g, s32 user);
u32 PadSystemInit(Guest& g);
void PollPadConnections(Guest& g);
void ApplyPadRumble(Guest& g, u32 user);

}  // namespace corvale::guest::platform
