// Keyed lookups in the counted arrays of script objects: the index finders,
// the handle list stored for a key, the first listed handle, the removal of
// keyed entries from a sorted entry list, and the records that name an
// object by handle.
#include <algorithm>
#include <cstddef>
#include <iterator>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/members.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/model/model.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// How a finder compares: the record an element points to (its words +8 and
// +12 against the key's words, or +8 against the key) or the element itself.
enum class Match { kRecordPair, kRecordId, kWord };

// The first index whose element matches, or -1. The array and its count are
// read again at every step; `masked` counts the low 30 bits, otherwise the
// whole word is the count, read as signed.
s32 FindIndex(Guest& g, u32 object, u32 offset, bool masked, Match match, u32 key) {
  for (s32 i = 0;; ++i) {
    const u32 array = g.Read<u32>(object + offset);
    const s32 count = masked ? static_cast<s32>(CountedArrayCount(g, array)) : static_cast<s32>(CountedArrayWord(g, array));
    if (i >= count) return -1;
    const u32 element = g.Read<u32>(array + 4 * static_cast<u32>(i));
    switch (match) {
      case Match::kWord:
        if (element == key) return i;
        break;
      case Match::kRecordId:
        if (element != 0 && g.Read<u32>(element + 8) == key) return i;
        break;
      case Match::kRecordPair:
        if (element != 0 && g.Read<u32>(element + 8) == g.Read<u32>(key) && g.Read<u32>(element + 12) == g.Read<u32>(key + 4)) return i;
        break;
    }
  }
}

}  // namespace

s32 FindEntryIndexByPair(Guest& g, u32 object, u32 key) { return FindIndex(g, object, 132, false, Match::kRecordPair, key); }
s32 FindEntryIndexByIdA(Guest& g, u32 object, u32 key) { return FindIndex(g, object, 152, false, Match::kRecordId, key); }
s32 FindEntryIndexByIdB(Guest& g, u32 object, u32 key) { return FindIndex(g, object, 160, false, Match::kRecordId, key); }
s32 FindValueIndexA(Guest& g, u32 object, u32 key) { return FindIndex(g, object, 168, true, Match::kWord, key); }

// (object, value) -> index of the value in the object's word array (+172,
// count in the low 30 bits), -1 when absent or without an array.
s32 FindWordIndexInArray(Guest& g, u32 object, u32 key) { return FindIndex(g, object, 172, true, Match::kWord, key); }
GUEST_FUNCTION(0x8218CD70, FindWordIndexInArray);

// (object, key, max, out) -> the number of handles of the key's list written
// to out (at most max), each as its live object or 0.
s32 ResolveHandleListByKey(Guest& g, u32 object, u32 key, s32 max, u32 out) {
  const s32 i = g.Call(guest::script::routine::FindWordIndexInArray, object, key);
  if (i < 0) return 0;
  const auto list = [&] {
    const u32 lists = g.Read<u32>(object + 180);
    return lists != 0 ? g.Read<u32>(lists + 4 * static_cast<u32>(i)) : 0u;
  };
  const s32 count = static_cast<s32>(CountedArrayCount(g, list()));
  const s32 n = count < max ? count : max;
  for (s32 j = 0; j < n; ++j) {
    g.Write<u32>(out + 4 * static_cast<u32>(j), core::ResolveHandle(g, g.Read<u32>(list() + 4 * static_cast<u32>(j))));
  }
  return n < 0 ? 0 : n;
}

// (result, object): the first word of the record that element 0 of the
// array at +680 points to, or 0.
void GetFirstListedHandle(Guest& g, u32 result, u32 object) {
  const u32 array = g.Read<u32>(object + 680);
  const u32 first = CountedArrayCount(g, array) != 0 ? g.Read<u32>(array) : 0;
  g.Write<u32>(result, first != 0 ? g.Read<u32>(first) : 0);
}

// (object, key): removes every entry of the sorted list with the key. The
// list is the object's slot list (+868), its keys the entries' bytes in
// ascending order; each entry leaves through the slot list's own removal,
// which moves the words, the handles at +60 and the bytes down together.
void RemoveKeyedEntries(Guest& g, u32 object, s8 key) {
  const u32 list = u32{g.At<SlotListOwner>(object).slot_list};
  for (s32 i = 0; i < g.Read<s8>(list + offsetof(SlotList, count));) {
    const s8 k = g.Read<s8>(list + offsetof(SlotList, bytes) + static_cast<u32>(i));
    if (key < k) return;
    if (key == k) {
      g.Call(guest::script::routine::RemoveSlotEntry, object, i);
    } else {
      ++i;
    }
  }
}

}  // namespace corvale::guest::script::flow

// The records that name another object by handle (VectorRecord and its
// sibling class).
namespace corvale::guest::script::flow {

namespace {

struct VectorRecord {
  be<u32> vtable;
  be<u32> owner;
  be<u32> handle;
  u8 block[40];
  be<u32> word52;
  u8 pad56[8];
  u8 vectors[48];
  u8 describe_flag;
};
GUEST_OFFSET(VectorRecord, handle, 8);
GUEST_OFFSET(VectorRecord, block, 12);
GUEST_OFFSET(VectorRecord, word52, 52);
GUEST_OFFSET(VectorRecord, vectors, 64);
GUEST_OFFSET(VectorRecord, describe_flag, 112);
constexpr u32 kSlotWriteName = 7;

}  // namespace

// (destination, source): the handle, the 40-byte block, the word +52, the
// three vectors and the describe flag; the vtable and owner stay.
u32 VectorRecordAssign(Guest& g, u32 destination, u32 source) {
  VectorRecord& to = g.At(Ptr<VectorRecord>(destination));
  const VectorRecord& from = g.At(Ptr<VectorRecord>(source));
  to.handle = from.handle;
  std::copy(std::begin(from.block), std::end(from.block), std::begin(to.block));
  to.word52 = from.word52;
  std::copy(std::begin(from.vectors), std::end(from.vectors), std::begin(to.vectors));
  to.describe_flag = from.describe_flag;
  return destination;
}
GUEST_FUNCTION(0x8218C940, VectorRecordAssign);

// (record, buffer): the named object's name, through the title's format
// when the describe flag is set. The name is the format's argument, never
// the format.
void DescribeHandleName(Guest& g, u32 record, u32 buffer) {
  const u32 name = g.Call(guest::core::routine::GetObjectNameByHandle, record + offsetof(VectorRecord, handle));
  if (g.At(Ptr<VectorRecord>(record)).describe_flag != 0) {
    g.CallAt(AddressOf(guest::core::routine::StrFormatAlt), buffer, guest::script::title::kHandleNameFormat, name);
  } else {
    g.Call(guest::core::routine::StrCpy, buffer, name);
  }
}

// (record, buffer): the live named object writes its name (slot 7); a dead
// handle gives the title's no-object text.
void DescribeReferencedObject(Guest& g, u32 record, u32 buffer) {
  if (const u32 object = core::ResolveHandle(g, g.At(Ptr<VectorRecord>(record)).handle)) {
    g.CallVirtual(object, kSlotWriteName, buffer);
  } else {
    g.Call(guest::core::routine::StrCpy, buffer, guest::core::title::kNoObjectText);
  }
}


// (entity, name block, search children, out 4x4): an empty name gives the
// entity's own world matrix; otherwise the embedded node finds the bone and
// writes its matrix. A bone the entity lacks is looked for, when asked, on
// the children still parented here (the child ring, at most 1,000 a level);
// each child searches its own children in turn, so the search reaches the
// whole subtree and stops 1,000 levels down as the tick does. False, with
// `out` untouched, when no entity has the bone.
bool FindNamedBoneMatrix(Guest& g, u32 entity, u32 name_block, bool search_children, u32 out) {
  if (g.Read<u16>(name_block + kNameBlockLength) == 0) {
    for (u32 i = 0; i < 64; i += 4) g.Write<u32>(out + i, g.Read<u32>(entity + kEntityWorldMatrix + i));
    return true;
  }
  const u32 node = entity + offsetof(WorldObject, part);
  if (const s32 bone = g.CallVirtual<s32>(node, kSlotNodeFindBone, name_block, 0u); bone >= 0) {
    g.CallVirtual(node, kSlotNodeBoneMatrix, static_cast<u32>(bone), out);
    return true;
  }
  if (!search_children) return false;
  const ChildRing children(g, entity);
  for (u32 i = 0; i < children.size(); ++i) {
    const u32 child = children[i];
    if (g.Read<u32>(child + offsetof(WorldObject, parent)) != entity) continue;
    if (FindNamedBoneMatrix(g, child, name_block, true, out)) return true;
  }
  return false;
}

// (handle address, entity, out): out[i] = the position row of the bone that
// entry i of the named list names on the entity: the current positions of a
// point sweep's points and of a linked object's link vectors
// (ComputePointPositions). The handle is read again at
// every step and its list taken from its slot (no generation test; an empty
// slot or a zero handle gives no entries). A null entry keeps its out[i]; so
// does an entry whose bone is nowhere found (its matrix was never written).
void GetNamedEntryPositions(Guest& g, u32 handle_at, u32 entity, u32 out) {
  for (u32 i = 0;; ++i) {
    const u32 list = SlotObject(g, g.Read<u32>(handle_at));
    if (list == 0) return;
    const u32 entries = g.Read<u32>(list + kNamedEntryListEntries);
    if (static_cast<s32>(i) >= static_cast<s32>(CountedArrayWord(g, entries))) return;
    const u32 entry = g.Read<u32>(entries + 4 * i);
    if (entry == 0) continue;
    GuestFrame frame(g, 64);
    const u32 matrix = frame.Locals();
    if (!FindNamedBoneMatrix(g, entity, entry + offsetof(NamedFloatEntry, name),
                             g.Read<u8>(entry + offsetof(NamedFloatEntry, search_children)) != 0, matrix)) {
      continue;
    }
    for (u32 j = 0; j < 16; j += 4) g.Write<u32>(out + 16 * i + j, g.Read<u32>(matrix + 48 + j));
  }
}
GUEST_FUNCTION(0x8218C0E8, GetNamedEntryPositions);

// (entry, stream) -> bool: version 2 reads the name block, the value and the
// child-search flag; any other version is skipped whole and the entry kept.
bool NamedFloatEntryLoad(Guest& g, u32 entry, u32 stream) {
  members::VersionedLoad load(g, entry, stream, {.version = 2, .first = 2, .last = 2});
  if (load.accepted()) {
    g.Call(guest::core::routine::ObjectNameReadFromChunk,
           Ptr<core::ObjectName>(entry + offsetof(NamedFloatEntry, name)), load.reader());
    load.F32(offsetof(NamedFloatEntry, value));
    load.Bool(offsetof(NamedFloatEntry, search_children));
  }
  return load.Close() != 0;
}

// The sized forms of the entry and of its list. The entry's block holds none
// of its fields (they only reach the trace hook); the list's walks its entry
// array and then its two embedded loadable members, whose widths the pass
// does not need (they are given the room up to the next field).
namespace {
namespace mem = ::corvale::guest::members;
GUEST_MEMBER_TABLE(kNamedFloatEntryTable, {.size = 56, .head = 8,
                                           .members = {{{8, mem::Kind::kNameBlock},
                                                        {48, mem::Kind::kF32},
                                                        {52, mem::Kind::kU8}}}});
constexpr mem::SizedRow kNamedFloatEntrySized{
    .steps = {{{8, mem::Sized::kTrace}, {48, mem::Sized::kTrace}, {52, mem::Sized::kTrace}}}};
static_assert(mem::StepsNameMembers(kNamedFloatEntryTable, kNamedFloatEntrySized));

GUEST_MEMBER_TABLE(kNamedEntryListTable, {.size = 160,
                                          .members = {{{88, mem::Kind::kU32},
                                                       {92, mem::Kind::kRecord, 28},
                                                       {120, mem::Kind::kU8},
                                                       {kNamedEntryListEntries, mem::Kind::kOwnedPtrArray},
                                                       {132, mem::Kind::kRecord, 28}}}});
constexpr mem::SizedRow kNamedEntryListSized{
    .version = 1,
    .base = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
    .steps = {{{kNamedEntryListEntries, mem::Sized::kArray},
               {92, mem::Sized::kRecord},
               {88, mem::Sized::kTrace},
               {120, mem::Sized::kTrace},
               {132, mem::Sized::kRecord}}}};
static_assert(mem::StepsNameMembers(kNamedEntryListTable, kNamedEntryListSized));
}  // namespace

void NamedFloatEntryLoadSized(Guest& g, u32 entry, u32 stream) {
  mem::SizedPass<kNamedFloatEntryTable, kNamedFloatEntrySized>(g, entry, stream);
}
void NamedEntryListLoadSized(Guest& g, u32 list, u32 stream) {
  mem::SizedPass<kNamedEntryListTable, kNamedEntryListSized>(g, list, stream);
}

}  // namespace corvale::guest::script::flow
