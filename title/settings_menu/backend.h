#pragma once

// The PC Settings menu's view of the settings: read, change, reset and
// classify a setting by its full key. RegistryBackend works over the process's
// settings registry and keeps the values chosen for settings that take effect
// only at the next start: the menu shows them as set and the save writes them
// to the settings file, but the running program never sees them.

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvale::settings_menu {

enum class ApplyKind : uint8_t {
  kNow = 0,           // the change applies at once
  kAfterRestart = 1,  // the registry takes it now; it takes effect after a restart
  kNextStart = 2,     // kept as a pending change; only the settings file gets it
};

struct MenuDefault {
  std::string_view key;
  std::string_view value;
};

// The title's built-in defaults, set at the program's layer at start-up; for
// the menu they are these settings' defaults.
inline constexpr std::array<MenuDefault, 7> kMenuDefaults = {{
    {"gpu.d3d12.render_target_path", "rtv"},
    {"gpu.xenos.depth_bias_shader_offset", "true"},
    {"gpu.resolution_scale_x", "2"},
    {"gpu.resolution_scale_y", "2"},
    {"gpu.anisotropic_override", "5"},
    {"gpu.xenos.texture_cache_memory_limit_render_to_texture", "128"},
    {"gpu.xenos.precompile_hold_title", "true"},
}};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool Exists(std::string_view key) const = 0;
  // The pending value, else the value; empty for an unknown key.
  virtual std::string GetText(std::string_view key) const = 0;
  // False when refused (unknown, locked, or a text the setting refuses).
  virtual bool SetText(std::string_view key, std::string_view text) = 0;
  virtual std::string GetDefaultText(std::string_view key) const = 0;
  virtual bool Reset(std::string_view key) = 0;
  virtual ApplyKind GetApplyKind(std::string_view key) const = 0;
  virtual bool IsRestartPending(std::string_view key) const = 0;
  // Set on the command line: the menu changes nothing of it.
  virtual bool IsLocked(std::string_view key) const = 0;
  // Why SetText refuses `text` for `key` (a text the setting cannot hold says
  // what it takes); empty when it would take it.
  virtual std::string WhyRefused(std::string_view key, std::string_view text) const = 0;
};

class RegistryBackend final : public Backend {
 public:
  bool Exists(std::string_view key) const override;
  std::string GetText(std::string_view key) const override;
  bool SetText(std::string_view key, std::string_view text) override;
  std::string GetDefaultText(std::string_view key) const override;
  bool Reset(std::string_view key) override;
  ApplyKind GetApplyKind(std::string_view key) const override;
  bool IsRestartPending(std::string_view key) const override;
  bool IsLocked(std::string_view key) const override;
  std::string WhyRefused(std::string_view key, std::string_view text) const override;

  // A copy of the pending changes, for the save (which runs on another thread).
  std::map<std::string, std::string> PendingChanges() const;
  // Keeps `text` for `key` as it is, unchecked (tests of the save).
  void SetPendingForTesting(std::string key, std::string text) {
    std::lock_guard lock(lock_);
    pending_.insert_or_assign(std::move(key), std::move(text));
  }
  // Forgets every pending change (tests).
  void ClearPendingForTesting() {
    std::lock_guard lock(lock_);
    pending_.clear();
  }
  // True once after vibration was switched off: the pad motors must stop.
  bool TakeMotorsOffRequest() { return motors_off_.exchange(false, std::memory_order_acq_rel); }

 private:
  mutable std::mutex lock_;  // guards pending_ only; the registry is called without it
  std::map<std::string, std::string, std::less<>> pending_;
  std::atomic<bool> motors_off_{false};
};

// The menu's one back end.
RegistryBackend& GetRegistryBackend();

// Whether two setting texts mean the same value: trimmed of blanks, numbers
// compare within 1e-9 of the larger magnitude (at least 1), "0"/"1"/"false"/
// "true" by truth value, anything else byte for byte.
bool SameSettingText(std::string_view a, std::string_view b);

// A setting's text without the spaces and tabs around it.
std::string_view TrimSettingText(std::string_view text);
// The whole text as a finite decimal number (fixed or exponent form), or
// nothing.
std::optional<double> ParseSettingNumber(std::string_view text);

// The menu default of a key, or nothing.
const MenuDefault* FindMenuDefault(std::string_view key);

}  // namespace corvale::settings_menu
