#include "launcher/launcher_main.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "runtime/base/log.h"
#include "runtime/base/paths.h"

namespace corvale::launcher {

InstallerSettings::InstallerSettings()
    : qel::SettingOwner("installer"),
      run_wizard(*this, "run_wizard", false,
                 "Open the install wizard on the next start, to change where the game files are, reinstall or repair",
                 {}, qel::kApplyAfterRestart),
      verify_on_next_start(*this, "verify_on_next_start", false,
                           "Check every game file against the known-good hashes on the next start (a few minutes on a "
                           "hard disk)",
                           {}, qel::kApplyAfterRestart) {}

InstallerSettings::~InstallerSettings() = default;

InstallerSettings& InstallerSettings::Instance() {
  static InstallerSettings settings;
  return settings;
}

UpdaterSettings::UpdaterSettings()
    : qel::SettingOwner("updater"),
      check_on_startup(*this, "check_on_startup", true,
                       "Check GitHub for a new version when the game starts. Only GitHub is contacted"),
      channel(*this, "channel", "stable", "Which versions to offer: stable releases, or beta test versions too",
              {"stable", "beta"}, qel::kApplyAtOnce),
      check_interval_hours(*this, "check_interval_hours", 6, "Hours to wait between update checks"),
      keep_previous_version(*this, "keep_previous_version", true,
                            "Keep the previous version after an update, so it can be rolled back"),
      rollback_on_next_start(*this, "rollback_on_next_start", false, "Go back to the previous version on the next start",
                             {}, qel::kApplyAfterRestart) {
  check_interval_hours.EditConstraints().SetRange(1.0, 168.0);
}

UpdaterSettings::~UpdaterSettings() = default;

UpdaterSettings& UpdaterSettings::Instance() {
  static UpdaterSettings settings;
  return settings;
}

PrecompileDebugSettings::PrecompileDebugSettings()
    : qel::SettingOwner("corvale_debug"),
      precompile_skip_after_ms(
          *this, "precompile_skip_after_ms", 0,
          "Press the shaders screen's Skip this many ms after the title launch, 0 for never (headless tests)"),
      precompile_screen_hold_ms(*this, "precompile_screen_hold_ms", 0,
                                "Keep the shaders screen drawn this many ms after the title launch, 0 for normal "
                                "(input checks on a fast machine)") {
  for (qel::Setting<int>* setting : {&precompile_skip_after_ms, &precompile_screen_hold_ms}) {
    setting->EditConstraints().SetRange(0.0, 600000.0);
    setting->EditConstraints().debug = true;
  }
}

PrecompileDebugSettings::~PrecompileDebugSettings() = default;

PrecompileDebugSettings& PrecompileDebugSettings::Instance() {
  static PrecompileDebugSettings settings;
  return settings;
}

namespace {

struct LauncherFolders {
  bool portable = false;
  std::filesystem::path config;
  std::filesystem::path data;
};

std::filesystem::path FromEnvironment(const char* variable, const char* below_home) {
  if (const char* value = std::getenv(variable); value && *value && std::filesystem::path(value).is_absolute()) {
    return value;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return {};
  return std::filesystem::path(home) / below_home;
}

// The player's folders, or the program's own when "portable.txt" or
// "corvale.toml" lies beside it (or a folder cannot be found).
LauncherFolders FindFolders() {
  const std::filesystem::path program = qel::detail::GetExecutableFolder();
  std::error_code ec;
  if (std::filesystem::exists(program / "portable.txt", ec) || std::filesystem::exists(program / "corvale.toml", ec)) {
    return {true, program, program};
  }
  const std::filesystem::path roaming = FromEnvironment("XDG_CONFIG_HOME", ".config");
  const std::filesystem::path local = FromEnvironment("XDG_DATA_HOME", ".local/share");
  if (roaming.empty() || local.empty()) return {false, program, program};
  return {false, roaming / "CorvalePC", local / "CorvalePC"};
}

}  // namespace

qel::Expected<void> RegisterLauncherSettings(qel::SettingsRegistry& registry, qel::app::App& app) {
  for (qel::SettingOwner* owner : {static_cast<qel::SettingOwner*>(&InstallerSettings::Instance()),
                                   static_cast<qel::SettingOwner*>(&UpdaterSettings::Instance()),
                                   static_cast<qel::SettingOwner*>(&PrecompileDebugSettings::Instance())}) {
    if (qel::Expected<void> registered = registry.Register(*owner); !registered) return registered;
  }
  const LauncherFolders folders = FindFolders();
  std::error_code ec;
  const std::filesystem::file_status install_record = std::filesystem::status(folders.config / "install.toml", ec);
  if (ec || !std::filesystem::exists(install_record)) OpenWindowed(app.GetUI());
  if (folders.portable) return {};
  const std::pair<qel::PathSetting*, std::filesystem::path> paths[] = {
      {&app.config_folder, folders.config},
      {&app.log_folder, folders.data / "logs"},
      {&qel::GetPathSettings().user_folder, folders.config / "user"},
      {&qel::GetPathSettings().cache_folder, folders.data / "cache"},
  };
  for (const auto& [setting, path] : paths) {
    if (qel::Expected<void> set = setting->SetText(qel::kLayerProgram, qel::detail::RenderSetting(path)); !set) {
      return set;
    }
  }
  return {};
}

void RunStartupUpdatesWith(LauncherWindow&) {}

void PrepareShaderCaches(LauncherWindow&) {}

int Main(qel::app::TitleApp& app, const qel::CLIArgList& args) {
  if (args.Has("delete-game-files")) {
    std::fprintf(stderr, "corvale: deleting the game files is not available in this build; nothing was deleted\n");
    return kExitDeleteRefused;
  }
  if (qel::Expected<void> initialized = app.Init(args); !initialized) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "launcher: the application did not start: {}",
            initialized.error().message);
    const int code = app.Shutdown();
    return code != 0 ? code : qel::app::kExitInitFailed;
  }
  LauncherWindow window(app.GetUI());
  RunStartupUpdatesWith(window);
  PrepareShaderCaches(window);
  window.HandToGame();
  if (qel::Expected<void> launched = app.LaunchTitle(); !launched) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "launcher: the title did not launch: {}", launched.error().message);
    const int code = app.Shutdown();
    return code != 0 ? code : kExitLaunchFailed;
  }
  app.Run();
  return app.Shutdown();
}

}  // namespace corvale::launcher
