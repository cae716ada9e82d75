/*
 * Turns key bindings into what the player sees: sheet cells, lists of names and the rows of the
 * controls panel. The path starts at BindingSource::Inputs, and ShownInput then drops inputs that
 * are neither key nor wheel. BindingSheetSlot takes the first input left, BindingKeyLabel narrows
 * that to a one-key label, and BuildSheetSlots combines such labels into pairs and the movement
 * cluster. BindingKeysText names all shown inputs instead. Nothing is cached here.
 */
#include "title/glyphs/binding_texts.h"

#include "runtime/app/key_names.h"
#include "title/glyphs/key_cap_label.h"

namespace corvale::glyphs {

namespace {

using kbm::BindingInput;

// Mouse buttons pass as keys too, with the virtual keys 1, 2 and 4.
bool ShownInput(const BindingInput& input) {
  return input.kind == BindingInput::kKindKey || input.kind == BindingInput::kKindWheel;
}

// A cell with nothing set: the game's picture, empty labels, numbers 0.
SheetSlot EmptySlot() {
  SheetSlot slot;
  slot.button = 0;
  slot.wheel = 0;
  return slot;
}

std::string Join(std::span<const std::string> parts, std::string_view separator) {
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += separator;
    text += parts[i];
  }
  return text;
}

// Each sheet cell filled from one binding: (cell, binding).
constexpr std::array<std::pair<size_t, size_t>, 16> kSingleCells = {{
    {0, kbm::kBindA},
    {1, kbm::kBindX},
    {2, kbm::kBindB},
    {3, kbm::kBindY},
    {4, kbm::kBindBack},
    {5, kbm::kBindStart},
    {8, kbm::kBindLb},
    {9, kbm::kBindRb},
    {10, kbm::kBindRt},
    {11, kbm::kBindLt},
    {12, kbm::kBindDpadRight},
    {13, kbm::kBindDpadLeft},
    {14, kbm::kBindDpadDown},
    {15, kbm::kBindDpadUp},
    {16, kbm::kBindL3},
    {17, kbm::kBindR3},
}};

// This order is also the order of the cluster's labels and of the "Move" row, such as W A S D.
constexpr std::array<size_t, 4> kMoveBindings = {kbm::kBindMoveForward, kbm::kBindMoveLeft, kbm::kBindMoveBack,
                                                 kbm::kBindMoveRight};

}  // namespace

std::vector<BindingInput> BindingSource::Inputs(size_t id) const {
  if (settings == nullptr) return {};
  return kbm::BindingInputs(set, *settings, id);
}

BindingSource ModuleBindings() { return {kbm::GetBindings(), &kbm::GetKbmSettings()}; }

std::string BindingInputName(const BindingInput& input) {
  if (input.kind == BindingInput::kKindWheel) return input.wheel > 0 ? "WHEEL UP" : "WHEEL DOWN";
  // Mouse buttons return before the modifiers are looked at, so Shift with a left click reads
  // "LEFT CLICK".
  switch (input.virtual_key) {
    case 1:
      return "LEFT CLICK";
    case 2:
      return "RIGHT CLICK";
    case 4:
      return "MIDDLE CLICK";
    default:
      break;
  }
  std::string text;
  if (input.modifiers & BindingInput::kModShift) text += "SHIFT+";
  if (input.modifiers & BindingInput::kModCtrl) text += "CTRL+";
  if (input.modifiers & BindingInput::kModAlt) text += "ALT+";
  return text + KeyCapLabel(qel::VirtualKeyToString(input.virtual_key));
}

SheetSlot BindingSheetSlot(const BindingSource& source, size_t id) {
  SheetSlot slot = EmptySlot();
  // The first shown input decides and ends the loop; inputs that are not shown are passed over,
  // not taken as empty.
  for (const BindingInput& input : source.Inputs(id)) {
    if (!ShownInput(input)) continue;
    if (input.kind == BindingInput::kKindWheel) {
      slot.kind = kMouseWheel;
      slot.wheel = input.wheel > 0 ? 1 : -1;
    } else if (input.virtual_key == 1 || input.virtual_key == 2 || input.virtual_key == 4) {
      slot.kind = kMouseButton;
      // Virtual keys 1, 2 and 4 become buttons 0, 1 and 2, the numbering MouseIcon draws by.
      slot.button = input.virtual_key == 1 ? 0 : input.virtual_key == 2 ? 1 : 2;
    } else {
      slot.kind = kOneKey;
      slot.labels[0] = BindingInputName(input);
    }
    break;
  }
  return slot;
}

std::string BindingKeyLabel(const BindingSource& source, size_t id) {
  SheetSlot slot = BindingSheetSlot(source, id);
  return slot.kind == kOneKey ? std::move(slot.labels[0]) : std::string();
}

SheetLayout BuildSheetSlots(const BindingSource& source) {
  SheetLayout slots;
  // Filled first, so a cell that nothing below sets keeps the game's picture.
  slots.fill(EmptySlot());
  for (const auto& [cell, id] : kSingleCells) slots[cell] = BindingSheetSlot(source, id);

  const auto pair = [&](size_t cell, size_t first, size_t second) {
    std::string a = BindingKeyLabel(source, first);
    std::string b = BindingKeyLabel(source, second);
    // A pair needs two one-key labels. If one half is on a mouse button, the wheel or nothing, the
    // cell stays as it was.
    if (a.empty() || b.empty()) return;
    slots[cell].kind = kKeyPair;
    slots[cell].labels[0] = std::move(a);
    slots[cell].labels[1] = std::move(b);
  };
  pair(18, kbm::kBindDpadLeft, kbm::kBindDpadRight);
  pair(19, kbm::kBindDpadUp, kbm::kBindDpadDown);

  std::array<std::string, 4> move;
  bool all_keys = true;
  for (size_t i = 0; i < move.size(); ++i) {
    move[i] = BindingKeyLabel(source, kMoveBindings[i]);
    all_keys = all_keys && !move[i].empty();
  }
  // All four directions or none: with forward on the wheel, cell 6 keeps the game's picture even
  // if the other three are keys.
  if (all_keys) {
    slots[6].kind = kKeyCluster;
    slots[6].labels = std::move(move);
  }
  // Set whatever the bindings are, since looking around is not bound to a key here.
  slots[7].kind = kMouseMovement;
  return slots;
}

std::string BindingKeysText(const BindingSource& source, std::span<const size_t> ids) {
  std::vector<std::string> names;
  for (size_t id : ids) {
    // Names follow the order of the ids, then of each binding's inputs. Repeats stay, so one key
    // bound to two of the ids is listed twice.
    for (const BindingInput& input : source.Inputs(id)) {
      if (ShownInput(input)) names.push_back(BindingInputName(input));
    }
  }
  return names.empty() ? "-" : Join(names, ", ");
}

std::array<ControlsRow, kControlsRows> ListControls(const BindingSource& source) {
  const auto keys = [&](std::initializer_list<size_t> ids) {
    // The span points into the initializer list's array, which lives until the calling expression
    // ends; BindingKeysText must not keep it.
    return BindingKeysText(source, std::span<const size_t>(ids.begin(), ids.size()));
  };
  std::vector<std::string> move;
  // Takes one label per direction, so the row reads "W A S D" and leaves out second bindings.
  for (size_t id : kMoveBindings) move.push_back(BindingKeyLabel(source, id));
  return {{
      {"Move", Join(move, " ")},
      {"Walk (hold)", keys({kbm::kBindWalk})},
      {"Sprint", keys({kbm::kBindLb})},
      {"Aim / camera", "MOUSE"},
      {"Fire", keys({kbm::kBindRt})},
      {"Zoom (hold)", keys({kbm::kBindLt})},
      {"Reload", keys({kbm::kBindRb})},
      {"Enter / exit cover, move around cover", keys({kbm::kBindA})},
      {"Change cover, vault over cover", keys({kbm::kBindB})},
      {"Point to cover", keys({kbm::kBindY})},
      {"Interact, pick up guns, melee", keys({kbm::kBindX})},
      {"Crouch in cover", keys({kbm::kBindL3})},
      {"Camera side", keys({kbm::kBindR3})},
      {"Cycle weapon", keys({kbm::kBindDpadLeft, kbm::kBindDpadRight})},
      {"Fire / ice upgrade", keys({kbm::kBindDpadUp, kbm::kBindDpadDown})},
      {"Pause", keys({kbm::kBindStart})},
  }};
}

}  // namespace corvale::glyphs
