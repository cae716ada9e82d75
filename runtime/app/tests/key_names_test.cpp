/*
 * Checks the text form of key bindings in both directions: names parsed into inputs, inputs
 * described as names, and a set of editable rows that joins the two. Inputs are compared as whole
 * values, so kind, code, wheel direction and modifiers must all match.
 */
#include "runtime/app/key_names.h"

#include <gtest/gtest.h>

#include <array>

#include "runtime/app/systems.h"

namespace qel::hid {
namespace {

// The modifier bits are 1 for Shift, 2 for Ctrl and 4 for Alt, so 3 is Shift+Ctrl and 5 is
// Shift+Alt.
BindingInput Key(uint16_t code, uint8_t modifiers = 0) {
  BindingInput input;
  input.virtual_key = code;
  input.modifiers = modifiers;
  return input;
}

BindingInput Wheel(int8_t direction) {
  BindingInput input;
  input.kind = BindingInput::kKindWheel;
  input.wheel = direction;
  return input;
}

TEST(KeyNamesTest, ParsesEveryDefaultNameAndModifierPrefixes) {
  struct Case {
    std::string_view keys;
    std::vector<BindingInput> expected;
  };
  const Case cases[] = {
      {"Space,Return", {Key(0x20), Key(0x0D)}},
      {"F,V,Mouse4", {Key('F'), Key('V'), Key(0x05)}},
      {"RMB", {Key(0x02)}},
      {"LMB", {Key(0x01)}},
      {"Tab,MMB", {Key(0x09), Key(0x04)}},
      {"Escape", {Key(0x1B)}},
      {"Backspace", {Key(0x08)}},
      {"3,Up", {Key('3'), Key(0x26)}},
      {"1,Left,WheelDown", {Key('1'), Key(0x25), Wheel(-1)}},
      {"2,Right,WheelUp", {Key('2'), Key(0x27), Wheel(1)}},
      {"w", {Key('W')}},
      {"", {}},
      {" , ,", {}},
      {" shift+ctrl+F10 , Alt+wheelup", {Key(0x79, 3), [] { auto w = Wheel(1); w.modifiers = 4; return w; }()}},
      {"F25,Bogus,Q", {Key('Q')}},
      {"Shift+", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseBindingKeys(c.keys), c.expected) << c.keys;
  }
  std::vector<std::string> unknown;
  // Unknown names come back trimmed and in their order, and a prefix with no key after it counts
  // as one. Q is known and so is not listed.
  ParseBindingKeys("F25, Bogus ,Q,Shift+", &unknown);
  EXPECT_EQ(unknown, (std::vector<std::string>{"F25", "Bogus", "Shift+"}));
}

TEST(KeyNamesTest, NamesRoundTrip) {
  for (uint16_t code = 1; code < 0x100; ++code) {
    const std::string name = VirtualKeyToString(code);
    // A code without a name is written as hex, such as 0xFF, and is left out of the round trip.
    if (name.starts_with("0x")) continue;
    const std::vector<BindingInput> back = ParseBindingKeys(name);
    ASSERT_EQ(back.size(), 1u) << name;
    EXPECT_EQ(back[0].virtual_key, code) << name;
  }
  EXPECT_EQ(VirtualKeyToString(0x0D), "Return");
  EXPECT_EQ(VirtualKeyToString(0xFF), "0xFF");
  EXPECT_EQ(DescribeBindingInput(Key('E', 5)), "Shift+Alt+E");
}

TEST(KeyBindingSetTest, InputsFollowEditsAndDescriptionMarksUnknownNames) {
  const std::array<KeyBindingRow, 2> rows = {{{"a", "Space,Return", "A"}, {"lb", "", "LB"}}};
  KeyBindingSet set("test_keys", rows);
  // Starts with a stale entry, to show that GetInputs replaces the contents, even for a row
  // without keys.
  std::vector<BindingInput> inputs{Key(1)};
  set.GetInputs(1, inputs);
  EXPECT_TRUE(inputs.empty());
  set.GetInputs(0, inputs);
  EXPECT_EQ(inputs, (std::vector<BindingInput>{Key(0x20), Key(0x0D)}));
  // Row 9 does not exist; the result is emptied, not left with the keys of row 0.
  set.GetInputs(9, inputs);
  EXPECT_TRUE(inputs.empty());

  const uint64_t before = set.GetGeneration();
  ASSERT_TRUE(set.GetSettings()[1]->SetFromCode("Shift+Q,Nope"));
  // A changed generation tells holders of fetched inputs to fetch them again.
  EXPECT_NE(set.GetGeneration(), before);
  set.GetInputs(1, inputs);
  EXPECT_EQ(inputs, (std::vector<BindingInput>{Key('Q', 1)}));
  EXPECT_EQ(set.Describe(),
            (std::vector<std::string>{"test_keys.a = Space, Return", "test_keys.lb = Shift+Q [ignored: Nope]"}));
}

}  // namespace
}  // namespace qel::hid
