// Pause on focus loss: the game-state tracker's ticks drive the module, the
// UI system's focus query is the test's, and presses go to the pad injector.

#include <gtest/gtest.h>

#include "guest/kit/testing/guest_test.h"
#include "runtime/app/testing/fake_ui_system.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_settings.h"
#include "title/hooks/focus.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/pad_inject.h"
#include "guest/core/title_data.h"

namespace corvale::focus {
namespace {

using guest::u32;
using guest::u8;

// Counted in nanoseconds, starting at 2 s. No test sets it back, so time only moves forward across
// the whole program.
int64_t g_now = 2'000'000'000;
int64_t FakeClock() { return g_now; }
constexpr int64_t kMs = 1'000'000;

using FocusUI = qel::app::testing::FakeUISystem;

class FocusTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    SetMonotonicClockForTesting(&FakeClock);
    ResetForTesting();
    game_state::ResetTicksForTesting();
    pad_inject::ResetForTesting();
    StartFocusWatch(ui_);
    GetSettings().pause_on_focus_loss.Set(true);
    manager_ = env.Alloc(256);
    // The title's pointer names the block that Cutscene() writes its two flags into.
    env.PutTitle<u32>(::corvale::guest::core::title::kCineManagers, manager_);
  }
  void TearDown() override {
    ResetForTesting();  // the watch forgets ui_, which goes with the test
    pad_inject::ResetForTesting();  // a press it left would reach the next test's pads
    SetMonotonicClockForTesting(nullptr);
    GetSettings().pause_on_focus_loss.Set(false);
    // Left at 10, it would bring a fake focus loss into later tests.
    GetFocusDebugSettings().debug_fake_focus_loss_s.Set(0);
  }

  // One frame of plain play (the gameplay camera written) or not, then the
  // world tick.
  void Frame(bool camera, bool paused = false) {
    // Time moves first, then the camera is written, then the tick runs, so the tick judges a frame
    // whose camera write has already happened.
    g_now += 16 * kMs;
    if (camera) game_state::CameraWriteHook();
    game_state::GameStateTickHook(paused ? 1 : 0);
  }
  void Cutscene(bool live, bool skippable) {
    g.Write<u32>(manager_ + game_state::kCineManagerLiveOffset, live ? 1 : 0);
    g.Write<u8>(manager_ + game_state::kCineManagerSkippableOffset, skippable ? 1 : 0);
  }
  // Compares the whole mask, so START together with another button does not count.
  static bool StartPressed() { return pad_inject::CurrentPress().mask == kPadStart; }
  // Counts log lines, since a press still held looks the same as a second one. The map name in the
  // text ties the count to level01.
  int Presses() { return log.Count(3, {"corvale: focus: pressed START to pause (maps\\level01.map)"}); }

  FocusUI ui_;
  u32 manager_ = 0;
  qel::testing::LogCapture log;
};

TEST_F(FocusTest, LosingFocusOnTheFrontEndPressesStartOnceTheLevelIsInPlay) {
  game_state::NoteMapLoaded(game_state::kFrontEndMap);
  Frame(false);
  ui_.focused = false;
  Frame(false);
  EXPECT_EQ(log.Count(3, {"corvale: focus: lost, pause pending"}), 1);
  Frame(true);
  EXPECT_FALSE(StartPressed()) << "the front end";
  game_state::NoteMapLoaded("maps\\level01.map");
  // Time passes after the load, so the missing camera write is what holds the press back, not a
  // level that has only just loaded.
  g_now += 200 * kMs;
  Frame(false);
  EXPECT_FALSE(StartPressed()) << "loading: no camera written";
  Frame(true, true);
  EXPECT_FALSE(StartPressed()) << "already paused";
  game_state::MovieFrameHook();
  Frame(true);
  EXPECT_FALSE(StartPressed()) << "a movie is playing";
  // Nothing announces the end of a movie; it lapses with time. One frame after the movie hook, 16
  // ms, it still counts as playing, and 216 ms later it no longer does.
  g_now += 200 * kMs;
  Frame(true);
  EXPECT_TRUE(StartPressed());
  EXPECT_EQ(pad_inject::CurrentPress().polls, 2);
  EXPECT_EQ(Presses(), 1);
  EXPECT_FALSE(IsPausePending());
  Frame(true);
  EXPECT_EQ(Presses(), 1) << "one press per focus loss";
  ui_.focused = true;
  Frame(true);
  EXPECT_EQ(log.Count(3, {"corvale: focus: gained"}), 1);
}

TEST_F(FocusTest, ACutsceneThatStartWouldSkipIsWaitedThrough) {
  game_state::NoteMapLoaded("maps\\level01.map");
  Cutscene(true, true);
  Frame(true);
  ui_.focused = false;
  // Five frames with the camera written would each allow a press, but the skippable cutscene holds
  // it back without dropping it.
  for (int i = 0; i < 5; ++i) Frame(true);
  EXPECT_FALSE(StartPressed());
  EXPECT_TRUE(IsPausePending());
  Cutscene(false, false);
  Frame(true);
  EXPECT_TRUE(StartPressed());
  EXPECT_EQ(Presses(), 1);
}

// No frame here writes the gameplay camera, which alone would hold the press back. A live cutscene
// that cannot be skipped counts as play, so the press comes on the very frame that sees the loss.
TEST_F(FocusTest, ACutsceneThatCannotBeSkippedIsPausedAtOnce) {
  game_state::NoteMapLoaded("maps\\level01.map");
  Cutscene(true, false);
  Frame(false);
  ui_.focused = false;
  Frame(false);
  EXPECT_TRUE(StartPressed());
}

TEST_F(FocusTest, RegainingFocusOrTheSettingOffPressesNothing) {
  game_state::NoteMapLoaded("maps\\level01.map");
  // The skippable cutscene keeps the press pending long enough for focus to return before it is
  // made.
  Cutscene(true, true);
  Frame(true);
  ui_.focused = false;
  Frame(true);
  ui_.focused = true;
  Frame(true);
  EXPECT_FALSE(IsPausePending());
  // With the cutscene over and the camera written, a request left pending would press START here.
  Cutscene(false, false);
  Frame(true);
  EXPECT_FALSE(StartPressed());

  GetSettings().pause_on_focus_loss.Set(false);
  ui_.focused = false;
  Frame(true);
  EXPECT_FALSE(StartPressed());
  // The shorter text also matches the longer line. Both losses are logged, but the one with the
  // setting off asks for no pause.
  EXPECT_EQ(log.Count(3, {"corvale: focus: lost"}), 2);
  EXPECT_EQ(log.Count(3, {"corvale: focus: lost, pause pending"}), 1);
}

TEST_F(FocusTest, AFakeFocusLossComesTheGivenSecondsAfterTheFirstTick) {
  GetFocusDebugSettings().debug_fake_focus_loss_s.Set(10);
  game_state::NoteMapLoaded("maps\\level01.map");
  Frame(true);  // the first world tick
  // Counted from the first tick, the next frame falls at 9,900 + 16 = 9,916 ms, short of 10 s. The
  // one after it falls at 10,032 ms and brings the loss, though ui_ never loses focus.
  g_now += 9'900 * kMs;
  Frame(true);
  EXPECT_FALSE(StartPressed());
  g_now += 100 * kMs;
  Frame(true);
  EXPECT_TRUE(StartPressed()) << "the window has focus";
  EXPECT_EQ(log.Count(3, {"corvale: focus: lost, pause pending"}), 1);
}

}  // namespace
}  // namespace corvale::focus
