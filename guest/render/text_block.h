/*
 * Maps two big-endian guest memory records onto C++ structs, so that host code can read and write
 * their fields in place. Field order, widths and padding follow the guest's layout, and the
 * GUEST_OFFSET lines record the byte position of each named field. The constants name style bits
 * and the room in the draw state's fixed tables.
 */
#pragma once

// The text style record and the text draw state of a text block.

#include "guest/kit/kit.h"

namespace corvale::guest::render {

// The text style record.
struct TextStyle {
  be<u32> flags;
  // A 32-bit guest address, not a host pointer, so the text has to be reached through guest
  // memory.
  be<u32> string;  // UTF-16, 0-terminated, or 0
  be<u32> anchor;  // 1..9
  be<u32> word;
  be<u32> shadow_colour;
  // Holds bytes 20 to 35, so that placeholder_off lands at 36.
  u8 pad0[16];
  be<u32> placeholder_off;
  be<u32> placeholder;  // object handle
  be<float> rect[4];
  be<float> stored_width;
  be<float> stored_height;
  be<s32> stored_lines;
  be<u16> page_glyphs[4];
  be<float> transform[16];
  be<float> quad_value;
  be<float> scale_x;
  be<float> scale_y;
  be<float> shadow_offset;
  be<u16> mask_character;
};
GUEST_OFFSET(TextStyle, flags, 0);
GUEST_OFFSET(TextStyle, string, 4);
GUEST_OFFSET(TextStyle, anchor, 8);
GUEST_OFFSET(TextStyle, word, 12);
GUEST_OFFSET(TextStyle, shadow_colour, 16);
GUEST_OFFSET(TextStyle, placeholder_off, 36);
GUEST_OFFSET(TextStyle, placeholder, 40);
GUEST_OFFSET(TextStyle, rect, 44);
GUEST_OFFSET(TextStyle, stored_width, 60);
GUEST_OFFSET(TextStyle, stored_height, 64);
GUEST_OFFSET(TextStyle, stored_lines, 68);
GUEST_OFFSET(TextStyle, page_glyphs, 72);
GUEST_OFFSET(TextStyle, transform, 80);
GUEST_OFFSET(TextStyle, quad_value, 144);
GUEST_OFFSET(TextStyle, scale_x, 148);
GUEST_OFFSET(TextStyle, scale_y, 152);
GUEST_OFFSET(TextStyle, shadow_offset, 156);
GUEST_OFFSET(TextStyle, mask_character, 160);

namespace text_style {
// Each value is a separate bit, so they combine by OR: kShadow with kStoreSize gives 0x14.
inline constexpr u32 kFresh1 = 0x01;
inline constexpr u32 kShadow = 0x04;
inline constexpr u32 kFresh8 = 0x08;
inline constexpr u32 kStoreSize = 0x10;
inline constexpr u32 kMasked = 0x20;
}  // namespace text_style

// The draw state of a text block.
struct TextDrawState {
  be<u32> word_a;
  be<u32> word_b;
  be<u32> font;
  be<u32> style;
  be<float> transform[16];
  u8 centred;
  u8 right_aligned;
  u8 pad0[2];
  be<u32> glyphs_drawn;
  be<u32> cleared88;
  u8 pad1[4];
  be<float> baseline;
  be<float> block_width;
  be<float> block_height;
  be<float> unit_x;
  be<float> unit_y;
  be<u32> cleared116;
  be<float> lines[256];  // {width, height} per line
  be<u32> line_index;
  be<s32> line_count;
  // Spans 1152 to 5247; shrinking it would move every later field.
  u8 pad2[4096];
  u8 flag1;
  u8 pad3[15];
  be<u32> cleared5264;
  be<u32> cleared5268;
  u8 pad4[12];
  u8 flag8;
  u8 pad5[15];
  be<float> origin[2];
  be<float> pen[2];
  be<u32> style_word;
  u8 page_open[4];
  u8 page_batches[832];
  be<u32> inline_count;
  be<u32> inline_objects[128];
  // Declares just the first word of the tables. With 128 entries of 8 bytes the first fills 1024
  // bytes, so the second starts at 6672 + 1024 = 7696. The struct's sizeof therefore doesn't cover
  // the whole state.
  be<u32> inline_data;  // 8 bytes each; a second table 1024 bytes on
};
GUEST_OFFSET(TextDrawState, word_a, 0);
GUEST_OFFSET(TextDrawState, word_b, 4);
GUEST_OFFSET(TextDrawState, font, 8);
GUEST_OFFSET(TextDrawState, style, 12);
GUEST_OFFSET(TextDrawState, transform, 16);
GUEST_OFFSET(TextDrawState, centred, 80);
GUEST_OFFSET(TextDrawState, right_aligned, 81);
GUEST_OFFSET(TextDrawState, glyphs_drawn, 84);
GUEST_OFFSET(TextDrawState, cleared88, 88);
GUEST_OFFSET(TextDrawState, baseline, 96);
GUEST_OFFSET(TextDrawState, block_width, 100);
GUEST_OFFSET(TextDrawState, block_height, 104);
GUEST_OFFSET(TextDrawState, unit_x, 108);
GUEST_OFFSET(TextDrawState, unit_y, 112);
GUEST_OFFSET(TextDrawState, cleared116, 116);
GUEST_OFFSET(TextDrawState, lines, 120);
GUEST_OFFSET(TextDrawState, line_index, 1144);
GUEST_OFFSET(TextDrawState, line_count, 1148);
GUEST_OFFSET(TextDrawState, flag1, 5248);
GUEST_OFFSET(TextDrawState, cleared5264, 5264);
GUEST_OFFSET(TextDrawState, cleared5268, 5268);
GUEST_OFFSET(TextDrawState, flag8, 5284);
GUEST_OFFSET(TextDrawState, origin, 5300);
GUEST_OFFSET(TextDrawState, pen, 5308);
GUEST_OFFSET(TextDrawState, style_word, 5316);
GUEST_OFFSET(TextDrawState, page_open, 5320);
GUEST_OFFSET(TextDrawState, page_batches, 5324);
GUEST_OFFSET(TextDrawState, inline_count, 6156);
GUEST_OFFSET(TextDrawState, inline_objects, 6160);
GUEST_OFFSET(TextDrawState, inline_data, 6672);

namespace text_draw_state {
// Half the length of the lines array, since a line takes two floats.
inline constexpr u32 kLineRoom = 128;
// Must match the length of inline_objects and the 1024-byte step between the inline_data tables.
inline constexpr u32 kInlineRoom = 128;
}  // namespace text_draw_state

}  // namespace corvale::guest::render
