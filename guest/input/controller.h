#pragma once

// The controller elements of the four users and the pointer device: the
// per-frame updates that turn the pad state into element values, and the
// resets that put the input records back to rest.

#include "guest/kit/kit.h"
#include "guest/platform/pads.h"
#include "guest/platform/routines.h"

namespace corvale::guest::input {

using platform::ControllerElement;
using platform::ControllerState;
using platform::kControllerElements;

// The pointer device: four digital buttons and one analog element in the
// controller-element form, then the position kept inside the view.
struct PointerState {
  ControllerElement buttons[4];
  ControllerElement analog;
  be<u32> last_pressed;
  u8 one_shot;
  u8 one_shot_before;
  u8 moved;
  u8 capture;
  be<u32> unused_128[2];
  be<u32> idle_time;
  be<s32> move_x;
  be<s32> move_y;
  be<s32> x;
  be<s32> y;
  be<u32> unused_156[5];
  be<u32> capture_a;
  be<u32> capture_b;
};
GUEST_SIZE(PointerState, 184);
GUEST_OFFSET(PointerState, analog, 96);
GUEST_OFFSET(PointerState, last_pressed, 120);
GUEST_OFFSET(PointerState, one_shot, 124);
GUEST_OFFSET(PointerState, capture, 127);
GUEST_OFFSET(PointerState, idle_time, 136);
GUEST_OFFSET(PointerState, move_x, 140);
GUEST_OFFSET(PointerState, x, 148);
GUEST_OFFSET(PointerState, unused_156, 156);
GUEST_OFFSET(PointerState, capture_a, 176);
GUEST_OFFSET(PointerState, capture_b, 180);

inline constexpr u32 kPointerElementBytes = 120;

// A stick: the element indices of its two axes, its magnitude and angle and
// its two turn gestures. The table ends at an entry whose x index is negative.
struct StickEntry {
  be<s32> x;
  be<s32> y;
  be<s32> magnitude;
  be<s32> angle;
  be<s32> turn_a;
  be<s32> turn_b;
};
GUEST_SIZE(StickEntry, 24);

// A run of digital elements refreshed alike. The table ends at an entry whose
// first index is negative.
struct ElementRange {
  be<s32> first;
  be<s32> last;
  u8 auto_repeat;
  u8 pad[3];
};
GUEST_SIZE(ElementRange, 12);

// The input configuration fields read here, and the view override (+64 to
// +75) that the view size the controller elements keep the cursor in is read
// from (the render side's pair reader).
struct InputConfiguration {
  u8 pad0[64];
  u8 use_own_view;
  u8 cover_view;  // the own view size covered to the frame's shape
  u8 pad66[2];
  be<s32> view_width;
  be<s32> view_height;
  u8 pad76[28];
  u8 stick_dead_zone;
  u8 button_dead_zone;
  u8 pad106[2];
  be<float> cursor_speed;
  be<float> pulse_factor;
};
GUEST_OFFSET(InputConfiguration, use_own_view, 64);
GUEST_OFFSET(InputConfiguration, cover_view, 65);
GUEST_OFFSET(InputConfiguration, view_width, 68);
GUEST_OFFSET(InputConfiguration, view_height, 72);
GUEST_OFFSET(InputConfiguration, stick_dead_zone, 104);
GUEST_OFFSET(InputConfiguration, button_dead_zone, 105);
GUEST_OFFSET(InputConfiguration, cursor_speed, 108);
GUEST_OFFSET(InputConfiguration, pulse_factor, 112);

namespace address {
inline constexpr u32 kPollPad = AddressOf(guest::platform::routine::PollPad);
inline constexpr u32 kProcessPadState = AddressOf(guest::platform::routine::ProcessPadState);
inline constexpr u32 kSetPadVibration = AddressOf(guest::platform::routine::StopPadVibration);
}  // namespace address

// The tables are read no further than this many entries when their end
// marker is missing.
inline constexpr u32 kTableEntryLimit = 64;

inline u32 ControllerStateAddress(u32 user) { return platform::ControllerStateAddress(user); }
inline u32 ElementAddress(u32 state, u32 index) { return state + index * u32{sizeof(ControllerElement)}; }

// Updates the four users' controller elements from the pads (readPads set)
// or from the raw bytes they hold, derives the sticks, the cursor, the idle
// time and the vibration timers. The keyboard-and-mouse override calls it by
// this name.
void ControllerElementUpdate(Guest& g, s32 elapsed, u8 read_pads, u8 count_idle);

// The pointer device's update, with the same arguments.
void UpdatePointerDevice(Guest& g, s32 elapsed, u8 read_input, u8 count_idle);

// Clears and re-polls the pad records and switches the cursor off; 1 when the
// pad records were reset.
u8 ResetPadsAndCursor(Guest& g);
// Returns every controller, pointer and key record to its initial state and
// stops all vibration.
void ResetAllInputState(Guest& g);

}  // namespace corvale::guest::input
