#include "launcher/updater/apply.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/updater/staging.h"
#include "os/files.h"
#include "runtime/base/atomic_file.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

std::atomic<testing::SwapHook> g_swap_hook{nullptr};

void Reached(const char* what) {
  if (testing::SwapHook hook = g_swap_hook.load()) hook(what);
}

WriteResult<void> Journalled(const UpdaterContext& ctx, const Journal& journal) {
  WriteResult<void> written = WriteJournal(ctx, journal);
  if (written) Reached("journal");
  return written;
}

WriteResult<void> Moved(const fs::path& from, const fs::path& to) {
  WriteResult<void> moved = MoveFile(from, to);
  if (moved) Reached("move");
  return moved;
}

bool FileExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(os::LinkStatus(path, ec));
}

// Whether a file can be renamed over while a process runs from it. Linux: yes,
// so a replaced file keeps its name until the new one takes it in one rename,
// and the program's own executable is never missing from its path. Windows
// refuses to replace a running .exe (it may only be renamed), so there the old
// file is moved away first and the new one moved in after it, and a stop
// between the two leaves no executable at the program's path (the old one
// waits in the backup; the journal undoes the swap at a start of either).
#if defined(_WIN32)
constexpr bool kRenameOverRunningFile = false;
#else
constexpr bool kRenameOverRunningFile = true;
#endif

// Whether two files hold the same bytes: one file under two names, or a copy.
bool SameBytes(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  FileReader first;
  FileReader second;
  if (!first.Open(a) || !second.Open(b) || first.Size() != second.Size()) return false;
  constexpr uint64_t kPiece = 1 << 20;
  std::vector<uint8_t> x(kPiece);
  std::vector<uint8_t> y(kPiece);
  for (uint64_t offset = 0;;) {
    const int64_t got = first.ReadUpTo(offset, x.data(), kPiece);
    if (got < 0 || second.ReadUpTo(offset, y.data(), kPiece) != got) return false;
    if (got == 0) return true;
    if (!std::equal(x.begin(), x.begin() + got, y.begin())) return false;
    offset += static_cast<uint64_t>(got);
  }
}

// A copy of `from` named `to`, whole on disk before it takes that name (a
// partial copy never has it), with `from`'s permissions.
WriteResult<void> CopyWhole(const fs::path& from, const fs::path& to) {
  FileReader reader;
  if (Result<void> opened = reader.Open(from); !opened) return opened;
  fs::path part = to;
  part += ".copying";
  FileWriter writer;
  if (WriteResult<void> created = writer.Create(part); !created) return created;
  std::vector<uint8_t> buffer(1 << 20);
  for (uint64_t offset = 0;;) {
    const int64_t got = reader.ReadUpTo(offset, buffer.data(), buffer.size());
    if (got < 0) return Fail(fmt::format("can't read '{}'", WideToUtf8(from)));
    if (got == 0) break;
    if (!writer.Write(buffer.data(), static_cast<uint64_t>(got))) {
      const std::error_code error = os::LastFileError();
      return Fail(fmt::format("can't write '{}'", WideToUtf8(part)), error);
    }
    offset += static_cast<uint64_t>(got);
  }
  if (!writer.Flush() || !writer.Close()) {
    const std::error_code error = os::LastFileError();
    return Fail(fmt::format("can't write '{}'", WideToUtf8(part)), error);
  }
  std::error_code ec;
  const fs::perms mode = fs::status(from, ec).permissions();
  if (!ec) fs::permissions(part, mode, ec);
  return MoveFile(part, to);
}

// Gives the file `from` the name `to` as well, leaving `from` where it is: a
// second link to it, or where the file system has none (or `to` is on another
// one) a copy. A file named `to` before is replaced.
WriteResult<void> KeepAs(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to.parent_path(), ec);
  fs::remove(to, ec);
  if (os::MakeHardLink(from, to)) {
    if (WriteResult<void> copied = CopyWhole(from, to); !copied) {
      return Fail(fmt::format("can't keep '{}' as '{}': {}", WideToUtf8(from), WideToUtf8(to), copied.error().message),
                  copied.error().error);
    }
  } else {
    (void)os::SyncFolder(to.parent_path());
  }
  Reached("keep");
  return {};
}

// The paths of one step: in the program folder and in the backup.
struct StepPaths {
  fs::path target;
  fs::path backup;
};

Result<StepPaths> PathsOf(const fs::path& root, std::string_view path) {
  Result<fs::path> target = PathWithoutLinks(root, path);
  if (!target) return Fail(target.error());
  Result<fs::path> backup = PathWithoutLinks(root, ".update/backup/" + std::string(path));
  if (!backup) return Fail(backup.error());
  return StepPaths{std::move(*target), std::move(*backup)};
}

WriteResult<void> UndoStep(const fs::path& root, const JournalStep& step) {
  Result<StepPaths> paths = PathsOf(root, step.path);
  if (!paths) return Fail(paths.error());
  if (step.kind == JournalStepKind::kAdd) {
    if (!FileExists(paths->target)) return {};
    Result<void> aside = MoveAside(root, paths->target);
    if (aside) Reached("move");
    return aside;
  }
  if (!FileExists(paths->backup)) return {};
  if (!FileExists(paths->target)) return Moved(paths->backup, paths->target);
  if (SameBytes(paths->target, paths->backup)) {
    // The swap stopped (or failed) after keeping the old file in the backup,
    // before the new one took its name: the old file stands, the backup goes.
    std::error_code ec;
    fs::remove(paths->backup, ec);
    if (ec) return Fail(fmt::format("can't remove '{}': {}", WideToUtf8(paths->backup), ec.message()));
    Reached("remove");
    return {};
  }
  if constexpr (kRenameOverRunningFile) {
    // The file in the way (perhaps the running executable) is kept in the
    // discard folder, then the backup takes its name in one rename.
    Result<fs::path> aside = FreeDiscardPath(root, paths->target);
    if (!aside) return Fail(aside.error());
    if (WriteResult<void> kept = KeepAs(paths->target, *aside); !kept) return kept;
  } else {
    if (Result<void> aside = MoveAside(root, paths->target); !aside) return aside;
    Reached("move");
  }
  return Moved(paths->backup, paths->target);
}

}  // namespace

namespace testing {
void SetSwapHook(SwapHook hook) { g_swap_hook.store(hook); }
}  // namespace testing

fs::path BackupFolder(const UpdaterContext& ctx) { return JoinWidePath(UpdateFolder(ctx), "backup"); }

fs::path DiscardFolder(const UpdaterContext& ctx) { return JoinWidePath(UpdateFolder(ctx), "discard"); }

WriteResult<void> MoveFile(const fs::path& from, const fs::path& to) {
  std::error_code ignored;
  fs::create_directories(to.parent_path(), ignored);
  if (std::error_code error = os::MoveFileReplacing(from, to)) {
    return Fail(fmt::format("can't move '{}' to '{}': {}", WideToUtf8(from), WideToUtf8(to), error.message()), error);
  }
  return {};
}

Result<void> UndoSteps(const fs::path& root, const std::vector<JournalStep>& steps) {
  Result<void> first;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    WriteResult<void> undone = UndoStep(root, *step);
    if (!undone && first) first = Fail(std::move(undone.error().message));
  }
  return first;
}

std::unexpected<WriteFailure> FailAndRollBack(const UpdaterContext& ctx, Journal& journal, WriteFailure failure) {
  const Result<void> undone = UndoSteps(ctx.root, journal.steps);
  journal.state = "rolled_back";
  journal.steps.clear();
  (void)Journalled(ctx, journal);
  if (!undone) failure.message += fmt::format(" (and undoing it failed: {})", undone.error());
  return std::unexpected(std::move(failure));
}

WriteResult<void> ApplyStagedUpdate(const UpdaterContext& ctx, const UpdateFeed& feed) {
  if (std::optional<Journal> earlier = ReadJournal(ctx); earlier && earlier->state == "swapping") {
    return Fail("an earlier update is still being undone; restart first");
  }
  const fs::path staged = StagedFolder(ctx);
  for (const FeedFile& file : feed.files) {
    std::error_code ec;
    const fs::path copy = JoinWidePath(staged, Utf8ToWide(file.path));
    const fs::file_status status = os::LinkStatus(copy, ec);
    if (ec || !fs::is_regular_file(status) || fs::file_size(copy, ec) != file.size || ec) {
      return Fail(fmt::format("'{}' isn't staged", file.path));
    }
  }
  RemoveTree(BackupFolder(ctx));
  RemoveTree(DiscardFolder(ctx));
  if (FileExists(BackupFolder(ctx))) {
    return Fail(std::string(ThisPlatformTexts().backup_not_cleared));
  }

  Journal journal;
  journal.state = "swapping";
  journal.from = ctx.version.ToString();
  journal.to = feed.version.ToString();
  if (WriteResult<void> written = Journalled(ctx, journal); !written) return written;

  // Every folder a move touched; flushed before the journal says "swapped".
  std::set<fs::path> touched;
  for (const FeedFile& file : feed.files) {
    Result<StepPaths> paths = PathsOf(ctx.root, file.path);
    if (!paths) return FailAndRollBack(ctx, journal, paths.error());
    Result<fs::path> copy = PathWithoutLinks(ctx.root, ".update/staged/" + file.path);
    if (!copy) return FailAndRollBack(ctx, journal, copy.error());
    const bool exists = FileExists(paths->target);
    if (exists) {
      uint64_t size = 0;
      const Result<Sha256Bytes> current = HashFile(paths->target, size);
      if (current && size == file.size && *current == file.sha256) continue;
    }
    uint64_t size = 0;
    const Result<Sha256Bytes> staged_digest = HashFile(*copy, size);
    if (!staged_digest || size != file.size || *staged_digest != file.sha256) {
      return FailAndRollBack(ctx, journal, fmt::format("'{}' changed after it was checked", file.path));
    }
    journal.steps.push_back({file.path, exists ? JournalStepKind::kReplace : JournalStepKind::kAdd});
    if (WriteResult<void> written = Journalled(ctx, journal); !written) {
      return FailAndRollBack(ctx, journal, std::move(written.error()));
    }
    if (exists) {
      // The new file takes the old one's permissions (an executable stays one).
      std::error_code ec;
      const fs::perms old_mode = fs::status(paths->target, ec).permissions();
      if (!ec) fs::permissions(*copy, old_mode, ec);
      // The old file goes to the backup: as a second name where the new file
      // can then be renamed over it, else moved there (see kRenameOverRunningFile).
      WriteResult<void> backed_up = kRenameOverRunningFile ? KeepAs(paths->target, paths->backup)
                                                           : Moved(paths->target, paths->backup);
      if (!backed_up) return FailAndRollBack(ctx, journal, std::move(backed_up.error()));
      touched.insert(paths->backup.parent_path());
    }
    if (WriteResult<void> moved = Moved(*copy, paths->target); !moved) {
      return FailAndRollBack(ctx, journal, std::move(moved.error()));
    }
    touched.insert(copy->parent_path());
    touched.insert(paths->target.parent_path());
  }
  for (const std::string& path : feed.remove) {
    Result<StepPaths> paths = PathsOf(ctx.root, path);
    if (!paths) return FailAndRollBack(ctx, journal, paths.error());
    if (!FileExists(paths->target)) continue;
    journal.steps.push_back({path, JournalStepKind::kRemove});
    if (WriteResult<void> written = Journalled(ctx, journal); !written) {
      return FailAndRollBack(ctx, journal, std::move(written.error()));
    }
    if (WriteResult<void> moved = Moved(paths->target, paths->backup); !moved) {
      return FailAndRollBack(ctx, journal, std::move(moved.error()));
    }
    touched.insert(paths->target.parent_path());
    touched.insert(paths->backup.parent_path());
  }
  // The moves' new names (and the names they left) must be on disk before the
  // journal stops saying that they can be undone.
  for (const fs::path& folder : touched) {
    if (std::error_code synced = os::SyncFolder(folder)) {
      return FailAndRollBack(ctx, journal, fmt::format("can't flush '{}': {}", WideToUtf8(folder), synced.message()));
    }
  }
  journal.state = "swapped";
  if (WriteResult<void> written = Journalled(ctx, journal); !written) {
    return FailAndRollBack(ctx, journal, std::move(written.error()));
  }
  RemoveTree(staged);
  return {};
}

std::string UpdateFailureText(const UpdateRun& run, const fs::path& root) {
  // The drive with no room left, or the player's quota of it used up.
  if (const std::optional<qel::NoRoomWords> room = qel::WordsForNoRoom(os::NoRoomIn(run.error))) {
    return fmt::format("The update couldn't be saved in {}: {}. {}; the game offers the update again at its next "
                       "start.",
                       WideToUtf8(root), room->happened, room->remedy);
  }
  return run.message.empty() ? std::string("The update was stopped.") : run.message;
}

UpdateRun DownloadAndApply(const UpdaterContext& ctx, const CheckResult& check, const std::atomic<bool>& cancel,
                           const ApplyProgress& progress) {
  UpdateRun run;
  const WriteResult<void> staged = DownloadAndStage(ctx, check, ApplyProgressAdapter(progress, cancel));
  if (cancel.load()) {
    run.status = UpdateRun::kCancelled;
    return run;
  }
  if (!staged) {
    run.message = staged.error().message;
    run.error = staged.error().error;
    return run;
  }
  // A cancel that came after the download still stops the update: the swap
  // has not begun.
  Reached("staged");
  if (cancel.load()) {
    run.status = UpdateRun::kCancelled;
    return run;
  }
  if (WriteResult<void> applied = ApplyStagedUpdate(ctx, *check.feed); !applied) {
    run.message = applied.error().message;
    run.error = applied.error().error;
    return run;
  }
  run.status = UpdateRun::kApplied;
  return run;
}

}  // namespace corvale::launcher
