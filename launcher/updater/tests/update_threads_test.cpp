/*
 * Tests the updater's work around the running program: background checks, the delayed confirmation
 * of an update, restarting with cleaned arguments and saving settings. The thread tests use a
 * temporary program folder and judge each thread by what it leaves there, the journal or the check
 * record. The last test takes one release from signed feed through download, apply and restart to
 * rollback. Release key, feed address, executable path and settings file live outside the tests'
 * own objects, so a test that sets one puts it back.
 */
#include "launcher/updater/update_threads.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "launcher/settings.h"
#include "launcher/updater/apply.h"
#include "launcher/updater/pending.h"
#include "launcher/updater/records.h"
#include "launcher/updater/staging.h"
#include "launcher/updater/testing/https_server.h"
#include "launcher/updater/tests/update_fixture.h"
#include "runtime/base/paths.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

using test::Listed;
using test::PackageEntry;
using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

// An override is matched by the start of the argument, so the bare name, "=true" and even "startX"
// go, while "--installer.run_wizar" is too short to match. A bare override takes the next argument
// along unless that is an option itself: "--installer.run_wizard true" goes whole, but
// "--gpu.driver" after the rollback override stays.
TEST(RestartArguments, DropsOnlyTheOneShotOverrides) {
  const std::vector<std::string> given = {
      "corvale",
      "--updater.rollback_on_next_start",
      "--updater.rollback_on_next_start=true",
      "--installer.run_wizard=1",
      "--installer.verify_on_next_startX",
      "--installer.run_wizar",  // shorter than the compared text: kept
      "--updater.rollback",     // the beginning of one of them: kept
      "--gpu.driver=null",
      "play",
  };
  EXPECT_EQ(RestartArguments(given), (std::vector<std::string>{"corvale", "--installer.run_wizar",
                                                               "--updater.rollback", "--gpu.driver=null", "play"}));
  // A value given as the next argument goes with its setting; an action after
  // a setting given with "=" stays.
  EXPECT_EQ(RestartArguments({"corvale", "--installer.run_wizard", "true", "--installer.verify_on_next_start=1", "play",
                              "--updater.rollback_on_next_start", "--gpu.driver", "null"}),
            (std::vector<std::string>{"corvale", "play", "--gpu.driver", "null"}));
}

// Builds the result one feed would give. Without a version the feed stays empty; a version that is
// given must parse, because the parsed value is used at once.
CheckResult Answer(CheckStatus status, const char* version = nullptr, const char* error = "") {
  CheckResult result;
  result.status = status;
  if (version) {
    result.feed.emplace();
    result.feed->version = *Version::Parse(version);
  }
  result.error = error;
  return result;
}

// Answers are merged one by one into a default CheckResult. The higher of two available versions
// wins in either order, and a later "up to date" doesn't replace it. After a failure, "up to date"
// does take over and clears the error text; of two failures the first one's text, "one", is kept.
TEST(MergeCheck, AnyAvailableAnswerWinsElseTheLastAnswerElseTheFirstFailure) {
  struct Case {
    const char* name;
    std::vector<CheckResult> answers;
    CheckStatus status;
    std::string version;
    std::string error;
  };
  const Case cases[] = {
      {"higher second", {Answer(CheckStatus::kAvailable, "1.5.0"), Answer(CheckStatus::kAvailable, "1.6.0")},
       CheckStatus::kAvailable, "1.6.0", ""},
      {"higher first", {Answer(CheckStatus::kAvailable, "1.6.0"), Answer(CheckStatus::kAvailable, "1.5.0")},
       CheckStatus::kAvailable, "1.6.0", ""},
      {"available then up to date", {Answer(CheckStatus::kAvailable, "1.6.0"), Answer(CheckStatus::kUpToDate, "1.0.0")},
       CheckStatus::kAvailable, "1.6.0", ""},
      {"failure then up to date", {Answer(CheckStatus::kFailed, nullptr, "one"), Answer(CheckStatus::kUpToDate, "1.0.0")},
       CheckStatus::kUpToDate, "1.0.0", ""},
      {"two failures", {Answer(CheckStatus::kFailed, nullptr, "one"), Answer(CheckStatus::kFailed, nullptr, "two")},
       CheckStatus::kFailed, "", "one"},
      {"below min_from then up to date",
       {Answer(CheckStatus::kBelowMinFrom, "2.0.0"), Answer(CheckStatus::kUpToDate, "1.0.0")}, CheckStatus::kUpToDate,
       "1.0.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CheckResult merged;
    for (CheckResult answer : c.answers) MergeCheck(merged, std::move(answer));
    EXPECT_EQ(merged.status, c.status);
    EXPECT_EQ(merged.feed ? merged.feed->version.ToString() : "", c.version);
    EXPECT_EQ(merged.error, c.error);
  }
}

TEST(UpdateConfirmation, ConfirmsAfterItsTimeAndNotWhenStoppedBefore) {
  test::TempFolder dir;
  LauncherPaths paths;
  paths.exe_folder = dir.path();
  UpdaterContext ctx = MakeUpdaterContext(paths, nullptr);
  const Journal swapped{"verifying", "1.0.0", "1.4.0", 1, {}, {}};
  ASSERT_TRUE(WriteJournal(ctx, swapped));
  {
    // The jthread's destructor requests a stop and joins. The thread must therefore wake on that
    // request: one that simply slept would hold the test here for 30 seconds and then confirm.
    std::jthread early = StartUpdateConfirmation(paths, std::chrono::seconds(30));
    // Without a running thread the journal would stay "verifying" too, and the check after this
    // block would prove nothing.
    ASSERT_TRUE(early.joinable());
  }  // the program ends before its time: nothing is confirmed
  EXPECT_EQ(ReadJournal(ctx)->state, "verifying");
  std::jthread confirmation = StartUpdateConfirmation(paths, std::chrono::milliseconds(50));
  confirmation.join();
  EXPECT_EQ(ReadJournal(ctx)->state, "done");
}

// A loopback port that takes connections and never answers.
class SilentServer {
 public:
#ifdef _WIN32
  using Socket = SOCKET;
  using AddressLength = int;
#else
  using Socket = int;
  using AddressLength = socklen_t;
#endif

  // The zeroed address asks for port 0, so the system picks a free port and getsockname reads it
  // back. port_ stays 0 unless bind, listen and getsockname all work. There is no accept: the
  // system completes the connection from the backlog, and the caller then waits for bytes that
  // don't come.
  SilentServer() {
#ifdef _WIN32
    WSADATA winsock{};
    winsock_ = ::WSAStartup(MAKEWORD(2, 2), &winsock) == 0;
#endif
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    AddressLength length = sizeof(address);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 4) == 0 &&
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  // The socket must be closed while Winsock is still up, and WSACleanup may only match a startup
  // that worked.
  ~SilentServer() {
#ifdef _WIN32
    ::closesocket(fd_);
    if (winsock_) ::WSACleanup();
#else
    ::close(fd_);
#endif
  }
  int port() const { return port_; }
  // Waits up to a minute for a caller's connection to be waiting to be
  // taken: the caller has connected and waits for an answer.
  bool WaitForCaller() const {
    fd_set callers;
    FD_ZERO(&callers);
    FD_SET(fd_, &callers);
    timeval wait{.tv_sec = 60, .tv_usec = 0};
    // A listening socket turns readable when a connection waits to be accepted. select gives 0 on
    // a timeout and a negative value on failure, so both count as no caller.
    return ::select(static_cast<int>(fd_) + 1, &callers, nullptr, nullptr, &wait) == 1;
  }

 private:
  Socket fd_{};
  int port_ = 0;
#ifdef _WIN32
  bool winsock_ = false;
#endif
};

// The steps hang together through the check record: a stopped check must leave none, or the next
// start wouldn't be due. The failed check then leaves one, which is removed before the last start.
TEST(BackgroundCheck, RunsWhenDueAndStopsPromptlyAtTheEnd) {
  test::TempFolder dir;
  LauncherPaths paths;
  paths.exe_folder = dir.path();
  UpdaterSettings& settings = UpdaterSettings::Instance();
  auto keys = testing::MakeMinisignKeyPair(dir.path(), "release");
  ASSERT_TRUE(keys) << keys.error();
  testing::SetReleaseKey(ReleaseKeyFromText(keys->public_key_text));
  const UpdaterContext ctx = MakeUpdaterContext(paths, nullptr);
  if (test::RunningUnderWine()) {
    test::NoteLeftOut("stopping a check that waits on a silent server",
                      "wine's WinHTTP does not end a waiting request when another thread closes its handle");
  } else {
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    ASSERT_TRUE(settings.feed_url.SetText(qel::kLayerPlayer, fmt::format("https://127.0.0.1:{}/", silent.port())));

    // Due (no record): the thread starts and hangs on the silent server; the
    // program's end stops it within a second or so, and it writes nothing.
    StartBackgroundCheck(paths);
    EXPECT_TRUE(silent.WaitForCaller()) << "the check never connected";
    const auto start = std::chrono::steady_clock::now();
    StopBackgroundCheck(std::chrono::seconds(8));
    // The bound of 4 seconds lies below the 8 that the stop may wait, so passing means the check
    // was interrupted and the wait didn't simply run out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_FALSE(fs::exists(CheckRecordPath(ctx)));
  }

  // A check of a feed that is not there is recorded as failed.
  ASSERT_TRUE(settings.feed_url.SetText(qel::kLayerPlayer, "file://" + (dir / "absent").string() + "/"));
  StartBackgroundCheck(paths);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The record has to appear before the stop, because a check stopped midway leaves none.
  while (!fs::exists(CheckRecordPath(ctx)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  StopBackgroundCheck(std::chrono::seconds(8));
  ASSERT_TRUE(fs::exists(CheckRecordPath(ctx)));
  EXPECT_NE(ReadFile(CheckRecordPath(ctx)).find("error = "), std::string::npos);
  // A failed check counts as a check, so a feed that is absent isn't asked again right away.
  EXPECT_FALSE(IsCheckDue(ctx, 6, std::time(nullptr)));

  // A build without a release key never looks, and says so as information.
  fs::remove(CheckRecordPath(ctx));
  testing::SetReleaseKey(MinisignPublicKey{});
  qel::testing::LogCapture log;
  StartBackgroundCheck(paths);
  StopBackgroundCheck(std::chrono::seconds(8));
  EXPECT_EQ(log.Count(qel::log::kInfo, {"updater: this build has no release key, so it doesn't look for updates"}), 1);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"updater: "}), 0);
  EXPECT_FALSE(fs::exists(CheckRecordPath(ctx)));
  // The feed address and the release key would outlast this test, so both are put back for those
  // that follow.
  ASSERT_TRUE(settings.feed_url.Reset());
  testing::SetReleaseKey(std::nullopt);
}

// A settings file that cannot be written is said in the log, with its path
// and the reason; one that can is written without a word, and without one
// nothing is tried.
TEST(UpdaterSettingsSave, AFileThatCannotBeWrittenIsLoggedWithItsPath) {
  test::TempFolder dir;
  const fs::path folder = dir.path();
  const fs::path blocker = folder / "blocker";
  WriteFile(blocker, "a file where the settings folder would be");
  // Runs on each way out, a failed ASSERT included, so later tests don't inherit a path into the
  // removed folder.
  const qel::ScopeGuard reset([] { (void)qel::GetPathSettings().settings_file.Reset(); });
  for (const bool writable : {false, true}) {
    SCOPED_TRACE(writable ? "writable" : "blocked");
    // Nothing can be created below a plain file, whatever rights the user has; a read-only folder
    // wouldn't stop root.
    const fs::path file = writable ? folder / "corvale.toml" : blocker / "corvale.toml";
    ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, file.string()));
    qel::testing::LogCapture log;
    SaveSettings();
    EXPECT_EQ(log.Count(qel::log::kWarning, {"updater: couldn't save the settings to ", "blocker"}), writable ? 0 : 1);
    EXPECT_EQ(fs::exists(file), writable);
  }
  // With no settings file there is nothing to save.
  ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, ""));
  ASSERT_TRUE(qel::GetPathSettings().settings_file.GetResolved().empty());
  qel::testing::LogCapture log;
  SaveSettings();
  EXPECT_EQ(log.Count(qel::log::kWarning, {"updater: "}), 0);
}

// A whole update over the loopback HTTPS server: a feed signed with minisign,
// a package made by libzip, applied to a temporary program folder, the
// program restarted into the new executable, and then taken back.
class UpdateEndToEnd : public test::UpdaterFolders {
 public:
  // GTEST_SKIP returns from SetUp, so without the tools neither the server nor the keys are made.
  // A failed assertion in StartRelease also keeps the test body from running.
  void SetUp() override {
    if (!testing::TestReleaseToolsMissing().empty()) GTEST_SKIP() << testing::TestReleaseToolsMissing();
    UpdaterFolders::SetUp();
    StartRelease();
  }
};

// Hashes with a testing helper and not with the ShaOf that filled the feed, so a mistake there
// can't confirm itself. A file without a sum is left out, which makes the comparison of the maps
// fail.
std::map<std::string, std::string> Sha256sumOf(const fs::path& folder, const std::vector<std::string>& paths) {
  std::map<std::string, std::string> sums;
  for (const std::string& path : paths) {
    if (std::string sum = testing::IndependentSha256(folder / path); !sum.empty()) sums[path] = std::move(sum);
  }
  return sums;
}

TEST_F(UpdateEndToEnd, ChecksDownloadsAppliesRestartsAndRollsBack) {
  // The two sets cover a replaced file (corvale), a removed one (lib/gone.so), an added one
  // (lib/new.so) and an unchanged one (data/keep).
  const std::map<std::string, std::string> old_files = {
      {"corvale", test::RecordingProgram("old")}, {"lib/gone.so", "removed by the update"}, {"data/keep", "kept as it is"}};
  const std::map<std::string, std::string> new_files = {
      {"corvale", test::RecordingProgram("new")}, {"lib/new.so", std::string(300000, 'n')}, {"data/keep", "kept as it is"}};
  Install(old_files);
  // WriteZip sets no permissions on its entries, so on POSIX the restart below works only if
  // applying the update leaves the new program executable.
  fs::permissions(ctx_.root / "corvale", fs::perms::owner_all);

  std::vector<PackageEntry> entries;
  std::vector<FeedFile> listed;
  for (const auto& [path, bytes] : new_files) {
    entries.push_back({path, bytes});
    listed.push_back(Listed(path, bytes));
  }
  UpdateFeed feed = Publish("1.1.0", entries, listed, {"lib/gone.so"});
  // These fields must be set before ServeRelease, which writes and signs the feed as it stands. A
  // min_from of 0.0.0 admits the running 1.0.0.
  feed.min_from = *Version::Parse("0.0.0");
  feed.channel = "stable";
  feed.released = "2026-12-01";
  ServeRelease(feed);

  const CheckResult check = CheckAllFeeds(ctx_, FeedSettings{"stable", server_->Url("/rel/"), false});
  ASSERT_EQ(check.status, CheckStatus::kAvailable) << check.error;
  std::vector<uint64_t> progress;
  std::atomic<bool> cancel{false};
  const UpdateRun run =
      DownloadAndApply(ctx_, check, cancel, [&](uint64_t done, uint64_t total) {
        EXPECT_EQ(total, feed.package.size);
        progress.push_back(done);
      });
  ASSERT_EQ(run.status, UpdateRun::kApplied) << run.message;
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), feed.package.size);

  std::map<std::string, std::string> expected;
  std::vector<std::string> paths;
  for (const FeedFile& file : feed.files) {
    expected[file.path] = HexEncode(file.sha256);
    paths.push_back(file.path);
  }
  EXPECT_EQ(Sha256sumOf(ctx_.root, paths), expected);
  // Equal maps also mean that lib/gone.so is gone and that no stray file lies outside ".update".
  EXPECT_EQ(ProgramFiles(), new_files);
  EXPECT_EQ(ReadFile(BackupFolder(ctx_) / "corvale"), old_files.at("corvale"));
  EXPECT_EQ(ReadFile(BackupFolder(ctx_) / "lib/gone.so"), old_files.at("lib/gone.so"));

  // The restart starts the file now at the executable's path: the new one.
  testing::SetExecutablePath(ctx_.root / "corvale");
  // The rollback override must not reach the new program, and "a b" must arrive as one argument.
  // The recorded lines are therefore "new", the program folder, "[a b]" and "[play]".
  const qel::CLIArgList args =
      qel::CLIArgList::FromArguments("corvale", {"--updater.rollback_on_next_start=true", "a b", "play"});
  ASSERT_TRUE(RestartProgram(args));
  testing::SetExecutablePath({});
  EXPECT_EQ(test::WaitForText(ctx_.root / "started.txt", "[play]"), "new\n" + ctx_.root.string() + "\n[a b]\n[play]\n");
  // The script wrote this into the program folder, where ProgramFiles would list it and spoil the
  // comparison after the rollback.
  fs::remove(ctx_.root / "started.txt");
  test::ReapChildren();

  // Rolling back must undo additions as well as restore the old bytes: lib/new.so goes and
  // lib/gone.so returns.
  ASSERT_TRUE(RollBackUpdate(ctx_));
  EXPECT_EQ(ProgramFiles(), old_files);
}

}  // namespace
}  // namespace corvale::launcher
