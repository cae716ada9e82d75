#include "runtime/base/paths.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "os/files.h"
#include "os/folders.h"
#include "runtime/base/log.h"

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
  // The system is asked once; it does not change while the program runs. A
  // program that cannot find its own folder cannot place any of its files,
  // and guessing (the working folder) would put them somewhere else without a
  // word, so it stops here with the reason.
  static const std::filesystem::path folder = [] {
    std::filesystem::path found = corvale::os::GetExecutableFolder();
    if (found.empty()) {
      const char* message =
          "corvale: the system cannot say which folder holds the program, so its files cannot be found; "
          "start it from its own folder on a local drive\n";
      QEL_LOG(log::Core(), log::kError, "{}", std::string_view(message).substr(0, std::strlen(message) - 1));
      std::fputs(message, stderr);
      std::abort();
    }
    return found;
  }();
  return folder;
}

std::filesystem::path ResolveSettingPath(const std::filesystem::path& path) {
  if (path.empty()) return {};
  // A share's path and a long path keep their root: the C++ library reads
  // them as relative on Windows.
  if (corvale::os::IsFullPath(path)) return corvale::os::PathFromFolder({}, path);
  return corvale::os::PathFromFolder(GetExecutableFolder(), path);
}

}  // namespace detail
}  // namespace qel
