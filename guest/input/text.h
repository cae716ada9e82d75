#pragma once

// Text printing: a 16-bit string handed to the placing pass one character at
// a time, the inline directives in braces, and the layout of one text item.

#include "guest/input/text_layout.h"

namespace corvale::guest::input::text {

// Text item fields.
struct TextItem {
  be<u32> flags;  // kMasked asks for masked text
  be<u32> text;
  u8 pad8[12];
  be<float> width;
  u8 pad24[48];
  be<u16> cleared[4];
  u8 pad80[68];
  be<float> scale_base;
  u8 pad152[8];
  be<u16> mask_char;
};
GUEST_OFFSET(TextItem, flags, 0);
GUEST_OFFSET(TextItem, text, 4);
GUEST_OFFSET(TextItem, width, 20);
GUEST_OFFSET(TextItem, cleared, 72);
GUEST_OFFSET(TextItem, scale_base, 148);
GUEST_OFFSET(TextItem, mask_char, 160);

namespace item {
inline constexpr u32 kMasked = 0x20;
}  // namespace item

// Prints a 0-terminated string; 0 when a step failed (the rest is not printed).
u8 PrintText(Guest& g, u32 layout, u32 string);
// The directive at the "{" that `cursor` points at; a handled directive moves
// the cursor to its last character.
u8 PrintTextDirective(Guest& g, u32 layout, u16 ch, u32 cursor);
void LayoutTextItem(Guest& g, u32 layout, u32 font, u32 text_item);

// True when `format` (wide, at most `limit` characters read) holds exactly
// one conversion and that one is a floating conversion with flags, width and
// precision at most; "%%" is plain text.
bool IsSingleFloatFormat(Guest& g, u32 format, u32 limit);

}  // namespace corvale::guest::input::text
