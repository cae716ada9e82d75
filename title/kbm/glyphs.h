#pragma once

// Button-prompt glyphs. A least form: start-up picks the fonts and the launch
// joins the listener list and the pad-filter chain; the key sheets are not
// drawn yet.

#include <filesystem>
#include <optional>

#include "runtime/app/ui_system.h"
#include "runtime/base/error.h"
#include "runtime/kernel/title_runtime.h"

namespace corvale::glyphs {

// Keeps the UI system and adds the key-prompt panel's font to its atlas.
void Init(qel::ui::IUISystem& ui);
// Joins the dialog-op listeners and (once per process) the pad-filter chain,
// keeps the title's guest memory and loads the key label font. Succeeds on
// every path.
qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime);

// The font file for key labels: corvale_kbm.prompt_font when set, else the
// first of the bold sans fonts that lies in the Windows fonts folder.
std::optional<std::filesystem::path> ChoosePromptFont();

}  // namespace corvale::glyphs
