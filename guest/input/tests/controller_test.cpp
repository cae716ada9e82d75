/*
 * Runs the controller update against hand-filled guest tables and pad records, then checks what it
 * leaves in the per-user controller state. The fixture fakes the pad poll and the stick angle,
 * writes the stick and range tables, and marks four pads connected. A test sets a pad record or a
 * state field, calls Update, which moves the input clock and calls the routine at its guest
 * address, and reads the outcome through State. What one update leaves in guest memory carries
 * into the next, so several tests depend on the order of their updates.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "guest/input/controller.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/platform/pads.h"
#include "guest/platform/tests/services_fixture.h"
#include "guest/platform/title_data.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/math/routines.h"

namespace corvale::guest::input {
namespace {

using platform::PadRecord;


class ControllerTest : public testing::InputTest {
 protected:
  ControllerTest() {
    // The pad read is faked; the pad records are filled by the test.
    poll = &env.FakeAt(address::kPollPad, "PollPad");
    // The stick angle as the vector library states it: atan2(-x, y) in
    // degrees, raised by 360 at or below -180.
    env.FakeAt(AddressOf(guest::math::routine::HeadingFromDirection), "StickAngle").Does([](PPCContext& ctx, u8* base) {
      Guest g(ctx, base);
      const float x = g.Read<float>(ctx.r3.u32);
      const float y = g.Read<float>(ctx.r3.u32 + 4);
      float a = static_cast<float>(std::atan2(-x, y)) * 57.29578f;
      // A stick held straight down has x = 0, so -x is -0 and atan2(-0, negative) gives -pi, which
      // is -180 degrees. Adding 360 makes it the 180 that the "down" row expects.
      if (a <= -180.0f) a += 360.0f;
      ctx.f[1] = a;
    });
    // Left stick, right stick, end.
    PutStick(0, {0, 2, 26, 28, 22, 23});
    // For the right stick, elements 1 and 3 are the x and y inputs, 27 receives the magnitude and
    // 29 the angle. The tests below index the elements by these numbers, so a change here has to
    // be carried into them.
    PutStick(1, {1, 3, 27, 29, 24, 25});
    g.Write<s32>(guest::input::title::kStickTable + 2 * 24, -1);
    // Elements 14 and 20, which the A and Start buttons drive, fall in this first range.
    PutRange(0, 4, 21, 0);
    PutRange(1, 30, 41, 1);
    PutRange(2, 88, 90, 0);  // past the element table: skipped
    PutRange(3, 25, 24, 0);  // first above last: skipped
    g.Write<s32>(guest::input::title::kElementRangeTable + 4 * 12, -1);
    for (u32 user = 0; user < 4; ++user) Pad(user).connected = 1;
  }

  void PutStick(u32 i, std::array<s32, 6> indices) {
    for (u32 k = 0; k < 6; ++k) g.Write<s32>(guest::input::title::kStickTable + 24 * i + 4 * k, indices[k]);
  }
  // A row takes 12 bytes: first at 0, last at 4 and the repeat byte at 8. Both ends belong to the
  // range.
  void PutRange(u32 i, s32 first, s32 last, u8 repeat) {
    const u32 at = guest::input::title::kElementRangeTable + 12 * i;
    g.Write<s32>(at, first);
    g.Write<s32>(at + 4, last);
    g.Write<u8>(at + 8, repeat);
  }

  // The reference points into guest memory, so one taken before an Update shows the values written
  // by it afterwards.
  ControllerState& State(u32 user) { return g.At<ControllerState>(ControllerStateAddress(user)); }
  PadRecord& Pad(u32 user) { return g.At<PadRecord>(platform::PadRecordAddress(user)); }
  void Update(s32 elapsed, u8 read_pads = 1, u8 count_idle = 1) {
    // The clock moves by the same amount that is passed as elapsed, and before the call, so the
    // routine already sees the new time: a clock of 5000 and an elapsed 10 give press times of
    // 5010.
    g.Write<u32>(guest::input::title::kInputClock, g.Read<u32>(guest::input::title::kInputClock) + static_cast<u32>(elapsed));
    env.Call(AddressOf(guest::input::routine::ControllerElementUpdate), elapsed, u32{read_pads}, u32{count_idle});
  }

  guest::testing::FakeFunction* poll = nullptr;
};

TEST_F(ControllerTest, StickMagnitudeAndAngle) {
  struct Row {
    const char* what;
    s16 x, y;
    float magnitude, angle;
  } rows[] = {
      {"at rest", 0, 0, 0.0f, 0.0f},
      {"up and right is bounded", 32767, 32767, 1.0f, -45.0f},
      {"right", 32767, 0, 1.0f, -90.0f},
      {"left", -32768, 0, 1.0f, 90.0f},
      {"up", 0, 32767, 1.0f, 0.0f},
      {"down is 180, never -180", 0, -32768, 1.0f, 180.0f},
  };
  // On the diagonal both axes are close to 1, so the root of the sum of squares is about 1.41 and
  // is cut to 1; the angle is atan2(-1, 1), or -45 degrees.
  for (const Row& row : rows) {
    Pad(0).right_x = row.x;
    Pad(0).right_y = row.y;
    Update(10);
    const ControllerState& s = State(0);
    EXPECT_EQ(s.elements[27].value, row.magnitude) << row.what;
    EXPECT_FLOAT_EQ(s.elements[29].value, row.angle) << row.what;
    EXPECT_FALSE(std::signbit(s.elements[29].value) && row.angle == 180.0f) << row.what;
  }
}

TEST_F(ControllerTest, StickMagnitudeRoundsTheSquareAndTheSumToSingle) {
  // Bit patterns; each expectation computed with exact arithmetic, rounded
  // to single at the square, the multiply-add and the root.
  struct Row {
    const char* what;
    u32 x, y, magnitude;
  } rows[] = {
      // Unrounded x*x gives 0x3EF34DAE.
      {"x*x rounded", 0x3E50B21D, 0x3EDBCA7E, 0x3EF34DAD},
      // The multiply-add left in double gives 0x3F26D566.
      {"the sum rounded", 0x3F240F2B, 0x3DF26394, 0x3F26D565},
      {"NaN takes the bound", 0x7FC00000, 0, 0x3F800000},
  };
  // The refresh leaves the right stick's values (user 0) as the row gives them.
  float right_stick[2] = {};
  env.FakeAt(AddressOf(routine::UpdateControlState)).Does([&](PPCContext& c, u8* b) {
    // The refresh is called for other elements and users too, so the fake compares addresses and
    // writes only x and y of user 0's right stick. Feeding the floats in here gives exact bit
    // patterns that do not depend on the conversion of 16-bit pad readings.
    const u32 state = ControllerStateAddress(0), element = c.r3.u32;
    if (element == ElementAddress(state, 1)) Guest(c, b).Write<float>(element, right_stick[0]);
    if (element == ElementAddress(state, 3)) Guest(c, b).Write<float>(element, right_stick[1]);
  });
  for (const Row& row : rows) {
    right_stick[0] = std::bit_cast<float>(row.x);
    right_stick[1] = std::bit_cast<float>(row.y);
    Update(10);
    EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(State(0).elements[27].value)), row.magnitude) << row.what;
  }
}

TEST_F(ControllerTest, RangesRefreshInTableOrderAndSkipEntriesPastTheTable) {
  State(0).boost_time = 0;
  State(1).elements[0].value = 0.25f;
  Pad(0).buttons = platform::buttons::kA | platform::buttons::kStart;
  Update(10);
  const ControllerState& s = State(0);
  EXPECT_EQ(s.elements[14].pressed, 1);
  EXPECT_EQ(s.elements[20].pressed, 1);
  // Both ranges press something; the later entry and the later index win.
  EXPECT_EQ(s.last_pressed, 41u);
  EXPECT_EQ(s.elements[14].value, 1.0f);
  // Element 88 of user 0 would be its boost time and user 1's first element.
  EXPECT_EQ(s.boost_time, 0);

  // A was down in the previous update, so this one sees the change from pressed to not pressed.
  Pad(0).buttons = 0;
  Update(10);
  EXPECT_EQ(State(0).elements[14].released, 1);
  EXPECT_EQ(State(0).last_pressed, 41u) << "unchanged when nothing is pressed";
}

TEST_F(ControllerTest, WithoutReadingPadsTheAxesCentreAndPressTimesFollowTheClock) {
  Pad(0).buttons = platform::buttons::kA;
  Pad(0).right_x = 32767;
  // Any value other than 128 would do: it shows that the update itself writes the centre.
  State(0).elements[1].raw = 7;
  State(0).elements[15].raw = 255;  // B, held from before
  g.Write<u32>(guest::input::title::kInputClock, 5000);
  const auto process = &env.FakeAt(address::kProcessPadState, "ProcessPadState");
  Update(10, 0);
  const ControllerState& s = State(0);
  EXPECT_TRUE(process->calls().empty());
  EXPECT_EQ(poll->calls().size(), 1u) << "the pads are still polled";
  EXPECT_EQ(s.elements[1].raw, 128);
  EXPECT_EQ(s.elements[1].value, 0.0f);
  EXPECT_EQ(s.elements[14].raw, 0) << "the pad record is not read";
  EXPECT_EQ(s.elements[15].raw, 255) << "no raw byte is cleared";
  // Elements 50 and 85 lie in neither valid range of the fixture's table, so the press times are
  // written beyond the ranges being refreshed.
  for (u32 k : {0u, 15u, 50u, 85u}) EXPECT_EQ(s.elements[k].press_time, 5010u) << "element " << k;
}

TEST_F(ControllerTest, IdleTimeCountsOnlyWithoutChanges) {
  Update(10);
  struct Row {
    const char* what;
    u16 buttons;
    u8 count_idle;
    u32 idle;
  } rows[] = {
      {"no change, counting", 0, 1, 110},
      {"no change, not counting", 0, 0, 100},
      {"a press resets even when not counting", platform::buttons::kX, 0, 0},
  };
  for (const Row& row : rows) {
    Pad(0).buttons = 0;
    // This update absorbs the release of the previous row's button. Without it, that release could
    // count as a change in the measured update. The idle time is set to 100 only afterwards,
    // because this update may alter it as well.
    Update(10);
    State(0).idle_time = 100;
    Pad(0).buttons = row.buttons;
    Update(10, 1, row.count_idle);
    EXPECT_EQ(State(0).idle_time, row.idle) << row.what;
  }
}

TEST_F(ControllerTest, BoostTimeRaisesTheVibrationLevel) {
  struct Row {
    s32 boost;
    float level_after;
    s32 boost_after;
  } rows[] = {{15, 1.25f, 5}, {5, 1.25f, 0}, {0, 0.25f, 0}, {-3, 0.25f, -3}};
  // With 10 elapsed, a boost of 15 leaves 5, while 5 would go to -5 and stops at 0. Zero and
  // negative times neither raise the level nor change. The level is put back to 0.25 for each row,
  // since it persists between updates.
  for (const Row& row : rows) {
    State(2).vibration_level = 0.25f;
    State(2).boost_time = row.boost;
    Update(10);
    EXPECT_EQ(State(2).vibration_level, row.level_after) << row.boost;
    EXPECT_EQ(State(2).boost_time, row.boost_after) << row.boost;
  }
}

// The rumble goes to the pads (the platform's pad source) of the users whose
// vibration is active, while vibration is enabled.
TEST_F(ControllerTest, VibrationIsAppliedOnlyWhenActiveAndEnabled) {
  auto kernel = qel::kernel::Kernel::Create(env.memory());
  ASSERT_TRUE(kernel) << kernel.error().message;
  platform::testing::ScriptedPads pads;
  for (u32 user = 0; user < 4; ++user) {
    pads.pads[user] = qel::kernel::PadReading{};
    // All four users can vibrate, yet only user 1 is ever made active, so the expected list {1}
    // shows that the ability alone sends nothing.
    Pad(user).can_vibrate = 1;
  }
  (*kernel)->SetPlatformServices({&pads, nullptr, nullptr});
  g.Write<u16>(guest::platform::title::kVibrationAllowed, 0xF);
  struct Row {
    u8 active, enabled;
    std::vector<u32> users;
  } rows[] = {{1, 1, {1}}, {1, 0, {}}, {0, 1, {}}};
  for (const Row& row : rows) {
    // Recorded speeds would otherwise pile up from row to row, and the rows expecting no users
    // would still see user 1.
    pads.speeds.clear();
    State(1).vibration_active = row.active;
    g.Write<u8>(guest::core::title::kVibrationEnabled, row.enabled);
    Update(10);
    std::vector<u32> users;
    for (const auto& [user, left, right] : pads.speeds) users.push_back(user);
    EXPECT_EQ(users, row.users) << int{row.active} << int{row.enabled};
  }
}

TEST_F(ControllerTest, CursorFollowsTheRightStickInsideTheView) {
  g.Write<u8>(guest::input::title::kCursorEnabled, 1);
  Pad(3).right_x = 32767;
  Update(10);
  ControllerState& s = State(3);
  // Elements 78 and 79 hold the position as a fraction from -1 to 1; 83 and 84 hold it scaled by
  // 320 and 240. Here 0.5 x 320 = 160.
  EXPECT_EQ(s.elements[78].value, 0.5f);
  EXPECT_EQ(s.elements[83].value, 160.0f);
  EXPECT_EQ(s.elements[84].value, 0.0f);
  EXPECT_EQ(s.cursor_moved, 1);

  Pad(3).right_x = 0;
  Update(10);
  EXPECT_EQ(s.cursor_moved, 0) << "at rest the cursor stays";

  Pad(3).right_x = 32767;
  Pad(3).right_y = -32768;
  // Two more steps of 0.5 would take x from 0.5 to 1.5, so it stops at 1, while y goes down to
  // exactly -1.
  Update(10);
  Update(10);
  EXPECT_EQ(s.elements[78].value, 1.0f);
  EXPECT_EQ(s.elements[83].value, 320.0f);
  EXPECT_EQ(s.elements[79].value, -1.0f);
  EXPECT_EQ(s.elements[84].value, -240.0f);

  // A NaN position takes the lower bound.
  s.cursor_x = std::numeric_limits<float>::quiet_NaN();
  Pad(3).right_x = 0;
  Update(10);
  EXPECT_EQ(s.elements[83].value, -320.0f);
}

// The reload is the step times the factor, truncated through a 64-bit integer of which the low 32
// bits are stored. Too large a product saturates at 2^63 - 1, whose low word is all ones, hence
// -1; NaN converts to -2^63, whose low word is 0.
TEST_F(ControllerTest, PulseTimerReloadSaturates) {
  struct Row {
    const char* what;
    float factor;
    s32 timer;
    u32 step = 100;
  } rows[] = {
      {"half a step", 0.5f, 50},
      {"truncated toward zero", 0.999f, 99},
      {"NaN stores 0", std::numeric_limits<float>::quiet_NaN(), 0},
      {"2^63 or more stores -1", 1e30f, -1},
      // 100 x 0.01f is 0.99999997765..., which rounds to 1 in single.
      {"the product rounded to single", 0.01f, 1},
      // 16777219 is 16777220 in single; unrounded, 0.75 of it gives 12582914.
      {"the step rounded to single", 0.75f, 12'582'915, 16'777'219},
  };
  for (const Row& row : rows) {
    env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, row.step);
    g.Write<float>(configuration + offsetof(InputConfiguration, pulse_factor), row.factor);
    ControllerState& s = State(0);
    s.pulse_window = 1;
    s.window_timer = 5;
    // A pulse timer at 0 is due, which makes the update reload it. The window timer of 5 is used
    // up by the 10 elapsed and stops at 0, but the flag stays set until the following update.
    s.pulse_timer = 0;
    Update(10);
    EXPECT_EQ(s.pulse_timer, row.timer) << row.what;
    EXPECT_EQ(s.window_timer, 0) << row.what;
    EXPECT_EQ(s.pulse_window, 1) << row.what;
  }
  // An expired window clears the flag and restarts at 120 steps.
  env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, 100);
  // The last row left the flag set and the window timer at 0, and this update acts on that: 120 x
  // 100 gives 12000.
  Update(10);
  EXPECT_EQ(State(0).pulse_window, 0);
  EXPECT_EQ(State(0).window_timer, 12000);
  EXPECT_EQ(State(0).pulse_timer, 0);
}

TEST_F(ControllerTest, ConnectionChangeIsMarkedForOneUpdate) {
  // Lets the state take over the connected pads first, so that the loss of pad 2 is the only
  // change in the next update.
  Update(10);
  Pad(2).connected = 0;
  Update(10);
  EXPECT_EQ(State(2).connected, 0);
  EXPECT_EQ(State(2).connection_changed, 1);
  Update(10);
  EXPECT_EQ(State(2).connection_changed, 0);
}

// A host override at the update's address (as the keyboard-and-mouse module
// registers one) runs the body by its name, then reads and writes user 0's
// elements through the shared layout.
TEST_F(ControllerTest, AnOverrideRunsTheBodyByNameAndSharesUserZerosElements) {
  // Static storage lets the hook's lambda use these without a capture. Each hook call overwrites
  // both, so the checks see the values of the last update.
  static bool a_down = false;
  // Holds user 0's idle time as read after the body has run.
  static u32 body_elapsed = 0;
  auto& hook = env.FakeAt(AddressOf(guest::input::routine::ControllerElementUpdate), "ElementUpdateHook");
  hook.Does([](PPCContext& ctx, u8* base) {
    Guest g(ctx, base);
    // Called directly as a function: a call through the guest address would land in this hook
    // again and never end.
    ControllerElementUpdate(g, ctx.r3.s32, ctx.r4.u8, ctx.r5.u8);
    auto& user0 = g.At<platform::ControllerState>(platform::ControllerStateAddress(0));
    a_down = user0.elements[14].value > 0.5f;
    body_elapsed = user0.idle_time;
    // Written after the body has derived the magnitude from x, so element 27 keeps the value for a
    // centred stick.
    user0.elements[1].value = 0.5f;
    user0.elements[1].raw = 192;  // round(127 x 0.5 + 128)
  });
  Update(10);
  Pad(0).buttons = platform::buttons::kA;
  Update(10);
  EXPECT_EQ(hook.calls().size(), 2u);
  EXPECT_TRUE(a_down);
  EXPECT_EQ(body_elapsed, 0u) << "the press reset the idle time in the body";
  EXPECT_EQ(State(0).elements[1].value, 0.5f);
  EXPECT_EQ(State(0).elements[1].raw, 192);
  EXPECT_EQ(State(0).elements[27].value, 0.0f) << "the body's own derivation stays";
}

}  // namespace
}  // namespace corvale::guest::input
