/*
 * Checks how the updater's journal and check record are stored under ".update", and what is
 * decided from the record: whether an update is offered and whether the next check is due. Some
 * tests write through the record functions and look at the raw TOML, others put hand-written text
 * in place and read it, which fixes both the format and how tolerant the readers are. The
 * fixture's context joins the two: its root locates the files, and its version decides whether a
 * recorded update is still newer.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include <fmt/format.h>

#include "launcher/tests/test_support.h"
#include "launcher/updater/records.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;

using test::ReadFile;
using test::TempFolder;
using test::WriteFile;

// The fields not given here keep their defaults, which is also what the reader returns for keys
// that the text lacks, so whole journals can be compared at once.
Journal MakeJournal(std::string state, int32_t boots = 0, std::vector<JournalStep> steps = {}) {
  Journal journal;
  journal.state = std::move(state);
  journal.boots = boots;
  journal.steps = std::move(steps);
  return journal;
}

// The running version is 1.4.0, and the expectations about newer and older versions below depend
// on it.
class UpdaterRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.root = dir_.path();
    ctx_.version = *Version::Parse("1.4.0");
  }
  // Both paths are spelled out rather than asked of the updater, so a renamed or moved file fails
  // the tests.
  fs::path JournalFile() const { return dir_ / ".update" / "journal.toml"; }
  fs::path CheckFile() const { return dir_ / ".update" / "check.toml"; }

  TempFolder dir_;
  UpdaterContext ctx_;
};

TEST_F(UpdaterRecords, JournalRoundTrip) {
  // Every field differs from its default and each step kind occurs, so a field lost in writing or
  // reading breaks the comparison. The quotes in the message can't stand in a single-quoted TOML
  // string, so the writer has to choose another form for it.
  const Journal journal{.state = "swapping",
                        .from = "1.3.0",
                        .to = "1.4.0",
                        .boots = 2,
                        .steps = {{"corvale", JournalStepKind::kReplace},
                                  {"data/new.bin", JournalStepKind::kAdd},
                                  {"old.dll", JournalStepKind::kRemove}},
                        .message = "can't move 'a' aside"};
  ASSERT_TRUE(WriteJournal(ctx_, journal));
  const std::string text = ReadFile(JournalFile());
  EXPECT_TRUE(text.starts_with("# CorvalePC updater journal. Don't edit.\n")) << text;
  EXPECT_TRUE(text.ends_with("\n")) << text;
  EXPECT_FALSE(fs::exists(JournalFile().string() + ".tmp"));
  // The reader returns an optional, and an empty one never equals a journal, so this fails for an
  // unreadable file too.
  EXPECT_EQ(ReadJournal(ctx_), journal);

  // Every key is written, an empty step list too.
  ASSERT_TRUE(WriteJournal(ctx_, Journal{}));
  const std::string empty = ReadFile(JournalFile());
  for (const char* key : {"state = ''", "from = ''", "to = ''", "boots = 0", "step = []"}) {
    EXPECT_NE(empty.find(key), std::string::npos) << key << " in\n" << empty;
  }
  EXPECT_EQ(ReadJournal(ctx_), Journal{});
}

// Damage has two levels. A value of the wrong type falls back to its default and the rest is kept,
// but a step whose path is missing or not acceptable makes the whole journal absent, even when the
// step before it is good.
TEST_F(UpdaterRecords, JournalValuesReadTolerantlyAndDamagedJournalsAsAbsent) {
  struct Case {
    std::string text;
    std::optional<Journal> journal;
  };
  const std::string step = "[[step]]\npath = 'corvale'\nkind = 'add'\n";
  // A count of 2.0 reads as 2, while 2.5 is not whole and gives 0. List entries that are not
  // tables are dropped. Kinds are matched by exact case, so 'Remove' reads as a replacement, as
  // does a missing kind.
  const Case cases[] = {
      // No comment line: the journal is read by its TOML alone.
      {"state = 'verifying'\nboots = 2.0\n" + step,
       MakeJournal("verifying", 2, {{"corvale", JournalStepKind::kAdd}})},
      {"boots = 2.5\n", Journal{}},
      {"boots = '2'\n", Journal{}},
      {"boots = true\n", MakeJournal("", 1)},
      {"boots = 4294967296\n", Journal{}},  // not a 32-bit count
      {"state = 5\nfrom = ['x']\n", Journal{}},
      {"step = [1, 'x', {path = 'a', kind = 'Remove'}, {path = 'b'}, {path = 'c', kind = 'remove'}]\n",
       MakeJournal("", 0,
                   {{"a", JournalStepKind::kReplace},
                    {"b", JournalStepKind::kReplace},
                    {"c", JournalStepKind::kRemove}})},
      {"step = 'not a list'\n", Journal{}},
      {step + "[[step]]\npath = '/etc/passwd'\n", std::nullopt},
      {"[[step]]\npath = 'a\\\\b'\n", std::nullopt},
      {"[[step]]\nkind = 'add'\n", std::nullopt},  // no path
      {"[[step]]\npath = '.update/journal.toml'\n", std::nullopt},
      {"state = 'swapping\n", std::nullopt},
  };
  for (const Case& c : cases) {
    WriteFile(JournalFile(), c.text);
    EXPECT_EQ(ReadJournal(ctx_), c.journal) << c.text;
  }

  // The text is valid TOML with a comment of 4 MiB, so its size is the only reason to refuse it.
  WriteFile(JournalFile(), "state = 'done'\n#" + std::string(4 << 20, 'x') + "\n");
  EXPECT_FALSE(ReadJournal(ctx_));
  fs::remove(JournalFile());
  EXPECT_FALSE(ReadJournal(ctx_));

  // A failed write names the file and leaves what was there.
  fs::create_directories(JournalFile());
  // A folder now stands at the journal's path, which makes the write fail whatever rights the
  // tests run with. The file had to be removed first to make room for it.
  const WriteResult<void> written = WriteJournal(ctx_, MakeJournal("done"));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().message.starts_with("can't")) << written.error().message;
  EXPECT_TRUE(fs::is_directory(JournalFile()));
}

TEST_F(UpdaterRecords, CheckRecordRoundTripAndNarrowing) {
  CheckResult available{.status = CheckStatus::kAvailable, .feed = UpdateFeed{}, .feed_location = "", .error = ""};
  // A pre-release of 1.5.0 still ranks above the running 1.4.0, so it can be available.
  available.feed->version = *Version::Parse("1.5.0-rc.1");
  available.feed->notes = "Faster loading.";
  WriteCheckRecord(ctx_, available, 1'700'000'000);
  // Unlike the journal, this file has no comment line at its top.
  EXPECT_FALSE(ReadFile(CheckFile()).starts_with("#"));
  EXPECT_TRUE(ReadFile(CheckFile()).ends_with("\n"));
  std::optional<CheckRecord> record = ReadCheckRecord(ctx_);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->checked_at, 1'700'000'000);
  EXPECT_TRUE(record->available);
  EXPECT_EQ(record->version, "1.5.0-rc.1");
  EXPECT_EQ(record->notes, "Faster loading.");

  // Up to date: the feed is recorded but not available.
  available.status = CheckStatus::kUpToDate;
  WriteCheckRecord(ctx_, available, 5);
  record = ReadCheckRecord(ctx_);
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->available);
  EXPECT_EQ(record->version, "1.5.0-rc.1");

  // A failed check records its error and offers nothing.
  const CheckResult failed{
      .status = CheckStatus::kFailed, .feed = std::nullopt, .feed_location = "x", .error = "the server answered 404"};
  WriteCheckRecord(ctx_, failed, 7);
  const std::string text = ReadFile(CheckFile());
  EXPECT_NE(text.find("error = 'the server answered 404'"), std::string::npos) << text;
  EXPECT_NE(text.find("available = false"), std::string::npos) << text;
  record = ReadCheckRecord(ctx_);
  ASSERT_TRUE(record);
  // A failed check still moves the time that IsCheckDue counts from, so it is not repeated before
  // the interval has passed.
  EXPECT_EQ(record->checked_at, 7);
  EXPECT_FALSE(record->available);
  EXPECT_EQ(record->version, "");
  EXPECT_FALSE(record->OffersUpdate(true, ""));

  struct Case {
    std::string text;
    bool available;
  };
  // The stored flag is not enough: on reading, the version must also parse and be newer than the
  // running one. 1.4.0-rc.1 comes before 1.4.0, so it is not offered. The number 1 counts as true,
  // the text 'yes' does not.
  const Case cases[] = {
      {"available = true\nversion = '1.4.1'\n", true},
      {"available = 1\nversion = '1.4.1'\n", true},
      {"available = true\nversion = '1.4.0'\n", false},  // installed since the check
      {"available = true\nversion = '1.3.9'\n", false},
      {"available = true\nversion = '1.4.0-rc.1'\n", false},
      {"available = true\nversion = 'later'\n", false},
      {"available = 'yes'\nversion = '1.4.1'\n", false},
      {"available = false\nversion = '1.4.1'\n", false},
  };
  for (const Case& c : cases) {
    WriteFile(CheckFile(), c.text);
    record = ReadCheckRecord(ctx_);
    ASSERT_TRUE(record) << c.text;
    EXPECT_EQ(record->available, c.available) << c.text;
  }
  // A time that is not whole reads as 0 and the record stays present, while the texts in the loop
  // below make the whole record absent: one is not valid TOML, the other is a valid comment that
  // is too long.
  WriteFile(CheckFile(), "checked_at = 1.5\n");
  EXPECT_EQ(ReadCheckRecord(ctx_)->checked_at, 0);
  for (const std::string& absent : {std::string("available = \n"), "#" + std::string(1 << 20, 'x') + "\n"}) {
    WriteFile(CheckFile(), absent);
    EXPECT_FALSE(ReadCheckRecord(ctx_));
  }
}

// A false first argument or an unavailable record is enough to stop the offer. A skipped version
// stops it only when it is the same text, so a trailing space or a leading "v" makes it another
// version.
TEST_F(UpdaterRecords, OffersOnlyAnAvailableUpdateThatWasNotSkipped) {
  const CheckRecord offer{.checked_at = 1, .available = true, .version = "1.5.0", .notes = ""};
  EXPECT_TRUE(offer.OffersUpdate(true, ""));
  EXPECT_TRUE(offer.OffersUpdate(true, "1.5.1"));
  EXPECT_TRUE(offer.OffersUpdate(true, "1.5.0 "));
  EXPECT_TRUE(offer.OffersUpdate(true, "v1.5.0"));  // compared as bytes
  EXPECT_FALSE(offer.OffersUpdate(true, "1.5.0"));
  EXPECT_FALSE(offer.OffersUpdate(false, ""));
  const CheckRecord not_available{.checked_at = 1, .available = false, .version = "1.5.0", .notes = ""};
  EXPECT_FALSE(not_available.OffersUpdate(true, ""));
}

TEST_F(UpdaterRecords, CheckDueWithTheClockMovedAndExtremeTimes) {
  EXPECT_TRUE(IsCheckDue(ctx_, 6, 1'000'000));  // no record

  struct Case {
    int64_t checked_at;
    int interval_hours;
    int64_t now;
    bool due;
  };
  // A check is due once the full interval has passed: six hours are 21600 seconds, and one second
  // less is too early. In the rows near the INT64 limits a plain subtraction of the two times
  // could overflow. From -5 to 3595 is exactly one hour, so times before zero count like others.
  const Case cases[] = {
      {1'000'000, 6, 1'000'000, false},
      {1'000'000, 6, 1'000'000 + 6 * 3600 - 1, false},
      {1'000'000, 6, 1'000'000 + 6 * 3600, true},
      {1'000'000, 168, 1'000'000 + 167 * 3600, false},
      {1'000'000, 6, 999'999, true},  // the clock went back
      {INT64_MAX, 6, 1'000'000, true},
      {INT64_MIN, 6, 1'000'000, true},
      {INT64_MIN + 1, 6, INT64_MAX, true},
      {INT64_MIN, 168, INT64_MIN + 3600, false},
      {-5, 1, 3595, true},
  };
  for (const Case& c : cases) {
    WriteFile(CheckFile(), fmt::format("checked_at = {}\n", c.checked_at));
    // Makes sure the time survived the file. An extreme value that was read as 0 would still be
    // due at 1'000'000, and the row would pass without testing it.
    ASSERT_EQ(ReadCheckRecord(ctx_)->checked_at, c.checked_at);
    EXPECT_EQ(IsCheckDue(ctx_, c.interval_hours, c.now), c.due) << c.checked_at << " " << c.now;
  }
}

}  // namespace
}  // namespace corvale::launcher
