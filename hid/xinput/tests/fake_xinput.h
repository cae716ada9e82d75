#pragma once

// The control block of the fake XInput library the tests build.

#include <atomic>
#include <cstdint>

#include "hid/xinput/xinput_abi.h"

namespace qel::hid::xinput::fake {

struct FakeXInputControl {
  std::atomic<bool> connected[4]{};
  XInputGamepad state[4]{};
  XInputGamepad capabilities[4]{};
  XInputVibration vibration[4]{};
  std::atomic<uint32_t> get_state_calls{0};
  std::atomic<uint32_t> guide_calls{0};
  std::atomic<uint32_t> capabilities_calls{0};
  std::atomic<uint32_t> set_state_calls{0};
  // Each get-state call stays this long inside the library.
  std::atomic<uint32_t> call_delay_us{0};
};

using ControlFunction = FakeXInputControl* (*)();
inline constexpr char kControlName[] = "FakeXInputControl";

}  // namespace qel::hid::xinput::fake
