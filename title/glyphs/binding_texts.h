#pragma once

// What the key bindings look like to the player: the text of a bound input,
// the cells of the prompt sheet that show keys and mice, and the rows of the
// controls panel.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "title/glyphs/sheet_drawing.h"
#include "title/kbm/kbm.h"

namespace corvale::glyphs {

// Where the inputs of a binding come from: a binding set (none: only the
// modifier settings' keys) and the keyboard-and-mouse settings.
struct BindingSource {
  const qel::hid::KeyBindingSet* set = nullptr;
  const kbm::KbmSettings* settings = nullptr;

  std::vector<kbm::BindingInput> Inputs(size_t id) const;
};
// The keyboard-and-mouse module's own binding set and settings.
BindingSource ModuleBindings();

// "WHEEL UP", "LEFT CLICK", "SHIFT+CTRL+F" ...
std::string BindingInputName(const kbm::BindingInput& input);

// The sheet cell for one binding alone: its first key, mouse button or wheel
// input decides; a binding with none keeps the game's picture.
SheetSlot BindingSheetSlot(const BindingSource& source, size_t id);
// The label of the binding's cell when that cell is one key, else empty.
std::string BindingKeyLabel(const BindingSource& source, size_t id);
// The 20 cells of the sheet, in the sheet's cell order.
SheetLayout BuildSheetSlots(const BindingSource& source);
// The names of every key, mouse button and wheel input of the bindings,
// joined with ", "; "-" when there is none.
std::string BindingKeysText(const BindingSource& source, std::span<const size_t> ids);

// One row of the controls panel: the action and its keys.
using ControlsRow = std::pair<std::string, std::string>;
inline constexpr size_t kControlsRows = 16;
std::array<ControlsRow, kControlsRows> ListControls(const BindingSource& source);

}  // namespace corvale::glyphs
