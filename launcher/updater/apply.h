#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/common/result.h"
#include "launcher/download_progress.h"
#include "launcher/updater/check.h"
#include "launcher/updater/records.h"

namespace corvale::launcher {

// Swapping a staged update into the program folder under the journal, so
// that a stop at any moment can be undone, and undoing it. The journal is
// written before every move; old files go to root/.update/backup, files that
// must leave the folder during an undo to root/.update/discard. On Linux a
// replaced file (the program's own executable among them) never leaves its
// path: the old file is kept in the backup under a second name (a hard link,
// else a copy) and the new one renamed over it; an undo likewise keeps the
// file in the way in the discard folder and renames the backup over it. On
// Windows, where a running .exe cannot be replaced, the old file is moved out
// first and the new one in after it.

// The outcome of one update as the update thread runs it.
struct UpdateRun {
  enum Status : int32_t { kApplied = 0, kCancelled = 1, kFailed = 2 };
  int32_t status = kFailed;
  std::string message;  // why it failed; empty otherwise
  std::error_code error;  // the system's, when a write of the update failed
};

// What the player is told of a run that failed: its message, or, when a
// write of the update into the program folder `root` failed for want of
// room, that in the player's words.
std::string UpdateFailureText(const UpdateRun& run, const std::filesystem::path& root);

std::filesystem::path BackupFolder(const UpdaterContext& ctx);   // root/.update/backup
std::filesystem::path DiscardFolder(const UpdaterContext& ctx);  // root/.update/discard

// Renames `from` over `to` (made the missing folders first; across volumes a
// copy), and flushes the target's folder. "can't move '{}' to '{}': {}".
WriteResult<void> MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Undoes `steps` in the program folder `root`, last first: a kept backup is
// moved back (the file in its place moved aside; a backup that is a second
// name of the file in place only loses that name), an added file moved aside.
// A replace is undone from whatever a stop left, with the backup moved out or
// kept as a second name (journals written by either order read alike).
// Goes on after a failure; the first failure is the result. A step whose
// paths lead through a symbolic link is refused, and nothing is moved for it.
Result<void> UndoSteps(const std::filesystem::path& root, const std::vector<JournalStep>& steps);

// Undoes the journal's steps, records "rolled_back" with no steps (a failed
// write is ignored) and returns `message` as the failure, with " (and undoing
// it failed: ...)" appended to its message when the undo failed.
std::unexpected<WriteFailure> FailAndRollBack(const UpdaterContext& ctx, Journal& journal, WriteFailure failure);

// Swaps the staged files of `feed` in and removes its removed files, under the
// journal; ends with the journal "swapped" and "staged" deleted. Every
// failure after the journal was first written is rolled back.
WriteResult<void> ApplyStagedUpdate(const UpdaterContext& ctx, const UpdateFeed& feed);

// The whole update: download and staging, then the swap. A cancel seen before
// the swap begins gives kCancelled; once the swap runs it is not stopped.
UpdateRun DownloadAndApply(const UpdaterContext& ctx, const CheckResult& check, const std::atomic<bool>& cancel,
                           const ApplyProgress& progress);

namespace testing {
// Called right after every journal write and every change of a file's names
// in a swap or an undo: "journal", "move", "keep" (a second name, or a copy,
// kept in the backup or the discard folder), "remove" (a backup's second name
// dropped) (null: nothing). Tests stop the process there to prove that a stop at
// that moment can be recovered. Also called with "staged" when the whole
// update's download is staged and its swap not begun.
using SwapHook = void (*)(const char* what);
void SetSwapHook(SwapHook hook);
}  // namespace testing

}  // namespace corvale::launcher
