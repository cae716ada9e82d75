#pragma once

// The PC Settings panel: a Dear ImGui window over the game, drawn on the UI
// thread under the menu lock from what the menu model and the back end hold.
// It turns the keyboard (only while keyboard-and-mouse play is off) and the
// mouse into menu commands.

#include <string>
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
// pixels (for tests that click them), and every text it drew with the space
// that text has (for tests that check that each fits).
struct PanelLayout {
  struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  struct Text {
    std::string text;
    Box box;    // as measured at its font size
    Box space;  // its column of the row, its tab's place in the window, the window, or the overlay box
  };
  std::vector<Box> tabs;
  std::vector<Box> rows;
  Box restart_button;  // empty without pending changes
  std::vector<Text> texts;
  // Whether the advanced section's arrow, when its row was drawn, pointed
  // down (its rows showing).
  bool advanced_open = false;
};
PanelLayout LastPanelLayout();

// The smallest windows the panel is laid out for: the game's 16:9 shape at
// the smallest common size above 500 pixels high (below that the body font
// no longer shrinks with the window) and the smallest 4:3 window. The
// panel's width follows the window's width and its font the window's
// height, so the narrower and taller the window, the less room a text has.
// From each of these sizes up, every text of every language fits its row,
// its tab or the window, as the text table's translations are written to.
// (A window narrower than 4:3, such as 700 by 720, gives a panel of 546
// pixels at a font of 18.7: there the tabs, the prompt bar and the longer
// labels and values do not fit even in English.)
struct WindowSize {
  int width = 0;
  int height = 0;
};
inline constexpr WindowSize kSmallestWindows[] = {{960, 540}, {800, 600}};

// Posted to the UI thread when the menu opens: hands a new panel to the UI
// system.
void ShowPanel();

// One button prompt at `cursor` (moved on past it): the key label in a key
// cap, then the prompt text, at font size `h`. Both texts are drawn as they
// are, never read as a format.
void DrawPrompt(ImDrawList* draw_list, ImVec2& cursor, float h, std::string_view label, std::string_view text);

}  // namespace corvale::settings_menu
