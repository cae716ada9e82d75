/*
 * Builds the menu's table of rows once and hands out that one constant list. Small builders do the
 * work: MakeRow fills in the parts shared by every row, the others take a row by value, set a few
 * more fields and return it, so they can be nested in one expression. BuildMenuRows pushes the
 * rows page by page, and that push order is the display order. Nothing here reads a setting;
 * RowKeys tells from a finished row which settings it touches.
 */
#include "title/settings_menu/menu_rows.h"

#include <algorithm>

namespace corvale::settings_menu {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// The step is an amount to add unless the caller also sets step_is_factor, and the track runs
// upwards unless it sets inverted; neither has a parameter here, so the two rows that need them
// set them afterwards.
MenuRow Slider(MenuPage page, std::string_view name, std::string_view key, double min, double max, double step,
               ValueFormat format) {
  MenuRow row = MakeRow(page, name, key);
  row.kind = RowKind::kSlider;
  row.min = min;
  row.max = max;
  row.step = step;
  row.format = format;
  return row;
}

// The key may be empty: the reset rows pass "" since they stand for no single setting, and RowKeys
// then returns nothing for them.
MenuRow Action(MenuPage page, std::string_view name, std::string_view key, RowAction action) {
  MenuRow row = MakeRow(page, name, key);
  row.kind = RowKind::kAction;
  row.action = action;
  return row;
}

// Replaces the default kDerived, so the tag no longer follows from how the row's settings apply.
MenuRow Tagged(MenuRow row, RowTag tag) {
  row.tag = tag;
  return row;
}

MenuRow Advanced(MenuRow row) {
  row.advanced = true;
  return row;
}

// Replaces the help key that MakeRow derived from the name, which lets several rows share one
// text: both dead zone rows use "help.deadzone".
MenuRow WithHelp(MenuRow row, std::string_view help) {
  row.help = help;
  return row;
}

// A choice row whose every choice writes each of `keys` the same value.
MenuRow MultiChoiceRow(MenuPage page, std::string_view name, const std::vector<std::string>& keys,
                       const std::vector<std::pair<std::string, std::vector<std::string>>>& choices) {
  // `keys` must not be empty, and the first one becomes the row's own key.
  MenuRow row = MakeRow(page, name, keys.front());
  row.kind = RowKind::kChoice;
  for (const auto& [label, values] : choices) {
    MenuChoice choice{label, {}};
    // Pairs by position: values[i] goes to keys[i], so each choice needs at least as many values
    // as there are keys, which is not checked. The borderless choice of the window row becomes
    // {ui.fullscreen, true}, then {ui.fullscreen_exclusive, false}.
    for (size_t i = 0; i < keys.size(); ++i) choice.sets.emplace_back(keys[i], values[i]);
    row.choices.push_back(std::move(choice));
  }
  return row;
}

// To add a row, push it at the place where it should appear on its page. The setting keys and
// value texts have to be spelled as the settings registry has them, since the rows carry them as
// plain strings.
std::vector<MenuRow> BuildMenuRows() {
  std::vector<MenuRow> rows;
  const auto reset_page = [](MenuPage page) { return Action(page, "reset_page", "", RowAction::kResetPage); };

  constexpr MenuPage kDisplay = MenuPage::kDisplay;
  rows.push_back(MakeChoiceRow(kDisplay, "fps", "corvale.fps", {{"=30", "30"}, {"=60", "60"}}));
  // One row covers two settings because the three window modes are combinations of two booleans.
  rows.push_back(MultiChoiceRow(kDisplay, "window", {"ui.fullscreen", "ui.fullscreen_exclusive"},
                                {{"val.windowed", {"false", "false"}},
                                 {"val.borderless", {"true", "false"}},
                                 {"val.exclusive", {"true", "true"}}}));
  // The labels count monitors from 1 while the setting counts from 0, so the choice shown as 2
  // writes "1".
  rows.push_back(
      MakeChoiceRow(kDisplay, "monitor", "ui.monitor", {{"=1", "0"}, {"=2", "1"}, {"=3", "2"}, {"=4", "3"}}));
  rows.push_back(
      MakeChoiceRow(kDisplay, "frame_limit", "gpu.frame_limit", {{"val.off", "0"}, {"=30", "30"}, {"=60", "60"}}));
  rows.push_back(Tagged(MakeRow(kDisplay, "tearing", "gpu.d3d12.allow_tearing"), RowTag::kRestart));
  rows.push_back(MakeRow(kDisplay, "letterbox", "gpu.xenos.present_letterbox"));
  rows.push_back(
      MakeChoiceRow(kDisplay, "cursor", "ui.cursor_timeout", {{"val.off", "0"}, {"=3 s", "3"}, {"=10 s", "10"}}));
  rows.push_back(reset_page(kDisplay));

  constexpr MenuPage kGraphics = MenuPage::kGraphics;
  rows.push_back(MultiChoiceRow(kGraphics, "res_scale", {"gpu.resolution_scale_x", "gpu.resolution_scale_y"},
                                {{"=1x (720p)", {"1", "1"}}, {"=2x (1440p)", {"2", "2"}}, {"=3x (2160p)", {"3", "3"}}}));
  // The stored value is not the number in the label: 16x writes "5" and 4x writes "3", while -1
  // leaves the choice to the game.
  rows.push_back(MakeChoiceRow(
      kGraphics, "aniso", "gpu.anisotropic_override",
      {{"val.game_choice", "-1"}, {"val.off", "0"}, {"=2x", "2"}, {"=4x", "3"}, {"=8x", "4"}, {"=16x", "5"}}));
  rows.push_back(MakeChoiceRow(kGraphics, "upscaler", "gpu.xenos.present_effect",
                               {{"val.bilinear", "bilinear"}, {"=FSR", "fsr"}, {"=CAS", "cas"}}));
  // This row and the next share the name "sharpness", and so the same label and help, but write
  // different settings. Their conditions name different upscalers, cas and fsr, so they can't both
  // be met at once.
  rows.push_back(WithCondition(
      Slider(kGraphics, "sharpness", "gpu.xenos.present_cas_sharpness", 0.0, 1.0, 0.05, ValueFormat::kPercent),
      "gpu.xenos.present_effect", {"cas"}));
  MenuRow fsr_sharpness = Slider(kGraphics, "sharpness", "gpu.xenos.present_fsr_sharpness_reduction", 0.0, 2.0, 0.1,
                                 ValueFormat::kPercent);
  // The setting is a reduction, so 0.0 is the sharpest. Inverting makes the drawn track grow with
  // sharpness: a reduction of 0.5 on the range 0 to 2 is drawn at 0.75 instead of 0.25.
  fsr_sharpness.inverted = true;
  rows.push_back(WithCondition(std::move(fsr_sharpness), "gpu.xenos.present_effect", {"fsr"}));
  rows.push_back(MakeChoiceRow(kGraphics, "fxaa", "gpu.xenos.swap_post_effect",
                               {{"val.off", "none"}, {"=FXAA", "fxaa"}, {"val.fxaa_extreme", "fxaa_extreme"}}));
  rows.push_back(Slider(kGraphics, "fov", "corvale.fov", 50.0, 110.0, 5.0, ValueFormat::kDegrees));
  // This row has no setting behind it: whether the section is open is kept per page in the model's
  // advanced_shown_.
  MenuRow advanced = MakeRow(kGraphics, "advanced", "");
  advanced.kind = RowKind::kAdvancedToggle;
  rows.push_back(std::move(advanced));
  // Both marks apply to this row: it belongs to the advanced section and also depends on the
  // upscaler being fsr.
  rows.push_back(Advanced(WithCondition(Slider(kGraphics, "fsr_passes", "gpu.xenos.present_fsr_max_upsampling_passes",
                                               1.0, 4.0, 1.0, ValueFormat::kInteger),
                                        "gpu.xenos.present_effect", {"fsr"})));
  rows.push_back(Advanced(MakeRow(kGraphics, "dither", "gpu.xenos.present_dither")));
  rows.push_back(Advanced(MakeChoiceRow(kGraphics, "render_path", "gpu.d3d12.render_target_path",
                                        {{"val.auto", ""}, {"=RTV", "rtv"}, {"=ROV", "rov"}})));
  // The condition lists two of the three render path values and leaves out rov.
  rows.push_back(Advanced(WithCondition(MakeRow(kGraphics, "depth_fix", "gpu.xenos.depth_bias_shader_offset"),
                                        "gpu.d3d12.render_target_path", {"rtv", ""})));
  rows.push_back(reset_page(kGraphics));

  constexpr MenuPage kControls = MenuPage::kControls;
  rows.push_back(MakeChoiceRow(kControls, "kbm_mode", "corvale_kbm.mode",
                               {{"val.auto", "auto"}, {"val.always", "kbm"}, {"val.off", "pad"}}));
  rows.push_back(
      MakeChoiceRow(kControls, "aim", "corvale_kbm.aim", {{"val.aim_direct", "raw"}, {"val.aim_stick", "stick"}}));
  // The range spans a factor of 1000, too wide for equal steps, so a step multiplies by 1.1. It
  // takes about 73 steps to get from 0.0005 to 0.5. The minimum has to stay above zero, since the
  // position is worked out with logarithms.
  MenuRow sensitivity =
      Slider(kControls, "sensitivity", "corvale_kbm.sensitivity", 0.0005, 0.5, 1.1, ValueFormat::kGeneral);
  sensitivity.step_is_factor = true;
  rows.push_back(std::move(sensitivity));
  // The next two sliders belong to one aim mode each, zoom_sens to raw and stick_rate to stick, so
  // changing the aim row swaps one for the other.
  rows.push_back(WithCondition(
      Slider(kControls, "zoom_sens", "corvale_kbm.zoom_sensitivity", 0.05, 2.0, 0.05, ValueFormat::kMultiplier),
      "corvale_kbm.aim", {"raw"}));
  rows.push_back(WithCondition(
      Slider(kControls, "stick_rate", "corvale_kbm.stick_turn_rate", 5.0, 2000.0, 5.0, ValueFormat::kDegrees),
      "corvale_kbm.aim", {"stick"}));
  rows.push_back(MakeRow(kControls, "invert_y", "corvale_kbm.invert_y"));
  rows.push_back(MakeRow(kControls, "aim_assist", "corvale_kbm.aim_assist"));
  rows.push_back(Slider(kControls, "walk", "corvale_kbm.walk_scale", 0.1, 1.0, 0.05, ValueFormat::kPercent));
  rows.push_back(MakeModifierRow("shift", "corvale_kbm.shift"));
  rows.push_back(MakeModifierRow("ctrl", "corvale_kbm.ctrl"));
  rows.push_back(MakeModifierRow("alt", "corvale_kbm.alt"));
  rows.push_back(MakeRow(kControls, "prompt_icons", "corvale_kbm.prompt_icons"));
  rows.push_back(MakeRow(kControls, "vibration", "hid.vibration"));
  rows.push_back(WithHelp(
      Slider(kControls, "deadzone_l", "hid.left_stick_deadzone", 0.0, 0.5, 0.05, ValueFormat::kPercent),
      "help.deadzone"));
  rows.push_back(WithHelp(
      Slider(kControls, "deadzone_r", "hid.right_stick_deadzone", 0.0, 0.5, 0.05, ValueFormat::kPercent),
      "help.deadzone"));
  rows.push_back(reset_page(kControls));

  // One row per action, in the order of kBindingActions. For "lb" the setting is corvale_keys.lb
  // and the label is action.lb.
  for (std::string_view action : kBindingActions) {
    const std::string name(action);
    MenuRow row = MakeRow(MenuPage::kKeys, name, "corvale_keys." + name);
    // The "action." texts are also the labels of the modifier choices, so an action reads the same
    // in both places.
    row.label = "action." + name;
    row.help = "help.binding";
    row.kind = RowKind::kKeyBinding;
    rows.push_back(std::move(row));
  }
  rows.push_back(reset_page(MenuPage::kKeys));

  constexpr MenuPage kGameplay = MenuPage::kGameplay;
  // The values are the console's language codes.
  rows.push_back(MakeChoiceRow(kGameplay, "language", "kernel.user_language",
                               {{"val.follow_system", "0"},
                                {"=English", "1"},
                                {"=Fran\u00E7ais", "4"},
                                {"=Deutsch", "3"},
                                {"=Italiano", "6"},
                                {"=Espa\u00F1ol", "5"}}));
  rows.push_back(MakeRow(kGameplay, "skip_intro", "corvale.skip_intro"));
  rows.push_back(MakeRow(kGameplay, "skippable", "corvale.always_skippable_cutscenes"));
  rows.push_back(MakeRow(kGameplay, "faster_loads", "corvale.no_min_load_time"));
  rows.push_back(MakeRow(kGameplay, "faster_saves", "corvale.no_save_message_hold"));
  rows.push_back(MakeRow(kGameplay, "pause_focus", "corvale.pause_on_focus_loss"));
  rows.push_back(MakeRow(kGameplay, "mute_focus", "apu.mute_unfocused"));
  rows.push_back(MakeRow(kGameplay, "pad_focus", "hid.sdl.background_events"));
  rows.push_back(Tagged(MakeRow(kGameplay, "resume", "corvale.resume_on_launch"), RowTag::kNextStart));
  rows.push_back(MakeRow(kGameplay, "quit_items", "corvale_quit.menu_items"));
  rows.push_back(reset_page(kGameplay));
  // Resets more than its own page, though it is listed on this one.
  rows.push_back(Action(kGameplay, "reset_all", "", RowAction::kResetAll));

  constexpr MenuPage kUpdates = MenuPage::kUpdates;
  rows.push_back(Tagged(MakeRow(kUpdates, "check_updates", "updater.check_on_startup"), RowTag::kNextStart));
  rows.push_back(Tagged(
      MakeChoiceRow(kUpdates, "channel", "updater.channel", {{"val.stable", "stable"}, {"val.beta", "beta"}}),
      RowTag::kNextStart));
  // The values are hours as text; the labels are literal, so they read the same in every language.
  rows.push_back(Tagged(MakeChoiceRow(kUpdates, "interval", "updater.check_interval_hours",
                                      {{"=1 h", "1"},
                                       {"=3 h", "3"},
                                       {"=6 h", "6"},
                                       {"=12 h", "12"},
                                       {"=24 h", "24"},
                                       {"=72 h", "72"},
                                       {"=168 h", "168"}}),
                        RowTag::kNextStart));
  rows.push_back(Tagged(MakeRow(kUpdates, "keep_previous", "updater.keep_previous_version"), RowTag::kNextStart));
  // Unlike the reset rows, these three actions carry a setting key, so RowKeys reports it.
  rows.push_back(Action(kUpdates, "rollback", "updater.rollback_on_next_start", RowAction::kRollback));
  rows.push_back(Action(kUpdates, "verify", "installer.verify_on_next_start", RowAction::kVerifyFiles));
  rows.push_back(Action(kUpdates, "wizard", "installer.run_wizard", RowAction::kRunWizard));
  rows.push_back(reset_page(kUpdates));
  return rows;
}

}  // namespace

// On its own this makes an on/off row, because MenuRow's kind starts as kToggle. The name
// "letterbox" gives the text keys row.letterbox and help.letterbox.
MenuRow MakeRow(MenuPage page, std::string_view name, std::string_view key) {
  MenuRow row;
  row.page = page;
  row.label = "row." + std::string(name);
  row.help = "help." + std::string(name);
  row.key = key;
  return row;
}

MenuRow MakeChoiceRow(MenuPage page, std::string_view name, std::string_view key, const Pairs& choices) {
  MenuRow row = MakeRow(page, name, key);
  row.kind = RowKind::kChoice;
  // Each choice writes exactly one setting, the row's own key, so the key is copied into every
  // choice.
  for (const auto& [label, value] : choices) row.choices.push_back({label, {{std::string(key), value}}});
  return row;
}

// Offers "none" and then the 21 binding actions, 22 choices in all. An action added to
// kBindingActions turns up here and as a binding row without further changes. The page is fixed to
// Controls.
MenuRow MakeModifierRow(std::string_view name, std::string_view key) {
  Pairs choices{{"val.none", "none"}};
  // A string_view turns into a std::string only explicitly, which emplace_back allows and a braced
  // push_back would not.
  for (std::string_view action : kBindingActions) choices.emplace_back("action." + std::string(action), action);
  return WithHelp(MakeChoiceRow(MenuPage::kControls, name, key, choices), "help.modifier");
}

// A row holds one condition: a second call replaces the first. The values are alternatives for the
// same key.
MenuRow WithCondition(MenuRow row, std::string_view condition_key, std::vector<std::string> values) {
  row.condition_key = condition_key;
  row.condition_values = std::move(values);
  return row;
}

// The list is const and lives until the program ends, so pointers to its rows, such as those the
// model gives out, stay valid between frames. Callers that arrive during the first build wait for
// it to finish.
const std::vector<MenuRow>& MenuRows() {
  // A build that throws leaves the list unbuilt; the next call builds again.
  static const std::vector<MenuRow> rows = BuildMenuRows();
  return rows;
}

// The window row has three choices with two pairs each, and gives two keys: ui.fullscreen, then
// ui.fullscreen_exclusive. The condition key is left out, since the row depends on it but does not
// write it.
std::vector<std::string> RowKeys(const MenuRow& row) {
  std::vector<std::string> keys;
  const auto add = [&keys](const std::string& key) {
    // Empty keys are skipped, so a reset row or the advanced toggle gives an empty list. A linear
    // search is enough for so few keys, and it keeps their order.
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
  };
  add(row.key);
  for (const MenuChoice& choice : row.choices) {
    for (const auto& [key, value] : choice.sets) add(key);
  }
  return keys;
}

}  // namespace corvale::settings_menu
