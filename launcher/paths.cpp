/*
 * Works out where the launcher keeps its files and names the fixed entries under those folders.
 * ResolveDataFolders gives the first answer, which a settings file beside the executable and then
 * the fallback for an empty folder can replace, in that order. The join helpers at the end build
 * on the finished result, so they follow whichever choice was made. FolderEnvironmentNotes stands
 * apart: it reads the environment itself and only returns sentences.
 */
#include "launcher/paths.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/shaders.h"
#include "os/folders.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

LauncherPaths BuildLauncherPaths() { return BuildLauncherPaths(os::GetExecutableFolder()); }

LauncherPaths BuildLauncherPaths(const fs::path& exe_folder) {
  LauncherPaths paths = ResolveDataFolders(exe_folder);
  // Tested after the resolve because it overwrites both folders that call filled in; a result that
  // is already portable is kept as it is.
  if (!paths.portable && Exists(JoinWidePath(exe_folder, kSettingsFileName))) {
    paths.portable = true;
    paths.config_folder = exe_folder;
    paths.data_folder = exe_folder;
  }
  // One empty folder moves both: with a config folder but no data folder, config_folder is
  // overwritten too, so the install record and the logs stay together.
  if (paths.config_folder.empty() || paths.data_folder.empty()) {
    paths.config_folder = exe_folder;
    paths.data_folder = exe_folder;
  }
  return paths;
}

std::vector<std::string> FolderEnvironmentNotes() {
#if defined(_WIN32)
  return {};
#else
  std::vector<std::string> notes;
  const char* home = std::getenv("HOME");
  const std::optional<fs::path> account = os::GetKnownFolder(os::KnownFolder::kHome);
  // The null test must come first, since home[0] is read here and in the next branch.
  if (home == nullptr || home[0] == '\0') {
    // Without HOME the system's user records name the home folder.
    const std::string what = home == nullptr ? "HOME is not set" : "HOME is empty";
    notes.push_back(account ? fmt::format("{}, so the home folder of your account, {}, is used", what, account->string())
                            : fmt::format("{}, and your account names no home folder either", what));
  } else if (home[0] != '/') {
    notes.push_back(fmt::format(
        "HOME is \"{}\", which is not a full path, so it is not used{}", home,
        account ? fmt::format(": the home folder of your account, {}, is used in its place", account->string())
                : std::string(", and your account names no home folder either")));
  }
  // The base folders the launcher's own folders are in: a value that is no
  // full path is passed over for the one under the home folder.
  for (const auto& [name, folder] : {std::pair{"XDG_CONFIG_HOME", os::KnownFolder::kRoamingAppData},
                                     std::pair{"XDG_DATA_HOME", os::KnownFolder::kLocalAppData}}) {
    const char* value = std::getenv(name);
    // Unset, empty and full-path values give no note: "/data" is passed over, "data" is reported.
    if (value == nullptr || value[0] == '\0' || value[0] == '/') continue;
    const std::optional<fs::path> used = os::GetKnownFolder(folder);
    notes.push_back(fmt::format("{} is \"{}\", which is not a full path, so it is not used{}", name, value,
                                used ? fmt::format(": {} is used in its place", used->string())
                                     : std::string(", and there is no home folder to use in its place either")));
  }
  return notes;
#endif
}

fs::path InstallRecordPath(const LauncherPaths& paths) { return JoinWidePath(paths.config_folder, "install.toml"); }
fs::path InstanceLockPath(const LauncherPaths& paths) { return JoinWidePath(paths.config_folder, "running.lock"); }
fs::path UserFolder(const LauncherPaths& paths) { return JoinWidePath(paths.config_folder, "user"); }
fs::path LogsFolder(const LauncherPaths& paths) { return JoinWidePath(paths.data_folder, "logs"); }
fs::path CacheFolder(const LauncherPaths& paths) { return JoinWidePath(paths.data_folder, "cache"); }
// Built from the shader cache folder, not from CacheFolder, so the lock stays with the cache
// wherever ShaderPaths puts it.
fs::path PrepareLockPath(const ShaderPaths& shaders) { return JoinWidePath(shaders.cache, ".prepare.lock"); }

}  // namespace corvale::launcher
