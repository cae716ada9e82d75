#pragma once

// The logic of the PC Settings menu without its drawing: the mode, page and
// cursor, which rows show, and what each of the ten menu commands does to the
// settings, through the back end. It reports what happened; the caller saves,
// starts a key capture, restarts or closes. Not thread-safe: every call is
// made under the menu's lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "title/settings_menu/backend.h"
#include "title/settings_menu/menu_rows.h"
#include "title/settings_menu/ui_texts.h"

namespace corvale::settings_menu {

enum class MenuMode : uint8_t {
  kClosed = 0,
  kBrowsing,
  kCapturing,  // waiting for a key for the current binding row
  kConfirmRestart,
  kConfirmResetPage,
  kConfirmResetAll,
  kConfirmRollback,
};

enum class MenuCommand : uint8_t {
  kUp = 0,
  kDown,
  kLeft,
  kRight,
  kAccept,
  kBack,
  kDefault,
  kAlt,
  kPrevPage,
  kNextPage,
};

enum class ActionOutcome : uint8_t {
  kNone = 0,      // nothing to do (the message may be a notice)
  kChanged,       // settings were written: save
  kBeginCapture,  // start a key capture; the message is the binding's setting key
  kRestart,       // save and restart
  kClosed,        // the menu closed
};

struct ActionResult {
  ActionOutcome outcome = ActionOutcome::kNone;
  std::string message;  // a short English log text
};

// "up", "down", ..., "next_page"; "?" for a value above 9.
std::string_view CommandName(MenuCommand command);

// A binding's keys: the comma-separated pieces, trimmed, empty ones dropped.
std::vector<std::string> SplitList(std::string_view text);
std::string JoinList(const std::vector<std::string>& items);

class MenuModel {
 public:
  MenuModel(Backend& backend, const std::vector<MenuRow>& rows) : backend_(&backend), rows_(&rows) {}

  void OnOpen();
  std::vector<const MenuRow*> VisibleRows() const;
  const MenuRow* CurrentRow() const;
  void SelectRow(size_t index);
  void SelectPage(MenuPage page);
  ActionResult HandleCommand(MenuCommand command);
  // Ends a key capture with the captured key's name, or nothing when the
  // capture timed out or was cancelled.
  ActionResult FinishCapture(std::optional<std::string_view> name);

  std::string ValueText(const MenuRow& row, UiLanguage language) const;
  std::string TagText(const MenuRow& row, UiLanguage language) const;
  bool IsRowLocked(const MenuRow& row) const;
  bool IsRowChanged(const MenuRow& row) const;
  // Settings whose change waits for a restart, each once.
  size_t PendingCount() const;

  bool IsRowVisible(const MenuRow& row) const;
  std::optional<size_t> CurrentChoice(const MenuRow& row) const;
  double SliderValue(const MenuRow& row) const;
  RowTag RowTagOf(const MenuRow& row) const;

  MenuMode GetMode() const { return mode_; }
  MenuPage GetPage() const { return page_; }
  size_t GetCursor() const { return cursor_; }
  bool IsAdvancedShown(MenuPage page) const { return advanced_shown_[static_cast<size_t>(page)]; }
  // Written by the caller before each command.
  void SetInLevel(bool in_level) { in_level_ = in_level; }
  // Closing from outside the model (the mode is left as it is otherwise).
  void SetMode(MenuMode mode) { mode_ = mode; }

 private:
  bool IsOn(std::string_view key) const;
  ActionResult Apply(std::string_view key, std::string_view text);
  ActionResult Step(const MenuRow& row, int direction);
  ActionResult StepSlider(const MenuRow& row, int direction);
  ActionResult ResetRow(const MenuRow& row);
  ActionResult ResetRows(bool all);
  ActionResult RunAction(const MenuRow& row);
  ActionResult Browse(MenuCommand command);
  ActionResult Confirm(MenuCommand command);
  // Removes the last key of a binding row, or asks for the restart.
  ActionResult Alt(const MenuRow* row);

  Backend* backend_;
  const std::vector<MenuRow>* rows_;
  MenuMode mode_ = MenuMode::kClosed;
  MenuPage page_ = MenuPage::kDisplay;
  size_t cursor_ = 0;
  bool in_level_ = false;
  std::array<bool, kMenuPageCount> advanced_shown_{};
};

// Turns pad state into menu commands: newly pressed buttons once, a held
// direction at once, after 0.4 s and then every 0.08 s.
class PadTranslator {
 public:
  // `buttons` in the pad's bit layout, the left stick, `now` in seconds.
  std::vector<MenuCommand> Translate(uint16_t buttons, int16_t x, int16_t y, double now);
  // The menu opens: buttons held now act only once released and pressed again.
  void Rearm(uint16_t buttons);

 private:
  uint16_t buttons_ = 0;
  int32_t held_ = -1;
  double next_repeat_ = 0.0;
  double last_time_ = -1.0;
};

}  // namespace corvale::settings_menu
