// Keys to the title end to end over the guest fixture: a stand-in title
// thread runs the input update (the override, then the title's own) and reads
// user 0's pad through the platform's pad read every frame; the pad record the
// title gets is checked. No controller is plugged in unless a row says so.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "runtime/app/systems.h"
#include "runtime/app/testing/fake_ui_system.h"
#include "title/glyphs/layout_tracking.h"
#include "title/hooks/game_state.h"
#include "title/kbm/kbm.h"
#include "title/kbm/kbm_state.h"
#include "title/kbm/tests/title_frame.h"

namespace corvale::kbm {
namespace {

using guest::u32;
using qel::kernel::PadReading;

// Headless; `input_taken` stands for a panel taking the input.
struct FakeUI final : qel::app::testing::FakeUISystem {
  FakeUI() {
    headless = true;
    window_open = false;
  }
};

// Init receives this input system and the UI just once, so both are function statics that outlive
// each fixture. Keys held in them would carry over to the next test, which is why TearDown
// releases them.
qel::app::InputSystem& Input() {
  static qel::app::InputSystem input;
  return input;
}
FakeUI& UI() {
  static FakeUI ui;
  return ui;
}

class TitleFrameTest : public testing::TitleFrameFixture {
 protected:
  void SetUp() override {
    // The comma expression runs Init for the first test alone and then yields true. The kernel and
    // the pad record, in contrast, are made anew for each test by StartTitle.
    static const bool started = (void(Init(Input(), UI())), true);
    (void)started;
    StartTitle();
    GetKbmSettings().mode.Set("kbm");
  }
  void TearDown() override {
    Input().ReleaseAll();
    UI().input_taken = false;
    GetKbmSettings().mode.Reset();
    GetKbmSettings().walk_scale.Reset();
  }
};

TEST_F(TitleFrameTest, KeysReachTheTitleWithoutAController) {
  // The key is marked as pressed without ever being held down, so B must show in exactly one frame
  // and be gone in the next.
  MarkKeyPressed('E');  // tapped between two frames
  EXPECT_EQ(Frame(), 0u) << "user 0 reads connected";
  EXPECT_EQ(Pad().buttons, kPadB);
  EXPECT_EQ(Frame(), 0u);
  EXPECT_EQ(Pad().buttons, 0);

  Input().FeedKey('W', true);
  Input().FeedKey('A', true);
  Frame();
  // Two keys at once keep the stick on its circle: 32767 divided by the square root of 2 is about
  // 23170 on each axis, and A makes x negative.
  EXPECT_EQ(Pad().left_x, -23170);
  EXPECT_EQ(Pad().left_y, 23170);
  GetKbmSettings().walk_scale.Set(0.45);
  Input().FeedKey('Z', true);
  Frame();
  // Holding Z applies the walk scale to both axes: 23169.8 times 0.45 is about 10426.
  EXPECT_EQ(Pad().left_x, -10426);
  EXPECT_EQ(Pad().left_y, 10426);
}

// Each row is a run of frames: what happens before a frame, then the buttons
// and left stick of the pad record the title reads in it (user 0 always
// reads connected, with or without a controller).
TEST_F(TitleFrameTest, MenuRemapsWheelPulsesOppositeKeysAndUnplugging) {
  // The result code is not part of a step because it must be 0 in every frame. Stick values left
  // out of a step are expected to be 0.
  struct Step {
    std::function<void()> before;
    uint16_t buttons;
    int16_t left_x = 0;
    int16_t left_y = 0;
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
  };
  // The code and the direction are captured by value, since the returned function runs later, when
  // its step comes up, and these parameters are gone by then.
  const auto key = [](uint16_t code, bool down) { return [=] { Input().FeedKey(code, down); }; };
  const auto nothing = [] {};
  constexpr uint16_t kEscape = 0x1B;
  const PadReading plugged{kPadY, 0, 0, 100, 200, 0, 0};
  const Row rows[] = {
      {"two wheel notches down: d-pad left two frames, released two, then the next notch",
       {{[] { Input().FeedWheel(-2); }, kPadDpadLeft},
        {nothing, kPadDpadLeft},
        {nothing, 0},
        {nothing, 0},
        {nothing, kPadDpadLeft},
        {nothing, kPadDpadLeft},
        {nothing, 0}}},
      {"W and S cancel and still replace the pad's stick",
       {{[&] {
           pads.pad = plugged;
           // The pad holds its stick at 100, 200, yet the two keys cancelling out must give 0, 0
           // and not fall back to the pad. The pad's Y button still comes through.
           Input().FeedKey('W', true);
           Input().FeedKey('S', true);
         },
         kPadY, 0, 0}}},
      {"Escape at the front end presses B for each press, kept while a movie starts",
       {{[] { game_state::NoteMapLoaded(game_state::kFrontEndMap); }, 0},
        {key(kEscape, true), kPadB},
        {key(kEscape, false), 0},
        {key(kEscape, true), kPadB},
        {[] { game_state::MovieFrameHook(); }, kPadB},
        {key(kEscape, false), 0}}},
      {"Space on the title screen presses START",
       {{[] {
           glyphs::GetGlyphFlags().splash_shown = true;
           game_state::GameStateTickHook(1);
           Input().FeedKey(' ', true);
         },
         kPadStart}}},
      {"a pad unplugged while in use hands over to the keys",
       {{[&] {
           GetKbmSettings().mode.Set("auto");
           pads.pad = plugged;
           // The pad is set in two places, the platform's reading that the title gets and the
           // input system's own pad, so plugging and unplugging have to change both together.
           Input().SetFakePad(0, qel::hid::PadState{});
         },
         kPadY, 100, 200},
        {[&] {
           pads.pad.reset();
           Input().SetFakePad(0, std::nullopt);
         },
         0},
        {key('W', true), 0, 0, 32767}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Rows share one module state, so it is cleared first; otherwise a wheel pulse or a press
    // still running could show up in the first frame of the next row.
    ResetKbmStateForTesting();
    for (size_t i = 0; i < row.steps.size(); ++i) {
      SCOPED_TRACE(i);
      row.steps[i].before();
      EXPECT_EQ(Frame(), 0u);
      EXPECT_EQ(Pad().buttons, row.steps[i].buttons);
      EXPECT_EQ(Pad().left_x, row.steps[i].left_x);
      EXPECT_EQ(Pad().left_y, row.steps[i].left_y);
    }
    // This cleanup belongs in the loop because TearDown runs only after the last row. It also
    // undoes the map, splash flag and mode that single rows set.
    Input().ReleaseAll();
    Input().SetFakePad(0, std::nullopt);
    pads.pad.reset();
    GetKbmSettings().mode.Set("kbm");
    game_state::NoteMapLoaded("");
    glyphs::GetGlyphFlags().splash_shown = false;
    game_state::GameStateTickHook(0);
  }
}

TEST_F(TitleFrameTest, PadModeOrAPanelTakingTheInputLeaveTheTitlesPad) {
  pads.pad = PadReading{kPadY, 0, 0, 100, 200, 0, 0};
  struct Row {
    const char* what;
    const char* mode;
    bool taken;
  } rows[] = {{"mode pad", "pad", false}, {"a panel takes the input", "kbm", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    GetKbmSettings().mode.Set(r.mode);
    UI().input_taken = r.taken;
    Input().FeedKey('E', true);
    Input().FeedKey('W', true);
    EXPECT_EQ(Frame(), 0u);
    EXPECT_EQ(Pad().buttons, kPadY);
    EXPECT_EQ(Pad().left_y, 200);
  }
  // E and W are still held from the loop, so lifting the restrictions is enough for them to act: B
  // joins the pad's Y, and W's 32767 replaces the pad's 200.
  GetKbmSettings().mode.Set("kbm");
  UI().input_taken = false;
  Frame();
  EXPECT_EQ(Pad().buttons, kPadY | kPadB) << "merged with the pad";
  EXPECT_EQ(Pad().left_y, 32767);
}

TEST_F(TitleFrameTest, TheMouseTurnsTheGameplayCamera) {
  BindGuestBase(env.base());
  const u32 entry = MakeCamera(10.0f);
  GetKbmSettings().sensitivity.Set(0.01);

  // These 100 counts are dropped, not saved up. After the next 100 the heading is 9.0, one degree
  // down, where saved motion would have made it 8.0.
  Input().FeedMouseMotion(100, 0);
  Frame();
  EXPECT_EQ(Heading(entry), 10.0f) << "no gameplay camera ran";
  EXPECT_EQ(Input().GetPointerMode(), qel::hid::kPointerFree);

  RunCameraScript();
  Input().FeedMouseMotion(100, 0);
  Frame();
  EXPECT_EQ(Heading(entry), 9.0f);
  RunCameraScript();
  Frame();
  EXPECT_EQ(Input().GetPointerMode(), qel::hid::kPointerLocked);
  // TearDown does not reset the sensitivity, so the test does it itself.
  GetKbmSettings().sensitivity.Reset();
}

}  // namespace
}  // namespace corvale::kbm
