/*
 * Checks the module's settings and bindings, then its life from Init to Stop and back. The first
 * tests resolve binding ids to keys and mode strings to numbers without starting the module. The
 * last one starts it, runs the input update on a second thread and stops it in the middle, as the
 * title may keep calling the update. The module's state and the mode setting are global, so that
 * test also cleans up after itself.
 */
#include "title/kbm/kbm.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/app/testing/fake_ui_system.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/script_op_state.h"
#include "title/kbm/input_update.h"
#include "title/kbm/kbm_state.h"

namespace corvale::kbm {
namespace {

BindingInput Key(uint16_t code) {
  BindingInput input;
  input.virtual_key = code;
  return input;
}

// Leaves the rows empty apart from walk and a, so a key found on lb or l3 must come from a
// modifier setting.
class KbmBindingsTest : public ::testing::Test {
 protected:
  KbmBindingsTest() {
    for (size_t i = 0; i < kBindingCount; ++i) rows_[i] = {BindingName(i), "", "help"};
    rows_[kBindLb].default_keys = "";
    rows_[kBindWalk].default_keys = "Z";
    rows_[kBindA].default_keys = "Space,Return";
    set_ = std::make_unique<qel::hid::KeyBindingSet>("test_keys", rows_);
  }
  std::array<qel::hid::KeyBindingRow, kBindingCount> rows_;
  std::unique_ptr<qel::hid::KeyBindingSet> set_;
  KbmSettings settings_;
};

// The binding's own keys come first and the modifier keys follow, so the order in the expected
// vectors matters. Moving Shift to walk leaves lb empty, because a modifier belongs to one binding
// at a time.
TEST_F(KbmBindingsTest, ModifierSettingsAddTheirKeyToTheNamedBindingOnly) {
  // Defaults: Shift sprints (lb), Ctrl crouches (l3), Alt walks.
  EXPECT_EQ(BindingInputs(set_.get(), settings_, kBindLb), std::vector<BindingInput>{Key(kVirtualKeyShift)});
  EXPECT_EQ(BindingInputs(set_.get(), settings_, kBindL3), std::vector<BindingInput>{Key(kVirtualKeyCtrl)});
  EXPECT_EQ(BindingInputs(set_.get(), settings_, kBindWalk),
            (std::vector<BindingInput>{Key('Z'), Key(kVirtualKeyAlt)}));
  EXPECT_EQ(BindingInputs(set_.get(), settings_, kBindA), (std::vector<BindingInput>{Key(0x20), Key(0x0D)}));

  ASSERT_TRUE(settings_.shift.SetFromCode("walk"));
  ASSERT_TRUE(settings_.alt.SetFromCode("none"));
  EXPECT_TRUE(BindingInputs(set_.get(), settings_, kBindLb).empty());
  EXPECT_EQ(BindingInputs(set_.get(), settings_, kBindWalk),
            (std::vector<BindingInput>{Key('Z'), Key(kVirtualKeyShift)}));

  // Without a binding set only the modifier keys are left; ids past the end have none.
  ASSERT_TRUE(settings_.ctrl.SetFromCode("walk"));
  EXPECT_EQ(BindingInputs(nullptr, settings_, kBindWalk),
            (std::vector<BindingInput>{Key(kVirtualKeyShift), Key(kVirtualKeyCtrl)}));
  EXPECT_TRUE(BindingInputs(set_.get(), settings_, kBindingCount).empty());
}

// The numbers are 0 for auto, 1 for kbm and 2 for pad. A refused value leaves the earlier mode in
// place.
TEST(KbmModeTest, OnlyExactKbmAndPadLeaveAuto) {
  KbmSettings settings;
  EXPECT_EQ(KbmMode(settings), 0);
  ASSERT_TRUE(settings.mode.SetFromCode("kbm"));
  EXPECT_EQ(KbmMode(settings), 1);
  ASSERT_TRUE(settings.mode.SetFromCode("pad"));
  EXPECT_EQ(KbmMode(settings), 2);
  EXPECT_FALSE(settings.mode.SetFromCode("Pad"));  // refused by the setting's list
  EXPECT_EQ(KbmMode(settings), 2);
}

TEST(KbmBindingTableTest, NamesFollowTheModifierChoices) {
  EXPECT_EQ(BindingName(kBindA), "a");
  EXPECT_EQ(BindingName(kBindLb), "lb");
  EXPECT_EQ(BindingName(kBindWalk), "walk");
  // kBindingCount is one past the last id and yields an empty name.
  EXPECT_EQ(BindingName(kBindingCount), "");
}

// Runs `frame` until `done` or five seconds pass; whether `done` came.
template <typename Done>
bool RunUntil(Done done) {
  // The limit turns a stuck update into a failed check instead of a test that never ends.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(KbmStopTest, StopWhileTheTitleRunsTheUpdateLeavesNothingBehind) {
  qel::app::InputSystem input;
  qel::app::testing::FakeUISystem ui;
  ASSERT_TRUE(GetKbmSettings().mode.SetFromCode("kbm"));
  ASSERT_TRUE(Init(input, ui));
  // Counted after the first Init, so that the second one can be shown to add no further entry to
  // the chain.
  const size_t filters = GetPadFilters().size();

  // The gameplay camera ran in the last two frames: the pointer is locked.
  input.FeedKey('E', true);
  for (int i = 0; i < 2; ++i) {
    title::hooks::NoteGameplayCameraRead();
    RunKbmInputUpdate(1);
  }
  ASSERT_EQ(input.GetPointerMode(), qel::hid::kPointerLocked);
  ASSERT_EQ(GetKbmInjection().buttons, kPadB);

  std::atomic<bool> quit{false};
  std::atomic<uint32_t> frames{0};
  // Plays the title's thread. It uses quit and frames by reference and must be joined before they
  // go out of scope.
  std::thread title([&] {
    while (!quit.load()) {
      RunKbmInputUpdate(1);
      frames.fetch_add(1);
    }
  });
  // Waits until the update is really running, so that Stop meets it at work. EXPECT is used while
  // the thread lives, since an ASSERT would return early and destroy a joinable thread, which ends
  // the process.
  EXPECT_TRUE(RunUntil([&] { return frames.load() >= 3; }));
  MarkKeyPressed('Q');  // pending when the module stops
  Stop();
  const KbmInjection after_stop = GetKbmInjection();
  const uint32_t at_stop = frames.load();
  // The first frame counted here may have begun before the stop; waiting for three makes sure that
  // later ones ran entirely after it.
  EXPECT_TRUE(RunUntil([&] { return frames.load() >= at_stop + 3; })) << "the update goes on without the module";
  quit = true;
  title.join();

  EXPECT_FALSE(after_stop.active);
  EXPECT_EQ(input.GetPointerMode(), qel::hid::kPointerFree);
  EXPECT_EQ(GetBindings(), nullptr);
  PadState state{};
  bool connected = false;
  KbmPadFilter(0, state, connected);
  EXPECT_FALSE(connected) << "no injection reaches the title";
  EXPECT_EQ(state.buttons, 0);

  // Started again: one place in the filter chain, fresh bindings, and the key
  // pressed before the stop is gone.
  ASSERT_TRUE(Init(input, ui));
  EXPECT_NE(GetBindings(), nullptr);
  EXPECT_EQ(GetPadFilters().size(), filters);
  // 'E' has been held since the first start. Once it is released, an empty button mask proves that
  // the pending 'Q' did not survive the stop.
  input.ReleaseAll();
  RunKbmInputUpdate(1);
  EXPECT_EQ(GetKbmInjection().buttons, 0);
  EXPECT_TRUE(GetKbmInjection().active);
  Stop();
  GetKbmSettings().mode.Reset();
  // Takes the counted camera reads so that a later test does not start with them.
  title::hooks::TakeGameplayCameraReads();
}

}  // namespace
}  // namespace corvale::kbm
