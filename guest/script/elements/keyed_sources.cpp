// Keyed float-source containers: a group (entries behind an optional filter
// key), a set (groups and entries, found in its host by its +52 word) and the
// managed host (sets, groups and entries). Entries are float sources keyed by
// a two-word event key at +8/+12. The containers cache in their key-flag word
// whether they hold an entry for the world's keys of codes 27 and 26; each
// dispatch that finds its group or entry moves it one place toward the front
// of its list before running it. The switch slot records which source set of
// a host is current and which is pending. Also the containers' loads and
// deleting destructors, Class131's and Class55D40D7C's loads, the tracked
// element's float pair over the bit stream and template instantiation.
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/binding.h"
#include "guest/kit/classes.h"
#include "guest/kit/counted_array.h"
#include "guest/kit/guest.h"
#include "guest/script/elements/owned_arrays.h"
#include "guest/script/model/embedded_record_loads.h"
#include "guest/script/model/model.h"
#include "guest/script/model/ref_records.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::elements {

namespace {

// Bits of the key-flag word.
constexpr u32 kHoldsCode27 = 0x1;
constexpr u32 kHoldsCode26 = 0x2;
constexpr u32 kCode27 = 27;
constexpr u32 kCode26 = 26;
constexpr u32 kRefreshSlot = 6;
constexpr u32 kPrimaryObjectHandle = 100;  // in the game object

struct EventKey {
  be<u32> handle;
  be<u32> code;
  bool operator==(const EventKey&) const = default;
};
GUEST_SIZE(EventKey, 8);

struct KeyedSourceGroup {
  u8 pad0[8];
  be<u32> flags;
  EventKey filter;  // {0, 0}: every filter key passes
  core::OwnedPtrArray entries;
};
GUEST_OFFSET(KeyedSourceGroup, flags, 8);
GUEST_OFFSET(KeyedSourceGroup, filter, 12);
GUEST_OFFSET(KeyedSourceGroup, entries, 20);

struct KeyedSourceSet {
  u8 pad0[8];
  u8 name[40];
  be<u32> flags;
  be<u32> key;
  core::OwnedPtrArray groups;
  core::OwnedPtrArray entries;
};
GUEST_SIZE(KeyedSourceSet, 72);
GUEST_OFFSET(KeyedSourceSet, name, 8);
GUEST_OFFSET(KeyedSourceSet, flags, 48);
GUEST_OFFSET(KeyedSourceSet, key, 52);
GUEST_OFFSET(KeyedSourceSet, groups, 56);
GUEST_OFFSET(KeyedSourceSet, entries, 64);

struct KeyedSourceHost {
  u8 pad0[88];
  be<u32> flags;
  be<u32> value;
  core::OwnedPtrArray sets;
  core::OwnedPtrArray groups;
  core::OwnedPtrArray entries;
};
GUEST_SIZE(KeyedSourceHost, 120);
GUEST_OFFSET(KeyedSourceHost, flags, 88);
GUEST_OFFSET(KeyedSourceHost, value, 92);
GUEST_OFFSET(KeyedSourceHost, sets, 96);
GUEST_OFFSET(KeyedSourceHost, groups, 104);
GUEST_OFFSET(KeyedSourceHost, entries, 112);

constexpr std::initializer_list<u32> kHostArrays = {offsetof(KeyedSourceHost, sets), offsetof(KeyedSourceHost, groups),
                                                    offsetof(KeyedSourceHost, entries)};

struct SwitchSlot {
  be<u32> host;  // ObjectHandle of the KeyedSourceHost
  u8 flags;      // kHoldsCode27 / kHoldsCode26 of the host and the current set
  u8 pad5[3];
  be<u32> current;
  be<u32> pending;  // 0: none
  be<u32> block;    // parameter block or 0
};
GUEST_OFFSET(SwitchSlot, flags, 4);
GUEST_OFFSET(SwitchSlot, current, 8);
GUEST_OFFSET(SwitchSlot, pending, 12);
GUEST_OFFSET(SwitchSlot, block, 16);

// The switch slot's parameter block: 28 bytes of data whose +16 word points
// at an optional 4x4 matrix, the parameter record, and room for the matrix.
constexpr u32 kBlockData = 28;
constexpr u32 kBlockMatrixWord = 16;
constexpr u32 kBlockParams = 28;
constexpr u32 kBlockMatrix = 112;
constexpr u32 kMatrixBytes = 64;

constexpr u32 kEventRecordProduced = 24;

// The world key of `code`: the handle of the game object's primary object
// and the code. The handle is the word at +100 of the game object as it
// stands (0 without a game object).
EventKey WorldKey(const Guest& g, u32 code) {
  const u32 game = g.Read<u32>(guest::core::title::kGameObject);
  return EventKey{game != 0 ? g.Read<u32>(game + kPrimaryObjectHandle) : 0, code};
}

const EventKey& KeyOf(const Guest& g, u32 entry) { return g.At(Ptr<EventKey>(entry + 8)); }

s32 WholeCount(const Guest& g, u32 data) { return static_cast<s32>(CountedArrayWord(g, data)); }

// The first element of the array (whole count) that `match` accepts, moved
// one place toward the front when it is not first; 0 when none.
template <typename Match>
u32 FindAndMoveForward(Guest& g, u32 data, Match match) {
  const s32 count = WholeCount(g, data);
  for (s32 i = 0; i < count; ++i) {
    const u32 at = data + 4 * static_cast<u32>(i);
    const u32 element = g.Read<u32>(at);
    if (element == 0 || !match(element)) continue;
    if (i > 0) {
      g.Write<u32>(at, g.Read<u32>(at - 4));
      g.Write<u32>(at - 4, element);
    }
    return element;
  }
  return 0;
}

bool HasCount(const Guest& g, u32 data) { return WholeCount(g, data) != 0; }
void MarkProduced(Guest& g, u32 record) { g.Write<u8>(record + kEventRecordProduced, 1); }

bool PassesFilter(const Guest& g, u32 group, const EventKey& filter) {
  const EventKey& own = g.At(Ptr<KeyedSourceGroup>(group)).filter;
  return (own.handle == 0 && own.code == 0) || own == filter;
}

// Clears the key-flag word, then, while there is a world, sets a bit for each
// world key the entry array holds an entry for (through `has`).
// `has` is the (container, key pair) test of the container's entry array.
template <typename Has>
void RefreshFlags(Guest& g, u32 flags_at, u32 container, const Has& has) {
  u32 flags = 0;
  if (g.Read<u32>(guest::core::title::kCurrentSession) != 0) {
    GuestFrame frame(g, 16);
    const u32 key = frame.Locals();
    g.At(Ptr<EventKey>(key)) = WorldKey(g, kCode27);
    if (g.Call(has, container, key) & 0xFF) flags |= kHoldsCode27;
    g.At(Ptr<EventKey>(key)) = WorldKey(g, kCode26);
    if (g.Call(has, container, key) & 0xFF) flags |= kHoldsCode26;
  }
  g.Write<u32>(flags_at, flags);
}

// Every non-null element of the arrays at these offsets refreshes its own flags.
void RefreshEach(Guest& g, u32 container, std::initializer_list<u32> arrays, u32 context) {
  for (u32 offset : arrays) g.Call(guest::core::routine::CallSlot6OnElements, container + offset, context);
}

u32 Evaluate(Guest& g, u32 entry, u32 record, u32 a, u32 b) {
  return g.Call(guest::script::routine::EvaluateFloatSource, entry, record, a, b);
}

// The member arrays at these offsets of the destination become clones of the
// source's, in order.
void Clone(Guest& g, u32 destination, u32 source, std::initializer_list<u32> arrays) {
  for (u32 offset : arrays) {
    g.Call(guest::core::routine::CloneOwnedPtrArray, Ptr<core::OwnedPtrArray>(destination + offset),
           Ptr<core::OwnedPtrArray>(source + offset));
  }
}

}  // namespace

// ===========================================================================
// Groups.

u32 KeyedSourceGroupAssign(Guest& g, u32 destination, u32 source) {
  KeyedSourceGroup& d = g.At(Ptr<KeyedSourceGroup>(destination));
  const KeyedSourceGroup& s = g.At(Ptr<KeyedSourceGroup>(source));
  d.flags = u32{s.flags};
  d.filter = s.filter;
  Clone(g, destination, source, {offsetof(KeyedSourceGroup, entries)});
  return destination;
}
GUEST_FUNCTION(0x821A8958, KeyedSourceGroupAssign);

void KeyedSourceGroupRefreshKeyFlags(Guest& g, u32 group, u32, u32) {
  RefreshFlags(g, group + offsetof(KeyedSourceGroup, flags), group, guest::script::routine::HasKeyPairEntryAt20);
}
GUEST_FUNCTION(0x821A8D18, KeyedSourceGroupRefreshKeyFlags);

// (group, event key, record, a, b) -> 1 at the first entry for the key whose
// evaluation answers non-zero; later entries are not evaluated.
u32 KeyedSourceGroupDispatch(Guest& g, u32 group, u32 key, u32 record, u32 a, u32 b) {
  const EventKey wanted = g.At(Ptr<EventKey>(key));
  const u32 data = g.At(Ptr<KeyedSourceGroup>(group)).entries.data;
  for (u32 i = 0; i < CountedArrayCount(g, data); ++i) {
    const u32 entry = g.Read<u32>(data + 4 * i);
    if (entry != 0 && KeyOf(g, entry) == wanted && Evaluate(g, entry, record, a, b) != 0) return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x821A8DD0, KeyedSourceGroupDispatch);

// ===========================================================================
// Sets.

u32 KeyedSourceSetAssign(Guest& g, u32 destination, u32 source) {
  KeyedSourceSet& d = g.At(Ptr<KeyedSourceSet>(destination));
  const KeyedSourceSet& s = g.At(Ptr<KeyedSourceSet>(source));
  std::memmove(d.name, s.name, sizeof d.name);
  d.flags = u32{s.flags};
  d.key = u32{s.key};
  Clone(g, destination, source, {offsetof(KeyedSourceSet, groups), offsetof(KeyedSourceSet, entries)});
  return destination;
}
GUEST_FUNCTION(0x8217FE10, KeyedSourceSetAssign);

void KeyedSourceSetRefreshKeyFlags(Guest& g, u32 set, u32 context, u32) {
  RefreshFlags(g, set + offsetof(KeyedSourceSet, flags), set, guest::script::routine::HasKeyPairEntryAt64);
  RefreshEach(g, set, {offsetof(KeyedSourceSet, groups), offsetof(KeyedSourceSet, entries)}, context);
}
GUEST_FUNCTION(0x821A9028, KeyedSourceSetRefreshKeyFlags);

// (set, filter key, event key, record, a, b): the first group that passes the
// filter runs the event.
u32 KeyedSourceSetDispatchGroups(Guest& g, u32 set, u32 filter, u32 key, u32 record, u32 a, u32 b) {
  const u32 data = g.At(Ptr<KeyedSourceSet>(set)).groups.data;
  if (HasCount(g, data)) MarkProduced(g, record);
  const EventKey f = g.At(Ptr<EventKey>(filter));
  const u32 group = FindAndMoveForward(g, data, [&](u32 candidate) { return PassesFilter(g, candidate, f); });
  return group != 0 ? g.Call(guest::script::routine::KeyedSourceGroupDispatch, group, key, record, a, b) : 0;
}
GUEST_FUNCTION(0x821A90E0, KeyedSourceSetDispatchGroups);

u32 KeyedSourceSetDispatchEntries(Guest& g, u32 set, u32 key, u32 record, u32 a, u32 b) {
  const u32 data = g.At(Ptr<KeyedSourceSet>(set)).entries.data;
  if (HasCount(g, data)) MarkProduced(g, record);
  const EventKey wanted = g.At(Ptr<EventKey>(key));
  const u32 entry = FindAndMoveForward(g, data, [&](u32 candidate) { return KeyOf(g, candidate) == wanted; });
  return entry != 0 ? Evaluate(g, entry, record, a, b) : 0;
}
GUEST_FUNCTION(0x821A9210, KeyedSourceSetDispatchEntries);

// ===========================================================================
// Hosts.

u32 KeyedSourceHostConstruct(Guest& g, u32 memory, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, Ptr<core::ManagedObject>(memory), owner);
  g.Write<u32>(memory, guest::script::title::kKeyedSourceHostVtable);
  KeyedSourceHost& h = g.At(Ptr<KeyedSourceHost>(memory));
  h.value = 0;
  for (core::OwnedPtrArray* array : {&h.sets, &h.groups, &h.entries}) *array = core::OwnedPtrArray{0, memory};
  return memory;
}
GUEST_FUNCTION(0x8217FF08, KeyedSourceHostConstruct);

// The creators (heap, owner): the host through its constructor; the set is
// built in place (owner, an empty name, value 0, its two arrays empty in its
// own heap; the key flags are left for the first refresh).
GUEST_CREATOR(0x8219A900, {.size = sizeof(KeyedSourceHost), .alignment = 4,
                           .constructor = AddressOf(guest::script::routine::KeyedSourceHostConstruct)});  // KeyedSourceHost::Create

u32 KeyedSourceSetCreate(Guest& g, u32 heap, u32 owner) {
  const u32 object = ::corvale::guest::classes::AllocateInHeap(g, heap, sizeof(KeyedSourceSet), 4);
  if (object == 0) return 0;
  g.Write<u32>(object, guest::script::title::kKeyedSourceSetVtable);
  g.Write<u32>(object + 4, owner);
  KeyedSourceSet& s = g.At(Ptr<KeyedSourceSet>(object));
  s.name[0] = 0;
  g.Write<u16>(object + 44, 0);
  g.Write<u16>(object + 46, 0);
  s.key = 0;
  s.groups = core::OwnedPtrArray{0, object};
  s.entries = core::OwnedPtrArray{0, object};
  return object;
}
GUEST_FUNCTION(0x8219A648, KeyedSourceSetCreate);

u32 KeyedSourceHostAssign(Guest& g, u32 destination, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, Ptr<core::ManagedObject>(destination), Ptr<core::ManagedObject>(source));
  KeyedSourceHost& d = g.At(Ptr<KeyedSourceHost>(destination));
  const KeyedSourceHost& s = g.At(Ptr<KeyedSourceHost>(source));
  d.flags = u32{s.flags};
  d.value = u32{s.value};
  Clone(g, destination, source, kHostArrays);
  return destination;
}
GUEST_FUNCTION(0x8217FF68, KeyedSourceHostAssign);

void KeyedSourceHostRefreshKeyFlags(Guest& g, u32 host, u32 context, u32) {
  RefreshFlags(g, host + offsetof(KeyedSourceHost, flags), host, guest::script::routine::HasKeyPairEntryAt112);
  RefreshEach(g, host, kHostArrays, context);
}
GUEST_FUNCTION(0x821A9520, KeyedSourceHostRefreshKeyFlags);

// (host, sender key, record, a, b): an event from a world key the host holds
// no entry for answers 0 before the record is touched; otherwise the first
// entry not keyed by the sender runs, moved one place forward.
u32 KeyedSourceHostDispatchEntries(Guest& g, u32 host, u32 sender, u32 record, u32 a, u32 b) {
  const KeyedSourceHost& h = g.At(Ptr<KeyedSourceHost>(host));
  const u32 data = h.entries.data;
  if (!HasCount(g, data)) return 0;
  const EventKey s = g.At(Ptr<EventKey>(sender));
  if ((h.flags & kHoldsCode27) == 0 && WorldKey(g, kCode27) == s) return 0;
  if ((h.flags & kHoldsCode26) == 0 && WorldKey(g, kCode26) == s) return 0;
  MarkProduced(g, record);
  const u32 entry = FindAndMoveForward(g, data, [&](u32 candidate) { return !(KeyOf(g, candidate) == s); });
  return entry != 0 ? Evaluate(g, entry, record, a, b) : 0;
}
GUEST_FUNCTION(0x82180198, KeyedSourceHostDispatchEntries);

// (host, filter key, event key, record, a, b): as the set's, but a group that
// holds no entry for the world key the event carries answers 0 at once.
u32 KeyedSourceHostDispatchGroups(Guest& g, u32 host, u32 filter, u32 key, u32 record, u32 a, u32 b) {
  const EventKey event = g.At(Ptr<EventKey>(key));
  const bool code27 = WorldKey(g, kCode27) == event;
  const bool code26 = WorldKey(g, kCode26) == event;
  const EventKey f = g.At(Ptr<EventKey>(filter));
  const u32 group = FindAndMoveForward(g, g.At(Ptr<KeyedSourceHost>(host)).groups.data,
                                       [&](u32 candidate) { return PassesFilter(g, candidate, f); });
  if (group == 0) return 0;
  const u32 flags = g.At(Ptr<KeyedSourceGroup>(group)).flags;
  if ((code27 && (flags & kHoldsCode27) == 0) || (code26 && (flags & kHoldsCode26) == 0)) return 0;
  return g.Call(guest::script::routine::KeyedSourceGroupDispatch, group, key, record, a, b);
}
GUEST_FUNCTION(0x821A95E8, KeyedSourceHostDispatchGroups);

// ===========================================================================
// Entry keys over the bit stream: the entry's own reference, then its key
// words at 32 bits in the compact coding.

void WriteEntryKey(Guest& g, u32 entry, u32 stream) {
  g.Call(guest::core::routine::BitStreamWriteObjectRef, entry, Ptr<core::BitStream>(stream));
  for (u32 word : {8u, 12u}) {
    g.Call(guest::core::routine::BitStreamWriteU32, Ptr<core::BitStream>(stream), g.Read<u32>(entry + word), 32, u8{1});
  }
}
GUEST_FUNCTION(0x821A9900, WriteEntryKey);

void ReadEntryKey(Guest& g, u32 entry, u32 stream) {
  g.Call(guest::core::routine::BitStreamReadObjectRef, entry, Ptr<core::BitStream>(stream));
  for (u32 word : {8u, 12u}) {
    g.Call(guest::core::routine::BitStreamReadU32, Ptr<core::BitStream>(stream), entry + word, 32, u8{1});
  }
}
GUEST_FUNCTION(0x821A9960, ReadEntryKey);

// ===========================================================================
// Switch slots.

// (slot, reference {host handle, source key}, data, parameters, force):
// records the wished source and its parameters; a reference to another host,
// or a dead handle, changes nothing.
void SwitchSlotSetPending(Guest& g, u32 slot_at, u32 reference, u32 data, u32 params, u8 force) {
  SwitchSlot& slot = g.At(Ptr<SwitchSlot>(slot_at));
  const u32 host = core::ResolveHandle(g, slot.host);
  if (host == 0 || host != core::ResolveHandle(g, g.Read<u32>(reference))) return;
  const u32 key = g.Read<u32>(reference + 4);
  if (key == slot.current && force == 0) {
    slot.pending = 0;
    return;
  }
  slot.pending = key;
  const u32 block = slot.block;
  if (block == 0) return;
  std::memmove(g.Host(block), g.Host(data), kBlockData);
  std::memmove(g.Host(block + kBlockParams), g.Host(params), sizeof(FloatParamRecord));
  const u32 matrix = g.Read<u32>(data + kBlockMatrixWord);
  if (matrix != 0) {
    std::memmove(g.Host(block + kBlockMatrix), g.Host(matrix), kMatrixBytes);
    g.Write<u32>(block + kBlockMatrixWord, block + kBlockMatrix);
  } else {
    g.Write<u32>(block + kBlockMatrixWord, 0);
  }
}
GUEST_FUNCTION(0x82180398, SwitchSlotSetPending);

// The slot's flag summary: the host's world-key bits and those of its current
// set; only the two bits change.
void SwitchSlotRefreshTarget(Guest& g, u32 slot_at) {
  SwitchSlot& slot = g.At(Ptr<SwitchSlot>(slot_at));
  constexpr u8 kBits = kHoldsCode27 | kHoldsCode26;
  slot.flags = static_cast<u8>(slot.flags & ~kBits);
  const u32 host = core::ResolveHandle(g, slot.host);
  if (host == 0) return;
  u32 bits = g.At(Ptr<KeyedSourceHost>(host)).flags & kBits;
  if (const u32 set = g.Call(guest::script::routine::FindMemberBySlotKey, host, u32{slot.current}, 0)) {
    bits |= g.At(Ptr<KeyedSourceSet>(set)).flags & kBits;
  }
  slot.flags = static_cast<u8>(slot.flags | bits);
}
GUEST_FUNCTION(0x821804F0, SwitchSlotRefreshTarget);

// ===========================================================================
// Usable sources: whether an entry for a key can yield a value.

namespace {
constexpr u32 kSourceMode = 16;
constexpr u32 kSourceHandle = 20;  // mode 1
constexpr u32 kSourceHolder = 24;  // mode 0
constexpr u32 kLastMode = 2;       // mode 2 is always usable

// (entry) -> true when the entry can yield no value: its key reference does
// not hold, mode 0 without a holder, mode 1 with a dead handle, a mode above 2.
bool FloatSourceIsUnset(Guest& g, u32 entry) {
  if ((g.Call(guest::core::routine::HandleRefHasPart, Ptr<core::HandleRef>(entry + 8), 0) & 0xFF) == 0) return true;
  switch (g.Read<u32>(entry + kSourceMode)) {
    case 0: return g.Read<u32>(entry + kSourceHolder) == 0;
    case 1: return core::ResolveHandle(g, g.Read<u32>(entry + kSourceHandle)) == 0;
    default: return g.Read<u32>(entry + kSourceMode) > kLastMode;
  }
}

template <u32 Array>
u32 HasUsableSourceAt(Guest& g, u32 object, u32 key) {
  const EventKey wanted = g.At(Ptr<EventKey>(key));
  const u32 data = g.Read<u32>(object + Array);
  for (u32 i = 0; i < CountedArrayCount(g, data); ++i) {
    const u32 entry = g.Read<u32>(data + 4 * i);
    if (entry != 0 && KeyOf(g, entry) == wanted && !FloatSourceIsUnset(g, entry)) return 1;
  }
  return 0;
}

template <u32 Code>
u32 HasUsableSourceForCode(Guest& g, u32 object) {
  GuestFrame frame(g, 16);
  g.At(Ptr<EventKey>(frame.Locals())) = WorldKey(g, Code);
  return HasUsableSourceAt<72>(g, object, frame.Locals());
}

constexpr auto HasUsableSourceAt100 = &HasUsableSourceAt<100>;
constexpr auto HasUsableSourceAt72 = &HasUsableSourceAt<72>;
constexpr auto HasUsableSourceForCode27 = &HasUsableSourceForCode<kCode27>;
constexpr auto HasUsableSourceForCode26 = &HasUsableSourceForCode<kCode26>;
}  // namespace

GUEST_FUNCTION(0x821A9AD8, HasUsableSourceAt100);
GUEST_FUNCTION(0x821AAB10, HasUsableSourceAt72);
GUEST_FUNCTION(0x821AABB8, HasUsableSourceForCode27);
GUEST_FUNCTION(0x821AAC00, HasUsableSourceForCode26);

// The containers' deleting destructors (object, flags): the group its
// entries, the set its entries then its groups, the host its entries, groups
// and sets before the managed-object destructor.
GUEST_FUNCTION(0x821A8BD0, (DeleteWithOwnedArrays<false, offsetof(KeyedSourceGroup, entries)>));
GUEST_FUNCTION(0x821A8E98, (DeleteWithOwnedArrays<false, offsetof(KeyedSourceSet, entries), offsetof(KeyedSourceSet, groups)>));
GUEST_FUNCTION(0x821A9358, (DeleteWithOwnedArrays<true, offsetof(KeyedSourceHost, entries), offsetof(KeyedSourceHost, groups),
                                                  offsetof(KeyedSourceHost, sets)>));

// ===========================================================================
// The containers' loads, chunk and block version 1. The group has no base
// level: its filter key is an object reference with its code word; the set's
// base is its name chunk, the host's the object container. The arrays' own
// elements load themselves; the sized forms pass the plain words to the
// trace hook. A loaded host refreshes its key flags (its slot 6 with the
// load's heap and 0).

namespace {

using ::corvale::guest::classes::FieldKind;
using ::corvale::guest::classes::LoadField;
using ::corvale::guest::classes::LoadTableRow;

void ReadGroupFilter(Guest& g, u32 group, u32, u32, u32 reader, u32) {
  // The reader goes first: the routine takes (reader, member).
  g.Call(guest::script::routine::ReadObjectRefAndU32, reader, group + offsetof(KeyedSourceGroup, filter));
}

constexpr u32 kGroupFilter = offsetof(KeyedSourceGroup, filter);
constexpr u32 kGroupEntries = offsetof(KeyedSourceGroup, entries);
constexpr LoadField kGroupFields[] = {
    {.offset = kGroupFilter, .kind = FieldKind::kStep, .step = &ReadGroupFilter},
    {.offset = kGroupFilter, .kind = FieldKind::kHandle, .sized_only = true},
    {.offset = kGroupFilter + 4, .sized_only = true},
    kOwnedArrayField<kGroupEntries>,
    kOwnedArraySizedField<kGroupEntries>,
};
constexpr LoadTableRow kGroupLoad{.fields = kGroupFields};

constexpr u32 kSetGroups = offsetof(KeyedSourceSet, groups);
constexpr u32 kSetEntries = offsetof(KeyedSourceSet, entries);
constexpr LoadField kSetFields[] = {
    {.offset = offsetof(KeyedSourceSet, key)},
    kOwnedArrayField<kSetGroups>,
    kOwnedArraySizedField<kSetGroups>,
    kOwnedArrayField<kSetEntries>,
    kOwnedArraySizedField<kSetEntries>,
};
constexpr LoadTableRow kSetLoad{.base_load = AddressOf(guest::core::routine::LoadNameChunk),
                                .base_sized = AddressOf(guest::script::routine::LoadEmptySizedChunk),
                                .fields = kSetFields};

constexpr u32 kHostSets = offsetof(KeyedSourceHost, sets);
constexpr u32 kHostGroups = offsetof(KeyedSourceHost, groups);
constexpr u32 kHostEntries = offsetof(KeyedSourceHost, entries);
constexpr LoadField kHostFields[] = {
    {.offset = offsetof(KeyedSourceHost, value)},
    kOwnedArrayField<kHostSets>,
    kOwnedArraySizedField<kHostSets>,
    kOwnedArrayField<kHostGroups>,
    kOwnedArraySizedField<kHostGroups>,
    kOwnedArrayField<kHostEntries>,
    kOwnedArraySizedField<kHostEntries>,
};
constexpr LoadTableRow kHostLoad{.base_load = AddressOf(guest::core::routine::LoadNameAndFlags),
                                 .base_sized = AddressOf(guest::core::routine::ChunkReaderSkipTwoSized),
                                 .fields = kHostFields,
                                 .after_load = &::corvale::guest::classes::BindAfterLoad<0>};

}  // namespace

GUEST_SIZED_LOAD(0x821A8C30, kGroupLoad);      // KeyedSourceGroup::LoadSized
GUEST_VERSIONED_LOAD(0x821A8C90, kGroupLoad);  // KeyedSourceGroup::Load
GUEST_SIZED_LOAD(0x821A8F00, kSetLoad);        // KeyedSourceSet::LoadSized
GUEST_VERSIONED_LOAD(0x821A8F78, kSetLoad);    // KeyedSourceSet::Load
GUEST_SIZED_LOAD(0x821A93C0, kHostLoad);       // KeyedSourceHost::LoadSized
GUEST_VERSIONED_LOAD(0x821A9448, kHostLoad);   // KeyedSourceHost::Load

// The host's type virtuals: slot 0 continues in its getter; the two extra
// descriptor words (inherited from the parent when the class registered 0).
GUEST_TYPE_VIRTUAL(0x821A9300, AddressOf(guest::script::routine::Class1DD1E51DGetType));  // KeyedSourceHost
GUEST_TYPE_WORD(0x821A9308, AddressOf(guest::script::routine::Class1DD1E51DGetType), ::corvale::guest::classes::kTypeWordA);
GUEST_TYPE_WORD(0x821A9330, AddressOf(guest::script::routine::Class1DD1E51DGetType), ::corvale::guest::classes::kTypeWordB);

// ===========================================================================
// Switching a slot's pending source in.

namespace {

constexpr u32 kCodeBecameCurrent = 0;
constexpr u32 kCodeLeftCurrent = 1;

// Delivers an event to the slot's host's current source set: the set the
// host holds under the slot's current key runs its group dispatch with the
// filter key, the event key, the data and the parameter record (the two
// values the dispatch passes on; the second is 0). Nothing without a live
// host or such a set. The set is found as the slot's flag summary finds it.
u32 DispatchSourceEvent(Guest& g, u32 slot_at, u32 filter, u32 key, u32 data, u32 params) {
  const SwitchSlot& slot = g.At(Ptr<SwitchSlot>(slot_at));
  const u32 host = core::ResolveHandle(g, slot.host);
  if (host == 0) return 0;
  const u32 set = g.Call(guest::script::routine::FindMemberBySlotKey, host, u32{slot.current}, 0);
  if (set == 0) return 0;
  return g.Call(guest::script::routine::KeyedSourceSetDispatchGroups, set, filter, key, data, params, 0u);
}

// The slot's current source hears `key`: with a parameter block, copies of
// its data and of its parameter record; else the caller's.
void NotifyCurrent(Guest& g, u32 slot_at, const EventKey& key, u32 data, u32 params) {
  GuestFrame frame(g, 2 * sizeof(EventKey) + kBlockData + 4 + sizeof(FloatParamRecord));
  const u32 filter = frame.Locals();
  const u32 event = filter + sizeof(EventKey);
  g.At(Ptr<EventKey>(filter)) = EventKey{0, 0};
  g.At(Ptr<EventKey>(event)) = key;
  if (const u32 block = g.At(Ptr<SwitchSlot>(slot_at)).block) {
    data = event + sizeof(EventKey);
    params = data + kBlockData + 4;
    std::memmove(g.Host(data), g.Host(block), kBlockData);
    g.Call(guest::script::routine::FloatParamRecordAssign, params, block + kBlockParams);
  }
  DispatchSourceEvent(g, slot_at, filter, event, data, params);
}

}  // namespace

// (slot, data, parameters): while a source is pending, the current one hears
// that it is left (world key of code 1), the pending key becomes current, the
// flag summary is refreshed and the new current source hears that it became
// current (world key of code 0).
void SwitchSlotApplyPending(Guest& g, u32 slot_at, u32 data, u32 params) {
  const EventKey became = WorldKey(g, kCodeBecameCurrent);
  const EventKey left = WorldKey(g, kCodeLeftCurrent);
  while (g.At(Ptr<SwitchSlot>(slot_at)).pending != 0) {
    if (g.At(Ptr<SwitchSlot>(slot_at)).current != 0) NotifyCurrent(g, slot_at, left, data, params);
    SwitchSlot& slot = g.At(Ptr<SwitchSlot>(slot_at));
    slot.current = u32{slot.pending};
    slot.pending = 0;
    g.Call(guest::script::routine::SwitchSlotRefreshTarget, slot_at);
    NotifyCurrent(g, slot_at, became, data, params);
  }
}
GUEST_FUNCTION(0x821A97C0, SwitchSlotApplyPending);

// ===========================================================================
// Keyed copies of a template: the object the template's type creates in a
// scope of the world's heap, keyed (or given two random key words), with a
// unique id, and initialised from the template.

namespace {

constexpr u32 kWorldHeap = 5628;      // heap record in the world object
constexpr u32 kTemplateSize = 92;     // the template's word: the scope's size
constexpr u32 kSlotTemplateType = 18;
constexpr u32 kSlotRefreshAfterInit = 6;
constexpr u32 kFromTemplate = 0x10;   // flag word bit of an object made from a template
constexpr u32 kTemplateOwnHandle = 68;
constexpr u32 kTemplateLink = 92;
constexpr u32 kObjectLink = 64;
constexpr u32 kObjectTemplateHandle = 92;

}  // namespace

// (new object, template or 0, context): the template's handle, its name made
// unique, its link word, the from-template flag, then the object's slot 6.
void InitializeFromTemplate(Guest& g, u32 object, u32 templ, u32 context) {
  g.Write<u32>(object + kObjectTemplateHandle, templ != 0 ? g.Read<u32>(templ + kTemplateOwnHandle) : 0);
  // The name and link steps read the template: callers pass one.
  g.Call(guest::core::routine::ObjectNameMakeUnique, object, templ + offsetof(core::ManagedObject, name));
  g.Write<u32>(object + kObjectLink, g.Read<u32>(templ + kTemplateLink));
  g.At<core::ManagedObject>(object).flags = g.At<core::ManagedObject>(object).flags | kFromTemplate;
  g.CallVirtual(object, kSlotRefreshAfterInit, context, 1u);
}
GUEST_FUNCTION(0x821808D8, InitializeFromTemplate);

// (template, address of the two key words or 0) -> the new object, or 0.
// The key is read through its address; the spawn code passes none (0),
// which reads as the key {0, 0}: the object draws two random key words.
u32 InstantiateKeyedTemplate(Guest& g, u32 templ, u32 key) {
  const u32 world = g.Read<u32>(guest::core::title::kCurrentSession);
  if (world == 0) return 0;
  const u32 heap = world + kWorldHeap;
  GuestFrame frame(g, sizeof(core::HeapScope));
  const Ptr<core::HeapScope> scope(frame.Locals());
  g.Call(guest::core::routine::HeapScopeBegin, scope, Ptr<core::Heap>(heap), g.Read<u32>(templ + kTemplateSize));
  u32 object = 0;
  if (g[scope].block != 0) {
    const u32 type = g.CallVirtual<u32>(templ, kSlotTemplateType);
    // A class that registers no creator (abstract, or one whose creator is
    // not known) makes nothing, as a creator that answers 0 does.
    if (const u32 creator = g.At<core::TypeDescriptor>(type).creator; creator != 0) object = g.CallAt<u32>(creator, heap, templ);
  }
  if (object != 0) {
    const u32 first = key != 0 ? g.Read<u32>(key) : 0;
    const u32 second = key != 0 ? g.Read<u32>(key + 4) : 0;
    core::ManagedObject& o = g.At<core::ManagedObject>(object);
    if (first != 0 || second != 0) {
      o.id_a = first;
      o.id_b = second;
    } else {
      o.id_a = g.Call(guest::core::routine::RandomInt);
      o.id_b = g.Call(guest::core::routine::RandomInt);
    }
    if (g.Call(guest::core::routine::HandleTableRegister, object) & 0xFF) {
      g.Call(guest::script::routine::InitializeFromTemplate, object, templ, heap);
    } else {
      g.Call(guest::script::routine::DeleteInHeapScope, object);
      object = 0;
    }
  }
  g.Call(guest::core::routine::CallHeapArenaSlot7, scope);
  return object;
}
GUEST_FUNCTION(0x821A99C0, InstantiateKeyedTemplate);

// ===========================================================================
// Class131 and Class55D40D7C loads, and Class55D40D7C's construction: an
// element of the family base with two element references (+8, +68) and a
// reference record (+32) between them, all three pointing, not owned, at
// the object or the record itself.

namespace {

// Class131: the base with its float at +88, the width, height and second
// setting, the flag (chunk version 2 on), then the list holder at +108.
constexpr LoadField kClass131Fields[] = {
    {.offset = 92},
    {.offset = 96},
    {.offset = 100},
    {.offset = 104, .kind = FieldKind::kBool, .first = 2},
    {.kind = FieldKind::kStep, .step = &RecordLoads<108>},
};
void Class131HolderSized(Guest& g, u32 object, u32 handle, u32) { RecordLoadsSized<108>(g, object, handle); }
constexpr LoadTableRow kClass131{.version = 2,
                                 .first = 1,
                                 .last = 2,
                                 .base_load = AddressOf(guest::render::routine::LoadVersion2WithScalar),
                                 .base_sized = AddressOf(guest::render::routine::LoadSizedWithScalar),
                                 .fields = kClass131Fields,
                                 .after_load = &::corvale::guest::classes::BindAfterLoad<0>,
                                 .after_sized = &Class131HolderSized};

// Class55D40D7C: the element reference at +8 through the embedded-object
// level, then the record at +32 and the reference at +68 load themselves.
constexpr LoadField kClass55D40D7CFields[] = {
    {.kind = FieldKind::kStep, .step = &RecordLoads<32>},
    {.kind = FieldKind::kStep, .step = &RecordLoads<68>},
};
void Class55D40D7CMembersSized(Guest& g, u32 object, u32 handle, u32) {
  RecordLoadsSized<32>(g, object, handle);
  RecordLoadsSized<68>(g, object, handle);
}
constexpr LoadTableRow kClass55D40D7C{.base_load = AddressOf(guest::script::routine::LoadVersion2Object),
                                      .base_sized = AddressOf(guest::script::routine::LoadSizedViaVirtual),
                                      .fields = kClass55D40D7CFields,
                                      .after_sized = &Class55D40D7CMembersSized};

constexpr u32 kFirstElementRef = 8;
constexpr u32 kRefRecord = 32;
constexpr u32 kSecondElementRef = 68;
constexpr u32 kElementRefPointer = 20;
constexpr u32 kRefRecordPointer = 8;

}  // namespace

GUEST_SIZED_LOAD(0x8217F788, kClass131);        // Class131::LoadSized
GUEST_VERSIONED_LOAD(0x8217F828, kClass131);    // Class131::Load
GUEST_SIZED_LOAD(0x8217F978, kClass55D40D7C);   // Class55D40D7C::LoadSized
GUEST_VERSIONED_LOAD(0x8217FA00, kClass55D40D7C);  // Class55D40D7C::Load

u32 Class55D40D7CConstruct(Guest& g, u32 object, u32 owner) {
  g.Write<u32>(object, guest::script::title::kClass55D40D7CVtable);
  g.Write<u32>(object + 4, owner);
  BuildEmptyElementRef(g, object + kFirstElementRef, object, guest::script::title::kElementRefVtable);
  BuildEmptyRefRecordC(g, object + kRefRecord, object);
  BuildEmptyElementRef(g, object + kSecondElementRef, object, guest::script::title::kElementRefVtable);
  return object;
}
GUEST_FUNCTION(0x821A8130, Class55D40D7CConstruct);

// The second reference first, the first one last; each member then holds
// the root table.
void Class55D40D7CDestroyBody(Guest& g, u32 object) {
  for (const auto& [member, pointer] : {std::pair{kSecondElementRef, kElementRefPointer}, std::pair{kRefRecord, kRefRecordPointer},
                                       std::pair{kFirstElementRef, kElementRefPointer}}) {
    g.Call(guest::core::routine::OwnedPtrReset, object + member + pointer);
    g.Write<u32>(object + member, guest::core::title::kRootVtable);
  }
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x821A81E0, Class55D40D7CDestroyBody);

// The float pair of the first tracked-element subclass (+304, +308) over the
// bit stream: eight raw bytes, so it comes back bit for bit.
namespace {
constexpr u32 kTrackedFloatPair = 304;
}  // namespace

void TrackedElementBWritePair(Guest& g, u32 element, u32 stream) {
  g.Call(guest::script::routine::BitSyncWriteVec2, element + kTrackedFloatPair, stream, 0, 0, u8{0});
}
GUEST_FUNCTION(0x8217F948, TrackedElementBWritePair);

void TrackedElementBReadPair(Guest& g, u32 element, u32 stream) {
  g.Call(guest::script::routine::BitSyncReadVec2, element + kTrackedFloatPair, stream, 0, 0, u8{0});
}
GUEST_FUNCTION(0x8217F960, TrackedElementBReadPair);

GUEST_CREATOR(0x821D4010, {.size = 92, .alignment = 4, .constructor = AddressOf(guest::script::routine::Class55D40D7CConstruct)});  // Class55D40D7C::Create

}  // namespace corvale::guest::script::elements
