#include <gtest/gtest.h>

#include "runtime/app/systems.h"

namespace qel::app {
namespace {

TEST(InputSystemKeysTest, KeysButtonsAndModifiersFollowTheFeed) {
  InputSystem input;
  EXPECT_FALSE(input.IsKeyDown('W'));
  input.FeedKey('W', true);
  input.FeedKey(0xA1, true);  // right Shift
  input.FeedKey(0xA4, true);  // left Alt
  EXPECT_TRUE(input.IsKeyDown('W'));
  EXPECT_TRUE(input.IsKeyDown(0x10));
  EXPECT_FALSE(input.IsKeyDown(0x11));
  EXPECT_TRUE(input.IsKeyDown(0x12));
  EXPECT_EQ(input.GetModifiers(), hid::BindingInput::kModShift | hid::BindingInput::kModAlt);
  input.FeedKey(0xA1, false);
  EXPECT_EQ(input.GetModifiers(), hid::BindingInput::kModAlt);

  // Mouse buttons 0-4 are also keys 1, 2, 4, 5, 6; others are ignored.
  input.FeedMouseButton(1, true);
  input.FeedMouseButton(4, true);
  input.FeedMouseButton(5, true);
  EXPECT_TRUE(input.IsMouseButtonDown(1));
  EXPECT_TRUE(input.IsKeyDown(0x02));
  EXPECT_TRUE(input.IsKeyDown(0x06));
  EXPECT_FALSE(input.IsMouseButtonDown(0));
  EXPECT_FALSE(input.IsMouseButtonDown(5));
  input.FeedKey(0, true);
  input.FeedKey(300, true);
  EXPECT_FALSE(input.IsKeyDown(0));
  EXPECT_FALSE(input.IsKeyDown(300));

  input.ReleaseAll();
  EXPECT_FALSE(input.IsKeyDown('W'));
  EXPECT_FALSE(input.IsMouseButtonDown(1));
  EXPECT_EQ(input.GetModifiers(), 0);
}

TEST(InputSystemKeysTest, MotionAndWheelAccumulateUntilTaken) {
  InputSystem input;
  input.FeedMouseMotion(3, -2);
  input.FeedMouseMotion(4, 1);
  input.FeedWheel(1);
  input.FeedWheel(1);
  input.FeedWheel(-1);
  hid::MouseMotion motion = input.TakeMouseMotion();
  EXPECT_EQ(motion.dx, 7);
  EXPECT_EQ(motion.dy, -1);
  EXPECT_EQ(motion.wheel, 1);
  motion = input.TakeMouseMotion();
  EXPECT_EQ(motion.dx, 0);
  EXPECT_EQ(motion.dy, 0);
  EXPECT_EQ(motion.wheel, 0);

  EXPECT_EQ(input.GetPointerMode(), hid::kPointerFree);
  input.SetPointerMode(hid::kPointerLocked);
  EXPECT_EQ(input.GetPointerMode(), hid::kPointerLocked);
}

}  // namespace
}  // namespace qel::app
