#include "launcher/dialogs/latched_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "launcher/dialogs/item_log.h"
#include "runtime/app/imgui_shim.h"

namespace corvale::launcher {

namespace shim = qel::ui::imgui_shim;

namespace {

std::atomic<float> g_ui_scale{1.0f};

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;
static_assert(kPanelFlags == 0x212F);

const ImVec4 kWarningColour(1.0f, 0.72f, 0.3f, 1.0f);

void WrappedText(std::string_view text) {
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  LogLastItem(text);
}

}  // namespace

float GetUiScale() { return g_ui_scale.load(std::memory_order_relaxed); }

float GetBodyTextScale() { return GetUiScale() * 1.15f; }

float BeginLauncherPanel(ImGuiIO& io, const char* window_id) {
  const float fit = io.DisplaySize.y / 720.0f;
  const float display = qel::ui::GetFrameDisplayScale();
  const float scale = std::clamp(display > 0.0f ? std::min(display, fit) : fit, 1.0f, 3.0f);
  g_ui_scale.store(scale, std::memory_order_relaxed);
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(io.DisplaySize, ImGuiCond_Always);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.07f, 0.07f, 0.08f, 1.0f));
  ImGui::Begin(window_id, nullptr, kPanelFlags);  // the content is drawn either way
  const float width = std::min(io.DisplaySize.x - 32.0f, 760.0f * scale);
  ImGui::SetCursorPos(ImVec2((io.DisplaySize.x - width) * 0.5f, std::max(io.DisplaySize.y * 0.08f, 24.0f)));
  shim::BeginChild("##panel", ImVec2(width, 0.0f), shim::kChildFlagsAutoResizeY, 0);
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
  ImGui::PushTextWrapPos(-1.0f);  // headings do not wrap
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  LogLastItem(text);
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
  if (event.kind == qel::ui::kUIMouseUp && event.button == 0) {
    // A release after a press that a drawn frame saw is ImGui's own click.
    if (!mouse_down_seen_.exchange(false)) click_pending_.store(true);
  }
  if (event.kind == qel::ui::kUIKeyUp && event.key == qel::ui::kVirtualKeyReturn) enter_pending_.store(true);
}

void LatchedDialog::ResetLatches() {
  click_pending_.exchange(false);
  enter_pending_.exchange(false);
  mouse_down_seen_.exchange(false);
  ignore_frames_.store(2);
}

void LatchedDialog::BeginFrame(ImGuiIO& io) {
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
}

bool LatchedDialog::TakeLatchedClick(bool pressed, bool need_focus) {
  if (pressed) return true;
  if (!click_this_frame || latch_blocked) return false;
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ImGuiID id = shim::GetItemID();
  const bool focused = id != 0 && id == shim::GetNavId(ImGui::GetCurrentContext());
  if (!hovered || !(focused || !need_focus)) return false;
  click_this_frame = false;
  return true;
}

bool LatchedDialog::Button(std::string_view label, bool enabled) {
  const std::string text(label);
  ImGui::BeginDisabled(!enabled);
  const bool pressed = ImGui::Button(text.c_str(), ImVec2(0.0f, 34.0f * GetUiScale()));
  LogLastItem(label, enabled);
  // A disabled button leaves the latch alone, so that it stays for the other
  // controls of the frame.
  const bool fired = enabled && TakeLatchedClick(pressed, false);
  ImGui::EndDisabled();
  return fired;
}

bool LatchedDialog::FocusedButton(std::string_view label) {
  const std::string text(label);
  const bool pressed = ImGui::Button(text.c_str(), ImVec2(0.0f, 34.0f * GetUiScale()));
  LogLastItem(label);
  return TakeLatchedClick(pressed, true);
}

bool LatchedDialog::CollapsingSection(std::string_view label, bool& open) {
  const std::string text(label);
  ImGui::SetNextItemOpen(open, ImGuiCond_Always);
  const bool shown = ImGui::CollapsingHeader(text.c_str(), 0);
  LogLastItem(label);
  if (shown != open) {
    open = shown;  // the mouse toggled it
  } else if (TakeLatchedClick(false, false)) {
    open = !open;
  }
  return shown;
}

bool LatchedDialog::RadioChoice(std::string_view label, bool active) {
  const std::string text(label);
  const bool clicked = ImGui::RadioButton(text.c_str(), active);
  LogLastItem(label);
  return TakeLatchedClick(clicked, false);
}

}  // namespace corvale::launcher
