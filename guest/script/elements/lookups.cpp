// Small look-ups of the script layer's typed objects: pair tables (entries
// with two key pairs and an id; with their loads, the pair entry's and the
// pair binding's), handle pairs and per-owner slot tables, the
// cine managers of an object and their presence over a bit stream, element
// arrays over a bit stream, the multi-key ordering predicate, reference
// values and evaluation contexts; the cells of a querying object's own
// two-level table with the linked table object's defaults behind them; and
// the row and column of an element reference in a table object's lists.
#include <algorithm>

#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/fp.h"
#include "guest/kit/guest.h"
#include "guest/script/elements/owned_arrays.h"
#include "guest/script/model/chunk_frames.h"
#include "guest/script/model/model.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script::elements {

namespace {

s32 WholeCount(const Guest& g, u32 data) { return static_cast<s32>(CountedArrayWord(g, data)); }
u32 Element(const Guest& g, u32 data, u32 i) { return g.Read<u32>(data + 4 * i); }

// ===========================================================================
// Pair tables: +48 the counted array of entries, each with its first key
// pair at +8, its second at +16 and its id at +24. The count is the whole
// word.
struct PairEntry {
  u8 pad0[8];
  be<u32> first[2];
  be<u32> second[2];
  be<u32> id;
};
GUEST_OFFSET(PairEntry, first, 8);
GUEST_OFFSET(PairEntry, second, 16);
GUEST_OFFSET(PairEntry, id, 24);

constexpr u32 kPairEntries = 48;

template <typename Visit>
void ForEachPairEntry(Guest& g, u32 table, Visit visit) {
  const u32 data = g.Read<u32>(table + kPairEntries);
  const s32 count = WholeCount(g, data);
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = Element(g, data, static_cast<u32>(i));
    if (entry != 0 && !visit(i, entry, g.At(Ptr<PairEntry>(entry)))) return;
  }
}

}  // namespace

s32 PairTableIndexOfId(Guest& g, u32 table, u32 id) {
  s32 found = -1;
  ForEachPairEntry(g, table, [&](s32 i, u32, const PairEntry& e) {
    if (e.id != id) return true;
    found = i;
    return false;
  });
  return found;
}
GUEST_FUNCTION(0x8217BA98, PairTableIndexOfId);

// (table, key pair address, index address or 0) -> the first entry whose
// first pair is the key, or 0 (the index -1).
u32 PairTableFindByKeyPair(Guest& g, u32 table, u32 key, u32 index_out) {
  const u32 a = g.Read<u32>(key), b = g.Read<u32>(key + 4);
  s32 index = -1;
  u32 found = 0;
  ForEachPairEntry(g, table, [&](s32 i, u32 entry, const PairEntry& e) {
    if (e.first[0] != a || e.first[1] != b) return true;
    index = i;
    found = entry;
    return false;
  });
  if (index_out != 0) g.Write<s32>(index_out, index);
  return found;
}
GUEST_FUNCTION(0x8217CA30, PairTableFindByKeyPair);

// Collects the distinct non-zero key pairs of the entries (first pair, then
// second) into `out` (8-byte pairs) after the *count already there; a new
// pair that finds the output full ends the collection.
void PairTableCollectKeyPairs(Guest& g, u32 table, u32 out, u32 count_at, s32 capacity) {
  ForEachPairEntry(g, table, [&](s32, u32, const PairEntry& e) {
    for (const be<u32>* pair : {e.first, e.second}) {
      const u32 a = pair[0], b = pair[1];
      if (a == 0 && b == 0) continue;
      const s32 count = g.Read<s32>(count_at);
      bool known = false;
      for (s32 k = 0; k < count && !known; ++k) {
        const u32 at = out + 8 * static_cast<u32>(k);
        known = g.Read<u32>(at) == a && g.Read<u32>(at + 4) == b;
      }
      if (known) continue;
      if (count >= capacity) return false;
      g.Write<u32>(out + 8 * static_cast<u32>(count), a);
      g.Write<u32>(out + 8 * static_cast<u32>(count) + 4, b);
      g.Write<s32>(count_at, count + 1);
    }
    return true;
  });
}
GUEST_FUNCTION(0x8217BAF8, PairTableCollectKeyPairs);

// The pair table's loads, chunk and block version 1: its name chunk (an
// empty sized block) as the base, then the owned entry array. The deleting
// destructor deletes the array and holds the root table.
namespace {

using ::corvale::guest::classes::FieldKind;
using ::corvale::guest::classes::LoadField;
using ::corvale::guest::classes::LoadTableRow;

constexpr LoadField kPairTableFields[] = {
    kOwnedArrayField<kPairEntries>,
    kOwnedArraySizedField<kPairEntries>,
};
constexpr LoadTableRow kPairTableLoad{.base_load = AddressOf(guest::core::routine::LoadNameChunk),
                                      .base_sized = AddressOf(guest::script::routine::LoadEmptySizedChunk),
                                      .fields = kPairTableFields};

// The pair binding, version 3: the first pair, the referenced object, the
// first flag, the second pair, the second flag. The sized block passes all
// but the object reference to the trace hook.
constexpr u32 kReadPair = AddressOf(guest::core::routine::ChunkReaderReadU32PairForward);
constexpr LoadField kPairBindingFields[] = {
    {.offset = 8, .kind = FieldKind::kMemberReader, .routine = kReadPair},
    {.offset = 24, .kind = FieldKind::kObjectRef},
    {.offset = 28, .kind = FieldKind::kBool},
    {.offset = 16, .kind = FieldKind::kMemberReader, .routine = kReadPair},
    {.offset = 29, .kind = FieldKind::kBool},
};
constexpr LoadTableRow kPairBindingLoad{.version = 3, .first = 3, .last = 3, .fields = kPairBindingFields};

}  // namespace

GUEST_VERSIONED_LOAD(0x8217BA08, kPairTableLoad);  // PairTable::Load
GUEST_SIZED_LOAD(0x8217C9D0, kPairTableLoad);      // PairTable::LoadSized
GUEST_FUNCTION(0x8217C970, (DeleteWithOwnedArrays<false, kPairEntries>));  // PairTable::Delete
GUEST_SIZED_LOAD(0x8217C848, kPairBindingLoad);    // PairBinding::LoadSized
GUEST_VERSIONED_LOAD(0x8217C8C0, kPairBindingLoad);  // PairBinding::Load

// A pair entry's sized block (version 2) reads nothing: its id, the block's
// version and its two pairs go to the trace hook.
void PairEntryLoadSized(Guest& g, u32 entry, u32 handle) {
  SizedBlock block(g, handle, 2);
  for (const u32 traced : {entry + u32{offsetof(PairEntry, id)}, 2u, entry + u32{offsetof(PairEntry, first)},
                           entry + u32{offsetof(PairEntry, second)}}) {
    g.Call(guest::script::routine::EmptyHook, traced, block.reader());
  }
}
GUEST_FUNCTION(0x8217B988, PairEntryLoadSized);

// ===========================================================================
// Handle pairs and slot tables.

// (out pair, in pair) -> out[1]: the object of in[0] and in[1]'s slot, or
// {0, -1} for a zero or dead handle.
s32 ResolveHandlePair(Guest& g, u32 out, u32 in) {
  const u32 object = core::ResolveHandle(g, g.Read<u32>(in));
  const s32 slot = object != 0 ? static_cast<s32>(g.Read<u32>(in + 4) & 0xFFFF) : -1;
  g.Write<u32>(out, object);
  g.Write<s32>(out + 4, slot);
  return slot;
}
GUEST_FUNCTION(0x8217BF10, ResolveHandlePair);

namespace {

// (owner, key, offset) -> the entry `offset` places after the one in slot
// key & 0xFFFF of the table at owner + Table, when that slot's entry carries
// the whole key at IdWord; else 0. The count is the whole word; a position
// before the array is no entry.
template <u32 Table, u32 IdWord>
u32 SlotEntry(Guest& g, u32 owner, u32 key, s32 offset) {
  if (key == 0) return 0;
  const u32 data = g.Read<u32>(owner + Table);
  const s32 count = WholeCount(g, data);
  const s32 slot = static_cast<s32>(key & 0xFFFF);
  const s32 position = slot + offset;
  if (position < 0 || position >= count || slot >= count) return 0;
  const u32 entry = Element(g, data, static_cast<u32>(slot));
  if (entry == 0 || g.Read<u32>(entry + IdWord) != key) return 0;
  return Element(g, data, static_cast<u32>(position));
}

template <u32 Table, u32 IdWord>
u32 HasSlotEntry(Guest& g, u32 owner, u32 key, s32 offset) {
  return SlotEntry<Table, IdWord>(g, owner, key, offset) != 0 ? 1 : 0;
}

constexpr auto LookupSlotEntry = &SlotEntry<100, 48>;
constexpr auto HasSlotEntryA = &HasSlotEntry<100, 48>;
constexpr auto HasSlotEntryB = &HasSlotEntry<108, 76>;
constexpr auto HasSlotEntryC = &HasSlotEntry<88, 32>;

}  // namespace

GUEST_FUNCTION(0x8217BF70, LookupSlotEntry);
GUEST_FUNCTION(0x8217C000, HasSlotEntryA);
GUEST_FUNCTION(0x8217C138, HasSlotEntryB);
GUEST_FUNCTION(0x8217CC98, HasSlotEntryC);

// ===========================================================================
// Cine managers.

namespace {
constexpr u32 kCineManagerCount = 2;
constexpr u32 kManagerOwnedFlag = 0x10;  // in the manager's flag word +56
constexpr u32 kManagerFlags = 56;
constexpr u32 kObjectLinkedHandle = 116;
constexpr u32 kSyncWrite = 0x1;
constexpr u32 kSyncRead = 0x2;
constexpr u32 kSyncSlot = 20;

u32 CineManager(const Guest& g, u32 index) { return g.Read<u32>(guest::core::title::kCineManagers + 4 * index); }
}  // namespace

// (object, out, count address): the object of the handle at +116, then each
// cine manager that carries the owned flag and whose nearest CoreClassB owner
// is the object.
void CollectObjectCineManagers(Guest& g, u32 object, u32 out, u32 count_at) {
  g.Write<u32>(out, core::ResolveHandle(g, g.Read<u32>(object + kObjectLinkedHandle)));
  u32 count = 1;
  for (u32 i = 0; i < kCineManagerCount; ++i) {
    const u32 manager = CineManager(g, i);
    if (manager == 0 || (g.Read<u32>(manager + kManagerFlags) & kManagerOwnedFlag) == 0) continue;
    if (g.Call(guest::core::routine::FindCoreClassBOwner, manager) != object) continue;
    g.Write<u32>(out + 4 * count++, manager);
  }
  g.Write<u32>(count_at, count);
}
GUEST_FUNCTION(0x8217BC08, CollectObjectCineManagers);

// (unused, sync record, manager index): writes or reads one presence bit and
// lets a present manager sync itself. A read past the stream's data reads 0,
// as the core's bit readers do.
void SyncCineManagerPresence(Guest& g, u32, u32 sync, u32 index) {
  const u32 mode = g.Read<u32>(sync);
  const u32 manager = CineManager(g, index);
  if ((mode & kSyncWrite) != 0) {
    g.Call(guest::core::routine::BitStreamPutBit, Ptr<core::BitStream>(g.Read<u32>(sync + 4)), u8{manager != 0});
    if (manager != 0) g.CallVirtual<void>(manager, kSyncSlot, sync);
  } else if ((mode & kSyncRead) != 0) {
    const u32 bit = core::ReadRawBit(g, Ptr<core::BitStream>(g.Read<u32>(sync + 8)));
    if (bit != 0 && manager != 0) g.CallVirtual<void>(manager, kSyncSlot, sync);
  }
}
GUEST_FUNCTION(0x8217C760, SyncCineManagerPresence);

// ===========================================================================
// Element arrays over a bit stream: the count (32 bits, compact coding), then
// per element a presence bit and, for a present one, its own write (virtual
// slot 13) or read (slot 14).

namespace {
constexpr u32 kOwnerElements = 92;
constexpr u32 kWriteSlot = 13;
constexpr u32 kReadSlot = 14;
}  // namespace

void WriteElementArray(Guest& g, u32 owner, u32 writer) {
  const u32 data = g.Read<u32>(owner + kOwnerElements);
  const u32 n = CountedArrayCount(g, data);
  const Ptr<core::BitStream> stream(writer);
  g.Call(guest::core::routine::BitStreamWriteU32, stream, n, 32, u8{1});
  for (u32 i = 0; i < n; ++i) {
    const u32 element = Element(g, data, i);
    g.Call(guest::core::routine::BitStreamPutBit, stream, u8{element != 0});
    if (element != 0) g.CallVirtual<void>(element, kWriteSlot, writer);
  }
}
GUEST_FUNCTION(0x8217CDD0, WriteElementArray);

// -> false when the stream's count or a presence bit disagrees with the
// owner's array.
u32 ReadElementArray(Guest& g, u32 owner, u32 reader) {
  GuestFrame frame(g, 16);
  g.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(reader), frame.Locals(), 32, u8{1});
  const u32 n = g.Read<u32>(frame.Locals());
  const u32 data = g.Read<u32>(owner + kOwnerElements);
  if (n != CountedArrayCount(g, data)) return 0;
  for (u32 i = 0; i < n; ++i) {
    const u32 element = Element(g, data, i);
    const u32 bit = core::ReadRawBit(g, Ptr<core::BitStream>(reader));
    if (bit != (element != 0 ? 1u : 0u)) return 0;
    if (element != 0) g.CallVirtual<void>(element, kReadSlot, reader);
  }
  return 1;
}
GUEST_FUNCTION(0x8217CE88, ReadElementArray);

// ===========================================================================
// The multi-key ordering predicate of the pointer-range sorts.

namespace {
struct SortSpec {
  be<u32> schema;  // its +92: the counted array of property objects
  be<s32> count;
  be<u32> keys[100];
  be<s32> factors[100];
  be<u32> context;
  be<u32> holder;  // its +8: the comparison element, 0 for none
};
GUEST_OFFSET(SortSpec, keys, 8);
GUEST_OFFSET(SortSpec, factors, 408);
GUEST_OFFSET(SortSpec, context, 808);
GUEST_OFFSET(SortSpec, holder, 812);

constexpr s32 kSortKeyRoom = 100;
constexpr u32 kSchemaProperties = 92;
constexpr u32 kPropertyCompare = 23;
constexpr u32 kHolderElement = 8;
}  // namespace

// (spec, a, b) -> 1 when the first key that tells a and b apart orders a
// before b. At most the room's 100 keys are compared (a larger count read
// past the key room); factor x value wraps in 32 bits as on the guest.
u32 CompareBySortKeys(Guest& g, u32 spec_at, u32 a, u32 b) {
  const SortSpec& spec = g.At(Ptr<SortSpec>(spec_at));
  const s32 n = std::min<s32>(spec.count, kSortKeyRoom);
  const u32 properties = g.Read<u32>(spec.schema + kSchemaProperties);
  for (s32 k = 0; k < n; ++k) {
    const u32 property = Element(g, properties, spec.keys[k]);
    s32 v = g.CallVirtual<s32>(property, kPropertyCompare, a, b);
    const u32 holder = spec.holder;
    if (g.Read<u32>(holder + kHolderElement) != 0) {
      GuestFrame frame(g, sizeof(FloatParamRecord) + 16);
      const u32 record = frame.Locals();
      const u32 zero = record + sizeof(FloatParamRecord);
      g.Write<u64>(zero, 0);
      g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record), static_cast<float>(k),
             static_cast<float>(static_cast<s32>(a)), static_cast<float>(static_cast<s32>(b)), static_cast<float>(v),
             zero, zero);
      const float result = g.Call(guest::script::routine::EvaluateFloatElement, holder, u32{spec.context}, record);
      v = static_cast<s32>(static_cast<u32>(ConvertToWordTruncated(result)));
    }
    if (v != 0) {
      const s32 product = static_cast<s32>(static_cast<u32>(spec.factors[k]) * static_cast<u32>(v));
      return product < 0 ? 1 : 0;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8217CFC8, CompareBySortKeys);

// ===========================================================================
// Small routines.

namespace {
constexpr u32 kKindWord = 17;
constexpr u32 kKindValue = 18;
constexpr u32 kSourceWord = 308;
constexpr u32 kValueSlot = 13;
constexpr u32 kSlot22 = 22;
}  // namespace

// (out, kind, source) -> out: kind 17 the source's word +308, kind 18 the
// first word of the value its virtual slot 13 returns, any other kind 0.
// Slot 13 returns its value through a buffer: the buffer goes first, the
// source second, and the returned address holds the value.
u32 ReadReferenceValue(Guest& g, u32 out, u32 kind, u32 source) {
  u32 value = 0;
  if (kind == kKindWord) {
    value = g.Read<u32>(source + kSourceWord);
  } else if (kind == kKindValue) {
    GuestFrame frame(g, 16);
    const u32 target = g.Read<u32>(g.Read<u32>(source) + 4 * kValueSlot);
    value = g.Read<u32>(g.CallAt<u32>(target, frame.Locals(), source));
  }
  g.Write<u32>(out, value);
  return out;
}
GUEST_FUNCTION(0x8217DD00, ReadReferenceValue);

// (record of 112 bytes) -> record: a cleared evaluation context that counts
// as produced, then a parameter record of default floats.
u32 InitContextWithParams(Guest& g, u32 record) {
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(record + 4 * i, 0);
  g.Write<u8>(record + 24, 1);
  const float unset = g.Read<float>(guest::core::title::kFloatZero);
  GuestFrame frame(g, 16);
  g.Write<u64>(frame.Locals(), 0);
  g.Call(guest::script::routine::FloatParamRecordInit, Ptr<FloatParamRecord>(record + 28), unset, unset, unset, unset,
         frame.Locals(), frame.Locals());
  return record;
}
GUEST_FUNCTION(0x8217BE88, InitContextWithParams);

void CallSlot22IfSet(Guest& g, u32 object) {
  if (object != 0) g.CallVirtual<void>(object, kSlot22);
}
GUEST_FUNCTION(0x8217BCD8, CallSlot22IfSet);

namespace {
// Virtual slots that do nothing, one body per address.
template <u32 Address>
void NoVirtualEffect(Guest&, u32) {}
constexpr auto NoVirtualEffectA = &NoVirtualEffect<0x8217BCF0>;
constexpr auto NoVirtualEffectB = &NoVirtualEffect<0x8217CFC4>;
}  // namespace
GUEST_FUNCTION(0x8217BCF0, NoVirtualEffectA);
GUEST_FUNCTION(0x8217CFC4, NoVirtualEffectB);

// ===========================================================================
// Look-ups through a linked table object: the querying object's +92 handle
// names the table object, its +440 its own two-level table of handles (rows
// by the position of their key in the table object's +116 list); the table
// object's +120 table holds the default cells.

namespace {
constexpr u32 kQueryTableHandle = 92;
constexpr u32 kQueryOwnCells = 440;
constexpr u32 kTableDefaultCells = 120;

// The table object's default cell (i, j): 0 outside its table (masked
// counts) or when the cell's handle does not resolve.
u32 TableObjectResolveCell(Guest& g, u32 table, s32 i, s32 j) {
  if (i < 0 || j < 0) return 0;
  const u32 rows = g.Read<u32>(table + kTableDefaultCells);
  if (static_cast<u32>(i) >= CountedArrayCount(g, rows)) return 0;
  const u32 row = Element(g, rows, static_cast<u32>(i));
  if (static_cast<u32>(j) >= CountedArrayCount(g, row)) return 0;
  return core::ResolveHandle(g, Element(g, row, static_cast<u32>(j)));
}

// The querying object's own cell (i, j), 0 outside its table: the indices
// come from script data, so they are checked against the counts (masked)
// here; an index outside counts as an empty cell.
u32 OwnCell(Guest& g, u32 query, s32 i, s32 j) {
  const u32 rows = g.Read<u32>(query + kQueryOwnCells);
  if (static_cast<u32>(i) >= CountedArrayCount(g, rows)) return 0;
  const u32 row = Element(g, rows, static_cast<u32>(i));
  if (static_cast<u32>(j) >= CountedArrayCount(g, row)) return 0;
  return Element(g, row, static_cast<u32>(j));
}

u32 LinkedTable(Guest& g, u32 query) { return core::ResolveHandle(g, g.Read<u32>(query + kQueryTableHandle)); }
}  // namespace

u32 LookupTwoLevelTableEntry(Guest& g, u32 query, s32 i, s32 j) {
  if (i < 0 || j < 0) return 0;
  if (const u32 own = core::ResolveHandle(g, OwnCell(g, query, i, j))) return own;
  const u32 table = LinkedTable(g, query);
  return table != 0 ? TableObjectResolveCell(g, table, i, j) : 0;
}
GUEST_FUNCTION(0x82180A50, LookupTwoLevelTableEntry);

// (query, key, maximum, out) -> the number of cells of the key's row written
// to out, each the live object of the own cell or else the default cell.
s32 CollectTwoLevelTableRow(Guest& g, u32 query, u32 key, s32 max, u32 out) {
  const u32 table = LinkedTable(g, query);
  if (table == 0) return 0;
  const s32 i = g.Call(guest::script::routine::IndexOfKeyA, table, key);
  if (i < 0) return 0;
  const u32 rows = g.Read<u32>(query + kQueryOwnCells);
  // A row the own table does not reach is a null row.
  const u32 row = static_cast<u32>(i) < CountedArrayCount(g, rows) ? Element(g, rows, static_cast<u32>(i)) : 0;
  const s32 n = std::min(static_cast<s32>(CountedArrayCount(g, row)), max);
  for (s32 j = 0; j < n; ++j) {
    u32 object = core::ResolveHandle(g, Element(g, row, static_cast<u32>(j)));
    if (object == 0) object = TableObjectResolveCell(g, table, i, j);
    g.Write<u32>(out + 4 * static_cast<u32>(j), object);
  }
  return std::max(n, 0);
}
GUEST_FUNCTION(0x82180B18, CollectTwoLevelTableRow);

u32 LinkedTableHasKey(Guest& g, u32 query, u32 key) {
  const u32 table = LinkedTable(g, query);
  return table != 0 && g.Call(guest::script::routine::IndexOfKeyA, table, key) >= 0 ? 1 : 0;
}
GUEST_FUNCTION(0x821809C0, LinkedTableHasKey);

// The record's +0 handle: when live, its object's +92 word is copied to +12.
void RefreshLinkedWord(Guest& g, u32 record) {
  if (const u32 object = core::ResolveHandle(g, g.Read<u32>(record))) {
    g.Write<u32>(record + 12, g.Read<u32>(object + kQueryTableHandle));
  }
}
GUEST_FUNCTION(0x82180348, RefreshLinkedWord);

// ===========================================================================
// Table positions through a handle: the row of an element reference's handle
// in one of the table object's lists and its column.

namespace {
constexpr u32 kColumnWord = 52;

// (reference {handle, object}) -> the reference's object when its handle is
// live and the object lies on the owner chain (+4 links, from the object
// itself) of the handle's target; else 0.
u32 ObjectInOwnerChain(Guest& g, u32 reference) {
  const u32 target = core::ResolveHandle(g, g.Read<u32>(reference));
  const u32 object = g.Read<u32>(reference + 4);
  if (target == 0 || object == 0) return 0;
  for (u32 current = object; current != 0; current = g.Read<u32>(current + 4)) {
    if (current == target) return object;
  }
  return 0;
}

// The row by the +116 keys (KeyedObjects false) or the +108 keyed objects.
template <bool KeyedObjects>
void RowAndOwnerColumn(Guest& g, u32 query, u32 reference, u32, u32 row_out, u32 column_out) {
  const u32 in_chain = ObjectInOwnerChain(g, reference);
  const u32 table = LinkedTable(g, query);
  const u32 key = g.Read<u32>(reference);
  s32 row = -1;
  if (table != 0) {
    row = KeyedObjects ? g.Call(guest::script::routine::IndexOfKeyedObject, table, key)
                       : g.Call(guest::script::routine::IndexOfKeyA, table, key);
  }
  g.Write<s32>(row_out, row);
  g.Write<s32>(column_out, row >= 0 && in_chain != 0 ? static_cast<s32>(g.Read<u32>(in_chain + kColumnWord) & 0xFFFF) : -1);
}

constexpr auto ResolveHandleFromQuery = &RowAndOwnerColumn<false>;
constexpr auto ResolveHandleFromQueryB = &RowAndOwnerColumn<true>;
}  // namespace

void ResolveHandleFromQueryC(Guest& g, u32 query, u32 reference, u32, u32 row_out, u32 column_out) {
  const u32 table = LinkedTable(g, query);
  const s32 row = table != 0 ? g.Call(guest::script::routine::IndexOfKeyB, table, g.Read<u32>(reference)) : -1;
  g.Write<s32>(row_out, row);
  g.Write<s32>(column_out,
               row >= 0 ? g.Call(guest::world::routine::ObjectHandleTargetKeyOffset, Ptr<core::HandleRef>(reference), 0) : -1);
}

GUEST_FUNCTION(0x821A9D10, ResolveHandleFromQuery);
GUEST_FUNCTION(0x821A9C60, ResolveHandleFromQueryB);
GUEST_FUNCTION(0x821A9DC0, ResolveHandleFromQueryC);

}  // namespace corvale::guest::script::elements
