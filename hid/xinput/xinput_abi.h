#pragma once

// The XInput library's calling interface as the driver loads it: the records
// and the four entry points. The Windows library and the Linux stand-in both
// export these.

#include <cstdint>

namespace qel::hid::xinput {

struct XInputGamepad {
  uint16_t buttons;
  uint8_t left_trigger;
  uint8_t right_trigger;
  int16_t thumb_lx;
  int16_t thumb_ly;
  int16_t thumb_rx;
  int16_t thumb_ry;
};
static_assert(sizeof(XInputGamepad) == 12);

struct XInputState {
  uint32_t packet_number;
  XInputGamepad gamepad;
};

struct XInputVibration {
  uint16_t left_motor_speed;
  uint16_t right_motor_speed;
};

struct XInputCapabilities {
  uint8_t type;
  uint8_t sub_type;
  uint16_t flags;
  XInputGamepad gamepad;
  XInputVibration vibration;
};

inline constexpr uint16_t kButtonGuide = 0x0400;
inline constexpr uint32_t kXInputSuccess = 0;
inline constexpr uint32_t kXInputDeviceNotConnected = 1167;

using GetCapabilitiesFunction = uint32_t (*)(uint32_t user, uint32_t flags, XInputCapabilities* out);
using GetStateFunction = uint32_t (*)(uint32_t user, XInputState* out);
using SetStateFunction = uint32_t (*)(uint32_t user, XInputVibration* vibration);

// The export names; the guide-reporting get-state form is an ordinal on
// Windows and this name elsewhere.
inline constexpr char kGetCapabilitiesName[] = "XInputGetCapabilities";
inline constexpr char kGetStateName[] = "XInputGetState";
inline constexpr char kSetStateName[] = "XInputSetState";
inline constexpr uint32_t kGetStateWithGuideOrdinal = 100;
inline constexpr char kGetStateWithGuideName[] = "XInputGetStateWithGuide";

}  // namespace qel::hid::xinput

#ifdef _WIN32
// A DLL's exports are listed in its module-definition file.
#define QEL_XINPUT_EXPORT extern "C"
#else
#define QEL_XINPUT_EXPORT extern "C" __attribute__((visibility("default")))
#endif
