// Managers and the lifecycle of managed objects: the manager's object ring,
// the managers of a container, registration, creation, cloning and deletion.
#include <vector>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {

namespace {

// Keeps managed objects on the ring of their manager and handles their birth and death.
// CreateManagers fills a container's child array through the creators of the chosen classes.
// Creating or cloning makes an object and hands it to RegisterManagedObject, which stores id pair
// and context, enters the handle table and links the ring. Deletion undoes this:
// ManagedObject::Destroy uses the handle and context set at registration to leave ring and table.
// The ring head is shared by all of this and moves while objects are being deleted.
ManagedObject& Object(const Guest& g, u32 address) { return g.At<ManagedObject>(address); }

// The word that names the first object of a manager's ring.
u32 HeadOf(u32 manager) { return manager + static_cast<u32>(offsetof(Manager, head)); }
u32 HeadOf(Ptr<Manager> manager) { return HeadOf(manager.address); }

}  // namespace

// ---------------------------------------------------------------------------
// Managers

u32 CoreAuxFindObject(Guest& g, Ptr<Manager> manager, u32 pair) {
  if (g[manager].head == 0) return 0;
  const u32 a = g.Read<u32>(pair);
  const u32 b = g.Read<u32>(pair + 4);
  return RingFind(g, HeadOf(manager), ManagerRingLinks{},
                  [&](u32 o) { return Object(g, o).id_a == a && Object(g, o).id_b == b; });
}
GUEST_FUNCTION(0x82091270, CoreAuxFindObject);

void CoreAuxUnlinkObject(Guest& g, Ptr<Manager> manager, u32 object) {
  if (object == 0) return;
  RingUnlink(g, HeadOf(manager), object, ManagerRingLinks{});
}
GUEST_FUNCTION(0x820912D8, CoreAuxUnlinkObject);

void CoreAuxDestroy(Guest& g, Ptr<Manager> manager) {
  // A registered object casts its context back to a manager as it dies and unlinks itself there,
  // so the ring goes while this manager still has a manager's vtable; the root vtable comes last.
  g[manager].vtable = guest::core::title::kCoreAuxVtable;
  g.Call(guest::core::routine::DeleteObjectRing, manager);
  g[manager].vtable = guest::core::title::kRootVtable;
}
GUEST_FUNCTION(0x8209AD28, CoreAuxDestroy);

GUEST_DELETING_DESTRUCTOR(0x8209B568, {.destructor = AddressOf(guest::core::routine::CoreAuxDestroy), .free = AddressOf(guest::core::routine::FreeToOwningHeap)});

void CoreAuxVisitMembers(Guest& g, u32 manager, u32 mask, u32 referrer, u32 callback, u32 extra, u32 options) {
  if (callback != 0) g.CallAt(callback, referrer, manager, extra);
  const Manager& m = g.At<Manager>(manager);
  // Option bit 0 leaves out the ring of a manager that consents to sweeping and is not persistent,
  // the kind SweepObjectRing sweeps. Its objects then need some other reference to be reached;
  // visited from here, they would count as in use. Without the bit the ring is visited whatever
  // the manager says.
  if ((options & 1) && (g.CallVirtual<u32>(manager, kSlotSweepConsent) & 0xFF) && m.persistent == 0) return;
  RingWalk(g, HeadOf(manager), ManagerRingLinks{}, [&](u32 o) {
    const u32 managed = g.Call(guest::core::routine::SharedBaseDynamicCast, o);
    // An object already marked under this mask is reported to the callback but not entered again,
    // so cycles end. One that fails the cast is entered regardless of its flag word.
    if (managed != 0 && (Object(g, o).flags & mask & kObjectMarks) != 0) {
      if (callback != 0) g.CallAt(callback, manager, o, extra);
    } else {
      g.CallVirtual(o, kSlotVisitMembers, mask, manager, callback, extra, options);
    }
    return true;
  });
}
GUEST_FUNCTION(0x8209C8F8, CoreAuxVisitMembers);

void CreateManagers(Guest& g, u32 container, u8 include_plain, u8 include_flagged) {
  std::vector<u32> taken;
  const u32 count = g.Read<u32>(guest::core::title::kTypeCount);
  const u32 core_aux = g.CallAt<u32>(address::kCoreAuxGetType);
  for (u32 i = 0; i < count && core_aux != 0; ++i) {
    const u32 record = g.Read<u32>(guest::core::title::kTypeTable + 4 * i);
    bool descendant = false;
    for (u32 t = record; t != 0; t = g.At<TypeDescriptor>(t).parent) {
      if (t == core_aux) {
        descendant = true;
        break;
      }
    }
    const TypeDescriptor& type = g.At<TypeDescriptor>(record);
    if (!descendant || type.creator == 0) continue;
    const bool flagged = (type.flags & kTypeManagerFlag) != 0;
    if ((include_plain && !flagged) || (include_flagged && flagged)) taken.push_back(record);
  }
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, container);
  const u32 field = container + kContainerChildrenOffset;
  GuestFrame frame(g, 16);
  g.Write<u32>(frame.Locals(), 0);
  if (g.Call(guest::core::routine::PointerArraySetCountB, field, static_cast<u32>(taken.size()), frame.Locals()) == 0) {
    return;
  }
  // Element i is what creator i answers, 0 for a class that makes no object
  // (as for a class whose table is not known): the count stays that of the
  // classes taken, and every walk over the children skips the 0s. The sort
  // asks each element it compares for its type, which a 0 has not: the
  // managers made are moved up in their order, the 0s after them, and only
  // the managers are sorted.
  const u32 data = g.Read<u32>(field);
  for (u32 i = 0; i < taken.size(); ++i) {
    const u32 creator = g.At<TypeDescriptor>(taken[i]).creator;
    g.Write<u32>(data + 4 * i, g.CallAt<u32>(creator, heap, container));
  }
  u32 made = 0;
  // Moving up in place works because made never passes i: answers A, 0, B become A, B, B with made
  // at 2, and the next loop turns that into A, B, 0.
  for (u32 i = 0; i < taken.size(); ++i) {
    if (const u32 manager = g.Read<u32>(data + 4 * i); manager != 0) g.Write<u32>(data + 4 * made++, manager);
  }
  for (u32 i = made; i < taken.size(); ++i) g.Write<u32>(data + 4 * i, 0);
  g.Call(guest::core::routine::SortObjectsByTypeText, data, static_cast<s32>(made), frame.Locals());
}
GUEST_FUNCTION(0x8209BAA8, CreateManagers);

// A non-zero force makes the manager persistent outright. Otherwise it is persistent unless the
// type CoreClassCGetType answers has flag bit 0 set; a type of 0 also gives 1. Persistent managers
// register their objects as serialised and are left out of the sweep.
u32 Class172Construct(Guest& g, Ptr<Manager> manager, u32 context, u8 force) {
  u8 persistent = 1;
  if (force == 0) {
    const u32 core_class_c = g.Call(guest::core::routine::CoreClassCGetType);
    persistent = (core_class_c != 0 && (g.At<TypeDescriptor>(core_class_c).flags & 1)) ? 0 : 1;
  }
  Manager& m = g[manager];
  m.persistent = persistent;
  m.context = context;
  m.head = 0;
  m.vtable = guest::core::title::kClass172Vtable;
  return manager.address;
}
GUEST_FUNCTION(0x8209DB08, Class172Construct);

GUEST_CREATOR(0x8209DC68, {.size = sizeof(Manager), .alignment = 4, .constructor = AddressOf(guest::core::routine::Class172Construct),
                           .zero_args = 1});

void Class172CopyFrom(Guest& g, Ptr<Manager> manager, u32 source) {
  const u32 s = g.Call(guest::core::routine::Class172DynamicCast, source);
  if (s == 0) return;  // not a manager of this class: nothing to copy
  g[manager].persistent = g.At<Manager>(s).persistent;
  g[manager].head = g.At<Manager>(s).head.value();
}
GUEST_FUNCTION(0x8209DD98, Class172CopyFrom);

// ---------------------------------------------------------------------------
// Lifecycle

u32 RegisterManagedObject(Guest& g, u32 manager, u32 object, u32 pair, u8 flag_a, u8 flag_b) {
  // The fields are written before the handle table sees the object, and the ring comes last. A
  // refused object therefore has its new ids and context but was not linked, and disposing of it
  // is up to the caller.
  ManagedObject& o = Object(g, object);
  o.id_a = g.Read<u32>(pair);
  o.id_b = g.Read<u32>(pair + 4);
  o.context = manager;
  if (flag_a) o.flags = o.flags | kObjectSubFolder;
  if (flag_b || g.At<Manager>(manager).persistent) o.flags = o.flags | kObjectSerialised;
  if (g.Call(guest::core::routine::HandleTableRegister, object) == 0) return 0;
  RingInsertTail(g, HeadOf(manager), object, ManagerRingLinks{});
  return 1;
}
GUEST_FUNCTION(0x82097C70, RegisterManagedObject);

// Runs the deleting destructor inside a HeapScope laid over the object's own block. As HeapScope
// describes, frees inside an active scope's block are ignored and the pop releases a given block,
// so the pop comes last and the object's address is dead once this returns.
void DeleteInBlockScope(Guest& g, u32 object) {
  GuestFrame frame(g, sizeof(HeapScope));
  const u32 scope = frame.Locals();
  g.Call(guest::core::routine::HeapScopeBeginOverBlock, scope, object, 0u);
  g.CallVirtual(object, kSlotDeletingDestructor, 1u);
  g.Call(guest::core::routine::CallHeapArenaSlot7, scope);
}

u32 CreateRegisteredObject(Guest& g, u32 manager, u32 type, u32 pair, u32 heap, u8 flag_a, u8 flag_b) {
  const u32 creator = g.At<TypeDescriptor>(type).creator;
  if (creator == 0) return 0;  // an abstract class makes nothing
  const u32 object = g.CallAt<u32>(creator, heap, manager);
  if (object == 0) return 0;
  if (g.Call(guest::core::routine::RegisterManagedObject, manager, object, pair, flag_a, flag_b) == 0) {
    DeleteInBlockScope(g, object);
    return 0;
  }
  return object;
}
GUEST_FUNCTION(0x82099900, CreateRegisteredObject);

u32 CloneRegisteredObject(Guest& g, u32 manager, u32 source, u32 pair, u32 heap) {
  const u32 type = g.CallVirtual<u32>(source, kSlotObjectType);
  if (type == 0) return 0;
  const u32 creator = g.At<TypeDescriptor>(type).creator;
  if (creator == 0) return 0;
  const u32 object = g.CallAt<u32>(creator, heap, manager);
  if (object == 0) return 0;
  const u32 source_flags = Object(g, source).flags;
  // The two flags travel as registration arguments, so the manager's persistence is applied on
  // top: a source that is not serialised still registers a serialised copy under a persistent
  // manager.
  const u8 flag_a = (source_flags & kObjectSubFolder) ? 1 : 0;
  const u8 flag_b = (source_flags & kObjectSerialised) ? 1 : 0;
  if (g.Call(guest::core::routine::RegisterManagedObject, manager, object, pair, flag_a, flag_b) == 0) {
    DeleteInBlockScope(g, object);
    return 0;
  }
  // Copying waits for registration to succeed, so a refused object is never filled.
  g.CallVirtual(object, kSlotCopyFrom, source);
  return object;
}
GUEST_FUNCTION(0x820999C0, CloneRegisteredObject);

void DeleteObjectRing(Guest& g, u32 manager) {
  u32 o = g.At<Manager>(manager).head;
  while (o != 0) {
    // Successor and end test are taken before the deletion frees the links. The head is read anew
    // each time because it moves: with A, B, C, deleting A makes B the head, deleting B makes C
    // the head, and C then names itself as next, which equals the head and ends the loop.
    const u32 next = Object(g, o).ring_next;
    const u32 successor = (next == g.At<Manager>(manager).head) ? 0 : next;
    DeleteInBlockScope(g, o);
    o = successor;
  }
}
GUEST_FUNCTION(0x820997C8, DeleteObjectRing);

void ManagedObject::Destroy(Guest& g, Ptr<ManagedObject> object) {
  g[object].vtable = guest::core::title::kManagedObjectVtable;
  // A handle of 0 stands for an object that was not registered, so there is no ring or table entry
  // to leave. A context that is no manager skips just the unlinking.
  if (g[object].handle != 0) {
    const u32 manager = g.Call(guest::core::routine::CoreAuxDynamicCast, g[object].context.value());
    if (manager != 0) g.Call(guest::core::routine::CoreAuxUnlinkObject, manager, object);
    g.Call(guest::core::routine::HandleTableUnregister, object);
  }
  g[object].vtable = guest::core::title::kRootVtable;
}
GUEST_FUNCTION(0x8209CA70, ManagedObject::Destroy);

}  // namespace corvale::guest::core
