#pragma once

// Names of keys, mouse buttons and wheel directions as players write them in
// key bindings ("W", "Space", "LMB", "WheelUp", "Shift+F"), and the inputs a
// binding's comma-separated list stands for.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::hid {

// One bound input, 8 bytes. Kind 0 is a key or mouse button (virtual-key
// code 1 left, 2 right, 4 middle, 5 and 6 the side buttons), kind 1 a wheel
// direction (wheel above 0 up, otherwise down).
struct BindingInput {
  static constexpr uint8_t kKindKey = 0;
  static constexpr uint8_t kKindWheel = 1;
  static constexpr uint8_t kModShift = 1;
  static constexpr uint8_t kModCtrl = 2;
  static constexpr uint8_t kModAlt = 4;

  uint8_t kind = kKindKey;
  uint8_t reserved0 = 0;
  uint16_t virtual_key = 0;
  uint8_t modifiers = 0;  // must be held: bit 0 Shift, bit 1 Ctrl, bit 2 Alt
  int8_t wheel = 0;
  uint16_t reserved1 = 0;

  friend bool operator==(const BindingInput&, const BindingInput&) = default;
};
static_assert(sizeof(BindingInput) == 8);

// The virtual-key codes of mouse buttons 0-4.
inline constexpr std::array<uint16_t, 5> kMouseButtonKeys = {0x01, 0x02, 0x04, 0x05, 0x06};

// Whether `held` answers true for `key`; the generic Shift, Ctrl and Alt
// codes (16-18) stand for both keys of their kind (0xA0-0xA5), which is how
// the window reports them.
template <typename Held>
bool AnyKeyOf(uint16_t key, Held&& held) {
  if (key >= 0x10 && key <= 0x12) {
    const uint16_t left = static_cast<uint16_t>(0xA0 + 2 * (key - 0x10));
    return held(key) || held(left) || held(static_cast<uint16_t>(left + 1));
  }
  return held(key);
}

// The inputs of a binding's key list. Names are matched without regard to
// case and may carry "Shift+", "Ctrl+" and "Alt+" prefixes; empty entries
// are skipped. Names nothing knows are left out and listed in `unknown`
// when it is given.
std::vector<BindingInput> ParseBindingKeys(std::string_view keys, std::vector<std::string>* unknown = nullptr);

// The input one name stands for (no prefixes), or none.
std::optional<BindingInput> ParseKeyName(std::string_view name);

// The name of an input as ParseBindingKeys reads it back, with its prefixes.
std::string DescribeBindingInput(const BindingInput& input);

}  // namespace qel::hid

namespace qel {

// The name of a Windows virtual-key code ("A", "Space", "LMB", "F10"), or
// "0x<hex>" for a code without a name.
std::string VirtualKeyToString(uint16_t virtual_key);

}  // namespace qel
