#include "runtime/base/paths.h"

#include <system_error>
#include <utility>

namespace qel {

PathSetting::PathSetting(SettingOwner& owner, std::string_view name, std::filesystem::path default_value,
                         std::string_view description)
    : SettingBase(owner, name, kSettingString, description),
      default_(std::move(default_value)),
      stored_(default_),
      effect_(default_) {}

PathSetting::~PathSetting() = default;

std::filesystem::path PathSetting::Get() const {
  std::lock_guard lock(lock_);
  return effect_;
}

std::filesystem::path PathSetting::GetResolved() const { return detail::ResolveSettingPath(Get()); }

Expected<void> PathSetting::Set(const std::filesystem::path& value) {
  return SetFromCode(detail::RenderSetting(value));
}

Expected<void> PathSetting::Store(SettingLayer layer, std::string_view text, CommitKind kind) {
  std::filesystem::path parsed;
  if (!detail::ParseSetting(text, parsed)) return StoreFailed(text, kind);
  bool apply = false;
  {
    std::unique_lock lock(lock_);
    if (Expected<void> admitted = Admit(layer, kind); !admitted) return admitted;
    const std::string parsed_text = detail::RenderSetting(parsed);
    const bool changed = parsed_text != detail::RenderSetting(stored_);
    const bool differs = parsed_text != detail::RenderSetting(effect_);
    stored_ = std::move(parsed);
    apply = FinishCommit(layer, kind, changed, differs);
    if (apply) {
      effect_ = stored_;
      AdvanceGeneration();
    }
  }
  if (apply) Notify();
  return {};
}

std::string PathSetting::RenderValue() const {
  std::lock_guard lock(lock_);
  return detail::RenderSetting(stored_);
}

std::string PathSetting::RenderDefault() const { return detail::RenderSetting(default_); }

SettingSnapshot PathSetting::Snapshot() const {
  std::lock_guard lock(lock_);
  return {GetLayer(), detail::RenderSetting(stored_)};
}

void PathSetting::Synchronize() const { std::lock_guard lock(lock_); }

PathSettings::PathSettings()
    : SettingOwner("paths"),
      settings_file(*this, "settings_file", {}, "The settings file (TOML). Empty: settings are neither read nor saved"),
      user_folder(*this, "user", "user", "Folder of the player's data"),
      cache_folder(*this, "cache", "cache", "Folder of the shader and pipeline storage and other caches") {
  settings_file.EditConstraints().apply_timing = kApplyAtStart;
  user_folder.EditConstraints().apply_timing = kApplyAtStart;
  cache_folder.EditConstraints().apply_timing = kApplyAtStart;
}

PathSettings::~PathSettings() = default;

PathSettings& GetPathSettings() {
  static PathSettings settings;
  return settings;
}

namespace detail {

std::filesystem::path GetExecutableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path();
  std::filesystem::path current = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path("/") : current;
}

std::filesystem::path ResolveSettingPath(const std::filesystem::path& path) {
  if (path.empty()) return {};
  if (path.is_absolute()) return path.lexically_normal();
  return (GetExecutableFolder() / path).lexically_normal();
}

}  // namespace detail
}  // namespace qel
