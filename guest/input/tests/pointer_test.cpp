/*
 * Runs the pointer device's update and the input resets against state held in guest memory. Most
 * tests write raw fields into the pointer record, run one or more updates, and read back what the
 * update derived from them. The record keeps its state between updates, so the number and order of
 * the Update calls is part of what each of those tests checks. The last test puts fakes at the
 * addresses of the reset steps and compares the order in which they ran.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/input/controller.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input {
namespace {

class PointerTest : public testing::InputTest {
 protected:
  PointerState& P() { return g.At<PointerState>(guest::core::title::kGlobalStateRecord); }
  // The clock word moves on before the call and by the same amount the update is handed, so the
  // two agree on how much time has passed. By default an update reads input and counts idle time.
  void Update(s32 elapsed, u8 read_input = 1, u8 count_idle = 1) {
    g.Write<u32>(guest::input::title::kInputClock, g.Read<u32>(guest::input::title::kInputClock) + static_cast<u32>(elapsed));
    UpdatePointerDevice(g, elapsed, read_input, count_idle);
  }
  u8 Latch() { return g.Read<u8>(guest::core::title::kScreenRectByte); }
};

TEST_F(PointerTest, WithoutReadingInputAHeldButtonStaysHeldWithoutEdges) {
  P().buttons[2].raw = 255;
  P().buttons[2].press_time = 0;
  for (int i = 0; i < 2; ++i) {
    Update(10, 0);
    EXPECT_EQ(P().buttons[2].raw, 255) << i;
    EXPECT_EQ(P().buttons[2].pressed, 0) << i;
    EXPECT_EQ(P().buttons[2].released, 0) << i;
    // Raw 128 is the analog element's rest position and gives exactly 0.0.
    EXPECT_EQ(P().analog.raw, 128) << i;
    EXPECT_EQ(P().analog.value, 0.0f) << i;
  }
  // Two updates of 10 after a press at time 0.
  EXPECT_EQ(P().buttons[2].held_time, 20u);
  // Reading input clears the raw byte: the button is released.
  Update(10, 1);
  EXPECT_EQ(P().buttons[2].released, 1);
}

// The view is the frame, or the input configuration's own size (+68, +72)
// when its byte +64 asks for it, covered by the frame's shape when its byte
// +65 asks for that too: 640x480 over a 1280x720 frame is 853x480.
TEST_F(PointerTest, PositionIsPulledBackInsideTheView) {
  // Positions are measured from the view's centre, so the limits are half of each side: 640x480
  // allows x from -320 to 320 and y from -240 to 240. The covering view 853x480 allows x up to
  // 426, the half again truncated.
  struct Row {
    s32 x, y;
    s32 width, height;
    u8 own, cover;
    s32 want_x, want_y;
  } rows[] = {
      {1000, -1000, 640, 480, 0, 0, 320, -240},
      {-320, 239, 640, 480, 0, 0, -320, 239},
      {5, 5, 3, 3, 0, 0, 1, 1},  // halves truncate toward zero
      {-5, -5, 0, 0, 0, 0, 0, 0},
      {1000, -1000, 1280, 720, 0, 1, 640, -360},  // the cover flag alone changes nothing
      {1000, -1000, 1280, 720, 1, 0, 320, -240},
      {1000, -1000, 1280, 720, 1, 1, 426, -240},
      {-1000, 1000, 480, 640, 1, 1, -320, 426},  // a tall frame: 480x853
  };
  g.Write<s32>(configuration + offsetof(InputConfiguration, view_width), 640);
  g.Write<s32>(configuration + offsetof(InputConfiguration, view_height), 480);
  for (const Row& row : rows) {
    g.Write<s32>(guest::core::title::kFrameWidth, row.width);
    g.Write<s32>(guest::core::title::kFrameHeight, row.height);
    g.Write<u8>(configuration + offsetof(InputConfiguration, use_own_view), row.own);
    g.Write<u8>(configuration + offsetof(InputConfiguration, cover_view), row.cover);
    // The update clamps the position in place, so each row must start from its own values.
    P().x = row.x;
    P().y = row.y;
    Update(10);
    EXPECT_EQ(P().x, row.want_x) << row.x;
    EXPECT_EQ(P().y, row.want_y) << row.y;
    // Being pulled back does not count as movement.
    EXPECT_EQ(P().moved, 0);
  }
}

TEST_F(PointerTest, IdleTimeComparesElementBytes) {
  // The analog element's first refresh leaves a press edge; the second clears it.
  Update(10);
  Update(10);
  // A start of 100 tells a running total (110) from a restarted one (10).
  P().idle_time = 100;
  Update(10);
  EXPECT_EQ(P().idle_time, 110u);
  Update(10, 1, 0);
  EXPECT_EQ(P().idle_time, 110u);
  // A stale flag byte is cleared by the refresh: the bytes differ.
  P().buttons[3].double_press = 1;
  Update(10);
  EXPECT_EQ(P().idle_time, 0u);
}

TEST_F(PointerTest, CaptureEndsInTheFirstUpdateWithoutARelease) {
  P().capture = 1;
  P().capture_a = 7;
  P().capture_b = 9;
  for (int i = 0; i < 2; ++i) {
    // A reading update clears the raw byte, so it is set again on each pass; otherwise the second
    // pass would have no release to report.
    P().buttons[1].raw = 255;
    Update(10);
    EXPECT_EQ(P().buttons[1].released, 1) << i;
    EXPECT_EQ(Latch(), 1) << i;
    EXPECT_EQ(P().capture, 1) << i;
    EXPECT_EQ(P().capture_b, 9u) << i;
  }
  Update(10);
  EXPECT_EQ(Latch(), 0);
  EXPECT_EQ(P().capture, 0);
  // Only one of the two capture words is dropped with the capture; the other keeps its 7.
  EXPECT_EQ(P().capture_b, 0u);
  EXPECT_EQ(P().capture_a, 7u);
}

TEST_F(PointerTest, OneShotFlagIsCarriedOnceWhenReading) {
  P().one_shot = 1;
  Update(10, 0);
  EXPECT_EQ(P().one_shot, 1) << "kept when not reading";
  Update(10, 1);
  EXPECT_EQ(P().one_shot, 0);
  EXPECT_EQ(P().one_shot_before, 1);
  Update(10, 1);
  EXPECT_EQ(P().one_shot_before, 0);
}

// The resets reach their steps at their addresses, in order.
TEST_F(PointerTest, ResetsCallTheirStepsInOrder) {
  std::vector<std::string> calls;
  // Captured by reference, so the test can change the fake's answer between calls.
  u32 pads_reset = 1;
  env.FakeAt(AddressOf(guest::platform::routine::PadSystemInit)).Does([&](PPCContext& c, u8*) {
    calls.push_back("pads");
    c.r3.u64 = pads_reset;
  });
  env.FakeAt(AddressOf(routine::ResetAllPadStates)).Does([&](PPCContext&, u8*) { calls.push_back("controllers"); });
  // The same routine resets both pointer records; logging its argument tells the two calls apart.
  env.FakeAt(AddressOf(guest::render::routine::ResetAuxControlTable)).Does([&](PPCContext& c, u8*) {
    calls.push_back("pointer " + std::to_string(c.r3.u32));
  });
  env.FakeAt(AddressOf(guest::objects::routine::ResetControlOptionRecords)).Does([&](PPCContext&, u8*) {
    calls.push_back("keys");
  });

  g.Write<u8>(guest::input::title::kCursorEnabled, 1);
  pads_reset = 0;
  EXPECT_EQ(ResetPadsAndCursor(g), 0);
  EXPECT_EQ(g.Read<u8>(guest::input::title::kCursorEnabled), 1) << "a failed reset leaves the cursor on";
  pads_reset = 1;
  EXPECT_EQ(ResetPadsAndCursor(g), 1);
  EXPECT_EQ(g.Read<u8>(guest::input::title::kCursorEnabled), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"pads", "pads"}));

  calls.clear();
  g.Write<u8>(guest::input::title::kInputFlag, 1);
  ResetAllInputState(g);
  EXPECT_EQ(calls, (std::vector<std::string>{"controllers", "pointer " + std::to_string(guest::core::title::kGlobalStateRecord),
                                             "pointer " + std::to_string(guest::input::title::kSecondPointerState), "keys"}));
  EXPECT_EQ(g.Read<u8>(guest::input::title::kInputFlag), 0);
}

}  // namespace
}  // namespace corvale::guest::input
