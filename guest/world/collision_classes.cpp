// The collision-shape classes' registrations, creators and small methods, the
// compound's destructor, Class126, and Class406's owned-member container
// (constructor, copy, destructor body and member walk).
#include "guest/world/collision_classes.h"

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/kit/classes.h"
#include "guest/kit/members.h"
#include "guest/math/vector_unit.h"
#include "guest/world/collision_shapes.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/world/registration_data.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"
#include "guest/world/world_classes_unbound.h"

namespace corvale::guest::world::collision {

namespace {

// Creators below test the result for 0 before touching the block, so a failed allocation must come
// back as 0 from here.
u32 Allocate(Guest& g, u32 heap, u32 size, u32 alignment) { return classes::AllocateInHeap(g, heap, size, alignment); }

}  // namespace

// ---- Shape classes ------------------------------------------------------------
//
// The creators of these four classes have no guest address yet: their
// registrations name no creator until the creators are bound.

CLASS_ROUTINE(Class553GetTypeRow, GetType, TypeRow,
              {.cache = 0x824BCE24, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 553,
               .creator = guest::world::title::kClass553Creator, .name = 0x82005254, .sort = 0x82005248});
CLASS_ROUTINE(Class554GetTypeRow, GetType, TypeRow,
              {.cache = 0x824BAA30, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 554,
               .creator = guest::world::title::kClass554Creator, .name = 0x82005270, .sort = 0x82005260});
CLASS_ROUTINE(Class557GetTypeRow, GetType, TypeRow,
              {.cache = 0x82450C68, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 557,
               .creator = guest::world::title::kClass557Creator, .name = 0x82005290, .sort = 0x82005280});
CLASS_ROUTINE(Class475GetTypeRow, GetType, TypeRow,
              {.cache = 0x824B96C0, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 475,
               .creator = guest::world::title::kClass475Creator, .name = 0x820052B4, .sort = 0x820052A0});
// The creator literal is the address at which Class555Create is bound further down with
// GUEST_FUNCTION; the two must change together.
CLASS_ROUTINE(Class555GetTypeRow, GetType, TypeRow,
              {.cache = 0x82450928, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 555, .creator = 0x820F6C90,
               .name = 0x820052DC, .sort = 0x820052CC});

u32 Class553GetType(Guest& g) { return Class553GetTypeRow(g); }
u32 Class554GetType(Guest& g) { return Class554GetTypeRow(g); }
u32 Class557GetType(Guest& g) { return Class557GetTypeRow(g); }
u32 Class475GetType(Guest& g) { return Class475GetTypeRow(g); }
u32 Class555GetType(Guest& g) { return Class555GetTypeRow(g); }

// The cast acts as the filter: when it answers 0 for `other`, nothing is copied and `object` keeps
// its state. The copying itself is the Class551 level's.
void Class552AssignFrom(Guest& g, u32 object, u32 other) {
  const u32 sphere = world::Class552DynamicCast(g, other);
  if (sphere != 0) g.Call(guest::objects::routine::Class551CopyFrom, object, sphere);
}

// Answers 0 without running the constructor when no block is available. The box adds no field
// initialisation of its own after the Class551 constructor, only its table.
u32 Class553Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate(g, heap, sizeof(BoxShape), 16);
  if (object == 0) return 0;
  math::Call(g, guest::objects::routine::Class551Construct, object, owner);
  // Written after the base constructor, so the word at +0 ends up as the box's table whatever that
  // constructor stored there.
  g.Write<u32>(object, guest::core::title::kBoxVtable);
  return object;
}

u32 Class554Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate(g, heap, sizeof(CapsuleShape), 16);
  return object == 0 ? 0 : Class554Construct(g, object, owner);
}

u32 Class557Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate(g, heap, kClass557Size, 16);
  if (object == 0) return 0;
  math::Call(g, guest::objects::routine::Class551Construct, object, owner);
  g.Write<u32>(object, guest::world::title::kCompoundVtable);
  // An empty parts array is a 0 pointer. The destructor body hands this field to
  // DeleteOwnedPtrArray, so it must not keep leftover heap bytes.
  g.Write<u32>(object + offsetof(CompoundShape, parts), 0);
  // This is the object's own address, so a bytewise copy of a compound would still point back at
  // the source.
  g.Write<u32>(object + offsetof(CompoundShape, self), object);
  return object;
}

u32 Class475Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate(g, heap, kClass475Size, 16);
  return object == 0 ? 0 : Class475Construct(g, object, owner);
}

// Works on storage the caller supplies, at least kClass555Size bytes, and answers the same
// address, which Class555Create passes on as its result.
u32 Class555Construct(Guest& g, u32 object, u32 owner) {
  math::Call(g, guest::objects::routine::Class551Construct, object, owner);
  g.Write<u32>(object, guest::world::title::kClass555Vtable);
  const float unit = g.Read<float>(guest::core::title::kFloatOne);
  g.Write<float>(object + 208, unit);
  g.Write<float>(object + 212, unit);
  // The owned object starts out absent. Class555DestroyBody deletes what this word names, so it
  // has to be set before the shape can be destroyed.
  g.Write<u32>(object + 216, 0);
  return object;
}

u32 Class555Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = Allocate(g, heap, kClass555Size, 16);
  return object == 0 ? 0 : Class555Construct(g, object, owner);
}
GUEST_FUNCTION(0x820F6C90, Class555Create);

// Tears down the contents but leaves the memory allocated; freeing is left to the deleting
// destructor.
void Class557DestructorBody(Guest& g, u32 object) {
  // The compound's table is put back first, so virtual calls made on the object while its parts
  // are deleted resolve at this class's level.
  g.Write<u32>(object, guest::world::title::kCompoundVtable);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + offsetof(CompoundShape, parts));
  // From here on the object counts only as a root object; no Class551 destructor is called.
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x820C6310, Class557DestructorBody);

u32 Class557DeletingDestructor(Guest& g, u32 object, u32 flags) {
  Class557DestructorBody(g, object);
  // Only bit 0 decides: flags 1 or 3 free the block, 0 or 2 leave it to the caller. The address is
  // returned either way, and after a free it must not be dereferenced.
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

// ---- Class126 -------------------------------------------------------------------

u32 Class126Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::world::title::kClass126Vtable);
  // The class's own words begin at +88, behind the managed base, and run to +104.
  g.Write<u32>(object + 88, 1);
  g.Write<u32>(object + 92, 0xFFA0A0A0);
  g.Write<u32>(object + 96, 0);
  g.Write<u32>(object + 100, 0);
  g.Write<u32>(object + 104, 0);
  return object;
}
GUEST_FUNCTION(0x820F5ED0, Class126Construct);

u32 Class126DeletingDestructor(Guest& g, u32 object, u32 flags) {
  // Nothing at +88 to +104 is released here, so those words must not come to own anything unless
  // this destructor is extended.
  g.Write<u32>(object, guest::world::title::kClass126Vtable);
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  if (flags & 1) g.Call(guest::objects::routine::ObjectFree, object);
  return object;
}

// ---- Class406 -------------------------------------------------------------------

u32 Class406Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, guest::world::title::kClass406Vtable);
  // Each array is a pair of words, the data pointer and the owning object. Seven pairs from +88
  // end at 88 + 8 * 7 = 144, exactly where the handle lies, so another array would overwrite it.
  for (u32 k = 0; k < kClass406Arrays; ++k) {
    g.Write<u32>(object + kClass406FirstArray + 8 * k, 0);
    g.Write<u32>(object + kClass406FirstArray + 8 * k + 4, object);
  }
  g.Write<u32>(object + kClass406Handle, 0);
  g.Write<u32>(object + 148, 0);
  g.Write<u8>(object + 152, 0);
  g.Write<u8>(object + 153, 0);
  // The last field: +154 plus two bytes gives 156, which is kClass406Size.
  g.Write<u16>(object + 154, 0);
  return object;
}
GUEST_FUNCTION(0x820FABF0, Class406Construct);

// The destination must already be constructed, because cloning deletes the elements its arrays
// held before. There is no type check here, so the caller must pass a Class406 as the source.
void Class406CopyFromBody(Guest& g, u32 object, u32 source) {
  g.Call(guest::core::routine::ManagedObjectCopyFrom, object, source);
  for (u32 k = 0; k < kClass406Arrays; ++k) {
    const u32 at = kClass406FirstArray + 8 * k;
    g.Call(guest::core::routine::CloneOwnedPtrArray, object + at, source + at);
  }
  // The handle's value itself, live or not.
  g.Write<u32>(object + kClass406Handle, g.Read<u32>(source + kClass406Handle));
  g.Write<u32>(object + 148, g.Read<u32>(source + 148));
  g.Write<u8>(object + 152, g.Read<u8>(source + 152));
  g.Write<u8>(object + 153, g.Read<u8>(source + 153));
  g.Write<u16>(object + 154, g.Read<u16>(source + 154));
}
GUEST_FUNCTION(0x820FAC80, Class406CopyFromBody);

void Class406DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::world::title::kClass406Vtable);
  // Arrays go in reverse order of construction. The test reads k before decrementing it, so the
  // body sees 6 down to 0 (offsets +136 to +88) and the unsigned counter does not wrap inside the
  // loop.
  for (u32 k = kClass406Arrays; k-- > 0;) {
    g.Call(guest::core::routine::DeleteOwnedPtrArray, object + kClass406FirstArray + 8 * k);
  }
  // The base goes last, once the arrays are gone. The handle at +144 is not released, and the
  // object's memory is not freed.
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
}
GUEST_FUNCTION(0x820FB378, Class406DestroyBody);

// Members are entered through the walk's VisitTarget, which stops nesting at
// its cap (a cycle of containers that do not mark themselves ends there).
void Class406VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 context, u32 extra) {
  // The object reports itself before its members, which are then visited with this object as their
  // parent.
  g.Call(guest::core::routine::InvokeCallbackAndFlag, object, mask, parent, callback, context);
  const members::VisitCall call{mask, callback, context, extra};
  for (u32 k = 0; k < kClass406Arrays; ++k) {
    const u32 array = object + kClass406FirstArray + 8 * k;
    for (u32 i = 0;; ++i) {
      // Data pointer and count are read again on each pass, so a callback that replaces, shrinks
      // or empties the array does not leave the loop on stale values.
      const u32 data = g.Read<u32>(array);
      // The null test has to come first, since the count is looked up through the data pointer.
      if (data == 0 || i >= core::CountedArrayCount(g, data)) break;
      const u32 element = g.Read<u32>(data + 4 * i);
      // An empty slot is skipped without ending the walk; later elements are still visited.
      if (element != 0) members::VisitTarget(g, object, element, call);
    }
  }
  // A handle without a live target yields 0 and is passed over. A live one is visited after the
  // arrays, although this class does not delete it.
  if (const u32 target = members::LiveHandleTarget(g, g.Read<u32>(object + kClass406Handle))) {
    members::VisitTarget(g, object, target, call);
  }
}
GUEST_FUNCTION(0x820FAD38, Class406VisitMembers);

// The returned types are discarded; the calls matter for the registration they trigger. A shape
// class added above needs its getter called here too.
void RegisterCollisionClasses(Guest& g) {
  Class553GetType(g);
  Class554GetType(g);
  Class557GetType(g);
  Class475GetType(g);
  Class555GetType(g);
}

}  // namespace corvale::guest::world::collision
