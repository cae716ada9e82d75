/*
 * Checks how key bindings turn into sheet cells, rows of the controls list and input names. A test
 * calls Bind to build a key set from the module's rows with a few texts replaced, then passes
 * Source() to the function under test and compares the result with slots or rows written out by
 * hand. The input names are also checked on hand-made inputs, without a key set.
 */
#include "title/glyphs/binding_texts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvale::glyphs {
namespace {

// The module's binding table with some keys changed.
class BindingTextsTest : public ::testing::Test {
 protected:
  // Starts from the module's rows each time, so changes made by an earlier Bind in the same test
  // are gone. The ids index rows_ directly and must lie inside it.
  void Bind(std::vector<std::pair<size_t, std::string_view>> keys = {}) {
    rows_.assign(kbm::BindingRows().begin(), kbm::BindingRows().end());
    for (const auto& [id, text] : keys) rows_[id].default_keys = text;
    set_ = std::make_unique<qel::hid::KeyBindingSet>("glyph_test_keys", rows_);
  }
  // Borrows from the fixture: the set is null before the first Bind, and the next Bind destroys
  // the one pointed to here. Take a fresh source after every Bind.
  BindingSource Source() const { return {set_.get(), &settings_}; }

  std::vector<qel::hid::KeyBindingRow> rows_;
  std::unique_ptr<qel::hid::KeyBindingSet> set_;
  kbm::KbmSettings settings_;
};

// Fields left out stay empty or zero, so Slot(kMouseWheel, {}, 0, -1) is the wheel turned down,
// with no labels.
SheetSlot Slot(uint8_t kind, std::array<std::string, 4> labels = {}, int32_t button = 0, int32_t wheel = 0) {
  SheetSlot slot;
  slot.kind = kind;
  slot.labels = std::move(labels);
  slot.button = button;
  slot.wheel = wheel;
  return slot;
}

TEST_F(BindingTextsTest, DefaultBindingsFillTheSheet) {
  Bind();
  const SheetLayout slots = BuildSheetSlots(Source());
  // A cell shows one input even where its binding has several. Cells 18 and 19 each join two
  // bindings: 1 from d-pad left with 2 from d-pad right, 3 from up with 4 from down.
  const struct {
    size_t cell;
    SheetSlot slot;
  } cases[] = {
      {0, Slot(kOneKey, {"SPACE"})},                 // A: Space, Return
      {1, Slot(kOneKey, {"F"})},                     // X
      {5, Slot(kOneKey, {"ESC"})},                   // START
      {6, Slot(kKeyCluster, {"W", "A", "S", "D"})},  // forward, left, back, right
      {7, Slot(kMouseMovement)},
      {8, Slot(kOneKey, {"SHIFT"})},    // LB only through the shift setting
      {10, Slot(kMouseButton, {}, 0)},  // RT: LMB
      {11, Slot(kMouseButton, {}, 1)},  // LT: RMB
      {13, Slot(kOneKey, {"1"})},       // LEFT: 1 before Left and WheelDown
      {16, Slot(kOneKey, {"C"})},       // L3: C before the ctrl setting's Ctrl
      {17, Slot(kOneKey, {"TAB"})},     // R3: Tab, MMB
      {18, Slot(kKeyPair, {"1", "2"})},
      {19, Slot(kKeyPair, {"3", "4"})},
  };
  for (const auto& c : cases) EXPECT_EQ(slots[c.cell], c.slot) << kSheetCellTable[c.cell].name;
}

TEST_F(BindingTextsTest, DpadLeftOnTheWheelOnlyLeavesThePairToTheGame) {
  Bind({{kbm::kBindDpadLeft, "WheelDown"}});
  const SheetLayout slots = BuildSheetSlots(Source());
  EXPECT_EQ(slots[13], Slot(kMouseWheel, {}, 0, -1));
  // A pair needs a keyboard key on both sides. The wheel gives d-pad left a picture of its own in
  // cell 13 but no key label, so the pair falls back to the game's art.
  EXPECT_EQ(slots[18], Slot(kKeepGamePicture));
  EXPECT_EQ(BindingKeyLabel(Source(), kbm::kBindDpadLeft), "");
  EXPECT_EQ(slots[19], Slot(kKeyPair, {"3", "4"})) << "the other pair keeps its keys";

  // The wheel is listed before the 2, and the cell shows the wheel.
  Bind({{kbm::kBindDpadRight, "WheelUp,2"}});
  EXPECT_EQ(BuildSheetSlots(Source())[12], Slot(kMouseWheel, {}, 0, 1));
}

TEST_F(BindingTextsTest, AClusterNeedsAKeyForEveryMoveBinding) {
  Bind({{kbm::kBindMoveLeft, "LMB"}});
  EXPECT_EQ(BuildSheetSlots(Source())[6], Slot(kKeepGamePicture));
  // Labels are joined by single spaces and the left one is empty, which leaves two spaces between
  // W and S.
  EXPECT_EQ(ListControls(Source())[0].second, "W  S D") << "the Move row keeps a gap for the mouse";
}

TEST_F(BindingTextsTest, TheControlsRowsWithTheDefaults) {
  Bind();
  const auto rows = ListControls(Source());
  // A row over two bindings lists all inputs of the first before those of the second: 1, LEFT,
  // WHEEL DOWN belong to d-pad left, the rest of that row to d-pad right.
  const std::vector<ControlsRow> expected = {
      {"Move", "W A S D"},
      {"Walk (hold)", "Z, ALT"},
      {"Sprint", "SHIFT"},
      {"Aim / camera", "MOUSE"},
      {"Fire", "LEFT CLICK"},
      {"Zoom (hold)", "RIGHT CLICK"},
      {"Reload", "R"},
      {"Enter / exit cover, move around cover", "SPACE, ENTER"},
      {"Change cover, vault over cover", "E"},
      {"Point to cover", "Q"},
      {"Interact, pick up guns, melee", "F, V, M4"},
      {"Crouch in cover", "C, CTRL"},
      {"Camera side", "TAB, MIDDLE CLICK"},
      {"Cycle weapon", "1, LEFT, WHEEL DOWN, 2, RIGHT, WHEEL UP"},
      {"Fire / ice upgrade", "3, UP, 4, DOWN"},
      {"Pause", "ESC"},
  };
  EXPECT_EQ(std::vector<ControlsRow>(rows.begin(), rows.end()), expected);
}

TEST_F(BindingTextsTest, ABindingWithNothingBoundIsThePadGlyphAndADash) {
  Bind();
  // LB has no key of its own, so switching the shift setting off leaves it with no input at all.
  ASSERT_TRUE(settings_.shift.SetFromCode("none"));
  EXPECT_EQ(BuildSheetSlots(Source())[8], Slot(kKeepGamePicture));
  EXPECT_EQ(ListControls(Source())[2], ControlsRow("Sprint", "-"));
  const size_t nothing[] = {kbm::kBindLb};
  EXPECT_EQ(BindingKeysText(Source(), nothing), "-");
}

TEST_F(BindingTextsTest, InputNamesCarryTheirModifiersInOrder) {
  const auto input = [](uint8_t kind, uint16_t key, uint8_t modifiers, int8_t wheel) {
    kbm::BindingInput in;
    in.kind = kind;
    in.virtual_key = key;
    in.modifiers = modifiers;
    in.wheel = wheel;
    return in;
  };
  using In = kbm::BindingInput;
  // Modifiers come out as shift, ctrl, alt. Mouse buttons arrive as virtual keys 1, 2 and 4, and
  // the left click drops its shift. A wheel of 0 is named like a turn down.
  const struct {
    kbm::BindingInput input;
    std::string name;
  } cases[] = {
      {input(In::kKindKey, 'F', In::kModCtrl | In::kModShift, 0), "SHIFT+CTRL+F"},
      {input(In::kKindKey, 'F', In::kModAlt | In::kModCtrl | In::kModShift, 0), "SHIFT+CTRL+ALT+F"},
      {input(In::kKindKey, 0x20, In::kModAlt, 0), "ALT+SPACE"},
      {input(In::kKindKey, 1, In::kModShift, 0), "LEFT CLICK"},
      {input(In::kKindKey, 2, 0, 0), "RIGHT CLICK"},
      {input(In::kKindKey, 4, 0, 0), "MIDDLE CLICK"},
      {input(In::kKindWheel, 0, 0, 1), "WHEEL UP"},
      {input(In::kKindWheel, 0, 0, -1), "WHEEL DOWN"},
      {input(In::kKindWheel, 0, 0, 0), "WHEEL DOWN"},
  };
  for (const auto& c : cases) EXPECT_EQ(BindingInputName(c.input), c.name);

  // Read from a binding's text, and on its sheet cell.
  Bind({{kbm::kBindY, "Ctrl+Shift+Q"}});
  // The text names Ctrl first; the label still puts SHIFT in front.
  EXPECT_EQ(BuildSheetSlots(Source())[3], Slot(kOneKey, {"SHIFT+CTRL+Q"}));
}

}  // namespace
}  // namespace corvale::glyphs
