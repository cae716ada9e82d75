#pragma once

// What every launcher screen shares: the dialog base that latches clicks and
// Enter presses falling between two frames, its controls, and the drawing
// functions of the full-window panel.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/app/ui_system.h"

struct ImGuiIO;

namespace corvale::launcher {

// The launcher's UI scale, within 1 to 3: the display's scale (its dots an
// inch over 96) where the UI system knows it, lowered to the window's height
// over 720 when the window is too low for it; the height over 720 where the
// display's scale is not known. Set by BeginLauncherPanel each drawn frame
// (1 before the first).
float GetUiScale();
// The font scale of body text, 1.15 times the UI scale.
float GetBodyTextScale();

// Begins the full-window panel `window_id`: a window over the whole display
// and, in it, a centred column that grows with its content; a column taller
// than the window scrolls (the mouse wheel, the scroll bar, and the focus
// moving onto a control out of sight), from its top for each new
// `page_key`. Returns the column's width. Every panel ends with
// EndLauncherPanel.
float BeginLauncherPanel(ImGuiIO& io, const char* window_id, uint64_t page_key = 0);
void EndLauncherPanel();

// `text` with a line feed in place of each space where a line of at most
// `width` (as `measure` gives a text's width) ends. Lines break at spaces
// only, so that a setting's key ("gpu.d3d12.adapter"), a path or a number
// stays whole; a word wider than `width` has a line of its own. Line feeds in
// `text` are kept.
std::string BreakLinesAtSpaces(std::string_view text, float width,
                               const std::function<float(std::string_view)>& measure);

// `lines` drawn in their reading order (VisualLines), logged as one item
// under `label`; the glyphs drawn (Arabic letters in their joined forms) are
// asked of the UI's fonts.
void DrawTextAsRead(std::string_view lines, std::string_view label);
// A control's label (a button's, a radio button's, a header's, a field's)
// as ImGui is to draw it: its shown part (up to "##") in its reading order,
// with the control's id kept ("###" and the label, or the label's own
// "###id"); the label itself when its order is its reading order. The glyphs
// drawn are asked of the UI's fonts.
std::string LabelAsRead(std::string_view label);
// A heading at 1.6 times the UI scale, drawn as it is read and broken into
// lines where the column is too narrow for it, then a separator.
void DrawSectionHeading(std::string_view text);
// Wrapped text, never read as a format; nothing for an empty text.
void DrawWrappedTextIfAny(std::string_view text);
// The same in the warning colour.
void DrawWarningTextIfAny(std::string_view text);
// A full-width progress bar, 40 x UI scale high, its percentage at 1.4 x
// the UI scale; the moving bar when the fraction is not `known`.
void DrawLargeProgressBar(float fraction, bool known);
// The width of a page's main button that shows `text` in the current font:
// the text with room on both sides, at least 220 x the UI scale. A button
// beside one on its row takes it too.
float MainButtonWidth(std::string_view text);
// Before a control `width` wide that is to stand beside the one before it
// (after ImGui::SameLine): where it would run past the column's edge, it
// starts the next line instead. The launcher's buttons do this themselves.
void KeepInsideTheColumn(float width);

// The base of the launcher's dialogs. Subclasses draw in Draw, calling
// BeginFrame first with the IO record Draw receives. Register the listener
// facet before the dialog and release it last.
//
// Keyboard and pad: the controls drawn through TakeLatchedClick are the
// page's focus order. A page opens with its primary control focused (the
// one MarkPrimary names, else the first); Tab, the arrows and the pad's
// d-pad move the focus forward and back (Shift+Tab back), Enter, Space and
// the pad's A activate the focused control. These are read from the input
// events, so a tap that starts and ends between two frames is not lost;
// ImGui's own navigation, which reads the keys' state once a frame, is off
// in the panel.
//
// With the launcher's log category at detail level (tests that drive the
// window ask for it), the input a screen takes is logged: each control that
// fires ("launcher: pressed \"Install\"", "launcher: pressed Enter in
// \"typed path 1\""), and, at the end of a drawn frame, a line of what input
// sent from then on acts on: the control the focus rests on, where the
// pointer is (in the window) and the control under it, and the text field
// that takes typing with what it holds ("launcher: input: the focus on
// \"Quit\", the pointer at 10,700 over no control, no field taking
// typing"). That line is written when it differs from the last one and
// after any other log line, so that every line is followed by the input
// state of a frame drawn after it.
class LatchedDialog : public qel::ui::DialogBase, public qel::ui::IUIEventListener {
 public:
  // Latches a primary-button release whose press no frame saw, and an Enter
  // release; any thread.
  void OnInputEvent(const qel::ui::UIEvent& event) override;
  // Drops pending latches and those of the next two drawn frames (after a
  // modal step such as the file picker).
  void ResetLatches();
  // The label of the focused control as LogLastItem logged it (for tests);
  // empty before a page has controls.
  std::string FocusedLabel() const;

 protected:
  // A drawn frame of the dialog, from BeginFrame to its end, where the input
  // state is logged (see above).
  class [[nodiscard]] DrawnFrame {
   public:
    explicit DrawnFrame(LatchedDialog& dialog) : dialog_(dialog) {}
    DrawnFrame(const DrawnFrame&) = delete;
    DrawnFrame& operator=(const DrawnFrame&) = delete;
    ~DrawnFrame() { dialog_.EndFrame(); }

   private:
    LatchedDialog& dialog_;
  };

  // Call first in Draw, with the IO record Draw receives, and keep the frame
  // until the controls are drawn.
  DrawnFrame BeginFrame(ImGuiIO& io);
  // For the item drawn last: true when it was pressed, or when it takes the
  // latched click of this frame (hovered, and the navigation item when
  // `need_focus`). At most one item a frame takes the latch.
  bool TakeLatchedClick(bool pressed, bool need_focus);

  // A button fitting its label, 34 x UI scale high (beside a page's main
  // button, as tall and as wide as that one); a disabled one never fires and
  // leaves the latch to the others.
  bool Button(std::string_view label, bool enabled);
  // The same, never disabled, taking the latch only as the navigation item.
  bool FocusedButton(std::string_view label);
  // A collapsing header whose open state is `open`.
  bool CollapsingSection(std::string_view label, bool& open);
  // A radio button whose label is broken into lines at spaces where it
  // would run past the column's edge.
  bool RadioChoice(std::string_view label, bool active);
  // For the text field drawn last, which holds `text`: a control of the
  // focus order that takes typing from the frame after the focus moved onto
  // it (Tab, the arrows), or after Enter, Space or a click while it has the
  // focus, or when `take_typing` (after its Return, which let go of the
  // keyboard, on a page that stays, or on the page that says why its path
  // was refused), when the focus moves onto it too. True when the latched
  // click was the field's. The glyphs of the text are asked of the UI's fonts, as those of
  // drawn text are.
  bool TextFieldControl(std::string_view text, bool take_typing = false);
  // Logs (at detail level) that the player pressed `what`: a control's
  // label in quotes, or a key in a field.
  static void LogPressed(std::string_view what);
  // Names the control drawn last the page's primary one.
  void MarkPrimary();
  // A page's identity: when it changes the focus goes back to the primary
  // control of the page.
  void SetPageKey(uint64_t key) { page_key_ = key; }

  // This frame may treat the latched click as an activation; cleared by the
  // control that takes it.
  bool click_this_frame = false;
  // An Enter release arrived before this frame.
  bool enter_this_frame = false;
  // Something covers the controls: no control takes the latched click.
  bool latch_blocked = false;

 private:
  // Takes the frame's focus moves and activation (BeginFrame).
  void MoveFocus(const ImGuiIO& io, bool ignore_input);
  // Logs the input state the frame leaves when it differs from the one
  // logged last or another line was logged since (DrawnFrame).
  void EndFrame();

  // Logs (at detail level) that the control drawn last fired; true.
  bool Pressed();
  struct Control;
  // The index in `controls` of the control the focus rests on before a
  // move: `moved_to`, where the player moved it, while it is there; else the
  // primary control; else the first. -1 when there are none.
  static int32_t RestingFocus(const std::vector<Control>& controls, uint32_t primary, uint32_t moved_to);

  // Written by the event thread and the drawing thread.
  std::atomic<bool> mouse_down_seen_{false};
  std::atomic<bool> click_pending_{false};
  std::atomic<bool> enter_pending_{false};
  std::atomic<int32_t> ignore_frames_{0};
  // Focus moves and activations from the events, for the next frame.
  std::atomic<int32_t> tab_moves_{0};
  std::atomic<int32_t> arrow_moves_{0};     // Left and Right, the pad's d-pad left and right
  std::atomic<int32_t> vertical_moves_{0};  // Up and Down, the d-pad up and down
  std::atomic<bool> activate_pending_{false};
  std::atomic<bool> enter_activates_{false};
  // A text field was being typed in at the last drawn frame; Enter or Space
  // went down while one was.
  std::atomic<bool> typing_{false};
  std::atomic<bool> pressed_while_typing_{false};
  std::atomic<bool> shift_down_{false};

  // The drawing thread's side.
  struct Control {
    uint32_t id;
    std::string label;
  };
  std::vector<Control> controls_;       // this frame's, in drawing order
  std::vector<Control> last_controls_;  // the frame before's
  uint32_t primary_ = 0;
  uint32_t last_primary_ = 0;
  uint32_t focus_ = 0;
  std::string focus_label_;
  uint64_t page_key_ = 0;
  uint64_t last_page_key_ = 0;
  // The player moved the focus on this page; until then it follows the
  // primary control (which may be enabled only after a while).
  bool focus_moved_ = false;
  // The field that takes typing from the next frame on, which the focus
  // moves to there; 0 for none.
  uint32_t focus_to_ = 0;
  // The focus moved this frame (Tab or the arrows).
  bool focus_arrived_ = false;
  bool activate_this_frame_ = false;
  // The frame's control under the pointer and its field taking typing, for
  // the input state's line.
  std::string hovered_label_;
  std::string typing_line_;
  std::string logged_state_;
  uint64_t messages_after_state_ = 0;
};

}  // namespace corvale::launcher
