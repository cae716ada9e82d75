/*
 * Tests how a pad script's text becomes a list of presses, and how those presses are written over
 * the pad records the title has just read. The fixture replaces the monotonic clock with a
 * variable that PollOnce moves on by one 60 Hz step, so the timings come out the same on every
 * run. A test sets the script or calls InjectButtons, then Run polls all four users and returns
 * the polls in which the active pad's record changed. Tests that share a fixture object's poll
 * time line measure from the start of their own Run.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "title/hooks/game_state.h"
#include "title/hooks/input_hooks.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/pad_inject.h"
#include "title/hooks/system_hooks.h"
#include "guest/core/title_data.h"

namespace corvale::pad_inject {
namespace {

using guest::s32;
using guest::u32;
using title::hooks::GuestPadRecord;

TEST(PadScriptTest, ItemsReadAsTimeNameAndPolls) {
  struct Row {
    std::string_view item;
    std::optional<PressEntry> entry;
  };
  // An item without "/polls" gets 2 polls, as "3:start" shows. Numbers are read by their longest
  // valid prefix: " +1.5e0x" gives 1.5 and " -3z" gives -3, while text with no number at all, a
  // non-finite time or a poll count such as 99999999999, which does not fit 32 bits, refuses the
  // item. The name must match exactly.
  const Row rows[] = {
      {"3:start", PressEntry{3.0, 0x10, 2}},
      {"2:ls_up/30", PressEntry{2.0, kLeftStickUp, 30}},
      {" +1.5e0x:rs_right/ -3z", PressEntry{1.5, kRightStickRight, -3}},
      {"0.25:lt/0", PressEntry{0.25, kLeftTrigger, 0}},
      {"3: start", std::nullopt},   // names are not trimmed
      {"3:select", std::nullopt},
      {"3:A", std::nullopt},        // case-sensitive
      {"3:rs_rightx", std::nullopt},
      {"3", std::nullopt},
      {"3:", std::nullopt},
      {"nan:a", std::nullopt},      // would never come due
      {"inf:a", std::nullopt},
      {"-inf:a", std::nullopt},
      {"soon:a", std::nullopt},
      {"1:a/many", std::nullopt},
      {"1:a/99999999999", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(ParsePressItem(row.item), row.entry) << row.item;

  qel::testing::LogCapture log;
  // One unreadable item does not spoil the list: two of the three are dropped with a level 4 line
  // each, and "1:a" stays.
  EXPECT_EQ(ParsePadScript("3: start,3:select,1:a"), (std::vector<PressEntry>{{1.0, 0x1000, 2}}));
  EXPECT_EQ(log.Count(4, {"corvale_debug: pad_script: cannot read '3: start'"}), 1);
  EXPECT_EQ(log.Count(4, {"corvale_debug: pad_script: cannot read '3:select'"}), 1);
  EXPECT_TRUE(ParsePadScript("").empty());
  // Still the two lines from above, so an empty script is not reported as unreadable.
  EXPECT_EQ(log.Lines().size(), 2u);
}

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }
// Integer division gives 16,666,666 ns, about 0.67 ns short of 1/60 s, which is why the tests
// compare poll spacing with a tolerance of 1e-9 s.
constexpr int64_t kPollNs = 1'000'000'000 / 60;

struct Poll {
  double seconds;  // since the first poll
  uint16_t buttons;
  s32 left_y;
  uint8_t left_trigger;
};

class PadInjectTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    SetMonotonicClockForTesting(&FakeClock);
    title::hooks::InstallHookSites();
    ResetForTesting();
    // The clock does not start at 0, so a script time has to count from the first poll: taken as
    // an absolute time, "3:start" would already be due here.
    g_now = 5'000'000'000;
    // Four records of 48 bytes, one per user; Record and PollOnce use the same stride.
    records = env.Alloc(48 * 4);
  }
  void TearDown() override {
    SetMonotonicClockForTesting(nullptr);
    // The script setting is not part of the fixture, so it is emptied here to keep presses out of
    // the next test.
    ASSERT_TRUE(GetPadInjectSettings().pad_script.Set(std::string()).has_value());
  }
  void Script(const std::string& text) { ASSERT_TRUE(GetPadInjectSettings().pad_script.Set(text).has_value()); }
  GuestPadRecord& Record(u32 user) { return g.At(guest::Ptr<GuestPadRecord>(records + 48 * user)); }
  // One frame of the title's pad read: users 0-3, each record as the read left it.
  void PollOnce() {
    for (u32 user = 0; user < 4; ++user) {
      // Each record is rebuilt before the hook runs, so a change seen afterwards comes from this
      // poll and not from the one before.
      Record(user) = GuestPadRecord{};
      Record(user).buttons = kTitleButtons;
      guest::PadPollSites(ctx, base, records + 48 * user, user);
    }
    // The clock moves after all four users are polled, so the four reads of a frame see the same
    // time.
    g_now += kPollNs;
  }
  // Polls at 60 Hz for `seconds`; the polls in which the active pad was changed.
  std::vector<Poll> Run(double seconds, u32 active_user = 0) {
    std::vector<Poll> changed;
    const int64_t start = g_now;
    // The loop runs while the elapsed time is below the limit: for 0.1 s, six steps make
    // 99,999,996 ns, so a seventh poll still runs.
    while (g_now - start < static_cast<int64_t>(seconds * 1e9)) {
      const double at = static_cast<double>(g_now - start) / 1e9;
      PollOnce();
      for (u32 user = 0; user < 4; ++user) {
        const GuestPadRecord& r = Record(user);
        // Compares the buttons, left_y and left_trigger. A right stick press does not show up in
        // the result, so the test for it reads the record itself.
        const bool touched = r.buttons != kTitleButtons || r.left_y != 0 || r.left_trigger != 0;
        if (touched && user != active_user) ADD_FAILURE() << "user " << user << " changed at " << at;
        if (touched && user == active_user) changed.push_back({at, r.buttons, r.left_y, r.left_trigger});
      }
    }
    return changed;
  }
  // Set in every record before the hook, so the results show that a press is added to the title's
  // buttons: 0x0200 with 0x0010 gives 0x0210.
  static constexpr uint16_t kTitleButtons = 0x0200;
  u32 records = 0;
  qel::testing::LogCapture log;
};

TEST_F(PadInjectTest, ScriptedPressesStartInOrderAndLastTheirPolls) {
  Script("3:start,6:a");
  const std::vector<Poll> changed = Run(7.0);
  // Two presses of the default 2 polls each.
  ASSERT_EQ(changed.size(), 4u);
  EXPECT_EQ(changed[0].buttons, 0x0210);
  EXPECT_EQ(changed[1].buttons, 0x0210);
  EXPECT_GE(changed[0].seconds, 3.0);
  // The press starts in the first poll at or after its time. Poll 180 is at 2.99999988 s, just too
  // early, so START begins at poll 181, at about 3.0166665 s.
  EXPECT_LT(changed[0].seconds, 3.0 + 1.0 / 60);
  EXPECT_NEAR(changed[1].seconds - changed[0].seconds, 1.0 / 60, 1e-9);
  EXPECT_EQ(changed[2].buttons, 0x1200);
  EXPECT_GE(changed[2].seconds, 6.0);
  EXPECT_EQ(log.Count(3, {"corvale_debug: pad_script t=3.0s press 0010"}), 1);
  EXPECT_EQ(log.Count(3, {"corvale_debug: pad_script t=6.0s press 1000"}), 1);
}

TEST_F(PadInjectTest, AStickPressHoldsForItsPollsAndLeavesTheButtons) {
  Script("2:ls_up/30");
  const std::vector<Poll> changed = Run(3.0);
  // 30 polls take half a second, so the press that starts at 2 s ends well inside the 3 s run.
  ASSERT_EQ(changed.size(), 30u);
  for (const Poll& poll : changed) {
    EXPECT_EQ(poll.left_y, 0x7FFF);
    EXPECT_EQ(poll.buttons, kTitleButtons);
  }
  EXPECT_EQ(log.Count(3, {"press 40000"}), 1) << "a mask above 16 bits prints whole";
}

TEST_F(PadInjectTest, ALaterItemWaitsForTheOneBefore) {
  // Items are taken in the order of the text, not by time. B has been due since 1 s, but waits for
  // A at 5 s and then follows it without a gap.
  Script("nan:lt,5:a,1:b");  // the unreadable item holds nothing back
  const std::vector<Poll> changed = Run(6.0);
  ASSERT_EQ(changed.size(), 4u);
  EXPECT_EQ(changed[0].buttons, 0x1200);
  EXPECT_EQ(changed[1].buttons, 0x1200);
  EXPECT_EQ(changed[2].buttons, 0x2200);
  EXPECT_EQ(changed[3].buttons, 0x2200);
  EXPECT_GE(changed[0].seconds, 5.0);
  EXPECT_NEAR(changed[2].seconds - changed[1].seconds, 1.0 / 60, 1e-9) << "B starts the poll after A ends";
  EXPECT_EQ(log.Count(4, {"cannot read 'nan:lt'"}), 1);
}

TEST_F(PadInjectTest, ANegativeActivePadMeansPadZeroAndOthersFollowTheIndex) {
  env.PutTitle<s32>(::corvale::guest::core::title::kPadOwner, -1);
  InjectButtons(0x0010, 2);
  // 0.1 s is seven polls, more than either press here lasts, so the sizes are the full lengths of
  // the presses.
  EXPECT_EQ(Run(0.1, 0).size(), 2u);
  env.PutTitle<s32>(::corvale::guest::core::title::kPadOwner, 2);
  InjectButtons(0x0020, 3);
  EXPECT_EQ(Run(0.1, 2).size(), 3u);
}

TEST_F(PadInjectTest, InjectButtonsReplacesAScriptedPress) {
  Script("0:rs_down/100");
  PollOnce();
  // The press is due at time 0, so the first poll applies it and uses up one of its 100 polls.
  EXPECT_EQ(Record(0).right_y, -32767);
  EXPECT_EQ(CurrentPress().mask, kRightStickDown);
  EXPECT_EQ(CurrentPress().polls, 99);
  game_state::InjectButtons(0x0010, 2);  // the game state forwards
  EXPECT_EQ(CurrentPress().mask, 0x10u);
  EXPECT_EQ(CurrentPress().polls, 2);
  const std::vector<Poll> changed = Run(0.5);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[0].buttons, 0x0210);
  EXPECT_EQ(Record(0).right_y, 0) << "the stick press is gone";
  // The mask outlives its polls: the press ended during Run, yet InjectButtons still returns 0x10
  // as the one it replaces.
  EXPECT_EQ(InjectButtons(0x1000, 1), 0x10u) << "the previous mask";
}

}  // namespace
}  // namespace corvale::pad_inject
