/*
 * Builds a label in up to three steps: an exact, case-sensitive table match, then the seven-byte
 * keypad form, then ASCII upper-casing. A name that matches neither of the first two still gets a
 * label, so "a" becomes "A" and "F5" stays as it is.
 */
#include "title/glyphs/key_cap_label.h"

#include <utility>

namespace corvale::glyphs {
namespace {

// Longer keypad names need entries here, since the "Numpad" rule below accepts just one byte after
// the prefix.
constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"Space", "SPACE"},     {"Return", "ENTER"},   {"Escape", "ESC"},       {"Backspace", "BKSP"},
    {"Tab", "TAB"},         {"Shift", "SHIFT"},    {"Control", "CTRL"},     {"Alt", "ALT"},
    {"Delete", "DEL"},      {"Insert", "INS"},     {"Home", "HOME"},        {"End", "END"},
    {"PageUp", "PGUP"},     {"PageDown", "PGDN"},  {"CapsLock", "CAPS"},    {"Up", "UP"},
    {"Down", "DOWN"},       {"Left", "LEFT"},      {"Right", "RIGHT"},      {"Mouse4", "M4"},
    {"Mouse5", "M5"},       {"Backtick", "`"},     {"Minus", "-"},          {"Plus", "="},
    {"Comma", ","},         {"Period", "."},       {"Semicolon", ";"},      {"Slash", "/"},
    {"Backslash", "\\"},    {"LBracket", "["},     {"RBracket", "]"},       {"Quote", "'"},
    {"NumpadEnter", "ENTER"}, {"NumpadPlus", "+"}, {"NumpadMinus", "-"},    {"NumpadStar", "*"},
    {"NumpadSlash", "/"},
};

}  // namespace

std::string KeyCapLabel(std::string_view name) {
  std::string label(name);
  bool found = false;
  for (const auto& [key, text] : kLabels) {
    if (key == name) {
      label = text;
      found = true;
      break;
    }
  }
  // The seventh byte of a numeric-keypad name is kept as it is.
  if (!found && name.size() == 7 && name.starts_with("Numpad")) {
    // "Numpad5" has '5' at index 6 and gives "NUM5". Returning here skips the upper-casing, so
    // "Numpadx" would give "NUMx".
    return "NUM" + std::string(1, name[6]);
  }
  // Table texts pass through as well, unchanged because they hold no lower-case letters.
  for (char& c : label) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return label;
}

}  // namespace corvale::glyphs
