// The runtime's input system over the xinput plug-in and its stand-in library.

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/app/input_driver.h"
#include "runtime/app/systems.h"
#include "runtime/base/testing/test_support.h"

namespace qel::hid::xinput {
namespace {

TEST(InputSystemTest, LoadsTheXInputPluginNamedByTheSetting) {
  testing::ScopedSettingsRegistry registry;
  app::InputSystem input;
  EXPECT_EQ(input.GetSettings().driver.Get(), "xinput");
  input.Start(*registry, std::filesystem::path(XINPUT_PLUGIN).parent_path());
  ASSERT_NE(input.GetDriver(), nullptr);
  EXPECT_EQ(input.GetDriver()->GetName(), "xinput");
  // No pads on a test machine: every user reads as disconnected, which is no failure.
  if (input.GetDevices().empty()) {
    auto state = input.GetPadState(0);
    ASSERT_FALSE(state);
    EXPECT_EQ(state.error().code, kErrorPadDisconnected);
    EXPECT_FALSE(input.SetVibration(0, {1, 1}));
  }
  // A fake pad still wins over the driver.
  input.SetFakePad(1, PadState{.buttons = PadState::kButtonA});
  EXPECT_EQ(input.GetPadState(1)->buttons, PadState::kButtonA);
  input.Stop();
  EXPECT_EQ(input.GetDriver(), nullptr);
}

TEST(InputSystemTest, AMissingPluginLeavesNoDriverAndNoPads) {
  testing::ScopedSettingsRegistry registry;
  app::InputSystem input;
  input.Start(*registry, "/nonexistent");
  EXPECT_EQ(input.GetDriver(), nullptr);
  EXPECT_TRUE(input.GetDevices().empty());
  EXPECT_EQ(input.GetPadState(0).error().code, kErrorPadDisconnected);
  EXPECT_EQ(input.GetCapabilities(0).error().code, kErrorPadDisconnected);
}

}  // namespace
}  // namespace qel::hid::xinput
