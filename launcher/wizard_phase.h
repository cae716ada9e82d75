#pragma once

// The wizard phase of the main flow: when the game is not installed or must
// be looked at, the install wizard runs on the main thread before anything
// is launched. It serves the dialog's requests that need the main thread
// (file pickers, links, problem reports), watches the mount table for discs
// that come and go, and at the end hands back the record the wizard
// finished with and saves the settings.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "launcher/common/text.h"
#include "launcher/install/install_record.h"
#include "launcher/paths.h"
#include "launcher/shader_prep/shader_prep_job.h"
#include "launcher/sources/drives.h"
#include "launcher/wizard/wizard_model.h"
#include "runtime/app/app.h"
#include "title/window_placement.h"

namespace corvale::launcher {

class WizardDialog;

// Makes the shader preparation plan for a record, or none.
using ShaderPlanFn = std::function<std::optional<ShaderPrepPlan>(const InstallRecord&)>;

// Sets `drives_changed` when a disc or a drive came or went: on Linux it
// watches the process's mount table (a file, read again on a thread of its
// own); on Windows the messages of the program's window, where the system
// says that a volume arrived or went (WM_DEVICECHANGE). An empty table or no
// window watches nothing of that kind.
class DriveWatch {
 public:
#ifdef _WIN32
  static constexpr const char* kMountTable = "";
#else
  static constexpr const char* kMountTable = "/proc/self/mounts";
#endif
  // How often the table is read again.
  static constexpr std::chrono::milliseconds kInterval{200};

  explicit DriveWatch(std::filesystem::path mount_table = kMountTable, void* window = nullptr)
      : mount_table_(std::move(mount_table)), window_(window) {}
  ~DriveWatch() { Remove(); }
  DriveWatch(const DriveWatch&) = delete;
  DriveWatch& operator=(const DriveWatch&) = delete;

  // Starts the watch (on the window's thread, where there is a window); the
  // table as it is now is the baseline.
  void Install();
  // Ends the watch: joins its thread and gives the window its messages back
  // (on the window's thread); nothing when it is not running.
  void Remove();
  bool Installed() const { return thread_.joinable() || subclassed_; }
  // Whether the table changed since the last call.
  bool TakeChange() { return drives_changed.exchange(false); }

  std::atomic<bool> drives_changed{false};

 private:
  void Watch(std::string baseline);

  std::filesystem::path mount_table_;
  void* window_ = nullptr;  // the HWND on Windows
  bool subclassed_ = false;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Resets a setting to its default; a failure is logged and otherwise ignored.
void ResetSetting(std::string_view key);

struct WizardPhaseInput {
  LauncherPaths paths;
  std::optional<InstallRecord> record;
  InstallCheck check;
  ShaderPlanFn plan_fn;
  bool run_wizard = false;
  bool verify_on_next_start = false;
  // This start could not load the graphics driver the player chose: what
  // was tried and why it failed (DriverFailureText). The Preflight page shows
  // it first, whatever else the wizard does.
  std::string graphics_failure = {};
  // Nothing but that page: the install needs no wizard. Past it the phase
  // ends with the start's record; without a window it is logged instead.
  bool graphics_check_only = false;
  // What the page says of the graphics driver in place of the general "no
  // graphics driver" finding of `graphics_failure`: a damaged install's, or a
  // gpu.driver setting that names no driver (a warning alone, with an empty
  // `graphics_failure`, when the driver taken in its place runs).
  std::vector<PreflightIssue> graphics_findings = {};
  // Findings of the program's other plug-ins (DamagedPadPluginIssue): on the
  // page after the graphics driver's, also when the install needs no wizard.
  std::vector<PreflightIssue> plugin_findings = {};
  // Warnings of settings the start could not take (MistypedSettingFindings):
  // on the page after every other finding.
  std::vector<PreflightIssue> setting_findings = {};
  // Where this run's log is, which a problem report takes the logs from;
  // empty: the application's log folder.
  std::filesystem::path logs_folder = {};
  // What every page says under "Report a problem" of this run's log when it
  // is not where it belongs, or could not be written (RunLogPlace::note).
  std::string log_note = {};
  // This run's log, always in a problem report (empty: none was written).
  std::filesystem::path run_log = {};
  // An earlier wizard of this start said that the settings couldn't be
  // saved: a save that fails again says nothing more.
  bool unsaved_settings_said = false;
};

struct WizardPhaseResult {
  // The record the wizard finished with; none when it was closed first.
  std::optional<InstallRecord> record;
  // The wizard ran the shader preparation itself (its result is logged).
  bool prepared_shaders = false;
  // The player saw that there is no graphics driver and went on with "Try
  // anyway": the game runs on the null driver, as chosen.
  bool go_on_without_graphics = false;
  // The wizard was needed, but the start had no window to show it in.
  bool no_window = false;
  // The player chose to mend the start on the page ("Use Vulkan"): the
  // setting is changed and saved, and the program starts again.
  bool restart = false;
  // The page said that the settings couldn't be saved (and why).
  bool unsaved_settings_said = false;
};

// What the phase uses of the program; tests put their own in.
struct WizardPhaseHost {
  qel::ui::IUISystem* ui = nullptr;
  std::function<bool()> run_frame;
  std::function<void()> claim_window;
  // The system check run before a first install, given the graphics
  // driver's failure (empty: none); its findings.
  std::function<std::vector<PreflightIssue>(const std::string& graphics_failure)> system_check;
  std::function<std::vector<OpticalVolume>()> drives;
  std::function<std::vector<std::filesystem::path>()> search_folders;
  // The problem report; its message for the player.
  std::function<std::string(const LauncherPaths&, const std::string& check_message)> report_problem;
  // Opens a web page in the player's browser; false when none opened it.
  std::function<bool(std::string_view link)> open_link = OpenHttpsUrl;
  std::filesystem::path mount_table = DriveWatch::kMountTable;
  // Run the wizard even when the UI has no window (tests drive it through
  // `on_frame`).
  bool show_without_window = false;
  // Called after each frame, under the dialog's mutex.
  std::function<void(WizardModel&, WizardDialog&)> on_frame;
};

// The host of the running program for `input`: its problem report takes the
// input's logs folder and this run's log.
WizardPhaseHost MakeWizardPhaseHost(qel::app::App& app, LauncherWindow& window, const WizardPhaseInput& input);

WizardPhaseResult RunWizardPhase(qel::app::App& app, LauncherWindow& window, WizardPhaseInput input);
WizardPhaseResult RunWizardPhaseWith(const WizardPhaseHost& host, WizardPhaseInput input);

}  // namespace corvale::launcher
