// The controller-element override over the guest fixture: the title's update
// runs first, then the element step, which reads user 0's elements through
// the shared controller layout.

#include <gtest/gtest.h>

#include <cmath>

#include "guest/input/controller.h"
#include "guest/input/update.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/pads.h"
#include "title/hooks/input_hooks.h"
#include "title/hooks/pad_filters.h"
#include "guest/core/title_data.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;

int g_steps = 0;
float g_a_value = -1.0f;

void RecordingStep(guest::PPCContext& ctx, uint8_t* base) {
  guest::Guest g(ctx, base);
  ++g_steps;
  auto& user0 = g.At<guest::platform::ControllerState>(guest::platform::ControllerStateAddress(0));
  g_a_value = user0.elements[14].value;
  user0.elements[1].value = 0.5f;
}

class ElementUpdateHookTest : public guest::testing::GuestTest {
 protected:
  ElementUpdateHookTest() {
    namespace input = guest::input;
    env.PutTitle<float>(::corvale::guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(::corvale::guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(::corvale::guest::core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(::corvale::guest::core::title::kMathConstUnitToByte, 255.0f);
    g.Write<guest::s32>(::corvale::guest::input::title::kStickTable, -1);
    g.Write<guest::s32>(::corvale::guest::input::title::kElementRangeTable, 4);
    g.Write<guest::s32>(::corvale::guest::input::title::kElementRangeTable + 4, 21);
    g.Write<guest::s32>(::corvale::guest::input::title::kElementRangeTable + 12, -1);
    env.FakeAt(input::address::kPollPad, "PollPad");
    g_steps = 0;
    SetElementUpdateStep(&RecordingStep);
  }
  ~ElementUpdateHookTest() override { SetElementUpdateStep(nullptr); }
};

TEST_F(ElementUpdateHookTest, TheStepFollowsTheTitlesUpdateWhenTheFlagByteIsSet) {
  g.At<guest::platform::PadRecord>(guest::platform::PadRecordAddress(0)).buttons = guest::platform::buttons::kA;
  g.Write<u32>(::corvale::guest::input::title::kInputClock, 77);
  // The flag byte is the low byte of r4, which the title's update reads as
  // its read-pads flag: with 0 it sets the press times and reads no pad.
  env.Call(kElementUpdateAddress, 10u, 0x100u, 1u);
  auto& user0 = g.At<guest::platform::ControllerState>(guest::platform::ControllerStateAddress(0));
  EXPECT_EQ(g_steps, 0);
  EXPECT_EQ(user0.elements[50].press_time, 77u) << "the title's update ran";
  EXPECT_EQ(user0.elements[14].value, 0.0f);

  env.Call(kElementUpdateAddress, 10u, 1u, 1u);
  EXPECT_EQ(g_steps, 1);
  EXPECT_EQ(g_a_value, 1.0f);
  EXPECT_EQ(user0.elements[1].value, 0.5f) << "the step writes after the update";
}

}  // namespace
}  // namespace corvale::title::hooks
