/*
 * Draws the open menu once per frame with ImGui and turns mouse and keyboard input into menu
 * commands. Panel::Draw holds the menu's lock for the whole frame: it polls the key capture, runs
 * keyboard commands, then draws from the model's current state. Clicks go back to the model while
 * drawing, through HandleCommand or straight to SelectRow and SelectPage. Sizes are multiples of
 * one font size taken from the display height. As it draws, it notes the boxes of texts, rows and
 * buttons in a PanelLayout, published at the end of the frame for LastPanelLayout.
 */
#include "title/settings_menu/panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "runtime/app/imgui_shim.h"
#include "runtime/base/log.h"
#include "title/hooks/ui_text_lookup.h"
#include "title/settings_menu/capture.h"
#include "title/settings_menu/settings_menu.h"

namespace corvale::settings_menu {
namespace {

namespace shim = qel::ui::imgui_shim;

// The palette.
const ImVec4 kBackdrop(0.0f, 0.0f, 0.0f, 0.55f);
const ImVec4 kWindowBg(0.13f, 0.085f, 0.06f, 0.97f);
const ImVec4 kBorder(0.62f, 0.58f, 0.52f, 1.0f);
// Fully transparent, so the scrolling list shows the window's own background.
const ImVec4 kRowsBg(0.0f, 0.0f, 0.0f, 0.0f);
const ImVec4 kScrollbarBg(0.0f, 0.0f, 0.0f, 0.2f);
const ImVec4 kIdleFill(0.24f, 0.155f, 0.105f, 1.0f);
const ImVec4 kText(0.93f, 0.90f, 0.85f, 1.0f);
const ImVec4 kHighlight(0.93f, 0.86f, 0.70f, 1.0f);
// The text colour for anything drawn on kHighlight; the light kText would be hard to read there.
const ImVec4 kOnHighlight(0.16f, 0.10f, 0.06f, 1.0f);
const ImVec4 kDim(0.62f, 0.56f, 0.50f, 1.0f);
const ImVec4 kAccent(1.0f, 0.76f, 0.33f, 1.0f);
const ImVec4 kTrack(0.0f, 0.0f, 0.0f, 0.45f);

// Indexed by MenuPage, and a tab's index is cast back to MenuPage when clicked, so the order must
// follow the enum.
constexpr std::string_view kPageKeys[] = {"page.display",  "page.graphics", "page.controls",
                                          "page.keys",     "page.gameplay", "page.updates"};

// The backdrop covers the whole display, so it must not come to the front when clicked, or it
// would hide the menu. ImGui's own navigation is off because the arrow keys are menu commands
// here, and no position is saved because both windows are placed anew every frame.
constexpr ImGuiWindowFlags kBackdropFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                            ImGuiWindowFlags_NoSavedSettings |
                                            ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavInputs |
                                            ImGuiWindowFlags_NoNavFocus;
// The menu window takes the same flags but may come to the front, which keeps it above the
// backdrop.
constexpr ImGuiWindowFlags kWindowFlags = kBackdropFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus;

struct KeyCommand {
  shim::Key key;
  MenuCommand command;
};
// Enter and Space both accept. kAlt is the one command without a key in this table.
constexpr KeyCommand kKeyCommands[] = {
    {shim::Key::kUpArrow, MenuCommand::kUp},      {shim::Key::kDownArrow, MenuCommand::kDown},
    {shim::Key::kLeftArrow, MenuCommand::kLeft},  {shim::Key::kRightArrow, MenuCommand::kRight},
    {shim::Key::kEnter, MenuCommand::kAccept},    {shim::Key::kSpace, MenuCommand::kAccept},
    {shim::Key::kEscape, MenuCommand::kBack},     {shim::Key::kDelete, MenuCommand::kDefault},
    {shim::Key::kPageUp, MenuCommand::kPrevPage}, {shim::Key::kPageDown, MenuCommand::kNextPage},
};

// Guards g_layout apart from the menu's lock, so a reader of the layout need not wait for a whole
// frame. Draw takes it while holding the menu's lock, so code that holds this one must not then
// take the menu's lock.
std::mutex g_layout_lock;
PanelLayout g_layout;

// Falls back to ImGui's current font while no menu font is set, so callers get a usable font.
// Measuring and drawing both go through here, which keeps the two in agreement.
ImFont* MenuFont() {
  ImFont* font = GetMenuState().font.load();
  return font ? font : ImGui::GetFont();
}

ImU32 Color(const ImVec4& color) { return ImGui::ColorConvertFloat4ToU32(color); }

// `size` is in pixels and does not depend on the window's font scale. A wrap of 0 means no
// wrapping. The end pointer is passed because a string_view need not end in a zero.
ImVec2 Measure(float size, std::string_view text, float wrap = 0.0f) {
  return MenuFont()->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

// Text as it is: a setting's raw value or a key name never reaches a format.
void DrawText(ImDrawList* list, ImVec2 at, float size, const ImVec4& color, std::string_view text, float wrap = 0.0f) {
  list->AddText(MenuFont(), size, at, Color(color), text.data(), text.data() + text.size(), wrap);
}

// Looks the text up in the menu language at the time of the call, so a language change shows
// without rebuilding the rows.
std::string Tr(std::string_view key) { return std::string(ui_text::Translate(MenuLanguage(), key)); }

PanelLayout::Box BoxOf(ImVec2 min, ImVec2 max) { return {min.x, min.y, max.x, max.y}; }

// Notes a drawn text: the box it covers at font size `size` from `at`, and
// the space it has to stay in.
void NoteText(PanelLayout& layout, std::string_view text, ImVec2 at, ImVec2 size, PanelLayout::Box space) {
  layout.texts.push_back({std::string(text), BoxOf(at, ImVec2(at.x + size.x, at.y + size.y)), space});
}

// The slider's position along its track, 0 at min and 1 at max; 0 when the
// row's range gives none.
double SliderPosition(const MenuRow& row, double v) {
  // Not limited to 0..1: a stored value outside the row's range gives a position outside it, and
  // the caller clamps.
  double p = 0.0;
  if (row.step_is_factor) {
    // For rows that step by a factor, equal steps take equal distances on the track. A sensitivity
    // of 0.05 on the range 0.0005 to 0.5 gives log(100) / log(1000), about 0.67. The checks keep
    // zero and negative numbers out of the logarithm and prevent a division by zero.
    if (row.min > 0.0 && row.max > 0.0 && v > 0.0 && row.max != row.min) p = std::log(v / row.min) / std::log(row.max / row.min);
  } else if (row.max != row.min) {
    // A field of view of 80 on the range 50 to 110 gives 30 / 60 = 0.5.
    p = (v - row.min) / (row.max - row.min);
  }
  if (!std::isfinite(p)) p = 0.0;
  return row.inverted ? 1.0 - p : p;
}

// The least a row's value is made smaller to fit its space, of the font size.
constexpr float kSmallestValueScale = 0.85f;

// `i` is the row's index among the visible rows, the same index that SelectRow and scroll_target
// use. `current` was worked out before the rows were drawn, so a row selected by a click is
// highlighted from the next frame, while a value changed by a click is read further down and shows
// at once.
void DrawRow(MenuState& state, const MenuRow& row, size_t i, bool current, float f, PanelLayout& layout) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float x = at.x;
  const float y = at.y;
  const float wc = ImGui::GetContentRegionAvail().x;
  // The buttons all have the name "row", so the index is what tells them apart for ImGui.
  ImGui::PushID(static_cast<int>(i));
  // Reserves the row's space and takes the mouse; the visible parts are painted over it through
  // the draw list. The button is 1.75 font sizes high and the band 1.6, which leaves a small gap
  // between bands.
  ImGui::InvisibleButton("row", ImVec2(wc, 1.75f * f), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  layout.rows.push_back(BoxOf(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
  // The first click on a row selects it and changes nothing; a click on the row already selected
  // acts on it.
  if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
    if (!current) {
      state.model.SelectRow(i);
    } else if (row.kind == RowKind::kChoice || row.kind == RowKind::kSlider) {
      // The dividing line lies a little to the right of where the value column starts. With a row
      // 800 wide and a font size of 20 it is 430 from the left, so a click on the label or the
      // left arrow steps down and one beyond it steps up.
      const bool left = ImGui::GetIO().MousePos.x < x + 0.5f * wc + 1.5f * f;
      HandleCommand(left ? MenuCommand::kLeft : MenuCommand::kRight, CommandSource::kMouse);
    } else {
      HandleCommand(MenuCommand::kAccept, CommandSource::kMouse);
    }
  } else if (current && ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
    HandleCommand(MenuCommand::kDefault, CommandSource::kMouse);
  }
  // A scroll request is used once and then set to -1, meaning none; if it stayed, the list would
  // jump back whenever the user scrolled away. SetScrollHereY refers to the item just added, so
  // this has to follow the button.
  if (state.scroll_target.load() == static_cast<int64_t>(i)) {
    ImGui::SetScrollHereY(0.5f);
    state.scroll_target.store(-1);
  }
  ImGui::PopID();

  const ImU32 fill = Color(current ? kHighlight : kIdleFill);
  // The band is a rectangle that stops one font size short, finished by a triangle that gives it a
  // slanted right end.
  list->AddRectFilled(ImVec2(x, y), ImVec2(x + wc - f, y + 1.6f * f), fill);
  list->AddTriangleFilled(ImVec2(x + wc - f, y), ImVec2(x + wc, y), ImVec2(x + wc - f, y + 1.6f * f), fill);

  // Locked comes first: a locked row stays dim even when it is the current one.
  const ImVec4& color = state.model.IsRowLocked(row) ? kDim : current ? kOnHighlight : kText;
  const std::string label = Tr(row.label);
  const float text_y = y + 0.45f * (1.75f * f - f);
  float label_x = x + 0.6f * f;
  if (state.model.IsRowChanged(row)) {
    // The bullet of a changed row is drawn, not written: the menu font's
    // default glyph ranges have no bullet character.
    const float radius = 0.16f * f;
    list->AddCircleFilled(ImVec2(label_x + radius, text_y + 0.55f * f), radius, Color(color));
    // Moves the label past the bullet and one space, so unchanged rows keep their label at the
    // margin.
    label_x += 2.0f * radius + Measure(f, " ").x;
  }
  if (row.kind == RowKind::kAdvancedToggle) {
    // The section's arrow, drawn for the same reason: to the right while its
    // rows are hidden ("Show"), down while they show ("Hide").
    const bool open = state.model.IsAdvancedShown(row.page);
    const float s = 0.3f * f;
    const float cy = text_y + 0.55f * f;
    if (open) {
      list->AddTriangleFilled(ImVec2(label_x, cy - 0.6f * s), ImVec2(label_x + 2.0f * s, cy - 0.6f * s),
                              ImVec2(label_x + s, cy + 0.9f * s), Color(color));
    } else {
      list->AddTriangleFilled(ImVec2(label_x + 0.3f * s, cy - s), ImVec2(label_x + 0.3f * s, cy + s),
                              ImVec2(label_x + 1.8f * s, cy), Color(color));
    }
    // Noted only when the toggle row is drawn; on pages without one the layout keeps its default.
    layout.advanced_open = open;
    label_x += 2.0f * s + Measure(f, " ").x;
  }
  DrawText(list, ImVec2(label_x, text_y), f, color, label);
  // The label ends before the value column, the value before the tag (or
  // the band's slant), with half a character's gap.
  const float value_column = x + 0.5f * wc;
  // The space starts at the row's margin, not at the label, which may have been moved right by a
  // bullet or an arrow.
  NoteText(layout, label, ImVec2(label_x, text_y), Measure(f, label),
           {x + 0.6f * f, y, value_column - 0.5f * f, y + 1.6f * f});

  std::string value = state.model.ValueText(row, MenuLanguage());
  float value_x = x + 0.5f * wc;
  if (row.kind == RowKind::kToggle || row.kind == RowKind::kChoice) {
    // The arrows match the two halves that a click on the current row tells apart.
    value = "<  " + value + "  >";
  } else if (row.kind == RowKind::kSlider) {
    // The bar is drawn from the setting's text in the registry, not from the formatted value. Text
    // that is not a number counts as the row's minimum.
    const std::optional<double> parsed = ParseSettingNumber(TrimSettingText(GetRegistryBackend().GetText(row.key)));
    // A value set outside the row's range would draw the bar past its track: a field of view of
    // 120 gives 1.17 and is held at 1.
    const double p = std::clamp(SliderPosition(row, parsed.value_or(row.min)), 0.0, 1.0);
    const ImVec2 track(x + 0.5f * wc, text_y + 0.3f * f);
    const float width = 0.24f * wc;
    list->AddRectFilled(track, ImVec2(track.x + width, track.y + 0.4f * f), Color(kTrack));
    list->AddRectFilled(track, ImVec2(track.x + width * static_cast<float>(p), track.y + 0.4f * f),
                        Color(current ? kOnHighlight : kAccent));
    // The track ends at 0.74 of the row's width, 0.5 plus 0.24, and the number follows after a
    // small gap.
    value_x = x + 0.74f * wc + 0.6f * f;
  }

  const std::string tag = state.model.TagText(row, MenuLanguage());
  // Without a tag the value may run up to where the slanted end begins; a tag moves this limit
  // left.
  float value_end = x + wc - f;
  if (!tag.empty()) {
    const float size = 0.8f * f;
    const ImVec2 measured = Measure(size, tag);
    // Level with the row's label: their middles on one line.
    const ImVec2 tag_at(x + wc - 1.6f * f - measured.x, text_y + 0.5f * Measure(f, label).y - 0.5f * measured.y);
    DrawText(list, tag_at, size, current ? kOnHighlight : kAccent, tag);
    NoteText(layout, tag, tag_at, measured, {value_column, y, x + wc - 1.6f * f, y + 1.6f * f});
    value_end = tag_at.x - 0.5f * f;
  }
  if (!value.empty()) {
    // A value longer than its space (a long translation, several keys, in
    // the smallest windows) is drawn a little smaller, level with the label,
    // rather than over the tag or past the row.
    float size = f;
    const float room = value_end - value_x;
    // A room of zero or less would give a useless size, so the value then keeps the full size.
    if (const float width = Measure(f, value).x; width > room && room > 0.0f) {
      // With a font size of 20 and room for 150, a value 160 wide is drawn at 18.75. One 200 wide
      // would need 15 and is held at 17, which is 0.85 of 20.
      size = std::max(kSmallestValueScale * f, f * room / width);
    }
    // Half the lost height goes above the text: at size 17 instead of 20 it starts 1.5 lower,
    // level with the label.
    const ImVec2 at(value_x, text_y + 0.5f * (f - size));
    DrawText(list, at, size, color, value);
    NoteText(layout, value, at, Measure(size, value), {value_x, y, value_end, y + 1.6f * f});
  }
}

// Gives the text of the box for the current mode, or an empty string while browsing or closed,
// which DrawOverlay takes as nothing to draw.
std::string OverlayText(const MenuState& state) {
  const auto confirm = [](std::string_view key) {
    return Tr(key) + "\n\n[" + ButtonLabel("a", "A") + "] " + Tr("prompt.yes") + "      [" + ButtonLabel("start", "B") +
           "] " + Tr("prompt.no");
  };
  switch (state.model.GetMode()) {
    case MenuMode::kCapturing: {
      // There may be no current row, in which case the action's name is left empty in the title.
      const MenuRow* row = state.model.CurrentRow();
      return ui_text::FillPlaceholder(Tr("capture.title"), "action", row ? Tr(row->label) : std::string()) + "\n\n" +
             Tr("capture.hint");
    }
    case MenuMode::kConfirmRestart: return confirm("confirm.restart_level");
    case MenuMode::kConfirmResetPage: return confirm("confirm.reset_page");
    case MenuMode::kConfirmResetAll: return confirm("confirm.reset_all");
    case MenuMode::kConfirmRollback: return confirm("confirm.rollback");
    default: return {};
  }
}

void DrawOverlay(const std::string& text, float w, float h, float f, PanelLayout& layout) {
  if (text.empty()) return;
  // The foreground list lies over every window and is not clipped to the menu, so the box can be
  // centred on the display.
  ImDrawList* list = ImGui::GetForegroundDrawList();
  const float bw = std::min(0.5f * w, h);
  // Measured with the same wrap width that DrawText gets below; otherwise the box's height would
  // not fit the wrapped text.
  const ImVec2 size = Measure(f, text, bw - 2.0f * f);
  // The box is the text plus one font size of margin on each side. Starting one font size above
  // the centred text keeps the whole box centred.
  const ImVec2 min((w - bw) / 2.0f, (h - size.y) / 2.0f - f);
  const ImVec2 max(min.x + bw, min.y + size.y + 2.0f * f);
  list->AddRectFilled(min, max, Color(kWindowBg));
  list->AddRect(min, max, Color(kAccent), 0.0f, 0, std::max(0.003f * h, 2.0f));
  DrawText(list, ImVec2(min.x + f, min.y + f), f, kText, text, bw - 2.0f * f);
  // Its space: inside the box's margin, and on the display.
  NoteText(layout, text, ImVec2(min.x + f, min.y + f), size,
           {std::max(min.x + f, 0.0f), std::max(min.y + f, 0.0f), std::min(max.x - f, w), std::min(max.y - f, h)});
}

}  // namespace

// Draws a key cap and its text at `cursor` and moves `cursor` to where the next prompt starts, so
// calls in a row fill a line. With a font size of 20 and a label 15 wide, the cap is 25 wide, the
// text starts at 30, and 24 is left free after it.
void DrawPrompt(ImDrawList* list, ImVec2& cursor, float h, std::string_view label, std::string_view text) {
  const float label_width = Measure(h, label).x;
  list->AddRectFilled(cursor, ImVec2(cursor.x + label_width + 0.5f * h, cursor.y + 1.15f * h), Color(kHighlight),
                      0.2f * h);
  DrawText(list, ImVec2(cursor.x + 0.25f * h, cursor.y + 0.05f * h), h, kOnHighlight, label);
  cursor.x += label_width + 0.75f * h;
  DrawText(list, cursor, h, kText, text);
  cursor.x += Measure(h, text).x + 1.2f * h;
}

Panel::~Panel() = default;

// Clears the flag when the dialog is removed without Draw having seen the menu close.
void Panel::OnRemoved() { GetMenuState().panel_added.store(false); }

// Returns true while the menu is open and false once it has closed. Draw clears panel_added on the
// way out in both places where it returns false.
bool Panel::Draw(ImGuiIO& io) {
  MenuState& state = GetMenuState();
  // Held until the frame is done, so the model can't change between reading and drawing.
  // PollCapture and HandleCommand are therefore called with this lock already held.
  std::lock_guard lock(state.lock);
  if (!state.open.load()) {
    state.panel_added.store(false);
    return false;
  }
  const float w = io.DisplaySize.x;
  const float h = io.DisplaySize.y;
  if (!first_frame_logged_) {
    first_frame_logged_ = true;
    QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: panel drawn ({}x{})", w, h);
  }
  // ImGui keeps such an override for one frame, so it is set again on every draw.
  shim::SetNextFrameWantCaptureKeyboard(false);
  // Comes before the keyboard block so that the mode checked there already reflects this poll.
  PollCapture();

  // The keyboard is read here only while the keyboard and mouse mode is "pad". During a capture
  // the keys are skipped, or the key being captured would also act as a menu command.
  if (GetRegistryBackend().GetText("corvale_kbm.mode") == "pad" && state.model.GetMode() != MenuMode::kCapturing) {
    for (const KeyCommand& entry : kKeyCommands) {
      // The second argument turns on key repeat, so holding an arrow keeps moving.
      if (shim::IsKeyPressed(entry.key, true)) HandleCommand(entry.command, CommandSource::kKeyboard);
    }
  }
  // Checked again because a command run just above, such as Escape, can close the menu; nothing is
  // drawn then.
  if (!state.open.load()) {
    state.panel_added.store(false);
    return false;
  }

  // The unit for nearly every size below: 28.08 at a display height of 1080, and never less than
  // 13, which applies from a height of 500 down.
  const float f = std::max(0.026f * h, 13.0f);
  PanelLayout layout;

  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(w, h));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kBackdrop);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Begun before the menu window so that it lies behind it. It has no content; its dark background
  // covers the display.
  ImGui::Begin("##corvale_settings_backdrop", nullptr, kBackdropFlags);
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();

  // The height limits the width on wide displays: 1920x1080 gives 1497.6 from the display width,
  // while 3440x1080 stops at 1674 instead of 2683.2.
  const float ww = std::min(0.78f * w, 1.55f * h);
  const float wh = 0.84f * h;
  ImGui::SetNextWindowPos(ImVec2((w - ww) / 2.0f, (h - wh) / 2.0f));
  ImGui::SetNextWindowSize(ImVec2(ww, wh));
  // The five colours and four style variables pushed here are popped after End; a push added here
  // needs the pop counts there changed too.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, kWindowBg);
  ImGui::PushStyleColor(ImGuiCol_Border, kBorder);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, kRowsBg);
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, kScrollbarBg);
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, kIdleFill);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, std::max(0.004f * h, 2.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1.2f * f, f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.5f * f, 0.22f * f));
  const bool shown = ImGui::Begin("##corvale_settings", nullptr, kWindowFlags);
  if (shown) {
    ImFont* font = MenuFont();
    ImGui::PushFont(font);
    // Brings the text size ImGui uses in this window to f, whatever size the font was loaded at.
    ImGui::SetWindowFontScale(f / font->FontSize);
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The window inside its padding: where every text of the window has to
    // stay.
    const ImVec2 window_at = ImGui::GetWindowPos();
    const ImVec2 window_size = ImGui::GetWindowSize();
    const ImVec2 padding = ImGui::GetCursorStartPos();
    // (Lines start at whole pixels.)
    const PanelLayout::Box content{std::floor(window_at.x + padding.x), std::floor(window_at.y + padding.y),
                                   window_at.x + window_size.x - padding.x, window_at.y + window_size.y - padding.y};

    const std::string title = Tr("title");
    const ImVec2 title_at = ImGui::GetCursorScreenPos();
    DrawText(list, title_at, 1.5f * f, kText, title);
    // Painting through the draw list does not move ImGui's cursor, so a Dummy of the same size
    // reserves the space. The help line and the banner do the same.
    ImGui::Dummy(Measure(1.5f * f, title));
    NoteText(layout, title, title_at, Measure(1.5f * f, title), content);

    // Read before the tabs take clicks: a clicked tab is highlighted from the next frame, but the
    // rows below are fetched afterwards and already belong to the new page.
    const auto page = static_cast<size_t>(state.model.GetPage());
    for (size_t p = 0; p < std::size(kPageKeys); ++p) {
      const std::string label = Tr(kPageKeys[p]);
      // A tab is its text plus half a font size at each side and a fifth above and below, the same
      // offsets at which the label is drawn.
      const ImVec2 size = Measure(f, label);
      ImGui::PushID(static_cast<int>(p));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      if (ImGui::InvisibleButton("tab", ImVec2(size.x + f, size.y + 0.4f * f))) {
        state.model.SelectPage(static_cast<MenuPage>(p));
      }
      layout.tabs.push_back(BoxOf(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()));
      layout.texts.push_back({label, layout.tabs.back(), content});
      ImGui::PopID();
      const bool selected = p == page;
      list->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), Color(selected ? kHighlight : kIdleFill));
      DrawText(list, ImVec2(at.x + 0.5f * f, at.y + 0.2f * f), f, selected ? kOnHighlight : kText, label);
      if (p + 1 < std::size(kPageKeys)) ImGui::SameLine();
    }
    ImGui::Dummy(ImVec2(0.0f, 0.3f * f));

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Keeps 5.2 font sizes below the list for the help, the banner and the prompts, but gives the
    // list at least 4. With a font size of 20 and 600 available, the list gets 496.
    shim::BeginChild("##rows", ImVec2(avail.x, std::max(avail.y - 5.2f * f, 4.0f * f)), shim::kChildFlagsNone,
                     ImGuiWindowFlags_NoNavInputs);
    ImGui::SetWindowFontScale(f / font->FontSize);
    const std::vector<const MenuRow*> rows = state.model.VisibleRows();
    // The number of visible rows can shrink under the cursor, so it is held to the last one:
    // cursor 7 with 5 rows becomes 4. An empty list is handled first because size() - 1 would wrap
    // around.
    const size_t cursor = rows.empty() ? 0 : std::min(state.model.GetCursor(), rows.size() - 1);
    for (size_t i = 0; i < rows.size(); ++i) DrawRow(state, *rows[i], i, i == cursor, f, layout);
    shim::EndChild();

    // Asked again after the rows have handled their clicks, so the help already belongs to a row
    // selected in this frame.
    const MenuRow* current = state.model.CurrentRow();
    if (current) {
      // A failed save is said here, in place of the row's help, until a save
      // works.
      const std::string help = Tr(state.save_failed                     ? "notice.save_failed"
                                  : state.model.IsRowLocked(*current) ? "help.locked"
                                                                       : current->help);
      const float wrap = ImGui::GetContentRegionAvail().x;
      const ImVec2 at = ImGui::GetCursorScreenPos();
      DrawText(list, at, f, state.save_failed ? kAccent : kDim, help, wrap);
      // Reserves the wrapped height, so a help text of several lines pushes the banner and prompts
      // down instead of running into them.
      ImGui::Dummy(ImVec2(wrap, Measure(f, help, wrap).y));
      NoteText(layout, help, at, Measure(f, help, wrap), content);
    } else {
      // Keeps one line free when there is no current row, so the lines below do not jump up to the
      // list.
      ImGui::Dummy(ImVec2(0.0f, f));
    }

    // The banner and its restart button appear only while at least one setting waits for a
    // restart.
    if (const size_t pending = state.model.PendingCount(); pending > 0) {
      const std::string banner = ui_text::FillPlaceholder(Tr("banner.pending"), "n", fmt::format("{}", pending));
      // Noted and drawn before the Dummy, which moves the cursor these calls read.
      NoteText(layout, banner, ImGui::GetCursorScreenPos(), Measure(f, banner), content);
      DrawText(list, ImGui::GetCursorScreenPos(), f, kAccent, banner);
      ImGui::Dummy(Measure(f, banner));
      ImGui::SameLine();
      const std::string button = "[" + ButtonLabel("x", "X") + "] " + Tr("prompt.restart");
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const bool clicked = ImGui::InvisibleButton("restart", Measure(f, button));
      layout.restart_button = BoxOf(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      DrawText(list, at, f, kAccent, button);
      NoteText(layout, button, at, Measure(f, button), content);
      if (clicked) HandleCommand(MenuCommand::kAlt, CommandSource::kMouse);
    }

    // A copy that the prompts advance on their own; ImGui's cursor stays put until the Dummy after
    // the last prompt reserves the line.
    ImVec2 prompt = ImGui::GetCursorScreenPos();
    prompt.y += 0.3f * f;
    // On a binding row the accept prompt speaks of adding a key, and a prompt for removing one
    // joins the line.
    const bool binding = current && current->kind == RowKind::kKeyBinding;
    // Each prompt, key cap and text, in the window.
    const auto prompt_of = [&](const std::string& label, const std::string& text) {
      const ImVec2 at = prompt;
      DrawPrompt(list, prompt, f, label, text);
      // DrawPrompt has already moved `prompt` on, so the saved `at` gives the left edge, and the
      // 1.2 font sizes of trailing gap are taken off the right one.
      layout.texts.push_back({label + " " + text, BoxOf(at, ImVec2(prompt.x - 1.2f * f, at.y + 1.15f * f)), content});
    };
    prompt_of(ButtonLabel("a", "A"), Tr(binding ? "prompt.add_key" : "prompt.select"));
    prompt_of(ButtonLabel("start", "B"), Tr("prompt.back"));
    prompt_of(ButtonLabel("y", "Y"), Tr("prompt.default"));
    if (binding) prompt_of(ButtonLabel("x", "X"), Tr("prompt.remove_key"));
    prompt_of(ButtonLabel("lb", "LB") + " / " + ButtonLabel("rb", "RB"), Tr("prompt.page"));
    ImGui::Dummy(ImVec2(0.0f, 0.3f * f + 1.6f * f));

    DrawOverlay(OverlayText(state), w, h, f, layout);
    ImGui::PopFont();
  }
  // Outside the check on `shown`, because ImGui requires End after every Begin, whatever Begin
  // returned.
  ImGui::End();
  ImGui::PopStyleVar(4);
  ImGui::PopStyleColor(5);
  {
    // Locked just for the move, after drawing is done, so readers see a complete frame's layout
    // and never a half-filled one. A frame whose window was not shown stores an empty layout.
    std::lock_guard layout_lock(g_layout_lock);
    g_layout = std::move(layout);
  }
  return true;
}

// Returns a copy, so the caller can use it without a lock. It is empty before the first drawn
// frame, and it stays at the last one after the menu closes.
PanelLayout LastPanelLayout() {
  std::lock_guard lock(g_layout_lock);
  return g_layout;
}

// Does nothing while there is no UI system. The new panel's ownership passes to that system, and
// panel_added is not set here.
void ShowPanel() {
  qel::ui::IUISystem* ui = GetMenuState().ui.load();
  if (!ui) return;
  ui->AddDialog(std::make_unique<Panel>());
}

}  // namespace corvale::settings_menu
