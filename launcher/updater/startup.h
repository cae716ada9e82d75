#pragma once

#include <atomic>
#include <optional>
#include <thread>

#include "launcher/dialogs/update_dialog.h"
#include "launcher/paths.h"
#include "launcher/updater/apply.h"
#include "runtime/app/title_app.h"
#include "runtime/app/unique_guard.h"
#include "runtime/base/cli.h"
#include "title/window_placement.h"

namespace corvale::launcher {

// The updater's part of the program start, on the launcher's main thread
// (which drives the runtime's frames while the dialog waits): settles the
// journal, carries out a requested rollback, asks after a new version that
// failed to start or an interrupted update, offers a version the background
// check found, downloads and installs it on request, and restarts. True when a
// restart is under way and the launcher should shut down.
bool RunStartupUpdates(qel::app::TitleApp& app, LauncherWindow& window, const LauncherPaths& paths,
                       const qel::CLIArgList& args);
bool RunStartupUpdatesWith(qel::app::TitleApp& app, LauncherWindow& window, UpdateDialog& dialog,
                           std::optional<qel::UniqueGuard>& registration, const LauncherPaths& paths,
                           const qel::CLIArgList& args);

// Starts the update-apply thread: checks the feeds again, downloads and
// installs with progress into `dialog`, stores the outcome in `run` and then
// sets `done`. When no thread can be made, `run` says so and `done` is set at
// once; the returned object is then empty.
std::jthread StartUpdateApply(const UpdaterContext& ctx, UpdateRun& run, std::atomic<bool>& cancel,
                              UpdateDialog& dialog, std::atomic<bool>& done);

}  // namespace corvale::launcher
