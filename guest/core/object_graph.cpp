// Walks over graphs of managed objects: the marking traversal, clearing of
// marks, the sweep of a manager's ring, deletion of a container's children,
// the search for the child that manages a class, the visit of handle targets
// once per archive, and the drivers of a collection pass.
#include <algorithm>

#include "guest/core/archive.h"
#include "guest/core/memory.h"
#include "guest/core/threads.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

namespace {

// Runs a collection pass over a container and its sub-objects, and holds related walks that find a
// class's manager and write out ring objects. CollectGarbage clears old marks, marks what can be
// reached and then sweeps the managers' rings, deleting unmarked objects. The marks in the
// objects' flag words carry the result from one step to the next, so their order is fixed. The
// drivers recurse through ListSubObjects without a record of where they have been, so sub-object
// lists must not form a cycle.
ManagedObject& Object(const Guest& g, u32 address) { return g.At<ManagedObject>(address); }

u32 ChildArray(const Guest& g, u32 container) { return g.Read<u32>(container + kContainerChildrenOffset); }

// The count at the start is the upper limit, so children appended during the walk are not visited.
// If 3 children shrink to 2 after index 1, index 2 is past the new count and the walk stops. fn
// ends it early by returning false.
template <class Fn>
void ForEachChild(Guest& g, u32 container, Fn fn) {
  const u32 data = ChildArray(g, container);
  const u32 count = CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    // The array may change under the walk (a child deleted, the array regrown).
    const u32 now = ChildArray(g, container);
    if (now == 0 || i >= CountedArrayCount(g, now)) return;
    if (const u32 child = g.Read<u32>(now + 4 * i)) {
      if (!fn(child)) return;
    }
  }
}

// The flag word is read only after the cast has succeeded. The comparison holds when any of bits
// 20 to 31 survives the mask: flags 0x00100003 pass under mask 0xFFF00000, while 0x000FFFFF stays
// below the limit under any mask.
bool AlreadyMarked(Guest& g, u32 object, u32 mask) {
  if (g.Call(guest::core::routine::SharedBaseDynamicCast, object) == 0) return false;
  return (Object(g, object).flags & mask) >= 0x100000;
}

}  // namespace

// Slot 18 writes into a list the caller keeps in its frame and passes no
// room for. The list has 8 entries; a spare area behind it takes whatever a
// class writes past them, so the frame stays whole, and only the first 8
// entries are ever used. The room is also passed as a third argument, for
// classes that check it.
u32 ListSubObjects(Guest& g, u32 object, u32 out[kSubObjectListRoom]) {
  constexpr u32 kSpare = 56;
  GuestFrame frame(g, 4 * (kSubObjectListRoom + kSpare) + 16);
  const u32 count_word = frame.Locals();
  const u32 list = frame.Locals() + 16;
  g.Write<u32>(count_word, 0);
  g.CallVirtual(object, kSlotListSubObjects, list, count_word, kSubObjectListRoom);
  const u32 count = std::min(g.Read<u32>(count_word), kSubObjectListRoom);
  for (u32 i = 0; i < count; ++i) out[i] = g.Read<u32>(list + 4 * i);
  return count;
}

void MarkAndVisitChildren(Guest& g, u32 object, u32 mask, u32 referrer, u32 callback, u32 extra, u32 options) {
  // The object is dealt with before its children, so a path that leads back to it meets its mark.
  // A marked child is still reported to the callback as a reference, but is not entered again.
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, referrer, callback, extra);
  ForEachChild(g, object, [&](u32 child) {
    if (AlreadyMarked(g, child, mask)) {
      if (callback != 0) g.CallAt(callback, object, child, extra);
    } else {
      g.CallVirtual(child, kSlotVisitMembers, mask, object, callback, extra, options);
    }
    return true;
  });
}
GUEST_FUNCTION(0x8209C538, MarkAndVisitChildren);

void ClearMarksRecursive(Guest& g, u32 object, u32 mask) {
  const u32 m = mask & kObjectMarks;
  Object(g, object).flags = Object(g, object).flags & ~m;
  ForEachChild(g, object, [&](u32 child) {
    RingWalk(g, child + static_cast<u32>(offsetof(Manager, head)), ManagerRingLinks{}, [&](u32 o) {
      Object(g, o).flags = Object(g, o).flags & ~m;
      return true;
    });
    return true;
  });
  u32 listed[kSubObjectListRoom];
  const u32 count = ListSubObjects(g, object, listed);
  for (u32 i = 0; i < count; ++i) {
    if (listed[i] != 0) g.Call(guest::core::routine::ClearMarksRecursive, listed[i], mask);
  }
}
GUEST_FUNCTION(0x82094D08, ClearMarksRecursive);

u32 SweepObjectRing(Guest& g, u32 manager, u32 mask, u8 keep) {
  // The sweep answers 0 only on a veto; a manager that refuses or is persistent counts as done, as
  // does an empty ring.
  if ((g.CallVirtual<u32>(manager, kSlotSweepConsent, mask, static_cast<u32>(keep)) & 0xFF) == 0) return 1;
  if (g.At<Manager>(manager).persistent != 0) return 1;
  const u32 first = g.At<Manager>(manager).head;
  if (first == 0) return 1;
  // The last object is taken before the walk: deleting the first object
  // moves the ring's head, so "successor is the first" would never come.
  const u32 last = Object(g, first).ring_previous;
  u32 o = first;
  while (o != 0) {
    const u32 next = Object(g, o).ring_next;
    const bool at_last = (o == last) || next == 0;
    // Whether the object is marked is decided before the sweep takes this
    // pass's marks off: testing afterwards would find every object unmarked.
    const bool marked = (Object(g, o).flags & kObjectMarks) != 0;
    // A non-zero keep makes this a trial run: marks stay and nothing is deleted, yet the veto is
    // still asked about unmarked objects.
    if (keep == 0) Object(g, o).flags = Object(g, o).flags & ~(mask & kObjectMarks);
    if (!marked) {
      const u32 veto = g.Read<u32>(guest::core::title::kSweepVeto);
      if (veto != 0 && (g.CallAt<u32>(veto, o) & 0xFF) == 0) return 0;
      if (keep == 0) DeleteInBlockScope(g, o);
    }
    if (at_last || g.At<Manager>(manager).head == 0) break;
    o = next;
  }
  return 1;
}
GUEST_FUNCTION(0x82099AB8, SweepObjectRing);

void DeleteChildObjects(Guest& g, u32 container) {
  const u32 data = ChildArray(g, container);
  const u32 count = CountedArrayCount(g, data);
  for (u32 i = 0; i < count; ++i) {
    const u32 child = g.Read<u32>(data + 4 * i);
    if (child == 0) continue;
    g.CallVirtual(child, kSlotDeletingDestructor, 1u);
    // Zeroed once the destructor is through, so the slot names no dead child; the array keeps its
    // count, and later walks skip the 0.
    g.Write<u32>(data + 4 * i, 0);
  }
}
GUEST_FUNCTION(0x82094C78, DeleteChildObjects);

// Searches the container, then its owners outwards, so the nearest container wins. Within one
// container the order of the children decides, not the closeness of the class: for a type with
// parent B and grandparent A, a child serving A at index 0 beats one serving B at index 1. A type
// of 0 finds nothing.
u32 FindChildForType(Guest& g, u32 container, u32 type) {
  for (u32 o = container; o != 0; o = g.Call(guest::core::routine::FindCoreClassBOwner, o)) {
    u32 found = 0;
    ForEachChild(g, o, [&](u32 child) {
      const u32 served = g.CallVirtual<u32>(child, kSlotNameChanged);
      if (served == 0 || type == 0) return true;
      for (u32 x = type; x != 0; x = g.At<TypeDescriptor>(x).parent) {
        if (x == served) {
          found = child;
          return false;
        }
      }
      return true;
    });
    if (found != 0) return found;
  }
  return 0;
}
GUEST_FUNCTION(0x8209B6F8, FindChildForType);

namespace {
constexpr u32 kChildDepthLimit = 1000;
u32 FindBelow(Guest& g, u32 object, u32 type, u32 depth) {
  u32 found = 0;
  ForEachChild(g, object, [&](u32 child) {
    // A child is tested before what lies below it, and that before the next sibling; the root
    // itself is not tested. Depth starts at 0 and recursion ends at 1000, so 1001 levels are
    // tested and anything deeper stays unfound.
    if (g.Call(guest::core::routine::IsKindOf, child, type) != 0) found = child;
    else if (depth < kChildDepthLimit) found = FindBelow(g, child, type, depth + 1);
    return found == 0;
  });
  return found;
}
}  // namespace

u32 VisitChildrenRecursive(Guest& g, u32 root, u32 type) { return root != 0 ? FindBelow(g, root, type, 0) : 0; }

void SerializeHandleTarget(Guest& g, u32 slot, u32 reader) {
  const u32 target = ResolveHandle(g, g.Read<u32>(slot));
  if (target == 0) return;
  const u32 type = g.CallVirtual<u32>(target, kSlotObjectType);
  const u32 target_heap = g.Call(guest::core::routine::FindHeapForPointer, target);
  const u32 slot_heap = g.Call(guest::core::routine::FindHeapForPointer, slot);
  const u32 handle = g.Read<u32>(reader);
  // The id is added before the filters below, so a target they turn away is recorded all the same.
  // An answer of 0 ends the call, which keeps a target from being visited twice.
  const u32 first = g.Call(guest::core::routine::StreamHandleAddUniqueId, handle, target) & 0xFF;
  const u32 flags = g.At<StreamHandle>(handle).flags;
  const bool second = (flags & kArchiveSecondKind) != 0;
  const bool same = target_heap == slot_heap;
  const bool type_bit = type != 0 && (g.At<TypeDescriptor>(type).flags & 1) != 0;
  bool heap_bit = false;
  if (target_heap != 0) {
    const u32 root = g.At<Heap>(target_heap).root;
    heap_bit = root != 0 && (g.Read<u32>(root + kContainerFlags88) & 1) != 0;
  }
  if (first == 0) return;
  // The second kind follows a handle into another heap if bit 0 is set both in the flags of that
  // heap's root and in those of the type. The other kind stays in the slot's heap and leaves out
  // types with the bit.
  const bool visit = second ? (same || (heap_bit && type_bit)) : (!type_bit && same);
  if (!visit) return;
  if ((Object(g, target).flags & kObjectRestricted) != 0 && (flags & 0x4) == 0) return;
  g.CallVirtual(target, kSlotLoadSized, handle);
}
GUEST_FUNCTION(0x82097D68, SerializeHandleTarget);

void SerializeRingObjects(Guest& g, u32 manager, u32 handle) {
  GuestFrame frame(g, 2 * sizeof(ChunkReader));
  const Ptr<ChunkReader> outer(frame.Locals());
  const Ptr<ChunkReader> inner(frame.Locals() + sizeof(ChunkReader));
  g.Call(guest::core::routine::ChunkReaderBeginSized, outer, handle, 1u);
  g.Call(guest::core::routine::ChunkReaderBeginSized, inner, handle, 1u);
  RingWalk(g, manager + static_cast<u32>(offsetof(Manager, head)), ManagerRingLinks{}, [&](u32 o) {
    if (Object(g, o).flags & kObjectSerialised) {
      // The slot passed is the object's own handle field, so slot and target share a heap and the
      // kind, type and restriction tests decide.
      g.Call(guest::core::routine::SerializeHandleTarget, o + static_cast<u32>(offsetof(ManagedObject, handle)), inner);
    }
    return true;
  });
  g.Call(guest::core::routine::ChunkReaderEndSized, inner);
  g.Call(guest::core::routine::ChunkReaderEndSized, outer);
}
GUEST_FUNCTION(0x82099860, SerializeRingObjects);

void SerializeChildRings(Guest& g, u32 container, u32 reader) {
  const u32 handle = g.Read<u32>(reader);
  ForEachChild(g, container, [&](u32 child) {
    g.Call(guest::core::routine::SerializeRingObjects, child, handle);
    return true;
  });
}
GUEST_FUNCTION(0x8209ACB8, SerializeChildRings);

// The first veto stops everything: later managers, and the owners that up would reach, are left
// unswept and the answer is 0.
u32 SweepManagers(Guest& g, u32 container, u32 mask, u8 keep, u8 up) {
  bool vetoed = false;
  ForEachChild(g, container, [&](u32 child) {
    if ((g.Call(guest::core::routine::SweepObjectRing, child, mask, keep) & 0xFF) == 0) {
      vetoed = true;
      return false;
    }
    return true;
  });
  if (vetoed) return 0;
  if (up != 0) {
    if (const u32 owner = g.Call(guest::core::routine::FindCoreClassBOwner, container)) {
      return g.Call(guest::core::routine::SweepManagers, owner, mask, keep, up);
    }
  }
  return 1;
}
GUEST_FUNCTION(0x8209BC10, SweepManagers);

void SweepManagersInTree(Guest& g, u32 container, u32 mask, u8 keep) {
  u32 listed[kSubObjectListRoom];
  const u32 count = ListSubObjects(g, container, listed);
  for (u32 i = 0; i < count; ++i) {
    if (listed[i] != 0) g.Call(guest::core::routine::SweepManagersInTree, listed[i], mask, keep);
  }
  // Sub-objects are swept before their container. up is 0 because the recursion visits containers
  // itself; going up from here would sweep an owner before its other sub-objects. The answer is
  // dropped, so a veto ends the sweep of one container, not of the tree.
  g.Call(guest::core::routine::SweepManagers, container, mask, keep, u8{0});
}
GUEST_FUNCTION(0x8209C620, SweepManagersInTree);

void MarkTree(Guest& g, u32 container, u32 mask) {
  // Option 1 keeps CoreAuxVisitMembers out of the rings that may be swept, so that being on such a
  // ring does not by itself earn an object a mark.
  g.CallVirtual(container, kSlotVisitMembers, mask, 0u, 0u, 0u, 1u);
  u32 listed[kSubObjectListRoom];
  const u32 count = ListSubObjects(g, container, listed);
  for (u32 i = 0; i < count; ++i) {
    if (listed[i] != 0) g.Call(guest::core::routine::MarkTree, listed[i], mask);
  }
}
GUEST_FUNCTION(0x820910E8, MarkTree);

void CollectGarbage(Guest& g, u32 container, u8 keep) {
  // All mark bits are cleared, not just those of this container's mask, because the sweep spares
  // an object with any mark: one left by a pass with another mask would keep it alive.
  g.Call(guest::core::routine::ClearMarksRecursive, container, kObjectMarks);
  const u32 mask = g.Read<u32>(container + kContainerMarkMask);
  g.Call(guest::core::routine::MarkTree, container, mask);
  g.Call(guest::core::routine::SweepManagersInTree, container, mask, keep);
}
GUEST_FUNCTION(0x8209C6B0, CollectGarbage);

u32 AddObjectToManager(Guest& g, u32 container, u32 object, u32 pair) {
  const u32 type = g.CallVirtual<u32>(object, kSlotObjectType);
  const u32 manager = g.Call(guest::core::routine::FindChildForType, container, type);
  if (manager == 0) return 0;
  // FindChildForType may answer a manager of an outer container, so the heap is taken from the
  // manager and the copy lives beside it. The object passed in is not linked itself.
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, manager);
  return g.Call(guest::core::routine::CloneRegisteredObject, manager, object, pair, heap);
}
GUEST_FUNCTION(0x8209BA38, AddObjectToManager);

u32 AdoptObjectIntoHeapRoot(Guest& g, u32 object, u32 heap) {
  const u32 root = g.At<Heap>(heap).root;
  GuestFrame frame(g, 8);
  // The pair has to last until registration copies both words into the clone. A heap whose root is
  // 0 yields 0, since FindChildForType then has no container to start from.
  g.Call(guest::core::routine::MakeRandomIdPair, frame.Locals());
  return g.Call(guest::core::routine::AddObjectToManager, root, object, frame.Locals());
}
GUEST_FUNCTION(0x8209C040, AdoptObjectIntoHeapRoot);

}  // namespace corvale::guest::core
