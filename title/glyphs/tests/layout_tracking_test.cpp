#include "title/glyphs/layout_tracking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "title/hooks/guest_call.h"

namespace corvale::glyphs {
namespace {

using dialog_ops::DialogOp;
using guest::u32;

TEST(DialogKindOfTextTest, LayoutAndSplashAreFoundByTheirNames) {
  const struct {
    std::string_view text;
    DialogKind kind;
  } cases[] = {
      {"DG_Splash", kSplashDialog},
      {"show DG_Splash now", kSplashDialog},
      {"dialog [DG_Splash]", kSplashDialog},
      {"dialog:DG_Splash", kSplashDialog},
      {"DG_SplashScreen", kOtherDialog},
      {"DG_Splash_2", kOtherDialog},
      {"MyDG_Splash", kOtherDialog},
      {"_DG_Splash", kOtherDialog},
      {"DG_Splash2", kOtherDialog},
      {"DG_SplashA then DG_Splash", kSplashDialog},  // a later occurrence qualifies
      {"ControllerLayout", kLayoutDialog},           // exactly 16 characters
      {"DG_ControllerLayout", kLayoutDialog},
      {"ControllerLayou", kOtherDialog},
      {"ControllerLayout DG_Splash", kLayoutDialog},
      {"DG_MainMenu", kOtherDialog},
      {"", kOtherDialog},
  };
  for (const auto& c : cases) EXPECT_EQ(DialogKindOfText(c.text), c.kind) << c.text;
}

class LayoutTrackingTest : public guest::testing::GuestTest {
 protected:
  LayoutTrackingTest() { ResetLayoutTrackingForTesting(); }
  ~LayoutTrackingTest() override { ResetLayoutTrackingForTesting(); }

  // A describe method that writes `text`; returns its fake.
  guest::testing::FakeFunction& Describer(std::string text) {
    return env.AddFake(text).Does(
        [text](guest::PPCContext& c, guest::u8* b) { std::memcpy(b + c.r4.u32, text.c_str(), text.size() + 1); });
  }
  // An op object (80 bytes) whose virtual table holds `describe` at +96.
  u32 Op(u32 describe) {
    const u32 object = env.Alloc(80);
    g.Write<u32>(object, Vtable(describe));
    return object;
  }
  u32 Vtable(u32 describe) {
    const u32 vtable = env.Alloc(128);
    g.Write<u32>(vtable + title::hooks::kDescribeSlotOffset, describe);
    return vtable;
  }
  bool Show(u32 op) { return OnDialogOp(DialogOp::kShow, op, ctx, base); }
  bool Hide(u32 op) { return OnDialogOp(DialogOp::kHide, op, ctx, base); }
  static bool Layout() { return GetGlyphFlags().layout_shown.load(); }
};

TEST_F(LayoutTrackingTest, ShowsSetTheFlagsAndOnlyTheLayoutsHideClearsIt) {
  qel::testing::LogCapture log;
  const u32 layout = Op(Describer("DialogShow 'UI_ControllerLayout'").address());
  const u32 splash = Op(Describer("DialogShow 'DG_Splash'").address());
  const u32 menu = Op(Describer("DialogShow 'DG_MainMenu'").address());

  EXPECT_FALSE(Show(layout)) << "the listener never consumes an op";
  EXPECT_TRUE(Layout());
  EXPECT_FALSE(IsSplashShown());
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: show op", "'DialogShow 'UI_ControllerLayout''"}), 1);

  EXPECT_FALSE(Hide(menu));
  EXPECT_TRUE(Layout()) << "hiding another dialog leaves the layout up";
  EXPECT_FALSE(Hide(layout));
  EXPECT_FALSE(Layout());

  Show(splash);
  EXPECT_TRUE(IsSplashShown());
  Show(layout);
  EXPECT_TRUE(Layout());
  EXPECT_FALSE(IsSplashShown()) << "another dialog shown clears the splash";
  Show(menu);
  EXPECT_FALSE(Layout());
  EXPECT_FALSE(IsSplashShown());
  EXPECT_EQ(log.Count(3, {"'DialogShow 'DG_MainMenu''"}), 0) << "other dialogs are logged only with debug_log";
}

TEST_F(LayoutTrackingTest, AnOpIsDescribedOnceUntilItsBytesChange) {
  auto& splash = Describer("DG_Splash");
  auto& layout = Describer("ControllerLayout screen");
  const u32 op = Op(splash.address());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ClassifyDialogOp(ctx, base, op, "show"), kSplashDialog);
  EXPECT_EQ(splash.calls().size(), 1u);

  // The object reused for another dialog: a new virtual table.
  g.Write<u32>(op, Vtable(layout.address()));
  EXPECT_EQ(ClassifyDialogOp(ctx, base, op, "show"), kLayoutDialog);
  EXPECT_EQ(layout.calls().size(), 1u);
  // A change anywhere in the first 72 bytes counts; past them it does not.
  g.Write<u32>(op + 68, 1);
  ClassifyDialogOp(ctx, base, op, "show");
  EXPECT_EQ(layout.calls().size(), 2u);
  g.Write<u32>(op + 72, 1);
  ClassifyDialogOp(ctx, base, op, "show");
  EXPECT_EQ(layout.calls().size(), 2u);
}

TEST_F(LayoutTrackingTest, ADescribeMethodNothingIsBoundAtGivesNoText) {
  const u32 op = Op(guest::kCodeBase + 0x40);  // inside the code, nothing bound there
  EXPECT_EQ(ClassifyDialogOp(ctx, base, op, "show"), kOtherDialog);
  EXPECT_TRUE(env.traps().empty());
}

TEST_F(LayoutTrackingTest, BBackAndStartLeaveTheLayoutAndANot) {
  qel::testing::LogCapture log;
  const struct {
    uint32_t user;
    bool connected;
    uint16_t held;  // before
    uint16_t now;
    bool stays;
  } cases[] = {
      {0, true, 0, kPadA, true},     {0, true, 0, kPadB, false},
      {0, true, 0, kPadBack, false}, {0, true, 0, kPadStart | kPadA, false},
      {0, true, kPadB, kPadB, true},  // held since before: not newly pressed
      {1, true, 0, kPadB, true},      // other users are not watched
      {0, false, 0, kPadB, true},     // nor user 0 unplugged
  };
  for (const auto& c : cases) {
    ResetLayoutTrackingForTesting();
    PadState state;
    bool connected = true;
    state.buttons = c.held;
    WatchLayoutButtons(0, state, connected);
    GetGlyphFlags().layout_shown = true;
    state.buttons = c.now;
    connected = c.connected;
    const PadState before = state;
    WatchLayoutButtons(c.user, state, connected);
    EXPECT_EQ(Layout(), c.stays) << c.user << " " << c.now;
    EXPECT_EQ(state, before);
    EXPECT_EQ(connected, c.connected);
  }
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: Controller Layout left (button 2000)"}), 1);
  EXPECT_EQ(log.Count(3, {"corvale_glyphs: Controller Layout left (button 0010)"}), 1) << "A is not in the mask";
}

}  // namespace
}  // namespace corvale::glyphs
