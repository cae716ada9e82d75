// The menu in the running title: opening from the Options menu's op, pad
// input through the pad-filter chain, the front end's stick nudge, the debug
// settings, the motor stop and the prompt labels.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "title/hooks/cutscenes.h"
#include "title/settings_menu/tests/menu_fixture.h"

namespace corvale::settings_menu {
namespace {

using testing::MenuFixture;

// Feeds the menu dialog ops and pad reads and checks what the game still sees, which settings
// change and what is logged. ShowOp returns whether the op was consumed, Read returns the pad as
// the game gets it, and RunUiTasks runs the work posted to the UI thread, so a test chooses when
// each side acts. AdvanceSeconds moves the time between reads. The state behind GetMenuState
// outlives a single call, so the order of reads within a test matters: a button acts as a new
// press only after a read without it.
class MenuStateTest : public MenuFixture {
 protected:
  void SetUp() override {
    MenuFixture::SetUp();
    game_state::NoteMapLoaded(game_state::kFrontEndMap);
  }
};

TEST_F(MenuStateTest, OnlyTheShowOfThePcSettingsOpOpensTheMenuAndIsConsumed) {
  struct Case {
    const char* what;
    dialog_ops::DialogOp kind;
    uint32_t word;
    uint32_t pc_settings_op;
    bool opens;
  };
  const Case cases[] = {
      {"its show", dialog_ops::DialogOp::kShow, kPcSettingsOp, kPcSettingsOp, true},
      {"its hide", dialog_ops::DialogOp::kHide, kPcSettingsOp, kPcSettingsOp, false},
      {"another op", dialog_ops::DialogOp::kShow, kPcSettingsOp + 4, kPcSettingsOp, false},
      {"before the item loaded", dialog_ops::DialogOp::kShow, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh state for each case, or the menu opened by the first one would still be open in the
    // next.
    ResetMenuStateForTesting();
    InitSettingsMenu(ui_, input_);
    // In the last case the stored op and the word shown are both 0. A bare comparison would match,
    // so 0 has to mean that no op is known yet.
    quit::GetQuitState().pc_settings_op.store(c.pc_settings_op);
    qel::testing::LogCapture log;
    EXPECT_EQ(ShowOp(c.word, c.kind), c.opens);
    EXPECT_EQ(IsMenuOpen(), c.opens);
    EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: opened (Options row), page page.display, language eng"}),
              c.opens ? 1 : 0);
  }
}

TEST_F(MenuStateTest, ASecondOpeningWhileOpenAddsNoSecondPanel) {
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  ASSERT_TRUE(ShowOp(kPcSettingsOp)) << "still consumed";
  RunUiTasks();
  EXPECT_EQ(ui_.GetDialogCount(), 1u);
}

TEST_F(MenuStateTest, ButtonsHeldAtOpeningDoNothingUntilPressedAgain) {
  Focus("row.vibration");
  const size_t row = Cursor();
  // Taken as new presses, A would turn vibration off and Down would move the cursor to row + 1;
  // both are checked below.
  const PadState held = Buttons(kPadA | kPadDpadDown);
  EXPECT_EQ(Read(held), held) << "closed: the game sees the pad";
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  AdvanceSeconds(1.0);
  EXPECT_EQ(Read(held), PadState{}) << "open: the game sees nothing";
  EXPECT_EQ(Cursor(), row);
  EXPECT_EQ(Text("hid.vibration"), "true");

  Read(Buttons(0));
  Read(Buttons(kPadA));
  EXPECT_EQ(Text("hid.vibration"), "false") << "A pressed again toggles the row";
  Read(Buttons(0));
  Read(Buttons(kPadDpadDown));
  EXPECT_EQ(Cursor(), row + 1);
}

TEST_F(MenuStateTest, ClosingWithBHeldSwallowsThePadUntilItIsLetGo) {
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  // An empty read first, so that B on the next one counts as a new press and closes the menu.
  Read(Buttons(0));
  Read(Buttons(kPadB));
  ASSERT_FALSE(IsMenuOpen());
  struct Step {
    PadState pad;
    PadState seen;
  };
  // A trigger counts as held from 30 up: either one at 30 keeps the pad swallowed, both at 29
  // count as let go. The steps share one state, so their order matters: the fourth read ends the
  // swallowing and the fifth, B again, reaches the game.
  const Step steps[] = {
      {Buttons(kPadB), {}},
      {{.left_trigger = 30}, {}},
      {{.right_trigger = 30}, {}},
      {{.left_trigger = 29, .right_trigger = 29}, {}},  // let go: this read is still swallowed
      {Buttons(kPadB), Buttons(kPadB)},
      {{.left_trigger = 200}, {.left_trigger = 200}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Read(steps[i].pad), steps[i].seen);
  }
}

TEST_F(MenuStateTest, AnotherPlayersPadPassesWhileOpen) {
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  const PadState pad{.buttons = kPadA | kPadB, .left_trigger = 255, .left_x = -3000, .right_y = 12};
  EXPECT_EQ(Read(pad, 1), pad);
  EXPECT_TRUE(IsMenuOpen()) << "user 1's B does not close the menu";
}

TEST_F(MenuStateTest, AtTheFrontEndTheRightStickIsPushedForAFifthOfASecondEveryTwentySeconds) {
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  struct Step {
    double after;  // seconds since the last step
    int16_t right_x;
  };
  // Summed up, the reads fall at 0, 0.1, 0.29, 0.31, 19.31, 20, 20.1, 20.29 and 20.31 seconds. The
  // push shows at 0.1 and 0.29 and is gone by 0.31; it is still absent at 20 and shows again at
  // 20.1.
  const Step steps[] = {
      {0.0, 0},  {0.1, 23000}, {0.19, 23000}, {0.02, 0}, {19.0, 0},
      {0.69, 0}, {0.1, 23000}, {0.19, 23000}, {0.02, 0},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    AdvanceSeconds(steps[i].after);
    const PadState seen = Read(Buttons(0));
    EXPECT_EQ(seen.right_x, steps[i].right_x);
    EXPECT_EQ(seen.buttons, 0);
  }

  game_state::NoteMapLoaded("maps\\0123456789abcdef.map");
  // Forty seconds is twice the nudge's period, so at the front end a push would be due within the
  // next reads.
  AdvanceSeconds(40.0);
  for (int i = 0; i < 3; ++i, AdvanceSeconds(0.1)) EXPECT_EQ(Read(Buttons(0)).right_x, 0) << "not in a level";
}

TEST_F(MenuStateTest, DebugOpenAfterOpensOnceThatLongAfterTheFrontEndLoads) {
  Set("corvale_settings_menu.debug_open_after_s", "5");
  qel::testing::LogCapture log;
  // Longer than the 5 second delay, so a timer still running from the load in SetUp would open the
  // menu at the next read.
  AdvanceSeconds(30.0);
  game_state::NoteMapLoaded(game_state::kFrontEndMap);
  Read(Buttons(0));
  EXPECT_FALSE(IsMenuOpen()) << "timed from the front end's last load";
  AdvanceSeconds(4.999);
  Read(Buttons(0));
  EXPECT_FALSE(IsMenuOpen());
  // This brings the time since the load to exactly 5 seconds, which is already enough to open.
  AdvanceSeconds(0.001);
  Read(Buttons(0));
  EXPECT_TRUE(IsMenuOpen());
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: opened (debug)"}), 1);

  Read(Buttons(kPadB));
  ASSERT_FALSE(IsMenuOpen());
  // Lets go of B, which ends the swallowing after the close, so the last read meets an idle,
  // closed menu.
  Read(Buttons(0));
  game_state::NoteMapLoaded(game_state::kFrontEndMap);
  AdvanceSeconds(60.0);
  Read(Buttons(0));
  EXPECT_FALSE(IsMenuOpen()) << "once per process";
}

TEST_F(MenuStateTest, DebugCommandsRunOnTheUiThreadOnceTheCursorReachesTheirRowOncePerOpening) {
  // The part before the colon names the row to wait for. The unknown name is dropped, leaving
  // three commands: down and up bring the cursor back to the row, and accept toggles it from true
  // to false.
  Set("corvale_settings_menu.debug_ui_commands", "row.vibration:down,bogus,up,accept");
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  RunUiTasks();
  qel::testing::LogCapture log;
  Read(Buttons(0));
  RunUiTasks();
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: debug"}), 0) << "the cursor is elsewhere";

  Focus("row.vibration");
  Read(Buttons(0));
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: debug: 3 command(s) on the UI thread"}), 1);
  EXPECT_EQ(Text("hid.vibration"), "true") << "posted, not run on the pad's thread";
  RunUiTasks();
  EXPECT_EQ(Text("hid.vibration"), "false");

  // A second run would toggle vibration back to true and log another line.
  Read(Buttons(0));
  RunUiTasks();
  EXPECT_EQ(Text("hid.vibration"), "false");
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: debug"}), 1);
}

TEST_F(MenuStateTest, VibrationOffStopsTheMotorsAtTheNextPadReadWhileTheUiThreadIsStalled) {
  input_.SetFakePad(1, qel::hid::PadState{});
  // The stall must outlast the 2 second limit below, so that the lock is still held when the test
  // looks at it.
  Set("corvale_settings_menu.debug_ui_stall_ms", "3000");
  ASSERT_TRUE(ShowOp(kPcSettingsOp));
  Focus("row.vibration");
  Command(MenuCommand::kAccept);
  ASSERT_EQ(Text("hid.vibration"), "false");
  EXPECT_EQ(input_.GetFakeVibration(0).count, 0u) << "the stop waits for the pad read";

  // The UI thread runs the posted stall, which holds the menu lock.
  std::thread ui_thread([this] { RunUiTasks(); });
  MenuState& state = GetMenuState();
  // Waits until the UI thread owns the lock. A pad read started earlier could get in before the
  // stall and would prove nothing.
  while (state.lock.try_lock()) {
    state.lock.unlock();
    std::this_thread::yield();
  }
  qel::testing::LogCapture log;
  // On its own thread, since the read may have to wait for the menu lock until the stall ends.
  std::thread pad_thread([this] { Read(Buttons(0)); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (input_.GetFakeVibration(1).count == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool stall_still_on = !state.lock.try_lock();
  // A lock won here must be given back, or the pad thread could wait for it forever and the join
  // would hang.
  if (!stall_still_on) state.lock.unlock();
  EXPECT_TRUE(stall_still_on) << "the motors stopped only after the stall";
  for (uint32_t user : {0u, 1u}) {
    const auto vibration = input_.GetFakeVibration(user);
    EXPECT_EQ(vibration.count, 1u) << user;
    EXPECT_EQ(vibration.left, 0);
    EXPECT_EQ(vibration.right, 0);
  }
  pad_thread.join();
  ui_thread.join();
  EXPECT_EQ(log.Count(qel::log::kInfo, {"settings_menu: vibration off, motors stopped"}), 1);
  Read(Buttons(0));
  EXPECT_EQ(input_.GetFakeVibration(0).count, 1u) << "once per switch";
}

TEST_F(MenuStateTest, PromptLabelsFollowTheDeviceInUse) {
  Set("corvale_keys.a", "LMB, F");
  Set("corvale_keys.x", "R,Space");
  // Shift and Alt both name y; the label expected below is Shift, so Shift is looked at before
  // Alt.
  Set("corvale_kbm.shift", "y");
  Set("corvale_kbm.alt", "y");
  Set("corvale_kbm.ctrl", "lb");
  struct Case {
    std::string_view mode, action, pad_label, label;
  };
  const Case cases[] = {
      {"pad", "a", "A", "A"},
      {"kbm", "a", "A", "Left mouse"},  // the first key, as the text table names it
      {"kbm", "x", "X", "R"},      // a name the text table lacks stands as it is
      {"kbm", "y", "Y", "Shift"},  // no key: the modifier that names the action
      {"kbm", "lb", "LB", "Ctrl"},
      {"kbm", "rb", "RB", "RB"},  // neither a key nor a modifier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.mode << " " << c.action);
    Set("corvale_kbm.mode", c.mode);
    EXPECT_EQ(ButtonLabel(c.action, c.pad_label), c.label);
  }
}

// The cutscene skip prompt speaks the menu's language with the menu's labels.
TEST_F(MenuStateTest, TheSkipPromptUsesTheMenusLanguageAndLabels) {
  cutscenes::SetPromptSources({.language = &MenuLanguage, .label = &ButtonLabel});
  Set("corvale_keys.a", "Space");
  Set("corvale_keys.start", "Escape");
  Set("corvale_keys.y", "Q");
  Set("corvale_kbm.mode", "pad");
  GetMenuState().language.store(UiLanguage::kGerman);
  // The literal is split because a hex escape takes in all hex digits after it, and the b and e
  // that follow are hex digits.
  EXPECT_EQ(cutscenes::PromptText(1), "START, dann Y  Zwischensequenz \xC3\xBC" "berspringen");
  Set("corvale_kbm.mode", "kbm");
  EXPECT_EQ(cutscenes::PromptText(1), std::string("Esc, dann Q  Zwischensequenz \xC3\xBC" "berspringen"));
  // The keys as the table names them in German.
  EXPECT_EQ(cutscenes::PromptText(4), std::string("Leer / Esc  \xC3\x9C" "berspringen"));
  GetMenuState().language.store(UiLanguage::kEnglish);
  EXPECT_EQ(cutscenes::PromptText(4), std::string("Space / Esc  Skip"));
  // The sources are set for the whole process, so they are cleared for the tests that run
  // afterwards.
  cutscenes::SetPromptSources({});
}

}  // namespace
}  // namespace corvale::settings_menu
