// The measuring pass's advance by one glyph: word and line widths, breaks
// into the break list and the line-start table, the ellipsis end, the
// per-glyph counters and the full tables.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "guest/input/routines.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/input/text_layout.h"

namespace corvale::guest::input::text {
namespace {

constexpr float kTwo24 = 16777216.0f;  // 2^24: one more is not a float

class GlyphAdvanceTest : public input::testing::InputTest {
 protected:
  GlyphAdvanceTest() {
    font = env.Alloc(128);
    g.Write<float>(font + kFontGlyphScale, 5.0f);
    params = env.Alloc(128);
    layout = env.Alloc(5400);
    L().font = font;
    L().params = params;
    L().wrap_width = 100.0f;
    L().line_breaking = 1;
    L().word_start = -1;
  }
  TextLayout& L() { return g.At(Ptr<TextLayout>(layout)); }
  u32 Advance(u32 code, s32 a, s32 b, s32 c, s32 d, float x) {
    return g.Call(routine::SequenceRecorderUpdate, layout, code, a, b, c, d, x);
  }
  u16 Counter(u32 i) { return g.Read<u16>(params + offsetof(TextParams, glyph_counts) + 2 * i); }
  s32 Break(u32 i) { return g.Read<s32>(layout + offsetof(TextLayout, break_list) + 4 * i); }

  u32 font = 0, params = 0, layout = 0;
};

// A word start, glyphs that continue it, and the break that moves it to the
// next line with the line's size where it began.
TEST_F(GlyphAdvanceTest, AWordThatPassesTheWrapWidthMovesToTheNextLine) {
  L().pen_x = 70.0f;
  L().pen_y = 8.0f;
  L().carry = 2;
  L().index = 10;  // a space
  EXPECT_EQ(Advance(32, 1, 6, 1, 0, 9.0f), 1u);
  EXPECT_EQ(L().word_start, 10);
  EXPECT_EQ(L().word_width, 0.0f);
  EXPECT_EQ(L().width_before_word, 70.0f);
  EXPECT_EQ(L().height_before_word, 8.0f);
  EXPECT_EQ(L().pen_x, 79.0f) << "carry 2 + bearing 1 + width 6";
  EXPECT_EQ(L().pen_y, 9.0f);
  EXPECT_EQ(Counter(0), 0u) << "a space counts nothing";

  L().index = 11;  // continues the word: its width alone
  EXPECT_EQ(Advance('a', 4, 10, 3, 1, 12.0f), 1u);
  EXPECT_EQ(L().word_width, 10.0f);
  EXPECT_EQ(L().word_height, 12.0f);
  EXPECT_EQ(L().pen_x, 94.0f) << "1 + 4 + 10";
  EXPECT_EQ(Counter(1), 1u);

  L().index = 13;  // not the next index: carry + bearing + width
  EXPECT_EQ(Advance('b', 2, 1, 0, 1, 7.0f), 1u);
  EXPECT_EQ(L().word_width, 16.0f);
  EXPECT_EQ(L().word_height, 12.0f);
  EXPECT_EQ(L().pen_x, 100.0f) << "equal to the wrap width: no break";
  EXPECT_EQ(L().break_entries, 0);

  L().index = 14;
  EXPECT_EQ(Advance('c', 0, 1, 0, 2, 3.0f), 1u);
  EXPECT_EQ(L().break_entries, 1);
  EXPECT_EQ(Break(0), 10);
  EXPECT_EQ(L().word_start, -1);
  EXPECT_EQ(L().line_start, 11);
  EXPECT_EQ(L().pen_x, 17.0f) << "the line goes on with the word: 10 + 6 + 1";
  EXPECT_EQ(L().pen_y, 12.0f);
  EXPECT_EQ(L().break_count, 1);
  EXPECT_EQ(L().line_starts[0], 70.0f);
  EXPECT_EQ(L().line_starts[1], 8.0f);
  EXPECT_EQ(Counter(2), 1u);
}

// Without a word: a line that has a width breaks before the glyph, one that
// has none takes the glyph however wide.
TEST_F(GlyphAdvanceTest, WithoutAWordTheLineBreaksBeforeTheGlyphUnlessItIsEmpty) {
  L().pen_x = 60.0f;
  L().pen_y = 4.0f;
  L().index = 7;
  L().line_start = 7;
  EXPECT_EQ(Advance('w', 9, 50, 0, -1, 6.0f), 1u);
  EXPECT_EQ(L().break_entries, 1);
  EXPECT_EQ(Break(0), 7);
  EXPECT_EQ(L().word_start, -1);
  EXPECT_EQ(L().line_start, 7);
  EXPECT_EQ(L().pen_x, 50.0f) << "the glyph begins the new line: its width alone";
  EXPECT_EQ(L().pen_y, 6.0f);
  EXPECT_EQ(L().line_starts[0], 60.0f);
  EXPECT_EQ(L().line_starts[1], 4.0f);

  L().pen_x = 0.0f;
  L().index = 8;
  L().line_start = 8;
  EXPECT_EQ(Advance('W', 0, 500, 0, -1, 2.0f), 1u);
  EXPECT_EQ(L().break_entries, 1) << "an empty line takes the glyph";
  EXPECT_EQ(L().pen_x, 500.0f);
  EXPECT_EQ(L().pen_y, 6.0f);
}

TEST_F(GlyphAdvanceTest, ASpaceNeverBreaksAndWithoutLineBreakingNothingBreaks) {
  L().pen_x = 99.0f;
  L().index = 3;
  EXPECT_EQ(Advance(9, 0, 40, 0, -1, 1.0f), 1u) << "a tab";
  EXPECT_EQ(L().break_entries, 0);
  EXPECT_EQ(L().pen_x, 139.0f);
  L().line_breaking = 0;
  L().index = 4;
  EXPECT_EQ(Advance('x', 0, 40, 0, -1, 1.0f), 1u);
  EXPECT_EQ(L().break_entries, 0);
  EXPECT_EQ(L().pen_x, 179.0f);
}

// Past the wrap width with the ellipsis still to come, measuring ends: the
// ellipsis starts at this index, its counter takes three glyphs and the
// line keeps the glyph's bearing when the glyph begins it.
TEST_F(GlyphAdvanceTest, TheEllipsisEndsTheMeasurement) {
  const u32 dot = env.Alloc(16);
  g.Write<s8>(dot + 9, -2);
  g.Write<u8>(dot + 12, 3);
  struct Case {
    const char* name;
    u32 glyph;
    s32 line_start;
    float width;
    u16 counter;
  };
  // pen 80 + ellipsis 12 + glyph 10 > 100; then pen = (c 4 + 12) + 80.
  for (const Case c : {Case{"no ellipsis glyph", 0, 99, 96.0f, 0},
                       Case{"the glyph does not begin the line", dot, 99, 96.0f, 3},
                       Case{"the glyph begins the line: the bearing is given back", dot, 5, 98.0f, 6}}) {
    SCOPED_TRACE(c.name);
    L().line_breaking = 0;
    L().ellipsis_on = 1;
    L().ellipsis_width = 12.0f;
    L().ellipsis_glyph = c.glyph;
    L().pen_x = 80.0f;
    L().pen_y = 1.0f;
    L().index = 5;
    L().line_start = c.line_start;
    L().carry = 0;
    EXPECT_EQ(Advance('q', 0, 10, 4, 0, 2.0f), 0u);
    EXPECT_EQ(L().ellipsis_index, 5);
    EXPECT_EQ(L().pen_x, c.width);
    EXPECT_EQ(L().pen_y, 5.0f) << "the font's glyph scale";
    EXPECT_EQ(Counter(3), c.counter);
    EXPECT_EQ(Counter(0), 0u) << "the glyph itself is not counted";
  }
}

// Every sum is rounded to single precision before the next: 2^24 + 1 is
// 2^24 again, where one rounding of the whole would keep the extra units.
TEST_F(GlyphAdvanceTest, EachSumIsRoundedToSingleBeforeTheNext) {
  L().pen_x = kTwo24;
  L().wrap_width = kTwo24;
  L().index = 1;
  L().line_start = 1;
  EXPECT_EQ(Advance('a', 0, 1, 0, -1, 0.0f), 1u);
  EXPECT_EQ(L().break_entries, 0) << "2^24 + 1 is not past 2^24";
  EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(L().pen_x)), std::bit_cast<u32>(kTwo24));

  L().line_breaking = 0;
  L().ellipsis_on = 1;
  L().ellipsis_width = kTwo24;
  L().pen_x = 1.0f;
  L().index = 2;
  EXPECT_EQ(Advance('a', 0, 1, 1, -1, 0.0f), 1u) << "(1 + 2^24) + 1 rounds to 2^24, not past it";
  L().pen_x = 3.0f;
  L().index = 3;
  EXPECT_EQ(Advance('a', 0, 1, 1, -1, 0.0f), 0u) << "(3 + 2^24) rounds to 2^24 + 4, + 2 is past it";
  // The new width (c 3 + 2^24) + 3: 2^24 + 3 rounds to 2^24 + 4, + 3 rounds
  // to 2^24 + 8; one rounding of the whole would give 2^24 + 6.
  L().pen_x = 3.0f;
  L().index = 4;
  EXPECT_EQ(Advance('a', 0, 1, 3, -1, 0.0f), 0u);
  EXPECT_EQ(std::bit_cast<u32>(static_cast<float>(L().pen_x)), std::bit_cast<u32>(kTwo24 + 8.0f));
}

TEST_F(GlyphAdvanceTest, TheLargerHeightKeepsItsValueOnlyWhenStrictlyLarger) {
  L().pen_y = 3.0f;
  L().index = 1;
  Advance('a', 0, 1, 0, -1, std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(static_cast<float>(L().pen_y))) << "a NaN height is taken";
  L().pen_y = 3.0f;
  Advance('a', 0, 1, 0, -1, 2.0f);
  EXPECT_EQ(L().pen_y, 3.0f);
}

TEST_F(GlyphAdvanceTest, CountersWrapAtSixteenBits) {
  g.Write<u16>(params + offsetof(TextParams, glyph_counts) + 2, 0xFFFF);
  L().index = 1;
  EXPECT_EQ(Advance('a', 0, 1, 0, 1, 1.0f), 1u);
  EXPECT_EQ(Counter(1), 0u);
}

// The break that fills the break list (1,024) or the line-start table (128)
// is stored and answers 0; a full table takes nothing more.
TEST_F(GlyphAdvanceTest, FullTablesStoreTheLastEntryAndThenNothing) {
  struct Case {
    const char* name;
    s32 breaks, lines;
    s32 breaks_after, lines_after;
  };
  for (const Case c : {Case{"room in both", 5, 5, 6, 6},
                       Case{"the last break", 1023, 5, 1024, 5},
                       Case{"the last line start", 5, 127, 6, 128},
                       Case{"the break list full", 1024, 5, 1024, 5},
                       Case{"the line-start table full", 5, 128, 6, 128},
                       Case{"a negative count", -1, 5, -1, 5}}) {
    SCOPED_TRACE(c.name);
    const bool room = c.breaks_after == 6 && c.lines_after == 6;
    L().break_entries = c.breaks;
    L().break_count = c.lines;
    // The words after the two tables.
    const u32 after_breaks = layout + offsetof(TextLayout, break_list) + 4 * kBreakListEntries;
    const u32 after_lines = layout + offsetof(TextLayout, line_starts) + 8 * kLineStartEntries;
    g.Write<u32>(after_lines, 0x5A5A5A5A);
    const u32 beyond_breaks = g.Read<u32>(after_breaks);
    L().word_start = 2;
    L().pen_x = 95.0f;
    L().index = 9;
    EXPECT_EQ(Advance('z', 0, 10, 0, -1, 1.0f), room ? 1u : 0u);
    EXPECT_EQ(L().break_entries, c.breaks_after);
    EXPECT_EQ(L().break_count, c.lines_after);
    EXPECT_EQ(g.Read<u32>(after_breaks), beyond_breaks);
    EXPECT_EQ(g.Read<u32>(after_lines), 0x5A5A5A5Au);
  }
}

}  // namespace
}  // namespace corvale::guest::input::text
