/*
 * Reads and changes settings by key from two sources, the registry and the pending_ map. SetText
 * asks GetApplyKind which one a new text goes to; GetText and IsRestartPending look in pending_
 * first and then in the registry. Reset turns into a SetText of the default where a menu default
 * or a next-start setting is involved, and is left to the registry otherwise. SameSettingText
 * decides whether two texts differ at all, so another spelling of the running value leaves no
 * pending entry. lock_ is held around pending_ alone and released before the registry is called.
 */
#include "title/settings_menu/backend.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "runtime/base/log.h"
#include "runtime/base/settings.h"
#include "title/settings_menu/settings_menu.h"

namespace corvale::settings_menu {
namespace {

qel::SettingBase* FindSetting(std::string_view key) {
  qel::Expected<qel::SettingBase*> found = qel::GetSettingsRegistry().Find(key);
  return found ? *found : nullptr;
}

// Exact lower-case words only: "True" or "yes" gives nothing, and SameSettingText then falls back
// to comparing bytes.
std::optional<bool> ParseTruth(std::string_view text) {
  if (text == "1" || text == "true") return true;
  if (text == "0" || text == "false") return false;
  return std::nullopt;
}

// Vibration was switched off: the pad motors must stop. The debug stall holds
// the UI thread first, to show that the stop does not wait for it.
void RequestMotorsOff(std::atomic<bool>& flag) {
  const int stall_ms = GetSettingsMenuSettings().debug_ui_stall_ms.Get();
  // Posted, not waited for: the caller may hold the menu lock, which the
  // stall takes on the UI thread.
  if (qel::ui::IUISystem* ui = GetMenuUiSystem(); stall_ms > 0 && ui) {
    ui->PostToUIThread([stall_ms] { DebugStall(stall_ms); });
  }
  // The release store pairs with the exchange in TakeMotorsOffRequest, which clears the flag, so
  // several requests before one take count as one.
  flag.store(true, std::memory_order_release);
}

}  // namespace

// The result is a view into the caller's text and must not outlive it. For " a b " first is 1 and
// the last non-blank is 3, so three characters remain; inner blanks stay. A text of blanks alone
// returns early, as there is no first character to count from.
std::string_view TrimSettingText(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<double> ParseSettingNumber(std::string_view text) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no leading blanks, so callers trim first. The end check refuses a number with
  // something after it, such as "12px", and isfinite refuses "inf" and "nan", which from_chars
  // accepts.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

const MenuDefault* FindMenuDefault(std::string_view key) {
  const auto found =
      std::find_if(kMenuDefaults.begin(), kMenuDefaults.end(), [key](const MenuDefault& entry) { return entry.key == key; });
  return found == kMenuDefaults.end() ? nullptr : &*found;
}

bool SameSettingText(std::string_view a, std::string_view b) {
  a = TrimSettingText(a);
  b = TrimSettingText(b);
  const std::optional<double> x = ParseSettingNumber(a);
  const std::optional<double> y = ParseSettingNumber(b);
  // Numbers come before truth values, so "1" and "1.0" are the same here. "1" against "true" has
  // only one number and is settled by ParseTruth below; "2" against "true" is neither and compares
  // as bytes.
  if (x && y) return std::abs(*x - *y) <= 1e-9 * std::max({1.0, std::abs(*x), std::abs(*y)});
  const std::optional<bool> p = ParseTruth(a);
  const std::optional<bool> q = ParseTruth(b);
  if (p && q) return *p == *q;
  return a == b;
}

bool RegistryBackend::Exists(std::string_view key) const { return FindSetting(key) != nullptr; }

std::string RegistryBackend::GetText(std::string_view key) const {
  {
    std::lock_guard lock(lock_);
    if (const auto found = pending_.find(key); found != pending_.end()) return found->second;
  }
  const qel::SettingBase* setting = FindSetting(key);
  return setting ? setting->GetText() : std::string();
}

bool RegistryBackend::SetText(std::string_view key, std::string_view text) {
  qel::SettingBase* setting = FindSetting(key);
  if (!setting || setting->GetLayer() == qel::kLayerCommandLine) return false;
  // The running program must not see this change, so the registry only checks the text, and a bad
  // one is refused now instead of at the next start.
  if (GetApplyKind(key) == ApplyKind::kNextStart) {
    if (!setting->Check(text)) return false;
    const std::string running = setting->GetText();
    std::lock_guard lock(lock_);
    // Choosing the running value again withdraws the pending change: with "2" running and "3"
    // pending, setting "2.0" erases the entry.
    if (SameSettingText(text, running)) {
      if (const auto found = pending_.find(key); found != pending_.end()) pending_.erase(found);
    } else {
      pending_.insert_or_assign(std::string(key), std::string(text));
    }
    return true;
  }
  if (qel::Expected<void> set = setting->SetText(qel::kLayerPlayer, text); !set) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "settings_menu: {} refused '{}': {}", key, text,
            ErrorText(set.error()));
    return false;
  }
  // Reached only once the registry has taken the text. "0" counts as off too, by truth value.
  if (key == "hid.vibration" && SameSettingText(text, "false")) RequestMotorsOff(motors_off_);
  return true;
}

std::string RegistryBackend::GetDefaultText(std::string_view key) const {
  // The menu default wins over the registry's own, so gpu.resolution_scale_x resets to "2"
  // whatever default the registry holds.
  if (const MenuDefault* menu_default = FindMenuDefault(key)) return std::string(menu_default->value);
  const qel::SettingBase* setting = FindSetting(key);
  return setting ? setting->GetDefaultText() : std::string();
}

bool RegistryBackend::Reset(std::string_view key) {
  const qel::SettingBase* setting = FindSetting(key);
  if (!setting) return false;
  // Only an unknown key is refused here. A setting from the command line is
  // refused by SetText on the paths that go through it; the registry's reset
  // takes it back to its default like any other (the menu never resets a
  // locked row).
  const std::string default_text = GetDefaultText(key);
  const bool has_menu_default = FindMenuDefault(key) != nullptr;
  if (has_menu_default || GetApplyKind(key) == ApplyKind::kNextStart) {
    const qel::SettingSnapshot snapshot = setting->GetSnapshot();
    // The program layer already supplies the default, so only a pending change has to go. Going on
    // to SetText could store the same value again at the player's layer.
    if (has_menu_default && snapshot.layer == qel::kLayerProgram && SameSettingText(snapshot.text, default_text)) {
      std::lock_guard lock(lock_);
      if (const auto found = pending_.find(key); found != pending_.end()) pending_.erase(found);
      return true;
    }
    // For a next-start setting this makes the default the pending text, or drops the pending entry
    // if the default is what runs now.
    return SetText(key, default_text);
  }
  if (qel::Expected<void> reset = qel::GetSettingsRegistry().Reset(key); !reset) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "settings_menu: reset of {} refused: {}", key,
            ErrorText(reset.error()));
    return false;
  }
  return true;
}

ApplyKind RegistryBackend::GetApplyKind(std::string_view key) const {
  const qel::SettingBase* setting = FindSetting(key);
  if (!setting) return ApplyKind::kNow;
  // A frozen setting is kNextStart whatever its timing says, which makes SetText keep its new text
  // in pending_ instead of handing it to the registry. An unknown key gets kNow above, so it earns
  // no restart tag.
  switch (setting->GetConstraints().apply_timing) {
    case qel::kApplyAtStart:
    case qel::kApplyNextStart:
      return ApplyKind::kNextStart;
    case qel::kApplyAfterRestart:
      return setting->IsFrozen() ? ApplyKind::kNextStart : ApplyKind::kAfterRestart;
    default:
      return setting->IsFrozen() ? ApplyKind::kNextStart : ApplyKind::kNow;
  }
}

bool RegistryBackend::IsRestartPending(std::string_view key) const {
  {
    std::lock_guard lock(lock_);
    if (pending_.contains(key)) return true;
  }
  const qel::SettingBase* setting = FindSetting(key);
  return setting && setting->IsRestartPending();
}

bool RegistryBackend::IsLocked(std::string_view key) const {
  const qel::SettingBase* setting = FindSetting(key);
  return setting && setting->GetLayer() == qel::kLayerCommandLine;
}

// The tests run in the order SetText makes them. The reason is a view into the checked result, so
// it is copied into a string before that result goes away.
std::string RegistryBackend::WhyRefused(std::string_view key, std::string_view text) const {
  const qel::SettingBase* setting = FindSetting(key);
  if (!setting) return "no setting has this key";
  if (setting->GetLayer() == qel::kLayerCommandLine) return "it is set on the command line";
  qel::Expected<void> checked = setting->Check(text);
  if (checked) return {};
  // The message names the key, which the menu's own message gives already.
  std::string_view reason = checked.error().message;
  if (reason.starts_with(key) && reason.substr(key.size()).starts_with(": ")) reason.remove_prefix(key.size() + 2);
  return std::string(reason);
}

std::map<std::string, std::string> RegistryBackend::PendingChanges() const {
  std::lock_guard lock(lock_);
  return {pending_.begin(), pending_.end()};
}

RegistryBackend& GetRegistryBackend() {
  static RegistryBackend backend;
  return backend;
}

}  // namespace corvale::settings_menu
