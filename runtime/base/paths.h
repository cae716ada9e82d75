#pragma once

// Path-valued settings and the runtime's own folders.

#include <filesystem>
#include <mutex>
#include <string_view>

#include "runtime/base/settings.h"

namespace qel {

// A setting that holds a path. Its text is the path as written; a relative
// path is resolved against the program's folder when it is used.
class PathSetting final : public SettingBase {
 public:
  PathSetting(SettingOwner& owner, std::string_view name, std::filesystem::path default_value,
              std::string_view description);
  ~PathSetting() override;

  // The path in effect, as written, copied under the setting's lock.
  std::filesystem::path Get() const;
  // The path in effect, resolved (detail::ResolveSettingPath); empty when the
  // setting is empty.
  std::filesystem::path GetResolved() const;
  // Sets the path from code, at layer 1.
  Expected<void> Set(const std::filesystem::path& value);

 protected:
  Expected<void> Store(SettingLayer layer, std::string_view text, CommitKind kind) override;
  std::string RenderValue() const override;
  std::string RenderDefault() const override;
  SettingSnapshot Snapshot() const override;
  void Synchronize() const override;

 private:
  const std::filesystem::path default_;
  std::filesystem::path stored_;
  std::filesystem::path effect_;
  mutable std::mutex lock_;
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
