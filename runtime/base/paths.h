#pragma once

// Path-valued settings and the runtime's own folders.

#include <filesystem>

#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace qel {

// A setting that holds a path. Its text is the path as written; a relative
// path is resolved against the program's folder when it is used.
class PathSetting final : public Setting<std::filesystem::path> {
 public:
  using Setting::Setting;

  // The path in effect, resolved (detail::ResolveSettingPath); empty when the
  // setting is empty.
  std::filesystem::path GetResolved() const;
};

// The runtime's folders and files, section "paths".
class PathSettings final : public SettingOwner {
 public:
  PathSettings();
  ~PathSettings() override;

  PathSetting settings_file;  // the TOML settings file; empty: none
  PathSetting user_folder;    // the player's data
  PathSetting cache_folder;   // shader and pipeline storage and other caches
};

// The process's path settings, built on first use.
PathSettings& GetPathSettings();

namespace detail {

// The program's folder (where its executable lies).
std::filesystem::path GetExecutableFolder();
// An absolute, normalised path: a relative one is taken from the program's
// folder; an empty one stays empty.
std::filesystem::path ResolveSettingPath(const std::filesystem::path& path);

}  // namespace detail
}  // namespace qel
