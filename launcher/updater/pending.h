#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/common/result.h"
#include "launcher/updater/check.h"

namespace corvale::launcher {

// The journal through the period after a swap: a new version counts its
// starts until it is confirmed, can be given up for the kept previous version,
// and an interrupted swap is undone at the next start.

struct PendingUpdate {
  enum Status : int32_t {
    kNothing = 0,      // no journal, or nothing to do at this start
    kFirstStart = 1,   // `to` starts for the first time since the swap
    kVerifying = 2,    // `to` starts again before it was confirmed
    kUnconfirmed = 3,  // `to` has started three or more times unconfirmed
    kSwapUndone = 4,   // a swap was cut off and undone; `message` holds the undo's error
  };
  int32_t status = kNothing;
  std::string from;
  std::string to;
  std::string message;
};

// Starts of a new version after which the player is asked whether to go back.
inline constexpr int32_t kUnconfirmedStarts = 3;

// Counts this start of a swapped-in version before anything that can crash:
// when the journal in `root` is "swapped" or "verifying" and names `running`
// in `to`, it becomes "verifying" with boots + 1 (a failed write is ignored).
// Remembered for this process, so that RecoverPendingUpdate reports from it
// instead of counting again. Call once, first thing at start-up.
void CountStartEarly(const std::filesystem::path& root, const Version& running);

// Undoes a swap that was cut off, first thing at start-up: a "swapping"
// journal in `root` is undone and becomes "undone" (with the undo's error),
// which RecoverPendingUpdate then reports. The process that ran the undo may
// be the new executable the undo just moved away; the caller starts the one
// now on disk in its place before anything else runs. True when an undo ran.
bool UndoCutOffSwapEarly(const std::filesystem::path& root);

// What the journal says at this start, after undoing a cut-off swap (or
// reporting the undo UndoCutOffSwapEarly made) or counting this start of a
// new version (unless CountStartEarly already did).
PendingUpdate RecoverPendingUpdate(const UpdaterContext& ctx);

// Declares a swapped-in version good: the journal becomes "done" with boots 0;
// without `keep_previous_version` its steps and the backup are dropped. The
// staged files and the download are deleted. Only for "swapped" or "verifying".
void FinishUpdate(const UpdaterContext& ctx, bool keep_previous_version);

// A start of a swapped-in version that ended through the program's own
// orderly quit is a good start: FinishUpdate, but only for a "swapped" or
// "verifying" journal that names the running version in `to`.
void ConfirmOrderlyEnd(const UpdaterContext& ctx, bool keep_previous_version);

// Whether the previous version can be put back: a journal with steps in state
// "done", "swapped" or "verifying", whose backups are all there. Gives the
// previous version's text in `previous` when true.
bool HasPreviousVersion(const UpdaterContext& ctx, std::string* previous = nullptr);

// Puts the previous version back ("no previous version is kept", or the
// undo's first error); the journal becomes "rolled_back", and the version
// gone back from is recorded so that it is not offered again.
Result<void> RollBackUpdate(const UpdaterContext& ctx);

// The go-back that put the version now in place: the journal is
// "rolled_back", and the version it names in `to` is the one recorded as
// given up (RollBackUpdate), not one whose cut-off swap was undone. None
// otherwise. A version text the journal holds that reads as no version (a
// damaged journal) is empty: a version it doesn't know.
struct WentBack {
  std::string to;    // the version gone back to, the journal's `from`
  std::string from;  // the version given up
};
std::optional<WentBack> LastGoBack(const UpdaterContext& ctx);

// Starts `executable` with `arguments` (an argument array: nothing is quoted
// or split) in the executable's folder; not waited for. False when it could
// not be started.
bool StartProgram(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace corvale::launcher
