#include "launcher/paths.h"

#include <cstdlib>
#include <optional>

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
  if (!paths.portable && Exists(JoinWidePath(exe_folder, kSettingsFileName))) {
    paths.portable = true;
    paths.config_folder = exe_folder;
    paths.data_folder = exe_folder;
  }
  if (paths.config_folder.empty() || paths.data_folder.empty()) {
    paths.config_folder = exe_folder;
    paths.data_folder = exe_folder;
  }
  return paths;
}

std::string IgnoredHomeNote() {
#if defined(_WIN32)
  return {};
#else
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0' || home[0] == '/') return {};
  const std::optional<fs::path> used = os::GetKnownFolder(os::KnownFolder::kHome);
  return fmt::format("HOME is \"{}\", which is not a full path, so it is not used{}", home,
                     used ? fmt::format(": the home folder of your account, {}, is used in its place", used->string())
                          : std::string(", and your account names no home folder either"));
#endif
}

fs::path InstallRecordPath(const LauncherPaths& paths) { return JoinWidePath(paths.config_folder, "install.toml"); }
fs::path InstanceLockPath(const LauncherPaths& paths) { return JoinWidePath(paths.config_folder, "running.lock"); }
fs::path UserFolder(const LauncherPaths& paths) { return JoinWidePath(paths.config_folder, "user"); }
fs::path LogsFolder(const LauncherPaths& paths) { return JoinWidePath(paths.data_folder, "logs"); }
fs::path CacheFolder(const LauncherPaths& paths) { return JoinWidePath(paths.data_folder, "cache"); }
fs::path PrepareLockPath(const ShaderPaths& shaders) { return JoinWidePath(shaders.cache, ".prepare.lock"); }

}  // namespace corvale::launcher
