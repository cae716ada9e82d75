/*
 * Turns keyboard and mouse input into one pad-like injection per frame. RunFrame collects the
 * pressed bindings from keys, wheel and modifier settings, maps them to buttons, triggers and the
 * left stick, then decides which device is in use and sets the pointer mode before it publishes
 * the result. RunRawAimStep takes an injection and turns the camera with its mouse motion. Wheel
 * pulses, press latches and the binding cache last from frame to frame, so one InputUpdate must
 * see all frames in order.
 */
#include "title/kbm/input_update.h"

#include <algorithm>
#include <cmath>

#include "runtime/base/log.h"
#include "title/hooks/game_state.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/script_op_state.h"

namespace corvale::kbm {

namespace {

// Indexed by binding id. A 0 means the binding has no button bit: triggers, movement and walk go
// into fields of their own in RunFrame.
constexpr std::array<uint16_t, kBindingCount> kButtons = {
    kPadA,      kPadB,     kPadX,      kPadY,       kPadLeftShoulder, kPadRightShoulder, 0, 0, kPadLeftThumb,
    kPadRightThumb, kPadStart, kPadBack, kPadDpadUp, kPadDpadDown, kPadDpadLeft, kPadDpadRight, 0, 0, 0, 0, 0};

bool InBitmap(const uint64_t (&bits)[4], uint16_t key) {
  // Four words of 64 bits cover codes 0 to 255; code 70 is bit 6 of word 1.
  return qel::hid::AnyKeyOf(key,
                            [&bits](uint16_t code) { return code < 256 && (bits[code / 64] >> (code % 64) & 1) != 0; });
}

bool IsDownNow(qel::hid::IInputSystem& input, uint16_t key) {
  for (uint32_t i = 0; i < qel::hid::kMouseButtonKeys.size(); ++i) {
    if (qel::hid::kMouseButtonKeys[i] == key) return input.IsMouseButtonDown(i);
  }
  return input.IsKeyDown(key);
}

int16_t RoundAxis(double value) { return static_cast<int16_t>(std::lround(value)); }

}  // namespace

uint16_t BindingButton(size_t id) { return id < kButtons.size() ? kButtons[id] : 0; }

// Makes a notch look like a key press: held for two frames, then up for two, so that notches in a
// row stay separate presses. One notch sets state to 1, then -2, -1 and 0, and the next waiting
// notch starts on the frame after that. Notches that arrive meanwhile wait in count.
bool InputUpdate::WheelPulse(int& count, int& state) {
  if (state > 0) {
    state = state - 1 == 0 ? -2 : state - 1;
    return true;
  }
  if (state < 0) {
    ++state;
    return false;
  }
  if (count > 0) {
    --count;
    state = 1;
    return true;
  }
  return false;
}

bool InputUpdate::IsActive(qel::hid::IInputSystem& input, const BindingInput& in, uint8_t mods,
                           const uint64_t (&bits)[4], bool up, bool down) const {
  if (in.kind == BindingInput::kKindWheel) return in.wheel > 0 ? up : down;
  if (in.kind != BindingInput::kKindKey) return false;
  // All modifiers of the binding must be down; further ones do not block it.
  if ((mods & in.modifiers) != in.modifiers) return false;
  // Either source is enough, so a key that shows in the bitmap but is already up again still
  // counts for this frame.
  return InBitmap(bits, in.virtual_key) || IsDownNow(input, in.virtual_key);
}

// The decision counts only on the first frame of a press and holds until release. An A press begun
// on the title screen stays START even when that screen goes away under it.
bool InputUpdate::ApplyLatch(Latch& latch, bool pressed, bool decision) {
  if (!pressed) {
    latch.held = false;
    latch.remap = false;
    return false;
  }
  if (!latch.held) {
    latch.held = true;
    latch.remap = decision;
  }
  return latch.remap;
}

KbmInjection InputUpdate::RunFrame(qel::hid::IInputSystem& input, const qel::hid::KeyBindingSet* set,
                                   const KbmSettings& settings, const InputFrameContext& context, uint32_t ticks) {
  KbmInjection injection;
  injection.ticks = ticks;
  // Motion and key bitmap are taken on every frame, also on those whose input is then not used for
  // the game.
  const qel::hid::MouseMotion motion = input.TakeMouseMotion();
  uint64_t bits[4];
  TakeKeyBitmap(bits);
  const int mode = KbmMode(settings);

  // The bindings are read again only when the set's generation changes, which also keeps its
  // messages from being logged each frame. Without a set the last cache stays in use.
  if (set && (!cached_ || set->GetGeneration() != generation_)) {
    cached_ = true;
    generation_ = set->GetGeneration();
    for (size_t i = 0; i < kBindingCount; ++i) set->GetInputs(i, cache_[i]);
    for (const std::string& line : set->Describe()) {
      QEL_LOG(qel::log::Core(), qel::log::kWarning, "corvale_kbm: binding: {}", line);
    }
  }

  // The injection stays empty apart from the ticks and the device. Waiting notches and latches are
  // dropped so that they do not act once the game takes input again.
  if (mode == 2 || !context.for_game) {
    wheel_up_count_ = wheel_up_state_ = wheel_down_count_ = wheel_down_state_ = 0;
    start_latch_ = {};
    a_latch_ = {};
  } else {
    if (motion.wheel > 0) wheel_up_count_ += motion.wheel;
    if (motion.wheel < 0) wheel_down_count_ -= motion.wheel;
    // Advanced once per frame, before the bindings are checked, so all bindings on the wheel see
    // the same pulse.
    const bool up = WheelPulse(wheel_up_count_, wheel_up_state_);
    const bool down = WheelPulse(wheel_down_count_, wheel_down_state_);

    const uint8_t mods = input.GetModifiers();
    std::array<bool, kBindingCount> pressed{};
    for (size_t i = 0; i < kBindingCount; ++i) {
      for (const BindingInput& in : cache_[i]) {
        if (IsActive(input, in, mods, bits, up, down)) {
          pressed[i] = true;
          break;
        }
      }
    }
    for (const auto& [setting, key] : ModifierKeys(settings)) {
      const std::string name = setting->Get();
      for (size_t i = 0; i < kBindingCount; ++i) {
        if (name == BindingName(i) && (input.IsKeyDown(key) || InBitmap(bits, key))) pressed[i] = true;
      }
    }

    for (size_t i = 0; i < kBindingCount; ++i) {
      if (pressed[i]) injection.buttons |= kButtons[i];
    }
    injection.left_trigger_full = pressed[kBindLt];
    injection.right_trigger_full = pressed[kBindRt];

    // A press keeps the meaning it had when the key went down.
    const bool start_remap =
        ApplyLatch(start_latch_, injection.buttons & kPadStart, context.front_end && !context.title_screen);
    if (start_remap) {
      injection.buttons = static_cast<uint16_t>((injection.buttons & ~kPadStart) | kPadB);
      if (!start_latch_.logged) {
        QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: front end: the START keys press B (back)");
      }
    }
    // Remembers that this press has been logged; the next frame without the remap clears it, so
    // there is one line per press.
    start_latch_.logged = start_remap;
    // Must follow the START step. An A press latched on the title screen can last into the front
    // end, and the START it yields would otherwise be turned into B.
    const bool a_remap = ApplyLatch(a_latch_, injection.buttons & kPadA, context.title_screen);
    if (a_remap) {
      injection.buttons = static_cast<uint16_t>((injection.buttons & ~kPadA) | kPadStart);
      if (!a_latch_.logged) {
        QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: title screen: the A keys press START");
      }
    }
    a_latch_.logged = a_remap;

    const int dx = int{pressed[kBindMoveRight]} - int{pressed[kBindMoveLeft]};
    const int dy = int{pressed[kBindMoveForward]} - int{pressed[kBindMoveBack]};
    const bool any_move =
        pressed[kBindMoveRight] || pressed[kBindMoveLeft] || pressed[kBindMoveForward] || pressed[kBindMoveBack];
    if (any_move) {
      // Set even when opposite keys cancel out, which then holds the stick at its centre.
      injection.left_stick_set = 1;
      double magnitude = 32767.0;
      if (pressed[kBindWalk]) {
        const double scale = settings.walk_scale.Get();
        // Limited to 0 to 1, so an odd setting cannot push the axis out of the int16_t range.
        magnitude = scale > 1.0 ? 32767.0 : std::max(scale, 0.0) * 32767.0;
      }
      if (dx != 0 || dy != 0) {
        // Gives diagonals the same reach as straight moves: forward and right at full tilt yield
        // 32767 / 1.414 = 23170 on each axis.
        const double length = std::sqrt(double(dx * dx + dy * dy));
        injection.left_x = RoundAxis(dx * magnitude / length);
        injection.left_y = RoundAxis(dy * magnitude / length);
      }
    }
    if (injection.buttons || injection.left_trigger_full || injection.right_trigger_full || any_move) {
      NoteKbmActivity();
    }
    injection.active = 1;
    injection.mouse_dx = static_cast<float>(motion.dx);
    injection.mouse_dy = static_cast<float>(motion.dy);
  }

  bool connected = settings.debug_fake_pad.Get();
  // Stops at the first pad found; with the fake pad setting on, none is asked.
  for (uint32_t user = 0; user < 4 && !connected; ++user) connected = input.GetPadState(user).has_value();
  if (connected != controller_logged_) {
    controller_logged_ = connected;
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: {}",
            connected ? "a controller is connected" : "no controller connected");
  }
  kbm_in_use_ = DecideDeviceForFrame(connected, context.for_game);
  injection.kbm_in_use = kbm_in_use_;

  // The pointer is locked only while the gameplay camera runs, so it is free in menus even with
  // the mouse in use.
  const uint32_t pointer =
      kbm_in_use_ && context.gameplay_camera_recent ? qel::hid::kPointerLocked : qel::hid::kPointerFree;
  if (pointer != pointer_mode_) {
    pointer_mode_ = pointer;
    input.SetPointerMode(pointer);
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale_kbm: {} (pointer {})", kbm_in_use_ ? "keyboard+mouse" : "pad",
            pointer == qel::hid::kPointerLocked ? "locked" : "free");
  }

  // Published last, when kbm_in_use is filled in, because the element update reads the injection
  // from there.
  SetKbmInjection(injection);
  return injection;
}

bool RunRawAimStep(RawAim& aim, int64_t& last_camera_ms, const KbmSettings& settings, const KbmInjection& injection,
                   bool panel_open, bool zoom, uint8_t* base, const qel::kernel::GuestAddressSpace* space,
                   int64_t now_ms) {
  // Taken before the other checks, so the camera time stays current while the panel is open or aim
  // is not "raw".
  const bool camera_ran = title::hooks::TakeGameplayCameraReads() != 0;
  if (camera_ran) last_camera_ms = now_ms;
  // False means that this frame's motion was not handed to the raw aim.
  if (!camera_ran || panel_open || settings.aim.Get() != "raw" || !injection.kbm_in_use) return false;
  aim.Run(settings, base, CurrentCameraEntry(base, space),
          {injection.mouse_dx, injection.mouse_dy, zoom, now_ms});
  return true;
}

}  // namespace corvale::kbm
