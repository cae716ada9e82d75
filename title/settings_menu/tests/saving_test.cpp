// Saving the menu's changes into the settings file, and the restart.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <limits>
#include <set>

#include <toml++/toml.h>

#include "runtime/base/paths.h"
#include "runtime/base/testing/files.h"
#include "title/settings_menu/tests/menu_fixture.h"

namespace corvale::settings_menu {
namespace {

using testing::MenuFixture;

int g_restarts = 0;
void CountRestart() { ++g_restarts; }

class SavingTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    owners_.Add<int32_t>("t.count", 1, qel::kApplyAtStart);
    owners_.Add<double>("t.ratio", 1.0, qel::kApplyAtStart);
    owners_.Add<bool>("t.flag", true, qel::kApplyAtStart);
    ASSERT_TRUE(registry_->Register(owners_.Owner("t")));
    ASSERT_TRUE(qel::GetPathSettings().settings_file.SetText(qel::kLayerPlayer, file_.string()));
    g_restarts = 0;
    previous_restart_ = SetRestartRequestForTesting(&CountRestart);
  }
  void TearDown() override {
    SetRestartRequestForTesting(previous_restart_);
    (void)qel::GetPathSettings().settings_file.Reset();
    MenuFixture::TearDown();
  }

  void Save() {
    std::lock_guard lock(GetMenuState().lock);
    SaveSettings();
  }
  // What the registry alone writes.
  std::string RegistryText() {
    const std::filesystem::path other = folder_ / "registry.toml";
    EXPECT_TRUE(registry_->Save(other));
    return qel::testing::ReadFile(other);
  }

  qel::testing::TempFolder folder_;
  std::filesystem::path file_ = folder_ / "corvale.toml";
  RestartRequest previous_restart_ = nullptr;
};

TEST_F(SavingTest, WithNothingPendingTheFileIsTheRegistrysOwn) {
  Set("hid.vibration", "false");
  Save();
  EXPECT_EQ(qel::testing::ReadFile(file_), RegistryText());
  EXPECT_THAT(folder_.List(), ::testing::UnorderedElementsAre("corvale.toml", "registry.toml")) << "nothing beside it";
}

TEST_F(SavingTest, PendingValuesAreAddedInTheirSettingsTypes) {
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.d3d12.render_target_path", "rov"));
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.resolution_scale_x", "3"));
  GetRegistryBackend().SetPendingForTesting("t.count", "12abc");
  GetRegistryBackend().SetPendingForTesting("t.ratio", " -2.5e1x");
  GetRegistryBackend().SetPendingForTesting("t.flag", "yes");
  GetRegistryBackend().SetPendingForTesting("gpu.nothing", "1");
  qel::testing::LogCapture log;
  Save();

  toml::table expected = toml::parse(RegistryText());
  EXPECT_EQ(expected["gpu"]["d3d12"]["render_target_path"].value<std::string>(), "rtv") << "the registry keeps rtv";
  expected["gpu"]["d3d12"].as_table()->insert_or_assign("render_target_path", "rov");
  expected["t"].as_table()->insert_or_assign("count", 12);
  expected["t"].as_table()->insert_or_assign("ratio", -25.0);
  expected["t"].as_table()->insert_or_assign("flag", false);
  expected["gpu"].as_table()->insert_or_assign("resolution_scale_x", "3");
  const std::string text = qel::testing::ReadFile(file_);
  EXPECT_EQ(toml::parse(text), expected) << text;
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_TRUE(toml::parse(text)["gpu"]["d3d12"]["render_target_path"].is_string());
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: kept for the next start: t.count=12abc"}), 1);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"gpu.nothing"}), 0) << "a key without a setting is skipped quietly";
  EXPECT_THAT(folder_.List(), ::testing::UnorderedElementsAre("corvale.toml", "registry.toml"));
}

TEST_F(SavingTest, EveryChangeSavesTheWholeFileAgain) {
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  Focus("row.vibration");
  Command(MenuCommand::kAccept);
  EXPECT_EQ(toml::parse_file(file_.string())["hid"]["vibration"].value<bool>(), false);
  ASSERT_TRUE(GetRegistryBackend().SetText("gpu.d3d12.render_target_path", "rov"));
  Command(MenuCommand::kAccept);
  const toml::table saved = toml::parse_file(file_.string());
  EXPECT_EQ(saved["hid"]["vibration"].value<bool>(), true);
  EXPECT_EQ(saved["gpu"]["d3d12"]["render_target_path"].value<std::string>(), "rov");
}

TEST_F(SavingTest, LeadingNumbersAreReadAsFarAsTheyGo) {
  struct Case {
    std::string_view text;
    int64_t integer;
    double number;
  };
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
// until it is killed: the file is always one of the files a save writes.
TEST_F(SavingTest, AProcessKilledDuringASaveLeavesAWholeFile) {
#ifdef _WIN32
  GTEST_SKIP() << "kills a forked process mid-save; Windows has no fork";
#else
  std::set<std::string> wholes;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(GetRegistryBackend().SetText("gpu.d3d12.render_target_path", i == 0 ? "rov" : "dsv"));
    Save();
    wholes.insert(qel::testing::ReadFile(file_));
  }
  ASSERT_EQ(wholes.size(), 2u);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) {
        (void)GetRegistryBackend().SetText("gpu.d3d12.render_target_path", i % 2 == 0 ? "rov" : "dsv");
        SaveSettings();
      }
    }
    usleep(static_cast<useconds_t>(3000 + round * 1700));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(wholes.count(qel::testing::ReadFile(file_)), 1u) << "round " << round;
  }
#endif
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

  game_state::NoteMapLoaded("maps\\0123456789abcdef.map");
  Command(MenuCommand::kAlt);
  EXPECT_EQ(g_restarts, 1);
  EXPECT_EQ(Mode(), MenuMode::kConfirmRestart);
  Command(MenuCommand::kAccept);
  EXPECT_EQ(g_restarts, 2);
}

TEST_F(SavingTest, AResultWithNothingToDoLogsNothing) {
  qel::testing::LogCapture log;
  {
    std::lock_guard lock(GetMenuState().lock);
    CarryOut({}, "up");
    CarryOut({ActionOutcome::kNone, "confirm declined"}, "back");
  }
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"3: settings_menu: back -> confirm declined"}));
}

}  // namespace
}  // namespace corvale::settings_menu
