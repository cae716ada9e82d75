#pragma once

// The two text layout passes over 16-bit strings: the measuring pass with its
// markup step, and the per-character step of the placing pass.

#include "guest/kit/kit.h"

namespace corvale::guest::input::text {

// TextLayout fields.
namespace layout {
inline constexpr u32 kFont = 8;             // u32
inline constexpr u32 kParams = 12;          // u32: TextParams
inline constexpr u32 kIndex = 84;           // s32: current character
inline constexpr u32 kLineStart = 88;       // s32: first character of the line
inline constexpr u32 kIconScaleX = 108;     // f32
inline constexpr u32 kIconScaleY = 112;     // f32
inline constexpr u32 kDepth = 116;          // s32: markup nesting
inline constexpr u32 kLineStarts = 120;     // 128 x (pen x, pen y)
inline constexpr u32 kBreakCount = 1148;    // s32: line breaks of the measuring pass
inline constexpr u32 kBreakList = 1152;     // s32 array of character indices
inline constexpr u32 kLineBreaking = 5248;  // u8
inline constexpr u32 kWordBreakA = 5252;    // s32, -1 at a line start
inline constexpr u32 kWordBreakB = 5264;    // s32, 0 at a line start
inline constexpr u32 kNextBreak = 5268;     // s32
inline constexpr u32 kBreakEntries = 5272;  // s32
inline constexpr u32 kEllipsisOn = 5284;    // u8
inline constexpr u32 kEllipsisGlyph = 5288; // u32
inline constexpr u32 kEllipsisIndex = 5296; // s32
inline constexpr u32 kPenX = 5308;          // f32
inline constexpr u32 kPenY = 5312;          // f32
}  // namespace layout

// TextParams fields.
struct TextParams {
  u8 pad0[24];
  be<u32> numbers;  // counted array of f32
  be<u32> strings;  // counted array of string pointers
  be<u32> icons;  // counted array of object handles
  be<s32> inline_index;
  be<u32> inline_handle;
};
GUEST_OFFSET(TextParams, numbers, 24);
GUEST_OFFSET(TextParams, strings, 28);
GUEST_OFFSET(TextParams, icons, 32);
GUEST_OFFSET(TextParams, inline_index, 36);
GUEST_OFFSET(TextParams, inline_handle, 40);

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

// The placing pass's step for one character (or inline object); 0 stops the pass.
u8 PlaceCharacter(Guest& g, u32 layout, u16 ch, u32 object);
// The measuring pass over a 0-terminated string; 0 when it stopped early.
u8 MeasureText(Guest& g, u32 layout, u32 string);
// The markup step at a "{": `cursor` holds the caller's string position and
// is moved past a handled tag.
u8 MeasureTag(Guest& g, u32 layout, u16 ch, u32 cursor);

}  // namespace corvale::guest::input::text
