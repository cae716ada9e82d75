#pragma once

// The launcher, in a least form: the main flow initialises the application,
// hands the window to the game, launches the title, runs it and shuts the
// application down; "delete-game-files" removes an installed copy before the
// application is initialised. The start-up update handling runs right after
// the application is initialised; before the launch it prepares the shader
// cache; after it the precompile screen covers the driver's pipeline creation
// and the update threads run. When the game is not installed or must be
// looked at, the install wizard runs before the launch.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/app/title_app.h"
#include "runtime/base/cli.h"
#include "runtime/base/error.h"
#include "runtime/base/run_log.h"
#include "runtime/base/settings.h"
#include "launcher/settings.h"
#include "launcher/shaders.h"
#include "launcher/install/install_record.h"
#include "launcher/wizard/wizard_model.h"
#include "launcher/shader_prep/prepare_lock.h"
#include "title/window_placement.h"

namespace corvale::launcher {

// The exit code of a run whose title did not launch, when the application
// asked for none other.
inline constexpr int kExitLaunchFailed = 1;

// The exit code of a start whose command line the program can't take (an
// action that nobody offers, a setting that no one has, an argument that
// names neither): nothing else runs.
inline constexpr int kExitUsage = 2;

// The exit code of a start that found another copy of the game running for
// the same home: it said so and ended.
inline constexpr int kExitAlreadyRunning = 3;

// Runs whose logs the logs folder keeps, this one included.
inline constexpr size_t kKeptRunLogs = 5;

// The folder in the system's temporary folder that takes the run's log when
// the logs folder can't be made (a home that can't be written to).
inline constexpr std::string_view kTemporaryLogsFolderName = "CorvalePC-logs";

// That folder in `temp`, a folder of one user's alone: on Linux, where the
// machine's users share the temporary folder, "CorvalePC-logs-<user id>";
// on Windows, whose temporary folder is the user's own, "CorvalePC-logs".
std::filesystem::path TemporaryLogsFolder(const std::filesystem::path& temp);

// Where this run's log is, and what the page that offers a problem report
// says of it: nothing when the log is in the logs folder.
struct RunLogPlace {
  std::filesystem::path folder;  // empty when no log could be opened
  std::string note;
  std::filesystem::path file = {};  // the log itself; empty as `folder`
};
// Opens `run_log` in `logs_folder`; when it can't be opened there, in the
// TemporaryLogsFolder of `temp` (empty: the system's temporary folder), made
// the user's own first (os::MakeOwnFolder). Each failure is logged and said
// in the note, and so is where the log went in its place.
RunLogPlace OpenRunLog(qel::log::RunLogFile& run_log, const std::filesystem::path& logs_folder,
                       const std::filesystem::path& temp = {});

// The launcher's own command-line action.
inline constexpr std::string_view kActionDeleteGameFiles = "delete-game-files";

// The launcher's whole run on the calling thread; the result is the process
// exit code. An action that neither the launcher nor the application offers,
// a setting key that no setting has and an argument that names neither are
// named on the standard error stream (with the nearest known name when it is
// close) and end the start with kExitUsage before anything runs. A start
// while another copy runs for the same home says so and ends with
// kExitAlreadyRunning (see instance_lock.h). The
// run's log goes to the application's log folder (the logs of the last
// kKeptRunLogs runs are kept) once it is known, when it was set.
int Main(qel::app::TitleApp& app, const qel::CLIArgList& args);

// The launcher's part of the application's configuration: registers its three
// settings owners, opens the window windowed on a first run (no install record
// yet), points the application's log folder at the launcher's logs folder and,
// unless it keeps its files beside the program, the application's and the
// runtime's other folders at the launcher's folders.
qel::Expected<void> RegisterLauncherSettings(qel::SettingsRegistry& registry, qel::app::App& app);

// What the start says of its graphics driver.
struct StartGraphics {
  // What this start tried of the graphics driver the player chose and why it
  // failed (DriverFailureText, after DriverSettingText when gpu.driver named
  // no driver); empty when it runs.
  std::string failure;
  // The findings that stand in for the general "no graphics driver" one
  // (WizardPhaseInput::graphics_findings).
  std::vector<PreflightIssue> findings;
  bool Empty() const { return failure.empty() && findings.empty(); }
};
// `vulkan_runs`: whether the Vulkan driver runs on this machine, asked only
// when the Direct3D 12 one failed on Linux, so that the page can offer it.
StartGraphics GraphicsFindings(qel::app::App& app, const std::function<bool()>& vulkan_runs);

// What the start says of the program's other plug-ins: a pad driver whose
// plug-in file is missing or damaged (DamagedPadPluginIssue).
std::vector<PreflightIssue> PluginFindings(const qel::app::App& app);

// The back end whose shader storage is prepared, from the text of
// gpu.xenos.store_shaders and the loaded driver's back-end name; none when
// storage is off or the back end keeps none.
std::optional<ShaderBackend> StoredShaderBackend(std::string_view store_shaders, std::string_view backend_name);

// The install record at start-up: none when there is no file, or when it
// cannot be read (logged).
std::optional<InstallRecord> ReadStartRecord(const std::filesystem::path& record_path);

}  // namespace corvale::launcher
