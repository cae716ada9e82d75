// The measuring pass's advance by one glyph or sized item: the line's width
// and height grow, a word that would pass the wrap width moves to a new line
// (its start goes into the break list, the line's size into the line-start
// table), and an item that would pass it with the ellipsis still to come
// ends the measurement there.
#include "guest/kit/called_routines.h"
#include "guest/input/routines.h"
#include "guest/input/text_layout.h"

namespace corvale::guest::input::text {

namespace {

float Sum(float a, float b) { return static_cast<float>(AddSingle(a, b)); }

// The larger of the two, the new value when they are not ordered: a NaN
// argument is taken.
float Larger(float kept, float x) { return kept > x ? kept : x; }

// The wrapping sum of three guest words, as the float the widths add.
float Advance(u32 carry, s32 a, s32 b) {
  return static_cast<float>(static_cast<s32>(carry + static_cast<u32>(a) + static_cast<u32>(b)));
}

void AddToCounter(Guest& g, u32 layout, u32 index, u16 amount) {
  const u32 counter = g.Read<u32>(layout + offsetof(TextLayout, params)) + offsetof(TextParams, glyph_counts) + 2 * index;
  g.Write<u16>(counter, static_cast<u16>(g.Read<u16>(counter) + amount));
}

// Ends the word being measured at a line break: its start goes into the break
// list and the line's size where it began into the line-start table. False
// when either is full after this entry, or was already full (nothing is
// written past them then).
bool CommitBreak(Guest& g, u32 layout) {
  auto& l = g.At(Ptr<TextLayout>(layout));
  const u32 breaks = l.break_entries;
  if (breaks >= kBreakListEntries) return false;
  g.Write<s32>(layout + offsetof(TextLayout, break_list) + 4 * breaks, l.word_start);
  l.word_start = -1;
  l.break_entries = breaks + 1;
  if (breaks + 1 >= kBreakListEntries) return false;
  const u32 lines = static_cast<u32>(l.break_count);
  if (lines >= kLineStartEntries) return false;
  l.line_starts[2 * lines] = l.width_before_word;
  l.line_starts[2 * lines + 1] = l.height_before_word;
  l.break_count = static_cast<s32>(lines + 1);
  return lines + 1 < kLineStartEntries;
}

}  // namespace

// (layout, code, a, b, c, d, f1 x): a and b are the glyph's left bearing and
// width, c the bearing carried to the next glyph, d the counter the glyph adds
// to (negative: none), x its height. 1 when measuring goes on; 0 when a table
// filled or the ellipsis ended the line.
//
// The callers pass the character code itself (0 for icons and sized spaces,
// which have no glyph record); a glyph record holds its code at +0, so
// reading the code through a record would give the same code for glyphs and
// leave the callers without one nothing to point at.
u32 SequenceRecorderUpdate(Guest& g, u32 layout, u32 code, s32 a, s32 b, s32 c, s32 d, float x) {
  EnterScalarFloatMode(g.ctx);
  auto& l = g.At(Ptr<TextLayout>(layout));
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const s32 current = l.index;
  const bool restart = code == 32 || code == 9;

  if (restart) {
    l.word_start = current;
    l.word_width = zero;
    l.word_height = zero;
    l.width_before_word = l.pen_x;
    l.height_before_word = l.pen_y;
  } else if (l.word_start >= 0) {
    const float step = current == static_cast<s32>(static_cast<u32>(l.word_start) + 1)
                           ? static_cast<float>(b)
                           : Advance(static_cast<u32>(static_cast<s32>(l.carry)), a, b);
    l.word_width = Sum(l.word_width, step);
    l.word_height = Larger(l.word_height, x);
  }

  const float f = current == l.line_start ? static_cast<float>(b) : Advance(static_cast<u32>(static_cast<s32>(l.carry)), a, b);
  l.carry = c;
  const float width = l.pen_x;
  const float wrap = l.wrap_width;

  if (l.line_breaking != 0 && !restart && Sum(width, f) > wrap) {
    if (l.word_start >= 0) {
      l.line_start = static_cast<s32>(static_cast<u32>(l.word_start) + 1);
      l.pen_x = l.word_width;
      l.pen_y = l.word_height;
      if (!CommitBreak(g, layout)) return 0;
    } else if (width > zero) {
      l.word_start = current;
      l.word_width = zero;
      l.word_height = zero;
      l.width_before_word = width;
      l.height_before_word = l.pen_y;
      l.line_start = current;
      l.pen_x = f;
      l.pen_y = x;
      if (!CommitBreak(g, layout)) return 0;
    } else {
      l.pen_x = Sum(width, f);
      l.pen_y = Larger(l.pen_y, x);
    }
  } else if (l.ellipsis_on != 0 && Sum(Sum(width, l.ellipsis_width), f) > wrap) {
    l.ellipsis_index = current;
    l.pen_x = Sum(Sum(static_cast<float>(c), l.ellipsis_width), width);
    l.pen_y = Larger(l.pen_y, g.Read<float>(static_cast<u32>(l.font) + kFontGlyphScale));
    const u32 ellipsis = l.ellipsis_glyph;
    if (ellipsis == 0) return 0;
    AddToCounter(g, layout, g.Read<u8>(ellipsis + 12), 3);
    const float refund = current == l.line_start ? static_cast<float>(g.Read<s8>(ellipsis + 9)) : zero;
    l.pen_x = static_cast<float>(SubtractSingle(l.pen_x, refund));
    return 0;
  } else {
    l.pen_x = Sum(width, f);
    l.pen_y = Larger(l.pen_y, x);
  }

  if (!restart && d >= 0) AddToCounter(g, layout, static_cast<u32>(d), 1);
  return 1;
}
GUEST_FUNCTION(0x820B8F80, SequenceRecorderUpdate);

}  // namespace corvale::guest::input::text
