#include "runtime/app/imgui_shim.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/base/thread_local.h"

namespace qel::ui::imgui_shim {

namespace {

// The children open through BeginChild, innermost last, with their ids in
// their parent window and whether they follow their content.
struct OpenChild {
  ImGuiID id;
  bool auto_y;
};
constinit qel::platform::ThreadLocal<std::vector<OpenChild>> t_open;

}  // namespace

bool BeginChild(const char* id, ImVec2 size, ChildFlags child_flags, ImGuiWindowFlags window_flags) {
  const bool auto_y = (child_flags & kChildFlagsAutoResizeY) != 0;
  const ImGuiID key = ImGui::GetID(id);
  if (auto_y) {
    const float last = ImGui::GetStateStorage()->GetFloat(key, 0.0f);
    if (last > 0.0f) size.y = last;
  }
  t_open.Get().push_back({key, auto_y});
  // It grows to its content, so it never scrolls (for the frame after its
  // content grew it would otherwise show a scroll bar).
  if (auto_y) window_flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  return ImGui::BeginChild(id, size, (child_flags & kChildFlagsBorder) != 0, window_flags);
}

void EndChild() {
  std::vector<OpenChild>& open = t_open.Get();
  if (open.empty()) {
    ImGui::EndChild();
    return;
  }
  const OpenChild child = open.back();
  open.pop_back();
  float height = 0.0f;
  if (child.auto_y) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Whole pixels up: ImGui floors a child's size, which would cut the
    // last fraction of a pixel and bring up a scroll bar.
    height = std::ceil(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y + window->WindowPadding.y * 2.0f);
  }
  ImGui::EndChild();
  if (child.auto_y && height > 0.0f) ImGui::GetStateStorage()->SetFloat(child.id, height);
}

void SetNextFrameWantCaptureKeyboard(bool want) { ImGui::CaptureKeyboardFromApp(want); }

bool IsKeyPressed(Key key, bool repeat) {
  switch (key) {
    case Key::kEscape:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), repeat);
    case Key::kEnter:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), repeat);
    case Key::kSpace:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), repeat);
    case Key::kGamepadFaceDown:
      return ImGui::IsNavInputTest(ImGuiNavInput_Activate,
                                   repeat ? ImGuiInputReadMode_Repeat : ImGuiInputReadMode_Pressed);
    case Key::kUpArrow:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_UpArrow), repeat);
    case Key::kDownArrow:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), repeat);
    case Key::kLeftArrow:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow), repeat);
    case Key::kRightArrow:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow), repeat);
    case Key::kDelete:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), repeat);
    case Key::kPageUp:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageUp), repeat);
    case Key::kPageDown:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_PageDown), repeat);
  }
  return false;
}

void ProgressBar(float fraction, ImVec2 size, const char* overlay) {
  if (fraction >= 0.0f) {
    ImGui::ProgressBar(fraction, size, overlay);
    return;
  }
  ImGui::ProgressBar(0.0f, size, overlay);
  // A third of the bar sweeping across it once a second.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float pad = ImGui::GetStyle().FrameBorderSize;
  const float width = max.x - min.x - 2.0f * pad;
  if (width <= 0.0f) return;
  const float phase = std::fmod(-fraction, 1.0f);
  const float start = min.x + pad + width * (phase * 1.5f - 0.5f);
  const float x0 = std::max(start, min.x + pad);
  const float x1 = std::min(start + width * 0.5f, max.x - pad);
  if (x1 <= x0) return;
  ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(x0, min.y + pad), ImVec2(x1, max.y - pad),
                                            ImGui::GetColorU32(ImGuiCol_PlotHistogram),
                                            ImGui::GetStyle().FrameRounding);
}

ImGuiID GetItemID() { return ImGui::GetItemID(); }

ImGuiID GetNavId(ImGuiContext* context) {
  if (!context) context = ImGui::GetCurrentContext();
  return context ? context->NavId : 0;
}

}  // namespace qel::ui::imgui_shim
