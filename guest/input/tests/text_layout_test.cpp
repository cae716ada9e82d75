/*
 * Checks how guest text is measured, printed, placed character by character and laid out for a
 * text item, on a layout, a font and a parameter block held in guest memory. The routines
 * underneath are replaced by fakes at their guest addresses; several of them answer 1 to go on or
 * 0 to stop the pass. Derived fixtures move that boundary: the printing tests fake the placing
 * routine, and the item tests fake the measuring pass unless a test links the real one back in.
 * The layout's character index and the recorded calls carry over between calls within a test, so a
 * test that reuses them either resets them first or counts on the carried value.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "guest/input/tests/input_fixture.h"
#include "guest/input/text.h"
#include "guest/input/text_layout.h"
#include "guest/kit/least_forms.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input::text {
namespace {

// One recorded call of the glyph advance: the character code from r4, four metrics from r5 to r8
// and the scale from f1. For an ordinary glyph m9 to m12 are the glyph's bytes at offsets 9 to 12.
// The defaulted equality lets a test compare a whole call at once.
struct Advance {
  u32 code;
  s32 m9, m10, m11, m12;
  float scale;
  bool operator==(const Advance&) const = default;
};

// Counts calls of the faked new line. It lives outside the fixture because the fake's lambda
// captures nothing, so the constructor has to zero it for each test.
u32 g_new_lines = 0;

class TextLayoutTest : public input::testing::InputTest {
 protected:
  TextLayoutTest() {
    g_new_lines = 0;
    // The new line, at its address.
    new_line = &env.FakeAt(AddressOf(guest::objects::routine::TrackCursorAdvanceKey), "NewLine");
    // A result of 1 lets the pass go on. Tests that need a failing new line install another body
    // that returns 0, and that body no longer counts.
    new_line->Does([](PPCContext& c, u8*) {
      ++g_new_lines;
      c.r3.u64 = 1;
    });
    font = env.Alloc(128);
    g.Write<float>(font + kFontGlyphScale, 2.0f);
    params = env.Alloc(64);
    layout = env.Alloc(5400);
    g.Write<u32>(layout + offsetof(TextLayout, font), font);
    g.Write<u32>(layout + offsetof(TextLayout, params), params);
    // The inline object is placed where the character index equals this value. With -1 no
    // character matches; a 0 would match the first character of a text.
    g.Write<s32>(params + offsetof(TextParams, inline_index), -1);

    // The missing set is looked up at call time, so a test can add or remove characters between
    // two passes. A found glyph is a fresh allocation on each lookup, which is why tests compare
    // metrics here and not glyph addresses.
    env.FakeAt(AddressOf(guest::input::routine::FindGlyph), "FindGlyph").Does([this](PPCContext& ctx, u8*) {
      const u16 code = static_cast<u16>(ctx.r4.u32);
      ctx.r3.u64 = missing.contains(code) ? 0 : Glyph(code);
    });
    env.FakeAt(AddressOf(guest::input::routine::SequenceRecorderUpdate), "AdvanceGlyph").Does([this](PPCContext& ctx, u8*) {
      advances.push_back({ctx.r4.u32, ctx.r5.s32, ctx.r6.s32, ctx.r7.s32, ctx.r8.s32, static_cast<float>(ctx.f[1])});
      // The call is recorded before the test, so stop_after = 3 makes the third recorded advance
      // fail, and that advance still appears in the list. The size is at least 1 here, so
      // stop_after = 0 never stops. Clearing advances restarts the count.
      ctx.r3.u64 = advances.size() == stop_after ? 0 : 1;
    });
    place_glyph = &env.FakeAt(AddressOf(guest::render::routine::TextLayoutPlaceGlyph), "PlaceGlyph");
    place_object = &env.FakeAt(AddressOf(guest::render::routine::TextLayoutPlaceInlineObject), "PlaceInlineObject");
    // "{kind:index}" or "{kind:index:format}".
    parse = &env.FakeAt(AddressOf(guest::objects::routine::ParseTextTag), "ParseTextTag");
    // Stands in for the tag parser: r3 points at the opening brace and r4 at the tag record, which
    // receives the kind at +0, the index at +4 and a wide format string from +8. The result is the
    // address after the closing brace, or 0 when the text is no tag.
    parse->Does([](PPCContext& ctx, u8* base) {
      Guest g(ctx, base);
      u32 at = ctx.r3.u32 + 2;
      // Reads an optional minus and then decimal digits, moving the shared cursor two bytes per
      // character. No digits give 0, so "{}" yields kind 0 and is then refused because no colon
      // follows.
      const auto number = [&] {
        s32 n = 0;
        bool minus = false;
        if (g.Read<u16>(at) == '-') minus = true, at += 2;
        while (g.Read<u16>(at) >= '0' && g.Read<u16>(at) <= '9') n = n * 10 + (g.Read<u16>(at) - '0'), at += 2;
        return minus ? -n : n;
      };
      const s32 kind = number();
      if (g.Read<u16>(at) != ':') {
        ctx.r3.s64 = 0;
        return;
      }
      at += 2;
      const s32 index = number();
      u32 text = ctx.r4.u32 + 8;
      if (g.Read<u16>(at) == ':') {
        for (at += 2; g.Read<u16>(at) != '}'; at += 2, text += 2) g.Write<u16>(text, g.Read<u16>(at));
      }
      // The terminator is written with or without a format field, so a tag such as "{1:0}" leaves
      // an empty format and not the text of an earlier tag.
      g.Write<u16>(text, 0);
      if (g.Read<u16>(at) != '}') {
        ctx.r3.s64 = 0;
        return;
      }
      g.Write<u32>(ctx.r4.u32, static_cast<u32>(kind));
      g.Write<s32>(ctx.r4.u32 + 4, index);
      // The caller resumes reading here, at the first character behind the brace.
      ctx.r3.u64 = at + 2;
    });
    // The pattern call hands the number format on; the number call prints
    // the value with "%g" when that format is empty, else the format itself.
    env.FakeAt(AddressOf(guest::core::routine::WStrFormat256), "FormatWideText").Does([](PPCContext& ctx, u8* base) {
      Guest g(ctx, base);
      std::string out;
      if (ctx.r4.u32 == guest::input::title::kFormatPattern) {
        for (u32 at = ctx.r5.u32; g.Read<u16>(at) != 0; at += 2) out += static_cast<char>(g.Read<u16>(at));
      } else {
        for (u32 at = ctx.r4.u32; g.Read<u16>(at) != 0; at += 2) out += static_cast<char>(g.Read<u16>(at));
        if (out.empty()) {
          char buffer[64];
          // The number arrives as the bit pattern of a double in a general register, so it is
          // reinterpreted and not converted. 2.5 prints as "2.5".
          std::snprintf(buffer, sizeof buffer, "%g", std::bit_cast<double>(ctx.r5.u64));
          out = buffer;
        }
      }
      for (size_t i = 0; i < out.size(); ++i) g.Write<u16>(ctx.r3.u32 + 2 * static_cast<u32>(i), out[i]);
      g.Write<u16>(ctx.r3.u32 + 2 * static_cast<u32>(out.size()), 0);
    });
    // An empty default format steers the fake above into its "%g" branch. PrintTextTest overwrites
    // it with a real format.
    env.PutTitle<u16>(guest::input::title::kDefaultNumberFormat, 0);
  }

  // Builds a glyph whose four metric bytes all differ, two of them negative. Swapped offsets, or a
  // signed byte read as unsigned (-1 becoming 255), would therefore show up in the recorded
  // advance.
  u32 Glyph(u16 code) {
    const u32 glyph = env.Alloc(16);
    g.Write<u16>(glyph, code);
    g.Write<s8>(glyph + 9, -1);
    g.Write<u8>(glyph + 10, 2);
    g.Write<s8>(glyph + 11, -3);
    g.Write<u8>(glyph + 12, 4);
    return glyph;
  }
  // Copies text into guest memory as 16-bit units and returns its address. The two extra bytes are
  // room for the terminator, which is not written here: the string ends there because the
  // allocation is expected to be zero.
  u32 Wide(std::u16string_view text) {
    const u32 at = env.Alloc(2 * static_cast<u32>(text.size()) + 2);
    for (size_t i = 0; i < text.size(); ++i) g.Write<u16>(at + 2 * static_cast<u32>(i), text[i]);
    return at;
  }
  // The character codes that reached the pen.
  std::u16string Measured() const {
    std::u16string s;
    for (const Advance& a : advances) s += static_cast<char16_t>(a.code);
    return s;
  }
  s32 Field(u32 offset) { return g.Read<s32>(layout + offset); }
  // The measuring pass over `text`, through its address.
  u8 Measure(u32 text) { return env.Call<u8>(AddressOf(guest::input::routine::MeasureText), layout, text); }

  u32 font = 0, params = 0, layout = 0;
  std::set<u16> missing;
  std::vector<Advance> advances;
  size_t stop_after = 0;
  guest::testing::FakeFunction* place_glyph = nullptr;
  guest::testing::FakeFunction* new_line = nullptr;
  guest::testing::FakeFunction* place_object = nullptr;
  guest::testing::FakeFunction* parse = nullptr;
};

// In "ab\rz" only a and b reach the pen, yet the index ends at 4 because the carriage return and
// the character without a glyph are counted as well. The second pass continues from that index:
// two advances are already recorded, so 'c' is the third and fails, and the stopped character is
// not counted.
TEST_F(TextLayoutTest, MeasuringAdvancesEveryGlyphAndSkipsTheRest) {
  missing = {'z'};
  EXPECT_EQ(Measure(Wide(u"ab\rz")), 1);
  ASSERT_EQ(advances.size(), 2u);
  EXPECT_EQ(advances[0], (Advance{'a', -1, 2, -3, 4, 2.0f}));
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 4) << "skipped characters count too";
  stop_after = 3;
  EXPECT_EQ(Measure(Wide(u"cd")), 0);
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 4);
}

// Of 130 line feeds the first 127 are counted and the 128th fills the table and stops the pass,
// leaving the index at 127. The line start is the character after that feed, 127 + 1 = 128. Each
// table entry is a pair of floats, pen x and pen y, so 128 entries take 1,024 bytes.
TEST_F(TextLayoutTest, LineFeedsRecordLineStartsAndTheHundredTwentyEighthStops) {
  g.Write<float>(layout + offsetof(TextLayout, pen_x), 5.0f);
  g.Write<float>(layout + offsetof(TextLayout, pen_y), 6.0f);
  EXPECT_EQ(Measure(Wide(std::u16string(130, u'\n'))), 0);
  EXPECT_EQ(Field(offsetof(TextLayout, break_count)), 128);
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, line_starts)), 5.0f);
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, line_starts) + 4), 6.0f);
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 127) << "stopped at the 128th line feed";
  EXPECT_EQ(Field(offsetof(TextLayout, line_start)), 128);
  EXPECT_EQ(Field(offsetof(TextLayout, word_start)), -1);
  EXPECT_EQ(g.Read<u32>(layout + 1144), 0u) << "nothing written past the table";

  // A table already full is not written.
  EXPECT_EQ(Measure(Wide(u"\n")), 0);
  EXPECT_EQ(Field(offsetof(TextLayout, break_count)), 128);
}

// Feeds one tag of each kind, with array 0 entries that resolve and, for strings and icons, a
// second entry that is null or dead. An index outside its array makes the whole tag plain text,
// whereas a null or dead entry inside the array is a valid tag that measures nothing.
TEST_F(TextLayoutTest, TagsAreMeasuredByKindOrAsPlainText) {
  const u32 string0 = Wide(u"xy");
  g.Write<u32>(params + offsetof(TextParams, numbers), FloatArray({2.5f}));
  g.Write<u32>(params + offsetof(TextParams, strings), CountedArray({string0, 0}));
  const u32 icon = MakeObject(128, 0x00010005);
  g.Write<float>(icon + 88, 3.0f);
  g.Write<float>(icon + 92, 4.0f);
  g.Write<float>(icon + 96, -2.0f);
  g.Write<float>(icon + 100, 1.0f);
  g.Write<u32>(params + offsetof(TextParams, icons), CountedArray({0x00010005, 0x00020006}));
  g.Write<float>(layout + offsetof(TextLayout, icon_scale_x), 1.5f);
  g.Write<float>(layout + offsetof(TextLayout, icon_scale_y), 0.5f);

  // The index column counts a tag as one position on top of the characters it expands to. "{1:0}a"
  // gives 3 for "2.5", 1 for the tag and 1 for the letter, so 5; a null string followed by b gives
  // 1 + 1 = 2. A tag taken as plain text counts its characters only, and kind 5 adds nothing.
  struct Row {
    const char* what;
    std::u16string text;
    std::u16string measured;
    s32 index;
  } rows[] = {
      {"number", u"{1:0}a", u"2.5a", 5},
      {"number with its own format", u"{1:0:Q}", u"Q", 2},
      {"number index past the end is plain text", u"{1:1}", u"{1:1}", 5},
      {"negative index is plain text", u"{2:-1}", u"{2:-1}", 6},
      {"string", u"{2:0}", u"xy", 3},
      {"null string measures nothing", u"{2:1}b", u"b", 2},
      {"dead icon measures nothing", u"{3:1}", u"", 1},
      {"space", u"{4:0}", std::u16string(1, u'\0'), 1},
      {"kind 5", u"{5:0}", u"", 0},
      {"unknown kind is plain text", u"{6:0}", u"{6:0}", 5},
      {"no tag", u"{}", u"{}", 2},
  };
  for (const Row& row : rows) {
    advances.clear();
    // A pass goes on from the index it finds, so without this reset the rows would add up.
    g.Write<s32>(layout + offsetof(TextLayout, index), 0);
    EXPECT_EQ(Measure(Wide(row.text)), 1) << row.what;
    EXPECT_EQ(Measured(), row.measured) << row.what;
    EXPECT_EQ(Field(offsetof(TextLayout, index)), row.index) << row.what;
    EXPECT_EQ(Field(offsetof(TextLayout, depth)), 0) << row.what;
  }

  advances.clear();
  EXPECT_EQ(Measure(Wide(u"{3:0}")), 1);
  // width = |-2 x 1.5| + 3 x 1.5 = 7.5, truncated; height = |1 x 0.5| + 4 x 0.5.
  ASSERT_EQ(advances.size(), 1u);
  // An icon has no character, so code 0 is passed, with its truncated width in the second metric's
  // place and its height, still a float, where a glyph passes its scale.
  EXPECT_EQ(advances[0], (Advance{0, 0, 7, 0, -1, 2.5f}));

  advances.clear();
  EXPECT_EQ(Measure(Wide(u"{4:0}")), 1);
  // A space tag takes its first three metrics and the scale from the glyph data, but passes -1 as
  // the fourth metric, as the icon does, where the glyph holds 4.
  EXPECT_EQ(advances[0], (Advance{0, -1, 2, -3, -1, 2.0f}));
}

// width = |x96 sx| + x88 sx and height = |x100 sy| + x92 sy, each product
// and the width's sum rounded to single: each row's result changes when one
// of its roundings is left out.
TEST_F(TextLayoutTest, IconSizesRoundEveryStepToSingle) {
  const u32 icon = MakeObject(128, 0x00010008);
  g.Write<u32>(params + offsetof(TextParams, icons), CountedArray({0x00010008}));
  // Inputs are raw float bits because decimal literals would hide which exact values matter. In
  // the first row they are about -7.384, 1.579 and 2.120, which puts the width so close to 19 that
  // a single rounding decides which whole number truncation yields.
  struct Row {
    const char* what;
    u32 a, b, scale;  // +96 and +88 with the x scale, or +100 and +92 with the y scale
    bool height;
    u32 expected;     // the truncated width, or the height's bits
  } rows[] = {
      {"the width's sum", 0xC0EC47BE, 0x3FCA2CB8, 0x4007AA45, false, 19},
      {"the first width product", 0xC0CB678C, 0x3F8FE1B0, 0x4011720C, false, 17},
      {"the second width product", 0xC0D77E63, 0x40F61436, 0x3FC33A6B, false, 22},
      {"the first height product", 0xC0D6FE2E, 0x40BBE9C2, 0x3FF29E5B, true, 0x41BEEC3E},
      {"the second height product", 0xC10BC7A2, 0x41034790, 0x3FCC176A, true, 0x41D818E6},
  };
  for (const Row& row : rows) {
    advances.clear();
    // A row sets one dimension only. The other keeps whatever the icon and layout held before,
    // which is harmless because only the dimension named by the row is compared.
    g.Write<u32>(icon + (row.height ? 100 : 96), row.a);
    g.Write<u32>(icon + (row.height ? 92 : 88), row.b);
    g.Write<u32>(layout + (row.height ? offsetof(TextLayout, icon_scale_y) : offsetof(TextLayout, icon_scale_x)), row.scale);
    EXPECT_EQ(Measure(Wide(u"{3:0}")), 1);
    ASSERT_EQ(advances.size(), 1u);
    if (row.height) {
      EXPECT_EQ(std::bit_cast<u32>(advances[0].scale), row.expected) << row.what;
    } else {
      EXPECT_EQ(advances[0].m10, static_cast<s32>(row.expected)) << row.what;
    }
  }
}

// With x scale 1 and nothing written at +96, the width is just the value at +88. Truncation goes
// toward zero, so -7.9 gives -7. Values above the 32-bit range stop at the largest integer, and
// NaN gives the smallest, spelled as a subtraction because 2147483648 does not fit an int.
TEST_F(TextLayoutTest, IconWidthTruncationSaturates) {
  const u32 icon = MakeObject(128, 0x00010007);
  g.Write<u32>(params + offsetof(TextParams, icons), CountedArray({0x00010007}));
  g.Write<float>(layout + offsetof(TextLayout, icon_scale_x), 1.0f);
  g.Write<float>(layout + offsetof(TextLayout, icon_scale_y), 1.0f);
  struct Row {
    float width;
    s32 truncated;
  } rows[] = {{-7.9f, -7}, {3e9f, 2147483647}, {std::numeric_limits<float>::quiet_NaN(), -2147483647 - 1}};
  for (const Row& row : rows) {
    advances.clear();
    g.Write<float>(icon + 88, row.width);
    EXPECT_EQ(Measure(Wide(u"{3:0}")), 1);
    ASSERT_EQ(advances.size(), 1u);
    EXPECT_EQ(advances[0].m10, row.truncated) << row.width;
  }
}

// "{2:0}" expands to "{2:1}", which expands to "{2:2}". The first two are parsed, and the third is
// measured as its five characters, so the string "never" is not reached. This limit is what ends
// strings that refer to each other in a loop.
TEST_F(TextLayoutTest, NestedTagsBecomePlainTextFromTheThirdLevel) {
  const u32 inner = Wide(u"{2:2}");
  const u32 middle = Wide(u"{2:1}");
  g.Write<u32>(params + offsetof(TextParams, strings), CountedArray({middle, inner, Wide(u"never")}));
  EXPECT_EQ(Measure(Wide(u"{2:0}")), 1);
  EXPECT_EQ(Measured(), u"{2:2}");
  EXPECT_EQ(parse->calls().size(), 2u) << "the third level is not parsed";
  EXPECT_EQ(Field(offsetof(TextLayout, depth)), 0);
}

// The second advance, 'b', fails inside the expanded string. The failure has to travel out through
// the tag so that 'c' is not measured, and the depth must still return to 0, or a later pass would
// start nested.
TEST_F(TextLayoutTest, AStopInsideATagStopsTheOuterPassAndRestoresTheDepth) {
  g.Write<u32>(params + offsetof(TextParams, strings), CountedArray({Wide(u"ab")}));
  stop_after = 2;
  EXPECT_EQ(Measure(Wide(u"{2:0}c")), 0);
  EXPECT_EQ(Measured(), u"ab");
  EXPECT_EQ(Field(offsetof(TextLayout, depth)), 0);
}

// Drives the placing routine one character at a time. Tests set the layout's index themselves
// before a call, since a plain placement is checked apart from the passes that advance through a
// text.
class PlaceCharacterTest : public TextLayoutTest {
 protected:
  u8 Place(u16 ch, u32 object = 0) { return g.CallAt<u8>(AddressOf(guest::input::routine::PlaceCharacter), layout, u32{ch}, object); }
  // Turns line breaking on and writes the character indices at which lines break, with their
  // number. Entries are taken in order through next_break, which this helper leaves alone, so a
  // list set up on a new layout is read from its first entry.
  void BreakAt(std::vector<s32> indices) {
    g.Write<u8>(layout + offsetof(TextLayout, line_breaking), 1);
    for (size_t i = 0; i < indices.size(); ++i) {
      g.Write<s32>(layout + offsetof(TextLayout, break_list) + 4 * static_cast<u32>(i), indices[i]);
    }
    g.Write<s32>(layout + offsetof(TextLayout, break_entries), static_cast<s32>(indices.size()));
  }
};

// Blanks still go to the glyph placer, only with the visible flag in r[2] at 0. A character
// without a glyph makes no call at all but reports success, so the count stays at 4 after 'q'. An
// object passed in goes to the object placer instead, with flag 1.
TEST_F(PlaceCharacterTest, GlyphsArePlacedVisibleExceptBlanks) {
  struct Row {
    u16 ch;
    u64 visible;
  } rows[] = {{'a', 1}, {' ', 0}, {'\t', 0}, {0, 0}};
  for (const Row& row : rows) {
    EXPECT_EQ(Place(row.ch), 1);
    EXPECT_EQ(place_glyph->calls().back().r[2], row.visible) << row.ch;
  }
  missing = {'q'};
  EXPECT_EQ(Place('q'), 1) << "a character without a glyph goes on";
  EXPECT_EQ(place_glyph->calls().size(), 4u);
  const u32 object = env.Alloc(16);
  EXPECT_EQ(Place('a', object), 1);
  ASSERT_EQ(place_object->calls().size(), 1u);
  EXPECT_EQ(place_object->calls()[0].r[1], object);
  EXPECT_EQ(place_object->calls()[0].r[2], 1u);
}

TEST_F(PlaceCharacterTest, ASpaceAtABreakIsSwallowed) {
  BreakAt({3, 5});
  g.Write<s32>(layout + offsetof(TextLayout, index), 3);
  // The faked new line does not touch line_start, so the test puts it at the current character,
  // where the real routine leaves it. Swallowing the space then moves it from 3 to 4, and the line
  // begins with the character behind the space.
  g.Write<s32>(layout + offsetof(TextLayout, line_start), 3);
  EXPECT_EQ(Place(' '), 1);
  EXPECT_EQ(g_new_lines, 1u);
  EXPECT_EQ(Field(offsetof(TextLayout, line_start)), 4);
  EXPECT_TRUE(place_glyph->calls().empty());

  // A letter at a break starts the line and is placed, even at the ellipsis.
  g.Write<s32>(layout + offsetof(TextLayout, index), 5);
  // Index 5 is now both the second break entry and the ellipsis index. The break is handled first
  // and the letter is placed, so the pass does not stop here, and next_break ends at 2 with both
  // entries used.
  g.Write<u8>(layout + offsetof(TextLayout, ellipsis_on), 1);
  g.Write<s32>(layout + offsetof(TextLayout, ellipsis_index), 5);
  EXPECT_EQ(Place('a'), 1);
  EXPECT_EQ(g_new_lines, 2u);
  EXPECT_EQ(place_glyph->calls().size(), 1u);
  EXPECT_EQ(Field(offsetof(TextLayout, next_break)), 2);
}

// The break at index 0 needs a new line before the letter. When that fails, the routine returns 0
// and must not place the letter on the old line.
TEST_F(PlaceCharacterTest, AFailedNewLineStopsThePass) {
  BreakAt({0});
  new_line->Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  EXPECT_EQ(Place('a'), 0);
  EXPECT_TRUE(place_glyph->calls().empty());
}

TEST_F(PlaceCharacterTest, BreakListIsReadNoFurtherThanItsRoom) {
  g.Write<u8>(layout + offsetof(TextLayout, line_breaking), 1);
  // The entry count claims far more than the list's 1,025 slots, and next_break already points one
  // past the last slot. Only the limit on the list's room keeps the planted 7 from being read; it
  // equals the current index, so reading it would show as a new line.
  g.Write<s32>(layout + offsetof(TextLayout, break_entries), 5000);
  g.Write<s32>(layout + offsetof(TextLayout, next_break), 1025);
  g.Write<s32>(layout + offsetof(TextLayout, index), 7);
  // Where a 1,026th entry would lie (the word-break field).
  g.Write<s32>(layout + offsetof(TextLayout, break_list) + 4 * 1025, 7);
  EXPECT_EQ(Place('a'), 1);
  EXPECT_EQ(g_new_lines, 0u);
}

TEST_F(PlaceCharacterTest, TheEllipsisStopsPlacement) {
  g.Write<u8>(layout + offsetof(TextLayout, ellipsis_on), 1);
  g.Write<s32>(layout + offsetof(TextLayout, ellipsis_index), 4);
  g.Write<s32>(layout + offsetof(TextLayout, index), 4);
  EXPECT_EQ(Place('a'), 0) << "stops even without an ellipsis glyph";
  EXPECT_TRUE(place_glyph->calls().empty());

  const u32 dot = Glyph('.');
  g.Write<u32>(layout + offsetof(TextLayout, ellipsis_glyph), dot);
  // With a glyph available, three dots are placed in the letter's stead and each advances the
  // index, from 4 to 7. The result is 0 as before, because nothing follows the ellipsis.
  EXPECT_EQ(Place('a'), 0);
  ASSERT_EQ(place_glyph->calls().size(), 3u);
  for (const auto& call : place_glyph->calls()) {
    EXPECT_EQ(call.r[1], dot);
    EXPECT_EQ(call.r[2], 1u);
  }
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 7);
}

// The object placer gets flag 0 here, against 1 for an object handed in as an argument. The inline
// object is an addition at its index and does not use up the character, so 'a' is placed in the
// same call.
TEST_F(PlaceCharacterTest, TheInlineObjectIsPlacedAtItsIndex) {
  const u32 object = MakeObject(128, 0x00030009);
  g.Write<s32>(params + offsetof(TextParams, inline_index), 2);
  g.Write<u32>(params + offsetof(TextParams, inline_handle), 0x00030009);
  g.Write<s32>(layout + offsetof(TextLayout, index), 2);
  EXPECT_EQ(Place('a'), 1);
  ASSERT_EQ(place_object->calls().size(), 1u);
  EXPECT_EQ(place_object->calls()[0].r[1], object);
  EXPECT_EQ(place_object->calls()[0].r[2], 0u);
  EXPECT_EQ(place_glyph->calls().size(), 1u) << "the character is placed after it";

  // A dead handle places no object (0).
  g.Write<u32>(object + 68, 0);
  // Clearing the object's word at +68 makes the stored handle stop resolving. The object placer is
  // still called, with 0 for the object, and the character goes on.
  EXPECT_EQ(Place('a'), 1);
  EXPECT_EQ(place_object->calls()[1].r[1], 0u);
}

// Printing: the placing step is recorded as (character, object) pairs; the
// number call prints with the format it is given.
class PrintTextTest : public TextLayoutTest {
 protected:
  // Replaces two fakes of the base fixture. Placement is now only recorded, with fail_at naming
  // the one call that returns 0, and the number call really formats, so the tests can tell which
  // formats were let through.
  PrintTextTest() {
    env.FakeAt(AddressOf(guest::input::routine::PlaceCharacter), "PlaceCharacter").Does([this](PPCContext& ctx, u8*) {
      placed.push_back({static_cast<u16>(ctx.r4.u32), ctx.r5.u32});
      ctx.r3.u64 = placed.size() == fail_at ? 0 : 1;
    });
    env.FakeAt(AddressOf(guest::core::routine::WStrFormat256), "FormatWideText").Does([this](PPCContext& ctx, u8* base) {
      Guest g(ctx, base);
      std::string format;
      // The two calls keep their format in different registers: the pattern call passes it as the
      // argument in r5, the number call as the format itself in r4.
      const u32 from = ctx.r4.u32 == guest::input::title::kFormatPattern ? ctx.r5.u32 : ctx.r4.u32;
      // The bounded formatter: 255 characters and a terminator at most.
      for (u32 at = from; g.Read<u16>(at) != 0 && format.size() < 255; at += 2) {
        format += static_cast<char>(g.Read<u16>(at));
      }
      std::string out = format;
      if (ctx.r4.u32 != guest::input::title::kFormatPattern) {
        // Only the number call is recorded, so a format missing from this list was refused before
        // any value was printed with it.
        number_formats.push_back(format);
        char buffer[256];
        // One double is passed whatever the format says. A string or count conversion would take
        // it for a pointer, so PrintText has to refuse such formats before this call.
        std::snprintf(buffer, sizeof buffer, format.c_str(), std::bit_cast<double>(ctx.r5.u64));
        out = buffer;
      }
      for (size_t i = 0; i < out.size(); ++i) g.Write<u16>(ctx.r3.u32 + 2 * static_cast<u32>(i), out[i]);
      g.Write<u16>(ctx.r3.u32 + 2 * static_cast<u32>(out.size()), 0);
    });
    for (u32 i = 0; i < 4; ++i) env.PutTitle<u16>(guest::input::title::kDefaultNumberFormat + 2 * i, u"%.1f"[i]);
    env.PutTitle<u16>(guest::input::title::kDefaultNumberFormat + 8, 0);
  }
  // Turns the placements into text, with '@' standing for any placed object, so that one string
  // shows the order of characters and objects.
  std::u16string Printed() const {
    std::u16string s;
    for (const auto& [ch, object] : placed) s += object != 0 ? u'@' : static_cast<char16_t>(ch);
    return s;
  }
  std::vector<std::pair<u16, u32>> placed;
  std::vector<std::string> number_formats;
  size_t fail_at = 0;
};

TEST_F(PrintTextTest, DirectivesPrintByKindOrAsLiteralText) {
  g.Write<u32>(params + offsetof(TextParams, numbers), FloatArray({2.5f}));
  g.Write<u32>(params + offsetof(TextParams, strings), CountedArray({Wide(u"xy"), 0}));
  MakeObject(128, 0x00010005);
  g.Write<u32>(params + offsetof(TextParams, icons), CountedArray({0x00010005, 0x00020006}));
  // Tags count one position besides their output, as in measuring: "2.500e+00" has 9 characters
  // and gives 10. A format is used only if it holds exactly one number conversion; "%%" is a
  // literal percent sign and does not count. "%%%.0f" prints 2.5 as "%2", since the tie rounds to
  // the even digit, and its index is 2 + 1 = 3.
  struct Row {
    const char* what;
    std::u16string text;
    std::u16string printed;
    s32 index;
  } rows[] = {
      {"number, default format", u"{1:0}a", u"2.5a", 5},
      {"number, own format", u"{1:0:%08.3e}", u"2.500e+00", 10},
      {"number index past the end", u"{1:1}", u"{1:1}", 5},
      {"negative index", u"{1:-1}", u"{1:-1}", 6},
      {"string", u"{2:0}b", u"xyb", 4},
      {"null string prints nothing", u"{2:1}", u"", 1},
      {"string index past the end", u"{2:2}", u"{2:2}", 5},
      {"live object", u"{3:0}", u"@", 1},
      {"dead object prints nothing", u"{3:1}", u"", 1},
      {"object index past the end", u"{3:2}", u"{3:2}", 5},
      {"space", u"{4:0}", u" ", 1},
      {"unknown kind", u"{6:0}", u"{6:0}", 5},
      {"kind 0", u"{0:0}", u"{0:0}", 5},
      {"unparsable", u"{}", u"{}", 2},
      {"format with a string conversion", u"{1:0:%s}", u"{1:0:%s}", 8},
      {"format writing a count", u"{1:0:%n}", u"{1:0:%n}", 8},
      {"two conversions", u"{1:0:%f%f}", u"{1:0:%f%f}", 10},
      {"no conversion", u"{1:0:abc}", u"{1:0:abc}", 9},
      {"a percent sign and one conversion", u"{1:0:%%%.0f}", u"%2", 3},
  };
  for (const Row& row : rows) {
    placed.clear();
    g.Write<s32>(layout + offsetof(TextLayout, index), 0);
    EXPECT_EQ(PrintText(g, layout, Wide(row.text)), 1) << row.what;
    EXPECT_EQ(Printed(), row.printed) << row.what;
    EXPECT_EQ(Field(offsetof(TextLayout, index)), row.index) << row.what;
    EXPECT_EQ(Field(offsetof(TextLayout, depth)), 0) << row.what;
  }
  // The refused formats never reached the value's print.
  EXPECT_EQ(number_formats, (std::vector<std::string>{"%.1f", "%08.3e", "%%%.0f"}));

  // Without any number array the directive is literal.
  g.Write<u32>(params + offsetof(TextParams, numbers), 0);
  placed.clear();
  EXPECT_EQ(PrintText(g, layout, Wide(u"{1:0}")), 1);
  EXPECT_EQ(Printed(), u"{1:0}");
}

// The bounded copy keeps the percent sign and 254 digits and loses the final f. The check has to
// look at that shortened text: it holds no conversion, so the directive is printed literally,
// beginning with its brace.
TEST_F(PrintTextTest, ALongFormatIsBoundedAndRefusedWithoutItsConversion) {
  g.Write<u32>(params + offsetof(TextParams, numbers), FloatArray({2.5f}));
  // 300 characters: the conversion letter lies past the 256-character buffer.
  const std::u16string format = u"%" + std::u16string(298, u'1') + u"f";
  EXPECT_EQ(PrintText(g, layout, Wide(u"{1:0:" + format + u"}")), 1);
  ASSERT_FALSE(placed.empty());
  EXPECT_EQ(placed[0].first, u'{');
  EXPECT_TRUE(number_formats.empty());
}

// Both the carriage return and the line feed take an index position, giving 4 for "a\r\nb", but
// only the feed starts a new line. If the new line fails, the pass returns 0 before 'c' is placed.
TEST_F(PrintTextTest, LineEndsCountTwiceAndBreakOnce) {
  EXPECT_EQ(PrintText(g, layout, Wide(u"a\r\nb")), 1);
  EXPECT_EQ(Printed(), u"ab");
  EXPECT_EQ(g_new_lines, 1u);
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 4);
  new_line->Does([](PPCContext& c, u8*) { c.r3.u64 = 0; });
  EXPECT_EQ(PrintText(g, layout, Wide(u"\nc")), 0);
  EXPECT_EQ(Printed(), u"ab");
}

// A line feed starts the next line through the routine at the new line's
// address: its line index moves on, the line starts at the current
// character, the pen takes the next line's place and the carry is cleared.
TEST_F(PrintTextTest, ALineFeedMovesTheLayoutOnToItsNextLine) {
  env.RestoreLinked(AddressOf(guest::objects::routine::TrackCursorAdvanceKey));
  g.Write<s32>(layout + 1144, 0);
  g.Write<float>(layout + offsetof(TextLayout, line_starts) + 12, 24.0f);  // line 1's pen y
  g.Write<s32>(layout + offsetof(TextLayout, carry), 7);
  g.Write<float>(layout + offsetof(TextLayout, pen_y), 30.0f);
  EXPECT_EQ(PrintText(g, layout, Wide(u"ab\nc")), 1);
  EXPECT_EQ(Printed(), u"abc");
  EXPECT_EQ(g.Read<s32>(layout + 1144), 1);
  EXPECT_EQ(Field(offsetof(TextLayout, line_start)), 2);
  EXPECT_EQ(Field(offsetof(TextLayout, carry)), 0);
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, pen_y)), 6.0f) << "the pen taken back by the line's start";
}

TEST_F(PrintTextTest, ColourDirectiveSetsTheValueOrTheDefault) {
  g.Write<u32>(params + offsetof(TextParams, default_colour), 0xFF112233);
  // The fixture's parser fills in no colour, so this one does. The tag's index serves as a flag: 1
  // for "{v}" selects the colour carried by the tag, 0 for "{x}" the default from the parameter
  // block.
  parse->Does([](PPCContext& ctx, u8* base) {
    Guest g(ctx, base);
    const u16 has_value = g.Read<u16>(ctx.r3.u32 + 2) == 'v';
    g.Write<u32>(ctx.r4.u32, 5);
    g.Write<s32>(ctx.r4.u32 + 4, has_value);
    g.Write<u32>(ctx.r4.u32 + offsetof(TextTag, colour), 0xFF445566);
    ctx.r3.u64 = ctx.r3.u32 + 6;  // "{?}"
  });
  EXPECT_EQ(PrintText(g, layout, Wide(u"{v}a")), 1);
  EXPECT_EQ(g.Read<u32>(layout + offsetof(TextLayout, colour)), 0xFF445566u);
  EXPECT_EQ(PrintText(g, layout, Wide(u"{x}")), 1);
  EXPECT_EQ(g.Read<u32>(layout + offsetof(TextLayout, colour)), 0xFF112233u);
  EXPECT_EQ(Printed(), u"a");
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 1) << "a colour takes no character position";
}

TEST_F(PrintTextTest, TheThirdNestingLevelIsLiteral) {
  g.Write<u32>(params + offsetof(TextParams, strings), CountedArray({Wide(u"{2:1}"), Wide(u"{2:2}"), Wide(u"never")}));
  EXPECT_EQ(PrintText(g, layout, Wide(u"{2:0}")), 1);
  EXPECT_EQ(Printed(), u"{2:2}");
  EXPECT_EQ(parse->calls().size(), 2u);
  EXPECT_EQ(Field(offsetof(TextLayout, depth)), 0);
}

// 'y' is the second placement and fails inside the expanded string, so 'c' in the outer text is
// not placed either. The last case fails on the first brace of an unknown tag, which shows that
// literal output reports failure in the same way.
TEST_F(PrintTextTest, AFailedPlacementStopsEveryLevel) {
  g.Write<u32>(params + offsetof(TextParams, strings), CountedArray({Wide(u"xyz")}));
  fail_at = 2;
  EXPECT_EQ(PrintText(g, layout, Wide(u"{2:0}c")), 0);
  EXPECT_EQ(Printed(), u"xy");
  EXPECT_EQ(Field(offsetof(TextLayout, depth)), 0);
  placed.clear();
  fail_at = 1;
  EXPECT_EQ(PrintText(g, layout, Wide(u"{9:0}")), 0) << "a failed literal brace";
}

class LayoutTextItemTest : public TextLayoutTest {
 protected:
  // The measuring pass is faked so that the item's own work stands alone. The cleared characters,
  // the depth and the pen are given nonzero values first; otherwise a missing reset would pass
  // unnoticed.
  LayoutTextItemTest() {
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    normal = &env.FakeAt(AddressOf(guest::input::routine::MeasureText), "MeasureText");
    text_item = env.Alloc(256);
    g.Write<float>(text_item + offsetof(TextItem, width), 3.0f);
    g.Write<float>(text_item + offsetof(TextItem, scale_base), 2.0f);
    g.Write<u16>(text_item + offsetof(TextItem, mask_char), '*');
    for (u32 i = 0; i < 4; ++i) g.Write<u16>(text_item + offsetof(TextItem, cleared) + 2 * i, 7);
    g.Write<s32>(layout + offsetof(TextLayout, depth), 3);
    g.Write<float>(layout + offsetof(TextLayout, pen_x), 9.0f);
  }
  u32 text_item = 0;
  guest::testing::FakeFunction* normal = nullptr;
};

TEST_F(LayoutTextItemTest, ResetsTheLayoutAndRunsTheNormalPass) {
  const u32 string = Wide(u"hi");
  g.Write<u32>(text_item + offsetof(TextItem, text), string);
  g.Write<u8>(layout + offsetof(TextLayout, ellipsis_on), 1);
  LayoutTextItem(g, layout, font, text_item);
  // The wrap width is the item's width divided by its scale base, 3 / 2 = 1.5. The faked pass
  // records no line, so the single entry in the table comes from the item's end, with the pen
  // reset from 9 to 0.
  ASSERT_EQ(normal->calls().size(), 1u);
  EXPECT_EQ(normal->calls()[0].r[1], string);
  EXPECT_EQ(g.Read<u16>(text_item + offsetof(TextItem, cleared) + 6), 0);
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, wrap_width)), 1.5f);
  EXPECT_EQ(Field(offsetof(TextLayout, depth)), 0);
  EXPECT_EQ(Field(offsetof(TextLayout, word_start)), -1);
  EXPECT_EQ(Field(offsetof(TextLayout, ellipsis_index)), -1);
  EXPECT_EQ(g.Read<u32>(layout + offsetof(TextLayout, ellipsis_glyph)) != 0, true);
  // 3 x (-1 + 2) + 2 x -3
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, ellipsis_width)), -3.0f);
  EXPECT_EQ(Field(offsetof(TextLayout, break_count)), 1) << "the pen position is recorded";
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, line_starts)), 0.0f);

  missing = {'.'};
  LayoutTextItem(g, layout, font, text_item);
  EXPECT_EQ(g.Read<u32>(layout + offsetof(TextLayout, ellipsis_glyph)), 0u);
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, ellipsis_width)), 0.0f);
}

// Normal text is measured for the item: each line feed records where its
// line ended, and the item's end records the last line.
TEST_F(LayoutTextItemTest, NormalTextGetsItsLineStartsFromTheMeasuringPass) {
  env.RestoreLinked(AddressOf(guest::input::routine::MeasureText));
  env.FakeAt(AddressOf(guest::input::routine::SequenceRecorderUpdate), "AdvanceGlyph").Does([](PPCContext& ctx, u8* base) {
    // Here r3 is the layout, and each glyph moves the pen by 1, so a line's recorded x equals its
    // glyph count. "ab" gives 2 and "cde" gives 3, not 5: the pen has to return to 0 after the
    // line feed, which the faked new line does not do.
    Guest g(ctx, base);
    const u32 pen = ctx.r3.u32 + offsetof(TextLayout, pen_x);
    g.Write<float>(pen, g.Read<float>(pen) + 1.0f);
    ctx.r3.u64 = 1;
  });
  g.Write<u32>(text_item + offsetof(TextItem, text), Wide(u"ab\ncde"));
  LayoutTextItem(g, layout, font, text_item);
  EXPECT_EQ(Field(offsetof(TextLayout, break_count)), 2);
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, line_starts)), 2.0f);
  EXPECT_EQ(g.Read<float>(layout + offsetof(TextLayout, line_starts) + 8), 3.0f);
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 6);
  EXPECT_EQ(Field(offsetof(TextLayout, line_start)), 3);
}

// A null text and an empty string are handled alike: the cleared characters and the line count go
// to 0 and no pass runs. The depth keeps the 3 from the constructor, which tells this early exit
// apart from the full reset.
TEST_F(LayoutTextItemTest, AnEmptyItemOnlyClears) {
  for (const u32 string : {0u, Wide(u"")}) {
    g.Write<u32>(text_item + offsetof(TextItem, text), string);
    g.Write<s32>(layout + offsetof(TextLayout, break_count), 5);
    LayoutTextItem(g, layout, font, text_item);
    EXPECT_EQ(Field(offsetof(TextLayout, break_count)), 0);
    EXPECT_EQ(Field(offsetof(TextLayout, depth)), 3) << "the layout is not reset";
    EXPECT_EQ(g.Read<u16>(text_item + offsetof(TextItem, cleared)), 0);
  }
  EXPECT_TRUE(normal->calls().empty());
}

// The text supplies only the number of characters, five, and its letters do not reach the advance.
// Without a mask glyph nothing is placed or counted. When the third advance fails, the index stays
// at 2 because the failed character is not counted.
TEST_F(LayoutTextItemTest, MaskedTextPlacesTheMaskGlyphOncePerCharacter) {
  g.Write<u32>(text_item + offsetof(TextItem, text), Wide(u"abcde"));
  g.Write<u32>(text_item + offsetof(TextItem, flags), item::kMasked);
  LayoutTextItem(g, layout, font, text_item);
  ASSERT_EQ(advances.size(), 5u);
  for (const Advance& a : advances) EXPECT_EQ(a, (Advance{'*', -1, 2, -3, 4, 2.0f}));
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 5);
  EXPECT_TRUE(normal->calls().empty());

  advances.clear();
  missing = {'*'};
  LayoutTextItem(g, layout, font, text_item);
  EXPECT_TRUE(advances.empty());
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 0);

  missing.clear();
  advances.clear();
  stop_after = 3;
  LayoutTextItem(g, layout, font, text_item);
  EXPECT_EQ(advances.size(), 3u) << "the first failed placement stops";
  EXPECT_EQ(Field(offsetof(TextLayout, index)), 2);
}

TEST_F(LayoutTextItemTest, The128thPenPositionIsTheLast) {
  g.Write<u32>(text_item + offsetof(TextItem, text), Wide(u"a"));
  s32 recorded = 127;
  // The item resets the line count before the pass, so the fake has to set it during the pass. The
  // first run leaves 127 and the item's end fills the last slot. The second run leaves 128, and
  // the word behind the table must then stay as it was.
  normal->Does([&recorded](PPCContext& ctx, u8* base) {
    Guest g(ctx, base);
    g.Write<s32>(ctx.r3.u32 + offsetof(TextLayout, break_count), recorded++);
  });
  LayoutTextItem(g, layout, font, text_item);
  EXPECT_EQ(Field(offsetof(TextLayout, break_count)), 128);
  const u32 after = g.Read<u32>(layout + offsetof(TextLayout, line_starts) + 128 * 8);
  LayoutTextItem(g, layout, font, text_item);
  EXPECT_EQ(Field(offsetof(TextLayout, break_count)), 128);
  EXPECT_EQ(g.Read<u32>(layout + offsetof(TextLayout, line_starts) + 128 * 8), after);
}

}  // namespace
}  // namespace corvale::guest::input::text
