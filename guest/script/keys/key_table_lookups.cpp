// Key-table lookups of handle-linked objects: an object names its key table
// by the handle at +88; these answer whether a key is in one of the table's
// four key sets, at which index it sits (with the key's own offset), and
// which objects the caller links to a word key B.
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/keys/key_tables.h"
#include "guest/script/keys/routines.h"
#include "guest/script/routines.h"
#include "guest/script/selected_entry.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::keys {

namespace {

constexpr u32 kKeyTableHandle = 88;
// (only for GetKeyedObjects) the caller's per-key handle arrays.
constexpr u32 kKeyedHandles = 764;
// A key table's nested table of handles: a counted array of rows, one per
// word key B, each a counted array of handles.
constexpr u32 kNestedTable = 180;
// The key table's counted array of pointers to pair-key records.
constexpr u32 kPairKeyRecords = 132;

using Search = s32 (*)(Guest&, u32, u32);

// The key table's own searches: record sets compare the record's +8 word
// (counts taken whole), word sets the element (low 30 bits of the count).
s32 SearchWordKeysB(Guest& g, u32 table, u32 key) { return g.Call(guest::script::routine::FindWordIndexInArray, table, key); }

u32 KeyTable(const Guest& g, u32 object) { return core::ResolveHandle(g, g.Read<u32>(object + kKeyTableHandle)); }

template <Search search>
u32 HasKey(Guest& g, u32 object, u32 key) {
  const u32 table = KeyTable(g, object);
  return table != 0 && search(g, table, key) >= 0 ? 1 : 0;
}

// Writes the key's index in the table (or -1; a table of 0 has no keys) and,
// for a found key, the key record's offset (-1 when its handle no longer
// resolves or fails its test).
template <Search search>
void FindKeyInTable(Guest& g, u32 table, u32 key_record, u32 index_out, u32 offset_out) {
  const s32 index = table != 0 ? search(g, table, g.Read<u32>(key_record)) : -1;
  g.Write<s32>(index_out, index);
  g.Write<s32>(offset_out,
               index >= 0 ? g.Call(guest::world::routine::ObjectHandleTargetKeyOffset, Ptr<core::HandleRef>(key_record), 0) : -1);
}

// The same through the object's key table.
template <Search search>
void FindKey(Guest& g, u32 object, u32 key_record, u32, u32 index_out, u32 offset_out) {
  FindKeyInTable<search>(g, KeyTable(g, object), key_record, index_out, offset_out);
}

constexpr auto HasRecordKeyA = &HasKey<flow::FindEntryIndexByIdA>;
constexpr auto HasRecordKeyB = &HasKey<flow::FindEntryIndexByIdB>;
constexpr auto HasWordKeyA = &HasKey<flow::FindValueIndexA>;
constexpr auto HasWordKeyB = &HasKey<SearchWordKeysB>;
constexpr auto FindRecordKeyA = &FindKey<flow::FindEntryIndexByIdA>;
constexpr auto FindRecordKeyB = &FindKey<flow::FindEntryIndexByIdB>;
constexpr auto FindWordKeyA = &FindKey<flow::FindValueIndexA>;
constexpr auto FindWordKeyB = &FindKey<SearchWordKeysB>;

}  // namespace

// (object, key record, ignored word, index out, offset out): the object's
// own word keys B searched as GetInstanceKey searches its key table's.
void FindWordKeyBInObject(Guest& g, u32 object, u32 key_record, u32, u32 index_out, u32 offset_out) {
  FindKeyInTable<SearchWordKeysB>(g, object, key_record, index_out, offset_out);
}

// (object, key, capacity, out) -> the number of objects written: for each of
// the caller's handles of the key (its +764 array at the key's index), the live
// object, else the key table's default for that place, else 0. A missing +764
// array, or one too short for the key's index, gives the key no handles (the
// title relies on every caller holding an entry per key); a negative
// capacity writes nothing.
s32 GetKeyedObjects(Guest& g, u32 object, u32 key, s32 capacity, u32 out) {
  const u32 table = KeyTable(g, object);
  if (table == 0) return 0;
  const s32 index = SearchWordKeysB(g, table, key);
  if (index < 0) return 0;
  const u32 per_key = g.Read<u32>(object + kKeyedHandles);
  if (per_key == 0 || static_cast<u32>(index) >= CountedArrayCount(g, per_key)) return 0;
  const u32 handles = g.Read<u32>(per_key + 4 * static_cast<u32>(index));
  const s32 count = static_cast<s32>(CountedArrayCount(g, handles));
  const s32 n = count < capacity ? count : capacity;
  for (s32 i = 0; i < n; ++i) {
    u32 found = core::ResolveHandle(g, g.Read<u32>(handles + 4 * static_cast<u32>(i)));
    if (found == 0) found = g.Call(routine::ResolveHandleInNestedTable, table, index, i);
    g.Write<u32>(out + 4 * static_cast<u32>(i), found);
  }
  return n > 0 ? n : 0;
}

GUEST_FUNCTION(0x821B83E8, HasRecordKeyA);
GUEST_FUNCTION(0x821B8478, FindRecordKeyA);
GUEST_FUNCTION(0x821B8518, HasRecordKeyB);
GUEST_FUNCTION(0x821B85A8, FindRecordKeyB);
GUEST_FUNCTION(0x821B8648, HasWordKeyA);
GUEST_FUNCTION(0x821B86D8, FindWordKeyA);
GUEST_FUNCTION(0x821B8778, FindWordKeyB);  // GetInstanceKey
GUEST_FUNCTION(0x821BAD70, FindWordKeyBInObject);  // GetMemberKey
// (object, key, capacity, out) -> the number of objects written: the same
// gather with the object as its own key table, which has no per-key handle
// arrays of a caller: each object is the one at the key's row of the
// object's own nested table (+180), 0 for a dead handle. A key that is not
// one of its word keys, or a row past the table, gives none.
s32 GetMemberObjects(Guest& g, u32 object, u32 key, s32 capacity, u32 out) {
  const s32 index = SearchWordKeysB(g, object, key);
  if (index < 0) return 0;
  const u32 rows = g.Read<u32>(object + kNestedTable);
  if (rows == 0 || static_cast<u32>(index) >= CountedArrayCount(g, rows)) return 0;
  const s32 count = static_cast<s32>(CountedArrayCount(g, g.Read<u32>(rows + 4 * static_cast<u32>(index))));
  const s32 n = count < capacity ? count : capacity;
  for (s32 i = 0; i < n; ++i) g.Write<u32>(out + 4 * static_cast<u32>(i), g.Call(routine::ResolveHandleInNestedTable, object, index, i));
  return n > 0 ? n : 0;
}

GUEST_FUNCTION(0x821B8818, HasWordKeyB);   // IsGroupMember
GUEST_FUNCTION(0x821B88A8, GetKeyedObjects);  // GatherMemberInstances
GUEST_FUNCTION(0x8218CDC8, GetMemberObjects);  // LookupMemberEntry

// The pair-key records' count is taken whole, like every record set's.
void SelectByPairKey(Guest& g, u32 object, u32 key_record) {
  const u32 table = KeyTable(g, object);
  if (table == 0) return;
  const u32 first = g.Read<u32>(key_record), second = g.Read<u32>(key_record + 4);
  s32 index = -1;
  if (first != 0 || second != 0) {
    const u32 records = g.Read<u32>(table + kPairKeyRecords);
    const s32 count = records != 0 ? g.Read<s32>(records - 4) : 0;
    for (s32 i = 0; i < count; ++i) {
      const u32 record = g.Read<u32>(records + 4 * static_cast<u32>(i));
      if (record != 0 && g.Read<u32>(record + 8) == first && g.Read<u32>(record + 12) == second) {
        index = i;
        break;
      }
    }
  }
  SelectEntry(g, object, index);
}

}  // namespace corvale::guest::script::keys
