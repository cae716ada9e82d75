// A button held on the front end's pad source, read the whole way: the pad
// poll fills the pad record, the controller elements turn it into a control
// record during the input update, and the script's pad query reads it.
#include <gtest/gtest.h>

#include "guest/input/controller.h"
#include "guest/input/update.h"
#include "guest/platform/pads.h"
#include "guest/platform/tests/services_fixture.h"
#include "guest/script/services/input.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script {
namespace {

class PadInputFlowTest : public platform::testing::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    namespace in = guest::input;
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kFloatMinusOne, -1.0f);
    env.PutTitle<float>(guest::core::title::kMathConstUnitToByte, 255.0f);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    // No sticks; the digital elements 4 to 21.
    g.Write<s32>(guest::input::title::kStickTable, -1);
    g.Write<s32>(guest::input::title::kElementRangeTable, 4);
    g.Write<s32>(guest::input::title::kElementRangeTable + 4, 21);
    g.Write<s32>(guest::input::title::kElementRangeTable + 12, -1);
  }
  float Query(u32 control) { return env.Call<float>(AddressOf(guest::script::routine::GetPadInputValue), 0, control, kAElement); }

  static constexpr s32 kAElement = 14;
};

TEST_F(PadInputFlowTest, AHeldButtonIsAPressedControlAndAPadValueOfOne) {
  pads.pads[0] = qel::kernel::PadReading{.buttons = platform::buttons::kA};
  env.Call(AddressOf(guest::input::routine::UpdateInput), 16u, 1u, 1u);
  const auto& a = g.At<guest::input::ControlState>(guest::core::title::kControllerStates + input::kEntrySize * kAElement);
  EXPECT_EQ(a.raw, 255);
  EXPECT_EQ(a.pressed, 1);
  EXPECT_EQ(u32{a.press_time}, 16u);
  EXPECT_EQ(Query(1), 1.0f);
  EXPECT_EQ(Query(0), 1.0f) << "the pressed byte";

  pads.pads[0] = qel::kernel::PadReading{};
  env.Call(AddressOf(guest::input::routine::UpdateInput), 16u, 1u, 1u);
  EXPECT_EQ(Query(1), 0.0f);
  EXPECT_EQ(Query(2), 1.0f) << "the released byte";
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script
