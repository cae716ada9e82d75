#include "launcher/updater/apply.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "launcher/install/folders.h"
#include "launcher/updater/pending.h"
#include "launcher/updater/staging.h"
#include "launcher/updater/tests/update_fixture.h"
#include "os/files.h"

namespace corvale::launcher {
namespace {

using test::Listed;
using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

const Files kOld = {{"corvale", "old program"}, {"lib/a.so", "old a"}, {"old.txt", "to remove"}, {"same", "same"}};
const Files kNew = {{"corvale", "new program!"}, {"lib/a.so", "old a"}, {"lib/b.so", "added b"}, {"same", "same"}};

// An update from kOld to kNew: one replace, one add, one remove, two files
// already current, and a removed path that does not exist.
class Apply : public test::UpdaterFolders {
 public:
  UpdateFeed Stage() {
    std::vector<test::PackageEntry> entries;
    std::vector<FeedFile> listed;
    for (const auto& [path, bytes] : kNew) {
      entries.push_back({path, bytes});
      listed.push_back(Listed(path, bytes));
    }
    UpdateFeed feed = Publish("1.1.0", entries, listed, {"old.txt", "never/there"});
    const WriteResult<void> staged = DownloadAndStage(ctx_, Offer(feed), {});
    EXPECT_TRUE(staged) << staged.error().message;
    return feed;
  }

  void Reset() {
    fs::remove_all(ctx_.root);
    fs::create_directories(ctx_.root);
    Install(kOld);
  }

  Journal JournalNow() const {
    Journal none;
    none.state = "(none)";
    return ReadJournal(ctx_).value_or(none);
  }
};

TEST_F(Apply, SwapsKeepsTheOldFilesAndRollsBackByteForByte) {
  Install(kOld);
  const UpdateFeed feed = Stage();
  const WriteResult<void> applied = ApplyStagedUpdate(ctx_, feed);
  ASSERT_TRUE(applied) << applied.error().message;
  EXPECT_EQ(ProgramFiles(), kNew);
  EXPECT_EQ(ReadFile(BackupFolder(ctx_) / "corvale"), "old program");
  EXPECT_EQ(ReadFile(BackupFolder(ctx_) / "old.txt"), "to remove");
  EXPECT_FALSE(fs::exists(StagedFolder(ctx_)));
  const Journal journal = JournalNow();
  EXPECT_EQ(journal.state, "swapped");
  EXPECT_EQ(journal.from, "1.0.0");
  EXPECT_EQ(journal.to, "1.1.0");
  EXPECT_EQ(journal.steps, (std::vector<JournalStep>{{"corvale", JournalStepKind::kReplace},
                                                     {"lib/b.so", JournalStepKind::kAdd},
                                                     {"old.txt", JournalStepKind::kRemove}}));
  std::string previous;
  ASSERT_TRUE(HasPreviousVersion(ctx_, &previous));
  EXPECT_EQ(previous, "1.0.0");
  ASSERT_TRUE(RollBackUpdate(ctx_));
  EXPECT_EQ(ProgramFiles(), kOld);
  EXPECT_EQ(JournalNow().state, "rolled_back");
  EXPECT_TRUE(JournalNow().steps.empty());
  EXPECT_EQ(ReadFile(DiscardFolder(ctx_) / "b.so-0").size(), 0u + std::string("added b").size())
      << "the added file is moved aside, not deleted";
}

TEST_F(Apply, AnUpdateOfCurrentFilesEndsSwappedWithNoSteps) {
  Install(kNew);
  const UpdateFeed feed = Stage();
  ASSERT_TRUE(ApplyStagedUpdate(ctx_, feed));
  EXPECT_EQ(JournalNow().state, "swapped");
  EXPECT_TRUE(JournalNow().steps.empty());
}

TEST_F(Apply, FailuresBeforeTheSwapLeaveTheFolderAndTheJournal) {
  Install(kOld);
  UpdateFeed feed = Stage();
  WriteFile(StagedFolder(ctx_) / "lib/b.so", "added");  // one short of its signed size
  EXPECT_EQ(ApplyStagedUpdate(ctx_, feed).error().message, "'lib/b.so' isn't staged");
  EXPECT_FALSE(ReadJournal(ctx_));

  // The first journal cannot be written.
  feed = Stage();
  WriteResult<void> applied;
  {
    os::ScopedFileFault fault(os::FileStep::kWrite, ENOSPC);
    applied = ApplyStagedUpdate(ctx_, feed);
  }
  EXPECT_TRUE(applied.error().message.starts_with("can't write '")) << applied.error().message;
  EXPECT_FALSE(ReadJournal(ctx_));

  ASSERT_TRUE(WriteJournal(ctx_, Journal{"swapping", "1.0.0", "1.1.0", 0, {}, {}}));
  EXPECT_EQ(ApplyStagedUpdate(ctx_, Stage()).error().message, "an earlier update is still being undone; restart first");
  EXPECT_EQ(ProgramFiles(), kOld);
}

TEST_F(Apply, ABackupThatCannotBeClearedStopsBeforeTheSwap) {
  Install(kOld);
  const UpdateFeed feed = Stage();
  fs::create_directories(BackupFolder(ctx_));
  fs::create_directories(dir_ / "held");
  // A folder held open by another program (on Linux one with another mounted
  // over it) cannot be removed.
  const qel::testing::ScopedBusyPath busy(BackupFolder(ctx_), dir_ / "held");
  if (!busy.why_not.empty()) GTEST_SKIP() << busy.why_not;
#ifdef _WIN32
  constexpr std::string_view kRestart = "restart the PC";
#else
  constexpr std::string_view kRestart = "restart the computer";
#endif
  EXPECT_EQ(ApplyStagedUpdate(ctx_, feed).error().message,
            fmt::format("the previous version's backup couldn't be cleared. Close other programs (or {}) and try again",
                        kRestart));
  EXPECT_FALSE(ReadJournal(ctx_));
  EXPECT_EQ(ProgramFiles(), kOld);
}

TEST_F(Apply, FailuresDuringTheSwapAreRolledBack) {
  // Each damage gives why it could not be done here, or nothing.
  struct Case {
    const char* name;
    std::string (*damage)(Apply&);
    std::string message;
  };
  const fs::path elsewhere = dir_ / "elsewhere";
  const Case cases[] = {
      {"a staged copy changed",
       [](Apply& t) {
         WriteFile(StagedFolder(t.ctx_) / "lib/b.so", "added B");
         return std::string();
       },
       "'lib/b.so' changed after it was checked"},
      {"a folder of the program is a link",
       [](Apply& t) {
         fs::create_directories(t.dir_ / "elsewhere");
         WriteFile(t.dir_ / "elsewhere/a.so", "old a");
         fs::remove_all(t.ctx_.root / "lib");
         return test::MakeFolderLink(t.dir_ / "elsewhere", t.ctx_.root / "lib");
       },
       "'" + WideToUtf8(ctx_.root / "lib") + "' leads through a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    const UpdateFeed feed = Stage();
    if (const std::string why = c.damage(*this); !why.empty()) GTEST_SKIP() << why;
    const Files before = ProgramFiles();
    const WriteResult<void> applied = ApplyStagedUpdate(ctx_, feed);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message, c.message);
    EXPECT_EQ(ProgramFiles(), before) << "the file swapped before it is restored";
    EXPECT_EQ(JournalNow().state, "rolled_back");
    EXPECT_TRUE(JournalNow().steps.empty());
  }
  EXPECT_EQ(ReadFile(elsewhere / "a.so"), "old a");
  EXPECT_FALSE(fs::exists(elsewhere / "b.so")) << "nothing was moved through the link";

}

TEST_F(Apply, ALockedTargetIsRolledBackAndAFailedUndoIsNamed) {
  Install(kOld);
  const UpdateFeed feed = Stage();
  // A file held open by another program (on Linux one with another file
  // mounted over it) cannot be renamed nor replaced.
  WriteFile(dir_ / "locked", "old program");
  const qel::testing::ScopedBusyPath busy(ctx_.root / "corvale", dir_ / "locked");
  if (!busy.why_not.empty()) GTEST_SKIP() << busy.why_not;
  const WriteResult<void> applied = ApplyStagedUpdate(ctx_, feed);
  ASSERT_FALSE(applied);
  // Windows' swap moves the old file out first, so that move is the one refused.
#ifdef _WIN32
  const fs::path refused_from = ctx_.root / "corvale";
  const fs::path refused_to = BackupFolder(ctx_) / "corvale";
#else
  const fs::path refused_from = StagedFolder(ctx_) / "corvale";
  const fs::path refused_to = ctx_.root / "corvale";
#endif
  EXPECT_EQ(applied.error().message, fmt::format("can't move '{}' to '{}': {}", WideToUtf8(refused_from),
                                                 WideToUtf8(refused_to), qel::testing::BusyPathErrorText()));
  EXPECT_EQ(ProgramFiles(), kOld);
  EXPECT_EQ(JournalNow().state, "rolled_back");
  EXPECT_TRUE(JournalNow().steps.empty());

  EXPECT_FALSE(fs::exists(BackupFolder(ctx_) / "corvale")) << "the backup of a file never replaced is dropped";

  // Undoing a replace must rename the backup over the locked file (on Windows
  // move the locked file aside first), and cannot.
  WriteFile(BackupFolder(ctx_) / "corvale", "older");
  Journal journal{"swapping", "1.0.0", "1.1.0", 0, {{"corvale", JournalStepKind::kReplace}}, {}};
  const std::string message = FailAndRollBack(ctx_, journal, std::string("first")).error().message;
#ifdef _WIN32
  const std::string refused_undo = fmt::format("can't move '{}' aside", WideToUtf8(ctx_.root / "corvale"));
#else
  const std::string refused_undo = fmt::format("can't move '{}' to '{}'", WideToUtf8(BackupFolder(ctx_) / "corvale"),
                                               WideToUtf8(ctx_.root / "corvale"));
#endif
  EXPECT_EQ(message,
            fmt::format("first (and undoing it failed: {}: {})", refused_undo, qel::testing::BusyPathErrorText()));
  EXPECT_EQ(JournalNow().state, "rolled_back");
}

// Faults that begin at the `at`-th swap event named `on` ("journal", "staged";
// at 0: before the run), as a full drive (and a file system without hard
// links) would make a write of the update fail from there on.
struct LaterFaults {
  LaterFaults(std::string_view event, int count, std::vector<std::pair<os::FileStep, int>> steps)
      : on(event), at(count), faults(std::move(steps)) {}
  std::string_view on;
  int at;
  std::vector<std::pair<os::FileStep, int>> faults;
  int seen = 0;
  std::optional<os::ScopedFileFault> first;
  std::optional<os::ScopedFileFault> second;

  void Arm() {
    if (!faults.empty()) first.emplace(faults[0].first, faults[0].second);
    if (faults.size() > 1) second.emplace(faults[1].first, faults[1].second);
  }
  int Hits() const { return (first ? first->Hits() : 0) + (second ? second->Hits() : 0); }
  ~LaterFaults() {
    second.reset();
    first.reset();
  }
};
LaterFaults* g_later_faults = nullptr;

void ArmLaterFaults(const char* what) {
  LaterFaults& later = *g_later_faults;
  if (what == later.on && ++later.seen == later.at) later.Arm();
}

// A write of the swap that fails (a journal's, a file's or a removal's move,
// the old file's copy where the file system has no hard links) carries the
// system's error beside its words and stops the swap there: no step that
// fails is tried after it but the undo's. So does the whole update's run,
// from its download or its swap, told in the player's words.
TEST_F(Apply, AFailedWriteCarriesTheSystemsError) {
  Install(kOld);
  struct Row {
    const char* what;
    std::string_view on;
    int at;
    std::vector<std::pair<os::FileStep, int>> faults;
    int tried = 0;  // the faulted steps tried: none after the first failure but the undo's
    std::string_view said = {};  // in the message, where the step's own words tell it
  };
  const std::vector<Row> rows = {
      {"the first journal", "journal", 0, {{os::FileStep::kWrite, ENOSPC}}, 1},
      {"a later journal", "journal", 1, {{os::FileStep::kWrite, ENOSPC}}, 2},
      {"a file's move", "journal", 2, {{os::FileStep::kMove, ENOSPC}}, 2},
      {"a removal's journal", "journal", 3, {{os::FileStep::kWrite, ENOSPC}}, 2},
      {"a removal's move", "journal", 4, {{os::FileStep::kMove, ENOSPC}}, 4},
      {"the last journal", "journal", 4, {{os::FileStep::kWrite, ENOSPC}}, 2},
#ifndef _WIN32
      {"the old file's copy: its create", "journal", 2,
       {{os::FileStep::kLink, EPERM}, {os::FileStep::kCreate, ENOSPC}}, 3, "': can't create '"},
      {"the old file's copy: its write", "journal", 2,
       {{os::FileStep::kLink, EPERM}, {os::FileStep::kWrite, ENOSPC}}, 3, "': can't write '"},
      {"the old file's copy: its flush", "journal", 2,
       {{os::FileStep::kLink, EPERM}, {os::FileStep::kFlush, ENOSPC}}, 3, "': can't write '"},
      {"the old file's copy: its close", "journal", 2,
       {{os::FileStep::kLink, EPERM}, {os::FileStep::kClose, ENOSPC}}, 3, "': can't write '"},
#endif
  };
  testing::SetSwapHook(ArmLaterFaults);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Reset();
    const UpdateFeed feed = Stage();
    LaterFaults later(row.on, row.at, row.faults);
    g_later_faults = &later;
    if (row.at == 0) later.Arm();
    const WriteResult<void> applied = ApplyStagedUpdate(ctx_, feed);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().error, std::errc::no_space_on_device) << applied.error().message;
    EXPECT_EQ(later.Hits(), row.tried);
    EXPECT_NE(applied.error().message.find(row.said), std::string::npos) << applied.error().message;
  }
  // The run: a failed write of the download, and of the swap after it, in
  // the words the player is told.
  const std::string full = fmt::format(
      "The update couldn't be saved in {}: the drive is full. Free up some space on it; the game offers the update "
      "again at its next start.",
      WideToUtf8(ctx_.root));
  const struct {
    const char* what;
    int at;
    int error;
    std::string said;
  } runs[] = {
      {"the download", 0, ENOSPC, full},
      {"the swap", 1, ENOSPC, full},
#ifndef _WIN32
      {"the swap", 1, EDQUOT,
       fmt::format("The update couldn't be saved in {}: you've used up your quota of space on the drive: it takes no "
                   "more of your files. Delete some of your files there; the game offers the update again at its next "
                   "start.",
                   WideToUtf8(ctx_.root))},
#endif
      {"the download", 0, EIO, "download: cancelled or write error"},
      {"the swap", 1, EIO,
       fmt::format("can't write '{}': {}", WideToUtf8(UpdateJournalPath(ctx_.root)),
                   std::error_code(EIO, std::generic_category()).message())},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(fmt::format("{}, error {}", run.what, run.error));
    Reset();
    const UpdateFeed feed = Stage();
    LaterFaults later("staged", run.at, {{os::FileStep::kWrite, run.error}});
    g_later_faults = &later;
    if (run.at == 0) later.Arm();
    const std::atomic<bool> cancel{false};
    const UpdateRun failed = DownloadAndApply(ctx_, Offer(feed), cancel, {});
    EXPECT_EQ(failed.status, UpdateRun::kFailed);
    EXPECT_EQ(failed.error, std::error_code(run.error, std::generic_category())) << failed.message;
    EXPECT_EQ(UpdateFailureText(failed, ctx_.root), run.said);
  }
  testing::SetSwapHook(nullptr);
  g_later_faults = nullptr;
}

// What the player is told of a failed update: the want of room in the
// player's words, with the program's folder, whatever the run's message;
// else that message.
TEST(UpdateFailureText, SaysAWantOfRoomInThePlayersWords) {
  const fs::path root = fs::path("games") / "Corvale";
  const std::string full = fmt::format(
      "The update couldn't be saved in {}: the drive is full. Free up some space on it; the game offers the update "
      "again at its next start.",
      WideToUtf8(root));
  const struct {
    std::string message;
    std::error_code error;
    std::string said;
  } cases[] = {
      {"can't write 'x'", std::make_error_code(std::errc::no_space_on_device), full},
#ifndef _WIN32
      {"can't write 'x'", std::error_code(EDQUOT, std::generic_category()),
       fmt::format("The update couldn't be saved in {}: you've used up your quota of space on the drive: it takes no "
                   "more of your files. Delete some of your files there; the game offers the update again at its next "
                   "start.",
                   WideToUtf8(root))},
#endif
      {"can't write 'x'", std::make_error_code(std::errc::io_error), "can't write 'x'"},
      {"'x' isn't staged", {}, "'x' isn't staged"},
      {"", {}, "The update was stopped."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    UpdateRun run;
    run.message = c.message;
    run.error = c.error;
    EXPECT_EQ(UpdateFailureText(run, root), c.said);
  }
}

std::atomic<bool>* g_cancel_when_staged = nullptr;

// A cancel that comes once the download is staged, before the swap begins,
// still stops the update; the swap then runs on a later try.
TEST_F(Apply, ACancelAfterTheDownloadStopsTheUpdateBeforeTheSwap) {
  Install(kOld);
  const UpdateFeed feed = Stage();
  std::atomic<bool> cancel{false};
  g_cancel_when_staged = &cancel;
  testing::SetSwapHook([](const char* what) {
    if (std::string_view(what) == "staged") *g_cancel_when_staged = true;
  });
  const UpdateRun run = DownloadAndApply(ctx_, Offer(feed), cancel, {});
  testing::SetSwapHook(nullptr);
  EXPECT_EQ(run.status, UpdateRun::kCancelled) << run.message;
  EXPECT_EQ(ProgramFiles(), kOld);
  cancel = false;
  EXPECT_EQ(DownloadAndApply(ctx_, Offer(feed), cancel, {}).status, UpdateRun::kApplied);
  EXPECT_EQ(ProgramFiles(), kNew);
}

TEST_F(Apply, ACancelDuringTheDownloadIsCancelledWhateverTheDownloadSaid) {
  Install(kOld);
  UpdateFeed feed = Stage();
  std::atomic<bool> cancel{false};
  const UpdateRun run = DownloadAndApply(ctx_, Offer(feed), cancel, [&](uint64_t, uint64_t) { cancel = true; });
  EXPECT_EQ(run.status, UpdateRun::kCancelled);
  EXPECT_EQ(ProgramFiles(), kOld);
  cancel = false;
  const UpdateRun applied = DownloadAndApply(ctx_, Offer(feed), cancel, {});
  EXPECT_EQ(applied.status, UpdateRun::kApplied) << applied.message;
  EXPECT_EQ(ProgramFiles(), kNew);
  feed.package.url = "absent.zip";
  const UpdateRun failed = DownloadAndApply(ctx_, Offer(feed), cancel, {});
  EXPECT_EQ(failed.status, UpdateRun::kFailed);
  EXPECT_TRUE(failed.message.starts_with("download: ")) << failed.message;
}

TEST_F(Apply, AReplaceCutOffAnywhereIsUndoneWhicheverOrderMadeIt) {
  // What a stop leaves of the replace of "corvale". The swap keeps the old
  // file in the backup under a second name (a copy where links fail) and
  // renames the new one over it; journals of the order that moved the old
  // file out first (still Windows' order) must be undone as well.
  struct Row {
    const char* moment;
    const char* in_place;  // null: no file at the program's path
    const char* backup;    // null: none; "=": the file in place, a second name
    const char* discarded;  // what the undo kept in the discard folder
  };
  const Row rows[] = {
      {"nothing done yet", "old program", nullptr, nullptr},
      {"the old file kept as a second name", "old program", "=", nullptr},
      {"the old file kept as a copy", "old program", "old program", nullptr},
      {"the old file moved out, the new one not yet in", nullptr, "old program", nullptr},
      {"the new file in place", "new program!", "old program", "new program!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.moment);
    Reset();
    const fs::path program = ctx_.root / "corvale";
    const fs::path backup = BackupFolder(ctx_) / "corvale";
    fs::remove(program);
    if (row.in_place) WriteFile(program, row.in_place);
    if (row.backup && std::string_view(row.backup) == "=") {
      fs::create_directories(backup.parent_path());
      fs::create_hard_link(program, backup);
    } else if (row.backup) {
      WriteFile(backup, row.backup);
    }
    ASSERT_TRUE(
        WriteJournal(ctx_, Journal{"swapping", "1.0.0", "1.1.0", 0, {{"corvale", JournalStepKind::kReplace}}, {}}));
    EXPECT_TRUE(UndoCutOffSwapEarly(ctx_.root));
    EXPECT_EQ(ProgramFiles(), kOld);
    EXPECT_EQ(JournalNow().message, "");
    EXPECT_FALSE(fs::exists(backup));
    if (row.discarded) {
      EXPECT_EQ(ReadFile(DiscardFolder(ctx_) / "corvale-0"), row.discarded);
    }
  }
}

// The process dies right after its `g_kill_at`-th journal write or move.
std::atomic<int> g_events{0};
int g_kill_at = 0;
#ifdef _WIN32
constexpr unsigned kKilled = 9;
void KillAt(const char*) {
  if (++g_events == g_kill_at) ::TerminateProcess(::GetCurrentProcess(), kKilled);
}
#else
void KillAt(const char*) {
  if (++g_events == g_kill_at) ::kill(::getpid(), SIGKILL);
}
#endif

// On Windows the swap that is killed runs in this program again, running
// this test with the program's folder and the step to die after in
// CORVALE_TEST_SWAP_ROOT and CORVALE_TEST_KILL_AT: it stages and swaps there.
TEST_F(Apply, AKillAtAnyStepIsRecoveredByTheNextStart) {
#ifdef _WIN32
  if (const wchar_t* root = ::_wgetenv(L"CORVALE_TEST_SWAP_ROOT")) {
    ctx_.root = root;
    const UpdateFeed feed = Stage();
    g_kill_at = std::stoi(::_wgetenv(L"CORVALE_TEST_KILL_AT"));
    testing::SetSwapHook(KillAt);
    (void)ApplyStagedUpdate(ctx_, feed);
    ::TerminateProcess(::GetCurrentProcess(), 3);  // not killed: the table is wrong
  }
#endif
  // The swap of kOld to kNew: the "swapping" journal; per replace a journal
  // write, a second name in the backup (on Windows a move there) and a move;
  // per add and per remove a write and a move; "swapped". The program file
  // stands at its path at every step but one on Windows, so that there is
  // something to start.
  struct Row {
    int kill_after;
    const char* moment;
    bool new_version_kept;
  };
  const Row rows[] = {
      {1, "journal swapping, no steps", false},  {2, "replace step written", false},
      {3, "old file kept in the backup", false},  {4, "new file renamed over the old", false},
      {5, "add step written", false},             {6, "added file moved in", false},
      {7, "remove step written", false},          {8, "removed file moved to the backup", false},
      {9, "journal swapped", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.moment);
    Reset();
#ifdef _WIN32
    ASSERT_EQ(qel::testing::RunThisProgramAgain("Apply.AKillAtAnyStepIsRecoveredByTheNextStart",
                                                {{L"CORVALE_TEST_SWAP_ROOT", ctx_.root.wstring()},
                                                 {L"CORVALE_TEST_KILL_AT", std::to_wstring(row.kill_after)}}),
              kKilled);
#else
    const UpdateFeed feed = Stage();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      g_kill_at = row.kill_after;
      testing::SetSwapHook(KillAt);
      (void)ApplyStagedUpdate(ctx_, feed);
      ::_exit(3);  // not killed: the table is wrong
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended with " << status;
#endif
#ifdef _WIN32
    // Windows' swap moves the old file out before it moves the new one in
    // (a running program can be renamed but not replaced): between the two
    // moves no program stands at its path.
    const bool program_in_place = row.kill_after != 3;
#else
    const bool program_in_place = true;
#endif
    EXPECT_EQ(fs::is_regular_file(ctx_.root / "corvale"), program_in_place) << "no program to start";

    // A fresh start of the version that is now in place: the undo first
    // thing, then the start-up handling's recovery.
    UpdaterContext start = ctx_;
    start.version = *Version::Parse(row.new_version_kept ? "1.1.0" : "1.0.0");
    EXPECT_EQ(UndoCutOffSwapEarly(start.root), !row.new_version_kept);
    const PendingUpdate pending = RecoverPendingUpdate(start);
    if (row.new_version_kept) {
      EXPECT_EQ(pending.status, PendingUpdate::kFirstStart);
      EXPECT_EQ(ProgramFiles(), kNew);
      EXPECT_EQ(JournalNow().state, "verifying");
    } else {
      EXPECT_EQ(pending.status, PendingUpdate::kSwapUndone);
      EXPECT_EQ(pending.message, "");
      EXPECT_EQ(ProgramFiles(), kOld);
      EXPECT_EQ(JournalNow().state, "rolled_back");
      EXPECT_TRUE(JournalNow().steps.empty());
    }
  }
}

}  // namespace
}  // namespace corvale::launcher
