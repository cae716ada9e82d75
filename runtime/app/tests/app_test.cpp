/*
 * Drives application objects through Init, LaunchTitle, Run and Shutdown without a video display
 * and checks what the caller sees at each stage. One fixture supplies a scoped settings registry
 * and an argument list, and a recording application logs its overridden operations, so that a test
 * can compare whole call sequences. Failures are planted either in that recorder or in the base
 * operations through InjectBaseFailure. Stop and restart requests are free functions, not calls on
 * an application, and the path settings are reached through a global accessor. Tests that set a
 * settings file therefore reset it before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/app/testing/app_testing.h"
#include "runtime/app/title_app.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/base/utility.h"

namespace qel::app {
namespace {

// A title application that records the operations the runtime calls and can
// make its own ones fail.
class RecordingApp : public TitleApp {
 public:
  RecordingApp() : TitleApp("recording", testing::EmptyTestImage()) {}

  // Each override adds its entry before doing anything that can fail, so a step that fails is
  // still listed and the last entries show how far the run came.
  std::vector<std::string> calls;
  // When set, OnInit returns this error before TitleApp::OnInit is reached, so the base class's
  // own initialisation does not run in that case.
  std::optional<Error> fail_init;
  std::optional<Error> fail_action;
  // The reasons in the order the titles ended. The calls list says just "exit", so tests that care
  // why a title ended compare this one.
  std::vector<kernel::TitleExitReason> exits;

 protected:
  Expected<void> OnConfigure(SettingsRegistry& registry) override {
    calls.push_back("configure");
    return TitleApp::OnConfigure(registry);
  }
  std::span<const CLIAction> GetActions() const override {
    // The span returned below points at this array and does not own it. Being static, the array
    // outlives the call, and the hit later passed to OnAction can still refer to its entry.
    static const CLIAction actions[] = {{"check-files", "checks the files"}};
    return actions;
  }
  Expected<void> OnAction(const CLIActionHit& hit) override {
    calls.push_back(std::string("action ") + std::string(hit.action->name));
    if (fail_action) return std::unexpected(*fail_action);
    return {};
  }
  Expected<void> OnInit() override {
    calls.push_back("init");
    if (fail_init) return std::unexpected(*fail_init);
    return TitleApp::OnInit();
  }
  void OnRun() override {
    calls.push_back("run");
    TitleApp::OnRun();
  }
  void OnShutdown() override {
    calls.push_back("shutdown");
    // A request made while shutting down must not turn a failure into success.
    RequestShutdown(0);
  }
  void OnStop() override {
    calls.push_back("stop");
    TitleApp::OnStop();
  }
  void OnRelease() override {
    calls.push_back("release");
    TitleApp::OnRelease();
  }
  Expected<void> OnTitleLaunch(kernel::TitleRuntime& runtime) override {
    calls.push_back("launch");
    return TitleApp::OnTitleLaunch(runtime);
  }
  void OnTitleExit(kernel::TitleExitReason reason) override {
    calls.push_back("exit");
    exits.push_back(reason);
    TitleApp::OnTitleExit(reason);
  }
};

// Nothing here builds an application: each test makes its own as a local. A local is destroyed
// before the fixture's members, so the registry outlives the application that registered settings
// in it.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::UseNoVideo(); }

  qel::testing::ScopedSettingsRegistry registry;
  CLIArgList args = CLIArgList::FromArguments("corvale", {});
};

// Init, LaunchTitle, Run and Shutdown each have to succeed for the next to mean anything, hence
// the asserts on the first two. The expected list also fixes that the title's exit comes before
// the stop, and the stop before shutdown and release.
TEST_F(AppTest, RunsTheOperationsOfAWholeRunInOrder) {
  RecordingApp app;
  ASSERT_TRUE(app.Init(args));
  ASSERT_TRUE(app.LaunchTitle());
  EXPECT_TRUE(app.IsTitleRunning());
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.Shutdown(), 0);
  // The title has no code to run: it ends at once and its end ends the run.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"configure", "init", "launch", "run", "exit", "stop", "shutdown",
                                                 "release"}));
  EXPECT_EQ(app.exits, std::vector<kernel::TitleExitReason>{kernel::TitleExitReason::kExited});
  EXPECT_EQ(app.GetTitleRuntime(), nullptr);
}

// The error has to come out of Init unchanged, and the application must then refuse launches and
// keep reporting the failure code. RecordingApp asks for exit code 0 inside OnShutdown, so this
// also proves that a late request cannot cover the failure.
TEST_F(AppTest, AFailedInitNeverEndsWithExitCodeZero) {
  struct Case {
    const char* name;
    std::function<void(RecordingApp&)> arrange;
    std::vector<std::string> calls;
  };
  // The cases fail one step later each time, so the expected lists grow by one entry: configure,
  // then the action, then init. Shutdown and release close every list, because an application that
  // failed to start is still taken down.
  const std::vector<Case> cases = {
      {"base configuration",
       [](RecordingApp& app) { app.InjectBaseFailure(BaseOperation::kConfigure, Error{kErrorIo, "no"}); },
       {"configure", "shutdown", "release"}},
      {"command-line action", [](RecordingApp& app) { app.fail_action = Error{kErrorIo, "no"}; },
       {"configure", "action check-files", "shutdown", "release"}},
      {"initialisation", [](RecordingApp& app) { app.fail_init = Error{kErrorIo, "no"}; },
       {"configure", "action check-files", "init", "shutdown", "release"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own registry in place of the fixture's. It is declared before the
    // application, so it is destroyed after it.
    qel::testing::ScopedSettingsRegistry fresh;
    RecordingApp app;
    c.arrange(app);
    const Expected<void> init = app.Init(CLIArgList::FromArguments("corvale", {"check-files"}));
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error(), (Error{kErrorIo, "no"}));
    EXPECT_FALSE(app.IsInitialized());
    EXPECT_FALSE(app.LaunchTitle());
    EXPECT_EQ(app.Shutdown(), kExitInitFailed);
    // The second call returns the same code but must not run the operations again: the comparison
    // below allows one "shutdown" and one "release".
    EXPECT_EQ(app.Shutdown(), kExitInitFailed);  // once only
    EXPECT_EQ(app.calls, c.calls);
  }
}

// The first code wins: 7 is asked for before 3, and both Run and Shutdown return 7. The request
// for 9 comes after Shutdown and must do no harm with no application left to take it.
TEST_F(AppTest, RunEndsWithTheCodeOfTheFirstShutdownRequest) {
  class Waiting : public App {
   public:
    Waiting() : App("waiting") {}
    std::jthread requester;

   protected:
    // Returns at once, so it is Run itself that waits until the thread asks for the stop. The 20
    // ms delay lets Run normally get to its wait first. The thread is a member and joins when the
    // application is destroyed.
    void OnRun() override {
      requester = std::jthread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        RequestShutdown(7);
        RequestShutdown(3);
      });
    }
  } app;
  ASSERT_TRUE(app.Init(args));
  EXPECT_EQ(app.Run(), 7);
  EXPECT_EQ(app.Shutdown(), 7);
  RequestShutdown(9);  // no application runs any more
}

// Events handed to the input system's window entry reach the UI's listeners
// and the input state as the window's own do, pointer place included.
TEST_F(AppTest, WindowInputEventsTakeThePathOfRealOnes) {
  struct Listener : ui::IUIEventListener {
    void OnUIEvent(const ui::UIEvent& event) override { kinds.push_back(event.kind); }
    std::vector<uint8_t> kinds;
  } listener;
  App app("events");
  ASSERT_TRUE(app.Init(args));
  UniqueGuard listening = app.GetUI().AddListener(listener);
  hid::IInputSystem& input = app.GetInput();
  std::atomic<bool> ran = false;
  // The events are handed in from a function posted to the UI thread, which the RunFrame loop
  // below gives the chance to run. The lambda holds references to locals, so the test must not go
  // on until it has set the flag.
  app.GetUI().PostToUIThread([&] {
    input.HandleWindowInputEvent({.kind = ui::kUIKeyDown, .key = 0x41, .path = {}});
    input.HandleWindowInputEvent({.kind = ui::kUIMouseMove, .x = 100.5f, .y = 40.0f, .dx = 7.0f, .dy = -3.0f, .path = {}});
    input.HandleWindowInputEvent({.kind = ui::kUIMouseDown, .x = 101.0f, .y = 42.0f, .button = 1, .path = {}});
    ran = true;
  });
  while (!ran) ASSERT_TRUE(app.RunFrame());
  EXPECT_EQ(listener.kinds, (std::vector<uint8_t>{ui::kUIKeyDown, ui::kUIMouseMove, ui::kUIMouseDown}));
  EXPECT_TRUE(input.IsKeyDown(0x41));
  EXPECT_TRUE(input.IsMouseButtonDown(1));
  // Motion comes from the dx and dy of the move event. The button event that follows shifts the
  // pointer from 100.5 to 101 and from 40 to 42, yet adds nothing: the result stays 7 and -3.
  const hid::MouseMotion motion = input.TakeMouseMotion();
  EXPECT_EQ(motion.dx, 7);
  EXPECT_EQ(motion.dy, -3);
  // The latest event that carries a place decides: the button press at 101, 42 replaces the 100.5,
  // 40 of the move before it.
  EXPECT_EQ(input.GetPointerPosition().x, 101.0f);
  EXPECT_EQ(input.GetPointerPosition().y, 42.0f);
  input.HandleWindowInputEvent({.kind = ui::kUIKeyUp, .key = 0x41, .path = {}});
  EXPECT_FALSE(input.IsKeyDown(0x41));
  // A name without a key code gives 0, and so does an unknown name. WheelUp and NoSuchKey
  // therefore look the same to a caller that checks just the code.
  for (const auto& [name, code] : std::vector<std::pair<std::string, uint16_t>>{
           {"A", 0x41}, {"space", 0x20}, {"LMB", 0x01}, {"WheelUp", 0}, {"NoSuchKey", 0}, {"", 0}}) {
    EXPECT_EQ(input.GetKeyCode(name), code) << name;
  }
  // The listener is taken off before Shutdown, so the guard does not have to reach into a UI that
  // has already been shut down.
  listening.Reset();
  app.Shutdown();
}

TEST_F(AppTest, ARestartStartsTheProgramAgainWithItsArgumentsAfterShutdown) {
  std::vector<std::vector<std::string>> started;
  // Catches the arguments instead of starting a process. The lambda refers to the local list, so
  // the previous starter is put back before that list goes out of scope.
  const auto previous = detail::SetProcessStarter([&](const std::vector<std::string>& arguments) {
    started.push_back(arguments);
    return true;
  });
  {
    App app("restarting");
    ASSERT_TRUE(app.Init(CLIArgList::FromArguments("corvale", {"--gpu.resolution_scale_x", "2"})));
    // A restart is also a stop request, so Run returns at once with 0. The new process must not
    // start yet: the list is still empty after Run and is filled by the time the application is
    // gone. The program name is not among the recorded arguments.
    RequestRestart();
    EXPECT_TRUE(app.IsStopRequested());
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(app.Shutdown(), 0);
  }
  detail::SetProcessStarter(previous);
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"--gpu.resolution_scale_x", "2"}}));
}

// Covers three launches that must not go through as usual: one before Init, which is refused, one
// over a running title, which ends that title as terminated, and one that fails inside the base
// operation.
TEST_F(AppTest, LaunchesNeedAnInitialisedApplicationAndReplaceTheEarlierTitle) {
  RecordingApp app;
  EXPECT_FALSE(app.LaunchTitle());
  ASSERT_TRUE(app.Init(args));
  ASSERT_TRUE(app.LaunchTitle());
  kernel::TitleRuntime* first = app.GetTitleRuntime();
  ASSERT_NE(first, nullptr);
  // A second launch ends the running title first.
  ASSERT_TRUE(app.LaunchTitle());
  EXPECT_EQ(app.exits, std::vector<kernel::TitleExitReason>{kernel::TitleExitReason::kTerminated});
  EXPECT_NE(app.GetTitleRuntime(), nullptr);

  app.InjectBaseFailure(BaseOperation::kTitleLaunch, Error{kErrorFailed, "refused"});
  const Expected<void> refused = app.LaunchTitle();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "refused");
  // The refused launch leaves nothing running. The title from the launch before it does not come
  // back.
  EXPECT_FALSE(app.IsTitleRunning());
  app.Shutdown();
}

TEST_F(AppTest, TheTitleEndsOnceWhicheverThreadsEndIt) {
  RecordingApp app;
  ASSERT_TRUE(app.Init(args));
  ASSERT_TRUE(app.LaunchTitle());
  {
    std::vector<std::jthread> threads;
    // The eight threads race to end the same title. The vector of jthreads joins them at the end
    // of the block, so the list of exits, which has no lock of its own, is read after the last of
    // them is done.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&app] { app.EndTitle(kernel::TitleExitReason::kExited); });
  }
  EXPECT_EQ(app.exits.size(), 1u);
  EXPECT_TRUE(app.IsStopRequested());  // the default end of a title ends the run
  app.Shutdown();
}

// The file sets x to 3 and y to 2, the command line sets y to 1. So x keeps 3 from the player
// layer, while y becomes 1, because the command line layer stands above the file.
TEST_F(AppTest, ConfigurationTakesTheCommandLineAndTheSettingsFile) {
  qel::testing::TempFolder folder;
  qel::testing::WriteFile(folder / "corvale.toml", "[gpu]\nresolution_scale_x = 3\nresolution_scale_y = 2\n");
  App app("configured");
  ASSERT_TRUE(app.Init(CLIArgList::FromArguments(
      "corvale", {"--paths.settings_file", (folder / "corvale.toml").string(), "--gpu.resolution_scale_y", "1"})));
  for (const char* key : {"app.config_folder", "app.log_folder", "paths.user", "gpu.anisotropic_override",
                          "ui.fullscreen", "hid.mnk_mode", "apu.mute_unfocused"}) {
    EXPECT_TRUE(registry->Find(key)) << key;
  }
  // Drivers see the values the file and the command line gave.
  EXPECT_EQ(app.GetGraphics().GetSettings().resolution_scale_x.load(), 3u);
  EXPECT_EQ(app.GetGraphics().GetSettings().resolution_scale_y.load(), 1u);
  EXPECT_EQ((*registry->Find("gpu.resolution_scale_x"))->GetLayer(), kLayerPlayer);
  EXPECT_EQ((*registry->Find("gpu.resolution_scale_y"))->GetLayer(), kLayerCommandLine);
  app.Shutdown();
  // The path settings are not owned by this application. Without the reset, the next test would be
  // left with a settings file in a temporary folder that is gone.
  GetPathSettings().settings_file.Reset();
}

// What the player got wrong in the settings file, or on the command line in
// a way the start can go on from, is said once each, and the program still
// runs: a relative settings file (taken from the working folder) that is a
// folder, an override with no value.
TEST_F(AppTest, EachCommandLineAndSettingsFileProblemIsLoggedOnce) {
  qel::testing::TempFolder folder;
  std::filesystem::create_directories(folder / "work" / "settings.toml");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(folder / "work");
  // Declared after the temporary folder, so it runs first: the working folder is moved back before
  // the folder it stood in is removed.
  qel::ScopeGuard back([&] { std::filesystem::current_path(previous); });
  qel::testing::LogCapture capture;
  RecordingApp app;
  // The y option is followed directly by another option, so it has no value and is reported, while
  // the x option after it still takes its 2.
  ASSERT_TRUE(app.Init(CLIArgList::FromArguments(
      "corvale", {"--paths.settings_file", "settings.toml", "--gpu.resolution_scale_y", "--gpu.resolution_scale_x",
                  "2"})));
  ASSERT_TRUE(app.LaunchTitle());
  EXPECT_EQ(app.Run(), 0);
  EXPECT_EQ(app.Shutdown(), 0);
  GetPathSettings().settings_file.Reset();

  const std::string settings_file = (folder / "work" / "settings.toml").string();
  EXPECT_EQ(capture.Count(log::kWarning, {settings_file, "it is a folder"}), 1);
  EXPECT_EQ(capture.Count(log::kWarning, {"--gpu.resolution_scale_y has no value"}), 1);
  const std::vector<std::string> lines = capture.Lines();
  // Beyond the two warnings checked above, no line of the whole captured log may occur twice,
  // whatever it says.
  for (const std::string& line : lines) EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
}

// Keys that no setting has on the command line would be ignored: the start
// is refused before anything shows, each key named once with the nearest
// one. A graphics plug-in's key waits for its plug-in to be loaded.
TEST_F(AppTest, KeysThatNoSettingHasOnTheCommandLineRefuseTheStart) {
  qel::testing::LogCapture capture;
  RecordingApp app;
  // Keys are matched by exact case, so Apu is unknown though apu exists. The message lists the
  // keys sorted, not as given: Apu comes first although it was the second argument. Nothing
  // resembles nothing.near, so it gets no suggestion, and gpu.vulkan.device is not mentioned.
  const Expected<void> init = app.Init(CLIArgList::FromArguments(
      "corvale", {"--gpu.resolution_scal_x", "2", "--Apu.mute_unfocused=false", "--nothing.near=1",
                  "--gpu.vulkan.device=0"}));
  ASSERT_FALSE(init);
  EXPECT_EQ(init.error().code, kErrorCommandLine);
  EXPECT_EQ(init.error().message,
            "the command line sets Apu.mute_unfocused, which is no setting. Did you mean apu.mute_unfocused?\n"
            "the command line sets gpu.resolution_scal_x, which is no setting. Did you mean gpu.resolution_scale_x?\n"
            "the command line sets nothing.near, which is no setting.");
  EXPECT_FALSE(app.GetUI().IsWindowOpen());
  EXPECT_EQ(app.calls, std::vector<std::string>{"configure"}) << "nothing ran after the configuration";
  app.Shutdown();
  EXPECT_EQ(capture.Count(log::kWarning, {"no setting"}), 0) << "said once, by the refusal";
}

// A key that no setting has is named once the owners have registered, also
// by a start that ends before its run (a launcher that quits, an
// initialisation that fails).
TEST_F(AppTest, AnUnknownKeyIsNamedOnceWhateverPathTheStartTakes) {
  struct Case {
    const char* name;
    bool fail_init;
    bool run;
  };
  for (const Case& c : {Case{"ended before the run", false, false}, Case{"a failed initialisation", true, false},
                        Case{"a whole run", false, true}}) {
    SCOPED_TRACE(c.name);
    qel::testing::ScopedSettingsRegistry fresh;
    qel::testing::LogCapture capture;
    RecordingApp app;
    if (c.fail_init) app.fail_init = Error{kErrorIo, "no"};
    qel::testing::TempFolder folder;
    qel::testing::WriteFile(folder / "settings.toml", "[gpu]\nresolution_scal_x = 2\n");
    const Expected<void> init = app.Init(
        CLIArgList::FromArguments("corvale", {"--paths.settings_file", (folder / "settings.toml").string()}));
    // Reset as soon as Init has read the file, so that neither the next case nor a later test
    // starts with this path.
    GetPathSettings().settings_file.Reset();
    EXPECT_EQ(init.has_value(), !c.fail_init);
    if (c.run) {
      ASSERT_TRUE(app.LaunchTitle());
      EXPECT_EQ(app.Run(), 0);
    }
    app.Shutdown();
    // The count is taken after Shutdown, so a warning repeated at any stage of the case would show
    // up as 2.
    EXPECT_EQ(capture.Count(log::kWarning, {"gpu.resolution_scal_x", "Did you mean gpu.resolution_scale_x?"}), 1);
  }
}

TEST_F(AppTest, AnEmptyLogFolderIsTheProgramsFolder) {
  App app("logs");
  // No Init has run: the option has its default, and resolves it, from the moment the application
  // is constructed.
  EXPECT_EQ(app.log_folder.GetResolved(), qel::detail::GetExecutableFolder()) << "the default";
  // A folder named whole, in the system's own form, is taken as it is.
#ifdef _WIN32
  const std::string logs = "C:\\Logs\\corvale";
#else
  const std::string logs = "/var/log/corvale";
#endif
  ASSERT_TRUE(app.log_folder.Set(logs));
  EXPECT_EQ(app.log_folder.GetResolved(), logs);
  ASSERT_TRUE(app.log_folder.Set(""));
  EXPECT_EQ(app.log_folder.GetResolved(), qel::detail::GetExecutableFolder()) << "set empty";
}

TEST(EntryFailureTest, ReportsTheMessageAndNeverReturnsSuccess) {
  ::testing::internal::CaptureStderr();
  const int code = detail::ReportEntryFailure("the disc is gone");
  const std::string written = ::testing::internal::GetCapturedStderr();
  // No particular code is demanded, just one that the system does not take for success. The text
  // may also have other words around it.
  EXPECT_NE(code, 0);
  EXPECT_NE(written.find("the disc is gone"), std::string::npos);
}

}  // namespace
}  // namespace qel::app
