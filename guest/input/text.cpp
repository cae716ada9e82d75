// Text printing: the character walk, the inline directives and the layout of
// one text item.
#include "guest/input/text.h"

#include <bit>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::input::text {

namespace {

constexpr u16 kLineFeed = 10;
constexpr u16 kCarriageReturn = 13;
constexpr u16 kOpenBrace = '{';
// Counts the terminator too, so a buffer holds at most 255 characters and index 255 is kept for
// the zero.
constexpr u32 kWideChars = 256;
constexpr u32 kWideBufferBytes = 2 * kWideChars;

// The sum is done unsigned, so a step of -1 wraps to the right result without signed overflow.
void AddS32(Guest& g, u32 at, s32 delta) {
  g.Write<u32>(at, g.Read<u32>(at) + static_cast<u32>(delta));
}

// Only the low byte of the result counts, and zero tells the caller to stop printing. An icon is
// placed by passing its object with character 0.
u8 PutChar(Guest& g, u32 layout_address, u32 ch, u32 object) {
  return static_cast<u8>(g.CallAt<u32>(AddressOf(guest::input::routine::PlaceCharacter), layout_address, ch, object));
}

bool IsFlag(u16 c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(u16 c) { return c >= '0' && c <= '9'; }
bool IsFloatConversion(u16 c) {
  return c == 'e' || c == 'E' || c == 'f' || c == 'F' || c == 'g' || c == 'G' || c == 'a' || c == 'A';
}

// kStop ends the whole print, kHandled moves the cursor past the tag, and kLiteral prints the
// brace as an ordinary character.
enum class Outcome { kStop, kHandled, kLiteral };

// Formats twice: first the tag's own format, or the default if it has none, is worked into a
// complete format string, and then the number is printed with that. The two strings use the two
// halves of `buffers`.
Outcome PrintNumber(Guest& g, u32 layout_address, u32 number, u32 directive, u32 buffers) {
  const u32 format = buffers;
  const u32 text = buffers + kWideBufferBytes;
  const u32 own = directive + offsetof(TextTag, text);
  // The directive's own format is title text of at most 256 characters.
  g.Write<u16>(own + 2 * (kWideChars - 1), 0);
  g.CallAt(AddressOf(guest::core::routine::WStrFormat256), format, guest::input::title::kFormatPattern,
         g.Read<u16>(own) != 0 ? own : guest::input::title::kDefaultNumberFormat);
  // A result that fills the buffer must still end inside it, because the check and the second
  // formatting both read up to the zero.
  g.Write<u16>(format + 2 * (kWideChars - 1), 0);
  // The value is printed with that format: anything but one floating
  // conversion would read or write arguments that are not there.
  if (!IsSingleFloatFormat(g, format, kWideChars)) return Outcome::kLiteral;
  const double value = g.Read<float>(number);
  // A variable argument list takes a floating value as a double, so the float is widened and its
  // 64 bits are passed as they are.
  g.CallAt(AddressOf(guest::core::routine::WStrFormat256), text, format, std::bit_cast<u64>(value));
  g.Write<u16>(text + 2 * (kWideChars - 1), 0);
  // The result goes through the full character walk, so a brace in it starts a nested directive,
  // subject to the depth limit.
  return g.CallBody<&PrintText>(guest::input::routine::PrintText, layout_address, text) == 0 ? Outcome::kStop : Outcome::kHandled;
}

// Carries out one parsed tag. An index with no matching parameter gives kLiteral, and since the
// cursor has not moved, the rest of the tag then prints as plain text.
Outcome PrintDirectiveKind(Guest& g, u32 layout_address, u32 directive, u32 buffers) {
  const u32 params_address = g.Read<u32>(layout_address + offsetof(text::TextLayout, params));
  const u32 kind = g.Read<u32>(directive);
  const s32 index = g.Read<s32>(directive + 4);
  u32 entry = 0;
  switch (kind) {
    case 1:
      if (!ParamEntry(g, layout_address, offsetof(TextParams, numbers), index, entry)) return Outcome::kLiteral;
      if (const Outcome o = PrintNumber(g, layout_address, entry, directive, buffers); o != Outcome::kHandled) {
        return o;
      }
      break;
    case 2: {
      if (!ParamEntry(g, layout_address, offsetof(TextParams, strings), index, entry)) return Outcome::kLiteral;
      const u32 string = g.Read<u32>(entry);
      // A null string prints nothing but still counts as handled, so the tag itself does not
      // appear in the text.
      if (string != 0 && g.CallBody<&PrintText>(guest::input::routine::PrintText, layout_address, string) == 0) return Outcome::kStop;
      break;
    }
    case 3: {
      if (!ParamEntry(g, layout_address, offsetof(TextParams, icons), index, entry)) return Outcome::kLiteral;
      const u32 object = core::ResolveHandle(g, g.Read<u32>(entry));
      // An icon whose handle no longer resolves is skipped in the same way, without ending the
      // print.
      if (object != 0 && PutChar(g, layout_address, 0, object) == 0) return Outcome::kStop;
      break;
    }
    case 4:
      if (PutChar(g, layout_address, ' ', 0) == 0) return Outcome::kStop;
      break;
    // A nonzero index takes the colour from the tag. Index 0 goes back to the default colour of
    // the parameters, or to 0 when there are none. It returns early because a colour change takes
    // up no character position.
    case 5:
      g.Write<u32>(layout_address + offsetof(TextLayout, colour),
                   index != 0 ? g.Read<u32>(directive + offsetof(TextTag, colour))
                              : (params_address != 0 ? g.Read<u32>(params_address + offsetof(TextParams, default_colour)) : 0));
      return Outcome::kHandled;
    default:
      return Outcome::kLiteral;
  }
  // The caller takes one off the index and PrintText adds one back, so this step is what the tag
  // itself adds. A three-character string advances the index by 3 + 1 = 4, a space by 1 and a
  // colour by 0.
  AddS32(g, layout_address + offsetof(text::TextLayout, index), 1);
  return Outcome::kHandled;
}

}  // namespace

// True only if the format takes exactly one floating argument. "%.2f" and "%5.1f%%" pass; "%d",
// "%f %f" and "100%%" do not.
bool IsSingleFloatFormat(Guest& g, u32 format, u32 limit) {
  u32 conversions = 0;
  for (u32 i = 0; i < limit;) {
    const u16 c = g.Read<u16>(format + 2 * i);
    if (c == 0) return conversions == 1;
    ++i;
    if (c != '%') continue;
    // A doubled percent sign prints a percent and uses no argument, so it is not counted.
    if (i < limit && g.Read<u16>(format + 2 * i) == '%') {
      ++i;
      continue;
    }
    while (i < limit && IsFlag(g.Read<u16>(format + 2 * i))) ++i;
    while (i < limit && IsDigit(g.Read<u16>(format + 2 * i))) ++i;
    if (i < limit && g.Read<u16>(format + 2 * i) == '.') {
      ++i;
      while (i < limit && IsDigit(g.Read<u16>(format + 2 * i))) ++i;
    }
    // Anything outside flags, width and precision ends up here and is refused. That includes
    // "%*f", whose star would take an argument of its own, and length letters as in "%lf".
    if (i >= limit || !IsFloatConversion(g.Read<u16>(format + 2 * i))) return false;
    ++i;
    ++conversions;
  }
  return false;  // no terminator within the limit
}

// Returns 1 at the terminator and 0 as soon as a character, line or directive is refused. The
// cursor lives in guest memory because a directive is given its address and moves it. A carriage
// return draws nothing but still advances the index.
u8 PrintText(Guest& g, u32 layout_address, u32 string) {
  GuestFrame frame(g, 16);
  const u32 cursor = frame.Locals();
  g.Write<u32>(cursor, string);
  for (;;) {
    const u16 ch = g.Read<u16>(g.Read<u32>(cursor));
    if (ch == 0) return 1;
    if (ch == kLineFeed) {
      if (NewLine(g, layout_address) == 0) return 0;
    } else if (ch == kCarriageReturn) {
    } else if (ch == kOpenBrace) {
      if (g.CallBody<&PrintTextDirective>(guest::input::routine::PrintTextDirective, layout_address, ch, cursor) == 0) return 0;
    } else if (PutChar(g, layout_address, ch, 0) == 0) {
      return 0;
    }
    AddS32(g, layout_address + offsetof(text::TextLayout, index), 1);
    g.Write<u32>(cursor, g.Read<u32>(cursor) + 2);
  }
}
GUEST_FUNCTION(0x82110828, PrintText);

u8 PrintTextDirective(Guest& g, u32 layout_address, u16 ch, u32 cursor) {
  const u32 depth_at = layout_address + offsetof(text::TextLayout, depth);
  // Depth goes up once here and down once at the end, for every outcome, so it is back at its old
  // value when the call returns.
  AddS32(g, depth_at, 1);
  u8 result = 0;
  {
    GuestFrame frame(g, sizeof(TextTag) + 2 * kWideBufferBytes);
    const u32 directive = frame.Locals();
    const u32 buffers = directive + sizeof(TextTag);
    // A cleared kind means "no directive", so a tag the parser does not fill in falls through to
    // the literal brace.
    g.Write<u32>(directive, 0);
    g.Write<s32>(directive + 4, 0);
    g.Write<u16>(directive + offsetof(TextTag, text), 0);
    g.Write<u32>(directive + offsetof(TextTag, colour), 0);
    Outcome outcome = Outcome::kLiteral;
    s32 end = 0;
    // A tag in the item's text runs at depth 1 and one inside its printed string at depth 2. At
    // depth 3 the brace is printed as it is, which ends the recursion when a string parameter
    // refers to itself.
    if (g.Read<s32>(depth_at) <= 2) {
      end = static_cast<s32>(g.Call(guest::objects::routine::ParseTextTag, g.Read<u32>(cursor), directive));
      if (end > 0 && g.Read<u32>(directive) != 0) outcome = PrintDirectiveKind(g, layout_address, directive, buffers);
    }
    switch (outcome) {
      case Outcome::kStop:
        result = 0;
        break;
      case Outcome::kHandled:
        // PrintText steps two bytes after each character, so the cursor is left one character
        // before the end of the tag and lands exactly on the end.
        g.Write<u32>(cursor, static_cast<u32>(end) - 2);
        AddS32(g, layout_address + offsetof(text::TextLayout, index), -1);
        result = 1;
        break;
      case Outcome::kLiteral:
        result = PutChar(g, layout_address, ch, 0);
        break;
    }
  }
  AddS32(g, depth_at, -1);
  return result;
}
GUEST_FUNCTION(0x821108D8, PrintTextDirective);

// Measures an item without drawing it: resets the layout, works out the wrap and ellipsis widths,
// runs the text through the measuring routines and records where the pen ended.
void LayoutTextItem(Guest& g, u32 layout_address, u32 font, u32 text_item) {
  for (u32 i = 0; i < 4; ++i) g.Write<u16>(text_item + offsetof(TextItem, cleared) + 2 * i, 0);
  // Done before the early return, so an empty item reports no lines instead of those of the
  // previous item.
  g.Write<u32>(layout_address + offsetof(text::TextLayout, break_count), 0);
  const u32 string = g.Read<u32>(text_item + offsetof(TextItem, text));
  if (string == 0 || g.Read<u16>(string) == 0) return;

  const float neutral = g.Read<float>(guest::core::title::kFloatZero);
  // The character index starts at 0, so -1 marks "none yet" without looking like a real position.
  g.Write<s32>(layout_address + offsetof(text::TextLayout, word_start), -1);
  g.Write<s32>(layout_address + offsetof(text::TextLayout, ellipsis_index), -1);
  for (const u32 field : {offsetof(TextLayout, word_width), offsetof(TextLayout, word_height), offsetof(TextLayout, width_before_word), offsetof(TextLayout, height_before_word),
                          offsetof(text::TextLayout, pen_x), offsetof(text::TextLayout, pen_y)}) {
    g.Write<float>(layout_address + field, neutral);
  }
  for (const u32 field : {offsetof(text::TextLayout, carry), offsetof(text::TextLayout, break_entries), offsetof(text::TextLayout, index),
                          offsetof(text::TextLayout, line_start), offsetof(text::TextLayout, depth)}) {
    g.Write<u32>(layout_address + field, 0);
  }
  EnterScalarFloatMode(g.ctx);
  // The wrap width is kept in unscaled units: a width of 300 at a scale of 1.5 wraps at 200.
  g.Write<float>(layout_address + offsetof(TextLayout, wrap_width),
                 static_cast<float>(DivideSingle(g.Read<float>(text_item + offsetof(TextItem, width)),
                                                 g.Read<float>(text_item + offsetof(TextItem, scale_base)))));

  if (g.Read<u8>(layout_address + offsetof(text::TextLayout, ellipsis_on)) != 0) {
    const u32 dot = g.CallAt<u32>(AddressOf(guest::input::routine::FindGlyph), font, u32{'.'});
    g.Write<u32>(layout_address + offsetof(text::TextLayout, ellipsis_glyph), dot);
    // Three dots with the glyph's spacing byte counted only between them. With bytes 1, 4 and 2 at
    // +9, +10 and +11 the width is 3 * (1 + 4) + 2 * 2 = 19.
    const float width =
        dot != 0 ? static_cast<float>(3 * (s32{g.Read<s8>(dot + 9)} + s32{g.Read<u8>(dot + 10)}) +
                                      2 * s32{g.Read<s8>(dot + 11)})
                 : neutral;
    g.Write<float>(layout_address + offsetof(TextLayout, ellipsis_width), width);
  }

  if ((g.Read<u32>(text_item + offsetof(TextItem, flags)) & item::kMasked) != 0) {
    const u32 glyph = g.CallAt<u32>(AddressOf(guest::input::routine::FindGlyph), font, u32{g.Read<u16>(text_item + u32{offsetof(TextItem, mask_char)})});
    if (glyph != 0) {
      const float scale = g.Read<float>(font + kFontGlyphScale);
      // Each character of the text counts as one mask glyph, so braces and line feeds have no
      // special meaning here. A font without the mask glyph measures nothing.
      for (u32 at = string; g.Read<u16>(at) != 0; at += 2) {
        const u32 placed = g.Call(guest::input::routine::SequenceRecorderUpdate, layout_address, u32{g.Read<u16>(glyph)},
                                       s32{g.Read<s8>(glyph + 9)}, s32{g.Read<u8>(glyph + 10)},
                                       s32{g.Read<s8>(glyph + 11)}, s32{g.Read<u8>(glyph + 12)}, scale);
        if ((placed & 0xFF) == 0) break;
        AddS32(g, layout_address + offsetof(text::TextLayout, index), 1);
      }
    }
  } else {
    g.Call(guest::input::routine::MeasureText, layout_address, string);
  }

  const s32 recorded = g.Read<s32>(layout_address + offsetof(text::TextLayout, break_count));
  // The last line has no break to record it, so its end is added here. With two breaks recorded it
  // goes 16 bytes into the table and the count becomes 3; a full table is left as it is.
  if (recorded >= 0 && recorded < static_cast<s32>(kLineStartEntries)) {
    const u32 entry = layout_address + offsetof(text::TextLayout, line_starts) + static_cast<u32>(recorded) * 8;
    g.Write<float>(entry, g.Read<float>(layout_address + offsetof(text::TextLayout, pen_x)));
    g.Write<float>(entry + 4, g.Read<float>(layout_address + offsetof(text::TextLayout, pen_y)));
    g.Write<s32>(layout_address + offsetof(text::TextLayout, break_count), recorded + 1);
  }
}
GUEST_FUNCTION(0x82110BA0, LayoutTextItem);

}  // namespace corvale::guest::input::text
