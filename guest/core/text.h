#pragma once

#include "guest/kit/kit.h"

// The title's text routines: formatting into fixed buffers, lengths, copies,
// narrow/wide conversions, comparisons with optional case folding, decimal
// parsing, the wide text builder and the heap-owned text holder; the text
// cursor that reads structured text token by token; the list selection model
// and the ring broadcasts. Narrow text is NUL-terminated bytes, wide text
// NUL-terminated big-endian 16-bit code units.
namespace corvale::guest::core {

// ---------------------------------------------------------------------------
// Strings and formatting

inline constexpr u32 kFormatRoom = 256;
inline constexpr u32 kWideFormatRoom = 4096;

// Builds wide text into a buffer, always keeping room for the terminator.
struct WTextBuilder {
  be<u32> cursor;  // next code unit to write
  be<u32> end;     // just past the buffer

  static u32 Init(Guest& g, Ptr<WTextBuilder> builder, u32 buffer, u32 room);
  static void PutChar(Guest& g, Ptr<WTextBuilder> builder, u16 unit);
  static void PutString(Guest& g, Ptr<WTextBuilder> builder, u32 text);
  static void SeekEnd(Guest& g, Ptr<WTextBuilder> builder);
};
GUEST_SIZE(WTextBuilder, 8);
GUEST_OFFSET(WTextBuilder, end, 4);

// A heap-owned copy of a narrow text, held by an object; the copy lives in
// the heap that holds the object.
struct HeapString {
  be<u32> vtable;
  be<u32> unused[2];
  be<u32> text;  // heap copy, 0 = none

  static bool Set(Guest& g, Ptr<HeapString> holder, u32 text);
  static void Destroy(Guest& g, Ptr<HeapString> holder);
};
GUEST_OFFSET(HeapString, text, 12);

// Variadic formatters (raw bodies: buffer, format, then the arguments).
void StrFormat(PPCContext& ctx, u8* base);
void StrFormat256(PPCContext& ctx, u8* base);
void WStrFormat256(PPCContext& ctx, u8* base);
void WStrFormat4096(PPCContext& ctx, u8* base);
void StrFormatAlt(PPCContext& ctx, u8* base);
void StrCatFormat(PPCContext& ctx, u8* base);
void StrCatFormat256(PPCContext& ctx, u8* base);

// Formats into a 256-byte buffer from an argument list: at most 255
// characters and a terminator; a null format leaves an empty text.
u32 FormatInto256(Guest& g, u32 buffer, u32 format, u32 list);

u32 StrLen(Guest& g, u32 text);
u32 WStrLen(Guest& g, u32 text);
u32 StrCpy(Guest& g, u32 dst, u32 src);
u32 WStrCpy(Guest& g, u32 dst, u32 src);
u32 StrCat(Guest& g, u32 dst, u32 src);
u32 WStrCat(Guest& g, u32 dst, u32 src);
u32 WStrToStr(Guest& g, u32 dst, u32 src);
u32 StrToWStr(Guest& g, u32 dst, u32 src);
void StrCopyBounded(Guest& g, u32 dst, u32 src, s32 room);
void WStrCopyBounded(Guest& g, u32 dst, u32 src, s32 room);
void WStrToStrBounded(Guest& g, u32 dst, u32 src, s32 room);
void StrToWStrBounded(Guest& g, u32 dst, u32 src, s32 room);
s32 StrCompare(Guest& g, u32 a, u32 b, bool fold);
s32 WStrCompare(Guest& g, u32 a, u32 b, bool fold);
s32 StrCompareN(Guest& g, u32 a, u32 b, u32 count, bool fold);
s32 StrParseInt(Guest& g, u32 text);
s32 WStrParseInt(Guest& g, u32 text);
float WStrParseFloat(Guest& g, u32 text);
s32 IntToWStr(Guest& g, s32 value, u32 buffer);

// ---------------------------------------------------------------------------
// Text cursor

struct TextCursor {
  u8 fold;  // MatchWord folds 'A'-'Z' on both sides
  u8 pad[3];
  be<u32> position;  // current character (byte or code unit)

  static void SkipSet(Guest& g, Ptr<TextCursor> c, u32 set);
  static void SkipSetW(Guest& g, Ptr<TextCursor> c, u32 set);
  static bool MatchWord(Guest& g, Ptr<TextCursor> c, u32 word, u32 skip, bool anchored);
  static u32 FindAnyOf(Guest& g, Ptr<TextCursor> c, u32 set, u32 skip);
  static u32 FindAnyOfW(Guest& g, Ptr<TextCursor> c, u32 set, u32 skip);
  static u32 ReadToken(Guest& g, Ptr<TextCursor> c, u32 buffer, s32 room, u32 delimiters, u32 skip);
  static u32 ReadTokenW(Guest& g, Ptr<TextCursor> c, u32 buffer, s32 room, u32 delimiters, u32 skip);
  static void ReadMarkupText(Guest& g, u32 object, Ptr<TextCursor> c, u32 buffer, s32 room, u32 mode);
};
GUEST_SIZE(TextCursor, 8);
GUEST_OFFSET(TextCursor, position, 4);

// ---------------------------------------------------------------------------
// List selection: the selection fields of a scrolling list object.

struct ListSelection {
  be<u32> vtable;
  be<u32> list_fields[3];  // the list class's own
  u8 active;
  u8 pad[3];
  be<s32> selection;  // -1 = none
  be<s32> top;        // first visible row, -1 = none
  be<s32> count;
  be<s32> page;  // visible rows

  static void Select(Guest& g, Ptr<ListSelection> list, s32 index);
  static void RemoveItem(PPCContext& ctx, u8* base);
  static void OnItemAdded(Guest& g, Ptr<ListSelection> list);
  static void Activate(Guest& g, Ptr<ListSelection> list);
  static void Deactivate(Guest& g, Ptr<ListSelection> list);
  static void Clear(Guest& g, Ptr<ListSelection> list);
};
GUEST_SIZE(ListSelection, 36);
GUEST_OFFSET(ListSelection, active, 16);
GUEST_OFFSET(ListSelection, selection, 20);
GUEST_OFFSET(ListSelection, top, 24);
GUEST_OFFSET(ListSelection, count, 28);
GUEST_OFFSET(ListSelection, page, 32);

inline constexpr u32 kListSlotRemoveItem = 16;

// Ring broadcasts: a holder's first member, members linked through +12.
inline constexpr u32 kRingMemberNextOffset = 12;
void RingBroadcastSlot18(Guest& g, u32 holder, u32 argument);
void RingBroadcastSlot20(Guest& g, u32 holder);

// Whether the text table (a text document) holds the text as an entry whose
// word +4 (its kind) is 1, an attribute: the document's attribute-path query.
bool TextTableHasFlaggedEntry(Guest& g, u32 table, u32 text);

}  // namespace corvale::guest::core
