/*
 * Calls RunEntry with small launchers and checks what they are handed and what comes back as the
 * exit code. The launchers capture nothing, so what they see leaves through globals, which the
 * test reads after RunEntry returns. A launcher that throws has to end in a message on stderr and
 * the exit code of the failure report, not in an exception that gets past RunEntry.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "runtime/app/testing/app_testing.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_app.h"
#include "title/entry.h"

namespace corvale {
namespace {

// What the launcher saw, for the launchers below.
std::string g_name;
std::vector<std::string> g_args;
bool g_is_corvale_app = false;

int Returns(int code, qel::app::TitleApp& app, const qel::CLIArgList& args) {
  g_name = app.GetName();
  g_args = args.GetAll();
  g_is_corvale_app = dynamic_cast<CorvaleApp*>(&app) != nullptr;
  return code;
}

// argv holds four entries with the program name first, which the launcher's list leaves out. The
// last entry is no option, yet it must reach the launcher like the others.
int RunWith(LauncherMain launcher) {
  const char* argv[] = {"corvale", "--corvale.fps", "30", "delete-game-files"};
  return RunEntry(4, argv, qel::app::testing::EmptyTestImage(), launcher, nullptr);
}

TEST(Entry, TheLaunchersResultIsTheExitCode) {
  EXPECT_EQ(RunWith([](qel::app::TitleApp& app, const qel::CLIArgList& args) { return Returns(0, app, args); }), 0);
  // 37 shows that the result is passed on as it is and not reduced to 0 or 1.
  EXPECT_EQ(RunWith([](qel::app::TitleApp& app, const qel::CLIArgList& args) { return Returns(37, app, args); }), 37);
  EXPECT_EQ(g_name, "corvale");
  EXPECT_TRUE(g_is_corvale_app);
  EXPECT_EQ(g_args, (std::vector<std::string>{"--corvale.fps", "30", "delete-game-files"}));
}

bool g_launcher_settings_registered = false;

TEST(Entry, TheApplicationRegistersTheLauncherSettingsItIsHanded) {
  qel::app::testing::UseNoVideo();
  qel::testing::ScopedSettingsRegistry registry;
  const char* argv[] = {"corvale"};
  const int code = RunEntry(
      1, argv, qel::app::testing::EmptyTestImage(),
      [](qel::app::TitleApp& app, const qel::CLIArgList& args) {
        const bool initialized = app.Init(args).has_value();
        // Shutdown runs even when Init failed, and a failed Init gives 1, so a code of 0 means
        // that both succeeded.
        const int shutdown = app.Shutdown();
        return initialized ? shutdown : 1;
      },
      [](qel::SettingsRegistry&, qel::app::App& app) -> qel::Expected<void> {
        g_launcher_settings_registered = dynamic_cast<CorvaleApp*>(&app) != nullptr;
        return {};
      });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(g_launcher_settings_registered);
}

TEST(Entry, AnEscapedExceptionIsReportedAndItsReportIsTheExitCode) {
  qel::app::testing::UseNoVideo();
  // The expected code comes from the reporting function itself. It is fetched before the capture
  // starts, so that the probe's own output stays out of the captured text.
  const int reported = qel::app::detail::ReportEntryFailure("probe");
  struct Case {
    LauncherMain launcher;
    const char* message;
  };
  const Case cases[] = {
      {[](qel::app::TitleApp&, const qel::CLIArgList&) -> int { throw std::runtime_error("the disc is gone"); },
       "app: fatal: the disc is gone\n"},
      {[](qel::app::TitleApp&, const qel::CLIArgList&) -> int { throw std::runtime_error(""); }, "app: fatal: \n"},
      {[](qel::app::TitleApp&, const qel::CLIArgList&) -> int { throw 42; }, "app: fatal: unknown exception\n"},
      {[](qel::app::TitleApp& app, const qel::CLIArgList& args) -> int {
         // After the application was initialised: it is destroyed as it is.
         (void)app.Init(args);
         throw std::logic_error("late");
       },
       "app: fatal: late\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    qel::testing::ScopedSettingsRegistry registry;
    ::testing::internal::CaptureStderr();
    const int code = RunWith(c.launcher);
    // This ends the capture, which has to happen before the next case starts a new one.
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, reported);
    EXPECT_NE(written.find(c.message), std::string::npos) << written;
  }
}

}  // namespace
}  // namespace corvale
