/*
 * Feeds an InputSystem by hand and checks what it reports, with no real keyboard, mouse or pad.
 * The first tests cover held state, which lasts until it is released, and motion, which adds up
 * until it is taken. The capture tests run tables of small steps against a clock kept by the test,
 * polling after each step, so a hold of 800 ms takes no real time. The last test reads back what a
 * fake pad kept of the vibration sent to it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/app/input_driver.h"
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
  // Just the sided codes 0xA1 and 0xA4 were fed, yet the side-neutral codes 0x10 and 0x12 read as
  // down. 0x11 stays up because no Ctrl key was fed.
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
  // Codes outside the key range, here 0 and 300, are dropped on the way in and read as up on the
  // way out, so neither call may fail on them.
  input.FeedKey(0, true);
  input.FeedKey(300, true);
  EXPECT_FALSE(input.IsKeyDown(0));
  EXPECT_FALSE(input.IsKeyDown(300));

  // Left Alt and two mouse buttons are still down at this point, so the zero modifiers below come
  // from this call and not from earlier releases.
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
  // Taking returns the sums and starts them again from zero: dx 3+4=7, dy -2+1=-1, wheel 1+1-1=1.
  // The second take therefore finds nothing.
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

namespace qel::app {
namespace {

// One step of a capture: a key (virtual-key code) going down or up, a wheel
// notch, or a pad state of user 0, then a poll `ms` later.
struct CaptureStep {
  // Selects which of the fields below the step loop reads; the others keep their defaults, so each
  // helper sets just its own.
  enum Kind { kKey, kWheel, kPad, kWait } kind;
  uint16_t key = 0;
  bool down = false;
  int32_t wheel = 0;
  hid::PadState pad{};
  int64_t ms = 0;
};

CaptureStep Key(uint16_t key, bool down) { return {.kind = CaptureStep::kKey, .key = key, .down = down}; }
CaptureStep Wheel(int32_t notches) { return {.kind = CaptureStep::kWheel, .wheel = notches}; }
CaptureStep Pad(hid::PadState pad) { return {.kind = CaptureStep::kPad, .pad = pad}; }
CaptureStep Wait(int64_t ms) { return {.kind = CaptureStep::kWait, .ms = ms}; }

TEST(InputCaptureTest, GivesTheNextInputOrEndsOnTheCancelGesture) {
  struct Case {
    const char* what;
    // Fed before the capture begins. Such a key still counts as a modifier for a later key, but
    // its own repeat or release is not given as the input.
    std::vector<uint16_t> held_at_start;
    std::vector<CaptureStep> steps;
    std::optional<uint8_t> kind;  // of the input given, none when nothing
    // Compared when an input is given. A pad input, kind 2, is expected to have an empty name.
    std::string name;
    bool ended;
  };
  const Case cases[] = {
      {"a key", {}, {Key('F', true)}, 0, "F", false},
      {"a key with Shift held", {}, {Key(0xA0, true), Key('F', true)}, 0, "Shift+F", false},
      {"Shift alone, let go", {}, {Key(0xA1, true), Key(0xA1, false)}, 0, "Shift", false},
      {"Shift held from before", {0xA0}, {Key('G', true)}, 0, "Shift+G", false},
      {"a mouse button", {}, {Key(0x02, true)}, 0, "RMB", false},
      {"the wheel", {}, {Wheel(-2)}, 1, "WheelDown", false},
      {"Escape tapped", {}, {Key(0x1B, true), Wait(799), Key(0x1B, false)}, 0, "Escape", false},
      {"Escape held", {}, {Key(0x1B, true), Wait(800)}, std::nullopt, "", true},
      {"a key held from before, let go and repeated", {'W'}, {Key('W', true), Key('W', false)}, std::nullopt, "",
       false},
      {"pad A", {}, {Pad({.buttons = 0x1000})}, 2, "", false},
      {"pad X is no input", {}, {Pad({.buttons = 0x4000}), Wait(900)}, std::nullopt, "", false},
      {"both triggers held", {}, {Pad({.left_trigger = 255, .right_trigger = 255}), Wait(400), Wait(400)},
       std::nullopt, "", true},
      {"both triggers let go early", {}, {Pad({.left_trigger = 255, .right_trigger = 255}), Wait(700),
       Pad({.left_trigger = 255}), Wait(700)}, std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InputSystem input;
    // Gives user 0 a pad at rest before the capture starts, so the pad steps begin from no buttons
    // and no trigger pressure.
    input.SetFakePad(0, hid::PadState{});
    for (uint16_t key : c.held_at_start) input.FeedKey(key, true);
    // The hold lasts 800 ms: Escape let go after 799 is an input, while at 800 it ends the
    // capture. The mask 0x3000 includes the 0x1000 of the pad A case but not the 0x4000 of pad X.
    std::unique_ptr<hid::IInputCapture> capture = input.BeginInputCapture({800, 0x3000});
    ASSERT_NE(capture, nullptr);
    capture->Start();
    // Nanoseconds, so Wait(800) adds 800,000,000. Just the wait steps move the clock.
    int64_t now = 5'000'000'000;
    std::optional<hid::CapturedInput> given;
    for (const CaptureStep& step : c.steps) {
      switch (step.kind) {
        case CaptureStep::kKey: input.FeedKey(step.key, step.down); break;
        case CaptureStep::kWheel: input.FeedWheel(step.wheel); break;
        case CaptureStep::kPad: input.SetFakePad(0, step.pad); break;
        case CaptureStep::kWait: now += step.ms * 1'000'000; break;
      }
      // Polling after every step lets the capture see a press at the time it happens. Triggers
      // held through 400+400 ms reach the limit, while 700 ms, a release of one, and 700 more do
      // not. The first input given is kept and polling stops there.
      if (!given) given = capture->Poll(now);
    }
    EXPECT_EQ(given.has_value(), c.kind.has_value());
    if (given && c.kind) {
      EXPECT_EQ(given->kind, *c.kind);
      EXPECT_EQ(input.GetCapturedInputName(*given), c.name);
    }
    EXPECT_EQ(capture->HasEnded(), c.ended);
  }
}

TEST(InputCaptureTest, OutlivesItsInputSystem) {
  std::unique_ptr<hid::IInputCapture> capture;
  {
    InputSystem input;
    capture = input.BeginInputCapture({});
    capture->Start();
  }
  // The input system is gone by now, so the capture must notice that and give nothing instead of
  // reaching into it. Destroying the capture afterwards must work as well.
  EXPECT_FALSE(capture->Poll(0).has_value());
  capture.reset();
}

TEST(InputSystemPadsTest, AFakePadKeepsItsVibration) {
  InputSystem input;
  const hid::PadVibration strong{40000, 1000};
  EXPECT_FALSE(input.SetVibration(0, strong)) << "no pad";
  input.SetFakePad(0, hid::PadState{});
  EXPECT_TRUE(input.SetVibration(0, strong));
  EXPECT_TRUE(input.SetVibration(0, hid::PadVibration{}));
  // The fake keeps the latest strengths, here the zeros of the second call, and counts accepted
  // calls: the one refused before the pad existed is left out, hence 2.
  const InputSystem::FakeVibration kept = input.GetFakeVibration(0);
  EXPECT_EQ(kept.left, 0);
  EXPECT_EQ(kept.right, 0);
  EXPECT_EQ(kept.count, 2u);
}

}  // namespace
}  // namespace qel::app
