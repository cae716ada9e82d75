/*
 * Carries the update journal through the time after a swap: each step reads it from disk, acts on
 * its state text and writes it back. At start-up the two early functions come first, then
 * RecoverPendingUpdate, which turns the journal into a status for the caller. A start counted
 * early is handed over through a process-wide slot under a mutex, so that it raises `boots` once.
 * From there a swapped-in version ends as "done" through FinishUpdate or as "rolled_back" through
 * RollBackUpdate.
 */
#include "launcher/updater/pending.h"

#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "launcher/common/text.h"
#include "launcher/updater/apply.h"
#include "launcher/updater/records.h"
#include "launcher/updater/staging.h"
#include "launcher/updater/version.h"
#include "os/system.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// A start counted by CountStartEarly in this process: where, and what the
// journal said before and after.
struct CountedStart {
  // Compared with the context's root later, so a count made for one folder is not reported for
  // another.
  fs::path root;
  // Kept apart because counting overwrites the state with "verifying", after which a first start
  // could not be told from a later one.
  std::string state_read;
  Journal counted;
};

// Guards g_counted only; the journal file is read and written outside the lock.
std::mutex g_counted_mutex;
std::optional<CountedStart> g_counted;

// Compares parsed versions, not text. A `to` that doesn't parse names no version, so such a
// journal is neither counted nor confirmed.
bool NamesRunningVersion(const Journal& journal, const Version& running) {
  const std::optional<Version> to = Version::Parse(journal.to);
  return to && to->Compare(running) == 0;
}

bool IsSwappedIn(const Journal& journal) { return journal.state == "swapped" || journal.state == "verifying"; }

// `counted.boots` already includes this start. From "swapped" with boots 0, the first start gives
// 1 and kFirstStart, the second 2 and kVerifying, the third 3 and kUnconfirmed. The threshold is
// tested first, so it wins over the state.
PendingUpdate ReportCount(const Journal& counted, const std::string& state_read) {
  PendingUpdate result;
  result.from = counted.from;
  result.to = counted.to;
  if (counted.boots >= kUnconfirmedStarts) {
    result.status = PendingUpdate::kUnconfirmed;
  } else {
    result.status = state_read == "swapped" ? PendingUpdate::kFirstStart : PendingUpdate::kVerifying;
  }
  return result;
}

// Adds this start to a "swapped" or "verifying" journal.
void Count(const UpdaterContext& ctx, Journal& journal) {
  journal.boots += 1;
  journal.state = "verifying";
  (void)WriteJournal(ctx, journal);
}

}  // namespace

void CountStartEarly(const fs::path& root, const Version& running) {
  UpdaterContext ctx;
  ctx.root = root;
  ctx.version = running;
  std::optional<Journal> journal = ReadJournal(ctx);
  if (!journal || !IsSwappedIn(*journal) || !NamesRunningVersion(*journal, running)) return;
  // Both copies are taken before Count changes the journal, which keeps the old state beside the
  // new count.
  CountedStart counted{root, journal->state, *journal};
  Count(ctx, counted.counted);
  const std::lock_guard lock(g_counted_mutex);
  g_counted = std::move(counted);
}

bool UndoCutOffSwapEarly(const fs::path& root) {
  UpdaterContext ctx;
  ctx.root = root;
  std::optional<Journal> journal = ReadJournal(ctx);
  if (!journal || journal->state != "swapping") return false;
  // The files are put back before the journal changes. If the process ends in between, the journal
  // still says "swapping" with its steps, and the next start runs the undo again.
  const Result<void> undone = UndoSteps(ctx.root, journal->steps);
  journal->state = "undone";
  journal->steps.clear();
  journal->message = undone ? std::string() : undone.error();
  (void)WriteJournal(ctx, *journal);
  return true;
}

PendingUpdate RecoverPendingUpdate(const UpdaterContext& ctx) {
  std::optional<CountedStart> early;
  {
    const std::lock_guard lock(g_counted_mutex);
    // Taking the value out makes it good for one report; a second call in this process goes by the
    // journal on disk.
    early = std::exchange(g_counted, std::nullopt);
  }
  PendingUpdate result;
  std::optional<Journal> journal = ReadJournal(ctx);
  if (!journal) {
    RemoveTree(DiscardFolder(ctx));
    return result;
  }
  result.from = journal->from;
  result.to = journal->to;
  // Reached when no early undo ran or its journal write failed. The discard folder is left alone
  // here; a later call that finds "rolled_back" removes it.
  if (journal->state == "swapping") {
    const Result<void> undone = UndoSteps(ctx.root, journal->steps);
    journal->state = "rolled_back";
    journal->steps.clear();
    (void)WriteJournal(ctx, *journal);
    result.status = PendingUpdate::kSwapUndone;
    if (!undone) result.message = undone.error();
    return result;
  }
  if (journal->state == "undone") {
    // Undone first thing at this start (or at one that ended before it could
    // say so): reported now. What the undo moved aside is no longer running.
    result.status = PendingUpdate::kSwapUndone;
    result.message = journal->message;
    journal->state = "rolled_back";
    journal->message.clear();
    (void)WriteJournal(ctx, *journal);
    RemoveTree(DiscardFolder(ctx));
    return result;
  }
  if (IsSwappedIn(*journal)) {
    // Another version is running, so this start isn't counted: the status stays kNothing, though
    // `from` and `to` are filled in.
    if (!NamesRunningVersion(*journal, ctx.version)) return result;
    // Already counted at the very start of this process: report that count.
    if (early && early->root == ctx.root && *journal == early->counted) {
      return ReportCount(early->counted, early->state_read);
    }
    const std::string state_read = journal->state;
    Count(ctx, *journal);
    return ReportCount(*journal, state_read);
  }
  if (journal->state == "rolled_back" || journal->state == "done") RemoveTree(DiscardFolder(ctx));
  return result;
}

void FinishUpdate(const UpdaterContext& ctx, bool keep_previous_version) {
  std::optional<Journal> journal = ReadJournal(ctx);
  if (!journal || !IsSwappedIn(*journal)) return;
  journal->state = "done";
  journal->boots = 0;
  // Keeping the previous version means keeping both the steps and the backup, since
  // HasPreviousVersion needs the two together.
  if (!keep_previous_version) {
    journal->steps.clear();
    RemoveTree(BackupFolder(ctx));
  }
  (void)WriteJournal(ctx, *journal);
  RemoveTree(StagedFolder(ctx));
  RemoveTree(JoinWidePath(UpdateFolder(ctx), "download"));
}

void ConfirmOrderlyEnd(const UpdaterContext& ctx, bool keep_previous_version) {
  const std::optional<Journal> journal = ReadJournal(ctx);
  if (!journal || !IsSwappedIn(*journal) || !NamesRunningVersion(*journal, ctx.version)) return;
  FinishUpdate(ctx, keep_previous_version);
}

bool HasPreviousVersion(const UpdaterContext& ctx, std::string* previous) {
  const std::optional<Journal> journal = ReadJournal(ctx);
  if (!journal || journal->steps.empty()) return false;
  if (journal->state != "done" && !IsSwappedIn(*journal)) return false;
  for (const JournalStep& step : journal->steps) {
    // An added file had no predecessor and so has no backup to look for.
    if (step.kind == JournalStepKind::kAdd) continue;
    std::error_code ec;
    if (!fs::exists(JoinWidePath(BackupFolder(ctx), Utf8ToWide(step.path)), ec)) return false;
  }
  if (previous) *previous = journal->from;
  return true;
}

Result<void> RollBackUpdate(const UpdaterContext& ctx) {
  if (!HasPreviousVersion(ctx)) return Fail("no previous version is kept");
  std::optional<Journal> journal = ReadJournal(ctx);
  if (!journal) return Fail("no previous version is kept");
  const Result<void> undone = UndoSteps(ctx.root, journal->steps);
  // `to` stays in the journal, because LastGoBack matches it against the version recorded as given
  // up.
  journal->state = "rolled_back";
  journal->steps.clear();
  (void)WriteJournal(ctx, *journal);
  // The player gave this version up: the check record offers it no more.
  WriteWentBackRecord(ctx, journal->to);
  return undone;
}

std::optional<WentBack> LastGoBack(const UpdaterContext& ctx) {
  const std::optional<Journal> journal = ReadJournal(ctx);
  if (!journal || journal->state != "rolled_back") return std::nullopt;
  const std::optional<WentBackRecord> given_up = ReadWentBackRecord(ctx);
  // Compared as text, since RollBackUpdate records exactly the journal's `to`. A swap from 1.4 to
  // 1.5 that was given up gives `to` 1.4 and `from` 1.5: the journal's two names change places.
  if (!given_up || given_up->version != journal->to) return std::nullopt;
  const auto known = [](std::string_view text) {
    const std::optional<Version> version = Version::Parse(text);
    return version ? version->ToString() : std::string();
  };
  return WentBack{known(journal->from), known(journal->to)};
}

bool StartProgram(const fs::path& executable, const std::vector<std::string>& arguments) {
  return os::StartProcess(executable, arguments, executable.parent_path()).has_value();
}

}  // namespace corvale::launcher
