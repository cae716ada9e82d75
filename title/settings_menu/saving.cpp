#include "title/settings_menu/saving.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <string>

#include <fmt/format.h>

#include "runtime/app/app.h"
#include "runtime/base/log.h"
#include "runtime/base/paths.h"
#include "runtime/base/settings.h"
#include "title/settings_menu/capture.h"
#include "title/settings_menu/settings_menu.h"

namespace corvale::settings_menu {
namespace {

std::atomic<RestartRequest> g_restart{nullptr};

// Skips leading white space and one sign; true when the sign was a minus.
bool SkipBlanksAndSign(std::string_view& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  text.remove_prefix(i);
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return negative;
}

// A pending text as the settings file stores it for a setting of that type.
std::string StoredText(const qel::SettingBase& setting, const std::string& text) {
  const uint8_t type = setting.GetType();
  if (type == qel::kSettingBool) return text == "1" || text == "true" ? "true" : "false";
  if (type >= 1 && type <= 4) return fmt::format("{}", ReadLeadingInteger(text));  // the integer kinds
  if (type == qel::kSettingDouble) return fmt::format("{}", ReadLeadingDouble(text));
  return text;
}

}  // namespace

int64_t ReadLeadingInteger(std::string_view text) {
  const bool negative = SkipBlanksAndSign(text);
  // Gathered as a negative number, which reaches the lowest value.
  int64_t value = 0;
  constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') break;
    const int digit = c - '0';
    if (value < (kLowest + digit) / 10) {
      value = kLowest;
    } else {
      value = value * 10 - digit;
    }
  }
  if (negative) return value;
  return value == kLowest ? std::numeric_limits<int64_t>::max() : -value;
}

double ReadLeadingDouble(std::string_view text) {
  const bool negative = SkipBlanksAndSign(text);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    // The digits were read; only the magnitude is beyond a double.
    value = std::numeric_limits<double>::infinity();
    for (const char* p = text.data(); p < end; ++p) {
      if (*p == 'e' || *p == 'E') {
        if (p + 1 < end && p[1] == '-') value = 0.0;
        break;
      }
    }
  } else if (error != std::errc()) {
    value = 0.0;
  }
  return negative ? -value : value;
}

bool SaveSettings() {
  const std::filesystem::path path = qel::GetPathSettings().settings_file.GetResolved();
  if (path.empty()) return true;
  // The values that wait for the next start go into the file with the
  // registry's own, in one save: the file is replaced once, by the whole new
  // text (a crash leaves the old file or the new one), and keeps the
  // player's comments.
  std::map<std::string, std::string, std::less<>> next_start;
  for (const auto& [key, text] : GetRegistryBackend().PendingChanges()) {
    const qel::Expected<qel::SettingBase*> found = qel::GetSettingsRegistry().Find(key);
    if (!found || !*found) continue;
    next_start.emplace(key, StoredText(**found, text));
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: kept for the next start: {}={}", key, text);
  }
  const qel::Expected<void> saved = qel::GetSettingsRegistry().Save(path, next_start);
  if (!saved) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "settings_menu: cannot save {}: {}", path.string(),
            ErrorText(saved.error()));
  }
  GetMenuState().save_failed = !saved;
  return static_cast<bool>(saved);
}

void CarryOut(const ActionResult& result, std::string_view cause) {
  if (result.outcome == ActionOutcome::kNone && result.message.empty()) return;
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: {} -> {}", cause,
          result.message.empty() ? std::string_view("-") : std::string_view(result.message));
  MenuState& state = GetMenuState();
  switch (result.outcome) {
    case ActionOutcome::kNone:
      break;
    case ActionOutcome::kChanged:
      SaveSettings();
      break;
    case ActionOutcome::kBeginCapture:
      StartCapture();
      break;
    case ActionOutcome::kRestart: {
      if (!SaveSettings()) {
        QEL_LOG(qel::log::Core(), qel::log::kWarning,
                "settings_menu: not restarting: the {} change(s) waiting for it are not saved", state.model.PendingCount());
        break;
      }
      QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: restarting the app ({} pending change(s))",
              state.model.PendingCount());
      const RestartRequest request = g_restart.load();
      if (request) {
        request();
      } else {
        qel::app::RequestRestart();
      }
      break;
    }
    case ActionOutcome::kClosed:
      state.open.store(false, std::memory_order_release);
      state.swallow.store(true);
      QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: closed");
      break;
  }
}

RestartRequest SetRestartRequestForTesting(RestartRequest request) { return g_restart.exchange(request); }

}  // namespace corvale::settings_menu
