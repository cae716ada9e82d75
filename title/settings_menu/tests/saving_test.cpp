// Saving the menu's changes into the settings file, and the restart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include <toml++/toml.h>

#include "runtime/base/paths.h"
#include "runtime/base/testing/files.h"
#include "title/settings_menu/tests/menu_fixture.h"

namespace corvale::settings_menu {
namespace {

using testing::MenuFixture;

// Drives the menu's save and restart from a change to the settings file and back: a test sets
// values through the registry backend or by menu commands, a save writes them to a file in a
// temporary folder, and the test reads that file as text or as parsed TOML. A value that applies
// at once is in what the registry writes; one that waits for the next start is held as pending and
// added by the save. The settings path and the restart handler are shared by the whole process, so
// SetUp points them at this test and TearDown puts them back. Restarts are only counted here, so a
// test goes on after one.
int g_restarts = 0;
void CountRestart() { ++g_restarts; }

class SavingTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    // All three keys apply at start, so a text set for them waits as a pending value while the run
    // keeps the old one.
    owners_.Add<int32_t>("t.count", 1, qel::kApplyAtStart);
    owners_.Add<double>("t.ratio", 1.0, qel::kApplyAtStart);
    owners_.Add<bool>("t.flag", true, qel::kApplyAtStart);
    // One owner covers the three keys, because a key is split at its last dot: "t.count" is
    // "count" in section "t".
    ASSERT_TRUE(registry_->Register(owners_.Owner("t")));
    // SaveSettings takes no path, so this setting is what steers every save of the test into the
    // temporary folder.
    ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, file_.string()));
    g_restarts = 0;
    previous_restart_ = SetRestartRequestForTesting(&CountRestart);
  }
  // Undoes SetUp from the derived part to the base. The handler and the path outlive the test
  // object, so left in place they would carry over into the next test.
  void TearDown() override {
    SetRestartRequestForTesting(previous_restart_);
    (void)qel::GetPathSettings().settings_file.Reset();
    MenuFixture::TearDown();
  }

  void Save() {
    // Held for the whole save. The tests that read save_failed take the same lock.
    std::lock_guard lock(GetMenuState().lock);
    SaveSettings();
  }
  // What the registry alone writes.
  std::string RegistryText() {
    // Goes beside the settings file, so a test that lists the folder after this call has to expect
    // both names.
    const std::filesystem::path other = folder_ / "registry.toml";
    EXPECT_TRUE(registry_->Save(other));
    return qel::testing::ReadFile(other);
  }

  qel::testing::TempFolder folder_;
  // Built from folder_, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::filesystem::path file_ = folder_ / "corvale.toml";
  RestartRequest previous_restart_ = nullptr;
};

TEST_F(SavingTest, WithNothingPendingTheFileIsTheRegistrysOwn) {
  Set("hid.vibration", "false");
  Save();
  EXPECT_EQ(qel::testing::ReadFile(file_), RegistryText());
  // registry.toml is there because RegistryText wrote it just above. A helper file left behind by
  // the save would show as a third name.
  EXPECT_THAT(folder_.List(), ::testing::UnorderedElementsAre("corvale.toml", "registry.toml")) << "nothing beside it";
}

TEST_F(SavingTest, PendingValuesAreAddedInTheirSettingsTypes) {
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.d3d12.render_target_path", "rov"));
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.resolution_scale_x", "3"));
  // Raw texts that do not read cleanly as their setting's type: "12abc" is saved as the integer
  // 12, " -2.5e1x" as the double -25.0 and "yes" as false.
  GetRegistryBackend().SetPendingForTesting("t.count", "12abc");
  GetRegistryBackend().SetPendingForTesting("t.ratio", " -2.5e1x");
  GetRegistryBackend().SetPendingForTesting("t.flag", "yes");
  GetRegistryBackend().SetPendingForTesting("gpu.nothing", "1");
  qel::testing::LogCapture log;
  Save();

  // The expected file is the registry's own output with the pending values put in by hand, so a
  // setting lost or altered by the save also shows as a difference.
  toml::table expected = toml::parse(RegistryText());
  EXPECT_FALSE(expected["gpu"]["d3d12"]["render_target_path"]) << "the program's own rtv is not the player's";
  // The table at `section`, made where it is missing.
  const auto table = [&expected](std::initializer_list<std::string_view> section) {
    toml::table* at = &expected;
    // emplace keeps a table that is already there and returns it, so a section the registry wrote
    // does not lose its other keys.
    for (std::string_view part : section) at = at->emplace<toml::table>(part).first->second.as_table();
    return at;
  };
  table({"gpu", "d3d12"})->insert_or_assign("render_target_path", "rov");
  table({"t"})->insert_or_assign("count", 12);
  table({"t"})->insert_or_assign("ratio", -25.0);
  table({"t"})->insert_or_assign("flag", false);
  // A string and not the integer 3: this setting holds text, and comparing TOML tables tells the
  // two types apart.
  table({"gpu"})->insert_or_assign("resolution_scale_x", "3");
  const std::string text = qel::testing::ReadFile(file_);
  EXPECT_EQ(toml::parse(text), expected) << text;
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_TRUE(toml::parse(text)["gpu"]["d3d12"]["render_target_path"].is_string());
  // The log gives the pending text as it was set, although the file gets 12.
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: kept for the next start: t.count=12abc"}), 1);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"gpu.nothing"}), 0) << "a key without a setting is skipped quietly";
  EXPECT_THAT(folder_.List(), ::testing::UnorderedElementsAre("corvale.toml", "registry.toml"));
}

// A pending integer past 32 bits (the menu refuses one where it is chosen)
// still goes into the file as an integer: a save never changes a setting's
// type.
TEST_F(SavingTest, APendingIntegerPast32BitsStaysAnIntegerInTheFile) {
  // The first two lie just outside the 32-bit range, one past each end; the trailing x is dropped.
  // The last is too large even for 64 bits and ends at the largest int64_t.
  const struct {
    const char* text;
    int64_t saved;
  } cases[] = {
      {"2147483648", 2147483648},
      {"-2147483649x", -2147483649},
      {"99999999999999999999", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    GetRegistryBackend().SetPendingForTesting("t.count", c.text);
    Save();
    const toml::table saved = toml::parse_file(file_.string());
    // The type is checked on its own because value<int64_t>() also accepts a float that converts
    // without loss.
    EXPECT_TRUE(saved["t"]["count"].is_integer()) << qel::testing::ReadFile(file_);
    EXPECT_EQ(saved["t"]["count"].value<int64_t>(), c.saved);
  }
}

TEST_F(SavingTest, EveryChangeSavesTheWholeFileAgain) {
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  Focus("row.vibration");
  Command(MenuCommand::kAccept);
  EXPECT_EQ(toml::parse_file(file_.string())["hid"]["vibration"].value<bool>(), false);
  // Set past the menu, so nothing has saved it yet. The next command changes only the vibration
  // row, yet its save must bring this value along.
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.d3d12.render_target_path", "rov"));
  Command(MenuCommand::kAccept);
  const toml::table saved = toml::parse_file(file_.string());
  EXPECT_EQ(saved["hid"]["vibration"].value<bool>(), true);
  EXPECT_EQ(saved["gpu"]["d3d12"]["render_target_path"].value<std::string>(), "rov");
}

// The values for the next start go into the player's own text, comments and
// all, and leave it again when the player takes them back.
TEST_F(SavingTest, NextStartValuesGoIntoThePlayersTextAndLeaveItWhenTakenBack) {
  const std::string players = "# mine\n[t]\ncount = 5 # five\n";
  qel::testing::WriteFile(file_, players);
  // Loading makes 5 the value of this run, in place of the default 1. That is why setting "5"
  // further down counts as taking the change back.
  ASSERT_TRUE(registry_->Load(file_));
  ASSERT_TRUE(GetRegistryBackend().SetText("t.count", "7"));
  ASSERT_TRUE(GetRegistryBackend().SetText("t.ratio", "2.5"));
  Save();
  // The existing count line is changed where it stands and keeps its comment; ratio had no line,
  // so one is added directly under the section's header.
  EXPECT_EQ(qel::testing::ReadFile(file_), "# mine\n[t]\nratio = 2.5\ncount = 7 # five\n");
  ASSERT_TRUE(GetRegistryBackend().SetText("t.count", "5")) << "the value this run has";
  ASSERT_TRUE(GetRegistryBackend().SetText("t.ratio", "1"));
  Save();
  // The ratio line is not removed: it now gives the run's own value, written as a double.
  EXPECT_EQ(qel::testing::ReadFile(file_), "# mine\n[t]\nratio = 1.0\ncount = 5 # five\n");
}

TEST_F(SavingTest, LeadingNumbersAreReadAsFarAsTheyGo) {
  struct Case {
    std::string_view text;
    int64_t integer;
    double number;
  };
  // Leading spaces and a sign are accepted, and text without a leading number gives 0. The integer
  // stops at a point or an exponent, so "1e3" is 1 but 1000.0 as a double; past 64 bits it ends at
  // the nearest limit.
  const Case cases[] = {
      {"12abc", 12, 12.0},
      {"  -7", -7, -7.0},
      {"+3.75", 3, 3.75},
      {"abc", 0, 0.0},
      {"", 0, 0.0},
      {"-", 0, 0.0},
      {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min(), -1e20},
      {"9223372036854775807", std::numeric_limits<int64_t>::max(), 9223372036854775807.0},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), -9223372036854775808.0},
      {"1e3", 1, 1000.0},
      {".5", 0, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReadLeadingInteger(c.text), c.integer);
    EXPECT_EQ(ReadLeadingDouble(c.text), c.number);
  }
}

// A child process saves over and over, with the pending value changing,
// until it is killed: the file is always one of the files a save writes. On
// Windows the child is this program again, running this test with the file
// named in CORVALE_TEST_SAVE_FOREVER_IN; it says on its output when it starts
// saving.
#ifdef _WIN32
// Starts the child that saves into `file` for ever; its process, and the
// read end of its output.
std::pair<HANDLE, HANDLE> StartSaver(const std::filesystem::path& file) {
  wchar_t own[MAX_PATH * 4];
  const DWORD length = ::GetModuleFileNameW(nullptr, own, MAX_PATH * 4);
  // Makes both pipe ends inheritable, which the child needs for its output. The read end is then
  // taken out again, as it belongs to the parent alone.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) return {nullptr, nullptr};
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  // Quoted because the program's path may hold spaces. It is a writable string since
  // CreateProcessW may change its command line buffer.
  std::wstring command =
      L"\"" + std::wstring(own, length) + L"\" --gtest_filter=SavingTest.AProcessKilledDuringASaveLeavesAWholeFile";
  ::SetEnvironmentVariableW(L"CORVALE_TEST_SAVE_FOREVER_IN", file.c_str());
  PROCESS_INFORMATION started{};
  // The child gets a copy of the environment as it is made, so the variable needs to be set only
  // around this call.
  const bool made =
      ::CreateProcessW(own, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
  ::SetEnvironmentVariableW(L"CORVALE_TEST_SAVE_FOREVER_IN", nullptr);
  ::CloseHandle(out_write);
  // The parent's write end is closed by now. If it stayed open, reading the pipe would not end
  // when the child exits early.
  if (!made) {
    ::CloseHandle(out_read);
    return {nullptr, nullptr};
  }
  ::CloseHandle(started.hThread);
  // The caller owns both handles and closes them.
  return {started.hProcess, out_read};
}
#endif

TEST_F(SavingTest, AProcessKilledDuringASaveLeavesAWholeFile) {
#ifdef _WIN32
  if (const char* file = std::getenv("CORVALE_TEST_SAVE_FOREVER_IN")) {
    // The child: saves into the parent's file until it is killed.
    ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, file));
    std::fputs("saving\n", stdout);
    // Output to a pipe is buffered and the loop below never returns, so without the flush the
    // parent would wait for a line that does not come.
    std::fflush(stdout);
    for (int i = 0;; ++i) {
      (void)GetRegistryBackend().SetText("gpu.d3d12.render_target_path", i % 2 == 0 ? "rov" : "dsv");
      SaveSettings();
    }
  }
#endif
  std::set<std::string> wholes;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(GetRegistryBackend().SetText("gpu.d3d12.render_target_path", i == 0 ? "rov" : "dsv"));
    Save();
    wholes.insert(qel::testing::ReadFile(file_));
  }
  // With two equal files the saver would keep writing the same bytes, and the check after each
  // kill would show little.
  ASSERT_EQ(wholes.size(), 2u);
  // Each round lets the saver run a little longer, to hit different points of a save: from 3 to 25
  // ms on Windows, from 3 to 21.7 ms elsewhere.
  for (int round = 0; round < 12; ++round) {
#ifdef _WIN32
    const auto [child, output] = StartSaver(file_);
    ASSERT_NE(child, nullptr);
    // Its output up to the line that says it saves (after googletest's own;
    // lines end in CR LF there).
    std::string said;
    // Read byte by byte, up to the line and no further. The loop also ends at 65536 bytes or when
    // the pipe closes, and the check after it then fails.
    char c = 0;
    DWORD got = 0;
    const auto saving = [&said] { return said.ends_with("saving\r\n") || said.ends_with("saving\n"); };
    while (!saving() && said.size() < 65536 && ::ReadFile(output, &c, 1, &got, nullptr) && got == 1) said += c;
    // EXPECT and not ASSERT, which would return before the child is ended and the handles are
    // closed.
    EXPECT_TRUE(saving()) << said;
    ::Sleep(static_cast<DWORD>(3 + round * 2));
    ::TerminateProcess(child, 9);
    ::WaitForSingleObject(child, INFINITE);
    ::CloseHandle(child);
    ::CloseHandle(output);
#else
    // The child is a copy of this process with the same registry and path, so it needs no variable
    // to find the file.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Never left, so the child cannot run on into the rest of the test.
      for (int i = 0;; ++i) {
        (void)GetRegistryBackend().SetText("gpu.d3d12.render_target_path", i % 2 == 0 ? "rov" : "dsv");
        SaveSettings();
      }
    }
    usleep(static_cast<useconds_t>(3000 + round * 1700));
    // SIGKILL cannot be caught, so the child gets no chance to finish its save.
    kill(child, SIGKILL);
    int status = 0;
    // The file is read only once the child is gone; until then it could still be writing.
    waitpid(child, &status, 0);
#endif
    EXPECT_EQ(wholes.count(qel::testing::ReadFile(file_)), 1u) << "round " << round;
  }
}

TEST_F(SavingTest, AltWithPendingChangesRestartsAtTheFrontEndAndAsksFirstInALevel) {
  game_state::NoteMapLoaded(game_state::kFrontEndMap);
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.d3d12.render_target_path", "rov"));
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.resolution_scale_x", "3"));
  {
    qel::testing::LogCapture log;
    Command(MenuCommand::kAlt);
    EXPECT_EQ(g_restarts, 1);
    EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: restarting the app (2 pending change(s))"}), 1);
    EXPECT_EQ(toml::parse_file(file_.string())["gpu"]["d3d12"]["render_target_path"].value<std::string>(), "rov")
        << "saved before the restart";
  }

  // Any other map than the front end's stands for a level here. The two changes are still pending,
  // since the counted restart ended nothing.
  game_state::NoteMapLoaded("maps\\0123456789abcdef.map");
  Command(MenuCommand::kAlt);
  // Still the one from the front end: in a level the command only opens the question, and
  // accepting it restarts.
  EXPECT_EQ(g_restarts, 1);
  EXPECT_EQ(Mode(), MenuMode::kConfirmRestart);
  Command(MenuCommand::kAccept);
  EXPECT_EQ(g_restarts, 2);
}

// A save that cannot write the file is said in the panel until a save
// works, and holds back the restart, whose waiting values would be lost.
TEST_F(SavingTest, AFailedSaveIsKeptForThePanelAndHoldsBackTheRestart) {
  game_state::NoteMapLoaded(game_state::kFrontEndMap);
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  // The settings file's folder would be a file: the save cannot make it.
  const std::filesystem::path blocker = folder_ / "blocker";
  qel::testing::WriteFile(blocker, "a file");
  ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, (blocker / "corvale.toml").string()));
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.resolution_scale_x", "3"));
  {
    qel::testing::LogCapture log;
    Command(MenuCommand::kAlt);
    EXPECT_EQ(g_restarts, 0) << "restarted with its waiting value unsaved";
    EXPECT_EQ(log.Count(qel::log::kWarning, {"settings_menu: cannot save ", "blocker"}), 1);
    EXPECT_EQ(log.Count(qel::log::kWarning, {"settings_menu: not restarting: the 1 change(s) waiting for it are not saved"}),
              1);
  }
  {
    std::lock_guard lock(GetMenuState().lock);
    EXPECT_TRUE(GetMenuState().save_failed);
  }

  // Once the file can be written, the save clears the failure and the
  // restart is made.
  ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, file_.string()));
  // No value is set again before this: the failed save has kept the change pending, and this
  // command tries it once more.
  Command(MenuCommand::kAlt);
  EXPECT_EQ(g_restarts, 1);
  {
    std::lock_guard lock(GetMenuState().lock);
    EXPECT_FALSE(GetMenuState().save_failed);
  }
  EXPECT_NE(qel::testing::ReadFile(file_).find("resolution_scale_x"), std::string::npos) << "saved before the restart";
}

TEST_F(SavingTest, AResultWithNothingToDoLogsNothing) {
  qel::testing::LogCapture log;
  {
    std::lock_guard lock(GetMenuState().lock);
    // An empty result leaves no line. The next one has no outcome to carry out either, but its
    // text is logged, so the text decides.
    CarryOut({}, "up");
    CarryOut({ActionOutcome::kNone, "confirm declined"}, "back");
  }
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"3: settings_menu: back -> confirm declined"}));
}

}  // namespace
}  // namespace corvale::settings_menu
