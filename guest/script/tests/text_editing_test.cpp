// The text element's character deletion and its cursor-to-end move.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/class_row_test.h"
#include "guest/script/elements/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::ui {
namespace {

// Runs two text routines of an element on zero-filled guest memory and reads the results back from
// the element, its character buffer and the journal of tracked calls. The fixture links a
// definition to the element, and Text gives it a buffer whose count sits in the word before the
// characters. Deletion takes an element, a count and a position, and an edit shows in the buffer,
// the cursor at +508, the flag word at +496 and the caret word at +516. The cursor move shows in
// the journal alone.
constexpr u32 kDelete = 0x822298B0, kToEnd = 0x822299A8;
constexpr u32 kFlag200 = AddressOf(guest::script::elements::routine::BaseClassAUpdateFlag200FromTarget);

class TextEditingTest : public guest::testing::ClassRowTest {
 protected:
  void SetUp() override {
    element = Zeroed(528);
    definition = Zeroed(256);
    g.Write<u32>(definition + 244, 0x30);
    g.Write<u32>(element + 12, definition);
    Track(kFlag200, 1);
  }
  u32 Zeroed(u32 bytes) {
    const u32 at = env.Alloc(bytes);
    std::memset(g.Host(at), 0, bytes);
    return at;
  }
  // A counted u16 buffer of `capacity` characters holding `text` (its
  // terminator when it fits), then a sentinel character past the buffer.
  u32 Text(const std::string& text, u32 capacity) {
    // The block is the count word, the characters and one extra character. With capacity 7,
    // "abcdefg" fills the buffer and the 0x7E follows at once, so a scan that ignored the count
    // would take it for text.
    const u32 block = Zeroed(4 + 2 * capacity + 2);
    g.Write<u32>(block, capacity);
    for (u32 i = 0; i < text.size(); ++i) g.Write<u16>(block + 4 + 2 * i, static_cast<u16>(text[i]));
    g.Write<u16>(block + 4 + 2 * capacity, 0x7E);
    g.Write<u32>(element + 320, block + 4);
    return block + 4;
  }
  std::string Read(u32 text, u32 capacity) {
    std::string out;
    for (u32 i = 0; i < capacity && g.Read<u16>(text + 2 * i) != 0; ++i) out.push_back(static_cast<char>(g.Read<u16>(text + 2 * i)));
    return out;
  }
  u32 element = 0, definition = 0;
};

TEST_F(TextEditingTest, DeletingMovesTheTailDownAndTheCursorBack) {
  struct Case {
    std::string text;
    u32 capacity;
    s32 count, position, cursor;
    std::string after;
    s32 cursor_after;
    bool edited;
  };
  // The first row removes c, d and e at index 2, so the tail "fg" moves to index 2 and the cursor
  // goes from 6 to 3. The second asks for 10 at index 5, but two characters remain, so the cursor
  // moves back by 2. Position -1 stands for the cursor: with the cursor at 4, e and f go and the
  // cursor stays. A position at the text's end, or a count of 0 or less, leaves buffer, cursor,
  // flags and journal as they were.
  for (const Case& c : {Case{"abcdefg", 8, 3, 2, 6, "abfg", 3, true}, Case{"abcdefg", 8, 10, 5, 6, "abcde", 4, true},
                        Case{"abcdefg", 8, 2, -1, 4, "abcdg", 4, true}, Case{"abcdefg", 8, 2, 7, 6, "abcdefg", 6, false},
                        Case{"abcdefg", 8, 0, 2, 6, "abcdefg", 6, false}, Case{"abcdefg", 8, -2, 2, 6, "abcdefg", 6, false},
                        // A buffer without a terminator is measured within its count.
                        Case{"abcdefg", 7, 2, 1, 0, "adefg", 0, true}, Case{"abcdefg", 7, 1, 7, 0, "abcdefg", 0, false}}) {
    journal.clear();
    const u32 text = Text(c.text, c.capacity);
    g.Write<s32>(element + 508, c.cursor);
    g.Write<u32>(element + 496, 0x10);
    g.Write<u32>(element + 516, 0);
    env.Call(kDelete, element, c.count, c.position);
    EXPECT_EQ(Read(text, c.capacity), c.after) << c.text << " " << c.count << " " << c.position;
    EXPECT_EQ(g.Read<u16>(text + 2 * c.capacity), 0x7Eu);
    EXPECT_EQ(g.Read<s32>(element + 508), c.cursor_after) << c.count << " " << c.position;
    EXPECT_EQ(g.Read<u32>(element + 496), c.edited ? 0x11u : 0x10u);
    EXPECT_EQ(g.Read<u32>(element + 516), c.edited ? 0x30u : 0u);
    EXPECT_EQ(journal, c.edited ? std::vector<std::string>{Line(kFlag200, {element})} : std::vector<std::string>{});
  }
}

TEST_F(TextEditingTest, AnEmptyBufferAndADamagedCursorDeleteNothing) {
  g.Write<u32>(element + 320, 0);
  env.Call(kDelete, element, 2, 0);
  Text("", 0);
  env.Call(kDelete, element, 2, 0);
  const u32 text = Text("abc", 4);
  // Position -1 takes the cursor as the place to delete, and neither -5 nor 9 lies within the
  // three characters.
  for (const s32 cursor : {-5, 9}) {
    g.Write<s32>(element + 508, cursor);
    env.Call(kDelete, element, 1, -1);
  }
  EXPECT_EQ(Read(text, 4), "abc");
  EXPECT_TRUE(journal.empty());
}

TEST_F(TextEditingTest, WithoutADefinitionTheCaretRestartsAtHalfTheGlobalRoundedTowardZero) {
  g.Write<u32>(element + 12, 0);
  // Division rounding toward zero gives -3 for -7, where an arithmetic shift would give -4.
  for (const auto& [global, half] : std::vector<std::pair<s32, s32>>{{9, 4}, {-7, -3}}) {
    env.PutTitle<s32>(guest::core::title::kTimebaseFrequency, global);
    Text("abcd", 5);
    g.Write<s32>(element + 508, 3);
    env.Call(kDelete, element, 1, 0);
    EXPECT_EQ(g.Read<s32>(element + 516), half) << global;
    EXPECT_EQ(g.Read<s32>(element + 508), 3);  // no definition: the cursor stays
  }
}

TEST_F(TextEditingTest, TheCursorGoesAfterTheLastCharacterOfTheTargetText) {
  constexpr u32 kSet = AddressOf(guest::script::elements::routine::SetCaretPosition);
  const u32 target = Zeroed(16);
  // Five characters in a zeroed 16-byte block leave a terminator at index 5, the caret position
  // expected below.
  for (u32 i = 0; i < 5; ++i) g.Write<u16>(target + 2 * i, 'x');
  u32 answer = target;
  F(AddressOf(guest::script::routine::GetTargetPointerOrDefault)).Does([&](PPCContext& c, u8*) {
    journal.push_back("target");
    c.r3.u64 = answer;
  });
  Track(kSet, 2);
  env.Call(kToEnd, element);
  // The fake reads this variable by reference, so the second call sees a null target and must set
  // the caret to 0.
  answer = 0;
  env.Call(kToEnd, element);
  EXPECT_EQ(journal, (std::vector<std::string>{Line(kFlag200, {element}), "target", Line(kSet, {element, 5}),
                                               Line(kFlag200, {element}), "target", Line(kSet, {element, 0})}));
}

}  // namespace
}  // namespace corvale::guest::script::ui
