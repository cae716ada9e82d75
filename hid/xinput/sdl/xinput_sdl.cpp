// The Linux stand-in for the XInput library: the four entry points over SDL2
// game controllers. Pad i is the i-th game controller to appear while the
// stand-in looks; it keeps its slot until it is detached.
//
// SDL is shared with the runtime: the game controller subsystem is taken with
// SDL's reference-counted initialisation and released when the library is
// unloaded. State is read under SDL's joystick lock and events are never
// pumped here: the runtime's event loop (or a test) keeps SDL's state current.

#include <SDL.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "hid/xinput/xinput_abi.h"

using namespace qel::hid::xinput;

namespace {

constexpr uint32_t kPads = 4;
constexpr uint32_t kErrorBadArguments = 160;

struct ButtonBit {
  SDL_GameControllerButton button;
  uint16_t bit;
};
constexpr ButtonBit kButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
    {SDL_CONTROLLER_BUTTON_START, 0x0010},        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
    {SDL_CONTROLLER_BUTTON_GUIDE, kButtonGuide},  {SDL_CONTROLLER_BUTTON_A, 0x1000},
    {SDL_CONTROLLER_BUTTON_B, 0x2000},            {SDL_CONTROLLER_BUTTON_X, 0x4000},
    {SDL_CONTROLLER_BUTTON_Y, 0x8000},
};

struct Slot {
  SDL_GameController* controller = nullptr;
  SDL_JoystickID id = -1;
};

class Pads {
 public:
  ~Pads() {
    std::lock_guard lock(init_lock_);
    if (!initialized_) return;
    SDL_LockJoysticks();
    for (Slot& slot : slots_)
      if (slot.controller) SDL_GameControllerClose(slot.controller);
    SDL_UnlockJoysticks();
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  }

  bool Start() {
    std::lock_guard lock(init_lock_);
    if (!initialized_) initialized_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    return initialized_;
  }

  // The controller of pad `user` under the joystick lock the caller holds, or null.
  SDL_GameController* Find(uint32_t user) {
    Refresh();
    return user < kPads ? slots_[user].controller : nullptr;
  }

 private:
  // Lets go of detached controllers and gives new ones the free slots.
  void Refresh() {
    for (Slot& slot : slots_) {
      if (slot.controller && !SDL_GameControllerGetAttached(slot.controller)) {
        SDL_GameControllerClose(slot.controller);
        slot = {};
      }
    }
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
      if (!SDL_IsGameController(index)) continue;
      const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
      if (std::any_of(slots_.begin(), slots_.end(), [&](const Slot& s) { return s.controller && s.id == id; }))
        continue;
      auto free = std::find_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.controller; });
      if (free == slots_.end()) return;
      if (SDL_GameController* controller = SDL_GameControllerOpen(index)) *free = {controller, id};
    }
  }

  std::mutex init_lock_;
  bool initialized_ = false;
  std::array<Slot, kPads> slots_{};
};

Pads g_pads;

// Runs `read` on pad `user` under SDL's joystick lock.
template <class Read>
uint32_t WithPad(uint32_t user, Read read) {
  if (user >= kPads) return kErrorBadArguments;
  if (!g_pads.Start()) return kXInputDeviceNotConnected;
  SDL_LockJoysticks();
  SDL_GameController* controller = g_pads.Find(user);
  const uint32_t result = controller ? read(controller) : kXInputDeviceNotConnected;
  SDL_UnlockJoysticks();
  return result;
}

uint8_t Trigger(int16_t value) { return static_cast<uint8_t>((std::max<int>(value, 0) * 255 + 16383) / 32767); }
// SDL's Y axes point down, XInput's up.
int16_t FlipY(int16_t value) { return static_cast<int16_t>(std::min(-static_cast<int>(value), 32767)); }

XInputGamepad ReadGamepad(SDL_GameController* c, bool guide) {
  XInputGamepad pad{};
  for (const ButtonBit& b : kButtons) {
    if (b.bit == kButtonGuide && !guide) continue;
    if (SDL_GameControllerGetButton(c, b.button)) pad.buttons |= b.bit;
  }
  pad.left_trigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  pad.right_trigger = Trigger(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  pad.thumb_lx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  pad.thumb_ly = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  pad.thumb_rx = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  pad.thumb_ry = FlipY(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  return pad;
}

uint32_t GetState(uint32_t user, XInputState* out, bool guide) {
  if (!out) return kErrorBadArguments;
  return WithPad(user, [&](SDL_GameController* c) {
    out->packet_number = 0;
    out->gamepad = ReadGamepad(c, guide);
    return kXInputSuccess;
  });
}

}  // namespace

QEL_XINPUT_EXPORT uint32_t XInputGetCapabilities(uint32_t user, uint32_t, XInputCapabilities* out) {
  if (!out) return kErrorBadArguments;
  return WithPad(user, [&](SDL_GameController* c) {
    *out = {};
    out->type = 1;      // gamepad
    out->sub_type = 1;  // gamepad
    for (const ButtonBit& b : kButtons)
      if (SDL_GameControllerHasButton(c, b.button)) out->gamepad.buttons |= b.bit;
    out->gamepad.left_trigger = out->gamepad.right_trigger = 255;
    out->gamepad.thumb_lx = out->gamepad.thumb_ly = out->gamepad.thumb_rx = out->gamepad.thumb_ry =
        static_cast<int16_t>(0xFFC0);
    if (SDL_GameControllerHasRumble(c)) out->vibration = {0xFFFF, 0xFFFF};
    return kXInputSuccess;
  });
}

QEL_XINPUT_EXPORT uint32_t XInputGetState(uint32_t user, XInputState* out) { return GetState(user, out, false); }

QEL_XINPUT_EXPORT uint32_t XInputGetStateWithGuide(uint32_t user, XInputState* out) {
  return GetState(user, out, true);
}

QEL_XINPUT_EXPORT uint32_t XInputSetState(uint32_t user, XInputVibration* vibration) {
  if (!vibration) return kErrorBadArguments;
  return WithPad(user, [&](SDL_GameController* c) {
    // XInput's motors run until the next request; SDL's rumble needs a
    // duration, the longest it takes.
    SDL_GameControllerRumble(c, vibration->left_motor_speed, vibration->right_motor_speed, 0xFFFF);
    return kXInputSuccess;
  });
}
