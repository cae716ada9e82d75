#pragma once

// The newer Dear ImGui calls that the UI code is written against, made from
// what ImGui 1.86 offers.

#include <imgui.h>

namespace qel::ui::imgui_shim {

// Child flags of newer ImGui, same values; 1.86 knows only the border.
using ChildFlags = int;
inline constexpr ChildFlags kChildFlagsNone = 0;
inline constexpr ChildFlags kChildFlagsBorder = 1 << 0;
// The child's height follows its content: sized from the height its
// content took the frame before (the first frame it takes the room left).
inline constexpr ChildFlags kChildFlagsAutoResizeY = 1 << 6;

bool BeginChild(const char* id, ImVec2 size, ChildFlags child_flags, ImGuiWindowFlags window_flags);
// Ends a child begun by BeginChild above.
void EndChild();

// ImGui 1.86 keeps no queue of input events: there is nothing to trickle,
// every event of a frame is in effect when the frame starts.
inline void SetConfigInputTrickleEventQueue(ImGuiIO&, bool) {}

// Whether ImGui claims the keyboard for the next frame.
void SetNextFrameWantCaptureKeyboard(bool want);

// Named keys of newer ImGui; the gamepad's bottom face button is the
// navigation's activate input.
enum class Key { kEscape, kEnter, kSpace, kGamepadFaceDown, kUpArrow, kDownArrow, kLeftArrow, kRightArrow, kDelete,
                 kPageUp, kPageDown };
bool IsKeyPressed(Key key, bool repeat = true);

// A progress bar; a negative fraction draws newer ImGui's moving
// indeterminate bar (pass minus ImGui::GetTime()). The overlay is shown as
// it is, never read as a format.
void ProgressBar(float fraction, ImVec2 size, const char* overlay);

// The id of the item drawn last (public in newer ImGui).
ImGuiID GetItemID();

// The item keyboard or gamepad navigation has selected in `context` (the
// current one when null); 0 when none.
ImGuiID GetNavId(ImGuiContext* context = nullptr);

}  // namespace qel::ui::imgui_shim
