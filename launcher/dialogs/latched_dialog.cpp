#include "launcher/dialogs/latched_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/reading_order.h"
#include "launcher/log.h"
#include "runtime/app/imgui_shim.h"
#include "runtime/app/ui_system.h"

namespace corvale::launcher {

namespace shim = qel::ui::imgui_shim;

namespace {

std::atomic<float> g_ui_scale{1.0f};

// A page taller than the window scrolls: its scroll bar shows only then.
constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
static_assert(kPanelFlags == 0x2127);

const ImVec4 kWarningColour(1.0f, 0.72f, 0.3f, 1.0f);

// ImGui's own wrap also breaks after a dot or a comma, inside a setting's key
// or a number: the lines are broken at spaces first, and ImGui's wrap is left
// for a word wider than the column.
// `text` broken into lines of at most `width` in the current font, each
// measured as it is drawn: in its reading order (a right-to-left word in it
// turned round, its Arabic letters joined).
std::string LinesOfWidth(std::string_view text, float width) {
  return BreakLinesAtSpaces(text, width, [](std::string_view part) {
    const std::string drawn = VisualOrder(part);
    return ImGui::CalcTextSize(drawn.data(), drawn.data() + drawn.size(), false, -1.0f).x;
  });
}

void WrappedText(std::string_view text) {
  // A little short of the column, so that ImGui's wrap never breaks a line
  // that fits by rounding.
  const std::string lines = LinesOfWidth(text, ImGui::GetContentRegionAvail().x - 1.0f);
  ImGui::PushTextWrapPos(0.0f);
  DrawTextAsRead(lines, text);
  ImGui::PopTextWrapPos();
}

}  // namespace

std::string BreakLinesAtSpaces(std::string_view text, float width,
                               const std::function<float(std::string_view)>& measure) {
  std::string out;
  out.reserve(text.size());
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    size_t line_start = 0;
    size_t fit_end = std::string_view::npos;  // where the words that fit on this line end
    for (size_t pos = 0;;) {
      const size_t space = line.find(' ', pos);
      const size_t word_end = space == std::string_view::npos ? line.size() : space;
      if (fit_end != std::string_view::npos && measure(line.substr(line_start, word_end - line_start)) > width) {
        out.append(line.substr(line_start, fit_end - line_start));
        out += '\n';
        line_start = fit_end + 1;
      }
      fit_end = word_end;
      if (space == std::string_view::npos) break;
      pos = space + 1;
    }
    out.append(line.substr(line_start));
    if (end == std::string_view::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

void DrawTextAsRead(std::string_view lines, std::string_view label) {
  const std::string drawn = VisualLines(lines);
  ImGui::TextUnformatted(drawn.data(), drawn.data() + drawn.size());
  LogLastItem(label);
  qel::app::RequestGlyphs(drawn);
}

std::string LabelAsRead(std::string_view label) {
  const size_t hashes = label.find("##");
  const std::string_view shown = label.substr(0, hashes);
  std::string drawn = VisualOrder(shown);
  if (drawn == shown) return std::string(label);
  qel::app::RequestGlyphs(drawn);
  const size_t id = label.find("###");
  drawn += id == std::string_view::npos ? "###" + std::string(label) : std::string(label.substr(id));
  return drawn;
}

float GetUiScale() { return g_ui_scale.load(std::memory_order_relaxed); }

float GetBodyTextScale() { return GetUiScale() * 1.15f; }

float BeginLauncherPanel(ImGuiIO& io, const char* window_id, uint64_t page_key) {
  const float fit = io.DisplaySize.y / 720.0f;
  const float display = qel::ui::GetFrameDisplayScale();
  const float scale = std::clamp(display > 0.0f ? std::min(display, fit) : fit, 1.0f, 3.0f);
  g_ui_scale.store(scale, std::memory_order_relaxed);
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.07f, 0.07f, 0.08f, 1.0f));
  ImGui::Begin(window_id, nullptr, kPanelFlags);  // the content is drawn either way
  // A new page starts at its top.
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID shown_page = ImGui::GetID("##shown_page");
  const int page = static_cast<int>(page_key ^ (page_key >> 32));
  if (storage->GetInt(shown_page, 0) != page) {
    storage->SetInt(shown_page, page);
    ImGui::SetScrollY(0.0f);
  }
  const float width = std::min(io.DisplaySize.x - 32.0f, 760.0f * scale);
  ImGui::SetCursorPos(ImVec2((io.DisplaySize.x - width) * 0.5f, std::max(io.DisplaySize.y * 0.08f, 24.0f)));
  // The panel moves its focus from input events itself (LatchedDialog), not
  // by ImGui's navigation.
  shim::BeginChild("##panel", ImVec2(width, 0.0f), shim::kChildFlagsAutoResizeY, ImGuiWindowFlags_NoNavInputs);
  ImGui::SetWindowFontScale(scale * 1.15f);
  ImGui::PushTextWrapPos(0.0f);
  return width;
}

void EndLauncherPanel() {
  ImGui::PopTextWrapPos();
  shim::EndChild();
  ImGui::End();
  ImGui::PopStyleColor();
}

void DrawSectionHeading(std::string_view text) {
  const float scale = GetUiScale();
  ImGui::SetWindowFontScale(scale * 1.6f);
  WrappedText(text);
  ImGui::SetWindowFontScale(scale * 1.15f);
  ImGui::Separator();
  ImGui::Spacing();
}

void DrawWrappedTextIfAny(std::string_view text) {
  if (!text.empty()) WrappedText(text);
}

void DrawWarningTextIfAny(std::string_view text) {
  if (text.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
  WrappedText(text);
  ImGui::PopStyleColor();
}

void DrawLargeProgressBar(float fraction, bool known) {
  const float scale = GetUiScale();
  ImGui::SetWindowFontScale(1.4f * scale);
  const ImVec2 size(-1.0f, 40.0f * scale);
  if (known) {
    const std::string overlay = fmt::format("{:.0f}%", 100.0f * fraction);
    shim::ProgressBar(fraction, size, overlay.c_str());
    LogLastItem("progress " + overlay);
  } else {
    shim::ProgressBar(-static_cast<float>(ImGui::GetTime()), size, "");
    LogLastItem("progress");
  }
  ImGui::SetWindowFontScale(GetBodyTextScale());
}

void LatchedDialog::OnInputEvent(const qel::ui::UIEvent& event) {
  namespace ui = qel::ui;
  if (event.kind == ui::kUIMouseUp && event.button == 0) {
    // A release after a press that a drawn frame saw is ImGui's own click.
    if (!mouse_down_seen_.exchange(false)) click_pending_.store(true);
  }
  if (event.kind == ui::kUIKeyUp && event.key == ui::kVirtualKeyReturn) enter_pending_.store(true);
  if (event.kind == ui::kUIKeyDown || event.kind == ui::kUIKeyUp) {
    const bool down = event.kind == ui::kUIKeyDown;
    switch (event.key) {
      case ui::kVirtualKeyLeftShift:
      case ui::kVirtualKeyRightShift:
        shift_down_.store(down);
        break;
      case ui::kVirtualKeyTab:
        if (down) tab_moves_.fetch_add(shift_down_.load() ? -1 : 1);
        break;
      case ui::kVirtualKeyDown:
        if (down) vertical_moves_.fetch_add(1);
        break;
      case ui::kVirtualKeyRight:
        if (down) arrow_moves_.fetch_add(1);
        break;
      case ui::kVirtualKeyUp:
        if (down) vertical_moves_.fetch_add(-1);
        break;
      case ui::kVirtualKeyLeft:
        if (down) arrow_moves_.fetch_add(-1);
        break;
      case ui::kVirtualKeyReturn:
      case ui::kVirtualKeySpace:
        // A control fires on the release, as under the mouse. A key pressed
        // while a text field is typed in is the field's: the field may take
        // the press and let go of the keyboard, and its release, frames
        // later, must not fire the page's focused control.
        if (down && !event.repeat) pressed_while_typing_.store(typing_.load());
        if (!down && !pressed_while_typing_.exchange(false)) activate_pending_.store(true);
        break;
      default:
        break;
    }
  }
  if (event.kind == ui::kUIPadButtonDown) {
    if (event.button == ui::kPadButtonDpadDown) vertical_moves_.fetch_add(1);
    if (event.button == ui::kPadButtonDpadRight) arrow_moves_.fetch_add(1);
    if (event.button == ui::kPadButtonDpadUp) vertical_moves_.fetch_add(-1);
    if (event.button == ui::kPadButtonDpadLeft) arrow_moves_.fetch_add(-1);
  }
  if (event.kind == ui::kUIPadButtonUp && event.button == ui::kPadButtonA) activate_pending_.store(true);
  if (event.kind == ui::kUIFocusLost) shift_down_.store(false);
}

void LatchedDialog::ResetLatches() {
  click_pending_.exchange(false);
  enter_pending_.exchange(false);
  mouse_down_seen_.exchange(false);
  tab_moves_.exchange(0);
  arrow_moves_.exchange(0);
  vertical_moves_.exchange(0);
  activate_pending_.exchange(false);
  ignore_frames_.store(2);
}

std::string LatchedDialog::FocusedLabel() const { return focus_label_; }

void LatchedDialog::MarkPrimary() {
  if (primary_ == 0) primary_ = shim::GetItemID();
}

void LatchedDialog::MoveFocus(const ImGuiIO& io, bool ignore_input) {
  last_controls_ = std::move(controls_);
  controls_.clear();
  last_primary_ = std::exchange(primary_, 0);
  int32_t tabs = tab_moves_.exchange(0);
  int32_t arrows = arrow_moves_.exchange(0);
  int32_t vertical = vertical_moves_.exchange(0);
  bool activate = activate_pending_.exchange(false);
  if (ignore_input) {
    tabs = arrows = vertical = 0;
    activate = false;
  }
  // While a text field is being typed in, Enter, Space and Left and Right
  // are the field's; Tab, Up and Down leave it (a line of text has no use
  // for them), so that a field the focus moved onto is no trap.
  typing_.store(io.WantTextInput);
  if (io.WantTextInput) {
    arrows = 0;
    activate = false;
    tabs += vertical;
  } else {
    arrows += vertical;
  }
  if (page_key_ != last_page_key_) {
    last_page_key_ = page_key_;
    focus_moved_ = false;
  }
  // A field told to take typing has the focus, on a new page too.
  if (const uint32_t field = std::exchange(focus_to_, 0); field != 0) {
    focus_ = field;
    focus_moved_ = true;
  }
  int32_t at = RestingFocus(last_controls_, last_primary_, focus_moved_ ? focus_ : 0);
  focus_moved_ = focus_moved_ && at >= 0 && last_controls_[static_cast<size_t>(at)].id == focus_;
  const int32_t moves = tabs + arrows;
  const int32_t count = static_cast<int32_t>(last_controls_.size());
  focus_arrived_ = moves != 0 && count > 0;
  if (moves != 0 && count > 0) {
    at = ((at + moves) % count + count) % count;
    focus_moved_ = true;
    if (tabs != 0 && ImGui::GetCurrentContext()->ActiveId != 0) ImGui::ClearActiveID();
  }
  focus_ = at >= 0 ? last_controls_[static_cast<size_t>(at)].id : 0;
  focus_label_ = at >= 0 ? last_controls_[static_cast<size_t>(at)].label : std::string();
  activate_this_frame_ = activate && focus_ != 0;
}

int32_t LatchedDialog::RestingFocus(const std::vector<Control>& controls, uint32_t primary, uint32_t moved_to) {
  const auto index_of = [&](uint32_t id) -> int32_t {
    for (size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].id == id) return static_cast<int32_t>(i);
    }
    return -1;
  };
  int32_t at = moved_to != 0 ? index_of(moved_to) : -1;
  if (at < 0 && primary != 0) at = index_of(primary);
  if (at < 0 && !controls.empty()) at = 0;
  return at;
}

void LatchedDialog::LogPressed(std::string_view what) {
  QEL_LOG(g_launcher_log, qel::log::kDetail, "launcher: pressed {}", what);
}

void LatchedDialog::EndFrame() {
  if (!g_launcher_log.IsEnabled(qel::log::kDetail)) return;
  // A frame that drew no control (a screen that closes, or is not shown)
  // says nothing of the input.
  if (controls_.empty()) return;
  std::string state;
  if (ignore_frames_.load() > 0) {
    state = "input: none taken in the next frame";
  } else {
    // As the next frame's BeginFrame finds it before any move.
    const bool keeps = focus_moved_ && page_key_ == last_page_key_;
    const int32_t at = RestingFocus(controls_, primary_, keeps ? focus_ : 0);
    state = fmt::format("input: the focus on \"{}\"", controls_[static_cast<size_t>(at)].label);
    const ImGuiIO& io = ImGui::GetIO();
    if (!ImGui::IsMousePosValid(&io.MousePos)) {
      state += ", the pointer outside the window";
    } else {
      state += fmt::format(", the pointer at {},{} over {}", static_cast<int>(io.MousePos.x),
                           static_cast<int>(io.MousePos.y),
                           hovered_label_.empty() ? std::string("no control") : fmt::format("\"{}\"", hovered_label_));
    }
    state += typing_line_.empty() ? std::string(", no field taking typing") : ", " + typing_line_;
  }
  const uint64_t written = qel::log::MessagesWritten();
  if (state == logged_state_ && written == messages_after_state_) return;
  logged_state_ = state;
  QEL_LOG(g_launcher_log, qel::log::kDetail, "launcher: {}", state);
  messages_after_state_ = written + 1;
}

LatchedDialog::DrawnFrame LatchedDialog::BeginFrame(ImGuiIO& io) {
  hovered_label_.clear();
  typing_line_.clear();
  if (io.MouseDown[0]) mouse_down_seen_.store(true);
  shim::SetConfigInputTrickleEventQueue(io, false);
  click_this_frame = click_pending_.exchange(false);
  enter_this_frame = enter_pending_.exchange(false);
  // Counts down to 0 and never below, whatever ResetLatches does meanwhile.
  int32_t left = ignore_frames_.load();
  while (left > 0 && !ignore_frames_.compare_exchange_weak(left, left - 1)) {
  }
  if (left > 0) {
    click_this_frame = false;
    enter_this_frame = false;
  }
  MoveFocus(io, left > 0);
  return DrawnFrame(*this);
}

bool LatchedDialog::TakeLatchedClick(bool pressed, bool need_focus) {
  if (!latch_blocked) {
    const ImGuiID id = shim::GetItemID();
    controls_.push_back({id, std::string(LastLoggedLabel())});
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) hovered_label_ = LastLoggedLabel();
    if (id != 0 && id == focus_) {
      // The focus ring, inside the control's own rectangle: drawn around it,
      // the window's clipping cut off its left side at the column's edge and
      // it covered the descenders of the line above.
      const float scale = GetUiScale();
      const float thickness = std::max(2.0f * scale, 1.0f);
      const ImVec2 inset(thickness * 0.5f, thickness * 0.5f);
      const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
      ImGui::GetWindowDrawList()->AddRect(ImVec2(min.x + inset.x, min.y + inset.y),
                                          ImVec2(max.x - inset.x, max.y - inset.y),
                                          ImGui::GetColorU32(ImGuiCol_NavHighlight), 4.0f * scale, 0, thickness);
      // The focus moved onto it out of sight: the page scrolls to it.
      if (focus_arrived_) ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
      if (activate_this_frame_) {
        activate_this_frame_ = false;
        return Pressed();
      }
    }
  }
  if (pressed) return Pressed();
  if (!click_this_frame || latch_blocked) return false;
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ImGuiID id = shim::GetItemID();
  const bool focused = id != 0 && id == shim::GetNavId(ImGui::GetCurrentContext());
  if (!hovered || !(focused || !need_focus)) return false;
  click_this_frame = false;
  return Pressed();
}

bool LatchedDialog::Pressed() {
  if (g_launcher_log.IsEnabled(qel::log::kDetail)) LogPressed(fmt::format("\"{}\"", LastLoggedLabel()));
  return true;
}

bool LatchedDialog::TextFieldControl(std::string_view text, bool take_typing) {
  // What is typed in letters no page has drawn yet (a Hebrew folder's name)
  // is drawn from a font that has them from the next frame on.
  qel::app::RequestGlyphs(text);
  const ImGuiID id = shim::GetItemID();
  const bool active = ImGui::IsItemActive();
  if (active && !latch_blocked && g_launcher_log.IsEnabled(qel::log::kDetail)) {
    const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    const bool all = state && !text.empty() && state->HasSelection() &&
                     std::min(state->Stb.select_start, state->Stb.select_end) == 0 &&
                     std::max(state->Stb.select_start, state->Stb.select_end) == state->CurLenW;
    typing_line_ = fmt::format("\"{}\" taking typing, holding \"{}\"{}", LastLoggedLabel(), text,
                               all ? ", all of it selected" : "");
  }
  const bool arrived = !latch_blocked && focus_arrived_ && id != 0 && id == focus_;
  const bool clicked = TakeLatchedClick(false, false);
  if ((arrived || clicked || take_typing) && !active) ImGui::SetKeyboardFocusHere(-1);
  if (take_typing) focus_to_ = id;
  return clicked;
}

void KeepInsideTheColumn(float width) {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float line_start = IM_FLOOR(window->Pos.x + window->DC.Indent.x + window->DC.ColumnsOffset.x);
  if (window->DC.CursorPos.x > line_start + 0.5f && width > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
}

float MainButtonWidth(std::string_view text) {
  const float scale = GetUiScale();
  return std::max(ImGui::CalcTextSize(text.data(), text.data() + text.size(), true).x + 48.0f * scale,
                  220.0f * scale);
}

namespace {

// A button's size: on a line of its own, its label's width with the room a
// main button leaves on each side of its label, and the dialogs' own height;
// beside a taller control of its line (a page's main button), as tall as that
// one and as wide as a main button, so that the choices of one row stand side
// by side alike, or where the line has less room (a window narrower than the
// pages allow), as wide as the rest of the line, which holds its label with
// that room (else it went to a line of its own).
ImVec2 ButtonSize(std::string_view text) {
  const float scale = GetUiScale();
  const float label = ImGui::CalcTextSize(text.data(), text.data() + text.size(), true).x + 48.0f * scale;
  KeepInsideTheColumn(label);
  const float own = 34.0f * scale;
  const float line = ImGui::GetCurrentWindow()->DC.CurrLineSize.y;
  if (line <= own) return ImVec2(label, own);
  return ImVec2(std::min(MainButtonWidth(text), ImGui::GetContentRegionAvail().x), line);
}

}  // namespace

bool LatchedDialog::Button(std::string_view label, bool enabled) {
  const std::string text = LabelAsRead(label);
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(text.c_str(), ButtonSize(text));
  LogLastItem(label, enabled);
  // A disabled button leaves the latch alone, so that it stays for the other
  // controls of the frame.
  const bool fired = enabled && TakeLatchedClick(pressed, false);
  ImGui::EndDisabled();
  return fired;
}

bool LatchedDialog::FocusedButton(std::string_view label) {
  const std::string text = LabelAsRead(label);
  const bool pressed = ImGui::Button(text.c_str(), ButtonSize(text));
  LogLastItem(label);
  return TakeLatchedClick(pressed, true);
}

bool LatchedDialog::CollapsingSection(std::string_view label, bool& open) {
  const std::string text = LabelAsRead(label);
  ImGui::SetNextItemOpen(open, ImGuiCond_Always);
  const bool shown = ImGui::CollapsingHeader(text.c_str(), 0);
  LogLastItem(label);
  if (shown != open) {
    open = shown;  // the mouse toggled it
    Pressed();
  } else if (TakeLatchedClick(false, false)) {
    open = !open;
  }
  return shown;
}

bool LatchedDialog::RadioChoice(std::string_view label, bool active) {
  // The label beside the circle, in lines that end inside the column, each
  // as it is read; the control's id is the label's, whatever the lines.
  const ImGuiStyle& style = ImGui::GetStyle();
  const float room = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() - style.ItemInnerSpacing.x - 1.0f;
  std::string text = VisualLines(LinesOfWidth(label.substr(0, label.find("##")), room));
  qel::app::RequestGlyphs(text);
  const size_t id = label.find("###");
  text += id == std::string_view::npos ? "###" + std::string(label) : std::string(label.substr(id));
  const bool clicked = ImGui::RadioButton(text.c_str(), active);
  LogLastItem(label);
  return TakeLatchedClick(clicked, false);
}

}  // namespace corvale::launcher
