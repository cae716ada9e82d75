#pragma once

// The launcher's settings sections: "installer", "updater" and the launcher's
// two keys of the shared "corvale_debug" section.

#include <string>

#include "launcher/updater/build_settings.h"
#include "runtime/base/settings.h"
#include "runtime/base/setting.h"

namespace corvale::launcher {

class InstallerSettings : public qel::SettingOwner {
 public:
  static InstallerSettings& Instance();

  qel::Setting<bool> run_wizard;
  qel::Setting<bool> verify_on_next_start;

 private:
  InstallerSettings();
};

class UpdaterSettings : public qel::SettingOwner {
 public:
  // Where the files of the latest release are downloaded from; "update.toml"
  // is fetched from this folder. A build setting (CORVALE_FEED_URL).
  static constexpr const char* kDefaultFeedUrl = build::kDefaultFeedUrl.data();

  static UpdaterSettings& Instance();

  qel::Setting<bool> check_on_startup;
  qel::Setting<std::string> channel;
  qel::Setting<int> check_interval_hours;
  qel::Setting<bool> keep_previous_version;
  qel::Setting<bool> rollback_on_next_start;
  qel::Setting<std::string> skipped_version;
  qel::Setting<std::string> feed_url;

 private:
  UpdaterSettings();
};

// A save's failure as the player reads it on a page: the save's words
// without the log's "settings: ", from a capital, as a sentence.
std::string SaveFailureSentence(std::string failure);

class PrecompileDebugSettings : public qel::SettingOwner {
 public:
  static PrecompileDebugSettings& Instance();

  qel::Setting<int> precompile_skip_after_ms;
  qel::Setting<int> precompile_screen_hold_ms;

 private:
  PrecompileDebugSettings();
};

}  // namespace corvale::launcher
