#pragma once

// Path-valued settings and the runtime's own folders.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "runtime/base/setting.h"
#include "runtime/base/settings.h"

namespace qel {

// A setting that holds a path. Its text is the path as written; a relative
// path is resolved against the program's folder when it is used.
class PathSetting final : public Setting<std::filesystem::path> {
 public:
  // What an empty value stands for.
  enum class Empty : uint8_t {
    kNothing,        // no path: it resolves to an empty path
    kProgramFolder,  // the program's folder
  };

  using Setting::Setting;
  // A setting whose default is empty and whose empty value stands for `empty`.
  PathSetting(SettingOwner& owner, std::string_view name, std::string_view description, Empty empty)
      : Setting(owner, name, {}, description), empty_(empty) {}

  // The path in effect, resolved (detail::ResolveSettingPath). An empty value
  // resolves to what it stands for.
  std::filesystem::path GetResolved() const;

 private:
  Empty empty_ = Empty::kNothing;
};

// The runtime's folders and files, section "paths".
class PathSettings final : public SettingOwner {
 public:
  PathSettings();
  ~PathSettings() override;

  PathSetting settings_file;  // the TOML settings file; empty: none
  PathSetting user_folder;    // the player's data
  PathSetting cache_folder;   // shader and pipeline storage and other caches
  PathSetting game_folder;    // the title's game files; empty: none given
};

// The process's path settings, built on first use.
PathSettings& GetPathSettings();

namespace detail {

// The program's folder (where its executable lies), as the system gives it.
// The program stops with a message when the system cannot say.
std::filesystem::path GetExecutableFolder();
// An absolute, normalised path: a relative one is taken from the program's
// folder; an empty one stays empty.
std::filesystem::path ResolveSettingPath(const std::filesystem::path& path);

}  // namespace detail
}  // namespace qel
