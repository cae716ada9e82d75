// The row table of the PC Settings menu.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "title/settings_menu/menu_rows.h"

namespace corvale::settings_menu {
namespace {

// Returns the first match in table order. For a label found on several pages, such as the page
// reset, that is the row of the earliest page, so rows sharing a label need the key to tell them
// apart. Without a match the test is marked failed and goes on with the first row.
const MenuRow& Row(std::string_view label, std::string_view key = {}) {
  for (const MenuRow& row : MenuRows()) {
    if (row.label == label && (key.empty() || row.key == key)) return row;
  }
  ADD_FAILURE() << "no row " << label;
  return MenuRows().front();
}

// The views point into the row's own labels, so the row has to outlive the result; rows of the
// table do.
std::vector<std::string_view> Labels(const MenuRow& row) {
  std::vector<std::string_view> labels;
  for (const MenuChoice& choice : row.choices) labels.push_back(choice.label);
  return labels;
}

TEST(MenuRowsTest, SeventyNineRowsOnSixPagesInPageOrder) {
  const std::vector<MenuRow>& rows = MenuRows();
  // The table is one object, not a copy for each call. Code that compares row addresses or keeps
  // references to rows relies on this.
  EXPECT_EQ(&rows, &MenuRows());
  ASSERT_EQ(rows.size(), 79u);
  std::array<size_t, kMenuPageCount> counts{};
  for (size_t i = 0; i < rows.size(); ++i) {
    ++counts[static_cast<size_t>(rows[i].page)];
    if (i > 0) {
      EXPECT_LE(rows[i - 1].page, rows[i].page) << "pages stand in order";
    }
  }
  // The counts add up to 79 and give the first index of each page: 0, 8, 21, 37, 59 and 71. Adding
  // a row shifts the indices of the rows behind it, here and in the model's tests.
  EXPECT_EQ(counts, (std::array<size_t, kMenuPageCount>{8, 13, 16, 22, 12, 8}));
  // Every page ends with its reset; the Game page adds the full reset.
  EXPECT_EQ(rows[7].label, "row.reset_page");
  EXPECT_EQ(rows[7].action, RowAction::kResetPage);
  EXPECT_EQ(rows[77].label, "row.wizard");
  EXPECT_EQ(rows[70].label, "row.reset_all");
  EXPECT_EQ(rows[70].action, RowAction::kResetAll);
}

TEST(MenuRowsTest, RowKeysListEachKeyOnceRowKeyFirst) {
  struct Case {
    std::string_view label;
    std::vector<std::string> keys;
  };
  // The window and scale rows show that keys named only by the choices are listed too, after the
  // row's own key. Resets and the advanced toggle write no setting, so their lists are empty.
  const Case cases[] = {
      {"row.window", {"ui.fullscreen", "ui.fullscreen_exclusive"}},
      {"row.res_scale", {"gpu.resolution_scale_x", "gpu.resolution_scale_y"}},
      {"row.reset_page", {}},
      {"row.reset_all", {}},
      {"row.advanced", {}},
      {"row.fps", {"corvale.fps"}},
      {"row.shift", {"corvale_kbm.shift"}},
      {"row.verify", {"installer.verify_on_next_start"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RowKeys(Row(c.label)), c.keys) << c.label;
  // The choice keys of a row without its own key.
  MenuRow row = MakeChoiceRow(MenuPage::kDisplay, "x", "a.b", {{"=1", "1"}});
  // With the row's own key gone, the order comes from the choices. The pair with an empty key is
  // skipped and the second "a.b" is dropped, which leaves "a.b" and "c.d".
  row.key.clear();
  row.choices.push_back({"=2", {{"", "x"}, {"c.d", "2"}, {"a.b", "2"}}});
  EXPECT_EQ(RowKeys(row), (std::vector<std::string>{"a.b", "c.d"}));
}

TEST(MenuRowsTest, ChoicesWriteTheirPairsInOrder) {
  const MenuRow& window = Row("row.window");
  ASSERT_EQ(window.choices.size(), 3u);
  EXPECT_EQ(window.choices[1].label, "val.borderless");
  EXPECT_EQ(window.choices[1].sets, (std::vector<std::pair<std::string, std::string>>{
                                        {"ui.fullscreen", "true"}, {"ui.fullscreen_exclusive", "false"}}));
  const MenuRow& scale = Row("row.res_scale");
  // The third choice writes 3 to both axes, so the picture is scaled evenly.
  EXPECT_EQ(scale.choices[2].sets, (std::vector<std::pair<std::string, std::string>>{
                                       {"gpu.resolution_scale_x", "3"}, {"gpu.resolution_scale_y", "3"}}));
  // "Auto" writes the empty text, which the decal fix's condition counts.
  const MenuRow& path = Row("row.render_path");
  EXPECT_EQ(path.choices[0].sets.front().second, "");
  EXPECT_EQ(Row("row.depth_fix").condition_values, (std::vector<std::string>{"rtv", ""}));
  // A label that starts with "=" is literal text, shown without the sign, while one like
  // "val.follow_system" is looked up in the menu's language.
  EXPECT_EQ(Labels(Row("row.interval")),
            (std::vector<std::string_view>{"=1 h", "=3 h", "=6 h", "=12 h", "=24 h", "=72 h", "=168 h"}));
  EXPECT_EQ(Labels(Row("row.language")),
            (std::vector<std::string_view>{"val.follow_system", "=English", "=Fran\xC3\xA7" "ais", "=Deutsch",
                                           "=Italiano", "=Espa\xC3\xB1ol"}));
}

TEST(MenuRowsTest, ModifierRowsOfferNothingAndTheTwentyOneActions) {
  for (std::string_view label : {"row.shift", "row.ctrl", "row.alt"}) {
    const MenuRow& row = Row(label);
    SCOPED_TRACE(label);
    EXPECT_EQ(row.page, MenuPage::kControls);
    EXPECT_EQ(row.kind, RowKind::kChoice);
    EXPECT_EQ(row.help, "help.modifier");
    // One "none" and 21 actions. Since "none" takes index 0, the actions have the indices 1 to 21,
    // and 21 is the last.
    ASSERT_EQ(row.choices.size(), 22u);
    EXPECT_EQ(row.choices[0].label, "val.none");
    EXPECT_EQ(row.choices[0].sets.front().second, "none");
    EXPECT_EQ(row.choices[17].label, "action.move_forward");
    EXPECT_EQ(row.choices[21].sets.front(), std::make_pair(row.key, std::string("walk")));
  }
  // The binding rows, in the same order.
  size_t i = 0;
  for (const MenuRow& row : MenuRows()) {
    if (row.kind != RowKind::kKeyBinding) continue;
    // Checked before the list is indexed, so a surplus binding row ends the test instead of
    // reading past the end. The count after the loop catches a missing row.
    ASSERT_LT(i, std::size(kBindingActions));
    EXPECT_EQ(row.key, "corvale_keys." + std::string(kBindingActions[i]));
    EXPECT_EQ(row.label, "action." + std::string(kBindingActions[i]));
    EXPECT_EQ(row.help, "help.binding");
    ++i;
  }
  EXPECT_EQ(i, 21u);
}

TEST(MenuRowsTest, SlidersAndTheirConditions) {
  // Both rows carry the same label and their conditions want different effects, so the player sees
  // at most one of them. The FSR setting is a reduction, where less means sharper, hence the
  // inversion.
  const MenuRow& cas = Row("row.sharpness", "gpu.xenos.present_cas_sharpness");
  const MenuRow& fsr = Row("row.sharpness", "gpu.xenos.present_fsr_sharpness_reduction");
  EXPECT_EQ(cas.condition_values, std::vector<std::string>{"cas"});
  EXPECT_EQ(fsr.condition_values, std::vector<std::string>{"fsr"});
  EXPECT_FALSE(cas.inverted);
  EXPECT_TRUE(fsr.inverted);
  EXPECT_EQ(fsr.max, 2.0);
  const MenuRow& sensitivity = Row("row.sensitivity");
  EXPECT_TRUE(sensitivity.step_is_factor);
  EXPECT_EQ(sensitivity.step, 1.1);
  EXPECT_EQ(sensitivity.format, ValueFormat::kGeneral);
  EXPECT_EQ(Row("row.deadzone_r").help, "help.deadzone");
  EXPECT_EQ(Row("row.tearing").tag, RowTag::kRestart);
  EXPECT_EQ(Row("row.resume").tag, RowTag::kNextStart);
  size_t advanced = 0;
  for (const MenuRow& row : MenuRows()) advanced += row.advanced ? 1 : 0;
  EXPECT_EQ(advanced, 4u);
  // The toggle must not be advanced itself, or it would hide along with the rows it is there to
  // bring back.
  EXPECT_FALSE(Row("row.advanced").advanced);
}

}  // namespace
}  // namespace corvale::settings_menu
