// Look-ups over counted pointer arrays by id or key: the id tables embedded
// in their owners (slot = id & 0xFFFF, a default entry for kDefaultId), the
// index of a key in a table object's lists, the scans for an entry with a
// two-word key, and the slot-keyed members of the +96 array.
//
// The id tables and the key lists read the count masked (the array's header
// bits are not part of it); the key-pair scans, the keyed-object list and
// the slot-keyed members read the whole word as a signed count, so a set top
// bit is an empty array there.
#include "guest/kit/binding.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/guest.h"

namespace corvale::guest::script::elements {

namespace {

constexpr u32 kDefaultId = 0x7FFFFFFF;

u32 MaskedCount(Guest& g, u32 data) { return CountedArrayCount(g, data); }
s32 WholeCount(Guest& g, u32 data) { return static_cast<s32>(CountedArrayWord(g, data)); }

// An id table: the array at Array, the default entry embedded at Default, an
// entry's own id at IdWord.
template <u32 Array, u32 Default, u32 IdWord>
u32 IdTableFind(Guest& g, u32 owner, u32 id) {
  if (id == 0) return 0;
  if (id == kDefaultId) return owner + Default;
  const u32 data = g.Read<u32>(owner + Array);
  const u32 slot = id & 0xFFFF;
  if (slot >= MaskedCount(g, data)) return 0;
  const u32 entry = g.Read<u32>(data + 4 * slot);
  return entry != 0 && g.Read<u32>(entry + IdWord) == id ? entry : 0;
}

template <u32 Array, u32 Default, u32 IdWord>
u32 IdTableContains(Guest& g, u32 owner, u32 id) {
  return IdTableFind<Array, Default, IdWord>(g, owner, id) != 0 ? 1 : 0;
}

// Empties the entry's slot; the count stays and the array is not shrunk.
template <u32 Array, u32 IdWord>
void IdTableRemove(Guest& g, u32 owner, u32 entry) {
  const u32 data = g.Read<u32>(owner + Array);
  const u32 slot = g.Read<u32>(entry + IdWord) & 0xFFFF;
  if (slot < MaskedCount(g, data)) g.Write<u32>(data + 4 * slot, 0);
}

// (table object, key) -> the lowest index of the key in the u32 list, or -1.
template <u32 List>
s32 IndexOfKey(Guest& g, u32 table, u32 key) {
  const u32 data = g.Read<u32>(table + List);
  const u32 count = MaskedCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    if (g.Read<u32>(data + 4 * i) == key) return static_cast<s32>(i);
  }
  return -1;
}

// (table object, key) -> the lowest index of the object keyed by its +8 word
// in the pointer list at +108, or -1. The list holds no null objects.
s32 IndexOfKeyedObject(Guest& g, u32 table, u32 key) {
  const u32 data = g.Read<u32>(table + 108);
  const s32 count = WholeCount(g, data);
  for (s32 i = 0; i < count; ++i) {
    if (g.Read<u32>(g.Read<u32>(data + 4 * static_cast<u32>(i)) + 8) == key) return i;
  }
  return -1;
}

// The first non-null entry of the array whose +8 and +12 words equal the key
// pair, or 0.
u32 FindKeyPairEntry(Guest& g, u32 data, u32 pair) {
  const s32 count = WholeCount(g, data);
  const u32 first = g.Read<u32>(pair), second = g.Read<u32>(pair + 4);
  for (s32 i = 0; i < count; ++i) {
    const u32 entry = g.Read<u32>(data + 4 * static_cast<u32>(i));
    if (entry != 0 && g.Read<u32>(entry + 8) == first && g.Read<u32>(entry + 12) == second) return entry;
  }
  return 0;
}

u32 HasEntryWithKeyPair(Guest& g, u32 owner, u32 pair) { return FindKeyPairEntry(g, g.Read<u32>(owner + 128), pair); }

template <u32 Array>
u32 HasKeyPairEntry(Guest& g, u32 owner, u32 pair) {
  return FindKeyPairEntry(g, g.Read<u32>(owner + Array), pair) != 0 ? 1 : 0;
}

// (owner, key, offset) -> the member `offset` places after the one in slot
// key & 0xFFFF that carries the key at +52, or 0. A position before the array
// is no member.
u32 FindMemberBySlotKey(Guest& g, u32 owner, u32 key, s32 offset) {
  if (key == 0) return 0;
  const u32 data = g.Read<u32>(owner + 96);
  const s32 count = WholeCount(g, data);
  const s32 slot = static_cast<s32>(key & 0xFFFF);
  const s32 position = slot + offset;
  if (position < 0 || position >= count || slot >= count) return 0;
  const u32 member = g.Read<u32>(data + 4 * static_cast<u32>(slot));
  if (member == 0 || g.Read<u32>(member + 52) != key) return 0;
  return g.Read<u32>(data + 4 * static_cast<u32>(position));
}

u32 HasMemberBySlotKey(Guest& g, u32 owner, u32 key, s32 offset) { return FindMemberBySlotKey(g, owner, key, offset) != 0 ? 1 : 0; }

// The element table: tracked elements by their id at +8, the root at +112;
// the object table: managed objects by their key word +56, default at +144.
constexpr auto FindElementById = &IdTableFind<96, 112, 8>;
constexpr auto RemoveElementById = &IdTableRemove<96, 8>;
constexpr auto FindObjectById = &IdTableFind<136, 144, 56>;
constexpr auto ContainsObjectId = &IdTableContains<136, 144, 56>;
constexpr auto RemoveObjectById = &IdTableRemove<136, 56>;
constexpr auto IndexOfKeyA = &IndexOfKey<116>;
constexpr auto IndexOfKeyB = &IndexOfKey<124>;
constexpr auto HasKeyPairEntryAt20 = &HasKeyPairEntry<20>;
constexpr auto HasKeyPairEntryAt64 = &HasKeyPairEntry<64>;
constexpr auto HasKeyPairEntryAt112 = &HasKeyPairEntry<112>;

}  // namespace

GUEST_FUNCTION(0x82180C38, FindElementById);
GUEST_FUNCTION(0x82180950, RemoveElementById);
GUEST_FUNCTION(0x82180778, FindObjectById);
GUEST_FUNCTION(0x82180800, ContainsObjectId);
GUEST_FUNCTION(0x82180888, RemoveObjectById);
GUEST_FUNCTION(0x821805F0, IndexOfKeyedObject);
GUEST_FUNCTION(0x82180648, IndexOfKeyA);
GUEST_FUNCTION(0x821806A0, IndexOfKeyB);
GUEST_FUNCTION(0x821806F8, HasEntryWithKeyPair);
GUEST_FUNCTION(0x8217FD88, HasKeyPairEntryAt20);
GUEST_FUNCTION(0x8217FE80, HasKeyPairEntryAt64);
GUEST_FUNCTION(0x82180110, HasKeyPairEntryAt112);
GUEST_FUNCTION(0x8217FFD8, FindMemberBySlotKey);
GUEST_FUNCTION(0x82180068, HasMemberBySlotKey);

}  // namespace corvale::guest::script::elements
