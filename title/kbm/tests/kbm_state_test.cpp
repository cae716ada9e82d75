/*
 * Checks the shared state between the event listener, the input update and the title's pad reads.
 * Events go in through HandleInputEvent and come out as key bits, debug request counts and
 * activity times. Pad reads pass through KbmPadFilter, which both notices pad activity and merges
 * the injection. The device in use follows from the two activity times, so the tests step a fake
 * clock. The state is global and the takes clear what they return, which makes the order of calls
 * matter.
 */
#include "title/kbm/kbm_state.h"

#include <gtest/gtest.h>

#include "title/hooks/monotonic_clock.h"
#include "title/kbm/kbm.h"

namespace corvale::kbm {
namespace {

int64_t g_now_ns = 0;
int64_t FakeClock() { return g_now_ns; }

// Starts each test at 10 s with the state reset, and puts the clock, the state and the mode back
// afterwards, because they outlive the test.
class KbmStateTest : public ::testing::Test {
 protected:
  KbmStateTest() {
    SetMonotonicClockForTesting(&FakeClock);
    g_now_ns = 10'000'000'000;
    ResetKbmStateForTesting();
  }
  ~KbmStateTest() override {
    SetMonotonicClockForTesting(nullptr);
    ResetKbmStateForTesting();
    (void)GetKbmSettings().mode.SetFromCode("auto");
  }
  // The clock counts nanoseconds, hence the factor of a million.
  static void AdvanceMs(int64_t ms) { g_now_ns += ms * 1'000'000; }
  static qel::ui::UIEvent Move(float x, float y) {
    qel::ui::UIEvent event;
    event.kind = qel::ui::kUIMouseMove;
    event.x = x;
    event.y = y;
    return event;
  }
  // Reads user 0 as a connected pad in `state`, returns the merged state.
  static PadState Read(PadState state) {
    bool connected = true;
    KbmPadFilter(0, state, connected);
    return state;
  }
};

// 'W' is 87, so its bit is number 23 of the second word. The repeat comes after a take and must
// leave that word empty, or a held key would look newly pressed.
TEST_F(KbmStateTest, KeyDownSetsOneBitAndRepeatsOnlyCountAsActivity) {
  qel::ui::UIEvent down;
  down.kind = qel::ui::kUIKeyDown;
  down.key = 'W';
  HandleInputEvent(down, true, false, false);
  uint64_t bits[4];
  TakeKeyBitmap(bits);
  EXPECT_EQ(bits[1], uint64_t{1} << ('W' - 64));
  down.repeat = true;
  HandleInputEvent(down, true, false, false);
  TakeKeyBitmap(bits);
  EXPECT_EQ(bits[1], 0u);
  EXPECT_TRUE(IsKbmActive());

  // Input not meant for the game changes nothing.
  ResetKbmStateForTesting();
  down.repeat = false;
  HandleInputEvent(down, false, false, false);
  TakeKeyBitmap(bits);
  EXPECT_EQ(bits[1], 0u);
  EXPECT_FALSE(IsKbmActive());

  // Mouse buttons 0-4 mark keys 1, 2, 4, 5, 6; debug keys count requests.
  qel::ui::UIEvent button;
  button.kind = qel::ui::kUIMouseDown;
  // Button 2 marks key 4, which is bit 4 of the first word.
  button.button = 2;
  HandleInputEvent(button, true, false, false);
  down.key = 0x79;
  // The marker key is counted with debug_log alone and the heading key with debug_keys alone, so
  // each setting enables its own request.
  HandleInputEvent(down, true, true, false);
  down.key = 0x77;
  HandleInputEvent(down, true, false, true);
  TakeKeyBitmap(bits);
  EXPECT_EQ(bits[0], uint64_t{1} << 4);
  const DebugRequests requests = TakeDebugRequests();
  EXPECT_EQ(requests.markers, 1u);
  EXPECT_EQ(requests.heading, 1u);
  EXPECT_EQ(requests.pitch, 0u);
}

// The distance is the sum of both axes, 2 + 1 = 3 and then 2 + 2 = 4, measured from the previous
// event.
TEST_F(KbmStateTest, MouseMovesOfThreeUnitsAreNoActivityAndFourAre) {
  HandleInputEvent(Move(100, 100), true, false, false);  // first position: no motion
  HandleInputEvent(Move(102, 101), true, false, false);  // 3 units
  EXPECT_FALSE(IsKbmActive());
  HandleInputEvent(Move(104, 103), true, false, false);  // 4 units
  EXPECT_TRUE(IsKbmActive());
}

// Drift is tolerated in position and in step: a stick going from 2000 to -1000 moves by 3000 and
// still counts as idle.
TEST_F(KbmStateTest, PadIdlenessThresholds) {
  struct Case {
    const char* what;
    PadState first;
    PadState second;
    bool activity;
  };
  const Case cases[] = {
      {"drift of 2000", {0, 0, 0, 2000, 0, 0, 0}, {0, 0, 0, -1000, 0, 0, 0}, false},
      {"jump of 3300", {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 3300, 0}, true},
      {"triggers at 30", {}, {0, 30, 30, 0, 0, 0, 0}, false},
      {"trigger at 31", {}, {0, 0, 31, 0, 0, 0, 0}, true},
      {"a button", {}, {kPadA, 0, 0, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    ResetKbmStateForTesting();
    NoteKbmActivity();
    ASSERT_TRUE(IsKbmActive());
    // Lets the keyboard's quiet time run out; without it the pad could not take over and each case
    // would look idle.
    AdvanceMs(1000);
    Read(c.first);
    Read(c.second);
    EXPECT_EQ(!IsKbmActive(), c.activity) << c.what;
  }
}

// 100 ms after the last key is inside the 250 ms wait, so the first button is ignored; 300 ms is
// past it and the second one switches.
TEST_F(KbmStateTest, SwitchingWaitsForTheOtherDeviceToBeQuiet) {
  NoteKbmActivity();
  AdvanceMs(100);
  Read({kPadA, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(IsKbmActive());  // keys used 100 ms ago
  AdvanceMs(200);
  Read({kPadB, 0, 0, 0, 0, 0, 0});
  EXPECT_FALSE(IsKbmActive());  // 300 ms after the last key

  ASSERT_TRUE(GetKbmSettings().mode.SetFromCode("kbm"));
  EXPECT_TRUE(IsKbmActive());
  ASSERT_TRUE(GetKbmSettings().mode.SetFromCode("pad"));
  NoteKbmActivity();
  // After a full second the second activity would win in auto mode, so the result shows that mode
  // pad overrides it.
  AdvanceMs(1000);
  NoteKbmActivity();
  EXPECT_FALSE(IsKbmActive());
}

// Buttons are combined, a full trigger becomes 255 and the left stick is replaced, while the left
// trigger of 10 and the right stick pass through unchanged.
TEST_F(KbmStateTest, InjectionMergesAndReachesTheTitleWithoutAController) {
  KbmInjection injection;
  injection.active = 1;
  injection.kbm_in_use = 1;
  injection.buttons = kPadX;
  injection.right_trigger_full = 1;
  injection.left_stick_set = 1;
  injection.left_x = -23170;
  injection.left_y = 23170;
  SetKbmInjection(injection);
  const PadState merged = Read({kPadA, 10, 0, 5, 5, 7, 7});
  EXPECT_EQ(merged, (PadState{kPadA | kPadX, 10, 255, -23170, 23170, 7, 7}));
  EXPECT_FALSE(IsLeftTriggerPressed());

  PadState state{};
  bool connected = false;
  KbmPadFilter(0, state, connected);
  EXPECT_TRUE(connected);
  EXPECT_EQ(state, (PadState{kPadX, 0, 255, -23170, 23170, 0, 0}));

  // Only user 0, and only while keyboard and mouse are in use.
  connected = false;
  KbmPadFilter(1, state, connected);
  EXPECT_FALSE(connected);
  // The injection is still active, yet without the device in use it does not make a missing
  // controller appear connected.
  injection.kbm_in_use = 0;
  SetKbmInjection(injection);
  KbmPadFilter(0, state, connected);
  EXPECT_FALSE(connected);
  // User 0 was read once through Read and twice directly; reads without a controller count too.
  EXPECT_EQ(GetPadPolls(0), 3u);
  EXPECT_EQ(GetPadPolls(1), 1u);
}

}  // namespace
}  // namespace corvale::kbm
