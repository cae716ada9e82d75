#include "title/glyphs/key_cap_label.h"

#include <gtest/gtest.h>

namespace corvale::glyphs {
namespace {

TEST(KeyCapLabelTest, LabelTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Space", "SPACE"},     {"Return", "ENTER"},      {"Escape", "ESC"},      {"Backspace", "BKSP"},
      {"Tab", "TAB"},         {"Shift", "SHIFT"},       {"Control", "CTRL"},    {"Alt", "ALT"},
      {"Delete", "DEL"},      {"Insert", "INS"},        {"Home", "HOME"},       {"End", "END"},
      {"PageUp", "PGUP"},     {"PageDown", "PGDN"},     {"CapsLock", "CAPS"},   {"Up", "UP"},
      {"Down", "DOWN"},       {"Left", "LEFT"},         {"Right", "RIGHT"},     {"Mouse4", "M4"},
      {"Mouse5", "M5"},       {"Backtick", "`"},        {"Minus", "-"},         {"Plus", "="},
      {"Comma", ","},         {"Period", "."},          {"Semicolon", ";"},     {"Slash", "/"},
      {"Backslash", "\\"},    {"LBracket", "["},        {"RBracket", "]"},      {"Quote", "'"},
      {"NumpadEnter", "ENTER"}, {"NumpadPlus", "+"},    {"NumpadMinus", "-"},   {"NumpadStar", "*"},
      {"NumpadSlash", "/"},
      // Not in the table.
      {"space", "SPACE"},     {"Numpad5", "NUM5"},      {"Numpadx", "NUMx"},    {"F1", "F1"},
      {"a", "A"},             {"", ""},                 {"Numpad", "NUMPAD"},   {"Numpad12", "NUMPAD12"},
      {"SPACE", "SPACE"},     {"ä1", "ä1"},
  };
  for (const auto& [name, label] : cases) {
    EXPECT_EQ(KeyCapLabel(name), label) << name;
  }
}

}  // namespace
}  // namespace corvale::glyphs
