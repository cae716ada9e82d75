#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "launcher/instance_lock.h"
#include "launcher/log.h"
#include "launcher/launcher_main.h"
#include "launcher/paths.h"
#include "launcher/removal/delete_game_files.h"
#include "launcher/install/install_record.h"
#include "launcher/shader_prep/prepare_lock.h"
#include "launcher/testing/test_game.h"
#include "launcher/tests/test_support.h"
#include "os/folders.h"
#include "os/system.h"
#include "runtime/app/systems.h"
#include "runtime/app/testing/app_testing.h"
#include "runtime/base/paths.h"
#include "runtime/base/testing/files.h"
#include "runtime/base/testing/fixtures.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

class RecordingApp : public qel::app::TitleApp {
 public:
  RecordingApp() : TitleApp("corvale", qel::app::testing::EmptyTestImage()) {}
  std::vector<std::string> calls;
  bool fail_init = false;
  bool fail_launch = false;
  qel::SettingLayer fullscreen_layer_at_launch = 99;

 protected:
  qel::Expected<void> OnConfigure(qel::SettingsRegistry& registry) override {
    calls.push_back("configure");
    if (auto base = TitleApp::OnConfigure(registry); !base) return base;
    // A first start: the window opens windowed until it is handed back.
    OpenWindowed(GetUI());
    return {};
  }
  qel::Expected<void> OnInit() override {
    calls.push_back("init");
    if (fail_init) return qel::MakeError(qel::kErrorIo, "no input system");
    return {};
  }
  qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime&) override {
    calls.push_back("launch");
    fullscreen_layer_at_launch = GetUI().GetSettings().fullscreen.GetLayer();
    if (fail_launch) return qel::MakeError(qel::kErrorIo, "no title");
    return {};
  }
  void OnRun() override {
    calls.push_back("run");
    TitleApp::OnRun();
  }
  void OnTitleExit(qel::kernel::TitleExitReason reason) override {
    calls.push_back("exit");
    TitleApp::OnTitleExit(reason);
  }
  void OnShutdown() override { calls.push_back("shutdown"); }
};

class LauncherMainTest : public ::testing::Test {
 protected:
  // The shader cache (and its preparation lock) in a folder of the test's own.
  void SetUp() override {
    qel::app::testing::UseNoVideo();
    // The launcher's folders in the test's own home: no install record.
    env.Set("HOME", (folder / "home").string());
    env.Set("XDG_CONFIG_HOME", std::nullopt);
    env.Set("XDG_DATA_HOME", std::nullopt);
    ASSERT_TRUE(qel::GetPathSettings().cache_folder.SetText(qel::kLayerPlayer, (folder / "cache").string()));
    // The player's own game folder: no install record, no wizard.
    ASSERT_TRUE(qel::GetPathSettings().game_folder.SetText(qel::kLayerPlayer, (folder / "game").string()));
  }
  void TearDown() override {
    ASSERT_TRUE(qel::GetPathSettings().cache_folder.Reset());
    ASSERT_TRUE(qel::GetPathSettings().game_folder.Reset());
  }
  qel::testing::TempFolder folder;
  qel::testing::ScopedEnvironment env;
#ifdef _WIN32
  // Windows' application-data folders in the test's own home, which no
  // environment variable moves.
  const os::ScopedKnownFolder roaming{os::KnownFolder::kRoamingAppData, folder / "home" / "AppData" / "Roaming"};
  const os::ScopedKnownFolder local{os::KnownFolder::kLocalAppData, folder / "home" / "AppData" / "Local"};
#endif
  qel::testing::ScopedSettingsRegistry registry;
  qel::CLIArgList args = qel::CLIArgList::FromArguments("corvale", {});
};

TEST_F(LauncherMainTest, RunsTheApplicationFromInitialisationToShutdown) {
  RecordingApp app;
  EXPECT_EQ(Main(app, args), 0);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"configure", "init", "launch", "run", "exit", "shutdown"}));
  EXPECT_EQ(app.fullscreen_layer_at_launch, qel::kLayerDefault) << "the window was handed back before the launch";
}

// A pad driver whose plug-in file is missing from the program is said as a
// damaged graphics plug-in is: with no window for the page, in the log, and
// the game goes on without pads. The plug-in is looked for in a folder of the
// test's own, which holds none: the Windows build keeps every plug-in beside
// the tests, as an install keeps them beside the program.
TEST_F(LauncherMainTest, AMissingPadPluginIsSaidAsTheProgramsDamagedFile) {
  qel::testing::LogCapture capture;
  RecordingApp app;
  const std::filesystem::path plugins = folder / "plug-ins";
  static_cast<qel::app::InputSystem&>(app.GetInput()).Start(qel::GetSettingsRegistry(), plugins);
  EXPECT_EQ(Main(app, args), 0);
  EXPECT_EQ(capture.Count(qel::log::kError, {"launcher: The program's own files are damaged. The file qelhid-xinput",
                                             "of the program's xinput pad driver is missing: it belongs in " +
                                                 plugins.string() + ".",
                                             "the game runs without gamepads"}),
            1);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"configure", "init", "launch", "run", "exit", "shutdown"}));
}

TEST_F(LauncherMainTest, FailuresBeforeTheRunNeverEndWithExitCodeZero) {
  {
    qel::testing::ScopedSettingsRegistry fresh;
    RecordingApp app;
    app.fail_init = true;
    EXPECT_NE(Main(app, args), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"configure", "init", "shutdown"}));
  }
  {
    qel::testing::ScopedSettingsRegistry fresh;
    RecordingApp app;
    app.fail_launch = true;
    EXPECT_NE(Main(app, args), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"configure", "init", "launch", "shutdown"})) << "no run";
  }
}

// The run's log, from its first message to the title's end, goes to the log
// folder; a run with no log folder set writes none. A HOME that is no full
// path, which the folders pass over, is said there.
TEST_F(LauncherMainTest, TheRunsLogIsWrittenToTheLogFolder) {
  const std::filesystem::path logs = folder / "logs";
  {
    qel::testing::ScopedSettingsRegistry fresh;
#ifndef _WIN32
    qel::testing::ScopedEnvironment relative_home;
    relative_home.Set("HOME", "games/me");
    relative_home.Set("XDG_CONFIG_HOME", (folder / "home" / ".config").string());
    relative_home.Set("XDG_DATA_HOME", (folder / "home" / ".local" / "share").string());
#endif
    RecordingApp app;
    EXPECT_EQ(
        Main(app, qel::CLIArgList::FromArguments("corvale", {"--gpu.resolution_scale_x=many",
                                                              "--app.log_folder=" + logs.string()})),
        0);
  }
  std::vector<std::filesystem::path> written;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) written.push_back(entry.path());
  ASSERT_EQ(written.size(), 1u);
  EXPECT_TRUE(written[0].filename().string().starts_with("corvale-")) << written[0];
  const std::string text = qel::testing::ReadFile(written[0]);
  const size_t first = text.find("refused from the command line: gpu.resolution_scale_x");
  const size_t ended = text.find("the title ended");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(ended, std::string::npos) << text;
  EXPECT_LT(first, ended);
#ifndef _WIN32
  EXPECT_NE(text.find("launcher: HOME is \"games/me\", which is not a full path, so it is not used"),
            std::string::npos)
      << text;
#endif

  qel::testing::ScopedSettingsRegistry fresh;
  RecordingApp unset;
  // The program's folder, which an unset log folder stands for, takes none.
  const auto program_logs = [] {
    std::set<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(qel::detail::GetExecutableFolder())) {
      if (entry.path().filename().string().starts_with("corvale-") && entry.path().extension() == ".log") {
        found.insert(entry.path());
      }
    }
    return found;
  };
  const std::set<std::filesystem::path> before = program_logs();
  EXPECT_EQ(Main(unset, args), 0);
  EXPECT_EQ(unset.log_folder.GetLayer(), qel::kLayerDefault);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(logs), std::filesystem::directory_iterator()), 1);
  EXPECT_EQ(program_logs(), before);
}

// A home that can't be written to puts the run's log in a folder of the
// user's own in the temporary folder, where the page says it is: two users of
// one machine each get theirs, which only they can read, each with their own
// log in it. A log that can be written nowhere is logged and said as well.
TEST(RunLogPlace, EachUserWhoseHomeCantBeWrittenGetsALogFolderOfTheirOwn) {
  namespace fs = std::filesystem;
  qel::testing::TempFolder folder;
  const fs::path temp = folder / "tmp";
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
  qel::testing::WriteFile(folder / "home", "");  // no folder can be made in it
  const fs::path logs = folder / "home" / "logs";
  // What is wrong with this user's log, or nothing.
  const auto open_as_this_user = [&]() -> std::string {
    qel::testing::LogCapture capture;
    qel::log::RunLogFile run_log;
    const RunLogPlace place = OpenRunLog(run_log, logs, temp);
    const fs::path own = TemporaryLogsFolder(temp);
    QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: a line of this run");
    const fs::path log = run_log.GetPath();
    std::string wrong;
    if (place.folder != own || log.parent_path() != own) wrong += "the log is not in " + own.string() + "; ";
    if (place.file != log) wrong += "the place names " + place.file.string() + " for the log; ";
#ifndef _WIN32
    if (own.filename() != fmt::format("CorvalePC-logs-{}", ::geteuid())) wrong += "no folder of this user's; ";
    struct stat info {};
    if (::stat(own.c_str(), &info) != 0 || (info.st_mode & 0777) != 0700 || info.st_uid != ::geteuid()) {
      wrong += "the folder is not the user's alone; ";
    }
    if (::stat(log.c_str(), &info) != 0 || (info.st_mode & 0777) != 0600) wrong += "the log is not the user's alone; ";
#endif
    if (qel::testing::ReadFile(log).find("launcher: a line of this run") == std::string::npos) {
      wrong += "the log holds no line of the run; ";
    }
    if (place.note != fmt::format("This run's log couldn't be written where it belongs (cannot make the log folder "
                                  "{}: Not a directory), so it is in {}, where \"Report a problem\" takes it from.",
                                  logs.string(), own.string())) {
      wrong += "the page says: " + place.note + "; ";
    }
    if (capture.Count(qel::log::kWarning, {"launcher: cannot make the log folder " + logs.string()}) != 1) {
      wrong += "the first failure is not logged; ";
    }
    if (capture.Count(qel::log::kInfo, {"launcher: this run's log is " + (own / "corvale-").string()}) != 1) {
      wrong += "the log does not say where the run's log is; ";
    }
    return wrong;
  };
  EXPECT_EQ(open_as_this_user(), "");
#ifndef _WIN32
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a second, unprivileged user";
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
  const fs::path said = temp / "what was wrong";
  const int end = test::RunInChild(
      [&] {
        const std::string wrong = open_as_this_user();
        qel::testing::WriteFile(said, wrong);
        return wrong.empty() ? 0 : 1;
      },
      test::kUnprivilegedUid);
  EXPECT_EQ(end, 0) << "126: no unprivileged user; what was wrong for the second user: " << qel::testing::ReadFile(said);
#endif

  // Nowhere to write: no log, and the page says why and what to do.
  qel::testing::LogCapture capture;
  qel::log::RunLogFile run_log;
  const RunLogPlace nowhere = OpenRunLog(run_log, logs, folder / "home");
  EXPECT_TRUE(nowhere.folder.empty());
  EXPECT_TRUE(nowhere.file.empty());
  EXPECT_TRUE(nowhere.note.starts_with(fmt::format("No log of this run could be written (cannot make the log folder "
                                                   "{}: Not a directory; cannot make the log folder {} of yours alone: ",
                                                   logs.string(), TemporaryLogsFolder(folder / "home").string())))
      << nowhere.note;
  EXPECT_TRUE(nowhere.note.ends_with(fmt::format("), so a problem report holds none. Make {} a folder you can write "
                                                 "to, then start the game again.",
                                                 logs.string())))
      << nowhere.note;
  EXPECT_EQ(capture.Count(qel::log::kWarning, {"launcher: no log of this run is written: "}), 1);

  // The system names no temporary folder: the variables it is read from (on
  // Windows TMP, then TEMP) name a file.
  qel::testing::ScopedEnvironment env;
#ifdef _WIN32
  for (const char* name : {"TMP", "TEMP"}) env.Set(name, (folder / "home").string());
#else
  env.Set("TMPDIR", (folder / "home").string());
#endif
  qel::log::RunLogFile third;
  const RunLogPlace no_temp = OpenRunLog(third, logs);
  EXPECT_TRUE(no_temp.folder.empty());
  EXPECT_NE(no_temp.note.find("; the system names no temporary folder ("), std::string::npos) << no_temp.note;

  // Where it belongs: the place names the folder and the log, and says nothing.
  qel::log::RunLogFile fourth;
  const RunLogPlace belongs = OpenRunLog(fourth, folder / "logs");
  EXPECT_EQ(belongs.folder, folder / "logs");
  EXPECT_EQ(belongs.file, fourth.GetPath());
  EXPECT_TRUE(belongs.note.empty());
}

// A log folder another user made (on a machine shared by several) is said as
// theirs, not only with the system's "Permission denied".
TEST(RunLogPlace, ALogFolderOfAnotherUserIsSaidAsTheirs) {
#ifdef _WIN32
  GTEST_SKIP() << "another user's folder needs a second account, which the tests can't make on Windows";
#else
  namespace fs = std::filesystem;
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to start a second, unprivileged user";
  qel::testing::TempFolder folder;
  const fs::path temp = folder / "tmp";
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms::all | fs::perms::sticky_bit);
  const fs::path logs = folder / "logs";
  fs::create_directories(logs);  // root's, which the second user can read but not write
  fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(logs, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  // The second user's own folder that they made unwritable is said as the
  // system says it.
  const fs::path own_logs = folder / "own logs";
  fs::create_directories(own_logs);
  ASSERT_EQ(::chown(own_logs.c_str(), test::kUnprivilegedUid, test::kUnprivilegedUid), 0);
  fs::permissions(own_logs, fs::perms::owner_read | fs::perms::owner_exec);
  // A file of another user's where the folder must be is said as the system
  // says it too: it is no folder of theirs.
  const fs::path a_file = folder / "a file";
  qel::testing::WriteFile(a_file, "");
  // The second user's folder in a temporary folder, made by another user
  // before: theirs too, also when the second user may write in it (a log
  // goes only into a folder of the user's alone).
  const fs::perms shared = fs::perms::all | fs::perms::sticky_bit;
  const std::string own_name = fmt::format("{}-{}", kTemporaryLogsFolderName, test::kUnprivilegedUid);
  const fs::path taken = folder / "taken tmp";
  const fs::path open_to_all = folder / "open tmp";
  for (const fs::path& shared_temp : {taken, open_to_all}) {
    fs::create_directories(shared_temp / own_name);  // root's
    fs::permissions(shared_temp, shared);
  }
  fs::permissions(open_to_all / own_name, fs::perms::all);
  const fs::path said = temp / "note";
  const fs::path said_own = temp / "own note";
  const fs::path said_file = temp / "file note";
  const fs::path said_taken = temp / "taken note";
  const fs::path said_open = temp / "open note";
  const int end = test::RunInChild(
      [&] {
        qel::log::RunLogFile run_log;
        qel::testing::WriteFile(said, OpenRunLog(run_log, logs, temp).note);
        qel::log::RunLogFile second;
        qel::testing::WriteFile(said_own, OpenRunLog(second, own_logs, folder / "nowhere").note);
        qel::log::RunLogFile third;
        qel::testing::WriteFile(said_file, OpenRunLog(third, a_file, folder / "nowhere").note);
        qel::log::RunLogFile fourth;
        qel::testing::WriteFile(said_taken, OpenRunLog(fourth, a_file, taken).note);
        qel::log::RunLogFile fifth;
        qel::testing::WriteFile(said_open, OpenRunLog(fifth, a_file, open_to_all).note);
        return 0;
      },
      test::kUnprivilegedUid);
  ASSERT_EQ(end, 0) << "126: no unprivileged user";
  const std::string note = qel::testing::ReadFile(said);
  EXPECT_NE(note.find(fmt::format("Permission denied; the folder {} belongs to another user of this computer (user id "
                                  "0), and only they can write in it)",
                                  logs.string())),
            std::string::npos)
      << note;
  const std::string own_note = qel::testing::ReadFile(said_own);
  EXPECT_NE(own_note.find("Permission denied"), std::string::npos) << own_note;
  EXPECT_EQ(own_note.find("belongs to another user"), std::string::npos) << own_note;
  const std::string file_note = qel::testing::ReadFile(said_file);
  EXPECT_NE(file_note.find("cannot make the log folder " + a_file.string()), std::string::npos) << file_note;
  EXPECT_EQ(file_note.find("belongs to another user"), std::string::npos) << file_note;
  const struct {
    fs::path folder;
    fs::path said;
    const char* why;
  } theirs[] = {
      {taken / own_name, said_taken, "only they can write in it"},
      {open_to_all / own_name, said_open, "a log of yours goes only into a folder of yours alone"},
  };
  for (const auto& [their_folder, said_theirs, why] : theirs) {
    const std::string their_note = qel::testing::ReadFile(said_theirs);
    EXPECT_NE(their_note.find(fmt::format("cannot make the log folder {} of yours alone: Permission denied; the folder "
                                          "{} belongs to another user of this computer (user id 0), and {})",
                                          their_folder.string(), their_folder.string(), why)),
              std::string::npos)
        << their_note;
  }
#endif
}

TEST_F(LauncherMainTest, DeletingTheGameFilesNeverInitialisesTheApplication) {
  // The launcher's folders in an empty home: no install record there.
  qel::testing::TempFolder home;
  qel::testing::ScopedEnvironment env;
  env.Set("HOME", home.path().string());
  env.Set("XDG_CONFIG_HOME", std::nullopt);
  env.Set("XDG_DATA_HOME", std::nullopt);
#ifdef _WIN32
  const os::ScopedKnownFolder roaming{os::KnownFolder::kRoamingAppData, home / "AppData" / "Roaming"};
  const os::ScopedKnownFolder local{os::KnownFolder::kLocalAppData, home / "AppData" / "Local"};
#endif
  RecordingApp app;
  ::testing::internal::CaptureStderr();
  const int code = Main(app, qel::CLIArgList::FromArguments("corvale", {"delete-game-files"}));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 10) << "no install record: nothing deleted";
  EXPECT_TRUE(app.calls.empty());
  EXPECT_TRUE(written.starts_with("corvale: no usable install record (")) << written;
}

// While a copy of the game runs on this home (it holds the lock a start
// takes), the action deletes nothing and says that the game runs; once it
// has ended the files go.
TEST_F(LauncherMainTest, DeletingTheGameFilesWaitsForTheRunningGame) {
  const LauncherPaths paths = BuildLauncherPaths();
  const std::filesystem::path game = folder / "installed";
  corvale::launcher::testing::WriteTestGameFolder(game);
  qel::testing::WriteFile(game / ".corvale-installed", "manifest 51A0C3E9-test1\nfiles 8\nbytes 1\noverride 0\n");
  InstallRecord record;
  record.game_path = game;
  ASSERT_TRUE(record.WriteInstallRecord(InstallRecordPath(paths)));
  const qel::CLIArgList action = qel::CLIArgList::FromArguments("corvale", {"delete-game-files"});
  {
    const InstanceLock running = TakeInstanceLock(InstanceLockPath(paths), std::nullopt);
    ASSERT_TRUE(running.lock.Held());
    RecordingApp app;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Main(app, action), kDeleteRefusedWhileRunning);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              fmt::format("corvale: the game is running (process {}): nothing deleted. Quit the game, then delete its "
                          "files again.\n",
                          os::CurrentProcessId()));
    EXPECT_TRUE(std::filesystem::exists(game / "default.xex"));
    EXPECT_TRUE(std::filesystem::exists(InstallRecordPath(paths)));
  }
  RecordingApp app;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Main(app, action), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            fmt::format("corvale: deleted the game files in {}\n", qel::testing::Utf8(game)));
  EXPECT_FALSE(std::filesystem::exists(game / "default.xex"));
}

// The usage and the version end the program before the application is
// initialised, whatever else the command line holds; the usage lists the
// application's settings, configured but not loaded from any file.
TEST_F(LauncherMainTest, HelpAndVersionPrintTheirTextAndStartNothing) {
  struct Case {
    std::vector<std::string> arguments;
    const char* starts_with;
    bool configures;
  };
  const Case cases[] = {
      {{"--help"}, "Usage: corvale ", true},
      {{"help", "--gpu.driver=null"}, "Usage: corvale ", true},
      {{"--version"}, "corvale 0.", false},
      {{"--version", "delete-game-files"}, "corvale 0.", false},
      // The ways other programs are asked, and an action's own usage.
      {{"-h"}, "Usage: corvale [ACTION]", true},
      {{"/?"}, "Usage: corvale [ACTION]", true},
      {{"delete-game-files", "--help"}, "Usage: corvale delete-game-files\n\nDeletes the game's files", false},
      {{"-h", "version"}, "Usage: corvale version\n\nPrints the program's version", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    qel::testing::ScopedSettingsRegistry fresh;
    RecordingApp app;
    qel::testing::LogCapture capture;
    ::testing::internal::CaptureStdout();
    const int code = Main(app, qel::CLIArgList::FromArguments("/opt/games/corvale", c.arguments));
    const std::string written = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(written.starts_with(c.starts_with)) << written;
    EXPECT_EQ(app.calls, c.configures ? std::vector<std::string>{"configure"} : std::vector<std::string>{});
    EXPECT_EQ(capture.Count(qel::log::kWarning, {"no action"}), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "home")) << "nothing was written";
    if (c.configures) {
      EXPECT_NE(written.find(fmt::format("\n  --gpu.driver {}  (one of vulkan, d3d12, null; takes effect at the next "
                                         "start)\n",
                                         qel::gpu::kDefaultGraphicsDriver)),
                std::string::npos)
          << written;
      EXPECT_EQ(written.find("--gpu.driver null"), std::string::npos) << "the command line is not applied";
      // The key bindings too, which register only once a start runs.
      EXPECT_NE(written.find("\n[corvale_keys]\n  Keys by name ("), std::string::npos) << written;
      EXPECT_NE(written.find("\n  --corvale_keys.a Space,Return\n      Pad A: "), std::string::npos) << written;
      EXPECT_NE(written.find("\n  --corvale_keys.lb \"\"\n"), std::string::npos) << written;
    }
  }
}

// An action nobody offers, or an argument that is neither an action nor a
// setting, ends the start with the usage code before anything runs: a
// misspelt delete-game-files, or one given a value, neither deletes nor
// starts the game.
TEST_F(LauncherMainTest, AnActionNobodyOffersEndsTheStartWithTheUsageCodeAndStartsNothing) {
  const struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> said;  // the lines on the standard error stream
  } cases[] = {
      {{"delete-game-file"},
       {"corvale: the command line names \"delete-game-file\", which is no action of this program. Did you mean "
        "delete-game-files?"}},
      {{"foo", "--delete-game-file", "delete-game-files"},
       {"corvale: the command line names \"foo\", which is no action of this program.",
        "corvale: the command line names \"delete-game-file\", which is no action of this program. Did you mean "
        "delete-game-files?"}},
      {{"--delete-game-files=1"},
       {"corvale: on the command line, \"--delete-game-files=1\" gives delete-game-files a value, but it is an "
        "action, which takes none."}},
      {{"--=x", "--gpu.driver"},
       {"corvale: on the command line, \"--=x\" does not name a setting.",
        "corvale: on the command line, --gpu.driver has no value."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    qel::testing::ScopedSettingsRegistry fresh;
    RecordingApp app;
    ::testing::internal::CaptureStderr();
    const int code = Main(app, qel::CLIArgList::FromArguments("/opt/games/corvale", c.arguments));
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitUsage);
    EXPECT_TRUE(app.calls.empty()) << "nothing was configured, initialised or launched";
    std::string expected;
    for (const std::string& line : c.said) expected += line + "\n";
    expected += "corvale: nothing was started; \"corvale --help\" lists the actions and settings.\n";
    EXPECT_EQ(written, expected);
    EXPECT_FALSE(std::filesystem::exists(folder / "home")) << "nothing was written";
  }
}

// A key that no setting has would be ignored: the start ends with the usage
// code once the settings are known, before anything shows, and names each
// such key with the nearest one; no log is written.
TEST_F(LauncherMainTest, AKeyNoSettingHasEndsTheStartWithTheUsageCode) {
  RecordingApp app;
  ::testing::internal::CaptureStderr();
  const int code = Main(app, qel::CLIArgList::FromArguments(
                                 "/opt/games/corvale", {"--gpu.drivr", "null", "--app.log_folder", (folder / "logs").string()}));
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, kExitUsage);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"configure", "shutdown"})) << "nothing was initialised or launched";
  EXPECT_NE(written.find("corvale: the command line sets gpu.drivr, which is no setting. Did you mean gpu.driver?\n"
                         "corvale: nothing was started; \"corvale --help\" lists the actions and settings.\n"),
            std::string::npos)
      << written;
  EXPECT_FALSE(std::filesystem::exists(folder / "logs")) << "no log was written";
}

// While another copy holds the home's lock, a start says so and ends before
// it configures, installs or writes anything; once that copy has ended, the
// next start runs.
TEST_F(LauncherMainTest, AStartWhileAnotherCopyRunsSaysSoAndStartsNothing) {
  const std::filesystem::path lock_path = InstanceLockPath(BuildLauncherPaths());
  {
    const InstanceLock other = TakeInstanceLock(lock_path, std::nullopt);
    ASSERT_TRUE(other.lock.Held());
    RecordingApp app;
    ::testing::internal::CaptureStderr();
    const int code = Main(app, args);
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kExitAlreadyRunning);
    EXPECT_TRUE(app.calls.empty()) << "nothing was configured, initialised or launched";
    EXPECT_EQ(written, fmt::format("corvale: The game is already running (process {}). Switch to its window, or quit "
                                   "it before you start the game again.\n",
                                   os::CurrentProcessId()));
    EXPECT_FALSE(std::filesystem::exists(folder / "cache")) << "no shader cache was touched";
  }
  RecordingApp app;
  EXPECT_EQ(Main(app, args), 0);
  EXPECT_EQ(app.calls, (std::vector<std::string>{"configure", "init", "launch", "run", "exit", "shutdown"}));
}

// The start-up order's branches: the player's own game folder, and a start
// that needs the wizard but has no window for it.
TEST_F(LauncherMainTest, TheGameFolderDecidesWhetherTheInstallStepsRun) {
  struct Case {
    const char* name;
    std::optional<std::string> game_folder;  // at the player's layer; none: not set
    bool launches;
  };
  const Case cases[] = {
      {"a game folder given skips the updater, lock, record and wizard", (folder / "game").string(), true},
      {"an empty game folder counts as not given", std::string(), false},
      {"no game folder: the record decides (none here: the wizard)", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::testing::ScopedSettingsRegistry fresh;
    ASSERT_TRUE(qel::GetPathSettings().game_folder.Reset());
    if (c.game_folder) {
      ASSERT_TRUE(qel::GetPathSettings().game_folder.SetText(qel::kLayerPlayer, *c.game_folder));
    }
    std::filesystem::remove_all(folder / "cache");
    RecordingApp app;
    qel::testing::LogCapture capture;
    EXPECT_EQ(Main(app, args), c.launches ? 0 : kExitLaunchFailed)
        << "App::Shutdown's code, or a failure when the wizard had no window";
    const std::vector<std::string> launched{"configure", "init", "launch", "run", "exit", "shutdown"};
    const std::vector<std::string> quit{"configure", "init", "shutdown"};
    EXPECT_EQ(app.calls, c.launches ? launched : quit);
    EXPECT_EQ(capture.Count(qel::log::kWarning, {"no window for the install wizard"}), c.launches ? 0 : 1);
    EXPECT_EQ(capture.Count(qel::log::kInfo, {"install health"}), c.launches ? 0 : 1);
    EXPECT_EQ(std::filesystem::exists(folder / "cache" / "shaders" / ".prepare.lock"), !c.launches)
        << "the lock file is made only when the install steps run";
    // The lock is released when Main returns, whichever way it ended.
    PrepareLockHandle again = kNoPrepareLock;
    EXPECT_TRUE(TryTakePrepareLock(again, folder / "cache" / "shaders" / ".prepare.lock"));
    ReleasePrepareLock(again);
  }
}

// A key the settings file gives twice is said where the player looks, with
// the start's other findings (on the system check page; in the log of a
// start without a window).
TEST_F(LauncherMainTest, AKeyTheSettingsFileGivesTwiceIsSaidWithTheStartsFindings) {
  const std::filesystem::path file = folder / "corvale.toml";
  qel::testing::WriteFile(file, "\"ui.fullscreen\" = true\n[ui]\nfullscreen = false\n");
  ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, file.string()));
  const qel::ScopeGuard reset([] { (void)qel::GetPathSettings().settings_file.Reset(); });
  qel::testing::LogCapture capture;
  RecordingApp app;
  EXPECT_EQ(Main(app, args), 0);
  EXPECT_EQ(capture.Count(qel::log::kWarning, {"launcher: The settings file gives ui.fullscreen twice. The settings "
                                               "file " + file.string() +
                                                   " gives ui.fullscreen twice, as \"ui.fullscreen\" = true and as "
                                                   "ui.fullscreen = false; one key is one setting"}),
            1)
      << ::testing::PrintToString(capture.Lines());
}

TEST_F(LauncherMainTest, AnInstallRecordThatCannotBeLookedForCountsAsAbsent) {
  // A link to itself: looking for a file under it fails with neither "found"
  // nor "not found" (also for root, who reads every folder).
  const auto loop = folder / "loop";
  if (const std::string why = qel::testing::MakeFolderLink(loop, loop); !why.empty()) GTEST_SKIP() << why;
  qel::testing::LogCapture capture;
  EXPECT_FALSE(ReadStartRecord(loop / "install.toml"));
  EXPECT_EQ(capture.Count(qel::log::kWarning, {"can't look for", "install.toml"}), 1);
  EXPECT_FALSE(ReadStartRecord(folder / "absent" / "install.toml"));
  EXPECT_EQ(capture.Count(qel::log::kWarning, {"install.toml"}), 1) << "a missing record is simply absent";
}

// Starts with an install record: a healthy one launches without the wizard
// and sets the game folder from the record; anything else needs the wizard
// (which this windowless start quits). A second copy that holds the shader
// lock is warned about once and the run goes on.
TEST_F(LauncherMainTest, TheRecordsHealthDecidesTheWizardAndASecondCopysLockOnlyWarns) {
  const std::filesystem::path game = folder / "installed";
  testing::WriteTestGameFolder(game);
  const std::filesystem::path record_path = InstallRecordPath(BuildLauncherPaths());
  std::filesystem::create_directories(record_path.parent_path());
  struct Case {
    const char* name;
    std::filesystem::path game_path;
    bool lock_held_elsewhere;
    bool launches;
  };
  const Case cases[] = {
      {"healthy", game, false, true},
      {"healthy, another copy holds the lock", game, true, true},
      {"the recorded folder is gone", folder / "gone", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qel::testing::ScopedSettingsRegistry fresh;
    ASSERT_TRUE(qel::GetPathSettings().game_folder.Reset());
    InstallRecord record;
    record.kind = InstallKind::kFolder;
    record.game_path = c.game_path;
    record.source = c.game_path;
    ASSERT_TRUE(record.WriteInstallRecord(record_path));
    const std::filesystem::path lock_path = folder / "cache" / "shaders" / ".prepare.lock";
    std::filesystem::create_directories(lock_path.parent_path());
    PrepareLockHandle other = kNoPrepareLock;
    if (c.lock_held_elsewhere) {
      ASSERT_TRUE(TryTakePrepareLock(other, lock_path));
    }
    RecordingApp app;
    qel::testing::LogCapture capture;
    EXPECT_EQ(Main(app, args), c.launches ? 0 : kExitLaunchFailed);
    const std::vector<std::string> launched{"configure", "init", "launch", "run", "exit", "shutdown"};
    const std::vector<std::string> quit{"configure", "init", "shutdown"};
    EXPECT_EQ(app.calls, c.launches ? launched : quit);
    EXPECT_EQ(capture.Count(qel::log::kWarning, {"no window for the install wizard"}), c.launches ? 0 : 1);
    EXPECT_EQ(capture.Count(qel::log::kWarning, {"another copy of the game is using the shader cache"}),
              c.lock_held_elsewhere ? 1 : 0);
    if (c.launches) {
      EXPECT_EQ(qel::GetPathSettings().game_folder.GetLayer(), qel::kLayerProgram);
      EXPECT_EQ(qel::GetPathSettings().game_folder.GetResolved(), game);
    }
    if (c.lock_held_elsewhere) {
      // Main neither took nor released the other copy's lock.
      PrepareLockHandle again = kNoPrepareLock;
      EXPECT_FALSE(TryTakePrepareLock(again, lock_path));
      ReleasePrepareLock(again);
      ReleasePrepareLock(other);
    }
  }
}

TEST(StoredShaderBackendTest, OnlyTheExactFalseTurnsStorageOffAndUnknownBackEndsKeepNone) {
  struct Case {
    const char* store_shaders;
    const char* backend;
    std::optional<ShaderBackend> expected;
  };
  const Case cases[] = {
      {"true", "vulkan", ShaderBackend::kVulkan},
      {"true", "d3d12", ShaderBackend::kD3d12},
      {"false", "vulkan", std::nullopt},
      {"False", "vulkan", ShaderBackend::kVulkan},
      {"true", "null", std::nullopt},
      {"true", "Vulkan", std::nullopt},
      {"true", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.store_shaders) + " / " + c.backend);
    EXPECT_EQ(StoredShaderBackend(c.store_shaders, c.backend), c.expected);
  }
}

class LauncherSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment.Set("HOME", home.path().string());
    environment.Set("XDG_CONFIG_HOME", std::nullopt);
    environment.Set("XDG_DATA_HOME", std::nullopt);
  }
  void TearDown() override {
    qel::GetPathSettings().user_folder.Reset();
    qel::GetPathSettings().cache_folder.Reset();
    qel::GetPathSettings().settings_file.Reset();
  }
  qel::testing::TempFolder home;
  qel::testing::ScopedEnvironment environment;
#ifdef _WIN32
  // Windows' application-data folders, which no environment variable moves.
  const os::ScopedKnownFolder roaming{os::KnownFolder::kRoamingAppData, home / "AppData" / "Roaming"};
  const os::ScopedKnownFolder local{os::KnownFolder::kLocalAppData, home / "AppData" / "Local"};
  const std::filesystem::path config = home / "AppData" / "Roaming" / "CorvalePC";
  const std::filesystem::path data = home / "AppData" / "Local" / "CorvalePC";
#else
  const std::filesystem::path config = home / ".config" / "CorvalePC";
  const std::filesystem::path data = home / ".local" / "share" / "CorvalePC";
#endif
  qel::testing::ScopedSettingsRegistry registry;
};

TEST_F(LauncherSettingsTest, RegistersItsOwnersAndPointsTheFoldersAtThePlayersFolders) {
  {
    qel::testing::ScopedSettingsRegistry first;
    qel::app::App app("corvale");
    ASSERT_TRUE(RegisterLauncherSettings(*first, app));
    for (const char* key : {"installer.run_wizard", "updater.channel", "corvale_debug.precompile_skip_after_ms"}) {
      EXPECT_TRUE(first->Find(key)) << key;
    }
    EXPECT_EQ(app.config_folder.Get(), config);
    EXPECT_EQ(app.log_folder.Get(), data / "logs");
    EXPECT_EQ(qel::GetPathSettings().user_folder.Get(), config / "user");
    EXPECT_EQ(qel::GetPathSettings().cache_folder.Get(), data / "cache");
    EXPECT_EQ(qel::GetPathSettings().user_folder.GetLayer(), qel::kLayerProgram);
    EXPECT_EQ(qel::GetPathSettings().settings_file.GetResolved(), config / "corvale.toml");
    EXPECT_EQ(qel::GetPathSettings().settings_file.GetLayer(), qel::kLayerProgram);
    EXPECT_FALSE(app.GetUI().GetSettings().fullscreen.Get()) << "no install record: a first start opens windowed";
  }

  // With an install record the window mode is left alone.
  qel::testing::ScopedSettingsRegistry fresh;
  std::filesystem::create_directories(config);
  qel::testing::WriteFile(config / "install.toml", "");
  qel::app::App installed("corvale");
  ASSERT_TRUE(RegisterLauncherSettings(*fresh, installed));
  EXPECT_TRUE(installed.GetUI().GetSettings().fullscreen.Get());
}

TEST_F(LauncherSettingsTest, AFailedRegistrationStopsBeforeTheFolders) {
  struct Clash : qel::SettingOwner {
    Clash() : SettingOwner("updater") {}
    qel::Setting<int> channel{*this, "channel", 0, "clash"};
  } clash;
  ASSERT_TRUE(registry->Register(clash));
  qel::app::App app("corvale");
  EXPECT_FALSE(RegisterLauncherSettings(*registry, app));
  EXPECT_TRUE(registry->Find("installer.run_wizard"));
  EXPECT_FALSE(registry->Find("corvale_debug.precompile_skip_after_ms"));
  EXPECT_EQ(app.config_folder.GetLayer(), qel::kLayerDefault);
  EXPECT_EQ(qel::GetPathSettings().user_folder.GetLayer(), qel::kLayerDefault);
}

}  // namespace
}  // namespace corvale::launcher
