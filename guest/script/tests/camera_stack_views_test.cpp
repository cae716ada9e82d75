// The rate target a float command sets on a camera block: the projection
// mode is cleared, the field-of-view record aims at the value, and a step
// pointing away from the target is cancelled.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/flow/camera_stack_views.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"

namespace corvale::guest::script {
namespace {

constexpr u32 kRecord = offsetof(CameraController, field_of_view);

class CameraStackViewsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    block = env.Alloc(sizeof(CameraStackSlot));
    env.PutTitle<float>(guest::core::title::kFloatZero, -0.0f);  // a negative zero, so the bits show
    env.PutTitle<float>(guest::core::title::kTickScale, 1.0f);
    env.FakeAt(AddressOf(guest::script::routine::SetProjectionMode), "mode").Does([this](PPCContext& c, u8*) {
      modes.push_back({c.r3.u32, c.r4.u32 & 0xFF});
    });
  }
  u32 block = 0;
  std::vector<std::vector<u32>> modes;
};

TEST_F(CameraStackViewsTest, SetRateTargetACancelsAStepThatPointsAwayFromTheTarget) {
  const float nan = std::nanf("");
  struct Case {
    float current, value, step;
    s32 ticks;
    u32 want_step;  // bits
  };
  const Case cases[] = {
      {1.0f, 5.0f, 0.5f, 0, 0x80000000},                            // zero ticks: the update sets the step, d = 0
      {1.0f, 5.0f, 0.5f, 4, std::bit_cast<u32>(0.5f)},              // towards the target: kept
      {1.0f, 5.0f, -0.5f, 4, 0x80000000},                           // away: cancelled
      {5.0f, 1.0f, 0.5f, 4, 0x80000000},                            // away: cancelled
      {5.0f, 1.0f, -0.5f, 4, std::bit_cast<u32>(-0.5f)},            // towards: kept
      {1.0f, 1.0f, -0.5f, 4, 0x80000000},                           // d = 0 counts as not negative
      {1.0f, 5.0f, nan, 4, 0x80000000},                             // a NaN step counts as negative
      {5.0f, 1.0f, nan, 4, std::bit_cast<u32>(nan)},                // ... so it matches a negative distance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.current << " -> " << c.value << " step " << c.step << " ticks " << c.ticks);
    modes.clear();
    g.Write<float>(block + kRecord, c.current);
    g.Write<float>(block + kRecord + 8, c.step);
    g.Write<float>(block + kRecord + 20, 99.0f);
    flow::CameraBlockSetRateTargetA(g, block, c.value, c.ticks);
    EXPECT_EQ(modes, (std::vector<std::vector<u32>>{{block, 0}}));
    EXPECT_EQ(g.Read<float>(block + kRecord + 4), c.value);
    EXPECT_EQ(g.Read<float>(block + kRecord), c.ticks == 0 ? c.value : c.current);
    EXPECT_EQ(g.Read<u32>(block + kRecord + 8), c.want_step);
    EXPECT_EQ(g.Read<float>(block + kRecord + 20), c.ticks == 0 ? 99.0f : std::fabs(c.value - c.current) / c.ticks);
  }
}

}  // namespace
}  // namespace corvale::guest::script
