#include "title/settings_menu/saving.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include <toml++/toml.h>

#include "runtime/app/app.h"
#include "runtime/base/atomic_file.h"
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

// Sets table[name] of the dotted setting name to the pending text in the
// setting's type. False when a part of the name is taken by a value.
bool SetEntry(toml::table& root, const qel::SettingBase& setting, const std::string& text) {
  const std::string& name = setting.GetName();
  toml::table* table = &root;
  size_t start = 0;
  for (size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.', start)) {
    const std::string part = name.substr(start, dot - start);
    start = dot + 1;
    toml::node* node = table->get(part);
    if (!node) node = &table->insert_or_assign(part, toml::table{}).first->second;
    table = node->as_table();
    if (!table) return false;
  }
  const std::string key = name.substr(start);
  const uint8_t type = setting.GetType();
  if (type == qel::kSettingBool) {
    table->insert_or_assign(key, text == "1" || text == "true");
  } else if (type >= 1 && type <= 4) {  // the integer kinds
    table->insert_or_assign(key, ReadLeadingInteger(text));
  } else if (type == qel::kSettingDouble) {
    table->insert_or_assign(key, ReadLeadingDouble(text));
  } else {
    table->insert_or_assign(key, text);
  }
  return true;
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

void SaveSettings() {
  const std::filesystem::path path = qel::GetPathSettings().settings_file.GetResolved();
  if (path.empty()) return;
  const auto warn_unsaved = [&](const qel::Error& error) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "settings_menu: cannot save {}: {}", path.string(),
            ErrorText(error));
  };
  const std::map<std::string, std::string> pending = GetRegistryBackend().PendingChanges();
  if (pending.empty()) {
    if (qel::Expected<void> saved = qel::GetSettingsRegistry().Save(path); !saved) warn_unsaved(saved.error());
    return;
  }

  // The registry's values go to a file beside the settings file first, so
  // that the settings file is replaced once, by the whole new text: a crash
  // leaves the old file or the new one, never one without the pending values.
  // A file there that does not parse goes through the registry's own save
  // first, which moves it aside for the player.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    try {
      (void)toml::parse_file(path.string());
    } catch (const toml::parse_error&) {
      if (qel::Expected<void> saved = qel::GetSettingsRegistry().Save(path); !saved) return warn_unsaved(saved.error());
    }
  }
  std::filesystem::path registry_file = path;
  registry_file += ".menu-save";
  const auto remove_registry_file = [&] { std::filesystem::remove(registry_file, ec); };
  if (qel::Expected<void> saved = qel::GetSettingsRegistry().Save(registry_file); !saved) {
    remove_registry_file();
    return warn_unsaved(saved.error());
  }
  toml::table root;
  try {
    root = toml::parse_file(registry_file.string());
  } catch (const toml::parse_error& error) {
    remove_registry_file();
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "settings_menu: cannot read back {}: {}", path.string(),
            error.description());
    return;
  }
  remove_registry_file();
  for (const auto& [key, text] : pending) {
    const qel::Expected<qel::SettingBase*> found = qel::GetSettingsRegistry().Find(key);
    if (!found || !*found) continue;
    if (!SetEntry(root, **found, text)) {
      // The registry keeps keys and sections apart, so only a file changed
      // behind its back gets here.
      QEL_LOG(qel::log::Core(), qel::log::kWarning, "settings_menu: {} clashes with a value in {}; not kept", key,
              path.string());
      continue;
    }
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: kept for the next start: {}={}", key, text);
  }
  std::ostringstream out;
  out << root << "\n";
  if (!qel::WriteFileAtomically(path, out.str())) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "settings_menu: cannot write {}", path.string());
  }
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
      SaveSettings();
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
