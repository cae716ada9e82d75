#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "launcher/paths.h"
#include "launcher/updater/check.h"
#include "runtime/base/cli.h"

namespace corvale::launcher {

// The updater's slow work on threads of its own, and the small routines
// around them: the updater context, the feeds of a check, saving the settings
// and restarting the program.

// The updater's context for the program folder of `paths` (its executable's
// folder), with the release key, `transport` (may be null) and the built-in
// version.
UpdaterContext MakeUpdaterContext(const LauncherPaths& paths, Transport* transport);

// What a check needs of the "updater" settings, copied so that a thread never
// reads settings while the program ends.
struct FeedSettings {
  std::string channel;
  std::string feed_url;
  bool feed_url_is_default = true;  // nobody set feed_url (its layer is 0)

  static FeedSettings FromSettings();
};

// Asks every feed location that applies and merges the answers: any available
// update wins (the highest version, the first of equal ones); else the last
// up-to-date answer; else the first failure. The pre-release location is asked
// too when pre-releases are allowed (channel "beta" or a pre-release build)
// and feed_url is the default.
CheckResult CheckAllFeeds(const UpdaterContext& ctx, const FeedSettings& settings);
CheckResult CheckAllFeeds(const UpdaterContext& ctx);
// One step of that merge: `candidate` folded into `merged`.
void MergeCheck(CheckResult& merged, CheckResult&& candidate);

// Starts the detached update-check thread when checks are on and one is due.
// A thread that cannot be created is logged and the check skipped.
void StartBackgroundCheck(const LauncherPaths& paths);
// Asks a running background check to stop (its transfer ends at its next
// piece of data) and waits for it at most `wait`. For the program's end.
void StopBackgroundCheck(std::chrono::milliseconds wait);

// Starts the thread that declares a swapped-in version good once the title
// has run for `after` (60 seconds); destroying the thread object before then
// stops it without confirming. An empty object when no thread could be made
// (logged).
std::jthread StartUpdateConfirmation(const LauncherPaths& paths,
                                     std::chrono::milliseconds after = std::chrono::seconds(60));

// The running executable, taken once per process on first use. Take it before
// any swap: afterwards the process's own link names the moved file.
const std::filesystem::path& ExecutablePath();

// The program's arguments without the one-shot setting overrides
// ("--updater.rollback_on_next_start", "--installer.run_wizard",
// "--installer.verify_on_next_start", with anything after them).
std::vector<std::string> RestartArguments(const std::vector<std::string>& arguments);

// Starts a new copy of the program with RestartArguments of the command line;
// false (logged) when it could not be started.
bool RestartProgram(const qel::CLIArgList& args);

// First thing at start-up, before anything else runs: undoes a cut-off swap
// in the program folder of `paths` (UndoCutOffSwapEarly). When this process
// runs from a file the undo moved away (the new executable of the cut-off
// update), the executable now on disk takes this process's place with the
// same command line, one-shot overrides included (none has been used yet).
// Returns only when no restart was needed, or when it failed (logged).
void SettleCutOffSwap(const LauncherPaths& paths, const qel::CLIArgList& args);

// Writes the runtime's settings file now (when there is one); a failure is
// logged as a warning with the file and the reason, and given as the save's
// own words.
std::optional<std::string> SaveSettings();

// Whether this build can update itself: it has a release key to check
// updates with (or a test gave it one).
bool ThisBuildCanUpdate();

namespace testing {
// Replaces the release key and the executable path for this process (no key,
// empty path: the real ones again). Tests only.
void SetReleaseKey(const std::optional<MinisignPublicKey>& key);
void SetExecutablePath(const std::filesystem::path& path);
}  // namespace testing

}  // namespace corvale::launcher
