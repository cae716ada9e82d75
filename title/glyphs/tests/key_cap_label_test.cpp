#include "title/glyphs/key_cap_label.h"

#include <gtest/gtest.h>

namespace corvale::glyphs {
namespace {

TEST(KeyCapLabelTest, LabelTable) {
  // A few rows of the label table (one of each kind: renamed, shortened,
  // symbol, keypad, mouse), then names that are not in it.
  const std::pair<const char*, const char*> cases[] = {
      {"Space", "SPACE"},     {"Return", "ENTER"},      {"PageDown", "PGDN"},   {"Plus", "="},
      {"Backslash", "\\"},    {"NumpadEnter", "ENTER"}, {"NumpadStar", "*"},    {"Mouse5", "M5"},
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
