// Key capture on the Key bindings page: the capture started on the UI thread,
// polled, and its key (or none) handed to the model.

#include <gtest/gtest.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "title/settings_menu/capture.h"
#include "title/settings_menu/tests/menu_fixture.h"

namespace corvale::settings_menu {
namespace {

using testing::MenuFixture;

// Follows a key capture from the accept on a binding row to the text the binding ends up with.
// Accept puts the model in capturing mode and posts a task; running the UI tasks creates the
// capture, and each poll under the menu lock may hand a key, or none, to the model. Most tests use
// this watcher that does nothing, so they decide when a poll happens, and they move time with the
// fixture's fake clock.
void NoWatcher(void (*)()) {}
// Throws the error std::thread gives when the system cannot create another thread.
void FailingWatcher(void (*)()) { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }

class CaptureTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    previous_ = SetWatcherStarterForTesting(&NoWatcher);
    ASSERT_TRUE(ShowOp(kPcSettingsOp));
    RunUiTasks();
    // The binding starts with one key, so an appended key can be told from a replaced binding.
    Set("corvale_keys.a", "Space");
    Focus("action.a");
  }
  void TearDown() override {
    // The starter outlives the fixture, so the earlier one is put back for later tests.
    SetWatcherStarterForTesting(previous_);
    MenuFixture::TearDown();
  }

  // The player asks to add a key; the UI thread starts the capture.
  void StartCapture() {
    Command(MenuCommand::kAccept);
    ASSERT_EQ(Mode(), MenuMode::kCapturing);
    // The capture object exists only after the posted task has run; until then only the model's
    // mode has changed.
    RunUiTasks();
  }
  void Poll() {
    // PollCapture works on the capture that this lock guards. The mutex is not recursive, so
    // Mode() or Text-changing commands must not be called while it is held.
    std::lock_guard lock(GetMenuState().lock);
    PollCapture();
  }
  bool Capturing() {
    std::lock_guard lock(GetMenuState().lock);
    return GetMenuState().capture != nullptr;
  }

  WatcherStarter previous_ = nullptr;
};

TEST_F(CaptureTest, ACapturedKeyIsAppendedToTheBinding) {
  qel::testing::LogCapture log;
  StartCapture();
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: capture started"}), 1);
  Poll();
  EXPECT_TRUE(Capturing());
  // The modifier goes down before Q and both are still held at the poll, so they are read as one
  // binding, "Shift+Q".
  input_.FeedKey(0xA0, true);
  input_.FeedKey('Q', true);
  Poll();
  EXPECT_FALSE(Capturing());
  EXPECT_EQ(Text("corvale_keys.a"), "Space,Shift+Q");
  EXPECT_EQ(Mode(), MenuMode::kBrowsing);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: capture -> "}), 1);
}

TEST_F(CaptureTest, TheTimeLimitTheCancelAndAPadButtonEndItWithoutAKey) {
  enum Ending { kTimeLimit, kEscapeHeld, kPadA };
  struct Case {
    const char* what;
    Ending ending;
  };
  const Case cases[] = {
      {"ten seconds and a little", kTimeLimit},
      {"Escape held", kEscapeHeld},
      {"pad A, an input that cannot be bound", kPadA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left Escape or the pad button down, which would end the next
    // capture at once.
    input_.SetFakePad(0, qel::hid::PadState{});
    input_.ReleaseAll();
    qel::testing::LogCapture log;
    StartCapture();
    switch (c.ending) {
      case kTimeLimit:
        AdvanceSeconds(10.001);
        break;
      case kEscapeHeld:
        input_.FeedKey(0x1B, true);
        // This poll sees Escape go down; the one after the switch finds it still held 0.8 seconds
        // later.
        Poll();
        AdvanceSeconds(0.8);
        break;
      case kPadA:
        input_.SetFakePad(0, qel::hid::PadState{.buttons = 0x1000});
        break;
    }
    Poll();
    EXPECT_FALSE(Capturing());
    EXPECT_EQ(Mode(), MenuMode::kBrowsing);
    EXPECT_EQ(Text("corvale_keys.a"), "Space");
    EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: capture canceled -> capture canceled"}), 1);
  }
}

TEST_F(CaptureTest, TenSecondsAreStillWaitedFor) {
  StartCapture();
  // Exactly ten seconds is still within the limit, while 10.001 in the test above is past it.
  AdvanceSeconds(10.0);
  Poll();
  EXPECT_TRUE(Capturing());
  EXPECT_EQ(Mode(), MenuMode::kCapturing);
}

TEST_F(CaptureTest, LeavingTheCaptureDropsItWithoutCallingTheModel) {
  StartCapture();
  Command(MenuCommand::kBack);
  ASSERT_EQ(Mode(), MenuMode::kBrowsing);
  // Started after the back command, so an empty log shows that the poll itself reported no ending.
  qel::testing::LogCapture log;
  input_.FeedKey('Q', true);
  Poll();
  EXPECT_FALSE(Capturing());
  EXPECT_EQ(Text("corvale_keys.a"), "Space");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CaptureTest, PadCommandsDoNotReachTheModelWhileCapturing) {
  StartCapture();
  // An idle read comes first, so that B arrives as a new press.
  Read(Buttons(0));
  Read(Buttons(kPadB));
  EXPECT_EQ(Mode(), MenuMode::kCapturing);
  EXPECT_TRUE(IsMenuOpen());
}

TEST_F(CaptureTest, AWatcherThatCannotStartEndsTheCaptureWithoutAKey) {
  SetWatcherStarterForTesting(&FailingWatcher);
  qel::testing::LogCapture log;
  // StartCapture() cannot be used here: it expects capturing mode, which has already ended when
  // this command returns.
  Command(MenuCommand::kAccept);
  EXPECT_EQ(Mode(), MenuMode::kBrowsing);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"settings_menu: cannot start the key capture"}), 1);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: capture canceled -> capture canceled"}), 1);
  RunUiTasks();
  EXPECT_FALSE(Capturing()) << "the posted start finds no capture to start";
  EXPECT_FALSE(GetMenuState().capture_thread_running.load());
}

TEST_F(CaptureTest, TheWatcherPollsThroughTheUiThreadUntilTheCaptureEnds) {
  // Null selects the real watcher, which runs on a thread of its own.
  SetWatcherStarterForTesting(nullptr);
  StartCapture();
  EXPECT_TRUE(GetMenuState().capture_thread_running.load());
  input_.FeedKey('K', true);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Mode() == MenuMode::kCapturing && std::chrono::steady_clock::now() < give_up) {
    // The watcher only posts its polls, so this thread must run them in the UI thread's place or
    // the key is never read. The deadline uses real time, as the fake clock stands still.
    RunUiTasks();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(Text("corvale_keys.a"), "Space,K");
  while (GetMenuState().capture_thread_running.load() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(GetMenuState().capture_thread_running.load()) << "the watcher ends with the capture";
  // Runs any poll still left in the queue, which then finds no capture.
  RunUiTasks();
}

}  // namespace
}  // namespace corvale::settings_menu
