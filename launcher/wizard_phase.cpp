#include "launcher/wizard_phase.h"

#ifdef _WIN32
#include <windows.h>
#include <commctrl.h>
#include <dbt.h>
#endif

#include <cctype>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "launcher/common/text.h"
#include "launcher/install/embedded_manifest.h"
#include "launcher/log.h"
#include "launcher/shader_prep/screens/prepare_at_launch.h"
#include "launcher/sources/image_search.h"
#include "launcher/updater/build_settings.h"
#include "launcher/updater/update_threads.h"
#include "launcher/wizard/file_picker.h"
#include "launcher/wizard/wizard_dialog.h"
#include "launcher/problem_report.h"
#include "launcher/settings.h"
#include "launcher/system_check.h"
#include "launcher/common/files.h"
#include "runtime/base/log.h"
#include "runtime/base/paths.h"
#include "runtime/base/utility.h"
#include "title/settings_menu/settings_menu.h"

namespace corvale::launcher {
namespace {

std::string ReadWatchedTable(const std::filesystem::path& path) {
  // A table that cannot be read reads as empty: the watch then sees a change
  // when it can be read again, which costs one extra drive check.
  Result<std::string> text = ReadTextFileLimited(path, 4u << 20);
  return text ? std::move(*text) : std::string();
}

enum class PickerEnd { kDone, kLeave };

PickerEnd RunPicker(const WizardPhaseHost& host, WizardModel& model, WizardDialog& dialog, WizardRequest kind,
                    std::filesystem::path& last_folder) {
  dialog.BeginPicker(kind);
  std::shared_ptr<PickerThread> picker = StartPicker(static_cast<int32_t>(kind), last_folder);
  std::future<std::filesystem::path> chosen = picker->result.get_future();
  bool fitted = false;  // the picker's window was made to fit the screen
  while (true) {
    if (chosen.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      std::filesystem::path path = chosen.get();
      dialog.ResetLatches();
      if (picker->no_picker.load()) {
        dialog.PickerUnavailable(kind);
        return PickerEnd::kDone;
      }
      if (!path.empty()) last_folder = path.parent_path();
      dialog.DeliverPickerResult(kind, path);
      return PickerEnd::kDone;
    }
    if (!host.run_frame()) {
      ClosePicker(*picker);
      return PickerEnd::kLeave;
    }
    (void)dialog.TakeRequest();  // a request made while the picker is open is dropped
    bool leave = dialog.QuitRequested();
    {
      std::lock_guard lock(dialog.mutex);
      if (host.on_frame) host.on_frame(model, dialog);
      leave = leave || model.finished;
    }
    if (leave || dialog.QuitRequested()) {
      ClosePicker(*picker);
      return PickerEnd::kLeave;
    }
    const uint32_t pid = picker->thread_id.load();
    // The portal's window belongs to the desktop; the portal taking the
    // request stands for it.
    const bool desktops = picker->portal_open.load();
    const bool window = desktops || (pid != 0 && PickerWindowExists(pid));
    if (window && !desktops && !fitted) fitted = FitPickerWindow(pid);
    if (dialog.TickPicker(window, desktops)) {
      if (dialog.TakeShowPickerRequest() && pid != 0) (void)ShowPickerWindow(pid);
      continue;
    }
    if (dialog.TakeStopPickerRequest()) ClosePicker(*picker);
    QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: picker: stopped waiting for it");
    dialog.ResetLatches();
    // The picker thread runs on, detached; its late result goes nowhere.
    return PickerEnd::kDone;
  }
}

}  // namespace

#ifdef _WIN32
namespace {

// The subclass of the program's window that the drive watch adds (any fixed
// value, the same for adding and removing it).
constexpr UINT_PTR kDriveWatchSubclass = 0x43445257;

LRESULT CALLBACK DriveWatchProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                DWORD_PTR reference) {
  if (message == WM_DEVICECHANGE && (wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE) &&
      lparam != 0 && reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam)->dbch_devicetype == DBT_DEVTYP_VOLUME) {
    reinterpret_cast<DriveWatch*>(reference)->drives_changed = true;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace
#endif

void DriveWatch::Install() {
  if (Installed()) return;
  stop_ = false;
  drives_changed = false;
#ifdef _WIN32
  if (window_ != nullptr) {
    subclassed_ = ::SetWindowSubclass(static_cast<HWND>(window_), DriveWatchProc, kDriveWatchSubclass,
                                      reinterpret_cast<DWORD_PTR>(this)) != FALSE;
  }
#endif
  if (mount_table_.empty()) return;
  thread_ = std::thread([this, baseline = ReadWatchedTable(mount_table_)]() mutable { Watch(std::move(baseline)); });
}

void DriveWatch::Remove() {
#ifdef _WIN32
  if (subclassed_) ::RemoveWindowSubclass(static_cast<HWND>(window_), DriveWatchProc, kDriveWatchSubclass);
#endif
  subclassed_ = false;
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void DriveWatch::Watch(std::string baseline) {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kInterval, [this] { return stop_; })) {
    lock.unlock();
    std::string now = ReadWatchedTable(mount_table_);
    if (now != baseline) {
      baseline = std::move(now);
      drives_changed = true;
    }
    lock.lock();
  }
}

void ResetSetting(std::string_view key) {
  if (!qel::GetSettingsRegistry().Reset(key)) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: couldn't reset {}", key);
  }
}

WizardPhaseHost MakeWizardPhaseHost(qel::app::App& app, LauncherWindow& window, const WizardPhaseInput& input) {
  return WizardPhaseHost{
      .ui = &app.GetUI(),
      .run_frame = [&app] { return app.RunFrame(); },
      .claim_window = [&window] { window.TakeOver(); },
      .system_check =
          [&app](const std::string& graphics_failure) {
            // The null driver draws nothing: no graphics card to judge.
            const std::string driver = app.GetGraphicsOptions().driver.Get();
            return RunSystemCheck(graphics_failure, driver != qel::app::GraphicsSystem::kNullDriver, driver);
          },
      .drives = [] { return ScanOpticalVolumes(); },
      .search_folders = DefaultSearchFolders,
      .report_problem = [&app, logs_folder = input.logs_folder, run_log = input.run_log](const LauncherPaths& paths,
                                                                                          const std::string& message) {
        // The logs come from where this run writes its own, its own first.
        return MakeProblemReport(paths, message, {}, logs_folder.empty() ? app.log_folder.GetResolved() : logs_folder,
                                 {}, run_log);
      },
      .mount_table = DriveWatch::kMountTable,
      .show_without_window = false,
      .on_frame = nullptr,
  };
}

WizardPhaseResult RunWizardPhase(qel::app::App& app, LauncherWindow& window, WizardPhaseInput input) {
  WizardPhaseHost host = MakeWizardPhaseHost(app, window, input);
  return RunWizardPhaseWith(host, std::move(input));
}

namespace {

// The files beside the settings file that a save keeps damaged ones as
// ("corvale.toml.damaged", "corvale.toml.damaged-2" and on).
std::set<std::filesystem::path> KeptSettingsFiles(const std::filesystem::path& settings_file) {
  std::set<std::filesystem::path> kept;
  const std::string prefix = settings_file.filename().string() + ".damaged";
  std::error_code error;
  for (std::filesystem::directory_iterator it(settings_file.parent_path(), error), end; it != end;
       it.increment(error)) {
    if (it->path().filename().string().starts_with(prefix)) kept.insert(it->path());
  }
  return kept;
}

// What the save at the wizard's end did, beyond saving.
struct SettingsSave {
  // Where it kept the file as it was found (damaged by hand since the start
  // read it) before it wrote a new one.
  std::optional<std::filesystem::path> kept;
  // Why it could not save: the save's own words.
  std::optional<std::string> failure;
};

// Saves the settings into the settings file; a failure is logged too.
SettingsSave SaveSettingsKeepingAside() {
  const std::filesystem::path settings_file = qel::GetPathSettings().settings_file.GetResolved();
  if (settings_file.empty()) return {};
  SettingsSave save;
  const std::set<std::filesystem::path> before = KeptSettingsFiles(settings_file);
  if (qel::Expected<void> saved = qel::GetSettingsRegistry().Save(settings_file); !saved) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: couldn't save {}: {}", settings_file.string(),
            settings_menu::ErrorText(saved.error()));
    save.failure = saved.error().message;
  }
  for (const std::filesystem::path& kept : KeptSettingsFiles(settings_file)) {
    if (!before.contains(kept)) save.kept = kept;
  }
  return save;
}

// What the page says of a save that failed: the save's words (without the
// log's "settings: "), and what the next start does without the save.
std::string UnsavedSettingsText(std::string failure, bool asked_again) {
  failure = SaveFailureSentence(std::move(failure));
  if (asked_again) failure += " Until they can be saved, every start of the game opens these pages again.";
  return failure;
}

}  // namespace

WizardPhaseResult RunWizardPhaseWith(const WizardPhaseHost& host, WizardPhaseInput input) {
  // The one-start settings apply to this start only; the save at the end
  // writes the reset, also when the wizard is quit.
  if (input.run_wizard) ResetSetting("installer.run_wizard");
  if (input.verify_on_next_start) ResetSetting("installer.verify_on_next_start");

  WizardPhaseResult result;
  // A window SDL keeps off screen has no native window either: nobody could
  // answer the wizard there.
  const bool windowless = !host.show_without_window && (host.ui->IsHeadless() || !host.ui->GetNativeWindow());
  const bool graphics_failed = !input.graphics_failure.empty();
  // What the page says of the graphics driver, first.
  std::vector<PreflightIssue> graphics_issues = input.graphics_findings;
  if (graphics_issues.empty() && graphics_failed) graphics_issues.push_back(NoGraphicsDriverIssue(input.graphics_failure));
  // The other plug-ins' findings follow the graphics driver's, and the
  // settings' warnings come after whatever else the page says.
  const auto with_settings = [&input](std::vector<PreflightIssue> issues) {
    issues.insert(issues.end(), input.plugin_findings.begin(), input.plugin_findings.end());
    issues.insert(issues.end(), input.setting_findings.begin(), input.setting_findings.end());
    return issues;
  };
  if (windowless && input.graphics_check_only) {
    // Nobody could see a picture or the page: the start goes on without a
    // graphics driver, and the log says why.
    if (input.graphics_findings.empty() && graphics_failed) {
      QEL_LOG(g_launcher_log, qel::log::kError, "launcher: the game found no graphics driver. {}",
              input.graphics_failure);
    }
    for (const PreflightIssue& issue : with_settings(input.graphics_findings)) {
      // The settings file's load said why it was not read.
      if (issue.title == kSettingsFileUnusableTitle) continue;
      const bool no_driver = issue.title == kNoGraphicsDriverTitle;
      QEL_LOG(g_launcher_log, issue.severity == 2 ? qel::log::kError : qel::log::kWarning, "launcher: {} {}",
              no_driver ? std::string("the game found no graphics driver.") : issue.title, issue.text);
    }
    result.record = input.record;
  } else if (windowless) {
    // With no window the wizard could never be answered; the run ends as if
    // it was quit.
    QEL_LOG(g_launcher_log, qel::log::kWarning,
            "launcher: the game must be installed or checked, but this start has no window for the install "
            "wizard. Start the game on a desktop, or name the game's folder with --paths.game_folder.");
    result.no_window = true;
  } else {
    // The log keeps what the page says of the graphics driver and the
    // settings.
    for (const PreflightIssue& issue : with_settings(graphics_issues)) {
      QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: the system check page says: {} {}", issue.title, issue.text);
    }
    auto model = std::make_unique<WizardModel>(EmbeddedDiscManifest(), input.paths, input.record, input.check);
    model->shader_planner = input.plan_fn;
    model->preflight_only = input.graphics_check_only;
    // A build without a release key can't check for updates: nothing is
    // offered ticked that it could never do.
    model->can_update = ThisBuildCanUpdate();
    // The Done page's choice starts as the setting stands, so that a wizard
    // that ends elsewhere (back to the installed game) changes nothing.
    model->check_for_updates = model->can_update && UpdaterSettings::Instance().check_on_startup.Get();
    if (input.graphics_check_only) {
      model->SetPreflightIssues(with_settings(graphics_issues));
    } else if (input.verify_on_next_start && input.check.health == InstallHealth::kHealthy && input.record) {
      // The check of the installed copy waits behind the finding, if any.
      model->CheckInstalledCopy(*input.record);
      model->SetPreflightIssues(with_settings(graphics_issues));
    } else if (!input.record && host.system_check) {
      std::vector<PreflightIssue> issues = host.system_check(input.graphics_failure);
      if (!input.graphics_findings.empty()) {
        // The start's own finding of the graphics driver stands in for the
        // check's general one.
        std::erase_if(issues, [](const PreflightIssue& issue) { return issue.title == kNoGraphicsDriverTitle; });
        issues.insert(issues.end(), input.graphics_findings.begin(), input.graphics_findings.end());
      }
      model->SetPreflightIssues(with_settings(std::move(issues)));
    } else {
      // A record is there: no system check, only the driver's finding.
      model->SetPreflightIssues(with_settings(graphics_issues));
    }
    // Whenever the install does not stand (not there, unfinished, a file
    // missing or changed), and also when the player asked for the wizard on
    // an installed game: the game file is looked for to install it again,
    // first where the record says it was installed from.
    if (input.check.health != InstallHealth::kHealthy || input.run_wizard) {
      if (host.search_folders) {
        model->StartSearch(host.search_folders(), input.record ? input.record->source : std::filesystem::path());
      }
      if (host.drives) model->CheckDiscDrives(host.drives);
    }

    auto dialog = std::make_unique<WizardDialog>(*model);
    dialog->SetLogNote(input.log_note);
    qel::UniqueGuard listener = host.ui->AddListener(static_cast<qel::ui::IUIEventListener&>(*dialog));
    if (host.claim_window) host.claim_window();
    qel::UniqueGuard shown = host.ui->AddDialog(static_cast<qel::ui::IDialog&>(*dialog));
    // On Windows the program's window tells of volumes that come and go.
    void* window = nullptr;
#ifdef _WIN32
    if (const auto native = host.ui->GetNativeWindow(); native && native->kind == qel::ui::kNativeWindowWin32) {
      window = native->handle;
    }
#endif
    DriveWatch watch(host.mount_table, window);
    watch.Install();
    std::filesystem::path last_folder = input.record ? input.record->source.parent_path() : std::filesystem::path();

    while (host.run_frame()) {
      bool leave = dialog->QuitRequested();
      bool check_drives = false;
      {
        std::lock_guard lock(dialog->mutex);
        if (host.on_frame) host.on_frame(*model, *dialog);
        leave = leave || model->finished;
        check_drives = !leave && model->page == WizardPage::Welcome && watch.TakeChange();
      }
      if (leave || dialog->QuitRequested()) break;
      if (check_drives && host.drives) {
        std::lock_guard lock(dialog->mutex);
        model->CheckDiscDrives(host.drives);
      }
      const WizardRequest request = dialog->TakeRequest();
      if (request == WizardRequest::None) continue;
      if (request == WizardRequest::OpenHelpPage || request == WizardRequest::OpenLink) {
        const std::string link =
            request == WizardRequest::OpenHelpPage ? std::string(build::kGameFileHelpUrl) : dialog->TakeRequestText();
        // With no browser to open it, the page gives the address to copy.
        if (!host.open_link(link)) {
          QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: couldn't open {}", link);
          dialog->LinkNotOpened(request, link);
        }
      } else if (request == WizardRequest::ReportProblem) {
        dialog->SetReportMessage(host.report_problem ? host.report_problem(input.paths, input.check.message)
                                                     : std::string("Problem reports aren't available."));
      } else if (RunPicker(host, *model, *dialog, request, last_folder) == PickerEnd::kLeave) {
        break;
      }
    }

    {
      std::lock_guard lock(dialog->mutex);
      if (model->shader_prep_ran) {
        LogShaderPrepResult(model->shader_result);
        result.prepared_shaders = true;
      }
      result.go_on_without_graphics = graphics_failed && model->preflight_accepted;
      if (model->chosen_action == PreflightAction::kUseVulkan) {
        // Kept in the settings file, which is saved below, for the start
        // that follows and every later one.
        if (qel::Expected<void> set = qel::GetSettingsRegistry().SetText(qel::kLayerPlayer, "gpu.driver", "vulkan");
            set) {
          QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: the player chose the vulkan graphics driver; starting again");
          result.restart = true;
        } else {
          QEL_LOG(g_launcher_log, qel::log::kError, "launcher: couldn't choose the vulkan graphics driver: {}",
                  set.error().message);
        }
      } else if (model->finished) {
        // A page of findings only asks nothing about updates.
        qel::Setting<bool>& check = UpdaterSettings::Instance().check_on_startup;
        if (!input.graphics_check_only && model->can_update && model->check_for_updates != check.Get()) {
          (void)check.SetText(qel::kLayerPlayer, qel::detail::RenderSetting(model->check_for_updates));
        }
        result.record = model->final_record;
      }
    }
    // Saved while the window still shows: a settings file that was damaged
    // by hand since the start read it is kept aside by the save, and the
    // page says so before it goes.
    // One that the start could not read is kept aside alike (its finding
    // said that a change would do so).
    const bool unread_at_start = qel::GetSettingsRegistry().GetLoadProblem().has_value();
    const SettingsSave save = SaveSettingsKeepingAside();
    // A save that fails is said once in a start, however often the wizard
    // comes back in it; the one-start settings it could not reset bring the
    // wizard back at the next start.
    const bool say_failure = save.failure && !input.unsaved_settings_said;
    if (save.kept && !say_failure) {
      const std::filesystem::path settings_file = qel::GetPathSettings().settings_file.GetResolved();
      const std::string name = settings_file.filename().string();
      dialog->ShowClosingNotice(
          "Your settings file was kept aside",
          fmt::format("{} {}, so the game kept it as {} and saved its settings in a new {}. To have your changes "
                      "back, correct {} and put it back as {}.",
                      settings_file.string(),
                      unread_at_start ? "couldn't be read when the game started"
                                      : "was changed while the game was open and can't be read as it is now",
                      save.kept->string(), name, save.kept->filename().string(), name));
    } else if (say_failure) {
      // The one-start settings stay in a file that the next start reads.
      std::error_code error;
      const bool asked_again =
          (input.run_wizard || input.verify_on_next_start) &&
          std::filesystem::exists(qel::GetPathSettings().settings_file.GetResolved(), error);
      std::string text = UnsavedSettingsText(*save.failure, asked_again);
      if (save.kept) text += fmt::format(" The settings file as it was is kept as {}.", save.kept->string());
      dialog->ShowClosingNotice("Your settings couldn't be saved", std::move(text));
      result.unsaved_settings_said = true;
    }
    if (save.kept || say_failure) {
      // The dialog took itself down when the wizard ended: it shows again.
      shown = host.ui->AddDialog(static_cast<qel::ui::IDialog&>(*dialog));
      while (dialog->ClosingNoticeShown() && host.run_frame()) {
      }
    }
    watch.Remove();
    shown.Reset();
    listener.Reset();
    dialog.reset();
    model.reset();
  }

  // Without a window, nothing can say it: the save's warning is in the log.
  if (windowless) (void)SaveSettingsKeepingAside();
  return result;
}

}  // namespace corvale::launcher
