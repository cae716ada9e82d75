#pragma once

// The rows of the PC Settings menu: for each row its page, the text keys of
// its label and help line, the setting keys it reads and writes, the values it
// offers, its range, how its value reads, its tag and when it shows. The rows
// hold no values: those come from the settings registry through the back end.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvale::settings_menu {

enum class MenuPage : uint8_t { kDisplay = 0, kGraphics, kControls, kKeys, kGameplay, kUpdates };
inline constexpr size_t kMenuPageCount = 6;

enum class RowKind : uint8_t { kToggle = 0, kChoice, kSlider, kKeyBinding, kAction, kAdvancedToggle };
enum class ValueFormat : uint8_t { kInteger = 0, kPercent, kDegrees, kMultiplier, kGeneral };
// kDerived: the tag follows from how the row's settings apply.
enum class RowTag : uint8_t { kDerived = 0, kNone, kRestart, kNextStart };
enum class RowAction : uint8_t { kNone = 0, kResetPage, kResetAll, kRollback, kVerifyFiles, kRunWizard };

struct MenuChoice {
  // A text key, or, after a leading '=', the literal text shown.
  std::string label;
  // {setting key, value text}, written in order.
  std::vector<std::pair<std::string, std::string>> sets;
};

struct MenuRow {
  MenuPage page = MenuPage::kDisplay;
  std::string label;
  std::string help;
  RowKind kind = RowKind::kToggle;
  std::string key;
  std::vector<MenuChoice> choices;
  double min = 0.0;
  double max = 1.0;
  double step = 0.1;
  bool step_is_factor = false;
  bool inverted = false;
  ValueFormat format = ValueFormat::kInteger;
  RowTag tag = RowTag::kDerived;
  bool advanced = false;
  std::string condition_key;
  std::vector<std::string> condition_values;
  RowAction action = RowAction::kNone;
};

// The 21 actions a key can be bound to, in the order of their rows.
inline constexpr std::string_view kBindingActions[] = {
    "a",     "b",    "x",       "y",         "lb",        "rb",         "lt",           "rt",
    "l3",    "r3",   "start",   "back",      "dpad_up",   "dpad_down",  "dpad_left",    "dpad_right",
    "move_forward", "move_back", "move_left", "move_right", "walk"};

// The rows in display order, built on the first call.
const std::vector<MenuRow>& MenuRows();

// The setting keys a row touches: its own key, then the keys its choices
// write, each once.
std::vector<std::string> RowKeys(const MenuRow& row);

// The builders of the table.
MenuRow MakeRow(MenuPage page, std::string_view name, std::string_view key);
MenuRow MakeChoiceRow(MenuPage page, std::string_view name, std::string_view key,
                      const std::vector<std::pair<std::string, std::string>>& choices);
MenuRow MakeModifierRow(std::string_view name, std::string_view key);
MenuRow WithCondition(MenuRow row, std::string_view condition_key, std::vector<std::string> values);

}  // namespace corvale::settings_menu
