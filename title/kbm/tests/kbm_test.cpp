#include "title/kbm/kbm.h"

#include <gtest/gtest.h>

#include <array>

namespace corvale::kbm {
namespace {

BindingInput Key(uint16_t code) {
  BindingInput input;
  input.virtual_key = code;
  return input;
}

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
  EXPECT_EQ(BindingName(kBindingCount), "");
}

}  // namespace
}  // namespace corvale::kbm
