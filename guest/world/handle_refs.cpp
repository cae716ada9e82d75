// Handle references and member lookups: references resolved through the
// core's handle table each time they are used, members found by key in the
// target's member tables, owner chains climbed to their root, and the owner
// rings through which an object lists the items it holds.
#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "guest/world/world.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

u32 Target(const Guest& g, Ptr<core::HandleRef> ref) { return core::ResolveHandle(g, g[ref].handle); }

// Resolves the reference and hands (target, key, n) to the object-level
// lookup at `lookup`; a dead handle or a zero key gives 0.
u32 LookUpThroughRef(Guest& g, Ptr<core::HandleRef> ref, s32 n, u32 lookup) {
  const u32 target = Target(g, ref);
  if (target == 0) return 0;
  const u32 key = g[ref].key;
  if (key == 0) return 0;
  return g.CallAt<u32>(lookup, target, key, n);
}

}  // namespace

u32 ManagedObjectMemberAt(Guest& g, u32 target, u32 key, s32 n) {
  if (n < 0 || key == 0) return 0;
  return LookUpMember(g, target, kPrimaryMembers, key, n).member;
}
GUEST_FUNCTION(0x820D2FE0, ManagedObjectMemberAt);

u32 FindMemberByKey(Guest& g, u32 target, u32 key, s32 offset) {
  if (offset < 0) return 0;
  return LookUpMember(g, target, kSingleMembers, key, offset).member;
}

u32 ObjectHandleFindMember(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  const u32 target = Target(g, ref);
  if (target == 0) return 0;
  const u32 key = g[ref].key;
  if (key == 0) return 0;
  return FindMemberByKey(g, target, key, offset);
}
GUEST_FUNCTION(0x820E4048, ObjectHandleFindMember);

s32 ObjectHandleTargetKeyOffset(Guest& g, Ptr<core::HandleRef> ref, s32 offset) {
  if ((g.CallAt<u32>(address::kObjectHandleTestTarget, ref, offset) & 0xFF) == 0) return -1;
  return static_cast<s32>(g[ref].key & 0xFFFF) + offset;
}
GUEST_FUNCTION(0x820E4750, ObjectHandleTargetKeyOffset);

// The climb stops at a null or dead owner handle, and after kOwnerChainLimit
// steps on a chain that loops.
u32 CountAtOwnerRoot(Guest& g, u32 object) {
  u32 current = object;
  for (u32 steps = 0; steps < kOwnerChainLimit; ++steps) {
    const u32 owner = core::ResolveHandle(g, g.Read<u32>(current + kOwnerHandle));
    if (owner == 0) break;
    current = owner;
  }
  // The root is where the climb ended, so its own flag answers the core's
  // root-flag test.
  if (g.Read<u8>(current + kMemberFlags) & kCountAtRoot) return g.Read<u32>(current + kMemberCountAtRoot);
  return core::CountedArrayCount(g, g.Read<u32>(current + kMemberTable));
}
GUEST_FUNCTION(0x820E81B8, CountAtOwnerRoot);

u32 HandleRefMemberAt(Guest& g, Ptr<core::HandleRef> ref, s32 n) {
  return LookUpThroughRef(g, ref, n, AddressOf(guest::world::routine::ManagedObjectMemberAt));
}
GUEST_FUNCTION(0x820E40B0, HandleRefMemberAt);

u32 HandleRefSecondaryMemberAt(Guest& g, Ptr<core::HandleRef> ref, s32 n) {
  return LookUpThroughRef(g, ref, n, AddressOf(guest::render::routine::MemberContainerGetMemberByHandle));
}
GUEST_FUNCTION(0x820E4118, HandleRefSecondaryMemberAt);

u32 HandleRefHasMemberAt(Guest& g, Ptr<core::HandleRef> ref, s32 n) {
  return (LookUpThroughRef(g, ref, n, AddressOf(guest::render::routine::ManagedObjectHasMemberAt)) & 0xFF) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820EC400, HandleRefHasMemberAt);

// The second argument is what the loads pass on: a reader whose first word is
// the StreamHandle, so the stream is the first word of that handle, as the
// chunk reader finds it.
void ObjectHandleLoad(Guest& g, Ptr<core::HandleRef> ref, u32 reader) {
  g.Call(guest::core::routine::ReadObjectInOwnerHeap, ref, reader);
  const u32 stream = g.Read<u32>(g.Read<u32>(reader));
  g.Call(guest::core::routine::BlockStreamRead, stream, ref.address + 4, s32{4});
  const u32 target = Target(g, ref);
  if (target != 0 && (g.Read<u8>(target + kMemberFlags) & kNormalisedKeys)) {
    g[ref].key = (g[ref].key & 0x8000FFFF) | 0x00010000;
  }
}
GUEST_FUNCTION(0x820E6B88, ObjectHandleLoad);

// ---------------------------------------------------------------------------
// Owner rings

namespace {
using ItemLinks = core::FieldLinks<&RingItem::next, &RingItem::previous>;

u16 AddToCount(Guest& g, u32 owner, u16 delta) {
  const u16 count = static_cast<u16>(g.Read<u16>(owner + kRingCount) + delta);
  g.Write<u16>(owner + kRingCount, count);
  return count;
}
}  // namespace

u32 OwnedRingAdd(Guest& g, u32 owner, u32 node) {
  core::RingInsertTail(g, owner + kRingHead, node, ItemLinks{});
  g.At<RingItem>(node).owner = owner;
  return AddToCount(g, owner, 1);
}
GUEST_FUNCTION(0x820E5230, OwnedRingAdd);

// A node that is not linked (a zero link) is counted off all the same; callers
// remove only nodes they added.
u32 OwnedRingRemove(Guest& g, u32 owner, u32 node) {
  core::RingUnlink(g, owner + kRingHead, node, ItemLinks{});
  g.At<RingItem>(node).owner = 0;
  return AddToCount(g, owner, static_cast<u16>(-1));
}
GUEST_FUNCTION(0x820E53E0, OwnedRingRemove);

}  // namespace corvale::guest::world
