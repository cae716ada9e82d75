/*
 * Drives the quit confirmations from end to end: the title's show, hide and focus ops are called
 * at their guest addresses, the overrides update the shared quit state, and the fake bodies record
 * what was passed on to the title. Read sends one pad state through the filter that turns B into
 * an answer of NO, and PumpSystemEvents drives the debug timers. The quit state is reached through
 * GetQuitState and outlives a fixture, so SetUp puts it into a known state. Table tests call SetUp
 * again for each row for the same reason.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "guest/core/notifications.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/kernel.h"
#include "title/hooks/dialog_hooks.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/quit.h"
#include "title/hooks/system_hooks.h"
#include "title/hooks/tests/hook_lists.h"
#include "title/hooks/tests/replaced_body_fakes.h"
#include "title/quit/redirect.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/script/ops/routines.h"

namespace corvale::title::hooks {
namespace {

using guest::u32;
namespace q = corvale::quit;

// The flow tells ops apart by these values. SetUp stores them in the quit state as if the menu
// items had been loaded, and Show and Hide pass them in r3.
constexpr u32 kMainMenuConfirm = 0x40001000;
constexpr u32 kPauseConfirm = 0x40002000;
constexpr u32 kYes = 0x40003000;
constexpr u32 kNo = 0x40004000;
constexpr u32 kFocusSwitch = 0x40005000;
constexpr u32 kPauseQuit = 0x40006000;
constexpr u32 kPauseRestart = 0x40007000;
// Not stored in the quit state, so it plays the op that the flow does not know.
constexpr u32 kOtherOp = 0x40008000;
constexpr uint16_t kA = 0x1000;
constexpr uint16_t kB = 0x2000;
constexpr uint16_t kRight = 0x0008;

int64_t g_now = 0;

class QuitFlowTest : public guest::testing::GuestTest {
 protected:
  // Also called by the table tests at the start of a row, so whatever a row changes and a later
  // one relies on has to be set again here.
  void SetUp() override {
    testing::ResetFakes();
    q::ResetQuitState();
    // An answer sequence and the held state of B span several pad reads, so both are cleared to
    // keep one case from running on into the next.
    q::GetQuitState().answer_state.store(0);
    q::GetQuitState().back_held[0].store(false);
    dialog_ops::AddListener(&q::OnQuitDialogOp);
    env.FakeAt(AddressOf(::corvale::guest::core::routine::PollSystemNotifications));
    auto& s = q::GetQuitState();
    s.main_menu_confirm_op.store(kMainMenuConfirm);
    s.pause_confirm_op.store(kPauseConfirm);
    s.yes_answer_op.store(kYes);
    s.no_answer_op.store(kNo);
    s.focus_switch_op.store(kFocusSwitch);
    s.pause_quit_op.store(kPauseQuit);
    s.pause_restart_op.store(kPauseRestart);
  }
  // The settings and the clock outlive the fixture; a delay left set could request a shutdown in a
  // later test.
  void TearDown() override {
    (void)q::GetQuitSettings().debug_quit_after_s.Set(0);
    (void)q::GetQuitSettings().debug_relaunch_after_s.Set(0);
    SetMonotonicClockForTesting(nullptr);
  }
  // Reads guest memory as a C string, so the launch data must end in a zero byte. The timer test
  // copies 8 bytes for "default" to include it.
  std::string LaunchData() { return reinterpret_cast<const char*>(g.Host(::corvale::guest::core::title::kLaunchData)); }
  bool ShutdownRequested() { return g.Read<guest::u8>(::corvale::guest::core::title::kShutdownRequest) != 0; }
  void Show(u32 op) { env.Call(kDialogShowOpAddress, op); }
  void Hide(u32 op) { env.Call(0x82259258u, op); }
  // One pad read through the filter: the buttons it leaves.
  uint16_t Read(uint16_t buttons, uint32_t user = 0) {
    // A fresh state for each read: what the filter remembers between reads is in the quit state,
    // not in the pad state.
    PadState state;
    state.buttons = buttons;
    bool connected = true;
    q::AnswerNoOnBack(user, state, connected);
    return state.buttons;
  }
  void LaunchNewImage(u32 data) {
    try {
      // Launching an image can end the guest thread by throwing GuestThreadExit; it is caught here
      // so that the test can look at the state afterwards.
      env.Call(AddressOf(::corvale::guest::console::routine::LaunchNewImage), data);
    } catch (const qel::kernel::GuestThreadExit&) {
    }
  }

  // The confirmations' listener is this fixture's alone.
  testing::ScopedHookLists lists_;
};

TEST_F(QuitFlowTest, QuitGameShowsThePauseConfirmationAndYesLeavesForTheDashboard) {
  auto& s = q::GetQuitState();
  // r1 is the guest's stack pointer. The override shows a different op from the one it was called
  // with, and must give the stack back unchanged.
  const auto r1 = ctx.r1.u64;
  qel::testing::LogCapture log;
  Show(kMainMenuConfirm);
  // The main menu's op was requested, but the title's show routine received the pause confirmation
  // in its place.
  EXPECT_EQ(testing::Fakes().shown, std::vector<u32>{kPauseConfirm});
  // 1 records that the main menu asked, though the dialog on screen is the pause menu's; opened
  // from the pause menu, it is 2.
  EXPECT_EQ(s.open_confirm.load(), 1);
  EXPECT_TRUE(s.confirm_open.load());
  EXPECT_TRUE(s.focus_on_no.load());
  EXPECT_EQ(ctx.r1.u64, r1);

  Hide(kYes);
  EXPECT_TRUE(s.quit_requested.load());
  EXPECT_FALSE(s.confirm_open.load());
  EXPECT_EQ(LaunchData(), "XLNI_DASH_ARCADE");
  EXPECT_TRUE(ShutdownRequested());
  EXPECT_EQ(testing::Fakes().hidden, std::vector<u32>{kYes}) << "the title's own answer still runs";
  auto lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "3: corvale_quit: quit to desktop requested (main menu Quit Game)"),
            1);

  // A second YES logs nothing more but asks again.
  std::memset(g.Host(::corvale::guest::core::title::kLaunchData), 0, 32);
  // The launch data has just been cleared, so the keyword below can only come from the second YES.
  Show(kPauseConfirm);
  Hide(kYes);
  EXPECT_EQ(LaunchData(), "XLNI_DASH_ARCADE");
  lines = log.Lines();
  // The capture still holds the first request's line, so a total of 1 means the second added none.
  // The search text leaves out the reason in brackets, because this time the pause confirmation
  // was opened directly.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("quit to desktop requested") != l.npos; }),
            1);

  LaunchNewImage(::corvale::guest::core::title::kLaunchData);
  EXPECT_TRUE(s.to_dashboard.load());
  // Both checks see the same quit state: a launch to the dashboard closes the program when the
  // title exited, but not when it was terminated.
  EXPECT_TRUE(q::ShouldCloseOnTitleExit(qel::kernel::TitleExitReason::kExited));
  EXPECT_FALSE(q::ShouldCloseOnTitleExit(qel::kernel::TitleExitReason::kTerminated));
}

TEST_F(QuitFlowTest, ShowAndHideOpsOpenAndCloseTheConfirmations) {
  struct Case {
    const char* name;
    u32 pause_confirm;  // 0: not loaded yet
    std::vector<std::pair<bool, u32>> ops;  // show (true) or hide
    std::vector<u32> shown;                 // what the title's show routine got
    // 0: neither quit-to-desktop confirmation, 1: asked for from the main menu, 2: from the pause
    // menu.
    uint8_t open_confirm;
    // Wider than open_confirm: the pause menu's own Quit sets it too while open_confirm stays 0.
    // It stays false in the first row, where the main menu's op is shown as it is because there is
    // no pause item to show instead.
    bool confirm_open;
    // Set by YES only while open_confirm is not 0. In the Restart row, YES answers the title's own
    // question, so nothing is requested.
    bool quit_requested;
  };
  const Case cases[] = {
      {"main menu before the pause item loaded", 0, {{true, kMainMenuConfirm}}, {kMainMenuConfirm}, 1, false, false},
      {"pause Quit to Desktop", kPauseConfirm, {{true, kPauseConfirm}}, {kPauseConfirm}, 2, true, false},
      {"pause menu's own Quit", kPauseConfirm, {{true, kPauseQuit}}, {kPauseQuit}, 0, true, false},
      {"pause menu's own Restart then YES", kPauseConfirm, {{true, kPauseRestart}, {false, kYes}}, {kPauseRestart},
       0, false, false},
      {"NO closes", kPauseConfirm, {{true, kPauseConfirm}, {false, kNo}}, {kPauseConfirm}, 0, false, false},
      {"another show closes", kPauseConfirm, {{true, kPauseConfirm}, {true, kOtherOp}}, {kPauseConfirm, kOtherOp},
       0, false, false},
      {"another hide changes nothing", kPauseConfirm, {{true, kPauseConfirm}, {false, kOtherOp}}, {kPauseConfirm},
       2, true, false},
      {"op 0 is ignored", kPauseConfirm, {{true, 0}}, {0}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    auto& s = q::GetQuitState();
    // After SetUp, which has just stored kPauseConfirm in this field.
    s.pause_confirm_op.store(c.pause_confirm);
    for (const auto& [show, op] : c.ops) show ? Show(op) : Hide(op);
    EXPECT_EQ(testing::Fakes().shown, c.shown);
    EXPECT_EQ(s.open_confirm.load(), c.open_confirm);
    EXPECT_EQ(s.confirm_open.load(), c.confirm_open);
    EXPECT_EQ(s.quit_requested.load(), c.quit_requested);
  }
}

TEST_F(QuitFlowTest, TheFocusSwitchIsFollowedOnlyOnAnOpenConfirmation) {
  auto& s = q::GetQuitState();
  env.Call(AddressOf(::corvale::guest::script::ops::routine::Class119Execute), kFocusSwitch);
  // The flag starts as true, so the switch has to be ignored here; if it were followed, the flag
  // would be wrong for the next confirmation.
  EXPECT_TRUE(s.focus_on_no.load()) << "no confirmation open";
  Show(kPauseConfirm);
  env.Call(AddressOf(::corvale::guest::script::ops::routine::Class119Execute), kOtherOp);
  EXPECT_TRUE(s.focus_on_no.load());
  env.Call(AddressOf(::corvale::guest::script::ops::routine::Class119Execute), kFocusSwitch);
  EXPECT_FALSE(s.focus_on_no.load());
  env.Call(AddressOf(::corvale::guest::script::ops::routine::Class119Execute), kFocusSwitch);
  EXPECT_TRUE(s.focus_on_no.load());
  // The title's own switch ran for all four calls, including the two that left the flag alone.
  EXPECT_EQ(testing::Fakes().focus_switches, (std::vector<u32>{kFocusSwitch, kOtherOp, kFocusSwitch, kFocusSwitch}));
}

TEST_F(QuitFlowTest, OnlyTheExactDashboardKeywordMarksTheLaunch) {
  // The longer text would pass a comparison of the first 16 characters. The null entry is passed
  // as address 0, a launch without data.
  const std::pair<const char*, bool> cases[] = {
      {"XLNI_DASH_ARCADE", true}, {"XLNI_DASH_ARCADE1", false}, {"", false}, {nullptr, false}};
  for (const auto& [text, to_dashboard] : cases) {
    // Starts from the opposite of the expected value, so the launch has to write the flag in both
    // directions.
    q::GetQuitState().to_dashboard.store(!to_dashboard);
    LaunchNewImage(text ? env.AddText(text) : 0);
    EXPECT_EQ(q::GetQuitState().to_dashboard.load(), to_dashboard) << (text ? text : "none");
  }
}

// The buttons the filter leaves on each read while B is pressed as given.
struct NoSequence {
  const char* name;
  bool focus_on_no;
  std::vector<uint16_t> pressed;
  // With the default of -1 no read index matches, so the focus does not move.
  int toggle_after = -1;  // the focus switch runs after this read
  std::vector<uint16_t> expected;
};

TEST_F(QuitFlowTest, BackOnTheConfirmationAnswersNo) {
  // In the second row, B is pressed again at read 2, inside the three reads of A. That press
  // starts nothing and is swallowed at read 3; the release at read 4 ends the sequence, so B at
  // read 5 starts a new one. In the third row, the focus moves after read 3, read 4 is still left
  // empty, and A follows on reads 5 to 7.
  const NoSequence cases[] = {
      {"focus on NO: A three times", true, {kB, kB, kB, kB, 0, 0}, -1, {kA, kA, kA, 0, 0, 0}},
      {"B twice quickly runs one sequence", true, {kB, 0, kB, kB, 0, kB}, -1, {kA, kA, kA, 0, 0, kA}},
      {"focus on YES: right three times, A once the focus moved",
       false,
       {kB, kB, kB, 0, 0, 0, 0, 0, 0},
       3,
       {kRight, kRight, kRight, 0, 0, kA, kA, kA, 0}},
  };
  for (const NoSequence& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Show(kPauseConfirm);
    q::GetQuitState().focus_on_no.store(c.focus_on_no);
    std::vector<uint16_t> got;
    for (size_t i = 0; i < c.pressed.size(); ++i) {
      got.push_back(Read(c.pressed[i]));
      // The switch runs between two reads, so the filter can notice the new focus at the next read
      // at the earliest.
      if (static_cast<int>(i) == c.toggle_after) env.Call(AddressOf(::corvale::guest::script::ops::routine::Class119Execute), kFocusSwitch);
    }
    EXPECT_EQ(got, c.expected);
    // The last case's final B starts a new sequence; the others end idle.
    q::GetQuitState().answer_state.store(0);
  }
}

TEST_F(QuitFlowTest, WithoutTheFocusMovingTheSequenceGivesUpAfter120Reads) {
  Show(kPauseConfirm);
  q::GetQuitState().focus_on_no.store(false);
  qel::testing::LogCapture log;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(kB), kRight);
  // The limit counts the reads after the three presses of right: 119 pass here with the state
  // still 2, waiting for the focus, and the next one gives up.
  for (int i = 0; i < 119; ++i) ASSERT_EQ(Read(0), 0) << i;
  EXPECT_EQ(q::GetQuitState().answer_state.load(), 2);
  EXPECT_EQ(Read(0), 0);
  // 4 means the sequence has given up. B is still swallowed in this state, and the read without B
  // that follows takes it back to 0.
  EXPECT_EQ(q::GetQuitState().answer_state.load(), 4);
  EXPECT_EQ(log.Lines().back(), "4: corvale_quit: back on DG_YesNo, the focus did not move to NO; left open");
  EXPECT_EQ(Read(kB), 0) << "B swallowed until released";
  EXPECT_EQ(Read(0), 0);
  EXPECT_EQ(q::GetQuitState().answer_state.load(), 0);
}

TEST_F(QuitFlowTest, EachDebugTimerFiresOnce) {
  SetMonotonicClockForTesting([] { return g_now; });
  auto& s = q::GetQuitState();
  struct Case {
    const char* name;
    int quit_after;
    int relaunch_after;
    bool quit_requested;
    const char* launch_data;
  };
  // In the first row, the quit at 5 s wins over the relaunch at 7 s and writes the dashboard
  // keyword. A relaunch leaves the launch data as it was and does not count as a quit request.
  const Case cases[] = {{"quit comes first", 5, 7, true, "XLNI_DASH_ARCADE"}, {"relaunch", 0, 3, false, "default"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::memcpy(g.Host(::corvale::guest::core::title::kLaunchData), "default", 8);
    g.Write<guest::u8>(::corvale::guest::core::title::kShutdownRequest, 0);
    ASSERT_TRUE(q::GetQuitSettings().debug_quit_after_s.Set(c.quit_after));
    ASSERT_TRUE(q::GetQuitSettings().debug_relaunch_after_s.Set(c.relaunch_after));
    g_now = 100'000'000'000;
    // Pumped before the front end has loaded: the delays count from front_end_load_time, so
    // nothing may fire yet.
    env.Call(AddressOf(::corvale::guest::core::routine::PumpSystemEvents));
    EXPECT_FALSE(ShutdownRequested()) << "the front end has not loaded";
    s.front_end_loaded.store(true);
    s.front_end_load_time.store(g_now);
    // The ll suffix makes this a 64-bit product; 5 * 1,000,000,000 does not fit a 32-bit int.
    const int64_t fires = (c.quit_after > 0 ? c.quit_after : c.relaunch_after) * 1'000'000'000ll;
    // One nanosecond before the deadline nothing happens; the step of 1 below reaches it exactly,
    // and that is enough to fire.
    g_now += fires - 1;
    env.Call(AddressOf(::corvale::guest::core::routine::PumpSystemEvents));
    EXPECT_FALSE(ShutdownRequested());
    g_now += 1;
    env.Call(AddressOf(::corvale::guest::core::routine::PumpSystemEvents));
    EXPECT_TRUE(ShutdownRequested());
    EXPECT_EQ(s.quit_requested.load(), c.quit_requested);
    EXPECT_EQ(LaunchData(), c.launch_data);
    EXPECT_TRUE(s.debug_exit_fired.load());
    g.Write<guest::u8>(::corvale::guest::core::title::kShutdownRequest, 0);
    // In the first row this is 15 s after the load, past the relaunch delay of 7 s as well, so the
    // timer that lost must also stay quiet.
    g_now += 10'000'000'000;
    env.Call(AddressOf(::corvale::guest::core::routine::PumpSystemEvents));
    EXPECT_FALSE(ShutdownRequested()) << "once per launch";
  }
}

TEST_F(QuitFlowTest, MenuItemsAreRecognisedByTheirPositionInTheLastOpenedFile) {
  auto& s = q::GetQuitState();
  // Clears the ops that SetUp stored, so that the values checked below come from the loads in this
  // test.
  q::ResetQuitState();
  // The table must not be empty: without an entry, opened files are not noted, as the end of this
  // test shows.
  q::SetRedirectTable({{"games\\0000000100000001.gam", 0x1000}});
  constexpr u32 kPause = 40'266'372;
  s.main_menu_item_pos.store(6'584'748);
  s.pause_item_pos.store(kPause);
  s.pc_settings_item_pos.store(13'160'640);
  q::NoteTitleFileOpened("maps\\ce314ea5f3f1f99e.map", 0x5000);
  q::NoteMenuItemLoaded(0x5000, 6'584'748, 0x111);
  // A position counts only in the file it belongs to. Had this load been taken, the PC settings op
  // would be 0x999 until the later load replaced it.
  q::NoteMenuItemLoaded(0x5000, 13'160'640, 0x999);  // not in the map
  q::NoteTitleFileOpened("games\\0000000100000001.gam", 0x6000);
  // The pause menu's own Quit and Restart are found by their distance from the pause item:
  // 40,266,372 - 230,452 = 40,035,920 for Quit. The ids run from 0x201 to 0x207 in this order.
  const std::pair<u32, std::atomic<uint32_t>*> loads[] = {
      {kPause, &s.pause_confirm_op},          {13'160'640, &s.pc_settings_op}, {11'084'588, &s.focus_switch_op},
      {11'090'728, &s.no_answer_op},         {11'086'244, &s.yes_answer_op},  {kPause - 230'452, &s.pause_quit_op},
      {kPause - 4'280, &s.pause_restart_op},
  };
  u32 id = 0x200;
  for (const auto& [position, field] : loads) {
    q::NoteMenuItemLoaded(0x6000, position, ++id);
    EXPECT_EQ(field->load(), id) << position;
  }
  q::NoteMenuItemLoaded(0x5000, kPause, 0x777);  // another stream than the last opened
  EXPECT_EQ(s.pause_confirm_op.load(), 0x201u);
  q::NoteMenuItemLoaded(0x6000, kPause, 0x778);  // a second load: the latest wins
  EXPECT_EQ(s.pause_confirm_op.load(), 0x778u);
  EXPECT_EQ(s.main_menu_confirm_op.load(), 0x111u);
  EXPECT_EQ(q::GetPcSettingsOp(), 0x202u);

  // With the items off, positions 0 are not looked for.
  s.pause_item_pos.store(0);
  // Cleared from 0x206, so that a wrong match below would show.
  s.pause_quit_op.store(0);
  q::NoteTitleFileOpened("data\\other.arc", 0x7000);
  q::NoteMenuItemLoaded(0x7000, 13'160'640, 0x300);
  EXPECT_EQ(q::GetPcSettingsOp(), 0x202u) << "another file";
  q::NoteTitleFileOpened("games\\0000000100000001.gam", 0x8000);
  q::NoteMenuItemLoaded(0x8000, 0, 0x301);
  // With the pause item at 0, its distance to Quit wraps round to 4,294,736,844. The load at
  // exactly that position must still be ignored.
  q::NoteMenuItemLoaded(0x8000, static_cast<u32>(0 - 230'452), 0x302);
  EXPECT_EQ(s.pause_confirm_op.load(), 0x778u);
  EXPECT_EQ(s.pause_quit_op.load(), 0u);

  q::SetRedirectTable({});
  q::NoteTitleFileOpened("games\\0000000100000001.gam", 0x9000);
  // The open with stream 0x9000 left no trace; 0x8000 is from the open before it.
  EXPECT_EQ(s.last_stream.load(), 0x8000u) << "nothing is noted while no patch is served";
}

}  // namespace
}  // namespace corvale::title::hooks
