// Keyed children of a container, objects of one class in a slot record's
// lists, float cells of a key table and key pairs on a handle's target.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/log_once.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::keys {

namespace {

constexpr u32 kKeyTableHandle = 88;
constexpr u32 kChildren = 732;        // of a container
constexpr u32 kChildKeyRecord = 8;    // of a child: +8 key word a, +12 key word b
constexpr u32 kSlotRecord = 868;      // of a slot-record holder
constexpr u32 kSlotCount = 1;         // s8, of the slot record
constexpr u32 kSlotHandles = 120;     // of the slot record
constexpr s32 kSlotRecordHandles = 20;  // room of the 200-byte record from +120
constexpr u32 kListHandles = 116;     // of a slot's list object
constexpr u32 kTableRows = 152;       // of a key table: rows {+8 key, +12 floats}
constexpr u32 kRowFloats = 12;
constexpr u32 kPairKeys = 176;        // of a key table: 8-byte {handle, second word}

bool IsKind(Guest& g, u32 object, u32 type) { return (g.Call(guest::core::routine::IsKindOf, object, type) & 0xFF) != 0; }

}  // namespace

// (container, key record, after, type) -> the first child after `after` (or
// from the first child when it is 0) whose key record matches {a, b} (b = 0
// matches any second word) and that is of the type (0: Class261); 0 for the
// key {0, 0}, at the list's end, or when `after` is not listed. A child
// without a key record is passed over.
u32 AcquireDefaultObject(Guest& g, u32 container, u32 key, u32 after, u32 type) {
  if (type == 0) type = g.Call(routine::Class261GetType);
  const u32 a = g.Read<u32>(key);
  const u32 b = g.Read<u32>(key + 4);
  if (a == 0 && b == 0) return 0;
  bool started = after == 0;
  for (s32 i = 0;; ++i) {
    const u32 children = g.Read<u32>(container + kChildren);
    if (i >= static_cast<s32>(CountedArrayWord(g, children))) return 0;
    const u32 child = g.Read<u32>(children + 4 * static_cast<u32>(i));
    if (child == 0) continue;
    if (!started) {
      started = child == after;
      continue;
    }
    const u32 record = g.Read<u32>(child + kChildKeyRecord);
    if (record == 0) continue;
    if (g.Read<u32>(record + 8) != a || (b != 0 && g.Read<u32>(record + 12) != b)) continue;
    if (IsKind(g, child, type)) return child;
  }
}

// (holder) -> how many live objects of class 717 the lists of the holder's
// slot record name. The slot count byte is taken up to the 20 handles that
// the record (the holder's 200-byte scan record) holds from +120; no record
// counts 0.
u32 CountKindInSlotLists(Guest& g, u32 holder) {
  u32 count = 0;
  for (s32 k = 0;; ++k) {
    const u32 record = g.Read<u32>(holder + kSlotRecord);
    if (record == 0) return count;
    const s32 slots = g.Read<s8>(record + kSlotCount);
    if (k >= slots) return count;
    if (k >= kSlotRecordHandles) {
      GUEST_LOG_ONCE(kWarning, "corvale: a slot record counts more than the {} handles it holds", kSlotRecordHandles);
      return count;
    }
    const u32 list = core::ResolveHandle(g, g.Read<u32>(record + kSlotHandles + 4 * static_cast<u32>(k)));
    if (list == 0) continue;
    const u32 handles = g.Read<u32>(list + kListHandles);
    for (u32 i = 0; i < CountedArrayCount(g, handles); ++i) {
      const u32 object = core::ResolveHandle(g, g.Read<u32>(handles + 4 * i));
      if (object != 0 && IsKind(g, object, g.Call(routine::Class717GetType))) ++count;
    }
  }
}

// (client, key record) -> the float of the client's key table in the row of
// key word a and the key's column, or the title's zero float when the key has
// no cell. A row without float values is no cell.
float LookupTableFloat(Guest& g, u32 client, u32 key) {
  GuestFrame frame(g, 8);
  g.Call(routine::FindRecordKeyA, client, key, 1u, frame.Locals(), frame.Locals() + 4);
  const s32 row = g.Read<s32>(frame.Locals());
  const s32 column = g.Read<s32>(frame.Locals() + 4);
  const u32 table = core::ResolveHandle(g, g.Read<u32>(client + kKeyTableHandle));
  if (column < 0 || row < 0 || table == 0) return g.Read<float>(guest::core::title::kFloatZero);
  const u32 record = g.Read<u32>(g.Read<u32>(table + kTableRows) + 4 * static_cast<u32>(row));
  const u32 floats = record != 0 ? g.Read<u32>(record + kRowFloats) : 0;
  if (floats == 0) return g.Read<float>(guest::core::title::kFloatZero);
  return g.Read<float>(floats + 4 * static_cast<u32>(column));
}

// (table, key record) -> whether the key's handle passes its target test and
// the key's two words are one of the table's pair keys.
u32 HasPairKeyInTable(Guest& g, u32 table, u32 key) {
  if ((g.Call(guest::core::routine::HandleRefHasPart, Ptr<core::HandleRef>(key), 0) & 0xFF) == 0) return 0;
  const u32 pairs = g.Read<u32>(table + kPairKeys);
  for (u32 i = 0; i < CountedArrayCount(g, pairs); ++i) {
    const u32 pair = pairs + 8 * i;
    if (g.Read<u32>(pair) == g.Read<u32>(key) && g.Read<u32>(pair + 4) == g.Read<u32>(key + 4)) return 1;
  }
  return 0;
}

// (client, key record) -> HasPairKeyInTable on the client's key table, 0
// without one.
u32 TestKeyOnHandleTarget(Guest& g, u32 client, u32 key) {
  const u32 table = core::ResolveHandle(g, g.Read<u32>(client + kKeyTableHandle));
  if (table == 0) return 0;
  return g.Call(guest::script::routine::HasHandlePair, table, key);
}

GUEST_FUNCTION(0x821F4E08, AcquireDefaultObject);
GUEST_FUNCTION(0x821F4F38, CountKindInSlotLists);
GUEST_FUNCTION(0x821F4D80, LookupTableFloat);
GUEST_FUNCTION(0x821F4D18, TestKeyOnHandleTarget);  // GroupHasHandlePair
GUEST_FUNCTION(0x821BADC8, HasPairKeyInTable);      // HasHandlePair

}  // namespace corvale::guest::script::keys
