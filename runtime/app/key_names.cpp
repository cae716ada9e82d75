/*
 * Converts between key names and binding inputs in both directions. ParseBindingKeys splits a list
 * at its commas, strips modifier prefixes from each entry and hands the rest to ParseKeyName;
 * DescribeBindingInput puts the prefixes back and leaves the key itself to VirtualKeyToString.
 * Both directions work out letters, digits and function keys by arithmetic and share one table for
 * the other named keys, so a name added there is both read and written.
 */
#include "runtime/app/key_names.h"

#include <array>
#include <cstdio>
#include <utility>

namespace qel::hid {

namespace {

struct NamedKey {
  std::string_view name;
  uint16_t code;
};

// Named codes other than letters, digits and function keys. The first name
// of a code is the one VirtualKeyToString gives.
constexpr std::array<NamedKey, 47> kNamedKeys = {{
    {"LMB", 0x01},        {"RMB", 0x02},         {"MMB", 0x04},        {"Mouse4", 0x05},
    {"Mouse5", 0x06},     {"Backspace", 0x08},   {"Tab", 0x09},        {"Return", 0x0D},
    {"Enter", 0x0D},      {"Shift", 0x10},       {"Ctrl", 0x11},       {"Alt", 0x12},
    {"Pause", 0x13},      {"CapsLock", 0x14},    {"Escape", 0x1B},     {"Esc", 0x1B},
    {"Space", 0x20},      {"PageUp", 0x21},      {"PageDown", 0x22},   {"End", 0x23},
    {"Home", 0x24},       {"Left", 0x25},        {"Up", 0x26},         {"Right", 0x27},
    {"Down", 0x28},       {"Insert", 0x2D},      {"Delete", 0x2E},     {"Numpad0", 0x60},
    {"Numpad1", 0x61},    {"Numpad2", 0x62},     {"Numpad3", 0x63},    {"Numpad4", 0x64},
    {"Numpad5", 0x65},    {"Numpad6", 0x66},     {"Numpad7", 0x67},    {"Numpad8", 0x68},
    {"Numpad9", 0x69},    {"LShift", 0xA0},      {"RShift", 0xA1},     {"LCtrl", 0xA2},
    {"RCtrl", 0xA3},      {"LAlt", 0xA4},        {"RAlt", 0xA5},       {"Semicolon", 0xBA},
    {"Comma", 0xBC},      {"Period", 0xBE},      {"Minus", 0xBD},
}};

// Folds ASCII letters only and ignores the locale; other bytes pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The plus sign is part of the prefix, so "Shift" alone stays a key name. DescribeBindingInput
// writes prefixes in this order.
constexpr std::array<std::pair<std::string_view, uint8_t>, 3> kPrefixes = {{
    {"Shift+", BindingInput::kModShift}, {"Ctrl+", BindingInput::kModCtrl}, {"Alt+", BindingInput::kModAlt}}};

}  // namespace

std::optional<BindingInput> ParseKeyName(std::string_view name) {
  BindingInput input;
  if (name.size() == 1) {
    const char c = name[0];
    // The codes of digits and letters equal their ASCII characters, letters in upper case: "w" and
    // "W" both give 0x57.
    if (c >= '0' && c <= '9') input.virtual_key = static_cast<uint16_t>(c);
    else if (Lower(c) >= 'a' && Lower(c) <= 'z') input.virtual_key = static_cast<uint16_t>(Lower(c) - 'a' + 'A');
    else return std::nullopt;
    return input;
  }
  if (SameText(name, "WheelUp") || SameText(name, "WheelDown")) {
    input.kind = BindingInput::kKindWheel;
    input.wheel = SameText(name, "WheelUp") ? 1 : -1;
    return input;
  }
  // A lone "F" was already taken as the letter above. Any other name of two or three characters
  // starting with F is settled here and never reaches the table.
  if (name.size() >= 2 && name.size() <= 3 && Lower(name[0]) == 'f') {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 24) return std::nullopt;
    // F1 is 0x70 and the codes run on without a gap: "F5" gives 0x74 and "F24" gives 0x87.
    input.virtual_key = static_cast<uint16_t>(0x70 + number - 1);
    return input;
  }
  for (const NamedKey& key : kNamedKeys) {
    if (SameText(name, key.name)) {
      input.virtual_key = key.code;
      return input;
    }
  }
  return std::nullopt;
}

std::vector<BindingInput> ParseBindingKeys(std::string_view keys, std::vector<std::string>* unknown) {
  std::vector<BindingInput> inputs;
  while (!keys.empty()) {
    const size_t comma = keys.find(',');
    std::string_view entry = Trim(keys.substr(0, comma));
    // Without a comma the entry was the whole remainder, and emptying the list ends the loop.
    keys = comma == std::string_view::npos ? std::string_view() : keys.substr(comma + 1);
    if (entry.empty()) continue;
    const std::string_view whole = entry;
    uint8_t modifiers = 0;
    // Passes repeat until one strips nothing, so prefixes may come in any order. "Alt+Shift+F"
    // loses Alt in the first pass and Shift in the second, leaving "F" with modifiers 4 | 1 = 5.
    for (bool found = true; found;) {
      found = false;
      for (const auto& [prefix, bit] : kPrefixes) {
        // Something must follow the prefix; a bare "Shift+" is not stripped and ends up unknown.
        if (entry.size() > prefix.size() && SameText(entry.substr(0, prefix.size()), prefix)) {
          modifiers |= bit;
          entry = Trim(entry.substr(prefix.size()));
          found = true;
        }
      }
    }
    std::optional<BindingInput> input = ParseKeyName(entry);
    if (!input) {
      // Reports the entry as written, prefixes included, rather than the part left after
      // stripping.
      if (unknown) unknown->emplace_back(whole);
      continue;
    }
    input->modifiers = modifiers;
    inputs.push_back(*input);
  }
  return inputs;
}

std::string DescribeBindingInput(const BindingInput& input) {
  std::string text;
  for (const auto& [prefix, bit] : kPrefixes) {
    // The order is fixed whatever the player typed: modifiers 5 with F gives "Shift+Alt+F".
    if (input.modifiers & bit) text += prefix;
  }
  if (input.kind == BindingInput::kKindWheel) return text + (input.wheel > 0 ? "WheelUp" : "WheelDown");
  return text + VirtualKeyToString(input.virtual_key);
}

}  // namespace qel::hid

namespace qel {

std::string VirtualKeyToString(uint16_t code) {
  if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return std::string(1, static_cast<char>(code));
  if (code >= 0x70 && code <= 0x87) return "F" + std::to_string(code - 0x70 + 1);
  // The first match wins, so 0x0D gives "Return" and 0x1B gives "Escape", though "Enter" and "Esc"
  // are read as well.
  for (const auto& key : hid::kNamedKeys) {
    if (key.code == code) return std::string(key.name);
  }
  // The longest result, "0xFFFF", takes seven bytes with its terminator.
  char text[8];
  std::snprintf(text, sizeof(text), "0x%02X", code);
  return text;
}

}  // namespace qel
