// Text references (a text-table entry named by handle and key, or a literal
// text of the element's own), the live pair of an element's embedded one,
// and the text slots that a handle selects in the holder's two lists of text
// tables.
#include <utility>

#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/log_once.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {

namespace {

using core::HandleRef;

// TextRef: {handle, key} of a table entry at +8, the literal text at +16.
constexpr u32 kRefPair = 8;
constexpr u32 kRefLiteral = 16;
constexpr u32 kEntryText = 24;
constexpr u32 kEmbeddedTextRef = 304;

// Text slots: the holder's table arrays, parallel to the current session's
// two lists of objects (each object's handle at +8).
constexpr u32 kFirstTables = 564;
constexpr u32 kSecondTables = 572;
constexpr u32 kSessionListRecord = 6272;
constexpr u32 kFirstList = 16;
constexpr u32 kSecondList = 36;
constexpr u32 kListedHandle = 8;
constexpr u32 kSlotBytes = 512;
constexpr s32 kSlotCharacters = 256;  // the terminator included
constexpr u32 kPartSlot = 52;         // the slot in the target part's word

}  // namespace

// The entry's text (the title's default name when the entry has none); for a
// live table without the entry, the title's default argument text; else the
// literal when it holds a character; else no text.
u32 TextRefGetText(Guest& g, u32 record) {
  if (const u32 entry = g.Call(guest::script::routine::ObjectHandleTableResolveTyped, Ptr<HandleRef>(record + kRefPair), 0)) {
    const u32 text = g.Read<u32>(entry + kEntryText);
    return text != 0 ? text : guest::script::title::kDefaultName;
  }
  if (core::ResolveHandle(g, g.Read<u32>(record + kRefPair)) != 0) return guest::script::title::kDefaultArgumentText;
  const u32 literal = g.Read<u32>(record + kRefLiteral);
  return CountedArrayCount(g, literal) != 0 ? literal : 0;
}
GUEST_FUNCTION(0x8219C750, TextRefGetText);

// The same over the text reference embedded at +304 of an element.
u32 GetTargetPointerOrDefault(Guest& g, u32 element) { return TextRefGetText(g, element + kEmbeddedTextRef); }
GUEST_FUNCTION(0x8219C608, GetTargetPointerOrDefault);

// (target, out): the pair at +312 when its handle names a live object, else
// two zero words.
void GetTargetHandlePair(Guest& g, u32 target, u32 out) {
  const bool resolves = core::ResolveHandle(g, g.Read<u32>(target + kEmbeddedTextRef + kRefPair)) != 0;
  g.Write<u64>(out, resolves ? g.Read<u64>(target + kEmbeddedTextRef + kRefPair) : 0);
}
GUEST_FUNCTION(0x8219C6E8, GetTargetHandlePair);

namespace {

// The table of the holder's array whose object in the session's list at the
// same index carries the handle: the first list first, the second only when
// the first has none. Without a session, a list or a table: 0.
u32 FindSlotTable(Guest& g, u32 holder, u32 handle) {
  const u32 session = g.Read<u32>(guest::core::title::kCurrentSession);
  if (session == 0) return 0;
  for (const auto& [tables_at, list_at] : {std::pair{kFirstTables, kFirstList}, std::pair{kSecondTables, kSecondList}}) {
    const u32 list = g.Read<u32>(session + kSessionListRecord + list_at);
    if (list == 0) continue;
    const u32 tables = g.Read<u32>(holder + tables_at);
    for (u32 i = 0; i < CountedArrayCount(g, tables); ++i) {
      const u32 listed = g.Read<u32>(list + 4 * i);
      if (listed != 0 && g.Read<u32>(listed + kListedHandle) == handle) return g.Read<u32>(tables + 4 * i);
    }
  }
  return 0;
}

}  // namespace

// (holder, handle record, buffer, its size in characters): the slot that
// the handle's target key names, copied out within the buffer's size.
void ReadHandleTextSlot(Guest& g, u32 holder, u32 handle_record, u32 buffer, s32 size) {
  const s32 slot = g.Call(guest::world::routine::ObjectHandleTargetKeyOffset, Ptr<HandleRef>(handle_record), 0);
  if (slot < 0) return;
  const u32 table = FindSlotTable(g, holder, g.Read<u32>(handle_record));
  if (table == 0) return;
  g.Call(guest::core::routine::WStrCopyBounded, buffer, table + kSlotBytes * static_cast<u32>(slot), size);
}
GUEST_FUNCTION(0x821A34E0, ReadHandleTextSlot);

// (holder, handle record, text): the text into the slot of the handle's
// target part. A slot holds 256 characters with the terminator: a longer
// text is cut there (logged) rather than written over the next slot.
void WriteHandleTextSlot(Guest& g, u32 holder, u32 handle_record, u32 text) {
  const u32 part = g.Call(guest::core::routine::HandleRefGetPart, Ptr<HandleRef>(handle_record), 0);
  if (part == 0) return;
  const u32 slot = g.Read<u32>(part + kPartSlot) & 0xFFFF;
  const u32 table = FindSlotTable(g, holder, g.Read<u32>(handle_record));
  if (table == 0) return;
  if (text != 0 && g.Call(guest::core::routine::WStrLen, text) >= static_cast<u32>(kSlotCharacters)) {
    GUEST_LOG_ONCE(kWarning, "corvale: a text longer than its slot was cut to the slot's 255 characters");
  }
  g.Call(guest::core::routine::WStrCopyBounded, table + kSlotBytes * slot, text, kSlotCharacters);
}
GUEST_FUNCTION(0x821A3618, WriteHandleTextSlot);

}  // namespace corvale::guest::script
