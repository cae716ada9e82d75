// Text layout: the measuring pass, its markup step and the placing pass's
// per-character step.
#include "guest/input/text_layout.h"

#include <bit>
#include <cmath>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::input::text {

namespace {

// Measures 16-bit strings for a text layout and places their characters, with the shared state
// kept in the guest's layout record. MeasureText walks a string, counting characters in the index
// and moving the pen, and hands a "{" to MeasureTag. That parses the tag and measures it by kind;
// a number or string parameter goes back into MeasureText, so the two recurse. PlaceCharacter
// handles one character at the current index, taking line breaks and the ellipsis position from
// the same record. An answer of 0 means stop.
constexpr u16 kLineFeed = 10;
constexpr u16 kCarriageReturn = 13;
constexpr u16 kOpenBrace = '{';
constexpr u32 kWideBufferBytes = 512;  // 256 characters

bool IsSpace(u16 ch) { return ch == 32 || ch == 9; }

s32 ReadS32(Guest& g, u32 layout_address, u32 field) { return g.Read<s32>(layout_address + field); }
// Adds in unsigned arithmetic, so a counter at 2147483647 wraps to -2147483648 instead of being
// undefined signed overflow.
void AddS32(Guest& g, u32 layout_address, u32 field, s32 delta) {
  g.Write<s32>(layout_address + field,
               static_cast<s32>(static_cast<u32>(ReadS32(g, layout_address, field)) + static_cast<u32>(delta)));
}

float FontScale(Guest& g, u32 layout_address) {
  return g.Read<float>(g.Read<u32>(layout_address + offsetof(TextLayout, font)) + kFontGlyphScale);
}

u32 FindGlyph(Guest& g, u32 layout_address, u16 code) {
  return g.CallAt<u32>(AddressOf(guest::input::routine::FindGlyph), g.Read<u32>(layout_address + u32{offsetof(TextLayout, font)}), u32{code});
}

// The advance of the pen by one glyph: its code, its four metric bytes and
// the font scale.
u8 AdvanceByGlyph(Guest& g, u32 layout_address, u32 glyph) {
  // The bytes at 9 and 11 are read signed, those at 10 and 12 unsigned: 0xFF counts as -1 in the
  // first pair and as 255 in the second.
  return static_cast<u8>(g.Call(guest::input::routine::SequenceRecorderUpdate, layout_address, u32{g.Read<u16>(glyph)},
                                     s32{g.Read<s8>(glyph + 9)}, s32{g.Read<u8>(glyph + 10)},
                                     s32{g.Read<s8>(glyph + 11)}, s32{g.Read<u8>(glyph + 12)},
                                     FontScale(g, layout_address)));
}

// A character measured as itself: 1 when the font has no glyph for it.
u8 MeasurePlain(Guest& g, u32 layout_address, u16 ch) {
  const u32 glyph = FindGlyph(g, layout_address, ch);
  return glyph == 0 ? 1 : AdvanceByGlyph(g, layout_address, glyph);
}

// Tells MeasureTag what to do with the brace: kStop ends the measuring, kHandled skips the whole
// tag, and kNotHandled measures the brace as an ordinary character.
enum class TagResult { kStop, kHandled, kNotHandled };

// Builds a format string in the first half of `buffers` and the number's text in the second, then
// measures that text like any other string.
TagResult MeasureNumber(Guest& g, u32 layout_address, u32 number, u32 tag, u32 buffers) {
  const u32 format = buffers;
  const u32 text = buffers + kWideBufferBytes;
  const u32 own = tag + offsetof(TextTag, text);
  g.CallAt(AddressOf(guest::core::routine::WStrFormat256), format, guest::input::title::kFormatPattern,
         g.Read<u16>(own) != 0 ? own : guest::input::title::kDefaultNumberFormat);
  const double value = g.Read<float>(number);
  // The float is widened to a double and passed as its raw 64 bits for the floating conversion;
  // 1.0 goes as 0x3FF0000000000000.
  g.CallAt(AddressOf(guest::core::routine::WStrFormat256), text, format, std::bit_cast<u64>(value));
  return g.CallBody<&MeasureText>(routine::MeasureText, layout_address, text) == 0 ? TagResult::kStop : TagResult::kHandled;
}

TagResult MeasureIcon(Guest& g, u32 layout_address, u32 handle) {
  const u32 icon = core::ResolveHandle(g, handle);
  if (icon == 0) return TagResult::kHandled;
  EnterScalarFloatMode(g.ctx);
  const float sx = g.Read<float>(layout_address + offsetof(TextLayout, icon_scale_x));
  const float sy = g.Read<float>(layout_address + offsetof(TextLayout, icon_scale_y));
  // Only the first product loses its sign. With 20 at +96, 4 at +88 and a scale of 2 the width is
  // 40 + 8 = 48; with a scale of -1 it is 20 - 4 = 16.
  const double width = AddSingle(std::fabs(MultiplySingle(g.Read<float>(icon + 96), sx)),
                                 MultiplySingle(g.Read<float>(icon + 88), sx));
  const double height = AddSingle(std::fabs(MultiplySingle(g.Read<float>(icon + 100), sy)),
                                  MultiplySingle(g.Read<float>(icon + 92), sy));
  // Truncated as the guest does: NaN gives the most negative width, 2^31 or
  // more the most positive.
  const s32 whole = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(width)));
  // The width goes where a glyph passes its byte at 10, and the height where it passes the font
  // scale. A glyph can never pass the -1, as its byte there is unsigned.
  const u32 advanced = g.Call(guest::input::routine::SequenceRecorderUpdate, layout_address, 0u, 0, whole, 0, -1,
                                   static_cast<float>(height));
  return (advanced & 0xFF) == 0 ? TagResult::kStop : TagResult::kHandled;
}

// Moves the index on by one for the tag itself, on top of what nested text has counted. A
// parameter that cannot be found gives kNotHandled before anything is measured, so the tag's
// characters are then measured as plain text.
TagResult MeasureTagKind(Guest& g, u32 layout_address, u32 tag, u32 buffers) {
  const u32 kind = g.Read<u32>(tag);
  const s32 index = g.Read<s32>(tag + 4);
  u32 entry = 0;
  switch (kind) {
    case 1:
      if (!ParamEntry(g, layout_address, offsetof(TextParams, numbers), index, entry)) return TagResult::kNotHandled;
      if (MeasureNumber(g, layout_address, entry, tag, buffers) == TagResult::kStop) return TagResult::kStop;
      break;
    case 2: {
      if (!ParamEntry(g, layout_address, offsetof(TextParams, strings), index, entry)) return TagResult::kNotHandled;
      const u32 string = g.Read<u32>(entry);
      if (string != 0 && g.CallBody<&MeasureText>(routine::MeasureText, layout_address, string) == 0) return TagResult::kStop;
      break;
    }
    case 3:
      if (!ParamEntry(g, layout_address, offsetof(TextParams, icons), index, entry)) return TagResult::kNotHandled;
      if (MeasureIcon(g, layout_address, g.Read<u32>(entry)) == TagResult::kStop) return TagResult::kStop;
      break;
    case 4: {
      const u32 glyph = FindGlyph(g, layout_address, 32);
      if (glyph != 0) {
        const u32 advanced = g.Call(guest::input::routine::SequenceRecorderUpdate, layout_address, 0u, s32{g.Read<s8>(glyph + 9)},
                                         s32{g.Read<u8>(glyph + 10)}, s32{g.Read<s8>(glyph + 11)}, -1,
                                         FontScale(g, layout_address));
        if ((advanced & 0xFF) == 0) return TagResult::kStop;
      }
      break;
    }
    case 5:
      // Leaves before the index is moved on, so this kind uses up no index: between "a" at 0 and
      // "b" it leaves b at 1, where an icon would put b at 2.
      return TagResult::kHandled;
    default:
      return TagResult::kNotHandled;
  }
  AddS32(g, layout_address, offsetof(TextLayout, index), 1);
  return TagResult::kHandled;
}

}  // namespace

// The element `index` of the counted array in a TextParams field, or no
// value when the array is missing or the index is outside it.
bool ParamEntry(Guest& g, u32 layout_address, u32 field, s32 index, u32& entry) {
  const u32 params = g.Read<u32>(layout_address + offsetof(TextLayout, params));
  const u32 array = params != 0 ? g.Read<u32>(params + field) : 0;
  if (array == 0 || index < 0 || static_cast<u32>(index) >= core::CountedArrayCount(g, array)) return false;
  entry = array + static_cast<u32>(index) * 4;
  return true;
}

// Works in a fixed order: inline object, line break, ellipsis, then the character itself. An
// inline object at a break index is therefore placed before the new line starts.
u8 PlaceCharacter(Guest& g, u32 layout_address, u16 ch, u32 object) {
  const s32 index = ReadS32(g, layout_address, offsetof(TextLayout, index));
  const u32 params = g.Read<u32>(layout_address + offsetof(TextLayout, params));
  if (params != 0 && index == g.Read<s32>(params + offsetof(TextParams, inline_index))) {
    const u32 handle = g.Read<u32>(params + offsetof(TextParams, inline_handle));
    if (handle != 0) g.Call(guest::render::routine::TextLayoutPlaceInlineObject, layout_address, core::ResolveHandle(g, handle), 0u);
  }

  bool broke = false;
  if (g.Read<u8>(layout_address + offsetof(TextLayout, line_breaking)) != 0) {
    // The break list has room for 1,024 entries; a larger count is used up to there.
    const s32 next = ReadS32(g, layout_address, offsetof(TextLayout, next_break));
    s32 entries = ReadS32(g, layout_address, offsetof(TextLayout, break_entries));
    if (entries > static_cast<s32>(kBreakListEntries)) entries = kBreakListEntries;
    // Only the entry at next_break is compared, and next_break moves on only after a match, so the
    // list has to be ascending: with {5, 9}, 9 is not looked for until 5 was met.
    if (next >= 0 && next < entries &&
        g.Read<s32>(layout_address + offsetof(TextLayout, break_list) + static_cast<u32>(next) * 4) == index) {
      AddS32(g, layout_address, offsetof(TextLayout, next_break), 1);
      if (NewLine(g, layout_address) == 0) return 0;
      if (IsSpace(ch)) {
        // The space or tab at the break is dropped. NewLine has put the line start at this
        // character, so it moves one further, from 5 to 6 for a break at index 5.
        AddS32(g, layout_address, offsetof(TextLayout, line_start), 1);
        return 1;
      }
      broke = true;
    }
  }

  if (!broke && g.Read<u8>(layout_address + offsetof(TextLayout, ellipsis_on)) != 0 &&
      index == ReadS32(g, layout_address, offsetof(TextLayout, ellipsis_index))) {
    const u32 ellipsis = g.Read<u32>(layout_address + offsetof(TextLayout, ellipsis_glyph));
    if (ellipsis != 0) {
      for (int dot = 0; dot < 3; ++dot) {
        g.Call(guest::render::routine::TextLayoutPlaceGlyph, layout_address, ellipsis, 1u);
        AddS32(g, layout_address, offsetof(TextLayout, index), 1);
      }
    }
    return 0;
  }

  if (object != 0) {
    g.Call(guest::render::routine::TextLayoutPlaceInlineObject, layout_address, object, 1u);
    return 1;
  }
  const u32 glyph = FindGlyph(g, layout_address, ch);
  if (glyph != 0) g.Call(guest::render::routine::TextLayoutPlaceGlyph, layout_address, glyph, IsSpace(ch) || ch == 0 ? 0u : 1u);
  return 1;
}
GUEST_FUNCTION(0x820EE3A8, PlaceCharacter);

// Runs until the 0 terminator, or until a step reports 0. Pen, index and line table are not reset
// at the start, so a nested string continues the line of the string around it.
u8 MeasureText(Guest& g, u32 layout_address, u32 string) {
  GuestFrame frame(g, 16);
  const u32 cursor = frame.Locals();
  g.Write<u32>(cursor, string);
  for (;;) {
    const u32 position = g.Read<u32>(cursor);
    const u16 ch = g.Read<u16>(position);
    if (ch == 0) return 1;
    if (ch == kLineFeed) {
      // The line-start table has 128 entries; measuring stops when it is full.
      const s32 line = ReadS32(g, layout_address, offsetof(TextLayout, break_count));
      if (line < 0 || line >= static_cast<s32>(kLineStartEntries)) return 0;
      const u32 start = layout_address + offsetof(TextLayout, line_starts) + static_cast<u32>(line) * 8;
      g.Write<float>(start, g.Read<float>(layout_address + offsetof(TextLayout, pen_x)));
      g.Write<float>(start + 4, g.Read<float>(layout_address + offsetof(TextLayout, pen_y)));
      g.Write<s32>(layout_address + offsetof(TextLayout, break_count), line + 1);
      g.Write<s32>(layout_address + offsetof(TextLayout, word_start), -1);
      g.Write<s32>(layout_address + offsetof(TextLayout, carry), 0);
      g.Write<s32>(layout_address + offsetof(TextLayout, line_start), ReadS32(g, layout_address, offsetof(TextLayout, index)) + 1);
      g.Write<float>(layout_address + offsetof(TextLayout, pen_x), 0.0f);
      g.Write<float>(layout_address + offsetof(TextLayout, pen_y), 0.0f);
      // The 128th line feed is still stored, in entry 127, and then ends the measuring.
      if (line + 1 >= static_cast<s32>(kLineStartEntries)) return 0;
    } else if (ch == kCarriageReturn) {
    } else if (ch == kOpenBrace) {
      if (MeasureTag(g, layout_address, ch, cursor) == 0) return 0;
    } else {
      const u32 glyph = FindGlyph(g, layout_address, ch);
      if (glyph != 0 && AdvanceByGlyph(g, layout_address, glyph) == 0) return 0;
    }
    AddS32(g, layout_address, offsetof(TextLayout, index), 1);
    g.Write<u32>(cursor, g.Read<u32>(cursor) + 2);
  }
}
GUEST_FUNCTION(0x820EE590, MeasureText);

u8 MeasureTag(Guest& g, u32 layout_address, u16 ch, u32 cursor) {
  const s32 depth = ReadS32(g, layout_address, offsetof(TextLayout, depth));
  AddS32(g, layout_address, offsetof(TextLayout, depth), 1);
  u8 result = 1;
  {
    GuestFrame frame(g, sizeof(TextTag) + 2 * kWideBufferBytes);
    const u32 tag = frame.Locals();
    const u32 buffers = tag + sizeof(TextTag);
    s32 end = 0;
    // Tests the depth from before this tag. Counting from 0, tags in the outermost string and in
    // strings inserted by them are parsed; one level deeper they are measured as plain text. This
    // bounds the recursion when a string parameter contains itself.
    if (depth < 2) end = static_cast<s32>(g.Call(guest::objects::routine::ParseTextTag, g.Read<u32>(cursor), tag));
    TagResult outcome = TagResult::kNotHandled;
    if (end > 0) outcome = MeasureTagKind(g, layout_address, tag, buffers);
    if (outcome == TagResult::kStop) {
      result = 0;
    } else if (outcome == TagResult::kHandled) {
      // MeasureText adds 2 to the cursor and 1 to the index after each character, so both are left
      // one step short. A plain 3-character string parameter uses 4 indices: 3 inside it and 1 for
      // the tag.
      g.Write<u32>(cursor, static_cast<u32>(end) - 2);
      AddS32(g, layout_address, offsetof(TextLayout, index), -1);
    } else {
      result = MeasurePlain(g, layout_address, ch);
    }
  }
  AddS32(g, layout_address, offsetof(TextLayout, depth), -1);
  return result;
}

}  // namespace corvale::guest::input::text
