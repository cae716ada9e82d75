#pragma once

// The two text layout passes over 16-bit strings: the measuring pass with its
// markup step, and the per-character step of the placing pass.

#include "guest/kit/kit.h"
#include "guest/objects/routines.h"

namespace corvale::guest::input::text {

// A text layout: the fields both passes and LayoutTextItem read and reset.
struct TextLayout {
  u8 pad0[8];
  be<u32> font;
  be<u32> params;  // TextParams
  u8 pad16[68];
  be<s32> index;  // current character
  be<s32> line_start;  // first character of the line
  be<float> wrap_width;  // a line breaks when its width would pass this
  u8 pad96[12];
  be<float> icon_scale_x;
  be<float> icon_scale_y;
  be<s32> depth;  // markup nesting
  be<float> line_starts[256];  // 128 x (pen x, pen y)
  u8 pad1144[4];
  be<s32> break_count;  // line breaks of the measuring pass
  be<s32> break_list;  // the first of an array of character indices
  u8 pad1156[4092];
  u8 line_breaking;
  u8 pad5249[3];
  be<s32> word_start;  // the index of the word being measured; -1 at a line start
  be<float> word_width;  // the width and height of that word so far
  be<float> word_height;
  be<s32> carry;  // carried from the previous glyph; 0 at a line start
  be<s32> next_break;
  be<s32> break_entries;
  be<float> width_before_word;  // the line's width and height where the word began
  be<float> height_before_word;
  u8 ellipsis_on;
  u8 pad5285[3];
  be<u32> ellipsis_glyph;
  be<float> ellipsis_width;
  be<s32> ellipsis_index;
  u8 pad5300[8];
  be<float> pen_x;  // the measuring pass's line width and line height so far
  be<float> pen_y;
  be<u32> colour;  // 0xAARRGGBB
};
GUEST_OFFSET(TextLayout, font, 8);
GUEST_OFFSET(TextLayout, params, 12);
GUEST_OFFSET(TextLayout, index, 84);
GUEST_OFFSET(TextLayout, line_start, 88);
GUEST_OFFSET(TextLayout, wrap_width, 92);
GUEST_OFFSET(TextLayout, icon_scale_x, 108);
GUEST_OFFSET(TextLayout, icon_scale_y, 112);
GUEST_OFFSET(TextLayout, depth, 116);
GUEST_OFFSET(TextLayout, line_starts, 120);
GUEST_OFFSET(TextLayout, break_count, 1148);
GUEST_OFFSET(TextLayout, break_list, 1152);
GUEST_OFFSET(TextLayout, line_breaking, 5248);
GUEST_OFFSET(TextLayout, word_start, 5252);
GUEST_OFFSET(TextLayout, word_width, 5256);
GUEST_OFFSET(TextLayout, word_height, 5260);
GUEST_OFFSET(TextLayout, carry, 5264);
GUEST_OFFSET(TextLayout, next_break, 5268);
GUEST_OFFSET(TextLayout, break_entries, 5272);
GUEST_OFFSET(TextLayout, width_before_word, 5276);
GUEST_OFFSET(TextLayout, height_before_word, 5280);
GUEST_OFFSET(TextLayout, ellipsis_on, 5284);
GUEST_OFFSET(TextLayout, ellipsis_glyph, 5288);
GUEST_OFFSET(TextLayout, ellipsis_width, 5292);
GUEST_OFFSET(TextLayout, ellipsis_index, 5296);
GUEST_OFFSET(TextLayout, pen_x, 5308);
GUEST_OFFSET(TextLayout, pen_y, 5312);
GUEST_OFFSET(TextLayout, colour, 5316);

// TextParams fields.
struct TextParams {
  u8 pad0[12];
  be<u32> default_colour;
  u8 pad16[8];
  be<u32> numbers;  // counted array of f32
  be<u32> strings;  // counted array of string pointers
  be<u32> icons;  // counted array of object handles
  be<s32> inline_index;
  be<u32> inline_handle;
  u8 pad44[28];
  be<u16> glyph_counts[4];  // counters the measuring pass adds to, by index
};
GUEST_OFFSET(TextParams, default_colour, 12);
GUEST_OFFSET(TextParams, numbers, 24);
GUEST_OFFSET(TextParams, strings, 28);
GUEST_OFFSET(TextParams, icons, 32);
GUEST_OFFSET(TextParams, inline_index, 36);
GUEST_OFFSET(TextParams, inline_handle, 40);
GUEST_OFFSET(TextParams, glyph_counts, 72);

inline constexpr u32 kFontGlyphScale = 100;  // f32 at the font
inline constexpr u32 kLineStartEntries = 128;
// The break list holds this many entries before the fields after it.
inline constexpr u32 kBreakListEntries = 1024;

// A markup tag as the tag parser leaves it.
struct TextTag {
  be<u32> kind;  // 1 number, 2 string, 3 icon, 4 space, 5 nothing
  be<s32> index;
  be<u16> text[256];
  be<u32> colour;
};
GUEST_SIZE(TextTag, 524);

// The element `index` of the counted array in the layout's TextParams field
// `field`, or false when the array is missing or the index is outside it.
bool ParamEntry(Guest& g, u32 layout, u32 field, s32 index, u32& entry);

// Starts the next line of the placing pass; 0 stops the pass. The routine
// bound at its address is the engine objects' key step: the fields it moves
// on are this layout's (the line index at +1144, the line start from the
// current character, the pen from the line positions at +120, the carry
// cleared), and it answers 1.
inline u8 NewLine(Guest& g, u32 layout) {
  return static_cast<u8>(g.Call(guest::objects::routine::TrackCursorAdvanceKey, layout));
}

// The placing pass's step for one character (or inline object); 0 stops the pass.
u8 PlaceCharacter(Guest& g, u32 layout, u16 ch, u32 object);
// The measuring pass over a 0-terminated string; 0 when it stopped early.
u8 MeasureText(Guest& g, u32 layout, u32 string);
// The markup step at a "{": `cursor` holds the caller's string position and
// is moved past a handled tag.
u8 MeasureTag(Guest& g, u32 layout, u16 ch, u32 cursor);

}  // namespace corvale::guest::input::text
