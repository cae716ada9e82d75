#include "launcher/launcher_main.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "runtime/base/log.h"
#include "launcher/log.h"
#include "launcher/paths.h"
#include "launcher/install/install_record.h"
#include "launcher/shader_prep/screens/precompile_screen.h"
#include "launcher/shader_prep/screens/prepare_at_launch.h"
#include "launcher/updater/pending.h"
#include "launcher/updater/startup.h"
#include "launcher/updater/update_threads.h"
#include "launcher/updater/version.h"
#include "launcher/removal/delete_game_files.h"
#include "runtime/base/paths.h"
#include "runtime/base/utility.h"

namespace corvale::launcher {

qel::Expected<void> RegisterLauncherSettings(qel::SettingsRegistry& registry, qel::app::App& app) {
  for (qel::SettingOwner* owner : {static_cast<qel::SettingOwner*>(&InstallerSettings::Instance()),
                                   static_cast<qel::SettingOwner*>(&UpdaterSettings::Instance()),
                                   static_cast<qel::SettingOwner*>(&PrecompileDebugSettings::Instance())}) {
    if (qel::Expected<void> registered = registry.Register(*owner); !registered) return registered;
  }
  const LauncherPaths folders = BuildLauncherPaths();
  std::error_code ec;
  const std::filesystem::file_status install_record = std::filesystem::status(InstallRecordPath(folders), ec);
  if (ec || !std::filesystem::exists(install_record)) OpenWindowed(app.GetUI());
  // The settings file lives in the config folder, which is the program's
  // folder when the launcher is portable. The runtime reads it right after
  // this; the wizard phase and the updater save to it.
  if (qel::Expected<void> set = qel::GetPathSettings().settings_file.SetText(
          qel::kLayerProgram, qel::detail::RenderSetting(folders.config_folder / kSettingsFileName));
      !set) {
    return set;
  }
  if (folders.portable) return {};
  const std::pair<qel::PathSetting*, std::filesystem::path> paths[] = {
      {&app.config_folder, folders.config_folder},
      {&app.log_folder, LogsFolder(folders)},
      {&qel::GetPathSettings().user_folder, UserFolder(folders)},
      {&qel::GetPathSettings().cache_folder, CacheFolder(folders)},
  };
  for (const auto& [setting, path] : paths) {
    if (qel::Expected<void> set = setting->SetText(qel::kLayerProgram, qel::detail::RenderSetting(path)); !set) {
      return set;
    }
  }
  return {};
}

bool PrepareShaderCaches(qel::app::App& app, LauncherWindow& window, PrepareLockHandle& lock) {
  const LauncherPaths paths = BuildLauncherPaths();
  const ShaderPaths folders = MakeShaderPaths(paths, qel::GetPathSettings().cache_folder.GetResolved());
  if (!TryTakePrepareLock(lock, PrepareLockPath(folders))) {
    QEL_LOG(g_launcher_log, qel::log::kWarning,
            "launcher: shaders: another copy of the game is using the shader cache; not preparing it");
  }
  std::optional<ShaderBackend> backend;
  qel::gpu::IGraphicsSystem& graphics = app.GetGraphics();
  if (graphics.HasDriver() && GetSettingText("gpu.xenos.store_shaders") != "false") {
    backend = ShaderBackendFromName(graphics.GetBackendName());
  }
  if (!backend) {
    QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: shaders: no shader storage with this driver; nothing to prepare");
  }
  const std::filesystem::path record_path = InstallRecordPath(paths);
  Result<InstallRecord> record = ReadInstallRecord(record_path);
  if (!record) {
    std::error_code ec;
    if (std::filesystem::exists(record_path, ec)) QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: {}", record.error());
    return true;
  }
  const std::optional<ShaderPrepPlan> plan = MakeShaderPrepPlan(lock, backend, folders, *record);
  return !plan || PrepareShadersAtLaunch(app, window, *plan);
}

namespace {

void ReportUnknownActions(const qel::app::App& app, const qel::CLIArgList& args) {
  std::vector<std::string> known = app.GetActionNames();
  known.emplace_back(kActionDeleteGameFiles);
  for (const std::string& action : args.GetActions()) {
    if (std::find(known.begin(), known.end(), action) != known.end()) continue;
    const std::optional<std::string> nearest = qel::detail::NearestName(action, known);
    QEL_LOG(qel::log::Core(), qel::log::kWarning,
            "launcher: the command line names \"{}\", which is no action of this program; it was ignored.{}", action,
            nearest ? fmt::format(" Did you mean {}?", *nearest) : std::string());
  }
}

}  // namespace

int Main(qel::app::TitleApp& app, const qel::CLIArgList& args) {
  ReportUnknownActions(app, args);
  if (args.Has(kActionDeleteGameFiles)) return RunDeleteGameFiles();
  // Before anything that can crash: a new version counts this start, so that
  // one that never gets further is still found unconfirmed. The executable's
  // path is taken before any swap can move it.
  const LauncherPaths paths = BuildLauncherPaths();
  CountStartEarly(paths.exe_folder, BuiltInVersion());
  (void)ExecutablePath();
  if (qel::Expected<void> initialized = app.Init(args); !initialized) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "launcher: the application did not start: {}",
            initialized.error().message);
    const int code = app.Shutdown();
    return code != 0 ? code : qel::app::kExitInitFailed;
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "launcher: version {}", BuiltInVersion().ToString());
  LauncherWindow window(app.GetUI());
  PrepareLockHandle cache_lock = kNoPrepareLock;
  const qel::ScopeGuard release_lock([&cache_lock] { ReleasePrepareLock(cache_lock); });
  if (RunStartupUpdates(app, window, paths, args)) return app.Shutdown();
  if (!PrepareShaderCaches(app, window, cache_lock)) return app.Shutdown();
  window.HandToGame();
  if (qel::Expected<void> launched = app.LaunchTitle(); !launched) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "launcher: the title did not launch: {}", launched.error().message);
    const int code = app.Shutdown();
    return code != 0 ? code : kExitLaunchFailed;
  }
  std::unique_ptr<PrecompileScreen> precompile = StartPrecompileScreen(app);
  StartBackgroundCheck(paths);
  std::jthread confirmation = StartUpdateConfirmation(paths);
  app.Run();
  confirmation = {};
  StopBackgroundCheck(std::chrono::seconds(2));
  StopPrecompileWatcher(*precompile);
  const int code = app.Shutdown();
  ClosePrecompileScreen(std::move(precompile));
  return code;
}

}  // namespace corvale::launcher
