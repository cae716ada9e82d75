#include "launcher/updater/startup.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/tests/dialog_harness.h"
#include "launcher/settings.h"
#include "launcher/updater/pending.h"
#include "launcher/updater/records.h"
#include "launcher/updater/testing/https_server.h"
#include "launcher/updater/tests/update_fixture.h"
#include "launcher/updater/update_threads.h"
#include "os/files.h"
#include "runtime/app/testing/app_testing.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/base/paths.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

using test::Listed;
using test::PackageEntry;
using test::ReadFile;
using test::WriteFile;
namespace fs = std::filesystem;

class StartupApp : public qel::app::TitleApp {
 public:
  StartupApp() : TitleApp("corvale", qel::app::testing::EmptyTestImage()) {}

 protected:
  // The launcher's owners the start-up handling reads, and the installer's,
  // whose one-start setting the command line names (a start refuses a key
  // that no setting has).
  qel::Expected<void> OnConfigure(qel::SettingsRegistry& registry) override {
    if (auto base = TitleApp::OnConfigure(registry); !base) return base;
    if (auto installer = registry.Register(InstallerSettings::Instance()); !installer) return installer;
    return registry.Register(UpdaterSettings::Instance());
  }
};

// Plays the player: clicks the buttons named in `script` in turn as soon as
// the dialog draws them ("<close>" closes the window), and keeps every label
// the dialog drew. Each step's button is drawn only in the view the click
// before leads to, so finding it is the wait for that click to be taken. A
// view's first frames may miss a click (its layout not yet settled): a
// button still drawn a quarter of a second after its click, and no later
// step's, is clicked again. The player gives up after a minute, which a
// correct run never nears.
class Player {
 public:
  explicit Player(std::vector<std::string> script)
      : script_(std::move(script)), thread_([this](std::stop_token stop) { Play(stop); }) {}
  ~Player() { thread_.request_stop(); }

  std::set<std::string> Seen() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
    return seen_;
  }
  size_t Done() const { return done_.load(); }

 private:
  static void ClickOn(const LoggedItem& item) {
    testing::DialogHarness::Click(static_cast<int>((item.min_x + item.max_x) / 2),
                                  static_cast<int>((item.min_y + item.max_y) / 2));
  }

  void Play(const std::stop_token& stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto clicked_at = std::chrono::steady_clock::now();
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < end) {
      const std::vector<LoggedItem> items = log_.Take();
      for (const LoggedItem& item : items) seen_.insert(item.label);
      const LoggedItem* next = done_ < script_.size() ? ItemLog::Find(items, script_[done_]) : nullptr;
      if (done_ < script_.size() && script_[done_] == "<close>" && seen_.count("Checking the update...")) {
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        ++done_;
      } else if (next != nullptr) {
        ClickOn(*next);
        clicked_at = std::chrono::steady_clock::now();
        ++done_;
      } else if (const LoggedItem* missed = done_ > 0 && script_[done_ - 1] != "<close>"
                                                ? ItemLog::Find(items, script_[done_ - 1])
                                                : nullptr;
                 missed != nullptr && std::chrono::steady_clock::now() - clicked_at > std::chrono::milliseconds(250)) {
        ClickOn(*missed);
        clicked_at = std::chrono::steady_clock::now();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  ItemLog log_;
  std::vector<std::string> script_;
  std::set<std::string> seen_;
  std::atomic<size_t> done_{0};
  std::jthread thread_;
};

// The start-up handling in a real window under a private X server, over a
// temporary program folder whose "corvale" records how it was started.
class StartupUpdates : public test::UpdaterFolders {
 public:
  static void SetUpTestSuite() {
    auto started = qel::app::testing::XvfbDisplay::Start(1280, 720);
    if (started) {
      display_ = std::move(*started).release();
    } else {
      missing_ = new std::string(started.error().message);
    }
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
    delete missing_;
    missing_ = nullptr;
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << (missing_ ? *missing_ : std::string("no X display"));
    UpdaterFolders::SetUp();
    paths_.exe_folder = ctx_.root;
    paths_.config_folder = ctx_.root;
    paths_.data_folder = ctx_.root;
    paths_.portable = true;
    ctx_.version = BuiltInVersion();
    Install({{"corvale", Program("old")}, {"data/keep", "kept"}});
    fs::permissions(ctx_.root / "corvale", fs::perms::owner_all);
    testing::SetExecutablePath(ctx_.root / "corvale");
    app_ = std::make_unique<StartupApp>();
    ASSERT_TRUE(app_->Init(args_));
    for (qel::SettingBase* setting : Settings()) ASSERT_TRUE(setting->Reset());
  }
  void TearDown() override {
    if (settings_blocked_) (void)qel::GetPathSettings().settings_file.Reset();
    if (app_) app_->Shutdown();
    app_.reset();
    testing::SetExecutablePath({});
    testing::SetReleaseKey(std::nullopt);
    test::ReapChildren();
  }

  static std::vector<qel::SettingBase*> Settings() {
    UpdaterSettings& s = UpdaterSettings::Instance();
    return {&s.check_on_startup, &s.channel,         &s.check_interval_hours, &s.keep_previous_version,
            &s.rollback_on_next_start, &s.skipped_version, &s.feed_url};
  }

  static std::string Program(const char* version) { return test::RecordingProgram(version); }

  // What the program started by a restart wrote; empty when none started.
  std::string Started() { return test::WaitForText(ctx_.root / "started.txt", "[play]"); }
  // Nothing was started by a restart: no program wrote within five seconds
  // (a busy machine can only hide a wrong start here, never fail a right run).
  std::string NothingStarted() {
    return test::WaitForText(ctx_.root / "started.txt", "[play]", std::chrono::seconds(5));
  }
  std::string StartedAs(const char* version) const {
    return fmt::format("{}\n{}\n[play]\n", version, ctx_.root.string());
  }

  bool Run(Player& player) {
    (void)player;
    LauncherWindow window(app_->GetUI());
    return RunStartupUpdates(*app_, window, paths_, args_);
  }

  // A check record offering 0.2.0, and its release on the loopback server:
  // a signed feed and a package that replaces "corvale" and adds a file.
  void Offer(uint64_t extra_bytes = 0) {
    WriteCheckRecord(ctx_, Available(), 1);
    StartRelease();
    testing::SetReleaseKey(ctx_.release_key);
    const std::string added(extra_bytes + 10, 'a');
    UpdateFeed feed = Publish("0.2.0", {{"corvale", Program("new")}, {"lib/added", added}},
                              {Listed("corvale", Program("new")), Listed("lib/added", added)});
    feed.channel = "stable";
    feed.min_from = *Version::Parse("0.0.0");
    ServeRelease(feed);
    ASSERT_TRUE(UpdaterSettings::Instance().feed_url.SetText(qel::kLayerPlayer, server_->Url("/rel/")));
  }
  static CheckResult Available() {
    CheckResult check;
    check.status = CheckStatus::kAvailable;
    check.feed.emplace();
    check.feed->version = *Version::Parse("0.2.0");
    check.feed->notes = "Faster.";
    return check;
  }

  // The program swapped in from 0.1.0 with its backup kept, `state`, `boots`.
  void Swapped(const char* state, int32_t boots) {
    WriteFile(BackupFolder(ctx_) / "corvale", Program("previous"));
    fs::permissions(BackupFolder(ctx_) / "corvale", fs::perms::owner_all);
    ASSERT_TRUE(WriteJournal(
        ctx_, Journal{state, "0.1.0", BuiltInVersion().ToString(), boots, {{"corvale", JournalStepKind::kReplace}}, {}}));
  }

  // The settings file's folder is a file: no save can write it.
  void BlockSettings() {
    WriteFile(dir_ / "blocker", "a file where the settings folder would be");
    ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer,
                                                             (dir_ / "blocker" / "corvale.toml").string()));
    settings_blocked_ = true;
  }
  // A label seen that starts with `start` and says the save's words, which
  // name the blocked file, as a sentence.
  static bool SaysTheBlockedSave(const std::set<std::string>& seen, const std::string& start) {
    return std::any_of(seen.begin(), seen.end(), [&](const std::string& label) {
      return label.starts_with(start) && label.find("blocker") != std::string::npos && label.ends_with(".");
    });
  }

  static qel::app::testing::XvfbDisplay* display_;
  static std::string* missing_;
  bool settings_blocked_ = false;
  qel::testing::ScopedSettingsRegistry registry_;
  qel::CLIArgList args_ = qel::CLIArgList::FromArguments("corvale", {"--installer.run_wizard=true", "play"});
  LauncherPaths paths_;
  std::unique_ptr<StartupApp> app_;
};

qel::app::testing::XvfbDisplay* StartupUpdates::display_ = nullptr;
std::string* StartupUpdates::missing_ = nullptr;

TEST_F(StartupUpdates, ANormalStartShowsNothing) {
  Player player({});
  EXPECT_FALSE(Run(player));
  EXPECT_TRUE(player.Seen().empty());
}

TEST_F(StartupUpdates, AnAcceptedOfferDownloadsInstallsAndRestarts) {
  if (!testing::TestReleaseToolsMissing().empty()) GTEST_SKIP() << testing::TestReleaseToolsMissing();
  Offer();
  Player player({"Update"});
  EXPECT_TRUE(Run(player));
  const std::set<std::string> seen = player.Seen();
  EXPECT_TRUE(seen.count("Version 0.2.0 is available"));
  EXPECT_EQ(Started(), StartedAs("new")) << "the new executable, without the one-shot override";
  EXPECT_EQ(ReadFile(ctx_.root / "lib/added").size(), 10u);
  EXPECT_EQ(ReadJournal(ctx_)->state, "swapped");
}

// An update whose files can't be saved for want of room says so in the
// player's words, with the program's folder; the game starts as it was, and
// the next start offers the update again.
TEST_F(StartupUpdates, AnUpdateThatFindsTheDriveFullSaysSoAndIsOfferedAgain) {
  if (!testing::TestReleaseToolsMissing().empty()) GTEST_SKIP() << testing::TestReleaseToolsMissing();
  Offer();
  {
    const qel::testing::LogCapture log;
    const os::ScopedFileFault full(os::FileStep::kWrite, ENOSPC);
    Player player({"Update", "Continue"});
    EXPECT_FALSE(Run(player));
    EXPECT_EQ(log.Count(qel::log::kError, {"updater: download: "}), 1) << "the developer's words in the log";
    EXPECT_TRUE(player.Seen().count(
        fmt::format("The update couldn't be saved in {}: the drive is full. Free up some space on it; the game offers "
                    "the update again at its next start.",
                    WideToUtf8(ctx_.root))));
    EXPECT_GE(full.Hits(), 1);
  }
  EXPECT_EQ(ReadFile(ctx_.root / "corvale"), Program("old"));
  EXPECT_EQ(NothingStarted(), "");
  Player again({"Later"});
  EXPECT_FALSE(Run(again));
  EXPECT_TRUE(again.Seen().count("Version 0.2.0 is available"));
}

TEST_F(StartupUpdates, ASkippedVersionIsStoredAndNotOfferedAgainAndLaterChangesNothing) {
  if (!testing::TestReleaseToolsMissing().empty()) GTEST_SKIP() << testing::TestReleaseToolsMissing();
  Offer();
  {
    Player later({"Later"});
    EXPECT_FALSE(Run(later));
    EXPECT_TRUE(later.Seen().count("Version 0.2.0 is available"));
  }
  EXPECT_EQ(UpdaterSettings::Instance().skipped_version.Get(), "");
  {
    Player skip({"Skip this version"});
    EXPECT_FALSE(Run(skip));
  }
  EXPECT_EQ(UpdaterSettings::Instance().skipped_version.Get(), "0.2.0");
  Player again({});
  EXPECT_FALSE(Run(again));
  EXPECT_TRUE(again.Seen().empty());
  EXPECT_EQ(NothingStarted(), "");
}

TEST_F(StartupUpdates, ClosingDuringTheDownloadCancelsAndJoins) {
  if (!testing::TestReleaseToolsMissing().empty()) GTEST_SKIP() << testing::TestReleaseToolsMissing();
  Offer(uint64_t{64} << 20);
  Player player({"Update", "<close>"});
  EXPECT_FALSE(Run(player));
  EXPECT_EQ(player.Done(), 2u);
  EXPECT_FALSE(player.Seen().count("The update was stopped."));
  EXPECT_EQ(ReadFile(ctx_.root / "corvale"), Program("old"));
  EXPECT_EQ(NothingStarted(), "");
}

TEST_F(StartupUpdates, AFailedStartOffersGoingBackOrKeeping) {
  Swapped("verifying", 2);
  {
    Player keep({"Keep " + BuiltInVersion().ToString()});
    EXPECT_FALSE(Run(keep));
    EXPECT_TRUE(keep.Seen().count("Go back to 0.1.0"));
  }
  EXPECT_EQ(ReadJournal(ctx_)->state, "done");
  EXPECT_EQ(NothingStarted(), "");

  // Going back fails when the backup is gone: the failure is shown and the
  // version stays unconfirmed, so the next start asks again.
  Swapped("verifying", 2);
  fs::remove(BackupFolder(ctx_) / "corvale");
  {
    Player failed({"Go back to 0.1.0", "Continue"});
    EXPECT_FALSE(Run(failed));
    EXPECT_TRUE(failed.Seen().count("no previous version is kept"));
  }
  EXPECT_EQ(ReadJournal(ctx_)->state, "verifying");

  Swapped("verifying", 2);
  Player back({"Go back to 0.1.0"});
  EXPECT_TRUE(Run(back));
  EXPECT_EQ(Started(), StartedAs("previous"));
  EXPECT_EQ(ReadJournal(ctx_)->state, "rolled_back");
}

TEST_F(StartupUpdates, AnInterruptedUpdateIsReportedWithAndWithoutAnError) {
  ASSERT_TRUE(WriteJournal(ctx_, Journal{"swapping", "0.1.0", "0.2.0", 0, {}, {}}));
  {
    Player player({"OK"});
    EXPECT_FALSE(Run(player));
    const std::set<std::string> seen = player.Seen();
    EXPECT_TRUE(seen.count("The update to 0.2.0 was interrupted"));
    EXPECT_TRUE(seen.count("It was undone, so you're still on 0.1.0.")) << fmt::format("{}", fmt::join(seen, "|"));
  }
  // An undo that cannot put a file back through a linked folder.
  fs::create_directories(dir_ / "elsewhere");
  if (const std::string why = test::MakeFolderLink(dir_ / "elsewhere", ctx_.root / "lib"); !why.empty()) {
    GTEST_SKIP() << why;
  }
  WriteFile(BackupFolder(ctx_) / "lib/x", "x");
  ASSERT_TRUE(WriteJournal(ctx_, Journal{"swapping", "0.1.0", "0.2.0", 0, {{"lib/x", JournalStepKind::kReplace}}, {}}));
  Player player({"OK"});
  EXPECT_FALSE(Run(player));
  const std::string expected = fmt::format("It was undone, so you're still on 0.1.0. ('{}' leads through a symbolic link)",
                                           WideToUtf8(ctx_.root / "lib"));
  EXPECT_TRUE(player.Seen().count(expected)) << fmt::format("{}", fmt::join(player.Seen(), "|"));
}

TEST_F(StartupUpdates, ARequestedRollbackGoesBackOrSaysThereIsNothingToGoBackTo) {
  UpdaterSettings& settings = UpdaterSettings::Instance();
  ASSERT_TRUE(settings.rollback_on_next_start.SetText(qel::kLayerPlayer, "true"));
  {
    Player none({"OK"});
    EXPECT_FALSE(Run(none));
    EXPECT_TRUE(none.Seen().count("There's no earlier version kept to go back to."));
  }
  EXPECT_FALSE(settings.rollback_on_next_start.Get()) << "the request is used once";

  Swapped("done", 0);
  ASSERT_TRUE(settings.rollback_on_next_start.SetText(qel::kLayerPlayer, "true"));
  Player player({});
  EXPECT_TRUE(Run(player));
  EXPECT_TRUE(player.Seen().empty()) << "no dialog";
  EXPECT_EQ(Started(), StartedAs("previous"));
  EXPECT_FALSE(settings.rollback_on_next_start.Get());
}

// Settings that can't be saved keep the player's request to go back: the
// page says so with the save's own words, before going back too, so that no
// start brings the page back without saying why.
TEST_F(StartupUpdates, ARequestToGoBackTheSettingsCannotClearIsSaidOnThePage) {
  BlockSettings();
  const std::string stays = "Your settings couldn't be saved, so the request to go back stays in them and comes back "
                            "at every start of the game until they can be saved. ";
  UpdaterSettings& settings = UpdaterSettings::Instance();
  ASSERT_TRUE(settings.rollback_on_next_start.SetText(qel::kLayerPlayer, "true"));
  {
    Player none({"OK"});
    EXPECT_FALSE(Run(none));
    const std::set<std::string> seen = none.Seen();
    EXPECT_TRUE(seen.count("No previous version"));
    EXPECT_TRUE(SaysTheBlockedSave(seen, "There's no earlier version kept to go back to. " + stays))
        << fmt::format("{}", fmt::join(seen, "|"));
  }

  Swapped("done", 0);
  ASSERT_TRUE(settings.rollback_on_next_start.SetText(qel::kLayerPlayer, "true"));
  Player back({"OK"});
  EXPECT_TRUE(Run(back));
  const std::set<std::string> seen = back.Seen();
  EXPECT_TRUE(seen.count("Going back to version 0.1.0")) << fmt::format("{}", fmt::join(seen, "|"));
  EXPECT_TRUE(SaysTheBlockedSave(seen, stays));
  EXPECT_EQ(Started(), StartedAs("previous"));

  // The version gone back to reads the request again from the settings that
  // kept it: it says the game went back, and that the request stays.
  ASSERT_TRUE(settings.rollback_on_next_start.SetText(qel::kLayerPlayer, "true"));
  {
    Player again({"OK"});
    EXPECT_FALSE(Run(again));
    const std::set<std::string> after = again.Seen();
    EXPECT_TRUE(after.count("Back on version 0.1.0")) << fmt::format("{}", fmt::join(after, "|"));
    EXPECT_TRUE(SaysTheBlockedSave(after, fmt::format("The game went back to version 0.1.0 from version {}. There's no "
                                                      "earlier version kept to go back to. {}",
                                                      BuiltInVersion().ToString(), stays)))
        << fmt::format("{}", fmt::join(after, "|"));
    EXPECT_EQ(after.count("No previous version"), 0u);
  }
  // A go-back whose journal names a version as none (damaged) is said
  // without it.
  struct Unknown {
    const char* to;
    const char* from;
    std::string title;
    std::string words;
  };
  const std::string built_version = BuiltInVersion().ToString();
  for (const Unknown& row :
       {Unknown{"", built_version.c_str(), "Back on the earlier version",
                "The game went back from version " + built_version + " to the version it had before."},
        Unknown{"0.1.0", "", "Back on version 0.1.0", "The game went back to version 0.1.0."},
        Unknown{"0.x", "", "Back on the earlier version", "The game went back to the version it had before its update."}}) {
    SCOPED_TRACE(fmt::format("{} {}", row.to, row.from));
    ASSERT_TRUE(WriteJournal(ctx_, Journal{"rolled_back", row.to, row.from, 0, {}, {}}));
    WriteWentBackRecord(ctx_, row.from);
    ASSERT_TRUE(settings.rollback_on_next_start.SetText(qel::kLayerPlayer, "true"));
    Player again({"OK"});
    EXPECT_FALSE(Run(again));
    const std::set<std::string> after = again.Seen();
    EXPECT_TRUE(after.count(row.title)) << fmt::format("{}", fmt::join(after, "|"));
    EXPECT_TRUE(SaysTheBlockedSave(after, row.words + " There's no earlier version kept to go back to. " + stays))
        << fmt::format("{}", fmt::join(after, "|"));
  }
  // An undone swap is no go-back, nor a go-back of another version, nor an
  // update kept without its previous version ("done", no steps).
  const std::string built = BuiltInVersion().ToString();
  for (const auto& [state, given_up] :
       {std::pair{"rolled_back", "0.3.0"}, std::pair{"rolled_back", ""}, std::pair{"done", built.c_str()}}) {
    SCOPED_TRACE(fmt::format("{} {}", state, given_up));
    ASSERT_TRUE(WriteJournal(ctx_, Journal{state, "0.1.0", built, 0, {}, {}}));
    if (*given_up) {
      WriteWentBackRecord(ctx_, given_up);
    } else {
      fs::remove(WentBackRecordPath(ctx_));
    }
    ASSERT_TRUE(settings.rollback_on_next_start.SetText(qel::kLayerPlayer, "true"));
    Player none({"OK"});
    EXPECT_FALSE(Run(none));
    EXPECT_TRUE(none.Seen().count("No previous version"));
  }
}

// A version skipped where the settings can't keep the choice is offered
// again at the next start: the page says so, with the save's own words.
TEST_F(StartupUpdates, ASkipTheSettingsCannotKeepIsSaidOnThePage) {
  BlockSettings();
  WriteCheckRecord(ctx_, Available(), 1);
  Player skip({"Skip this version", "OK"});
  EXPECT_FALSE(Run(skip));
  const std::set<std::string> seen = skip.Seen();
  EXPECT_TRUE(seen.count("Your choice couldn't be saved")) << fmt::format("{}", fmt::join(seen, "|"));
  EXPECT_TRUE(
      SaysTheBlockedSave(seen, "Your settings couldn't be saved, so version 0.2.0 is offered again at the next start. "));
  EXPECT_EQ(skip.Done(), 2u);
}

// The start-up handling where the window can't open.
class StartupUpdatesWithoutTheirWindow : public StartupUpdates {
 public:
  void SetUp() override {
    qel::testing::ScopedEnvironment env;
    env.Set("SDL_VIDEODRIVER", "no-such-driver");
    StartupUpdates::SetUp();
  }
};

// Without a window nobody can answer the page that says the request stays:
// the start goes back all the same, as it would with the settings saved.
TEST_F(StartupUpdatesWithoutTheirWindow, ARequestToGoBackTheSettingsCannotClearStillGoesBack) {
  ASSERT_TRUE(app_->GetUI().IsHeadless());
  BlockSettings();
  Swapped("done", 0);
  ASSERT_TRUE(UpdaterSettings::Instance().rollback_on_next_start.SetText(qel::kLayerPlayer, "true"));
  Player none({});
  EXPECT_TRUE(Run(none));
  EXPECT_EQ(Started(), StartedAs("previous"));
}

// With no window nobody can answer the dialog: the start-up handling logs
// what it would have said and goes on at once instead of waiting for ever.
TEST(StartupUpdatesWithoutAWindow, SayItInTheLogAndGoOn) {
  qel::app::testing::UseNoVideo();
  qel::testing::ScopedSettingsRegistry registry;
  test::TempFolder dir;
  LauncherPaths paths;
  paths.exe_folder = paths.config_folder = paths.data_folder = dir / "program";
  paths.portable = true;
  UpdaterContext ctx;
  ctx.root = paths.exe_folder;
  ASSERT_TRUE(WriteJournal(ctx, Journal{"undone", "0.1.0", "0.2.0", 0, {}, {}}));
  StartupApp app;
  const qel::CLIArgList args = qel::CLIArgList::FromArguments("corvale", {});
  ASSERT_TRUE(app.Init(args));
  ASSERT_TRUE(app.GetUI().IsHeadless());
  qel::testing::LogCapture capture;
  LauncherWindow window(app.GetUI());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(RunStartupUpdates(app, window, paths, args));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(capture.Count(qel::log::kInfo,
                          {"updater: The update to 0.2.0 was interrupted. It was undone, so you're still on 0.1.0."}),
            1);
  EXPECT_EQ(ReadJournal(ctx)->state, "rolled_back");
  app.Shutdown();
}

}  // namespace
}  // namespace corvale::launcher
