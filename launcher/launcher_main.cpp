#include "launcher/launcher_main.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "runtime/base/log.h"
#include "launcher/common/text.h"
#include "launcher/instance_lock.h"
#include "launcher/log.h"
#include "launcher/paths.h"
#include "launcher/system_check.h"
#include "launcher/usage.h"
#include "launcher/install/embedded_manifest.h"
#include "launcher/install/install_record.h"
#include "launcher/wizard_phase.h"
#include "launcher/shader_prep/screens/precompile_screen.h"
#include "launcher/shader_prep/screens/prepare_at_launch.h"
#include "launcher/updater/pending.h"
#include "launcher/updater/startup.h"
#include "launcher/updater/update_threads.h"
#include "launcher/updater/version.h"
#include "launcher/removal/delete_game_files.h"
#include "runtime/base/paths.h"
#include "runtime/base/run_log.h"
#include "runtime/base/utility.h"
#include "os/files.h"
#include "os/system.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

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
  // The run's log goes to the logs folder, where the problem report takes it
  // from, portable or not.
  if (qel::Expected<void> set =
          app.log_folder.SetText(qel::kLayerProgram, qel::detail::RenderSetting(LogsFolder(folders)));
      !set) {
    return set;
  }
  if (folders.portable) return {};
  const std::pair<qel::PathSetting*, std::filesystem::path> paths[] = {
      {&app.config_folder, folders.config_folder},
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

std::filesystem::path TemporaryLogsFolder(const std::filesystem::path& temp) {
#if defined(_WIN32)
  return temp / kTemporaryLogsFolderName;
#else
  return temp / fmt::format("{}-{}", kTemporaryLogsFolderName, ::geteuid());
#endif
}

namespace {

// Why a log folder that is there can't take the log, beyond the system's
// "Permission denied": it is another user's (who made it, on a machine
// shared by several). Empty when it is this user's, or, unless it must be
// the user's alone (`own`: one in the shared temporary folder), can be
// written.
std::string OtherUsersFolder(const std::filesystem::path& folder, bool own) {
#if defined(_WIN32)
  (void)folder;
  (void)own;
  return {};
#else
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid == ::geteuid()) return {};
  const bool writable = ::access(folder.c_str(), W_OK) == 0;
  if (writable && !own) return {};
  return fmt::format("; the folder {} belongs to another user of this computer (user id {}), and {}", folder.string(),
                     info.st_uid,
                     writable ? "a log of yours goes only into a folder of yours alone" : "only they can write in it");
#endif
}

}  // namespace

RunLogPlace OpenRunLog(qel::log::RunLogFile& run_log, const std::filesystem::path& logs_folder,
                       const std::filesystem::path& temp) {
  qel::Expected<std::filesystem::path> opened = run_log.Open(logs_folder, "corvale", kKeptRunLogs);
  if (opened) return {opened->parent_path(), {}, *opened};
  const std::string refused = opened.error().message + OtherUsersFolder(logs_folder, false);
  QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: {}", refused);
  // A home that can't be written to: the log goes to a folder of the user's
  // own in the temporary folder, where a problem report takes it from.
  std::error_code no_temp;
  const std::filesystem::path temporary = temp.empty() ? std::filesystem::temp_directory_path(no_temp) : temp;
  std::string why_not;
  std::filesystem::path own;
  if (no_temp) {
    why_not = fmt::format("the system names no temporary folder ({})", no_temp.message());
  } else if (own = TemporaryLogsFolder(temporary); const std::error_code made = os::MakeOwnFolder(own)) {
    why_not = fmt::format("cannot make the log folder {} of yours alone: {}{}", own.string(), made.message(),
                          OtherUsersFolder(own, true));
  } else if (opened = run_log.Open(own, "corvale", kKeptRunLogs); !opened) {
    why_not = opened.error().message;
  } else {
    QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: this run's log is {}", opened->string());
    return {own,
            fmt::format("This run's log couldn't be written where it belongs ({}), so it is in {}, where "
                        "\"Report a problem\" takes it from.",
                        refused, own.string()),
            *opened};
  }
  QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: no log of this run is written: {}", why_not);
  return {{},
          fmt::format("No log of this run could be written ({}; {}), so a problem report holds none. Make {} a "
                      "folder you can write to, then start the game again.",
                      refused, why_not, logs_folder.string())};
}

namespace {

// Ends a start whose command line it can't take: "nothing was started", and
// where the usage is.
int NothingStarted(const qel::CLIArgList& args) {
  std::fprintf(stderr, "corvale: nothing was started; \"%s --help\" lists the actions and settings.\n",
               std::filesystem::path(args.GetProgram()).filename().string().c_str());
  std::fflush(stderr);
  return kExitUsage;
}

// Says on the standard error stream each action of the command line that
// neither the launcher nor the application offers, with the nearest known one
// when it is close, and each argument that names neither an action nor a
// setting; true when there was one. A start that was asked for something it
// can't do does nothing else: a misspelt delete-game-files must not start
// the game instead.
bool ReportCommandLineMistakes(const qel::app::App& app, const qel::CLIArgList& args) {
  std::vector<std::string> known = app.GetActionNames();
  known.emplace_back(kActionDeleteGameFiles);
  known.emplace_back(kActionHelp);
  known.emplace_back(kActionVersion);
  bool mistaken = false;
  for (const std::string& action : args.GetActions()) {
    if (std::find(known.begin(), known.end(), action) != known.end() || IsHelpAlias(action)) continue;
    mistaken = true;
    const std::optional<std::string> nearest = qel::detail::NearestName(action, known);
    std::fprintf(stderr, "corvale: the command line names \"%s\", which is no action of this program.%s\n",
                 action.c_str(), nearest ? fmt::format(" Did you mean {}?", *nearest).c_str() : "");
  }
  for (const std::string& problem : args.GetProblems()) {
    mistaken = true;
    std::fprintf(stderr, "corvale: on the command line, %s.\n", problem.c_str());
  }
  return mistaken;
}

// The second start's answer: the first copy's window forward where the
// system allows it, and a line that says why nothing else happens (on Windows
// in a message box when no window could be shown and nobody sees the error
// output).
int SayAlreadyRunning(std::optional<int> holder) {
  const std::string text = AlreadyRunningText(holder);
  std::fprintf(stderr, "corvale: %s\n", text.c_str());
  std::fflush(stderr);
  const bool shown = holder && os::BringWindowForward(*holder);
  if (!shown && !os::ErrorOutputIsSeen()) os::ShowErrorBox("Corvale", text);
  return kExitAlreadyRunning;
}

}  // namespace

std::optional<InstallRecord> ReadStartRecord(const std::filesystem::path& record_path) {
  Result<InstallRecord> record = ReadInstallRecord(record_path);
  if (record) return std::move(*record);
  // The system's own answer: std::filesystem on Windows takes every failed
  // look for "not found".
  const std::expected<os::FileInfo, std::error_code> found = os::QueryFile(record_path);
  if (found) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: {}", record.error());
  } else if (found.error() != std::errc::no_such_file_or_directory && found.error() != std::errc::not_a_directory) {
    // A folder the program may not look into: the record counts as absent,
    // which sends the player to the wizard, rather than ending the run.
    QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: can't look for {}: {}; going on without it",
            record_path.string(), found.error().message());
  }
  return std::nullopt;
}

namespace {

std::filesystem::path SettingsFile() { return qel::GetPathSettings().settings_file.GetResolved(); }

// What the start could not take of the settings: the file, when it could
// not be loaded, then each value of the wrong type, then each key it gives
// more than once.
std::vector<PreflightIssue> SettingsFindings() {
  std::vector<PreflightIssue> findings = MistypedSettingFindings(qel::GetSettingsRegistry(), SettingsFile());
  if (std::optional<PreflightIssue> file = SettingsFileIssue(qel::GetSettingsRegistry())) {
    findings.insert(findings.begin(), std::move(*file));
  }
  for (PreflightIssue& twice : KeyGivenTwiceFindings(qel::GetSettingsRegistry(), SettingsFile())) {
    findings.push_back(std::move(twice));
  }
  return findings;
}

}  // namespace

std::vector<PreflightIssue> PluginFindings(const qel::app::App& app) {
  std::vector<PreflightIssue> findings;
  if (const std::optional<qel::app::PadPluginFailure>& pad = app.GetPadPluginFailure()) {
    findings.push_back(DamagedPadPluginIssue(pad->driver, pad->plugin, pad->plugin_missing, pad->reason));
  }
  return findings;
}

StartGraphics GraphicsFindings(qel::app::App& app, const std::function<bool()>& vulkan_runs) {
  StartGraphics graphics;
  const qel::Setting<std::string>& driver = app.GetGraphicsOptions().driver;
  std::string setting;
  if (const std::optional<qel::SettingBase::RefusedText> refused = driver.GetRefusedText()) {
    const std::string source = refused->layer == qel::kLayerCommandLine
                                   ? std::string("the command line")
                                   : "the settings file " + SettingsFile().string();
    setting = DriverSettingText(refused->text, source, driver.GetConstraints().allowed_values, driver.GetDefaultText());
  }
  const std::optional<qel::app::GraphicsDriverFailure>& failure = app.GetGraphicsDriverFailure();
  if (!failure) {
    if (!setting.empty()) graphics.findings.push_back(DriverSettingIssue(setting));
    return graphics;
  }
  const std::string before = setting.empty() ? std::string() : setting + " ";
  graphics.failure = before + DriverFailureText(failure->driver, failure->plugin, failure->reason);
  if (failure->plugin_damaged) {
    PreflightIssue damaged = DamagedInstallIssue(failure->driver, failure->plugin, failure->plugin_missing,
                                                 failure->reason);
    damaged.text = before + damaged.text;
    graphics.findings.push_back(std::move(damaged));
    return graphics;
  }
#if !defined(_WIN32)
  // The other back end over the same system: offered by name when it runs.
  if (failure->driver == "d3d12" && vulkan_runs && vulkan_runs()) {
    PreflightIssue offer = VulkanOfferIssue(failure->plugin.filename().string(), failure->reason,
                                            driver.GetLayer() >= qel::kLayerCommandLine);
    offer.text = before + offer.text;
    graphics.findings.push_back(std::move(offer));
  }
#else
  (void)vulkan_runs;
#endif
  return graphics;
}

namespace {

// The page changed the graphics driver (saved with the settings): the program
// starts again with it once the application has shut down.
template <class OrderlyEnd>
int RestartForTheChosenDriver(qel::app::App& app, const OrderlyEnd& orderly_end) {
  app.RequestRestartAtShutdown();
  return orderly_end(app.Shutdown());
}

}  // namespace

std::optional<ShaderBackend> StoredShaderBackend(std::string_view store_shaders, std::string_view backend_name) {
  // The setting's text as it stands: only "false" turns storage off.
  if (store_shaders == "false") return std::nullopt;
  return ShaderBackendFromName(backend_name);
}

int Main(qel::app::TitleApp& app, const qel::CLIArgList& args) {
  // Asked first: a starter that ends later leaves this process to another.
  const std::optional<int> starter = os::StarterProcessId();
  // The texts that end the program before anything starts.
  if (AsksForHelp(args)) return PrintUsage(app, args);
  if (args.Has(kActionVersion)) {
    std::printf("%s\n", VersionText().c_str());
    return 0;
  }
  if (ReportCommandLineMistakes(app, args)) return NothingStarted(args);
  // The launcher's detail lines too (what its screens take of the player's
  // input, the file picker's tries), for the tests that drive its window and
  // for a developer: CORVALE_LAUNCHER_DETAIL_LOG set to anything but "" or 0.
  if (const char* detail = std::getenv("CORVALE_LAUNCHER_DETAIL_LOG");
      detail && *detail && std::string_view(detail) != "0") {
    g_launcher_log.SetLevel(qel::log::kDetail);
  }
  // Every message of this run, held until the log folder is known.
  qel::log::RunLogFile run_log;
  if (args.Has(kActionDeleteGameFiles)) {
    // The same lock as a start: the files of a game that runs stay.
    const InstanceLock instance = TakeInstanceLock(InstanceLockPath(BuildLauncherPaths()), std::nullopt);
    return RunDeleteGameFiles(instance.another_runs, instance.holder);
  }
  // Before anything else runs: an update cut off during its swap is undone,
  // and when this process is the executable the undo moved away, the one now
  // on disk starts in its place (the executable's path is taken before the
  // undo can move it). Then, before anything that can crash, a new version
  // counts this start, so that one that never gets further is still found
  // unconfirmed.
  const LauncherPaths paths = BuildLauncherPaths();
  for (const std::string& note : FolderEnvironmentNotes()) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: {}", note);
  }
  // One copy runs for each home: a second start says so (on Windows it brings
  // the first one's window forward) and ends before it touches anything.
  const InstanceLock instance = TakeInstanceLock(InstanceLockPath(paths), starter);
  if (instance.another_runs) return SayAlreadyRunning(instance.holder);
  if (instance.why) {
    QEL_LOG(g_launcher_log, qel::log::kWarning,
            "launcher: can't tell whether another copy of the game is running: {} can't be locked ({}); going on",
            WideToUtf8(InstanceLockPath(paths)), instance.why.message());
  }
  SettleCutOffSwap(paths, args);
  CountStartEarly(paths.exe_folder, BuiltInVersion());
  const qel::Expected<void> initialized = app.Init(args);
  if (!initialized && initialized.error().code == qel::app::kErrorCommandLine) {
    // A key no setting has: said as a misspelt action is, and nothing runs
    // (no log is written either).
    for (const std::string_view line : std::views::split(initialized.error().message, '\n') |
                                           std::views::transform([](auto part) { return std::string_view(part); })) {
      std::fprintf(stderr, "corvale: %.*s\n", static_cast<int>(line.size()), line.data());
    }
    (void)app.Shutdown();
    return NothingStarted(args);
  }
  // A log folder nobody set (an application without the launcher's settings)
  // stands for the program's own folder: no log is written there.
  RunLogPlace run_log_place;
  if (app.log_folder.GetLayer() > qel::kLayerDefault) run_log_place = OpenRunLog(run_log, app.log_folder.GetResolved());
  const std::filesystem::path& run_log_folder = run_log_place.folder;  // where this run's log is
  if (!initialized) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "launcher: the application did not start: {}",
            initialized.error().message);
    const int code = app.Shutdown();
    return code != 0 ? code : qel::app::kExitInitFailed;
  }
  // The player's own game folder (settings file or command line) skips the
  // updater, the lock, the install record, the wizard and the preparation.
  qel::PathSetting& game_folder = qel::GetPathSettings().game_folder;
  const bool game_folder_given = game_folder.GetLayer() > qel::kLayerProgram && !game_folder.GetResolved().empty();
  // A start of a swapped-in version that ends through the program's own
  // orderly quit (the title's end, the window closed, the wizard quit) is a
  // good start, however short; one whose graphics driver could not be loaded
  // is not (after three the player is asked whether to go back).
  const auto orderly_end = [&paths, &app](int code) {
    if (code == 0 && !app.GetGraphicsDriverFailure()) {
      ConfirmOrderlyEnd(MakeUpdaterContext(paths, nullptr), UpdaterSettings::Instance().keep_previous_version.Get());
    }
    return code;
  };
  LauncherWindow window(app.GetUI());
  // The launcher's pages mostly stand still: their frames wait for input.
  app.SetWaitWhenStill(true);
  PrepareLockHandle cache_lock = kNoPrepareLock;
  // Runs after App::Shutdown on every return below.
  const qel::ScopeGuard release_lock([&cache_lock] { ReleasePrepareLock(cache_lock); });
  if (game_folder_given) {
    QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: version {}, game folder {}", BuiltInVersion().ToString(),
            game_folder.GetResolved().string());
    // No install to judge, but no picture either: the graphics driver's
    // failure still gets its page, and the player decides whether to go on.
    StartGraphics graphics = GraphicsFindings(app, VulkanDeviceRuns);
    std::vector<PreflightIssue> plugins = PluginFindings(app);
    std::vector<PreflightIssue> settings = SettingsFindings();
    // A folder that isn't there starts a game without files: said first.
    if (std::optional<PreflightIssue> gone = MissingGameFolderIssue(game_folder.GetResolved())) {
      settings.insert(settings.begin(), std::move(*gone));
    }
    if (!graphics.Empty() || !plugins.empty() || !settings.empty()) {
      InstallRecord own_folder;
      own_folder.kind = InstallKind::kFolder;
      own_folder.game_path = game_folder.GetResolved();
      WizardPhaseResult wizard = RunWizardPhase(
          app, window,
          WizardPhaseInput{paths, own_folder, InstallCheck{InstallHealth::kHealthy, {}}, {}, false, false,
                           std::move(graphics.failure), true, std::move(graphics.findings), std::move(plugins),
                           std::move(settings), run_log_folder, run_log_place.note, run_log_place.file});
      if (wizard.restart) return RestartForTheChosenDriver(app, orderly_end);
      // Closed on the page: nothing launched.
      if (!wizard.record) return orderly_end(app.Shutdown());
      if (wizard.go_on_without_graphics) (void)app.UseNullGraphicsDriver();
    }
  } else {
    if (RunStartupUpdates(app, window, paths, args)) return app.Shutdown();
    const ShaderPaths prep_folders = MakeShaderPaths(paths, qel::GetPathSettings().cache_folder.GetResolved());
    if (std::error_code why; !TryTakePrepareLock(cache_lock, PrepareLockPath(prep_folders), &why)) {
      QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: {}", PrepareLockProblem(why, PrepareLockPath(prep_folders)));
    }
    qel::gpu::IGraphicsSystem& graphics = app.GetGraphics();
    const std::optional<ShaderBackend> backend = graphics.HasDriver()
        ? StoredShaderBackend(GetSettingText("gpu.xenos.store_shaders"), graphics.GetBackendName())
        : std::nullopt;
    if (!backend) {
      QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: shaders: no shader storage with this driver; nothing to prepare");
    }
    const ShaderPlanFn plan_fn = [&cache_lock, &backend, &prep_folders](const InstallRecord& record) {
      return MakeShaderPrepPlan(cache_lock, backend, prep_folders, record);
    };
    std::optional<InstallRecord> record = ReadStartRecord(InstallRecordPath(paths));
    const InstallCheck start_check = CheckInstall(record, EmbeddedDiscManifest());
    QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: version {}, install health {}{}", BuiltInVersion().ToString(),
            static_cast<uint32_t>(start_check.health),
            start_check.message.empty() ? std::string() : ", " + start_check.message);
    const InstallerSettings& installer = InstallerSettings::Instance();
    const bool run_wizard = installer.run_wizard.Get();
    const bool verify = installer.verify_on_next_start.Get();
    // The graphics driver the player chose could not be loaded: the system
    // check page says so before anything else, also when the install needs
    // no wizard.
    StartGraphics driver_findings = GraphicsFindings(app, VulkanDeviceRuns);
    // So does a damaged plug-in of the program's other drivers, and so do a
    // settings file that could not be loaded and settings of the wrong type,
    // which the start could not take.
    std::vector<PreflightIssue> plugins = PluginFindings(app);
    std::vector<PreflightIssue> settings = SettingsFindings();
    const bool wizard_needed = start_check.health != InstallHealth::kHealthy || run_wizard || verify;
    bool wizard_prepared = false;
    if (wizard_needed || !driver_findings.Empty() || !plugins.empty() || !settings.empty()) {
      WizardPhaseResult wizard = RunWizardPhase(
          app, window,
          WizardPhaseInput{paths, record, start_check, plan_fn, run_wizard, verify, std::move(driver_findings.failure),
                           !wizard_needed, std::move(driver_findings.findings), std::move(plugins),
                           std::move(settings), run_log_folder, run_log_place.note, run_log_place.file});
      if (wizard.restart) return RestartForTheChosenDriver(app, orderly_end);
      if (!wizard.record) {
        // With no window for the wizard the start could do nothing: that is
        // no success, whatever the application's own code.
        const int code = orderly_end(app.Shutdown());
        return code == 0 && wizard.no_window ? kExitLaunchFailed : code;
      }
      record = std::move(wizard.record);
      wizard_prepared = wizard.prepared_shaders;
      bool unsaved_settings_said = wizard.unsaved_settings_said;
      if (wizard.go_on_without_graphics) (void)app.UseNullGraphicsDriver();
      // The copy the wizard ended with may be gone by now (its files deleted
      // while a page was open): the wizard says so and asks again, rather
      // than the title starting on a folder that isn't there.
      for (InstallCheck now = CheckInstall(record, EmbeddedDiscManifest()); now.health != InstallHealth::kHealthy;
           now = CheckInstall(record, EmbeddedDiscManifest())) {
        QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: the game can't start as the wizard left it: {}",
                now.message);
        WizardPhaseResult again = RunWizardPhase(
            app, window,
            WizardPhaseInput{paths, record, now, plan_fn, false, false, {}, false, {}, {}, {}, run_log_folder,
                             run_log_place.note, run_log_place.file, unsaved_settings_said});
        if (again.restart) return RestartForTheChosenDriver(app, orderly_end);
        if (!again.record) {
          const int code = orderly_end(app.Shutdown());
          return code == 0 && again.no_window ? kExitLaunchFailed : code;
        }
        record = std::move(again.record);
        wizard_prepared = wizard_prepared || again.prepared_shaders;
        unsaved_settings_said = unsaved_settings_said || again.unsaved_settings_said;
      }
    }
    if (qel::Expected<void> set =
            game_folder.SetText(qel::kLayerProgram, qel::detail::RenderSetting(record->game_path));
        !set) {
      QEL_LOG(g_launcher_log, qel::log::kError, "launcher: can't use {}: {}", record->game_path.string(),
              set.error().message);
      return app.Shutdown();
    }
    if (!wizard_prepared) {
      if (const std::optional<ShaderPrepPlan> plan = plan_fn(*record);
          plan && !PrepareShadersAtLaunch(app, window, *plan)) {
        return orderly_end(app.Shutdown());
      }
    }
  }
  // The game draws every frame.
  app.SetWaitWhenStill(false);
  window.HandToGame();
  if (qel::Expected<void> launched = app.LaunchTitle(); !launched) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "launcher: the title did not launch: {}", launched.error().message);
    const int code = app.Shutdown();
    return code != 0 ? code : kExitLaunchFailed;
  }
  std::unique_ptr<PrecompileScreen> precompile = StartPrecompileScreen(app);
  std::jthread confirmation;
  if (!game_folder_given) {
    const LauncherPaths now = BuildLauncherPaths();
    StartBackgroundCheck(now);
    confirmation = StartUpdateConfirmation(now);
  }
  app.Run();
  confirmation = {};
  if (!game_folder_given) StopBackgroundCheck(std::chrono::seconds(2));
  StopPrecompileWatcher(*precompile);
  const int code = app.Shutdown();
  ClosePrecompileScreen(std::move(precompile));
  return orderly_end(code);
}

}  // namespace corvale::launcher
