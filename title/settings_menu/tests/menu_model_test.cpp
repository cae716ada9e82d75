// The menu model over the row table and a real settings registry whose test
// owners declare the rows' keys.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "runtime/base/testing/test_support.h"
#include "title/settings_menu/menu_model.h"
#include "title/settings_menu/tests/test_owners.h"

namespace corvale::settings_menu {
namespace {

using Outcome = ActionOutcome;

// Each test gets its own registry, owners, backend and model, so no setting or cursor position
// carries over from one test to the next. The helpers drive the model as a player would: Focus
// places the cursor, Run sends a command, and Text reads back through the backend what the command
// left in the registry.
class MenuModelTest : public ::testing::Test {
 protected:
  // The order matters: the owners declare the keys, the registry takes them, the menu defaults go
  // in at the program layer, and the model opens last. A model that is not open ignores commands,
  // so without OnOpen the tests' commands would do nothing.
  void SetUp() override {
    // Sliders hold numbers and vibration a bool; the other settings hold any
    // text, so that the menu's reading of odd texts shows. A choice starts at
    // its first value.
    std::set<std::string> added;
    // The first value added for a key wins, and later adds of the same key are dropped. Rows may
    // share a key, and the choices of one row name the same key repeatedly, so the set keeps a key
    // from being declared twice.
    const auto add = [&](const std::string& key, auto value) {
      if (added.insert(key).second) owners_.Add(key, value);
    };
    // Added ahead of the loop so that 30 stands, whatever the first choice of the row is.
    add("corvale.fps", std::string("30"));
    // These two are declared directly because the lambda passes no apply mode. Their names go into
    // the set by hand, or the loop below would declare them again. The restart and tag tests
    // depend on the mode given here.
    owners_.Add<std::string>("corvale.resume_on_launch", "false", qel::kApplyAfterRestart);
    added.insert("corvale.resume_on_launch");
    owners_.Add<std::string>("gpu.xenos.present_dither", "false", qel::kApplyAfterRestart);
    added.insert("gpu.xenos.present_dither");
    add("hid.vibration", true);
    for (const MenuRow& row : MenuRows()) {
      // The slider's minimum is added before the row's keys get their fallback text below, so a
      // slider key is declared with the type of row.min and not as a string.
      if (row.kind == RowKind::kSlider) add(row.key, row.min);
      for (const MenuChoice& choice : row.choices) {
        for (const auto& [key, value] : choice.sets) add(key, value);
      }
      // By now the keys of sliders and choices are in the set, so the fallback reaches just the
      // keys still undeclared: empty for a key binding, "false" for toggles and actions.
      for (const std::string& key : RowKeys(row)) add(key, std::string(row.kind == RowKind::kKeyBinding ? "" : "false"));
    }
    ASSERT_TRUE(owners_.Register(*registry_));
    // The title's built-in defaults, as at start-up.
    for (const MenuDefault& entry : kMenuDefaults) {
      // Defaults whose key no row or earlier line has declared are skipped, as the registry has no
      // setting to take them.
      if (backend_.Exists(entry.key)) {
        ASSERT_TRUE(registry_->SetText(qel::kLayerProgram, entry.key, entry.value));
      }
    }
    model_.OnOpen();
  }

  // Writes at the player's layer, where a command line value still outranks it. The ASSERT ends
  // this helper and marks the test failed, but the calling test runs on.
  void Set(std::string_view key, std::string_view text) {
    ASSERT_TRUE(registry_->SetText(qel::kLayerPlayer, key, text)) << key;
  }
  std::string Text(std::string_view key) { return backend_.GetText(key); }

  // Puts the cursor on a visible row, by its label and (for the rows that
  // share a label) its key; a row of the page shown comes first.
  const MenuRow& Focus(std::string_view label, std::string_view key = {}) {
    std::vector<const MenuRow*> candidates;
    for (const MenuRow& row : MenuRows()) {
      if (row.label != label || (!key.empty() && row.key != key)) continue;
      // Rows of the current page go to the front and the others to the back. Labels such as
      // "row.reset_page" stand on several pages, so a test selects the page first and then gets
      // that page's row.
      candidates.insert(row.page == model_.GetPage() ? candidates.begin() : candidates.end(), &row);
    }
    for (const MenuRow* candidate : candidates) {
      const MenuRow& row = *candidate;
      // This moves the model to the candidate's page even if the row turns out to be hidden there,
      // so a failed search can leave the model on another page.
      model_.SelectPage(row.page);
      // The cursor counts visible rows, not table rows, so the index has to be searched for.
      // Comparing addresses works because the model hands out pointers into the table itself.
      const auto visible = model_.VisibleRows();
      for (size_t i = 0; i < visible.size(); ++i) {
        if (visible[i] == &row) {
          model_.SelectRow(i);
          return row;
        }
      }
    }
    // The failure is recorded without stopping the test; the first row is returned because the
    // reference must refer to something.
    ADD_FAILURE() << label << " is not shown";
    return MenuRows().front();
  }
  ActionResult Run(MenuCommand command) { return model_.HandleCommand(command); }
  // Rows without a key, such as the advanced toggle and the resets, appear under their label, so
  // the expected lists can show where they stand.
  std::vector<std::string> VisibleKeys() {
    std::vector<std::string> keys;
    for (const MenuRow* row : model_.VisibleRows()) keys.push_back(row->key.empty() ? row->label : row->key);
    return keys;
  }

  // Members are built in this order and destroyed in reverse. The backend has to come before the
  // model, which is constructed from it.
  qel::testing::ScopedSettingsRegistry registry_;
  testing::TestOwners owners_;
  RegistryBackend backend_;
  MenuModel model_{backend_, MenuRows()};
};

TEST_F(MenuModelTest, CursorAndPagesWrap) {
  EXPECT_EQ(model_.GetMode(), MenuMode::kBrowsing);
  const size_t shown = model_.VisibleRows().size();
  EXPECT_EQ(shown, 8u);
  // From row 0 of 8, up lands on row 7, and down from there returns to row 0. Moving the cursor
  // changes no setting, so the outcome is kNone and the message is empty.
  EXPECT_EQ(Run(MenuCommand::kUp).outcome, Outcome::kNone);
  EXPECT_EQ(model_.GetCursor(), shown - 1);
  EXPECT_EQ(Run(MenuCommand::kDown).message, "");
  EXPECT_EQ(model_.GetCursor(), 0u);
  Run(MenuCommand::kPrevPage);
  EXPECT_EQ(model_.GetPage(), MenuPage::kUpdates);
  // Moving the cursor on the Updates page gives the check below its meaning: the row index is not
  // carried over to the next page.
  Run(MenuCommand::kDown);
  Run(MenuCommand::kNextPage);
  EXPECT_EQ(model_.GetPage(), MenuPage::kDisplay);
  EXPECT_EQ(model_.GetCursor(), 0u);
  // A cursor past the rows moves to the last before a command.
  model_.SelectRow(5);
  // The page shows 8 rows, so index 99 names none of them and the cursor stays on row 5 instead of
  // going to row 7.
  model_.SelectRow(99);
  EXPECT_EQ(model_.GetCursor(), 5u);
  EXPECT_EQ(Run(MenuCommand::kBack).outcome, Outcome::kClosed);
  EXPECT_EQ(model_.GetMode(), MenuMode::kClosed);
  // Once closed, the model drops commands until OnOpen puts it back into browsing.
  EXPECT_EQ(Run(MenuCommand::kDown).outcome, Outcome::kNone);
  EXPECT_EQ(model_.GetCursor(), 5u) << "closed: nothing moves";
  model_.OnOpen();
  EXPECT_EQ(model_.GetCursor(), 5u) << "the cursor survives closing";
}

TEST_F(MenuModelTest, ConditionsAndTheAdvancedToggleChooseTheGraphicsRows) {
  model_.SelectPage(MenuPage::kGraphics);
  Set("gpu.xenos.present_effect", "cas");
  const std::vector<std::string> cas = VisibleKeys();
  // Of the page's 13 rows, the four advanced ones are hidden and so is the FSR sharpness slider,
  // whose condition wants "fsr". That leaves 8.
  EXPECT_EQ(cas, (std::vector<std::string>{"gpu.resolution_scale_x", "gpu.anisotropic_override",
                                           "gpu.xenos.present_effect", "gpu.xenos.present_cas_sharpness",
                                           "gpu.xenos.swap_post_effect", "corvale.fov", "row.advanced",
                                           "row.reset_page"}));
  Set("gpu.xenos.present_effect", "fsr");
  // The FSR slider takes the slot the CAS slider had, so the row count does not change. Visibility
  // is worked out from the current settings, with no need to select the page again.
  EXPECT_EQ(VisibleKeys()[3], "gpu.xenos.present_fsr_sharpness_reduction");
  EXPECT_EQ(VisibleKeys().size(), 8u);

  const MenuRow& advanced = Focus("row.advanced");
  // The toggle's value text names what pressing it will do, not the present state: "Show" while
  // the advanced rows are hidden, "Hide" while they are shown.
  EXPECT_EQ(model_.ValueText(advanced, UiLanguage::kEnglish), "Show");
  EXPECT_EQ(model_.TagText(advanced, UiLanguage::kEnglish), "");
  ActionResult shown = Run(MenuCommand::kAccept);
  // The toggle changes the menu's own state and writes no setting, hence kNone together with a
  // message.
  EXPECT_EQ(shown.outcome, Outcome::kNone);
  EXPECT_EQ(shown.message, "advanced shown");
  EXPECT_EQ(model_.ValueText(advanced, UiLanguage::kEnglish), "Hide");
  Set("gpu.d3d12.render_target_path", "rov");
  // Eleven rows: the 8 from before plus three of the four advanced ones. The fourth, the decal
  // fix, stays hidden because its condition accepts "rtv" or the empty text, not "rov".
  EXPECT_EQ(VisibleKeys(), (std::vector<std::string>{
                               "gpu.resolution_scale_x", "gpu.anisotropic_override", "gpu.xenos.present_effect",
                               "gpu.xenos.present_fsr_sharpness_reduction", "gpu.xenos.swap_post_effect",
                               "corvale.fov", "row.advanced", "gpu.xenos.present_fsr_max_upsampling_passes",
                               "gpu.xenos.present_dither", "gpu.d3d12.render_target_path", "row.reset_page"}));
  // The empty path ("Auto") counts as RTV for the decal fix.
  Set("gpu.d3d12.render_target_path", "");
  // The decal fix joins the 11 rows. Of the 13, just the CAS slider is still hidden.
  EXPECT_EQ(VisibleKeys().size(), 12u);
  EXPECT_EQ(Run(MenuCommand::kLeft).message, "advanced hidden") << "either direction flips it";
  EXPECT_EQ(Run(MenuCommand::kRight).message, "advanced shown");
  EXPECT_TRUE(model_.IsAdvancedShown(MenuPage::kGraphics));
  EXPECT_FALSE(model_.IsAdvancedShown(MenuPage::kDisplay));
  // Only the Graphics page has an advanced row.
  for (size_t page = 0; page < kMenuPageCount; ++page) {
    model_.SelectPage(static_cast<MenuPage>(page));
    const auto keys = VisibleKeys();
    // Index 1 is the Graphics page, which is still in its shown state here, so the toggle stays
    // visible in both states.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "row.advanced"), page == 1 ? 1 : 0) << page;
  }
}

TEST_F(MenuModelTest, RowsWithAMissingKeyHide) {
  model_.SelectPage(MenuPage::kDisplay);
  const size_t before = model_.VisibleRows().size();
  // An owner covers the keys below its own name. Removing "gpu.d3d12" takes away the tearing and
  // render path settings but leaves those of "gpu" and "gpu.xenos".
  registry_->Unregister(owners_.Owner("gpu.d3d12"));
  EXPECT_EQ(model_.VisibleRows().size(), before - 1) << "tearing";
  model_.SelectPage(MenuPage::kGraphics);
  Focus("row.advanced");
  Run(MenuCommand::kAccept);
  const auto keys = VisibleKeys();
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "gpu.d3d12.render_target_path"), 0);
  // The depth bias key itself is still registered at this point. The row hides because a missing
  // condition key does not count as the empty text, although the empty text would satisfy the
  // condition.
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "gpu.xenos.depth_bias_shader_offset"), 0)
      << "its condition's key is missing";
  // The advanced toggle hides once no advanced row can show.
  registry_->Unregister(owners_.Owner("gpu.xenos"));
  EXPECT_EQ(VisibleKeys(), (std::vector<std::string>{"gpu.resolution_scale_x", "gpu.anisotropic_override",
                                                     "corvale.fov", "row.reset_page"}));
}

TEST_F(MenuModelTest, SlidersStepOnTheirGridAndClamp) {
  struct Case {
    std::string_view label, key, start;
    MenuCommand command;
    std::string_view written;
  };
  // A plain slider adds its step, then rounds to the grid and clamps: a field of view of 58 plus 5
  // is 63, which lands on 65. A factor slider multiplies or divides: 0.012 x 1.1 = 0.0132, and
  // 0.012 / 1.1 is written as 0.0109. For a start of 0, the step begins at the minimum: 0.0005 x
  // 1.1 = 0.00055.
  const Case cases[] = {
      {"row.fov", "", "58", MenuCommand::kRight, "65"},
      {"row.fov", "", "110", MenuCommand::kLeft, "105"},
      {"row.fov", "", "110", MenuCommand::kRight, "110"},
      {"row.fov", "", "50", MenuCommand::kLeft, "50"},
      {"row.sensitivity", "", "0.012", MenuCommand::kRight, "0.0132"},
      {"row.sensitivity", "", "0.012", MenuCommand::kLeft, "0.0109"},
      {"row.sensitivity", "", "0.0005", MenuCommand::kLeft, "0.0005"},
      {"row.sensitivity", "", "0.5", MenuCommand::kRight, "0.5"},
      // A factor cannot move 0: the step starts from the bottom of the range.
      {"row.sensitivity", "", "0", MenuCommand::kRight, "0.00055"},
      {"row.sensitivity", "", "-1", MenuCommand::kLeft, "0.0005"},
      {"row.walk", "", "0.45", MenuCommand::kRight, "0.5"},
      {"row.walk", "", "0.1", MenuCommand::kLeft, "0.1"},
      {"row.stick_rate", "", "7", MenuCommand::kRight, "10"},
      // The inverted row moves the reduction against the direction.
      {"row.sharpness", "gpu.xenos.present_fsr_sharpness_reduction", "0.2", MenuCommand::kRight, "0.1"},
      {"row.sharpness", "gpu.xenos.present_fsr_sharpness_reduction", "0.2", MenuCommand::kLeft, "0.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::string(c.start));
    // The settings behind the rows' conditions are written before Focus, because Focus finds
    // visible rows only and would report a failure for a hidden one.
    if (c.label == "row.sharpness") Set("gpu.xenos.present_effect", "fsr");
    if (c.label == "row.stick_rate") Set("corvale_kbm.aim", "stick");
    if (c.label == "row.sensitivity" || c.label == "row.walk") Set("corvale_kbm.aim", "raw");
    const MenuRow& row = Focus(c.label, c.key);
    Set(row.key, c.start);
    const ActionResult result = Run(c.command);
    // A step against the end of the range also counts as a change: 110 moved right writes 110
    // again and reports it.
    EXPECT_EQ(result.outcome, Outcome::kChanged);
    EXPECT_EQ(Text(row.key), c.written);
    EXPECT_EQ(result.message, row.key + "=" + std::string(c.written));
  }
  // The cursor is still on the row of the last case, a slider.
  EXPECT_EQ(Run(MenuCommand::kAccept).outcome, Outcome::kNone) << "sliders move with left and right only";
}

TEST_F(MenuModelTest, ValueTexts) {
  struct Case {
    std::string_view label, key, value;
    UiLanguage language;
    std::string_view shown;
  };
  // The percentage of an inverted slider is measured from the far end: with a maximum of 2.0, a
  // reduction of 0.2 shows (2.0 - 0.2) / 2.0 = 90%. A choice is found by its stored value and not
  // by its position: language 4 is the third choice in the row. Key lists lose their blanks and
  // empty items before the names are joined.
  const Case cases[] = {
      {"row.walk", "", "0.45", UiLanguage::kEnglish, "45%"},
      {"row.walk", "", "0.45", UiLanguage::kFrench, "45\xC2\xA0%"},
      {"row.sharpness", "gpu.xenos.present_fsr_sharpness_reduction", "0.2", UiLanguage::kEnglish, "90%"},
      {"row.sharpness", "gpu.xenos.present_fsr_sharpness_reduction", "0.1", UiLanguage::kEnglish, "95%"},
      {"row.fov", "", "75", UiLanguage::kEnglish, "75\xC2\xB0"},
      {"row.zoom_sens", "", "0.5", UiLanguage::kEnglish, "0.50x"},
      {"row.sensitivity", "", "0.012", UiLanguage::kEnglish, "0.012"},
      {"row.fsr_passes", "", "3", UiLanguage::kEnglish, "3"},
      {"row.vibration", "", "true", UiLanguage::kGerman, "An"},
      {"row.skip_intro", "", "TRUE", UiLanguage::kEnglish, "Off"},
      {"row.skip_intro", "", " 1 ", UiLanguage::kEnglish, "On"},
      {"row.fps", "", "60", UiLanguage::kEnglish, "60"},
      {"row.fps", "", "45", UiLanguage::kEnglish, "45"},
      {"row.aniso", "", "-1", UiLanguage::kEnglish, "Game's choice"},
      {"row.interval", "", "168", UiLanguage::kEnglish, "168 h"},
      {"row.language", "", "0", UiLanguage::kEnglish, "Follow the system"},
      {"row.language", "", "4", UiLanguage::kEnglish, "Fran\xC3\xA7" "ais"},
      {"action.a", "", "Space,LMB", UiLanguage::kEnglish, "Space  /  Left mouse"},
      {"action.a", "", " Q , ,WheelUp", UiLanguage::kEnglish, "Q  /  Wheel up"},
      {"action.a", "", "", UiLanguage::kFrench, "(aucune)"},
      {"row.verify", "", "true", UiLanguage::kEnglish, "Scheduled"},
      {"row.verify", "", "false", UiLanguage::kEnglish, ""},
  };
  // The FSR rows need this effect, and the passes row is an advanced one as well. The toggle is
  // pressed once, since a second press would hide the rows again; its state outlasts the page
  // changes that Focus makes.
  Set("gpu.xenos.present_effect", "fsr");
  model_.SelectPage(MenuPage::kGraphics);
  Focus("row.advanced");
  Run(MenuCommand::kAccept);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + std::string(c.value));
    if (c.label == "row.zoom_sens") Set("corvale_kbm.aim", "raw");
    const MenuRow& row = Focus(c.label, c.key);
    // Set after Focus, so that the odd text under test plays no part in finding the row.
    Set(row.key, c.value);
    EXPECT_EQ(model_.ValueText(row, c.language), c.shown);
  }
}

TEST_F(MenuModelTest, TogglesAndChoicesStep) {
  // None of these texts reads as true, so a step to the right turns the setting on and replaces
  // the odd text with a plain "true".
  for (std::string_view odd : {"TRUE", "yes", ""}) {
    const MenuRow& row = Focus("row.skip_intro");
    Set(row.key, odd);
    EXPECT_EQ(Run(MenuCommand::kRight).message, "corvale.skip_intro=true") << odd;
  }
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "corvale.skip_intro=false");

  const MenuRow& window = Focus("row.window");
  Set("ui.fullscreen", "true");
  Set("ui.fullscreen_exclusive", "false");
  EXPECT_EQ(model_.ValueText(window, UiLanguage::kEnglish), "Borderless fullscreen");
  // The row's three choices each write two keys, and the message lists both in the order written.
  // Borderless is the middle choice, so one step right reaches exclusive, the next wraps to
  // windowed, and a step left wraps back to exclusive.
  const ActionResult exclusive = Run(MenuCommand::kRight);
  EXPECT_EQ(exclusive.outcome, Outcome::kChanged);
  EXPECT_EQ(exclusive.message, "ui.fullscreen=true ui.fullscreen_exclusive=true");
  EXPECT_EQ(Run(MenuCommand::kRight).message, "ui.fullscreen=false ui.fullscreen_exclusive=false") << "wraps";
  EXPECT_EQ(Run(MenuCommand::kLeft).message, "ui.fullscreen=true ui.fullscreen_exclusive=true") << "wraps back";

  // A value the row does not offer shows raw and steps to an end.
  const MenuRow& cursor = Focus("row.cursor");
  // With no current choice to count from, right takes the first choice and left the last. The
  // value is set to 7 again in between because the first step has stored an offered value.
  Set(cursor.key, "7");
  EXPECT_EQ(model_.ValueText(cursor, UiLanguage::kEnglish), "7");
  EXPECT_EQ(Run(MenuCommand::kRight).message, "ui.cursor_timeout=0");
  Set(cursor.key, "7");
  EXPECT_EQ(Run(MenuCommand::kLeft).message, "ui.cursor_timeout=10");

  // A refusal names the key and the text.
  Focus("row.vibration");
  ASSERT_TRUE(backend_.SetText("hid.vibration", "false"));
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "hid.vibration=true");
}

TEST_F(MenuModelTest, KeyCaptureAndRemoval) {
  const MenuRow& row = Focus("action.a");
  Set(row.key, "Space");
  ActionResult begin = Run(MenuCommand::kAccept);
  // The model reads no keys itself. It enters capturing mode and hands the caller the key of the
  // setting; the caller then passes the name of the pressed key to FinishCapture.
  EXPECT_EQ(begin.outcome, Outcome::kBeginCapture);
  EXPECT_EQ(begin.message, "corvale_keys.a");
  EXPECT_EQ(model_.GetMode(), MenuMode::kCapturing);
  EXPECT_EQ(Run(MenuCommand::kDown).message, "") << "commands wait for the capture";
  ActionResult same = model_.FinishCapture("Space");
  EXPECT_EQ(same.outcome, Outcome::kNone);
  // A key already in the list is not added twice. The capture still ends, so the next one has to
  // start with kAccept again.
  EXPECT_EQ(same.message, "capture: Space already bound here");
  EXPECT_EQ(Text(row.key), "Space");

  Set(row.key, "LMB");
  Run(MenuCommand::kAccept);
  EXPECT_EQ(model_.FinishCapture("Space").message, "corvale_keys.a=LMB,Space");
  EXPECT_EQ(model_.FinishCapture("Q").outcome, Outcome::kNone) << "not capturing";
  Run(MenuCommand::kAccept);
  // There are three ways to cancel: no key at all, an empty name, and kBack while capturing. Each
  // leaves the list as it was and returns to browsing.
  EXPECT_EQ(model_.FinishCapture(std::nullopt).message, "capture canceled");
  Run(MenuCommand::kAccept);
  EXPECT_EQ(model_.FinishCapture("").message, "capture canceled");
  Run(MenuCommand::kAccept);
  EXPECT_EQ(Run(MenuCommand::kBack).message, "capture canceled");
  EXPECT_EQ(model_.GetMode(), MenuMode::kBrowsing);

  // On a binding row kAlt removes the last key in the list: "LMB,Space" becomes "LMB", then the
  // empty text. With nothing left to remove it does nothing.
  EXPECT_EQ(Run(MenuCommand::kAlt).message, "corvale_keys.a=LMB");
  EXPECT_EQ(Run(MenuCommand::kAlt).message, "corvale_keys.a=");
  EXPECT_EQ(model_.ValueText(row, UiLanguage::kEnglish), "(none)");
  EXPECT_EQ(Run(MenuCommand::kAlt).outcome, Outcome::kNone);
}

TEST_F(MenuModelTest, AltRestartsWhenChangesWaitAskingFirstInALevel) {
  Focus("row.fps");
  EXPECT_EQ(Run(MenuCommand::kAlt).outcome, Outcome::kNone) << "nothing waits";
  // The registry is frozen before the changes that are meant to wait. The two settings changed
  // below were declared kApplyAfterRestart in SetUp, so their new values are held as pending.
  registry_->Freeze();
  const MenuRow& resume = Focus("row.resume");
  EXPECT_EQ(Run(MenuCommand::kRight).outcome, Outcome::kChanged);
  EXPECT_TRUE(backend_.IsRestartPending(resume.key));
  // The backend reports the setting as pending, but the model leaves rows tagged kNextStart out of
  // its count, so this change alone would not offer a restart.
  EXPECT_EQ(model_.PendingCount(), 0u) << "a next-start row waits for no restart";
  EXPECT_EQ(model_.TagText(resume, UiLanguage::kEnglish), "Next start");
  // Written through the backend because the row is advanced and hidden. The change is counted all
  // the same: the count does not depend on what is on screen.
  ASSERT_TRUE(backend_.SetText("gpu.xenos.present_dither", "true"));
  EXPECT_EQ(model_.PendingCount(), 1u);
  Focus("row.fps");
  const ActionResult restart = Run(MenuCommand::kAlt);
  EXPECT_EQ(restart.outcome, Outcome::kRestart);
  EXPECT_EQ(restart.message, "restart");

  // In a level the same command first moves to a confirm mode and reports kNone, so the caller
  // restarts only on a later kRestart. While the question stands, movement is ignored, kBack
  // declines and kAccept confirms.
  model_.SetInLevel(true);
  const ActionResult ask = Run(MenuCommand::kAlt);
  EXPECT_EQ(ask.outcome, Outcome::kNone);
  EXPECT_EQ(ask.message, "confirm restart");
  EXPECT_EQ(model_.GetMode(), MenuMode::kConfirmRestart);
  EXPECT_EQ(Run(MenuCommand::kDown).message, "");
  EXPECT_EQ(Run(MenuCommand::kBack).message, "confirm declined");
  Run(MenuCommand::kAlt);
  const ActionResult confirmed = Run(MenuCommand::kAccept);
  EXPECT_EQ(confirmed.outcome, Outcome::kRestart);
  EXPECT_EQ(confirmed.message, "restart (confirmed in a level)");
  EXPECT_EQ(model_.GetMode(), MenuMode::kBrowsing);
}

TEST_F(MenuModelTest, ResetsOfARowAPageAndEverything) {
  const MenuRow& reset_row = Focus("row.reset_page");
  (void)reset_row;
  // A reset row has no keys, so kDefault has nothing to name after "reset", yet it still reports
  // kChanged.
  const ActionResult nothing = Run(MenuCommand::kDefault);
  EXPECT_EQ(nothing.outcome, Outcome::kChanged);
  EXPECT_EQ(nothing.message, "reset");

  // The first kAccept asks and the second one acts. The count covers settings that differ from
  // their default, so an untouched page gives 0.
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "confirm reset page");
  const ActionResult none = Run(MenuCommand::kAccept);
  EXPECT_EQ(none.outcome, Outcome::kChanged);
  EXPECT_EQ(none.message, "reset page (0 settings)");

  Set("ui.fullscreen", "true");
  Set("ui.fullscreen_exclusive", "true");
  Set("ui.monitor", "2");
  Set("corvale.skip_intro", "true");
  Focus("row.window");
  // A row's reset covers all its keys, and the message shows the texts they hold afterwards.
  EXPECT_EQ(Run(MenuCommand::kDefault).message, "reset ui.fullscreen=false ui.fullscreen_exclusive=false");
  // Changed again so that the page has two settings to reset: this one and the monitor. The
  // exclusive flag is already back at its default and is not counted.
  Set("ui.fullscreen", "true");
  Focus("row.reset_page");
  Run(MenuCommand::kAccept);
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "reset page (2 settings)");
  EXPECT_EQ(Text("corvale.skip_intro"), "true") << "another page";
  Focus("row.reset_all");
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "confirm reset all");
  EXPECT_EQ(model_.GetMode(), MenuMode::kConfirmResetAll);
  // Just the intro setting is left, as the page reset dealt with the others. The menu defaults
  // that SetUp wrote at the program layer are not counted as changes.
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "reset all (1 settings)");
  EXPECT_EQ(Text("corvale.skip_intro"), "false");
}

TEST_F(MenuModelTest, UpdateActionsScheduleAndRollbackAsksFirst) {
  const MenuRow& verify = Focus("row.verify");
  // Update actions only set a flag for the next start. Pressing again clears it, and the row shows
  // "Scheduled" while it is set.
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "installer.verify_on_next_start=true");
  EXPECT_EQ(model_.ValueText(verify, UiLanguage::kEnglish), "Scheduled");
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "installer.verify_on_next_start=false");
  Focus("row.rollback");
  // A rollback asks before the flag is set but not before it is cleared: declining leaves it
  // unset, confirming sets it, and one more kAccept clears it with no question.
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "confirm rollback");
  EXPECT_EQ(Run(MenuCommand::kBack).message, "confirm declined");
  Run(MenuCommand::kAccept);
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "updater.rollback_on_next_start=true");
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "updater.rollback_on_next_start=false") << "cancelled at once";
  EXPECT_EQ(model_.GetMode(), MenuMode::kBrowsing);
}

TEST_F(MenuModelTest, LockedRowsIgnoreChangesButActionsStillRun) {
  // A value at the command line layer outranks the player's and locks the row. The three keys
  // cover the kinds that react differently: a toggle, a key binding and an action.
  ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, "corvale.skip_intro", "true"));
  ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, "corvale_keys.a", "Space"));
  ASSERT_TRUE(registry_->SetText(qel::kLayerCommandLine, "installer.run_wizard", "false"));
  const MenuRow& skip = Focus("row.skip_intro");
  EXPECT_TRUE(model_.IsRowLocked(skip));
  EXPECT_EQ(model_.TagText(skip, UiLanguage::kEnglish), "Locked");
  for (MenuCommand command : {MenuCommand::kLeft, MenuCommand::kRight, MenuCommand::kAccept, MenuCommand::kDefault}) {
    const ActionResult result = Run(command);
    EXPECT_EQ(result.outcome, Outcome::kNone) << CommandName(command);
    EXPECT_EQ(result.message, "") << CommandName(command);
  }
  EXPECT_EQ(Text("corvale.skip_intro"), "true");
  // This gives the Gameplay page one setting that can be reset next to the locked intro setting.
  // The page is then selected explicitly so that Focus picks the reset row of this page.
  Set("corvale.pause_on_focus_loss", "true");
  model_.SelectPage(MenuPage::kGameplay);
  Focus("row.reset_page");
  Run(MenuCommand::kAccept);
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "reset page (1 settings)") << "the locked row is skipped";

  Focus("action.a");
  EXPECT_EQ(Run(MenuCommand::kAccept).outcome, Outcome::kNone);
  // Neither adding nor removing a key is possible: kAccept starts no capture, and kAlt leaves
  // "Space" in the list.
  EXPECT_EQ(Run(MenuCommand::kAlt).outcome, Outcome::kNone);
  EXPECT_EQ(Text("corvale_keys.a"), "Space");

  const MenuRow& wizard = Focus("row.wizard");
  EXPECT_EQ(model_.TagText(wizard, UiLanguage::kEnglish), "Locked");
  // Unlike the locked toggle, which ignores the command silently, the action tries its write, and
  // the registry's refusal comes back as the message with its reason.
  EXPECT_EQ(Run(MenuCommand::kAccept).message, "installer.run_wizard refused true: it is set on the command line")
      << "the action runs";
  EXPECT_FALSE(model_.IsRowChanged(wizard)) << "action rows are never marked";
}

// A value its setting cannot hold (here a number past 32 bits for an
// integer) is refused where the player chooses it, by a slider or a choice,
// with the reason, whether the setting takes changes at once or keeps them
// for the next start: nothing is stored or kept for the settings file.
TEST_F(MenuModelTest, AValueItsSettingCannotHoldIsRefusedWhereItIsChosenWithTheReason) {
  owners_.Add<int32_t>("t.now", 1);
  owners_.Add<int32_t>("t.later", 1, qel::kApplyAtStart);
  // SetUp has already registered the other owners, so just the new one is registered here.
  ASSERT_TRUE(registry_->Register(owners_.Owner("t")));
  std::vector<MenuRow> rows;
  for (const char* key : {"t.now", "t.later"}) {
    MenuRow slider = MakeRow(MenuPage::kDisplay, "count", key);
    slider.kind = RowKind::kSlider;
    // The slider's own range lets the value through: from 1, one step of 2147483648 lands on the
    // grid at 2147483648, below the maximum of 4e9. It is one more than a 32-bit integer can hold,
    // so the refusal has to come from the setting.
    slider.max = 4e9;
    slider.step = 2147483648.0;
    rows.push_back(slider);
    rows.push_back(MakeChoiceRow(MenuPage::kDisplay, "choice", key, {{"=1", "1"}, {"=big", "2147483648"}}));
  }
  // The list is complete before the model is built. The model refers to the rows it is given, and
  // growing the vector afterwards could move them.
  MenuModel model(backend_, rows);
  model.OnOpen();
  // With all four rows visible, in the order they were added, index i means the same row in the
  // list and for the cursor.
  ASSERT_EQ(model.VisibleRows().size(), 4u);
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string& key = rows[i].key;
    SCOPED_TRACE(fmt::format("{} {}", key, i % 2 ? "choice" : "slider"));
    model.SelectRow(i);
    const ActionResult result = model.HandleCommand(MenuCommand::kRight);
    // A refused write counts as no change, so the outcome is kNone and the message alone tells the
    // player what happened.
    EXPECT_EQ(result.outcome, Outcome::kNone);
    EXPECT_EQ(result.message,
              key + " refused 2147483648: 2147483648 is too large for this setting (it takes -2147483648 to "
                    "2147483647)");
    EXPECT_EQ(Text(key), "1");
    EXPECT_FALSE(backend_.IsRestartPending(key));
  }
  EXPECT_TRUE(backend_.PendingChanges().empty());
  EXPECT_EQ(backend_.WhyRefused("t.now", "2"), "") << "a text it takes";
  EXPECT_EQ(backend_.WhyRefused("t.none", "2"), "no setting has this key");
}

TEST_F(MenuModelTest, TagsAndChangedMarks) {
  const MenuRow& fps = Focus("row.fps");
  EXPECT_EQ(model_.TagText(fps, UiLanguage::kEnglish), "");
  EXPECT_FALSE(model_.IsRowChanged(fps));
  Set("corvale.fps", "60");
  EXPECT_TRUE(model_.IsRowChanged(fps));
  const MenuRow& tearing = Focus("row.tearing");
  EXPECT_EQ(model_.TagText(tearing, UiLanguage::kGerman), "Neustart");
  // The dither row is advanced and hidden, so Focus cannot reach it and it is taken by table
  // index. The assert on the label catches a table whose rows have moved.
  const MenuRow& dither = MenuRows()[17];
  ASSERT_EQ(dither.label, "row.dither");
  EXPECT_EQ(model_.RowTagOf(dither), RowTag::kRestart) << "from its setting";
  EXPECT_EQ(model_.TagText(MenuRows()[7], UiLanguage::kEnglish), "") << "reset rows have no tag";
  // The menu default of the resolution scale, not the registry's 1.
  const MenuRow& scale = MenuRows()[8];
  EXPECT_FALSE(model_.IsRowChanged(scale));
  EXPECT_EQ(model_.ValueText(scale, UiLanguage::kEnglish), "2x (1440p)");
  // Only the second of the row's two keys is changed. One key away from its default is enough to
  // mark the row.
  Set("gpu.resolution_scale_y", "1");
  EXPECT_TRUE(model_.IsRowChanged(scale));
}

TEST(MenuListsTest, CommandNamesAndKeyLists) {
  const std::string_view names[] = {"up",      "down", "left", "right",     "accept",
                                    "back",    "default", "alt", "prev_page", "next_page"};
  // The casts tie the names to the numeric order of the enum, so reordering the commands without
  // their names fails here. A value past the last command gives "?" and reads no name out of
  // range.
  for (uint8_t i = 0; i < 10; ++i) EXPECT_EQ(CommandName(static_cast<MenuCommand>(i)), names[i]);
  EXPECT_EQ(CommandName(static_cast<MenuCommand>(10)), "?");
  // Blanks and tabs around the items are trimmed and empty items dropped, so a list of separators
  // alone comes out empty. JoinList writes no blanks, which is the form the capture messages show.
  EXPECT_EQ(SplitList(" Space ,\tLMB,, "), (std::vector<std::string>{"Space", "LMB"}));
  EXPECT_TRUE(SplitList("").empty());
  EXPECT_TRUE(SplitList(" , ").empty());
  EXPECT_EQ(JoinList({"Space", "LMB"}), "Space,LMB");
  EXPECT_EQ(JoinList({}), "");
}

constexpr uint16_t kDpadDown = 0x0002;
constexpr uint16_t kButtonA = 0x1000;

std::vector<MenuCommand> Down() { return {MenuCommand::kDown}; }

TEST(PadTranslatorTest, AHeldDirectionRepeatsAfterADelay) {
  PadTranslator pad;
  // Pad reads every 10 ms: "down" at once, after 0.4 s, then every 0.08 s.
  std::vector<double> fired;
  // The reads run from 0 to 0.69 s. The repeat after 0.64 s would fall due at 0.72 s, which is why
  // five are expected.
  for (int i = 0; i < 70; ++i) {
    const double now = i / 100.0;
    const std::vector<MenuCommand> commands = pad.Translate(kDpadDown, 0, 0, now);
    if (!commands.empty()) {
      EXPECT_EQ(commands, Down());
      fired.push_back(now);
    }
  }
  const double expected[] = {0.0, 0.4, 0.48, 0.56, 0.64};
  ASSERT_EQ(fired.size(), std::size(expected));
  // A repeat is noticed at the first read after it falls due, up to 10 ms late; the tolerance
  // allows for that and a little rounding.
  for (size_t i = 0; i < fired.size(); ++i) EXPECT_NEAR(fired[i], expected[i], 0.0101) << i;
  // Letting go ends the repeat, so the stick's push 10 ms later counts as a new press. A negative
  // second stick value means down.
  EXPECT_TRUE(pad.Translate(0, 0, 0, 0.7).empty());
  // The stick counts as the d-pad; a new direction fires at once.
  EXPECT_EQ(pad.Translate(0, 0, -20000, 0.71), Down());
  EXPECT_EQ(pad.Translate(0, 20000, 0, 0.72), std::vector<MenuCommand>{MenuCommand::kRight});
  EXPECT_EQ(pad.Translate(0, 0, 16000, 0.73), std::vector<MenuCommand>{}) << "16000 is within the dead zone";
}

TEST(PadTranslatorTest, AStallDelaysTheNextRepeat) {
  PadTranslator pad;
  EXPECT_EQ(pad.Translate(kDpadDown, 0, 0, 0.0), Down());
  // A 1 s gap moves the repeat due at 0.4 s to 1.15 s.
  EXPECT_TRUE(pad.Translate(kDpadDown, 0, 0, 1.0).empty());
  // At 1.0 s the repeat is overdue but does not fire; it is moved 0.15 s ahead. A hitch in the
  // reads thus causes neither an instant extra step nor a burst of missed ones.
  EXPECT_TRUE(pad.Translate(kDpadDown, 0, 0, 1.14).empty());
  EXPECT_EQ(pad.Translate(kDpadDown, 0, 0, 1.16), Down());
}

TEST(PadTranslatorTest, ButtonsGiveCommandsInTheirOrderOnce) {
  PadTranslator pad;
  // Eight bits give six commands, because bits that share a command report it once: 0x0010 also
  // means kBack, as the last check shows.
  const uint16_t all = 0x1000 | 0x2000 | 0x0010 | 0x0020 | 0x4000 | 0x8000 | 0x0100 | 0x0200;
  EXPECT_EQ(pad.Translate(all, 0, 0, 0.0),
            (std::vector<MenuCommand>{MenuCommand::kAccept, MenuCommand::kBack, MenuCommand::kAlt,
                                      MenuCommand::kDefault, MenuCommand::kPrevPage, MenuCommand::kNextPage}));
  // Unlike directions, held buttons do not repeat. A button has to be released and pressed again,
  // as 0x0010 is between the last two reads.
  EXPECT_TRUE(pad.Translate(all, 0, 0, 0.1).empty());
  EXPECT_EQ(pad.Translate(0x0020, 0, 0, 0.2), std::vector<MenuCommand>{}) << "still held";
  EXPECT_EQ(pad.Translate(0x0010, 0, 0, 0.3), std::vector<MenuCommand>{MenuCommand::kBack});
}

TEST(PadTranslatorTest, RearmIgnoresHeldButtons) {
  PadTranslator pad;
  // Rearm is told which buttons are down and ignores them until they are released. A press that
  // was meant for something else, such as a key capture, then does not act on the menu as well.
  pad.Rearm(kButtonA | kDpadDown);
  EXPECT_TRUE(pad.Translate(kButtonA | kDpadDown, 0, 0, 0.0).empty());
  EXPECT_TRUE(pad.Translate(kButtonA | kDpadDown, 0, 0, 5.0).empty()) << "no repeat either";
  EXPECT_TRUE(pad.Translate(0, 0, 0, 5.1).empty());
  // After the release both count as new presses, and the button's command comes before the
  // direction's.
  EXPECT_EQ(pad.Translate(kButtonA | kDpadDown, 0, 0, 5.2),
            (std::vector<MenuCommand>{MenuCommand::kAccept, MenuCommand::kDown}));
}

}  // namespace
}  // namespace corvale::settings_menu
