#pragma once

// The keyboard-and-mouse module's shared state: the key bitmap the event
// listener fills, the debug request counters, the device-in-use decision and
// the pad filter that merges the keyboard's pad state into the title's reads.

#include <cstdint>

#include "runtime/app/ui_system.h"
#include "title/hooks/pad_filters.h"

namespace corvale::kbm {

// The pad state the input update asks the filter to merge, once per frame.
struct KbmInjection {
  uint8_t active = 0;        // merge the fields below
  uint8_t kbm_in_use = 0;    // keyboard and mouse are the device this frame
  uint16_t buttons = 0;
  uint8_t left_trigger_full = 0;
  uint8_t right_trigger_full = 0;
  uint8_t left_stick_set = 0;
  int16_t left_x = 0;
  int16_t left_y = 0;
  float mouse_dx = 0.0f;
  float mouse_dy = 0.0f;
  uint32_t ticks = 0;
};

// The activity the device switch waits out, in milliseconds.
inline constexpr int64_t kSwitchQuietMs = 250;

// Key bitmap: a bit per virtual key pressed at least once since the last take.
void MarkKeyPressed(uint16_t virtual_key);
// Takes the pressed bits (256, four words) and clears them.
void TakeKeyBitmap(uint64_t (&bits)[4]);

struct DebugRequests {
  uint32_t markers = 0;  // F10
  uint32_t heading = 0;  // F8
  uint32_t pitch = 0;    // F9
};
DebugRequests TakeDebugRequests();

// The listener's work for one event; `for_game` is the UI system's answer
// that keyboard and mouse input is meant for the game. `debug_log` and
// `debug_keys` are the settings' values.
void HandleInputEvent(const qel::ui::UIEvent& event, bool for_game, bool debug_log, bool debug_keys);

// Keyboard or mouse used now.
void NoteKbmActivity();
// Keyboard and mouse are the device in use: always in mode kbm, never in
// mode pad, else the device used last.
bool IsKbmActive();

// The per-frame device decision: a controller unplugged since the last
// frame switches to keyboard and mouse at once; then the switching rule.
// Keyboard and mouse are in use when input is meant for the game and the
// mode is kbm, or auto with the device flag on keyboard and mouse.
bool DecideDeviceForFrame(bool controller_connected, bool for_game);

// Writes the injection record (input update) and copies it (filter).
void SetKbmInjection(const KbmInjection& injection);
KbmInjection GetKbmInjection();

// The module's pad filter, at the back of the chain.
void KbmPadFilter(uint32_t user_index, PadState& state, bool& connected);

// Polls of user i seen by the filter; the merged left trigger is above 30.
uint32_t GetPadPolls(uint32_t user_index);
uint32_t TakePadPolls(uint32_t user_index);
bool IsLeftTriggerPressed();

// Back to the start: no keys, device pad with both times 0, no injection.
void ResetKbmStateForTesting();

}  // namespace corvale::kbm
