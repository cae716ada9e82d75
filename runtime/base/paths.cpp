#include "runtime/base/paths.h"

#include <system_error>
#include <utility>

namespace qel {

std::filesystem::path PathSetting::GetResolved() const {
  std::filesystem::path resolved = detail::ResolveSettingPath(Get());
  if (resolved.empty() && empty_ == Empty::kProgramFolder) return detail::GetExecutableFolder();
  return resolved;
}

PathSettings::PathSettings()
    : SettingOwner("paths"),
      settings_file(*this, "settings_file", {}, "The settings file (TOML). Empty: settings are neither read nor saved"),
      user_folder(*this, "user", "user", "Folder of the player's data"),
      cache_folder(*this, "cache", "cache", "Folder of the shader and pipeline storage and other caches"),
      game_folder(*this, "game_folder", {},
                  "Folder of the game's files. Set it to play from a folder of your own; empty: the installed copy") {
  settings_file.EditConstraints().apply_timing = kApplyAtStart;
  user_folder.EditConstraints().apply_timing = kApplyAtStart;
  cache_folder.EditConstraints().apply_timing = kApplyAtStart;
  game_folder.EditConstraints().apply_timing = kApplyAtStart;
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
