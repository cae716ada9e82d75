// The title's string library: formatting into fixed buffers, lengths,
// copies, narrow/wide conversions, comparisons, parsing, the wide text
// builder and the heap-owned text holder.
#include <algorithm>

#include "guest/core/memory.h"
#include "guest/platform/platform_calls.h"
#include "guest/core/text.h"
#include "guest/core/title_data.h"
#include "guest/console/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

namespace {

template <class Unit>
Unit ReadUnit(const Guest& g, u32 text, u32 index) {
  // The index counts units, not bytes: index 3 of a wide text reads at text + 6.
  return g.Read<Unit>(text + index * static_cast<u32>(sizeof(Unit)));
}
template <class Unit>
void WriteUnit(const Guest& g, u32 text, u32 index, Unit unit) {
  g.Write<Unit>(text + index * static_cast<u32>(sizeof(Unit)), unit);
}

template <class Unit>
u32 Length(const Guest& g, u32 text) {
  // A null text counts as empty. The result is in units without the terminator, so a wide text of
  // five characters gives 5, not 10.
  if (text == 0) return 0;
  u32 n = 0;
  while (ReadUnit<Unit>(g, text, n) != 0) ++n;
  return n;
}

// Copies units from src to dst, converting each with `convert`, up to and
// including the first unit stored as 0.
template <class To, class From, class Convert>
void CopyConverted(const Guest& g, u32 dst, u32 src, Convert convert) {
  // A null source still stores a terminator, so dst holds a valid empty text afterwards. No limit
  // applies here: dst needs room for the whole source and its terminator.
  if (src == 0) {
    WriteUnit<To>(g, dst, 0, 0);
    return;
  }
  for (u32 i = 0;; ++i) {
    const To unit = convert(ReadUnit<From>(g, src, i));
    WriteUnit<To>(g, dst, i, unit);
    // The test looks at the converted unit, not the source unit. A wide 0x0100 narrowed to a byte
    // becomes 0 and ends the copy there, terminator included.
    if (unit == 0) return;
  }
}

// Units are unsigned, so widening fills with zeros (0xE9 becomes 0x00E9) and narrowing keeps just
// the low byte (0x0141 becomes 0x41).
template <class To, class From>
To Convert(From unit) {
  return static_cast<To>(unit);
}

// At most room - 1 characters, always terminated inside dst[0..room-1]; when
// src ends first the unit after its terminator is cleared too.
template <class To, class From>
void CopyBounded(const Guest& g, u32 dst, u32 src, s32 room) {
  // A null source is handled like a room too small for text: both store a lone terminator, so dst
  // must hold at least one unit.
  s32 n = src == 0 ? 0 : room;
  if (n < 2) {
    WriteUnit<To>(g, dst, 0, 0);
    return;
  }
  u32 i = 0;
  for (;;) {
    const To unit = static_cast<To>(ReadUnit<From>(g, src, i));
    WriteUnit<To>(g, dst, i, unit);
    ++i;
    if (unit == 0) break;
    --n;
    // The loop writes no index above room - 2, which leaves one unit for the final store. With
    // room 4 and "abcdef" it writes a, b and c while n goes 4, 3, 2, 1, then dst[3] becomes 0.
    if (n < 2) break;
  }
  WriteUnit<To>(g, dst, i, 0);
}

// Folds A to Z alone; accented letters and other units pass unchanged, so matching is case-blind
// for ASCII text.
template <class Unit>
Unit Fold(Unit c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Unit>(c + ('a' - 'A')) : c;
}

template <class Unit>
bool NullOrEmpty(const Guest& g, u32 text) {
  return text == 0 || ReadUnit<Unit>(g, text, 0) == 0;
}

template <class Unit>
s32 Compare(const Guest& g, u32 a, u32 b, bool fold) {
  // Null and empty are equal to each other. Past this line at least one text has characters, so a
  // null on either side sorts before the other text.
  if (NullOrEmpty<Unit>(g, a) && NullOrEmpty<Unit>(g, b)) return 0;
  if (a == 0) return -1;
  if (b == 0) return 1;
  for (u32 i = 0;; ++i) {
    Unit ca = ReadUnit<Unit>(g, a, i);
    Unit cb = ReadUnit<Unit>(g, b, i);
    if (fold) {
      ca = Fold(ca);
      cb = Fold(cb);
      // Folded comparison returns the difference of the two units, "a" against "D" giving -3,
      // while the exact branch returns -1, 0 or 1. Callers may rely on the sign and on zero, not
      // on the size.
      if (ca == 0 || ca != cb) return static_cast<s32>(ca) - static_cast<s32>(cb);
    } else {
      if (ca != cb) return ca < cb ? -1 : 1;
      if (ca == 0) return 0;
    }
  }
}

// Reads decimal digits from the last to the first, with place growing tenfold: "-120" adds 0, 20
// and 100 and returns -120. A text with anything else in it, such as "12a", "+5" or a lone "-",
// gives 0, which can't be told from a parsed zero.
template <class Unit>
s32 ParseInt(const Guest& g, u32 text) {
  if (NullOrEmpty<Unit>(g, text)) return 0;
  s32 sign = 1;
  if (ReadUnit<Unit>(g, text, 0) == '-') {
    sign = -1;
    text += sizeof(Unit);
  }
  const u32 n = Length<Unit>(g, text);
  if (n == 0) return 0;
  u32 value = 0;
  u32 place = 1;
  for (u32 i = n; i > 0; --i) {
    const Unit c = ReadUnit<Unit>(g, text, i - 1);
    if (c < '0' || c > '9') return 0;
    value += static_cast<u32>(c - '0') * place;
    place *= 10;
  }
  // Sum and sign are multiplied as unsigned values, so overflow wraps modulo 2^32 instead of being
  // undefined. "-2147483648" comes out right this way, though its magnitude doesn't fit in s32,
  // and "4294967297" gives 1.
  return static_cast<s32>(value * static_cast<u32>(sign));
}

// The arguments of a variadic formatter after `fixed` named ones.
struct Variadic {
  Guest g;
  u32 list;
};
Variadic Spill(PPCContext& ctx, u8* base, unsigned fixed) {
  // `fixed` is the number of named arguments; the formatters below pass 2, for buffer and format.
  // The returned list address goes to the console formatter as its argument list.
  return Variadic{Guest(ctx, base), SpillVariadicArguments(ctx, base, fixed)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Formatting

u32 FormatInto256(Guest& g, u32 buffer, u32 format, u32 list) {
  // A null format gives an empty text without calling the formatter.
  if (format == 0) {
    g.Write<u8>(buffer, 0);
    return buffer;
  }
  GuestFrame frame(g, 0);
  g.Call(guest::console::routine::FormatBounded, buffer, kFormatRoom, format, list);
  // The last byte is cleared whatever the formatter left there. The buffer must therefore have the
  // full kFormatRoom bytes even when the text is short.
  g.Write<u8>(buffer + kFormatRoom - 1, 0);
  return buffer;
}

void StrFormat(PPCContext& ctx, u8* base) {
  auto [g, list] = Spill(ctx, base, 2);
  const u32 buffer = ctx.r3.u32;
  const u32 format = ctx.r4.u32;
  ctx.r3.u64 = FormatInto256(g, buffer, format, list);
}
GUEST_FUNCTION(0x82092AE0, StrFormat);

void StrFormat256(PPCContext& ctx, u8* base) { StrFormat(ctx, base); }
GUEST_FUNCTION(0x82092B60, StrFormat256);

void WStrFormat256(PPCContext& ctx, u8* base) {
  auto [g, list] = Spill(ctx, base, 2);
  const u32 buffer = ctx.r3.u32;
  const u32 format = ctx.r4.u32;
  if (format == 0) {
    g.Write<u16>(buffer, 0);
  } else {
    GuestFrame frame(g, 0);
    g.Call(guest::console::routine::FormatWideBounded, buffer, kFormatRoom, format, 0u, list);
    // kFormatRoom counts units here, so the last one lies at twice that index in bytes.
    g.Write<u16>(buffer + 2 * (kFormatRoom - 1), 0);
  }
  ctx.r3.u64 = buffer;
}
GUEST_FUNCTION(0x82092BE0, WStrFormat256);

// The last code unit of the room is always a terminator, so a text that
// fills the room still ends inside the buffer.
void WStrFormat4096(PPCContext& ctx, u8* base) {
  auto [g, list] = Spill(ctx, base, 2);
  const u32 buffer = ctx.r3.u32;
  const u32 format = ctx.r4.u32;
  GuestFrame frame(g, 0);
  const s32 result = g.Call(guest::console::routine::FormatWideBounded, buffer, kWideFormatRoom, format, 0u, list);
  g.Write<u16>(buffer + 2 * (kWideFormatRoom - 1), 0);
  // Returns the formatter's result, not the buffer as WStrFormat256 does. Storing it through s64
  // extends the sign, so a negative result stays negative in the full register.
  ctx.r3.s64 = result;
}
GUEST_FUNCTION(0x82092D30, WStrFormat4096);

void StrFormatAlt(PPCContext& ctx, u8* base) {
  auto [g, list] = Spill(ctx, base, 2);
  const u32 buffer = ctx.r3.u32;
  const u32 format = ctx.r4.u32;
  GuestFrame frame(g, 0);
  // The formatter is given no room, so the caller must supply a buffer large enough for the whole
  // result.
  const s32 result = g.Call(guest::console::routine::Format, buffer, format, list);
  ctx.r3.s64 = result;
}
GUEST_FUNCTION(0x82092CE8, StrFormatAlt);

void StrCatFormat(PPCContext& ctx, u8* base) {
  auto [g, list] = Spill(ctx, base, 2);
  const u32 buffer = ctx.r3.u32;
  const u32 format = ctx.r4.u32;
  GuestFrame frame(g, 0);
  // Output starts on the old terminator and overwrites it; the buffer must already hold a
  // terminated text.
  g.Call(guest::console::routine::Format, buffer + StrLen(g, buffer), format, list);
  ctx.r3.u64 = buffer;
}
GUEST_FUNCTION(0x820965C0, StrCatFormat);

// Appends within the 256-byte buffer. A text that already fills it (255
// characters or more before the terminator) gets nothing appended.
void StrCatFormat256(PPCContext& ctx, u8* base) {
  auto [g, list] = Spill(ctx, base, 2);
  const u32 buffer = ctx.r3.u32;
  const u32 format = ctx.r4.u32;
  if (format != 0) {
    const u32 n = StrLen(g, buffer);
    // Keeps the subtraction below from reaching zero or wrapping for an overlong text. With a room
    // of 256 and 250 characters present, the formatter gets 6 bytes: five characters and a
    // terminator.
    if (n < kFormatRoom - 1) {
      GuestFrame frame(g, 0);
      g.Call(guest::console::routine::FormatBounded, buffer + n, kFormatRoom - n, format, list);
    }
    // Runs even when nothing was appended, so an overlong text is cut to fit the buffer.
    g.Write<u8>(buffer + kFormatRoom - 1, 0);
  }
  ctx.r3.u64 = buffer;
}
GUEST_FUNCTION(0x82096338, StrCatFormat256);

// ---------------------------------------------------------------------------
// Lengths, copies and conversions

u32 StrLen(Guest& g, u32 text) { return Length<u8>(g, text); }
GUEST_FUNCTION(0x82092D88, StrLen);

u32 WStrLen(Guest& g, u32 text) { return Length<u16>(g, text); }
GUEST_FUNCTION(0x82092DB0, WStrLen);

u32 StrCpy(Guest& g, u32 dst, u32 src) {
  CopyConverted<u8, u8>(g, dst, src, Convert<u8, u8>);
  return dst;
}
GUEST_FUNCTION(0x82092E50, StrCpy);

u32 WStrCpy(Guest& g, u32 dst, u32 src) {
  CopyConverted<u16, u16>(g, dst, src, Convert<u16, u16>);
  return dst;
}
GUEST_FUNCTION(0x82092EB8, WStrCpy);

u32 StrCat(Guest& g, u32 dst, u32 src) {
  if (src == 0) return dst;
  const u32 end = dst + Length<u8>(g, dst);
  CopyConverted<u8, u8>(g, end, src, Convert<u8, u8>);
  // The result is where the appended text begins, not dst: adding "cd" to "ab" at 0x1000 returns
  // 0x1002. A null src returns dst itself and writes nothing.
  return end;
}
GUEST_FUNCTION(0x82092DE0, StrCat);

u32 WStrCat(Guest& g, u32 dst, u32 src) {
  if (src == 0) return dst;
  // Length is in units, hence the doubling to get a byte address.
  const u32 end = dst + 2 * Length<u16>(g, dst);
  CopyConverted<u16, u16>(g, end, src, Convert<u16, u16>);
  return end;
}
GUEST_FUNCTION(0x82092E18, WStrCat);

u32 WStrToStr(Guest& g, u32 dst, u32 src) {
  CopyConverted<u8, u16>(g, dst, src, Convert<u8, u16>);
  return dst;
}
GUEST_FUNCTION(0x82092E80, WStrToStr);

u32 StrToWStr(Guest& g, u32 dst, u32 src) {
  CopyConverted<u16, u8>(g, dst, src, Convert<u16, u8>);
  return dst;
}
GUEST_FUNCTION(0x82092EE8, StrToWStr);

void StrCopyBounded(Guest& g, u32 dst, u32 src, s32 room) { CopyBounded<u8, u8>(g, dst, src, room); }
GUEST_FUNCTION(0x82092F18, StrCopyBounded);

void WStrToStrBounded(Guest& g, u32 dst, u32 src, s32 room) { CopyBounded<u8, u16>(g, dst, src, room); }
GUEST_FUNCTION(0x82092F60, WStrToStrBounded);

void WStrCopyBounded(Guest& g, u32 dst, u32 src, s32 room) { CopyBounded<u16, u16>(g, dst, src, room); }
GUEST_FUNCTION(0x82092FA8, WStrCopyBounded);

// In the four bounded copies room counts units of the destination, terminator included, so a room
// of 8 here means 16 bytes.
void StrToWStrBounded(Guest& g, u32 dst, u32 src, s32 room) { CopyBounded<u16, u8>(g, dst, src, room); }
GUEST_FUNCTION(0x82092FF0, StrToWStrBounded);

// ---------------------------------------------------------------------------
// Comparisons and parsing

s32 StrCompare(Guest& g, u32 a, u32 b, bool fold) { return Compare<u8>(g, a, b, fold); }
GUEST_FUNCTION(0x82093038, StrCompare);

s32 WStrCompare(Guest& g, u32 a, u32 b, bool fold) { return Compare<u16>(g, a, b, fold); }
GUEST_FUNCTION(0x82093120, WStrCompare);

// Null and empty are treated as in Compare, before count is looked at. Unlike Compare, this
// returns the unit difference with and without folding.
s32 StrCompareN(Guest& g, u32 a, u32 b, u32 count, bool fold) {
  if (NullOrEmpty<u8>(g, a) && NullOrEmpty<u8>(g, b)) return 0;
  if (a == 0) return -1;
  if (b == 0) return 1;
  for (u32 i = 0;; ++i) {
    u8 ca = g.Read<u8>(a + i);
    u8 cb = g.Read<u8>(b + i);
    if (fold) {
      ca = Fold(ca);
      cb = Fold(cb);
    }
    if (ca == 0 || ca != cb) return static_cast<s32>(ca) - static_cast<s32>(cb);
    // A count of 0 means no limit. The test follows the comparison, so the last counted character
    // still matters: "abcd" and "abcx" are equal for count 3 and differ for count 4.
    if (count != 0 && i + 1 >= count) return 0;
  }
}
GUEST_FUNCTION(0x82093208, StrCompareN);

s32 StrParseInt(Guest& g, u32 text) { return ParseInt<u8>(g, text); }
GUEST_FUNCTION(0x820963F0, StrParseInt);

s32 WStrParseInt(Guest& g, u32 text) { return ParseInt<u16>(g, text); }
GUEST_FUNCTION(0x82096498, WStrParseInt);

float WStrParseFloat(Guest& g, u32 text) {
  GuestFrame frame(g, kFormatRoom);
  const u32 narrow = frame.Locals();
  u32 n = 0;
  if (text != 0) {
    // Takes at most 254 characters, so the terminator written after the loop lands at index 254 at
    // the latest, inside the local buffer. A null text reaches the parser as an empty one.
    for (; n < 254; ++n) {
      const u8 c = static_cast<u8>(g.Read<u16>(text + 2 * n));
      if (c == 0) break;
      g.Write<u8>(narrow + n, c);
    }
  }
  g.Write<u8>(narrow + n, 0);
  return static_cast<float>(g.Call(guest::console::routine::TextToDouble, narrow));
}
GUEST_FUNCTION(0x82096548, WStrParseFloat);

// The digits come from the magnitude as an unsigned value, so that the most
// negative value, whose negation does not fit, reads as itself.
s32 IntToWStr(Guest& g, s32 value, u32 buffer) {
  u32 out = buffer;
  u32 magnitude = static_cast<u32>(value);
  if (value < 0) {
    g.Write<u16>(out, '-');
    out += 2;
    magnitude = 0u - magnitude;
  }
  const u32 digits = out;
  // Digits come out lowest first, and the loop body runs at least once so that 0 prints as "0".
  do {
    g.Write<u16>(out, static_cast<u16>('0' + magnitude % 10));
    out += 2;
    magnitude /= 10;
  } while (magnitude != 0);
  g.Write<u16>(out, 0);
  // Reverses the digits in place, leaving the sign alone: -120 is first stored as "-021". The
  // return value counts units without the terminator, 4 here. The longest result needs 12 units
  // with its terminator.
  for (u32 lo = digits, hi = out - 2; lo < hi; lo += 2, hi -= 2) {
    const u16 a = g.Read<u16>(lo);
    g.Write<u16>(lo, g.Read<u16>(hi));
    g.Write<u16>(hi, a);
  }
  return static_cast<s32>((out - buffer) / 2);
}
GUEST_FUNCTION(0x82092C68, IntToWStr);

// ---------------------------------------------------------------------------
// Text builder

u32 WTextBuilder::Init(Guest& g, Ptr<WTextBuilder> builder, u32 buffer, u32 room) {
  g[builder].cursor = buffer;
  // The room is in units and end is one past the last: room 16 at 0x1000 gives 0x1020. The buffer
  // itself isn't touched, so text already in it can be continued after SeekEnd.
  g[builder].end = buffer + 2 * room;
  return g[builder].end;
}
GUEST_FUNCTION(0x82092A00, WTextBuilder::Init);

void WTextBuilder::PutChar(Guest& g, Ptr<WTextBuilder> builder, u16 unit) {
  WTextBuilder& b = g[builder];
  // The last unit is reserved for the terminator, so a room of 4 takes three characters; further
  // ones are dropped without notice.
  if (b.cursor < b.end - 2) {
    g.Write<u16>(b.cursor, unit);
    b.cursor = b.cursor + 2;
  }
  // The cursor stays on the terminator, which lets the next put overwrite it and join the texts.
  g.Write<u16>(b.cursor, 0);
}
GUEST_FUNCTION(0x82092A68, WTextBuilder::PutChar);

void WTextBuilder::PutString(Guest& g, Ptr<WTextBuilder> builder, u32 text) {
  if (text == 0) return;
  WTextBuilder& b = g[builder];
  for (u32 i = 0;; ++i) {
    const u16 unit = g.Read<u16>(text + 2 * i);
    // Stops at the end of the text or of the room, whichever comes first, so a long text is cut
    // and still terminated below.
    if (unit == 0 || !(b.cursor < b.end - 2)) break;
    g.Write<u16>(b.cursor, unit);
    b.cursor = b.cursor + 2;
  }
  g.Write<u16>(b.cursor, 0);
}
GUEST_FUNCTION(0x82092A18, WTextBuilder::PutString);

// Walks forward from the cursor, not from the buffer's start. If no terminator is found, it stops
// on the last unit and makes that one the terminator.
void WTextBuilder::SeekEnd(Guest& g, Ptr<WTextBuilder> builder) {
  WTextBuilder& b = g[builder];
  while (b.cursor < b.end - 2 && g.Read<u16>(b.cursor) != 0) b.cursor = b.cursor + 2;
  g.Write<u16>(b.cursor, 0);
}
GUEST_FUNCTION(0x82092AA0, WTextBuilder::SeekEnd);

// ---------------------------------------------------------------------------
// Heap-owned text

namespace {

// The heap is looked up by heap_of and may be found through another pointer than the block to
// free. When no heap owns that pointer, nothing is freed.
void FreeInOwningHeap(Guest& g, u32 heap_of, u32 block) {
  if (const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, heap_of)) {
    g.CallVirtual(g.At<Heap>(heap).arena, kArenaSlotFree, block);
  }
}

}  // namespace

bool HeapString::Set(Guest& g, Ptr<HeapString> holder, u32 text) {
  if (const u32 held = g[holder].text) {
    // The held text is freed before the new one is read, so text must not point into it. Clearing
    // the field keeps the early returns below from leaving a freed address in the holder.
    FreeInOwningHeap(g, held, held);
    g[holder].text = 0;
  }
  // Empty text is represented by a null field and counts as success, with no allocation.
  if (NullOrEmpty<u8>(g, text)) return true;
  // The copy is taken from the heap that contains the holder, which is why Destroy can find the
  // heap by the holder's address. A holder outside all heaps can't store text, and Set returns
  // false.
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, holder.address);
  if (heap == 0) return false;
  const u32 size = StrLen(g, text) + 1;
  const u32 copy = g.CallVirtual<u32>(g.At<Heap>(heap).arena, kArenaSlotAlloc, size, 0u, 0u, 0u);
  g[holder].text = copy;
  if (copy == 0) return false;
  StrCpy(g, copy, text);
  return true;
}
GUEST_FUNCTION(0x820967F8, HeapString::Set);

void HeapString::Destroy(Guest& g, Ptr<HeapString> holder) {
  g[holder].vtable = guest::core::title::kHeapStringVtable;
  // Frees the text alone, not the holder's own memory. The field is cleared afterwards, so a
  // second Destroy frees nothing.
  if (const u32 held = g[holder].text) FreeInOwningHeap(g, holder.address, held);
  g[holder].text = 0;
}
GUEST_FUNCTION(0x82096790, HeapString::Destroy);

}  // namespace corvale::guest::core
