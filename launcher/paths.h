#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvale::launcher {

struct ShaderPaths;

// The launcher's folders, worked out at every start.
struct LauncherPaths {
  std::filesystem::path exe_folder;     // the folder of the running executable
  bool portable = false;                // everything is kept beside the executable
  std::filesystem::path config_folder;  // install record, settings file, user folder
  std::filesystem::path data_folder;    // logs, caches, default game copies

  friend bool operator==(const LauncherPaths&, const LauncherPaths&) = default;
};

// The settings file; one beside the executable makes the launcher portable.
inline constexpr std::string_view kSettingsFileName = "corvale.toml";
// The launcher's folder under the roaming and the local application-data folders.
inline constexpr std::string_view kAppFolderName = "CorvalePC";

// The launcher's folders for the running executable. Cannot fail: a folder
// that cannot be found falls back to the executable's folder. Gives the same
// result every time within one process.
LauncherPaths BuildLauncherPaths();

// The same for an executable in `exe_folder`:
// - "portable.txt" beside it (file or folder): portable, both folders are it;
// - else a "corvale.toml" beside it: the same;
// - else the roaming and local application-data folders, each with "CorvalePC";
//   when either of those cannot be found, both folders are the executable's
//   folder (and the launcher is not portable).
LauncherPaths BuildLauncherPaths(const std::filesystem::path& exe_folder);

// What a start says in its log of the environment the system's folder rules
// read where it is not what they take: a HOME that is set but is no full
// path (not used), or none (the home folder of the account, from the
// system's user records, or none at all, is used); an XDG_CONFIG_HOME or
// XDG_DATA_HOME that is no full path (not used: the folder used in its
// place, or that there is none). One sentence each; none for an
// environment they take as it is, and on Windows.
std::vector<std::string> FolderEnvironmentNotes();

// Fixed names under the folders; pure joins.
std::filesystem::path InstallRecordPath(const LauncherPaths& paths);  // config_folder/install.toml
std::filesystem::path InstanceLockPath(const LauncherPaths& paths);   // config_folder/running.lock
std::filesystem::path UserFolder(const LauncherPaths& paths);         // config_folder/user
std::filesystem::path LogsFolder(const LauncherPaths& paths);         // data_folder/logs
std::filesystem::path CacheFolder(const LauncherPaths& paths);        // data_folder/cache
std::filesystem::path PrepareLockPath(const ShaderPaths& shaders);    // the shader cache folder/.prepare.lock

}  // namespace corvale::launcher
