#pragma once

// The pieces every describer of the script records and small classes is made
// of. Texts are NUL-terminated 8-bit texts in guest memory that a describer
// appends to; a local text of a describer holds at most kDescribeLocalChars
// characters and its terminator, whatever the text that fills it.
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/kit/kit.h"

namespace corvale::guest::script::describe {

inline constexpr u32 kDescribeLocalChars = 255;
// Room for what a guest describer writes before it is cut to a local text.
inline constexpr u32 kDescribeStaging = 4096;
inline constexpr u32 kSlotName = 7;      // (object, text): appends the object's name
inline constexpr u32 kSlotOperand = 25;  // (element, text): appends the element's one-line description

// Appends a text.
inline void AppendText(Guest& g, u32 text, u32 what) { g.Call(guest::core::routine::StrCat, text, what); }

// Appends a title format whose arguments are texts.
template <class... Texts>
void AppendFormat(Guest& g, u32 text, u32 format, Texts... arguments) {
  g.CallAt(AddressOf(guest::core::routine::StrCatFormat), text, format, static_cast<u32>(arguments)...);
}

// Length of a guest text, counted up to `limit` characters.
inline u32 TextLength(const Guest& g, u32 text, u32 limit) {
  u32 n = 0;
  while (n < limit && g.Read<u8>(text + n) != 0) ++n;
  return n;
}

// Copies at most kDescribeLocalChars characters of `from` into `to`, terminated.
inline void CopyBounded(Guest& g, u32 to, u32 from) {
  const u32 n = TextLength(g, from, kDescribeLocalChars);
  for (u32 i = 0; i < n; ++i) g.Write<u8>(to + i, g.Read<u8>(from + i));
  g.Write<u8>(to + n, 0);
}

// Writes `format` into `to` as a format without arguments would come out:
// "%%" gives "%", any other "%" stays as it is, and no argument is read. At
// most kDescribeLocalChars characters, terminated.
inline void FormatWithoutArguments(Guest& g, u32 to, u32 format) {
  u32 out = 0;
  for (u32 in = 0; out < kDescribeLocalChars; ++in) {
    const u8 c = g.Read<u8>(format + in);
    if (c == 0) break;
    if (c == '%' && g.Read<u8>(format + in + 1) == '%') ++in;
    g.Write<u8>(to + out++, c);
  }
  g.Write<u8>(to + out, 0);
}

// Fills the local text `local` through `fill`, which writes into a staging
// text of kDescribeStaging bytes; at most kDescribeLocalChars characters
// reach `local`.
template <class Fill>
void FillBounded(Guest& g, u32 local, Fill fill) {
  GuestFrame frame(g, kDescribeStaging);
  g.Write<u8>(frame.Locals(), 0);
  fill(frame.Locals());
  CopyBounded(g, local, frame.Locals());
}

// A named element's text: the element's one-line description (an element
// word that owns nothing gives the empty text) formatted with the name
// text through `format` into a local line, then the line appended through
// the same format, after the path separator when the line is not empty.
// Both locals hold at most kDescribeLocalChars characters.
inline void AppendNamedElementText(Guest& g, u32 text, u32 name, u32 element, u32 format) {
  GuestFrame frame(g, 512);
  const u32 element_text = frame.Locals(), line = element_text + 256;
  u32 part = guest::core::title::kEmptyText;
  if (element != 0 && (element & 1) == 0) {
    FillBounded(g, element_text, [&](u32 staging) { g.CallVirtual(element, kSlotOperand, staging); });
    part = element_text;
  }
  FillBounded(g, line, [&](u32 staging) { g.CallAt(AddressOf(guest::core::routine::StrFormat), staging, format, name, part); });
  const u32 separator = g.Read<u8>(line) != 0 ? guest::core::title::kPathSeparators : guest::core::title::kEmptyText;
  AppendFormat(g, text, format, separator, line);
}

// Appends an object's name (its slot 7) as plain text, cut to a local text.
inline void AppendNameText(Guest& g, u32 text, u32 object) {
  GuestFrame frame(g, kDescribeStaging + 256);
  const u32 staging = frame.Locals(), local = staging + kDescribeStaging;
  g.Write<u8>(staging, 0);
  g.CallVirtual(object, kSlotName, staging);
  CopyBounded(g, local, staging);
  AppendText(g, text, local);
}

// Appends the one-line description of an owned element (its slot 25), or the
// none text for an element word that owns nothing (0 or bit 0 set).
inline void AppendOperandText(Guest& g, u32 text, u32 element, u32 none_text) {
  if (element == 0 || (element & 1) != 0) {
    AppendText(g, text, none_text);
    return;
  }
  g.CallVirtual(element, kSlotOperand, text);
}

// Appends the closing of a one-line description: the closing format with the
// title's closing text as its argument.
inline void AppendClosing(Guest& g, u32 text) {
  AppendFormat(g, text, guest::script::title::kClosingArgumentFormat, guest::core::title::kLanguageUnknownText);
}

// A unary element's description: its label (a format without arguments),
// its child's description or the placeholder text, and the closing.
inline void AppendUnaryDescription(Guest& g, u32 text, u32 label, u32 child) {
  AppendFormat(g, text, label);
  AppendOperandText(g, text, child, guest::script::title::kPlaceholderText);
  AppendClosing(g, text);
}

// The element's formatted description (the describe with the prefix that
// its slot 15 names, flag 1) cut to the local text `local`.
inline void FormattedInto(Guest& g, u32 local, u32 element) {
  FillBounded(g, local, [&](u32 staging) { g.Call(guest::script::routine::DescribeWithPrefix, element, staging, u8{1}); });
}

}  // namespace corvale::guest::script::describe
