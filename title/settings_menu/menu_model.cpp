/*
 * Holds the menu's state (mode, page, cursor and which pages show their advanced rows) and turns
 * commands into setting changes through the back end. HandleCommand picks the handler by mode:
 * Browse moves the cursor or acts on the current row, Confirm answers an open question, and a
 * capture listens to Back alone until FinishCapture brings the key. The cursor is an index into
 * VisibleRows, which is worked out anew from the settings, so a change can shift or remove rows
 * under it. Callers learn what to do next from the returned ActionResult. PadTranslator, at the
 * end, makes commands from polled pad states.
 */
#include "title/settings_menu/menu_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "title/hooks/ui_text_lookup.h"

namespace corvale::settings_menu {
namespace {

// Indexed by the numeric value of MenuCommand, so the order here must follow the enum's.
constexpr std::string_view kCommandNames[] = {"up",      "down", "left", "right",     "accept",
                                              "back",    "default", "alt", "prev_page", "next_page"};

// The label of a choice: literal after a leading '=', a text key otherwise.
std::string ChoiceLabel(std::string_view label, UiLanguage language) {
  if (label.starts_with('=')) return std::string(label.substr(1));
  return std::string(ui_text::Translate(language, label));
}

// The text a slider writes: whole numbers without a fraction.
std::string SliderText(double v) {
  const double whole = std::round(v);
  // Below 1e15 the cast to int64_t cannot overflow. This branch also keeps digits that %.6g would
  // lose: 1234567 stays as it is instead of becoming 1.23457e+06.
  if (std::abs(v) < 1e15 && std::abs(v - whole) <= 1e-9) return fmt::format("{}", static_cast<int64_t>(whole));
  char buffer[48];
  std::snprintf(buffer, sizeof(buffer), "%.6g", v);
  return buffer;
}

}  // namespace

std::string_view CommandName(MenuCommand command) {
  const auto index = static_cast<size_t>(command);
  return index < std::size(kCommandNames) ? kCommandNames[index] : "?";
}

// Empty pieces are dropped, so "W, ,Up," gives W and Up, and a blank text gives an empty list.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  while (true) {
    const size_t comma = text.find(',');
    const std::string_view piece = TrimSettingText(text.substr(0, comma));
    if (!piece.empty()) items.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// The reverse of SplitList, without blanks after the commas. Items must not be empty or hold a
// comma, or they would not come back the same.
std::string JoinList(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ',';
    text += item;
  }
  return text;
}

// Anything but these two texts is off, including the empty text of an unknown key.
bool MenuModel::IsOn(std::string_view key) const {
  const std::string text = backend_->GetText(key);
  const std::string_view trimmed = TrimSettingText(text);
  return trimmed == "1" || trimmed == "true";
}

// A row shows only if all its keys exist, its condition holds and, for an advanced row, its page
// has the advanced rows unfolded.
bool MenuModel::IsRowVisible(const MenuRow& row) const {
  for (const std::string& key : RowKeys(row)) {
    if (!backend_->Exists(key)) return false;
  }
  if (!row.condition_key.empty()) {
    if (!backend_->Exists(row.condition_key)) return false;
    const std::string text = backend_->GetText(row.condition_key);
    // Compared by value, so a condition of "true" is met by a setting that reads "1". An empty
    // list of values is never met.
    if (std::none_of(row.condition_values.begin(), row.condition_values.end(),
                     [&text](const std::string& value) { return SameSettingText(text, value); })) {
      return false;
    }
  }
  if (row.kind == RowKind::kAdvancedToggle) {
    // The toggle shows only if there is a row for it to unfold. IsRowVisible cannot be asked about
    // the other row: it says no while the advanced rows are hidden, and the toggle would vanish
    // with them.
    return std::any_of(rows_->begin(), rows_->end(), [&](const MenuRow& other) {
      if (&other == &row || other.page != row.page || !other.advanced) return false;
      const std::vector<std::string> keys = RowKeys(other);
      return std::all_of(keys.begin(), keys.end(), [this](const std::string& key) { return backend_->Exists(key); });
    });
  }
  if (row.advanced) return advanced_shown_[static_cast<size_t>(row.page)];
  return true;
}

// The pointers lead into rows_ and keep its order. The list holds only until the next change of a
// setting, page or advanced toggle.
std::vector<const MenuRow*> MenuModel::VisibleRows() const {
  std::vector<const MenuRow*> visible;
  for (const MenuRow& row : *rows_) {
    if (row.page == page_ && IsRowVisible(row)) visible.push_back(&row);
  }
  return visible;
}

const MenuRow* MenuModel::CurrentRow() const {
  const std::vector<const MenuRow*> visible = VisibleRows();
  if (visible.empty()) return nullptr;
  // The cursor is limited for this look-up only and not changed, as rows may have gone since it
  // was set.
  return visible[std::min(cursor_, visible.size() - 1)];
}

void MenuModel::SelectRow(size_t index) {
  if (index < VisibleRows().size()) cursor_ = index;
}

void MenuModel::SelectPage(MenuPage page) {
  // Selecting the page already shown keeps the cursor where it is.
  if (static_cast<size_t>(page) < kMenuPageCount && page != page_) {
    page_ = page;
    cursor_ = 0;
  }
}

void MenuModel::OnOpen() {
  // A menu that is already open keeps its mode, so a second call does not break off a question or
  // a capture.
  if (mode_ == MenuMode::kClosed) mode_ = MenuMode::kBrowsing;
  if (cursor_ >= VisibleRows().size()) cursor_ = 0;
}

// The first choice whose settings all match wins. A choice that sets two keys to "2" does not
// match when one of them reads "3"; with no match the result is empty and the setting holds a
// value of its own.
std::optional<size_t> MenuModel::CurrentChoice(const MenuRow& row) const {
  for (size_t i = 0; i < row.choices.size(); ++i) {
    const auto& sets = row.choices[i].sets;
    if (std::all_of(sets.begin(), sets.end(), [this](const auto& pair) {
          return SameSettingText(backend_->GetText(pair.first), pair.second);
        })) {
      return i;
    }
  }
  return std::nullopt;
}

double MenuModel::SliderValue(const MenuRow& row) const {
  // The temporary string lives to the end of this expression, which is as long as the views into
  // it are used. A text that is not a number counts as the bottom of the range.
  return ParseSettingNumber(TrimSettingText(backend_->GetText(row.key))).value_or(row.min);
}

ActionResult MenuModel::Apply(std::string_view key, std::string_view text) {
  if (backend_->SetText(key, text)) {
    // The text is read back, so the message shows what the setting now holds, which need not be
    // spelled like the text given.
    return {ActionOutcome::kChanged, fmt::format("{}={}", key, backend_->GetText(key))};
  }
  // A text the setting cannot hold (a number past its range, such as one
  // past 32 bits for an integer) is refused here, where it is chosen, and
  // the message says why: it never reaches the settings file.
  const std::string reason = backend_->WhyRefused(key, text);
  if (reason.empty()) return {ActionOutcome::kNone, fmt::format("{} refused {}", key, text)};
  return {ActionOutcome::kNone, fmt::format("{} refused {}: {}", key, text, reason)};
}

ActionResult MenuModel::StepSlider(const MenuRow& row, int direction) {
  // On an inverted row right lowers the stored value; ValueText mirrors percentages to match.
  const int s = row.inverted ? -direction : direction;
  double v = SliderValue(row);
  if (row.step_is_factor) {
    // A factor cannot move a value of 0 or below (and its rounding would take
    // the logarithm of it): such a value steps from the bottom of the range.
    if (v <= 0.0) v = row.min;
    v = s <= 0 ? v / row.step : v * row.step;
    // Rounds to three significant digits so that repeated factors leave no long fractions: 1234.5
    // has t = 10 and becomes 1230. The test keeps 0 away from the logarithm when the range starts
    // at 0.
    if (v > 0.0) {
      const double t = std::pow(10.0, std::floor(std::log10(v)) - 2.0);
      v = std::round(v / t) * t;
    }
  } else {
    // Snaps to the steps counted from min. With min 0 and step 5, a value of 12 goes right to
    // round(17 / 5) * 5 = 15 and left to round(7 / 5) * 5 = 5.
    v = std::round((s * row.step + v - row.min) / row.step) * row.step + row.min;
  }
  // Limited after the rounding, which can pass the end of a range that is no whole number of
  // steps: 10 + 5 with a max of 12 gives 12.
  v = v > row.max ? row.max : std::max(row.min, v);
  return Apply(row.key, SliderText(v));
}

ActionResult MenuModel::Step(const MenuRow& row, int direction) {
  if (IsRowLocked(row)) return {};
  switch (row.kind) {
    case RowKind::kToggle:
      return Apply(row.key, IsOn(row.key) ? "false" : "true");
    case RowKind::kChoice: {
      if (row.choices.empty()) return {};
      const size_t n = row.choices.size();
      const std::optional<size_t> c = CurrentChoice(row);
      size_t next = 0;
      if (c) {
        // Wraps at both ends. n is added before the 1 is taken off because size_t cannot go below
        // 0: from choice 0 of 3, left gives (0 + 3 - 1) % 3 = 2.
        next = direction > 0 ? (*c + 1) % n : (*c + n - 1) % n;
      } else {
        // The value matches no choice, so right enters the list at its first entry and left at its
        // last.
        next = direction > 0 ? 0 : n - 1;
      }
      ActionResult result{ActionOutcome::kChanged, {}};
      for (const auto& [key, value] : row.choices[next].sets) {
        ActionResult applied = Apply(key, value);
        // The first refusal ends the loop, and its message is the one the caller gets.
        if (applied.outcome != ActionOutcome::kChanged) return applied;
        if (!result.message.empty()) result.message += ' ';
        result.message += applied.message;
      }
      return result;
    }
    case RowKind::kSlider:
      return StepSlider(row, direction);
    case RowKind::kAdvancedToggle: {
      bool& shown = advanced_shown_[static_cast<size_t>(row.page)];
      shown = !shown;
      // Only the menu's own view changed and no setting, hence kNone instead of kChanged.
      return {ActionOutcome::kNone, shown ? "advanced shown" : "advanced hidden"};
    }
    default:
      return {};
  }
}

ActionResult MenuModel::ResetRow(const MenuRow& row) {
  if (row.kind == RowKind::kAdvancedToggle || IsRowLocked(row)) return {};
  ActionResult result{ActionOutcome::kChanged, "reset"};
  for (const std::string& key : RowKeys(row)) {
    if (!backend_->Exists(key)) continue;
    if (backend_->Reset(key)) {
      result.message += fmt::format(" {}={}", key, backend_->GetText(key));
    } else {
      // A refused key is named in the message and does not stop the others.
      result.message += fmt::format(" {}(refused)", key);
    }
  }
  return result;
}

ActionResult MenuModel::ResetRows(bool all) {
  size_t count = 0;
  for (const MenuRow& row : *rows_) {
    // Locked rows must be skipped here, since the back end's Reset does not turn down a
    // command-line setting on every path. Visibility is not asked, so hidden advanced rows are
    // reset too.
    if ((!all && row.page != page_) || IsRowLocked(row)) continue;
    for (const std::string& key : RowKeys(row)) {
      if (!backend_->Exists(key)) continue;
      // Settings already at their default are neither reset nor counted, so the number in the
      // message is that of real changes.
      if (SameSettingText(backend_->GetText(key), backend_->GetDefaultText(key))) continue;
      if (backend_->Reset(key)) ++count;
    }
  }
  return {ActionOutcome::kChanged, fmt::format("{} ({} settings)", all ? "reset all" : "reset page", count)};
}

ActionResult MenuModel::RunAction(const MenuRow& row) {
  switch (row.action) {
    case RowAction::kResetPage:
      mode_ = MenuMode::kConfirmResetPage;
      return {ActionOutcome::kNone, "confirm reset page"};
    case RowAction::kResetAll:
      mode_ = MenuMode::kConfirmResetAll;
      return {ActionOutcome::kNone, "confirm reset all"};
    case RowAction::kRollback:
      // Taking back a scheduled rollback needs no question; only scheduling one does.
      if (IsOn(row.key)) return Apply(row.key, "false");
      mode_ = MenuMode::kConfirmRollback;
      return {ActionOutcome::kNone, "confirm rollback"};
    // These actions run nothing here: they flip a setting, and ValueText shows the row as
    // scheduled while it is on.
    case RowAction::kVerifyFiles:
    case RowAction::kRunWizard:
      return Apply(row.key, IsOn(row.key) ? "false" : "true");
    default:
      return {};
  }
}

// A tag given in the row wins. A derived one is kRestart as soon as one key does not apply at
// once, for kNextStart keys as well, so kNextStart appears only where a row names it.
RowTag MenuModel::RowTagOf(const MenuRow& row) const {
  if (row.tag != RowTag::kDerived) return row.tag;
  for (const std::string& key : RowKeys(row)) {
    if (backend_->Exists(key) && backend_->GetApplyKind(key) != ApplyKind::kNow) return RowTag::kRestart;
  }
  return RowTag::kNone;
}

std::string MenuModel::TagText(const MenuRow& row, UiLanguage language) const {
  if (row.kind == RowKind::kAdvancedToggle || (row.kind == RowKind::kAction && row.key.empty())) return {};
  if (IsRowLocked(row)) return std::string(ui_text::Translate(language, "tag.locked"));
  switch (RowTagOf(row)) {
    case RowTag::kNextStart: return std::string(ui_text::Translate(language, "tag.next_start"));
    case RowTag::kRestart: return std::string(ui_text::Translate(language, "tag.restart"));
    default: return {};
  }
}

// One key from the command line locks the whole row, so a choice that sets several keys is never
// applied in part because of it.
bool MenuModel::IsRowLocked(const MenuRow& row) const {
  const std::vector<std::string> keys = RowKeys(row);
  return std::any_of(keys.begin(), keys.end(),
                     [this](const std::string& key) { return backend_->Exists(key) && backend_->IsLocked(key); });
}

bool MenuModel::IsRowChanged(const MenuRow& row) const {
  if (row.kind == RowKind::kAction || row.kind == RowKind::kAdvancedToggle) return false;
  const std::vector<std::string> keys = RowKeys(row);
  return std::any_of(keys.begin(), keys.end(), [this](const std::string& key) {
    return backend_->Exists(key) && !SameSettingText(backend_->GetText(key), backend_->GetDefaultText(key));
  });
}

// Counts settings, not rows: a key used by several rows counts once. Rows tagged kNextStart are
// left out, so they alone do not make Alt offer a restart.
size_t MenuModel::PendingCount() const {
  std::vector<std::string> pending;
  for (const MenuRow& row : *rows_) {
    if (RowTagOf(row) == RowTag::kNextStart) continue;
    for (std::string& key : RowKeys(row)) {
      if (std::find(pending.begin(), pending.end(), key) != pending.end()) continue;
      if (backend_->Exists(key) && backend_->IsRestartPending(key)) pending.push_back(std::move(key));
    }
  }
  return pending.size();
}

std::string MenuModel::ValueText(const MenuRow& row, UiLanguage language) const {
  const auto text = [language](std::string_view key) { return std::string(ui_text::Translate(language, key)); };
  switch (row.kind) {
    case RowKind::kToggle:
      return text(IsOn(row.key) ? "val.on" : "val.off");
    case RowKind::kChoice: {
      const std::optional<size_t> c = CurrentChoice(row);
      // A value outside the list is shown as its raw text.
      if (!c) return backend_->GetText(row.key);
      return ChoiceLabel(row.choices[*c].label, language);
    }
    case RowKind::kSlider: {
      const double v = SliderValue(row);
      char buffer[48];
      switch (row.format) {
        case ValueFormat::kPercent: {
          // Inverted, the share left up to max is shown: in a range of 0 to 1, a value of 0.25
          // reads 75%. Otherwise the value itself is the fraction, and 0.5 reads 50%.
          const double p = row.inverted ? (row.max - v) / (row.max - row.min) : v;
          // French puts a no-break space before the sign.
          std::snprintf(buffer, sizeof(buffer), language == UiLanguage::kFrench ? "%.0f\u00A0%%" : "%.0f%%", 100.0 * p);
          break;
        }
        case ValueFormat::kDegrees: std::snprintf(buffer, sizeof(buffer), "%.0f\u00B0", v); break;
        case ValueFormat::kMultiplier: std::snprintf(buffer, sizeof(buffer), "%.2fx", v); break;
        case ValueFormat::kGeneral: std::snprintf(buffer, sizeof(buffer), "%.4g", v); break;
        default: std::snprintf(buffer, sizeof(buffer), "%.0f", v); break;
      }
      return buffer;
    }
    case RowKind::kKeyBinding: {
      const std::vector<std::string> keys = SplitList(backend_->GetText(row.key));
      if (keys.empty()) return text("val.unbound");
      std::string shown;
      for (const std::string& key : keys) {
        if (!shown.empty()) shown += "  /  ";
        const std::string text_key = "key." + key;
        // A key without a text of its own is shown by its stored name.
        shown += ui_text::HasText(text_key) ? text(text_key) : key;
      }
      return shown;
    }
    case RowKind::kAction:
      return !row.key.empty() && IsOn(row.key) ? text("val.scheduled") : std::string();
    case RowKind::kAdvancedToggle:
      return text(advanced_shown_[static_cast<size_t>(row.page)] ? "val.hide" : "val.show");
  }
  return {};
}

// On a key binding this removes the last key, and removing the only one leaves it unbound; such a
// row never goes on to the restart. Elsewhere it asks for a restart if changes wait for one, with
// a question first while in a level.
ActionResult MenuModel::Alt(const MenuRow* row) {
  if (row && row->kind == RowKind::kKeyBinding) {
    if (IsRowLocked(*row)) return {};
    std::vector<std::string> keys = SplitList(backend_->GetText(row->key));
    if (keys.empty()) return {};
    keys.pop_back();
    return Apply(row->key, JoinList(keys));
  }
  if (PendingCount() == 0) return {};
  if (in_level_) {
    mode_ = MenuMode::kConfirmRestart;
    return {ActionOutcome::kNone, "confirm restart"};
  }
  return {ActionOutcome::kRestart, "restart"};
}

ActionResult MenuModel::Browse(MenuCommand command) {
  const std::vector<const MenuRow*> visible = VisibleRows();
  const size_t n = visible.size();
  // Rows may have gone since the last command, and the moves below need a cursor inside the list.
  // With no rows at all, row stays null.
  if (n > 0 && cursor_ >= n) cursor_ = n - 1;
  const MenuRow* row = n > 0 ? visible[cursor_] : nullptr;
  switch (command) {
    case MenuCommand::kUp:
      if (n > 0) cursor_ = (cursor_ + n - 1) % n;
      return {};
    case MenuCommand::kDown:
      if (n > 0) cursor_ = (cursor_ + 1) % n;
      return {};
    case MenuCommand::kLeft:
      return row ? Step(*row, -1) : ActionResult{};
    case MenuCommand::kRight:
      return row ? Step(*row, +1) : ActionResult{};
    case MenuCommand::kAccept:
      if (!row) return {};
      switch (row->kind) {
        case RowKind::kToggle:
        case RowKind::kChoice:
        case RowKind::kAdvancedToggle:
          return Step(*row, +1);
        case RowKind::kKeyBinding:
          if (IsRowLocked(*row)) return {};
          mode_ = MenuMode::kCapturing;
          // The message carries the key of the row whose binding is being captured. The mode is
          // already kCapturing, which BeginCapture requires.
          return {ActionOutcome::kBeginCapture, row->key};
        case RowKind::kAction:
          return RunAction(*row);
        // Accept does nothing on a slider; it moves with left and right only.
        default:
          return {};
      }
    case MenuCommand::kBack:
      mode_ = MenuMode::kClosed;
      return {ActionOutcome::kClosed, "closed"};
    case MenuCommand::kDefault:
      return row ? ResetRow(*row) : ActionResult{};
    case MenuCommand::kAlt:
      return Alt(row);
    case MenuCommand::kPrevPage:
      // Adding the count before taking off 1 brings the first page round to the last without going
      // below 0.
      page_ = static_cast<MenuPage>((static_cast<size_t>(page_) + kMenuPageCount - 1) % kMenuPageCount);
      cursor_ = 0;
      return {};
    case MenuCommand::kNextPage:
      page_ = static_cast<MenuPage>((static_cast<size_t>(page_) + 1) % kMenuPageCount);
      cursor_ = 0;
      return {};
  }
  return {};
}

ActionResult MenuModel::Confirm(MenuCommand command) {
  // Kept because mode_ returns to browsing before the switch, which still has to know what was
  // asked.
  const MenuMode pending = mode_;
  if (command == MenuCommand::kBack) {
    mode_ = MenuMode::kBrowsing;
    return {ActionOutcome::kNone, "confirm declined"};
  }
  // Other commands leave the question open.
  if (command != MenuCommand::kAccept) return {};
  mode_ = MenuMode::kBrowsing;
  switch (pending) {
    case MenuMode::kConfirmResetPage: return ResetRows(false);
    case MenuMode::kConfirmResetAll: return ResetRows(true);
    case MenuMode::kConfirmRollback: {
      // The question stored no row, so this counts on the cursor still being on the rollback row;
      // commands cannot move it while the question is open.
      const MenuRow* row = CurrentRow();
      return row ? Apply(row->key, "true") : ActionResult{};
    }
    // The remaining question is kConfirmRestart.
    default: return {ActionOutcome::kRestart, "restart (confirmed in a level)"};
  }
}

ActionResult MenuModel::HandleCommand(MenuCommand command) {
  switch (mode_) {
    case MenuMode::kClosed:
      return {};
    case MenuMode::kCapturing:
      // Back only changes the mode. The input capture itself is dropped by the next PollCapture,
      // which sees that the model has left kCapturing.
      if (command != MenuCommand::kBack) return {};
      mode_ = MenuMode::kBrowsing;
      return {ActionOutcome::kNone, "capture canceled"};
    case MenuMode::kBrowsing:
      return Browse(command);
    default:
      return Confirm(command);
  }
}

ActionResult MenuModel::FinishCapture(std::optional<std::string_view> name) {
  // A result that comes after the player backed out changes nothing.
  if (mode_ != MenuMode::kCapturing) return {};
  mode_ = MenuMode::kBrowsing;
  const MenuRow* row = CurrentRow();
  if (!row || row->kind != RowKind::kKeyBinding || !name || name->empty()) {
    return {ActionOutcome::kNone, "capture canceled"};
  }
  std::vector<std::string> keys = SplitList(backend_->GetText(row->key));
  // The same key twice in one binding would be of no use, so it is reported and the text stays as
  // it was.
  if (std::find(keys.begin(), keys.end(), *name) != keys.end()) {
    return {ActionOutcome::kNone, fmt::format("capture: {} already bound here", *name)};
  }
  // The new key goes last, where Alt removes it first: "W,Up" with Space becomes "W,Up,Space".
  keys.emplace_back(*name);
  return Apply(row->key, JoinList(keys));
}

namespace {

// Bits of the pad's button word, with the values XInput uses.
constexpr uint16_t kDpadUp = 0x0001;
constexpr uint16_t kDpadDown = 0x0002;
constexpr uint16_t kDpadLeft = 0x0004;
constexpr uint16_t kDpadRight = 0x0008;
constexpr uint16_t kStart = 0x0010;
constexpr uint16_t kBackButton = 0x0020;
constexpr uint16_t kShoulderLeft = 0x0100;
constexpr uint16_t kShoulderRight = 0x0200;
constexpr uint16_t kButtonA = 0x1000;
constexpr uint16_t kButtonB = 0x2000;
constexpr uint16_t kButtonX = 0x4000;
constexpr uint16_t kButtonY = 0x8000;
// A little under half of the stick's full travel of 32767.
constexpr int16_t kStickThreshold = 16000;
// Times in seconds, on the same clock as the now given to Translate.
constexpr double kFirstRepeat = 0.4;
constexpr double kRepeat = 0.08;
constexpr double kStallGap = 0.25;

}  // namespace

std::vector<MenuCommand> PadTranslator::Translate(uint16_t buttons, int16_t x, int16_t y, double now) {
  // A long gap between polls must not count as time the direction was held. After a gap of 1.0 s
  // the next repeat moves back by 0.75 s. A negative last_time_ means there was no earlier poll.
  if (last_time_ >= 0.0 && now - last_time_ > kStallGap) next_repeat_ += now - last_time_ - kStallGap;
  last_time_ = now;
  // Only buttons that went down since the last poll: 0x1000 followed by 0x3000 leaves 0x2000.
  // Holding a button therefore gives one command.
  const auto pressed = static_cast<uint16_t>(buttons & ~buttons_);
  buttons_ = buttons;

  std::vector<MenuCommand> commands;
  if (pressed & kButtonA) commands.push_back(MenuCommand::kAccept);
  if (pressed & (kButtonB | kStart | kBackButton)) commands.push_back(MenuCommand::kBack);
  if (pressed & kButtonX) commands.push_back(MenuCommand::kAlt);
  if (pressed & kButtonY) commands.push_back(MenuCommand::kDefault);
  if (pressed & kShoulderLeft) commands.push_back(MenuCommand::kPrevPage);
  if (pressed & kShoulderRight) commands.push_back(MenuCommand::kNextPage);

  // One direction at most, -1 for none. On a diagonal up and down win over left and right, and the
  // stick and the D-pad count alike.
  int32_t direction = -1;
  if (y > kStickThreshold || (buttons & kDpadUp)) {
    direction = static_cast<int32_t>(MenuCommand::kUp);
  } else if (y < -kStickThreshold || (buttons & kDpadDown)) {
    direction = static_cast<int32_t>(MenuCommand::kDown);
  } else if (x < -kStickThreshold || (buttons & kDpadLeft)) {
    direction = static_cast<int32_t>(MenuCommand::kLeft);
  } else if (x > kStickThreshold || (buttons & kDpadRight)) {
    direction = static_cast<int32_t>(MenuCommand::kRight);
  }
  // A new direction acts at once, then repeats after 0.4 s and every 0.08 s: held from 0, it fires
  // at about 0, 0.4, 0.48 and 0.56. Letting go sets held_ to -1, so the next push counts as new.
  if (direction != held_) {
    held_ = direction;
    if (direction >= 0) {
      commands.push_back(static_cast<MenuCommand>(direction));
      next_repeat_ = now + kFirstRepeat;
    }
  } else if (direction >= 0 && now >= next_repeat_) {
    commands.push_back(static_cast<MenuCommand>(direction));
    // Counted from now and not from the time that was due, so late polls do not cause a burst of
    // repeats.
    next_repeat_ = now + kRepeat;
  }
  return commands;
}

// Takes the buttons held at this moment as already seen, so they give no command until released
// and pressed again. The order of the D-pad tests must match Translate's, or a held diagonal would
// look like a new direction.
void PadTranslator::Rearm(uint16_t buttons) {
  buttons_ = buttons;
  held_ = -1;
  if (buttons & kDpadUp) {
    held_ = static_cast<int32_t>(MenuCommand::kUp);
  } else if (buttons & kDpadDown) {
    held_ = static_cast<int32_t>(MenuCommand::kDown);
  } else if (buttons & kDpadLeft) {
    held_ = static_cast<int32_t>(MenuCommand::kLeft);
  } else if (buttons & kDpadRight) {
    held_ = static_cast<int32_t>(MenuCommand::kRight);
  }
  // A direction still held from before never repeats. The next change of direction in Translate
  // sets a finite time again.
  next_repeat_ = std::numeric_limits<double>::infinity();
}

}  // namespace corvale::settings_menu
