#pragma once

// The glyph module's start-up and the keyboard-and-mouse controls panel. At
// application start-up the key-label font becomes the panel font; at title
// launch the module joins the dialog-op listeners and the pad-filter chain,
// keeps the title's guest memory, loads the key-label font for the sheets
// and becomes ready. While the title's controller layout screen is up with
// keyboard prompts, the panel lists every action's keys beside it.

#include <filesystem>

#include "runtime/app/ui_system.h"
#include "runtime/base/error.h"
#include "runtime/kernel/guest_services.h"
#include "runtime/kernel/title_runtime.h"

namespace corvale::glyphs {

// The key-label font: corvale_kbm.prompt_font when set; else the first bold
// font of the Windows fonts folder (WINDIR, or C:\Windows, then "Fonts");
// else the first DejaVu Sans Bold of the usual Linux folders. Only a regular
// file counts (not a folder or a symbolic link). Empty when none is found.
std::filesystem::path FindKeyLabelFont();

// Keeps the UI system and adds the key-label font to its atlas at 24 pixels
// as the panel font (none: the UI's default font).
void LoadPanelFont(qel::ui::IUISystem& ui);

// The title-launch step; always succeeds.
qel::Expected<void> StartGlyphs(qel::kernel::TitleRuntime& runtime);
// The same over a guest memory whose physical window starts at `physical_window`.
qel::Expected<void> StartGlyphs(qel::kernel::GuestMemory& memory, uint32_t physical_window);

// The controls panel: drawn only while the panel-visible flag is set; it
// asks to be taken down as soon as the flag is clear, after which a later
// showing of the layout screen asks for a new one.
class LayoutPanel final : public qel::ui::DialogBase {
 public:
  bool Draw(ImGuiIO& io) override;
  void OnRemoved() override;
  std::string_view GetName() const override { return "corvale_kbm_layout"; }
};

// Hands a new panel to the UI system, which owns it from then on.
void ShowLayoutPanel(qel::ui::IUISystem& ui);

}  // namespace corvale::glyphs
