// Class113: a small op with a switch word, a counted text and a counted
// array of three owned elements, created disabled. Construction, the colour
// query, the sized pass, the walk, the describe text, the state code and the
// copy.
#include "guest/core/objects.h"
#include "guest/render/routines.h"
#include "guest/script/oplike/oplike.h"
#include "guest/script/oplike/op_parts.h"
#include "guest/script/oplike/routines.h"
#include "guest/script/oplike/title_data.h"

namespace corvale::guest::script::oplike {

namespace {

namespace mem = members;

constexpr u32 kSwitch = 12, kText = 16, kArray = 20, kSelf = 24;
constexpr u32 kSlots = 3;
constexpr u32 kCountMask = 0x3FFFFFFF;  // a byte array's count; the top two bits are flags

// The element array's count (0 without an array) and its entry i.
u32 ArrayCount(Guest& g, u32 op) {
  const u32 data = g.Read<u32>(op + kArray);
  return data != 0 ? g.Read<u32>(data - 4) : 0;
}
u32 Entry(Guest& g, u32 op, u32 i) { return g.Read<u32>(g.Read<u32>(op + kArray) + 4 * i); }

// The byte count of the text at +16, 0 without one.
u32 StoredTextCount(Guest& g, u32 op) {
  const u32 data = g.Read<u32>(op + kText);
  return data != 0 ? g.Read<u32>(data - 4) & kCountMask : 0;
}

// Appends the text of +16, at most its counted bytes (a text whose bytes
// hold no terminator ends with the array), or the empty text without one.
void AppendStoredText(Guest& g, u32 op, u32 text) {
  const u32 count = StoredTextCount(g, op);
  if (count == 0) {
    g.Call(guest::core::routine::StrCat, text, guest::core::title::kEmptyText);
    return;
  }
  const u32 data = g.Read<u32>(op + kText);
  u32 end = text;
  while (g.Read<u8>(end) != 0) ++end;
  for (u32 i = 0; i < count; ++i) {
    const u8 c = g.Read<u8>(data + i);
    if (c == 0) break;
    g.Write<u8>(end++, c);
  }
  g.Write<u8>(end, 0);
}

}  // namespace

u32 Class113Construct(Guest& g, u32 op, u32 owner) {
  g.Write<u32>(op + 4, owner);
  g.Write<u32>(op + mem::kFlagsOffset, 0);
  g.Write<u32>(op, title::kClass113Vtable);
  for (const u32 at : {kSwitch, kText, kArray}) g.Write<u32>(op + at, 0);
  g.Write<u32>(op + kSelf, op);
  g.Call(guest::core::routine::ResizeOwnedPtrArray, Ptr<core::OwnedPtrArray>(op + kArray), kSlots);
  g.Write<u32>(op + mem::kFlagsOffset, g.Read<u32>(op + mem::kFlagsOffset) | 1);
  return op;
}
GUEST_FUNCTION(0x821ECDE0, Class113Construct);

// Whatever the op holds: the bytes 255, 0, 128, 0.
void Class113GetColour(Guest& g, u32 result, u32 /*op*/) { g.Write<u32>(result, 0xFF008000); }

// Neither the text nor the switch is stored (the text's trace takes the
// member's address, the reader second); then each slot of the array, an
// empty one loading nothing (no slot past its count).
void Class113LoadSized(Guest& g, u32 op, u32 stream) {
  GuestFrame frame(g, 32);
  const u32 reader = frame.Locals();
  g.Call(guest::core::routine::ChunkReaderBeginSized, reader, stream, 1u);
  g.Call(guest::script::routine::ScriptOpLoadSizedBase, op, stream);
  g.Call(guest::script::routine::TraceTwoValues, op + kText, reader);
  g.Call(guest::script::routine::EmptyHook, reader, g.Read<u32>(op + kSwitch));
  for (u32 i = 0; i < kSlots && i < ArrayCount(g, op); ++i) {
    g.Call(guest::core::routine::LoadPolymorphicObject, reader, Entry(g, op, i));
  }
  g.Call(guest::core::routine::ChunkReaderEndSized, reader);
}

// The op itself, then every non-zero slot of the array (read again for
// each slot; array slots carry no tag).
void Class113VisitMembers(Guest& g, u32 op, u32 mask, u32 parent, u32 callback, u32 user, u32 extra) {
  if (callback != 0) g.CallAt(callback, parent, op, user);
  const mem::VisitCall call{mask, callback, user, extra};
  for (u32 i = 0; i < ArrayCount(g, op); ++i) {
    if (const u32 element = Entry(g, op, i); element != 0) mem::VisitTarget(g, op, element, call);
  }
}

// The long form (switch set): lead texts, the text or the empty text, the
// quote and the first entry's marker; the short form: the disabled marker
// for an enabled op, then the text or the empty text.
void Class113Describe(Guest& g, u32 op, u32 text) {
  auto cat = [&](u32 t) { g.Call(guest::core::routine::StrCat, text, t); };
  if (g.Read<u32>(op + kSwitch) != 0) {
    cat(guest::core::title::kLanguageUnknownText);
    cat(title::kClass113LongText);
    AppendStoredText(g, op, text);
    cat(guest::core::title::kPathFilterQuote);
    cat(ArrayCount(g, op) != 0 && Entry(g, op, 0) != 0 ? guest::script::title::kChildSeparator
                                                        : guest::script::title::kCloseText);
    return;
  }
  if ((g.Read<u32>(op + mem::kFlagsOffset) & 1) == 0) cat(guest::script::title::kDisabledMarker);
  AppendStoredText(g, op, text);
}
GUEST_FUNCTION(0x821ECE60, Class113Describe);

u32 Class113QueryStateCode(Guest& g, u32 op) {
  return g.Read<u32>(op + kSwitch) != 0 && ArrayCount(g, op) != 0 && Entry(g, op, 0) != 0 ? 10 : 8;
}
GUEST_FUNCTION(0x821ECF98, Class113QueryStateCode);

// +24 (the op's own address) stays.
u32 Class113CopyFrom(Guest& g, u32 op, u32 source) {
  const u32 flags = g.Read<u32>(op + mem::kFlagsOffset);
  g.Write<u32>(op + mem::kFlagsOffset,
               (flags & ~mem::kCopiedFlagBits) | (g.Read<u32>(source + mem::kFlagsOffset) & mem::kCopiedFlagBits));
  g.Write<u32>(op + kSwitch, g.Read<u32>(source + kSwitch));
  g.Call(guest::render::routine::ByteArrayAssign, op + kText, source + kText);
  g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(op + kArray),
         Ptr<core::OwnedPtrArray>(source + kArray));
  return op;
}
GUEST_FUNCTION(0x821ED158, Class113CopyFrom);

}  // namespace corvale::guest::script::oplike
