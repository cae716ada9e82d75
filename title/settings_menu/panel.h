#pragma once

// The PC Settings panel: a Dear ImGui window over the game, drawn on the UI
// thread under the menu lock from what the menu model and the back end hold.
// It turns the keyboard (only while keyboard-and-mouse play is off) and the
// mouse into menu commands.

#include <string_view>
#include <vector>

#include <imgui.h>

#include "runtime/app/ui_system.h"

namespace corvale::settings_menu {

class Panel final : public qel::ui::DialogBase {
 public:
  ~Panel() override;
  // False on the first frame after the menu closed: the UI system drops it.
  bool Draw(ImGuiIO& io) override;
  // Clears the menu's panel-added flag.
  void OnRemoved() override;
  std::string_view GetName() const override { return "settings_menu"; }

 private:
  bool first_frame_logged_ = false;
};

// Where the last drawn frame put the tabs and the visible rows, in window
// pixels (for tests that click them).
struct PanelLayout {
  struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  std::vector<Box> tabs;
  std::vector<Box> rows;
  Box restart_button;  // empty without pending changes
};
PanelLayout LastPanelLayout();

// Posted to the UI thread when the menu opens: hands a new panel to the UI
// system.
void ShowPanel();

// One button prompt at `cursor` (moved on past it): the key label in a key
// cap, then the prompt text, at font size `h`. Both texts are drawn as they
// are, never read as a format.
void DrawPrompt(ImDrawList* draw_list, ImVec2& cursor, float h, std::string_view label, std::string_view text);

}  // namespace corvale::settings_menu
