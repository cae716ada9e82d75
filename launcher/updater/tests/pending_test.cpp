#include "launcher/updater/pending.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "launcher/updater/apply.h"
#include "launcher/updater/records.h"
#include "launcher/updater/staging.h"
#include "launcher/updater/tests/update_fixture.h"

namespace corvale::launcher {
namespace {

using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

class Pending : public test::UpdaterFolders {
 public:
  // A program swapped from 1.0.0 to 1.4.0 with one replaced file kept.
  void Swapped(const char* state = "swapped") {
    WriteFile(ctx_.root / "corvale", "new");
    WriteFile(BackupFolder(ctx_) / "corvale", "old");
    ASSERT_TRUE(WriteJournal(ctx_, Journal{state, "1.0.0", "1.4.0", 0, {{"corvale", JournalStepKind::kReplace}}, {}}));
    ctx_.version = *Version::Parse("1.4.0");
  }
  Journal JournalNow() const { return ReadJournal(ctx_).value_or(Journal{}); }
};

TEST_F(Pending, StartsOfTheNewVersionAreCountedUntilItIsConfirmed) {
  Swapped();
  const int32_t expected[] = {PendingUpdate::kFirstStart, PendingUpdate::kVerifying, PendingUpdate::kUnconfirmed,
                              PendingUpdate::kUnconfirmed};
  for (int start = 1; start <= 4; ++start) {
    SCOPED_TRACE(start);
    const PendingUpdate pending = RecoverPendingUpdate(ctx_);
    EXPECT_EQ(pending.status, expected[start - 1]);
    EXPECT_EQ(pending.from, "1.0.0");
    EXPECT_EQ(pending.to, "1.4.0");
    EXPECT_EQ(JournalNow().state, "verifying");
    EXPECT_EQ(JournalNow().boots, start);
  }
  // An older copy put in place by hand changes nothing.
  UpdaterContext old = ctx_;
  old.version = *Version::Parse("1.3.0");
  const Journal before = JournalNow();
  EXPECT_EQ(RecoverPendingUpdate(old).status, PendingUpdate::kNothing);
  EXPECT_EQ(JournalNow(), before);
}

// On Windows the start that crashes is this program again, running this test
// with the program's folder in CORVALE_TEST_CRASHING_START: it counts the
// start and ends at once, as a crash ends it, without the recovery.
TEST_F(Pending, AStartThatCrashesBeforeRecoveryStillCounts) {
#ifdef _WIN32
  if (const wchar_t* root = ::_wgetenv(L"CORVALE_TEST_CRASHING_START")) {
    CountStartEarly(fs::path(root), *Version::Parse("1.4.0"));  // the version Swapped() runs
    ::TerminateProcess(::GetCurrentProcess(), 3);  // crashed before the recovery ran
  }
  Swapped();
  for (int crash = 0; crash < 2; ++crash) {
    ASSERT_EQ(qel::testing::RunThisProgramAgain("Pending.AStartThatCrashesBeforeRecoveryStillCounts",
                                                {{L"CORVALE_TEST_CRASHING_START", ctx_.root.wstring()}}),
              3)
        << "the start ended at once";
  }
#else
  Swapped();
  for (int crash = 0; crash < 2; ++crash) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      CountStartEarly(ctx_.root, ctx_.version);
      ::kill(::getpid(), SIGKILL);  // crashed before the recovery ran
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
  }
#endif
  // The third start counts early and the recovery reports it without counting again.
  CountStartEarly(ctx_.root, ctx_.version);
  EXPECT_EQ(JournalNow().boots, 3);
  EXPECT_EQ(RecoverPendingUpdate(ctx_).status, PendingUpdate::kUnconfirmed);
  EXPECT_EQ(JournalNow().boots, 3);
}

TEST_F(Pending, FinishingKeepsOrDropsThePreviousVersion) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    Swapped("verifying");
    WriteFile(StagedFolder(ctx_) / "x", "x");
    WriteFile(UpdateFolder(ctx_) / "download/1.4.0.zip", "zip");
    FinishUpdate(ctx_, keep);
    EXPECT_EQ(JournalNow().state, "done");
    EXPECT_EQ(JournalNow().boots, 0);
    EXPECT_FALSE(fs::exists(StagedFolder(ctx_)));
    EXPECT_FALSE(fs::exists(UpdateFolder(ctx_) / "download"));
    std::string previous;
    EXPECT_EQ(HasPreviousVersion(ctx_, &previous), keep);
    EXPECT_EQ(previous, keep ? "1.0.0" : "");
  }
  // Already done: nothing changes, "download" stays.
  WriteFile(UpdateFolder(ctx_) / "download/1.4.0.zip", "zip");
  FinishUpdate(ctx_, false);
  EXPECT_TRUE(fs::exists(UpdateFolder(ctx_) / "download/1.4.0.zip"));
}

TEST_F(Pending, GoingBackNeedsEveryBackup) {
  Swapped();
  fs::remove(BackupFolder(ctx_) / "corvale");
  EXPECT_FALSE(HasPreviousVersion(ctx_));
  EXPECT_EQ(RollBackUpdate(ctx_).error(), "no previous version is kept");
  Swapped();
  ASSERT_TRUE(RollBackUpdate(ctx_));
  EXPECT_EQ(ReadFile(ctx_.root / "corvale"), "old");
  EXPECT_EQ(JournalNow().state, "rolled_back");
  // The next start empties "discard".
  ASSERT_TRUE(fs::exists(DiscardFolder(ctx_)));
  EXPECT_EQ(RecoverPendingUpdate(ctx_).status, PendingUpdate::kNothing);
  EXPECT_FALSE(fs::exists(DiscardFolder(ctx_)));
}

// The player went back from 1.4.0: the restored 1.0.0 is not offered 1.4.0
// again (however the record came to say so), only a newer version.
TEST_F(Pending, AVersionGoneBackFromIsNotOfferedAgainUntilANewerOne) {
  Swapped();
  ASSERT_TRUE(RollBackUpdate(ctx_));
  ctx_.version = *Version::Parse("1.0.0");
  CheckResult check;
  check.status = CheckStatus::kAvailable;
  check.feed.emplace();
  for (const auto& [offered, available] : {std::pair{"1.4.0", false}, std::pair{"1.3.0", false},
                                           std::pair{"1.4.1", true}}) {
    SCOPED_TRACE(offered);
    check.feed->version = *Version::Parse(offered);
    WriteCheckRecord(ctx_, check, 1);
    const std::optional<CheckRecord> record = ReadCheckRecord(ctx_);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->available, available);
    EXPECT_EQ(record->OffersUpdate(true, ""), available);
  }
  // An update that was cut off and undone was never given up: offered again.
  fs::remove(WentBackRecordPath(ctx_));
  ASSERT_TRUE(WriteJournal(ctx_, Journal{"swapping", "1.0.0", "1.4.0", 0, {}, {}}));
  EXPECT_EQ(RecoverPendingUpdate(ctx_).status, PendingUpdate::kSwapUndone);
  check.feed->version = *Version::Parse("1.4.0");
  WriteCheckRecord(ctx_, check, 1);
  EXPECT_TRUE(ReadCheckRecord(ctx_)->available);
}

// The go-back that put the version in place, with the versions the journal
// names; one it names as no version (a damaged journal) is none it knows.
TEST_F(Pending, TheLastGoBackNamesOnlyTheVersionsTheJournalKnows) {
  Swapped();
  ASSERT_TRUE(RollBackUpdate(ctx_));
  std::optional<WentBack> back = LastGoBack(ctx_);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->to, "1.0.0");
  EXPECT_EQ(back->from, "1.4.0");
  struct Row {
    const char* from;
    const char* to;  // also the version recorded as given up
    const char* back_to;
    const char* back_from;
  };
  for (const Row& row : {Row{"", "1.4.0", "", "1.4.0"}, Row{"1.0", "1.4.0", "", "1.4.0"},
                         Row{"1.0.0", "", "1.0.0", ""}, Row{"1.0.0", "next", "1.0.0", ""}, Row{"", "", "", ""},
                         Row{"v1.0.0+local", "1.4.0-rc.1", "1.0.0", "1.4.0-rc.1"}}) {
    SCOPED_TRACE(std::string(row.from) + " / " + row.to);
    ASSERT_TRUE(WriteJournal(ctx_, Journal{"rolled_back", row.from, row.to, 0, {}, {}}));
    WriteWentBackRecord(ctx_, row.to);
    back = LastGoBack(ctx_);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->to, row.back_to);
    EXPECT_EQ(back->from, row.back_from);
  }
}

// A start of the new version that the program itself ended in order counts
// as a good one; a journal of another version is left alone.
TEST_F(Pending, AnOrderlyEndConfirmsOnlyTheRunningVersion) {
  Swapped("verifying");
  UpdaterContext other = ctx_;
  other.version = *Version::Parse("1.3.0");
  ConfirmOrderlyEnd(other, false);
  EXPECT_EQ(JournalNow().state, "verifying");
  ConfirmOrderlyEnd(ctx_, true);
  EXPECT_EQ(JournalNow().state, "done");
  EXPECT_TRUE(HasPreviousVersion(ctx_)) << "kept as asked";
  // The next start of the version is no start to count.
  EXPECT_EQ(RecoverPendingUpdate(ctx_).status, PendingUpdate::kNothing);
}

// The undo first thing at start-up leaves the journal "undone"; the start-up
// handling then reports it once, with the undo's error.
TEST_F(Pending, AnEarlyUndoIsReportedByTheRecovery) {
  WriteFile(ctx_.root / "corvale", "new");
  WriteFile(BackupFolder(ctx_) / "corvale", "old");
  ASSERT_TRUE(WriteJournal(ctx_, Journal{"swapping", "1.0.0", "1.4.0", 0, {{"corvale", JournalStepKind::kReplace}}, {}}));
  EXPECT_TRUE(UndoCutOffSwapEarly(ctx_.root));
  EXPECT_EQ(ReadFile(ctx_.root / "corvale"), "old");
  EXPECT_EQ(JournalNow().state, "undone");
  EXPECT_TRUE(JournalNow().steps.empty());
  EXPECT_FALSE(UndoCutOffSwapEarly(ctx_.root)) << "nothing more to undo";
  PendingUpdate pending = RecoverPendingUpdate(ctx_);
  EXPECT_EQ(pending.status, PendingUpdate::kSwapUndone);
  EXPECT_EQ(pending.from, "1.0.0");
  EXPECT_EQ(pending.to, "1.4.0");
  EXPECT_EQ(pending.message, "");
  EXPECT_EQ(JournalNow().state, "rolled_back");
  EXPECT_FALSE(fs::exists(DiscardFolder(ctx_))) << "the moved-aside program is not running any more";
  EXPECT_EQ(RecoverPendingUpdate(ctx_).status, PendingUpdate::kNothing) << "reported once";

  // An undo that fails: its error reaches the report.
  WriteFile(BackupFolder(ctx_) / "lib/x", "x");
  fs::create_directories(dir_ / "elsewhere");
  if (const std::string why = test::MakeFolderLink(dir_ / "elsewhere", ctx_.root / "lib"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(WriteJournal(ctx_, Journal{"swapping", "1.0.0", "1.4.0", 0, {{"lib/x", JournalStepKind::kReplace}}, {}}));
  EXPECT_TRUE(UndoCutOffSwapEarly(ctx_.root));
  pending = RecoverPendingUpdate(ctx_);
  EXPECT_EQ(pending.status, PendingUpdate::kSwapUndone);
  EXPECT_EQ(pending.message, fmt::format("'{}' leads through a symbolic link", WideToUtf8(ctx_.root / "lib")));
}

TEST(StartProgram, PassesEachArgumentWholeInTheProgramsFolder) {
  test::TempFolder dir;
#ifdef _WIN32
  const fs::path program = dir / "bin" / "record-args.exe";
#else
  const fs::path program = dir / "bin" / "record-args";
#endif
  WriteFile(program, test::RecordingProgram("1"));
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(StartProgram(program, {"a", "b c", "\"quoted\" $HOME"}));
  EXPECT_EQ(test::WaitForText(dir / "bin" / "started.txt", "$HOME"),
            "1\n" + (dir / "bin").string() + "\n[a]\n[b c]\n[\"quoted\" $HOME]\n");
  EXPECT_FALSE(StartProgram(dir / "absent", {}));
  test::ReapChildren();
}

}  // namespace
}  // namespace corvale::launcher
