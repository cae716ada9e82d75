#pragma once

// The runtime's input driver interface and the records it exchanges with
// input plug-ins. A driver of the input kind (DriverKind::kInput) is an
// IInputDriver.

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/app/plugin_interfaces.h"
#include "runtime/app/systems.h"
#include "runtime/base/error.h"

namespace qel::hid {

// One connected pad as a driver lists it.
struct PadDeviceInfo {
  uint64_t device_id = 0;
  std::string name;
  uint8_t device_kind = 0;
  uint16_t vendor_id = 0;
  uint16_t product_id = 0;
  int32_t user_index = -1;
  uint32_t flags = 0;
  std::string path;
};

// What a pad can do: the pad state record carries the buttons and axes it has.
struct PadCapabilities {
  uint8_t sub_type = 0;
  uint8_t reserved = 0;
  uint16_t flags = 0;
  PadState gamepad;
  uint16_t left_motor = 0;
  uint16_t right_motor = 0;
};

struct PadVibration {
  uint16_t left_motor_speed = 0;
  uint16_t right_motor_speed = 0;
};

class IInputDriver : public IDriver {
 public:
  // Moves whenever a pad connects or disconnects.
  virtual uint64_t GetDeviceChangeGeneration() const = 0;
  // Clears the list, then appends one record per connected pad.
  virtual void EnumerateDevices(std::vector<PadDeviceInfo>& out) const = 0;
  virtual Expected<PadState> GetState(uint64_t device_id) = 0;
  virtual Expected<PadCapabilities> GetCapabilities(uint64_t device_id) = 0;
  virtual Expected<> SetVibration(uint64_t device_id, const PadVibration& vibration) = 0;
  virtual uint64_t GetReserved() const { return 0; }
};

}  // namespace qel::hid
