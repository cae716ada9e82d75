/*
 * Runs the per-frame input update against a real InputSystem with a fake clock and checks the
 * injection it returns. Keys enter in two ways: FeedKey holds a key down in the input system,
 * while MarkKeyPressed sets the bit that remembers a press between frames. RunFrame combines both
 * with the bindings and the frame's context, and also publishes the injection that KbmPadFilter
 * merges later. The module state is global, so the fixture resets it before and after each test.
 */
#include "title/kbm/input_update.h"

#include <gtest/gtest.h>

#include "runtime/app/systems.h"
#include "title/hooks/monotonic_clock.h"

namespace corvale::kbm {
namespace {

// Nanoseconds; the tests move this clock forward themselves, so no result depends on real time.
int64_t g_now_ns = 0;
int64_t FakeClock() { return g_now_ns; }

// The position in the list is the binding id, so the order must match the ids; the empty string is
// a binding without keys.
std::array<qel::hid::KeyBindingRow, kBindingCount> DefaultRows() {
  // The defaults the module registers.
  constexpr std::string_view kKeys[kBindingCount] = {
      "Space,Return", "E", "F,V,Mouse4", "Q", "", "R", "RMB", "LMB", "C", "Tab,MMB", "Escape", "Backspace",
      "3,Up", "4,Down", "1,Left,WheelDown", "2,Right,WheelUp", "W", "S", "A", "D", "Z"};
  std::array<qel::hid::KeyBindingRow, kBindingCount> rows;
  for (size_t i = 0; i < kBindingCount; ++i) rows[i] = {BindingName(i), kKeys[i], "help"};
  return rows;
}

class InputUpdateTest : public ::testing::Test {
 protected:
  // rows_ has to be declared before set_, because members are initialised in declaration order and
  // set_ is built from the rows.
  InputUpdateTest() : rows_(DefaultRows()), set_("test_keys", rows_) {
    SetMonotonicClockForTesting(&FakeClock);
    // Starting at 10 s puts the reset activity times of 0 far beyond the 250 ms quiet wait.
    g_now_ns = 10'000'000'000;
    ResetKbmStateForTesting();
  }
  ~InputUpdateTest() override {
    SetMonotonicClockForTesting(nullptr);
    ResetKbmStateForTesting();
  }
  KbmInjection Frame(InputFrameContext context = {}) {
    g_now_ns += 16'000'000;
    return update_.RunFrame(input_, &set_, settings_, context, 7);
  }
  // Acts as a key that went down and stays down; it remains held until FeedKey with false or
  // ReleaseAll.
  void Press(uint16_t key) {
    input_.FeedKey(key, true);
    MarkKeyPressed(key);
  }

  std::array<qel::hid::KeyBindingRow, kBindingCount> rows_;
  qel::hid::KeyBindingSet set_;
  KbmSettings settings_;
  qel::app::InputSystem input_;
  InputUpdate update_;
};

// The key is never held, so the press comes from the bitmap alone; the first frame takes the bit
// and the second finds nothing.
TEST_F(InputUpdateTest, TapBetweenFramesPressesForOneFrame) {
  MarkKeyPressed('E');  // down and up again before the frame
  EXPECT_EQ(Frame().buttons, kPadB);
  EXPECT_EQ(Frame().buttons, 0);
}

// Each notch takes four frames, two pressed and two released, so that the title sees separate
// presses. Three notches fill 12 frames and the thirteenth is idle.
TEST_F(InputUpdateTest, WheelNotchesPressTwoFramesAndReleaseTwo) {
  input_.FeedWheel(-3);
  std::string seen;
  for (int i = 0; i < 13; ++i) seen += (Frame().buttons & kPadDpadLeft) ? 'P' : '.';
  EXPECT_EQ(seen, "PP..PP..PP...");
}

// A diagonal is scaled to the length of a straight push: 32767 / 1.4142 = 23170, and walking at
// 0.45 makes it 10426. Opposite keys cancel to 0, yet the stick still counts as set.
TEST_F(InputUpdateTest, LeftStickFromMoveKeys) {
  struct Case {
    std::vector<uint16_t> keys;
    double walk_scale;
    int16_t x;
    int16_t y;
  };
  const Case cases[] = {
      {{'W', 'A'}, 0.45, -23170, 23170},
      {{'W', 'A', 'Z'}, 0.45, -10426, 10426},
      {{'W', 'S'}, 0.45, 0, 0},
      {{'D'}, 0.45, 32767, 0},
  };
  for (const Case& c : cases) {
    input_.ReleaseAll();
    ASSERT_TRUE(settings_.walk_scale.SetFromCode(std::to_string(c.walk_scale)));
    for (uint16_t key : c.keys) Press(key);
    const KbmInjection injection = Frame();
    EXPECT_TRUE(injection.left_stick_set);
    EXPECT_EQ(injection.left_x, c.x);
    EXPECT_EQ(injection.left_y, c.y);
  }
}

// The remap is chosen when the key goes down and holds until release, so a change of context in
// between does not turn a B into a START.
TEST_F(InputUpdateTest, MenuRemapsKeepTheMeaningOfThePress) {
  InputFrameContext front_end;
  front_end.front_end = true;
  Press(0x1B);  // Escape: START
  EXPECT_EQ(Frame(front_end).buttons, kPadB);
  EXPECT_EQ(Frame({}).buttons, kPadB);  // a movie started: still B until released
  input_.FeedKey(0x1B, false);
  EXPECT_EQ(Frame({}).buttons, 0);
  Press(0x1B);
  EXPECT_EQ(Frame({}).buttons, kPadStart);

  input_.ReleaseAll();
  InputFrameContext title_screen;
  title_screen.title_screen = true;
  Press(0x20);  // Space: A
  EXPECT_EQ(Frame(title_screen).buttons, kPadStart);
}

TEST_F(InputUpdateTest, PadModeOrPanelLeaveTheInjectionInactive) {
  Press('E');
  input_.FeedWheel(1);
  InputFrameContext panel;
  panel.for_game = false;
  KbmInjection injection = Frame(panel);
  EXPECT_FALSE(injection.active);
  EXPECT_FALSE(injection.kbm_in_use);
  EXPECT_FALSE(Frame().buttons & kPadDpadRight);  // the notch was dropped
  ASSERT_TRUE(settings_.mode.SetFromCode("pad"));
  injection = Frame();
  EXPECT_FALSE(injection.active);
  EXPECT_EQ(injection.buttons, 0);
}

// The switch needs no key press, just a pad that was there in one frame and is gone in the next.
TEST_F(InputUpdateTest, UnpluggedPadSwitchesToKeyboardAndMouse) {
  input_.SetFakePad(0, qel::hid::PadState{});
  EXPECT_FALSE(Frame().kbm_in_use);
  input_.SetFakePad(0, std::nullopt);
  EXPECT_TRUE(Frame().kbm_in_use);

  // With no controller at all, the keys reach the title through user 0.
  Press('E');
  Frame();
  PadState state{};
  bool connected = false;
  KbmPadFilter(0, state, connected);
  EXPECT_TRUE(connected);
  EXPECT_EQ(state.buttons, kPadB);
}

// The key stays held in both frames, so the missing recent camera read is what frees the pointer.
TEST_F(InputUpdateTest, PointerLocksOnlyWhileKeyboardAimsTheGameplayCamera) {
  Press('E');
  InputFrameContext gameplay;
  gameplay.gameplay_camera_recent = true;
  Frame(gameplay);
  EXPECT_EQ(input_.GetPointerMode(), qel::hid::kPointerLocked);
  Frame({});
  EXPECT_EQ(input_.GetPointerMode(), qel::hid::kPointerFree);
}

}  // namespace
}  // namespace corvale::kbm
