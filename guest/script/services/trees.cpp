// Node trees, object rings and flag helpers: subtree marks and refreshes,
// child slot calls, the visibility pass over children, three flag setters,
// the parent and object rings, the static-object ring, the heap pointers of
// the camera stacks, the compaction of the flagged-object array; and the key
// tables with their owners.
#include <atomic>

#include "guest/core/ring.h"
#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/stream.h"
#include "guest/kit/log_once.h"
#include "guest/kit/fp.h"
#include "guest/script/model/model.h"
#include "guest/script/model/walks.h"
#include "guest/script/services/services.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/script/app_services/app_services.h"
#include "guest/script/routines.h"
#include "guest/script/services/camera.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script {

namespace {

// Tree nodes.
struct TreeNode {
  u8 pad0[16];
  // The object whose slot 19 hears of changes to bit 4 of the flags; see SetFlagBit4AndNotify.
  be<u32> notified;
  u8 pad20[4];
  // Bits used below: 0x1 and 0x2, 0x10, 0x20 (which gates 0x40), and the subtree marks 0x0100,
  // 0x0400, 0x0800 and 0x2000. The setters change their own bits and write the rest of the word
  // back as read.
  be<u32> flags;
  be<u32> first_child;
  u8 pad32[4];
  be<u32> next_sibling;
  u8 pad40[20];
  be<u32> owned_list;
};
GUEST_OFFSET(TreeNode, notified, 16);
GUEST_OFFSET(TreeNode, flags, 24);
GUEST_OFFSET(TreeNode, first_child, 28);
GUEST_OFFSET(TreeNode, next_sibling, 36);
GUEST_OFFSET(TreeNode, owned_list, 60);

// Visibility fields of culled children.
struct CulledChild {
  u8 pad0[192];
  // A child is culled and drawn only with kVisible set and kCullSkip clear.
  be<u32> visibility;
  be<float> radius;
  u8 pad200[8];
  u8 local_matrix[64];
  u8 box[32];
};
GUEST_OFFSET(CulledChild, visibility, 192);
GUEST_OFFSET(CulledChild, radius, 196);
GUEST_OFFSET(CulledChild, local_matrix, 208);
GUEST_OFFSET(CulledChild, box, 272);
constexpr u32 kVisible = 0x1;
constexpr u32 kCullSkip = 1u << 27;
struct CullView {
  u8 pad0[128];
  u8 view_test[4];
};
GUEST_OFFSET(CullView, view_test, 128);

// Linked objects.
struct LinkedObject {
  u8 pad0[204];
  // Head of the ring of this object's registered children. They hang on it by their own links at
  // 496 and 500, apart from the first_child and next_sibling chain.
  be<u32> parent_ring_head;
  u8 pad208[260];
  be<u32> parent;
  u8 pad472[4];
  be<u32> first_child;
  u8 pad480[4];
  be<u32> next_sibling;
  u8 pad488[8];
  // LinkIntoParentRing takes an object as linked when both of these links are non-zero.
  be<u32> parent_ring_previous;
  be<u32> parent_ring_next;
  u8 pad504[300];
  // A second pair of links, so that an object can be in its parent's ring and in the title's
  // object ring at the same time. Here next comes before previous, the reverse of the parent
  // ring's pair.
  be<u32> object_ring_next;
  be<u32> object_ring_previous;
};
GUEST_OFFSET(LinkedObject, parent_ring_head, 204);
GUEST_OFFSET(LinkedObject, parent, 468);
GUEST_OFFSET(LinkedObject, first_child, 476);
GUEST_OFFSET(LinkedObject, next_sibling, 484);
GUEST_OFFSET(LinkedObject, parent_ring_previous, 496);
GUEST_OFFSET(LinkedObject, parent_ring_next, 500);
GUEST_OFFSET(LinkedObject, object_ring_next, 804);
GUEST_OFFSET(LinkedObject, object_ring_previous, 808);

// Static objects.
struct StaticObject {
  u8 pad0[192];
  be<u32> previous;
  be<u32> next;
};
GUEST_OFFSET(StaticObject, previous, 192);
GUEST_OFFSET(StaticObject, next, 196);

// Camera stacks and flagged objects.
constexpr u32 kCameraStacks = 5;
struct FlaggedObject {
  u8 pad0[200];
  be<u32> word;
};
GUEST_OFFSET(FlaggedObject, word, 200);
constexpr u32 kFlaggedKeep = 0x1;
constexpr u32 kFlaggedListed = 0x8;

// Key tables.
struct KeyedObject {
  u8 pad0[1368];
  // Address of a counted array of 8-byte keys, two words each.
  be<u32> key_array;
};
GUEST_OFFSET(KeyedObject, key_array, 1368);
struct KeyGroupEntry {
  u8 pad0[48];
  be<u32> items;
};
GUEST_OFFSET(KeyGroupEntry, items, 48);

u32 Flags(Guest& g, u32 node) { return g.Read<u32>(node + offsetof(TreeNode, flags)); }
void SetFlags(Guest& g, u32 node, u32 flags) { g.Write<u32>(node + offsetof(TreeNode, flags), flags); }

// Visits every child of a tree node in ring order; a ring that does not
// close ends at the bound. False when the walk was cut.
template <class Visit>
bool ForEachChild(Guest& g, u32 node, Visit&& visit) {
  // The visitor has no say in how far the walk goes: the wrapper returns true for each child, so a
  // false result can only come from the walk itself.
  return WalkRing(g, g.Read<u32>(node + offsetof(TreeNode, first_child)), offsetof(TreeNode, next_sibling), [&](u32 child) {
    visit(child);
    return true;
  });
}

// Element i of a counted array whose count is the whole word before the
// data; 0 outside it.
u32 WholeCountEntry(Guest& g, u32 data, s32 index) {
  // The null test comes first, because the count is read from the word before the data. With a
  // count of 3, indices 0 to 2 pass and index 2 reads data + 8; a negative index is refused before
  // the unsigned comparison.
  if (data == 0 || index < 0 || static_cast<u32>(index) >= g.Read<u32>(data - 4)) return 0;
  return g.Read<u32>(data + 4 * static_cast<u32>(index));
}

}  // namespace

// ---------------------------------------------------------------------------
// Subtrees

void MarkSubtree(Guest& g, u32 node) {
  // The recursion re-enters through g.Call, so the depth has to outlive a single call. One counter
  // per thread keeps walks on different threads from using up each other's bound.
  static thread_local u32 depth = 0;
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: a subtree mark stopped at its bound (a cycle or a broken ring)");
    return;
  }
  // 0x0500 is 0x0400 with 0x0100; a node with children also gets 0x2000, which makes
  // RefreshSubtree descend, and 0x0800. The marks are stored before the children are visited, so a
  // path that leads back to this node finds it marked and does not enter it again.
  SetFlags(g, node, Flags(g, node) | (g.Read<u32>(node + offsetof(TreeNode, first_child)) != 0 ? 0x2D00 : 0x0500));
  const bool whole = ForEachChild(g, node, [&](u32 child) {
    // Both bits must be set for a child to be skipped, and its whole subtree is then skipped with
    // it. A child at 0x0900 has lost 0x0400 and is entered; one at 0x0D00 is not.
    if ((Flags(g, child) & 0x0500) != 0x0500) g.Call(guest::script::routine::MarkSubtree, child);
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: a subtree mark's children stopped at its bound (a cycle or a broken ring)");
}
GUEST_FUNCTION(0x8216BEA8, MarkSubtree);

void RefreshSubtree(Guest& g, u32 node) {
  static thread_local u32 depth = 0;
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: a subtree refresh stopped at its bound (a cycle or a broken ring)");
    return;
  }
  // The node's own slot 33 runs before its children are refreshed. The flags are read again after
  // it, so a change made by that call counts.
  g.CallVirtual(node, 33);
  if ((Flags(g, node) & 0x2000) != 0) {
    const bool whole = ForEachChild(g, node, [&](u32 child) {
      // 0x2000 alone is enough to enter a child, since a marked node may lie deeper. A child with
      // 0x0100 but neither of these bits is passed over.
      if ((Flags(g, child) & (0x0400 | 0x2000)) != 0) g.Call(guest::script::routine::RefreshSubtree, child);
    });
    if (!whole)
      GUEST_LOG_ONCE(kWarning, "corvale: a subtree refresh's children stopped at its bound (a cycle or a broken ring)");
    // Cleared after the walk, on a fresh read, so that flag changes made during the children's
    // refresh are not overwritten.
    SetFlags(g, node, Flags(g, node) & ~0x2000u);
  }
  // 0x0100 and 0x0800 stay. If the calls leave the flags alone, a node marked 0x2D00 ends at
  // 0x0900, which lacks 0x0400, so the next MarkSubtree on its parent enters it again.
  SetFlags(g, node, Flags(g, node) & ~0x0400u);
}
GUEST_FUNCTION(0x8216BFA8, RefreshSubtree);

template <u32 Slot>
void CallChildrenSlot(Guest& g, u32 node) {
  // This goes one level down; whether grandchildren are reached is up to the slot called.
  const bool whole = ForEachChild(g, node, [&](u32 child) { g.CallVirtual(child, Slot); });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: a child slot call stopped at its bound (a cycle or a broken ring)");
}
GUEST_FUNCTION(0x8216BC50, CallChildrenSlot<20>);
GUEST_FUNCTION(0x8216BCB0, CallChildrenSlot<21>);

// ---------------------------------------------------------------------------
// Visibility pass

void CullChild(Guest& g, u32 child, u32 a, u32 view, u32 matrix, float scale) {
  const u32 visibility = g.Read<u32>(child + offsetof(CulledChild, visibility));
  // The cheap tests come first: a hidden or skipped child costs no matrix or box work.
  if ((visibility & kVisible) == 0 || (visibility & kCullSkip) != 0) return;
  const float radius = g.Read<float>(child + offsetof(CulledChild, radius)) * scale;
  // An exact comparison with the title's own constant: a very small radius still goes on to the
  // box test.
  if (radius == g.Read<float>(guest::core::title::kFloatZero)) return;
  // The child's local matrix composed onto m (four rows), then its box
  // carried by that matrix (minimum and maximum).
  GuestFrame frame(g, 64 + 32);
  // The frame's 96 bytes hold the composed matrix in the first 64 and the box in the last 32.
  const u32 composed = frame.Locals();
  const u32 box = composed + 64;
  g.Call(guest::math::routine::Mat44MultiplyAffine, composed, child + offsetof(CulledChild, local_matrix), matrix);
  g.Call(guest::math::routine::TransformBox, box, child + offsetof(CulledChild, box), composed);
  // Only the low byte of the result is the answer, so the upper bits of the register are masked
  // off before the test.
  if ((g.Call(guest::math::routine::BoxVsPlanes, view + offsetof(CullView, view_test), box, 64u) & 0xFF) == 0) return;
  // The child gets the composed matrix and its scaled radius, not the caller's matrix and scale:
  // radius 2 at scale 0.5 arrives as 1. The matrix lies in this call's frame and is good only
  // until the slot returns.
  g.CallVirtual(child, 32, a, view, composed, radius);
}
GUEST_FUNCTION(0x8216C030, CullChild);

void CullChildren(Guest& g, u32 node, u32 a, u32 view, u32 matrix, float scale) {
  // A child's draw slot culls its own children again: a tree that holds
  // itself would nest without end.
  static thread_local u32 depth = 0;
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: the visibility pass stopped at its depth bound (a tree that holds itself)");
    return;
  }
  const bool whole = ForEachChild(g, node, [&](u32 child) {
    g.Call(guest::script::routine::CullChild, child, a, view, matrix, scale);
  });
  if (!whole) GUEST_LOG_ONCE(kWarning, "corvale: the visibility pass stopped at its bound (a cycle or a broken ring)");
}
GUEST_FUNCTION(0x8216C0E0, CullChildren);

// ---------------------------------------------------------------------------
// Flag setters

void SetFlagBit1AndNotify(Guest& g, u32 node, u8 value) {
  const u32 flags = Flags(g, node);
  const u32 b = value != 0 ? 1 : 0;
  // The call is left out only when bits 1 and 0 both equal the value already. With flags 0x2 and
  // value 1, bit 0 still differs, so slot 27 is called although bit 1 does not change. Bit 0
  // itself is not written here.
  if (((flags >> 1) & 1) == b && (flags & 1) == b) return;
  // Stored before the call, so that slot 27 finds the new bit in the node.
  SetFlags(g, node, b != 0 ? flags | 0x2 : flags & ~0x2u);
  g.CallVirtual(node, 27, b);
}
GUEST_FUNCTION(0x8216BD10, SetFlagBit1AndNotify);

void SetFlagBit4AndNotify(Guest& g, u32 node, u8 value, u32 word) {
  const u32 flags = Flags(g, node);
  const u32 b = value != 0 ? 1 : 0;
  // Unlike SetFlagBit1AndNotify, a repeated value ends here without a call.
  if (((flags >> 4) & 1) == b) return;
  const u32 now = b != 0 ? flags | 0x10 : flags & ~0x10u;
  SetFlags(g, node, now);
  // The call goes to the object in the notified field, with the node as an argument, and passes
  // the flags as just stored.
  g.CallVirtual(g.Read<u32>(node + offsetof(TreeNode, notified)), 19, node, word, now);
}
GUEST_FUNCTION(0x8216BDB0, SetFlagBit4AndNotify);

u32 SetFlagBit6IfAllowed(Guest& g, u32 node, u8 value) {
  const u32 flags = Flags(g, node);
  const u32 b = value != 0 ? 1 : 0;
  if (((flags >> 6) & 1) == b) return flags;
  // Setting bit 6 needs bit 5, while clearing it does not: flags 0x20 with value 1 give 0x60, and
  // flags 0x60 with value 0 give 0x20. A refusal returns 0 and leaves the flags alone. The other
  // paths return the flags in force, which can be 0 too, so 0 alone does not prove a refusal.
  if (b != 0 && (flags & 0x20) == 0) return 0;
  const u32 now = b != 0 ? flags | 0x40 : flags & ~0x40u;
  SetFlags(g, node, now);
  return now;
}
GUEST_FUNCTION(0x8216BE08, SetFlagBit6IfAllowed);

// ---------------------------------------------------------------------------
// Lists and rings

void DeleteSelfUnlinkingList(Guest& g, u32 node) { DeleteUntilEmpty(g, node + offsetof(TreeNode, owned_list)); }
GUEST_FUNCTION(0x8216BB80, DeleteSelfUnlinkingList);

// (object): links the object into its parent's registered-children ring
// (before the head), then its children, depth first. An object already
// linked both ways is left alone with its children.
void LinkIntoParentRing(Guest& g, u32 object) {
  static thread_local u32 depth = 0;
  const DepthScope scope(depth);
  if (!scope.ok()) {
    GUEST_LOG_ONCE(kWarning, "corvale: the parent-ring link stopped at its bound (a cycle or a broken ring)");
    return;
  }
  // One link alone does not count as linked. The early return also ends the descent, so children
  // added below a linked object are not picked up through it.
  if (g.Read<u32>(object + offsetof(LinkedObject, parent_ring_previous)) != 0 && g.Read<u32>(object + offsetof(LinkedObject, parent_ring_next)) != 0) return;
  // An object without a parent joins no ring, but its children are still walked and linked.
  if (const u32 parent = g.Read<u32>(object + offsetof(LinkedObject, parent))) {
    // The link template takes the next offset first, then the previous one, whatever their order
    // in the object.
    core::RingInsertTail(g, parent + offsetof(LinkedObject, parent_ring_head), object,
                         core::OffsetLinks<offsetof(LinkedObject, parent_ring_next), offsetof(LinkedObject, parent_ring_previous)>{});
  }
  const bool whole = WalkRing(g, g.Read<u32>(object + offsetof(LinkedObject, first_child)), offsetof(LinkedObject, next_sibling), [&](u32 child) {
    g.Call(guest::script::routine::LinkIntoParentRing, child);
    return true;
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning,
                   "corvale: the parent-ring link's children stopped at its bound (a cycle or a broken ring)");
}
GUEST_FUNCTION(0x8216BA28, LinkIntoParentRing);

void LinkIntoObjectRing(Guest& g, u32 object) {
  core::RingInsertTail(g, guest::script::title::kLinkedObjectRing, object,
                       core::OffsetLinks<offsetof(LinkedObject, object_ring_next), offsetof(LinkedObject, object_ring_previous)>{});
}
GUEST_FUNCTION(0x8216CFD8, LinkIntoObjectRing);

// The static-object class's destructor body: out of the static ring.
void DestroyStaticObjectA(Guest& g, u32 object) {
  // The class's own table is put back for the length of its destructor body, as C++ destructors
  // do, and the root table follows once the object has left the ring. A later CallStaticRingSlot10
  // therefore does not reach an object that carries the root table.
  g.Write<u32>(object, guest::script::title::kStaticObjectVtable);
  core::RingUnlink(g, guest::script::title::kStaticObjectRing, object,
                   core::OffsetLinks<offsetof(StaticObject, next), offsetof(StaticObject, previous)>{});
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x8216B2B0, DestroyStaticObjectA);

// Slot 10 of every static object with (a, b). Each next object is taken
// before the call, which may unlink (or destroy) the object called.
void CallStaticRingSlot10(Guest& g, u32 a, u32 b) {
  const bool whole = WalkRing(g, g.Read<u32>(guest::script::title::kStaticObjectRing), offsetof(StaticObject, next), [&](u32 object) {
    g.CallVirtual(object, 10, a, b);
    return true;
  });
  if (!whole)
    GUEST_LOG_ONCE(kWarning, "corvale: the static-object ring call stopped at its bound (a cycle or a broken ring)");
}
GUEST_FUNCTION(0x8216B398, CallStaticRingSlot10);

// (heap, category mask): the camera stacks' pointers into the heap are
// forgotten, then the static objects are told.
void ForgetHeapPointers(Guest& g, u32 heap, u32 mask) {
  // Without camera stacks there are no pointers to forget.
  if (const u32 stacks = g.Read<u32>(guest::core::title::kCameraStacks)) {
    for (u32 i = 0; i < kCameraStacks; ++i) {
      // The address of the stored pointer, not the pointer, so that the same word can be read for
      // the test and cleared afterwards.
      const u32 slot = stacks + i * sizeof(CameraStackSlot) + offsetof(CameraStackSlot, camera.stack_pointer);
      if ((static_cast<u32>(g.Call(guest::core::routine::HeapOwnsPointer, g.Read<u32>(slot), heap, mask)) & 0xFF) != 0) {
        g.Write<u32>(slot, 0);
      }
    }
  }
  // Told even when there are no camera stacks, and after the clearing, so slot 10 of a static
  // object runs with the camera pointers into this heap already zero.
  g.Call(guest::script::routine::CallStaticRingSlot10, heap, mask);
}
GUEST_FUNCTION(0x8216C770, ForgetHeapPointers);

void CompactFlaggedObjects(Guest& g) {
  // Removal moves the last entry into the gap, so the array's order is not kept. With A, B, C, D
  // and only B lacking the keep bit, D moves to index 1, the count becomes 3 and the result is A,
  // D, C.
  s32 count = g.Read<s32>(guest::script::title::kFlaggedObjectCount);
  for (s32 i = 0; i < count;) {
    const u32 at = guest::script::title::kFlaggedObjectArray + 4 * static_cast<u32>(i);
    const u32 object = g.Read<u32>(at);
    const u32 word = g.Read<u32>(object + offsetof(FlaggedObject, word));
    if ((word & kFlaggedKeep) != 0) {
      ++i;
      continue;
    }
    // The index stays where it is, because the entry moved into this place has not been tested
    // yet. When the removed entry is itself the last one, nothing is moved.
    --count;
    if (i != count) g.Write<u32>(at, g.Read<u32>(guest::script::title::kFlaggedObjectArray + 4 * static_cast<u32>(count)));
    // The object's listed bit goes with its place in the array; its other bits are kept.
    g.Write<u32>(object + offsetof(FlaggedObject, word), word & ~kFlaggedListed);
  }
  // The new count is stored once, at the end. Slots beyond it keep their old words, so readers
  // must go by the count.
  g.Write<s32>(guest::script::title::kFlaggedObjectCount, count);
}
GUEST_FUNCTION(0x8216B238, CompactFlaggedObjects);

// ---------------------------------------------------------------------------
// Key tables

// (object, key) -> the index of the key in the object's key array, or -1;
// a key of two zero words is never found.
s32 FindTableIndexByKey(Guest& g, u32 object, u32 key) {
  const u32 k0 = g.Read<u32>(key);
  const u32 k1 = g.Read<u32>(key + 4);
  if (k0 == 0 && k1 == 0) return -1;
  const u32 keys = g.Read<u32>(object + offsetof(KeyedObject, key_array));
  const u32 count = core::CountedArrayCount(g, keys);
  for (u32 i = 0; i < count; ++i) {
    // Both words must match, and with duplicate keys the lowest index wins.
    if (g.Read<u32>(keys + 8 * i) == k0 && g.Read<u32>(keys + 8 * i + 4) == k1) return static_cast<s32>(i);
  }
  return -1;
}
GUEST_FUNCTION(0x821752C0, FindTableIndexByKey);

u32 FindKeyTableOwnerForObject(Guest& g, u32 object) {
  if (object == 0) return 0;
  const u32 type = g.Call(guest::core::routine::CoreClassBGetType);
  // The object found by type is what gets matched against the known owners below, not the object
  // passed in.
  const u32 found = g.Call(guest::core::routine::FindFirstOfType, object, type);
  if (found == 0) return 0;
  const u32 holder = g.Read<u32>(guest::core::title::kCurrentSession);
  // The result is the address of the key table field inside the owner, not the table itself;
  // GetKeyTableItem reads the table's address through it.
  if (holder != 0 && holder == found) return holder + offsetof(app_services::KeySession, key_table);
  const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
  // This has to precede the reads at 392 and 396, which are made relative to the state object.
  if (state == 0) return 0;
  if (state == found) return state + offsetof(app_services::GlobalStateWorld, key_table);
  for (const u32 at : {392u, 396u}) {
    // The state object can name the found object in either of these two words. The table is then
    // the found object's own, at the same offset as in the state object.
    if (g.Read<u32>(state + at) == found) return found + offsetof(app_services::GlobalStateWorld, key_table);
  }
  return 0;
}
GUEST_FUNCTION(0x82175500, FindKeyTableOwnerForObject);

u32 GetKeyTableOwner(Guest& g, s32 kind, u32 object) {
  // A null object gives 0 for every kind, even for 0 and 1, which do not otherwise use it.
  if (object == 0) return 0;
  switch (kind) {
    case 0: {
      const u32 holder = g.Read<u32>(guest::core::title::kCurrentSession);
      // A missing holder has to stay 0: adding the offset to it would give a small non-zero
      // address that callers take for an owner.
      return holder != 0 ? holder + offsetof(app_services::KeySession, key_table) : 0;
    }
    case 1: {
      const u32 state = g.Read<u32>(guest::core::title::kGlobalStateObject);
      return state != 0 ? state + offsetof(app_services::GlobalStateWorld, key_table) : 0;
    }
    case 2:
      return g.Call(guest::script::routine::FindKeyTableOwnerForObject, object);
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x821755C0, GetKeyTableOwner);

u32 GetKeyTableItem(Guest& g, s32 group, s32 item, s32 kind, u32 object) {
  if (object == 0) return 0;
  const u32 owner = g.Call(guest::script::routine::GetKeyTableOwner, kind, object);
  if (owner == 0) return 0;
  // Two lookups of the same form. For group 1 and item 2, the word at table + 4 is the group
  // entry, the word at entry + 48 is its item array, and the word at items + 8 is the result.
  const u32 entry = WholeCountEntry(g, g.Read<u32>(owner), group);
  // Covers a group out of range as well as an empty slot. The caller gets 0 in both cases, as it
  // does for a missing owner or an item out of range.
  if (entry == 0) return 0;
  return WholeCountEntry(g, g.Read<u32>(entry + offsetof(KeyGroupEntry, items)), item);
}
GUEST_FUNCTION(0x82175618, GetKeyTableItem);

}  // namespace corvale::guest::script
