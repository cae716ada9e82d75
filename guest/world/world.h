#pragma once

#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/kit.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

// The world object registry: handle references and member lookups, owner
// rings, the object registry with its pool, counted arrays of the world
// classes, ordered trees, heaps, sorts and the block pool. Record layouts,
// guest addresses, title data and globals that the area's code names.
namespace corvale::guest::world {

// ---------------------------------------------------------------------------
// Managed objects as targets of handle references

// Member tables of a managed object: counted arrays of member addresses.
inline constexpr u32 kMemberTable = 88;           // group heads carry their key at +60
inline constexpr u32 kSecondaryMemberTable = 100;  // group heads carry their key at +36
inline constexpr u32 kMemberFlags = 96;           // u8
// +100 holds the member count of a root whose kCountAtRoot bit is set; the
// objects that keep a second member table there leave the bit clear.
inline constexpr u32 kMemberCountAtRoot = 100;
inline constexpr u32 kOwnerHandle = 104;          // u32: handle of the owner in the owner chain
inline constexpr u32 kMemberKey = 56;             // the key word of a single member
inline constexpr u32 kGroupKey = 60;
inline constexpr u32 kSecondaryGroupKey = 36;
inline constexpr u8 kCountAtRoot = 0x02;
inline constexpr u8 kNormalisedKeys = 0x04;

// Owner chains are followed for at most this many steps, as the core's
// owner-chain walks are: a chain that loops ends where the limit is reached.
inline constexpr u32 kOwnerChainLimit = core::kHandleSlots;

// The member-table lookup of managed objects: member n of the group whose head
// sits in slot key & 0xFFFF of the table at `table` and carries the key at
// `key_at`. Slots are compared with the table's whole count word as a signed
// value (the top bits are not masked).
struct MemberTable {
  u32 table;
  u32 key_at;
};
inline constexpr MemberTable kPrimaryMembers{kMemberTable, kGroupKey};
inline constexpr MemberTable kSecondaryMembers{kSecondaryMemberTable, kSecondaryGroupKey};
inline constexpr MemberTable kSingleMembers{kMemberTable, kMemberKey};

// What the lookup found: `found` when the table holds slots s and s + n and
// the head at s carries the key; `member` is then slot s + n (maybe 0).
struct MemberSlot {
  bool found;
  u32 member;
};
inline MemberSlot LookUpMember(const Guest& g, u32 target, const MemberTable& members, u32 key, s32 n) {
  const s32 s = static_cast<s32>(key & 0xFFFF);
  const s32 d = s + n;
  const u32 data = g.Read<u32>(target + members.table);
  if (data == 0) return {false, 0};
  const s32 count = g.Read<s32>(data - 4);
  if (d < 0 || d >= count || s >= count) return {false, 0};
  const u32 head = g.Read<u32>(data + 4 * static_cast<u32>(s));
  if (head == 0 || g.Read<u32>(head + members.key_at) != key) return {false, 0};
  return {true, g.Read<u32>(data + 4 * static_cast<u32>(d))};
}

u32 ManagedObjectMemberAt(Guest& g, u32 target, u32 key, s32 n);
u32 FindMemberByKey(Guest& g, u32 target, u32 key, s32 offset);
u32 ObjectHandleFindMember(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
s32 ObjectHandleTargetKeyOffset(Guest& g, Ptr<core::HandleRef> ref, s32 offset);
u32 CountAtOwnerRoot(Guest& g, u32 object);
u32 HandleRefMemberAt(Guest& g, Ptr<core::HandleRef> ref, s32 n);
u32 HandleRefSecondaryMemberAt(Guest& g, Ptr<core::HandleRef> ref, s32 n);
u32 HandleRefHasMemberAt(Guest& g, Ptr<core::HandleRef> ref, s32 n);
void ObjectHandleLoad(Guest& g, Ptr<core::HandleRef> ref, u32 reader);

// ---------------------------------------------------------------------------
// Owner rings: the owner's ring head at +72 and u16 count at +76; a member
// keeps its owner at +4 and its links at +8 (next) and +12 (previous).

struct RingItem {
  be<u32> unknown_0;
  be<u32> owner;
  be<u32> next;
  be<u32> previous;
};
GUEST_SIZE(RingItem, 16);
inline constexpr u32 kRingHead = 72;
inline constexpr u32 kRingCount = 76;  // u16

u32 OwnedRingAdd(Guest& g, u32 owner, u32 node);
u32 OwnedRingRemove(Guest& g, u32 owner, u32 node);

// ---------------------------------------------------------------------------
// The object registry

struct ObjectRegistryBucket {
  be<u32> word_0;
  be<s32> count;
  be<u32> first;
};
GUEST_SIZE(ObjectRegistryBucket, 12);

struct ObjectRegistry {
  u8 unknown_0[256];
  be<u32> buckets;  // counted array of ObjectRegistryBucket
  be<s32> node_count;
};
GUEST_OFFSET(ObjectRegistry, buckets, 256);
GUEST_OFFSET(ObjectRegistry, node_count, 260);

struct ObjectRegistryNode {
  be<u32> first_link;
  be<s32> link_count;
  u8 unknown_8[84];
  be<u32> key;  // the object the node belongs to
  be<u32> unknown_96;
  be<u32> next;
  be<u32> previous;
};
GUEST_OFFSET(ObjectRegistryNode, key, 92);
GUEST_OFFSET(ObjectRegistryNode, next, 100);
GUEST_OFFSET(ObjectRegistryNode, previous, 104);

// Link entries keep their ring links at +144 (next) and +148 (previous).
inline constexpr u32 kRegistryLinkNext = 144;
inline constexpr u32 kRegistryLinkPrevious = 148;

struct ObjectRegistryPool {
  be<u32> unknown_0[3];
  be<u32> free_nodes;  // ring head, node links +100/+104
  be<u32> unknown_16;
  be<u32> free_links;  // ring head, link links +144/+148
};
GUEST_SIZE(ObjectRegistryPool, 24);
GUEST_OFFSET(ObjectRegistryPool, free_nodes, 12);
GUEST_OFFSET(ObjectRegistryPool, free_links, 20);

void ObjectRegistryRelease(Guest& g, Ptr<ObjectRegistry> registry, u32 object);

// ---------------------------------------------------------------------------
// Guest addresses
namespace address {

inline constexpr u32 kObjectHandleTestTarget = AddressOf(guest::core::routine::HandleRefHasPart);
inline constexpr u32 kObjectFree = AddressOf(guest::objects::routine::ObjectFree);
inline constexpr u32 kEmptyHook = AddressOf(guest::script::routine::EmptyHook);

}  // namespace address

// ---------------------------------------------------------------------------
// Guest globals

}  // namespace corvale::guest::world
