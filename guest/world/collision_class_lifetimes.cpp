// Lifetimes of the collision classes: Class552's getter and creator, the
// constructors, copies and destructor body of Class555 and the sphere chain
// (Class475), Class575's getter and creator, Class542's constructor and
// deleting destructor, and two holders' deleting destructors.
#include "guest/core/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/classes.h"
#include "guest/objects/routines.h"
#include "guest/world/collision_classes.h"
#include "guest/world/collision_shapes.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::collision {

namespace {
constexpr u32 kOwned = 216;  // Class555's owned object (0: none)

void ReturnAtOnce(PPCContext&, u8*) {}
}  // namespace

// ---------------------------------------------------------------------------
// Class552: a shape of the Class551 family with no fields of its own.

GUEST_TYPE_GETTER(0x820C23B0, {.cache = 0x824BD2F0, .parent = AddressOf(guest::objects::routine::Class551GetType), .id = 552,
                               .creator = 0x820C2340, .name = 0x82003D7C, .sort = 0x82003D70});
GUEST_STORING_CREATOR(0x820C2340, {.size = 208, .alignment = 16, .constructor = AddressOf(guest::objects::routine::Class551Construct),
                                   .vtable = guest::core::title::kSphereVtable});
GUEST_FUNCTION(0x820C24B4, ReturnAtOnce);

// ---------------------------------------------------------------------------
// Class555 and the sphere chain.

GUEST_FUNCTION(0x820CACE8, Class555Construct);
GUEST_FUNCTION(0x820CBE80, Class475Construct);

// Class555::CopyFrom (this, source of the class): the shape base's vector
// block and the two floats. The owned object is not shared: the title copies
// its word, so both objects would delete one object. This one deletes its
// own and takes a clone of the source's (slot 1) in the heap that holds it.
u32 Class555CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::objects::routine::Class551CopyFrom, object, source);
  if (object == source) return object;
  for (const u32 offset : {208u, 212u}) g.Write<u32>(object + offset, g.Read<u32>(source + offset));
  if (const u32 own = g.Read<u32>(object + kOwned); own != 0) {
    g.Write<u32>(object + kOwned, 0);
    g.CallVirtual(own, core::kSlotDeletingDestructor, 1u);
  }
  if (const u32 theirs = g.Read<u32>(source + kOwned); theirs != 0) {
    const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, object);
    g.Write<u32>(object + kOwned, g.CallVirtual<u32>(theirs, core::kSlotClone, heap, object));
  }
  return object;
}
GUEST_FUNCTION(0x820CAD38, Class555CopyFrom);

// The sphere chain's copy: the vector block, +208, +212, the count and all
// four sphere slots whatever the count.
u32 Class475CopyFrom(Guest& g, u32 object, u32 source) {
  g.Call(guest::objects::routine::Class551CopyFrom, object, source);
  for (u32 offset = 208; offset <= 216; offset += 4) g.Write<u32>(object + offset, g.Read<u32>(source + offset));
  for (u32 offset = 224; offset < 288; offset += 4) g.Write<u32>(object + offset, g.Read<u32>(source + offset));
  return object;
}
GUEST_FUNCTION(0x820CBED0, Class475CopyFrom);

// Class555's destructor body: its table, the owned object deleted (slot 9,
// flag 1) and cleared, then the root table.
void Class555DestroyBody(Guest& g, u32 object) {
  g.Write<u32>(object, guest::world::title::kClass555Vtable);
  if (const u32 owned = g.Read<u32>(object + kOwned)) g.CallVirtual(owned, core::kSlotDeletingDestructor, 1u);
  g.Write<u32>(object + kOwned, 0);
  g.Write<u32>(object, guest::core::title::kRootVtable);
}
GUEST_FUNCTION(0x820CAD90, Class555DestroyBody);

// ---------------------------------------------------------------------------
// Class575.

GUEST_TYPE_GETTER(0x820CC4D0, {.cache = 0x824BACC4, .parent = AddressOf(guest::objects::routine::Class573GetType), .id = 575,
                               .creator = 0x820CC450, .name = 0x8200411C, .sort = 0x820040FC});

// Class575::Create (heap, owner): 52 bytes {table, owner, u8 0, ..., u16 0,
// u16 0, 0}. The description names one argument for both the heap and the
// owner; the registry calls creators with (heap, owner), as the objects'
// owners need, so the two are taken apart here.
u32 Class575Create(Guest& g, u32 heap, u32 owner) {
  const u32 object = classes::AllocateInHeap(g, heap, 52, 4);
  if (object == 0) return 0;
  g.Write<u32>(object + 4, owner);
  g.Write<u8>(object + 8, 0);
  g.Write<u16>(object + 44, 0);
  g.Write<u16>(object + 46, 0);
  g.Write<u32>(object, 0x82002418);
  g.Write<u32>(object + 48, 0);
  return object;
}
GUEST_FUNCTION(0x820CC450, Class575Create);

// ---------------------------------------------------------------------------
// Class542 and the holders.

u32 Class542Construct(Guest& g, u32 object, u32 owner) {
  g.Call(guest::core::routine::ManagedObjectConstruct, object, owner);
  g.Write<u32>(object, 0x820022E0);
  const u32 zero = g.Read<u32>(guest::core::title::kFloatZero);
  g.Write<u32>(object + 240, zero);
  g.Write<u32>(object + 244, zero);
  g.Write<u32>(object + 248, 0);
  g.Write<u32>(object + 252, 0);
  g.Write<u8>(object + 256, 1);
  return object;
}
GUEST_FUNCTION(0x820CCE28, Class542Construct);
GUEST_BODY_DESTRUCTOR(0x820CCE90, {.vtable = 0x820022E0, .bodies = {AddressOf(guest::core::routine::ManagedObjectDestroy)}});

GUEST_BODY_DESTRUCTOR(0x820CB390, {.bodies = {AddressOf(guest::objects::routine::OwnedObjectHolderDestroy)}});
GUEST_BODY_DESTRUCTOR(0x820CCC70, {.bodies = {AddressOf(guest::objects::routine::OwnedArrayHolderDestroyBody)},
                                   .free = AddressOf(guest::core::routine::FreeToOwningHeap)});

}  // namespace corvale::guest::world::collision
