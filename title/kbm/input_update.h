#pragma once

// The per-frame work of the title's input update: keys, mouse buttons and
// wheel notches to the pad state the pad filter merges, the device in use
// and the pointer mode.

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/app/systems.h"
#include "title/kbm/kbm.h"
#include "title/kbm/kbm_state.h"
#include "title/kbm/raw_aim.h"

namespace corvale::kbm {

// What the frame knows of the title and the window.
struct InputFrameContext {
  bool for_game = true;      // the window has the input and no panel takes it
  bool title_screen = false; // the splash is shown and the title paused
  bool front_end = false;    // the front end outside movies
  bool gameplay_camera_recent = false;  // the camera ran in the last 500 ms
};

// The button bit each binding sets (0 for the triggers and the stick).
uint16_t BindingButton(size_t id);

class InputUpdate {
 public:
  // One frame: reads the input system, builds the injection record and
  // publishes it; returns it too.
  KbmInjection RunFrame(qel::hid::IInputSystem& input, const qel::hid::KeyBindingSet* set,
                        const KbmSettings& settings, const InputFrameContext& context, uint32_t ticks);

  bool KbmInUse() const { return kbm_in_use_; }
  bool PointerLocked() const { return pointer_mode_ == qel::hid::kPointerLocked; }

 private:
  struct Latch {
    bool held = false;
    bool remap = false;
    bool logged = false;
  };

  bool WheelPulse(int& count, int& state);
  bool IsActive(qel::hid::IInputSystem& input, const BindingInput& in, uint8_t mods, const uint64_t (&bits)[4],
                bool up, bool down) const;
  bool ApplyLatch(Latch& latch, bool pressed, bool decision);

  std::array<std::vector<BindingInput>, kBindingCount> cache_;
  uint64_t generation_ = ~uint64_t{0};
  bool cached_ = false;
  int wheel_up_count_ = 0;
  int wheel_up_state_ = 0;
  int wheel_down_count_ = 0;
  int wheel_down_state_ = 0;
  Latch start_latch_;
  Latch a_latch_;
  bool controller_logged_ = false;
  uint32_t pointer_mode_ = qel::hid::kPointerFree;
  bool kbm_in_use_ = false;
};

// The raw-aim step of one frame: takes the gameplay camera reads (a nonzero
// count moves `last_camera_ms` to now) and, when the camera ran, no panel is
// open, aim is "raw" and keyboard and mouse are in use, turns the current
// camera entry. Returns whether the raw aim ran.
bool RunRawAimStep(RawAim& aim, int64_t& last_camera_ms, const KbmSettings& settings, const KbmInjection& injection,
                   bool panel_open, bool zoom, uint8_t* base, const qel::kernel::GuestAddressSpace* space,
                   int64_t now_ms);

// The module's own instance, over its input system and binding set; does
// nothing without an input system.
void RunKbmInputUpdate(uint32_t ticks);

}  // namespace corvale::kbm
