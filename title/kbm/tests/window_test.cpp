// Keyboard and mouse as a player meets them: a real window under a private X
// server (the desktop on Windows), keys and mouse sent with xdotool (SendInput
// on Windows), the window's events flowing into
// the input system as the application wires them, and the stand-in title
// frame reading user 0's pad and turning the camera. No controller is
// plugged in.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "runtime/app/systems.h"
#include "runtime/app/testing/xdotool.h"
#include "runtime/app/testing/xvfb.h"
#include "runtime/app/ui_system.h"
#include "title/kbm/kbm.h"
#include "title/kbm/kbm_state.h"
#include "title/kbm/tests/title_frame.h"

namespace corvale::kbm {
namespace {

constexpr char kWindowName[] = "corvale kbm window test";

// The application's path for window events: they go into the input system;
// the mouse motion they carry is summed for the checks.
class InputFeed final : public qel::ui::IUIEventListener {
 public:
  explicit InputFeed(qel::app::InputSystem& input) : input_(input) {}
  void OnUIEvent(const qel::ui::UIEvent& event) override {
    input_.FeedEvent(event);
    if (event.kind == qel::ui::kUIMouseMove) {
      dx += static_cast<int32_t>(event.dx);
      dy += static_cast<int32_t>(event.dy);
    }
  }
  int32_t dx = 0;
  int32_t dy = 0;

 private:
  qel::app::InputSystem& input_;
};

using qel::app::testing::Xdotool;

class KbmWindowTest : public testing::TitleFrameFixture {
 protected:
  static void SetUpTestSuite() { display_.Start(); }
  static void TearDownTestSuite() { display_.Stop(); }

  void SetUp() override {
    if (const std::string missing = display_.Missing(); !missing.empty()) GTEST_SKIP() << missing;
    if (const std::string missing = qel::app::testing::XdotoolMissing(); !missing.empty()) GTEST_SKIP() << missing;
    ASSERT_TRUE(ui_.GetSettings().fullscreen.SetText(qel::kLayerPlayer, "false"));
    ui_.Start(kWindowName);
    ASSERT_TRUE(ui_.IsWindowOpen());
    feed_guard_ = ui_.AddListener(feed_);
    ASSERT_TRUE(Init(input_, ui_));
    ResetKbmStateForTesting();
    ASSERT_TRUE(GetKbmSettings().mode.SetFromCode("auto"));
    StartTitle();
    BindGuestBase(env.base());
    ASSERT_EQ(Xdotool(std::string("search --name '") + kWindowName + "' windowfocus --sync"), 0);
    ASSERT_TRUE(FramesUntil([this] { return ui_.HasFocus(); })) << "the window never got the focus";
  }
  void TearDown() override {
    if (!ui_.IsWindowOpen()) return;
    Stop();
    feed_guard_.Reset();
    ui_.Stop();
    GetKbmSettings().mode.Reset();
    GetKbmSettings().sensitivity.Reset();
  }

  // One pass of the application's loop: the window's events, the pointer
  // mode the module asked for, a drawn frame, then one title frame.
  void AppFrame() {
    ui_.PumpEvents();
    ui_.SetPointerLocked(input_.GetPointerMode() == qel::hid::kPointerLocked);
    ui_.DrawFrame();
    if (before_title_frame_) before_title_frame_();
    connected_ = Frame() == 0;
  }
  // Runs frames until `done` holds after one, for at most five seconds.
  bool FramesUntil(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < give_up) {
      AppFrame();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  static inline qel::app::testing::SuiteDisplay display_;
  qel::app::InputSystem input_;
  qel::app::UISystem ui_;
  InputFeed feed_{input_};
  qel::UniqueGuard feed_guard_;
  std::function<void()> before_title_frame_;
  bool connected_ = false;  // user 0 read connected in the last frame
};

TEST_F(KbmWindowTest, KeysWheelAndButtonsOnTheXServerPressTheBindings) {
  // A tap of E (b): pressed in a frame, then let go.
  ASSERT_EQ(Xdotool("key e"), 0);
  EXPECT_FALSE(connected_) << "no controller and no key yet";
  EXPECT_TRUE(FramesUntil([this] { return connected_ && Pad().buttons == kPadB; }));
  EXPECT_TRUE(FramesUntil([this] { return Pad().buttons == 0; }));
  EXPECT_TRUE(IsKbmActive()) << "the keys made keyboard and mouse the device in use";

  struct Row {
    const char* what;
    const char* press;
    const char* release;
    uint16_t buttons;
    uint8_t right_trigger;
    int16_t left_x;
    int16_t left_y;
  } rows[] = {
      {"W and A held", "keydown w keydown a", "keyup w keyup a", 0, 0, -23170, 23170},
      {"Shift held (lb)", "keydown shift", "keyup shift", kPadLeftShoulder, 0, 0, 0},
      {"the left button held (rt)", "mousedown 1", "mouseup 1", 0, 255, 0, 0},
      {"a wheel notch down (d-pad left)", "click 5", "", kPadDpadLeft, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(Xdotool(row.press), 0);
    EXPECT_TRUE(FramesUntil([&] {
      return connected_ && Pad().buttons == row.buttons && Pad().right_trigger == row.right_trigger && Pad().left_x == row.left_x &&
             Pad().left_y == row.left_y;
    }));
    if (*row.release != '\0') {
      ASSERT_EQ(Xdotool(row.release), 0);
    }
    EXPECT_TRUE(FramesUntil([this] {
      return Pad().buttons == 0 && Pad().right_trigger == 0 && Pad().left_x == 0 && Pad().left_y == 0;
    })) << "let go";
  }
}

TEST_F(KbmWindowTest, MouseMotionTurnsTheGameplayCameraWithThePointerLocked) {
  GetKbmSettings().sensitivity.Set(0.01);
  const guest::u32 entry = MakeCamera(10.0f);
  before_title_frame_ = [this] { RunCameraScript(); };  // the gameplay camera runs every frame
  ASSERT_EQ(Xdotool(std::string("search --name '") + kWindowName + "' mousemove --window %1 200 200"), 0);
  ASSERT_EQ(Xdotool("key e"), 0);  // keyboard and mouse in use
  EXPECT_TRUE(FramesUntil([this] { return input_.GetPointerMode() == qel::hid::kPointerLocked; }));

  // Right turns the heading down, left turns it back up, 0.01 degrees a count.
  const float start = Heading(entry);
  feed_.dx = 0;
  ASSERT_EQ(Xdotool("mousemove_relative -- 40 0"), 0);
  ASSERT_TRUE(FramesUntil([&] { return Heading(entry) < start; })) << "the camera never turned right";
  AppFrame();
  ASSERT_GT(feed_.dx, 0);
  EXPECT_NEAR(Heading(entry), start - 0.01 * feed_.dx, 1e-3);

  const float turned = Heading(entry);
  feed_.dx = 0;
  ASSERT_EQ(Xdotool("mousemove_relative -- -20 0"), 0);
  ASSERT_TRUE(FramesUntil([&] { return Heading(entry) > turned; })) << "the camera never turned left";
  AppFrame();
  ASSERT_LT(feed_.dx, 0);
  EXPECT_NEAR(Heading(entry), turned - 0.01 * feed_.dx, 1e-3);
}

}  // namespace
}  // namespace corvale::kbm
