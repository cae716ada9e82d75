// Deleting destructors of render-side classes (object, flags) -> object.
#include "guest/render/render_classes.h"
#include "guest/core/routines.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/render/title_data.h"

namespace corvale::guest::render {

// The free routine is part of each row's contract: the rows for 0x82149678 and 0x8214AC08 name
// FreeToOwningHeap where others name kObjectFree, so a new row has to match how its object was
// allocated.
GUEST_DELETING_DESTRUCTOR(0x82144D50, {.destructor = AddressOf(guest::effects::routine::SpatialNodeDestroyBody), .free = address::kObjectFree});
GUEST_DELETING_DESTRUCTOR(0x821456D0, {.destructor = 0x82136CB0, .free = address::kObjectFree});
GUEST_BODY_DESTRUCTOR(0x82146F30, {.vtable = guest::render::title::kSpatialNodeMidVtable, .bodies = {AddressOf(guest::effects::routine::SpatialNodeDestroyBody)}});
GUEST_DELETING_DESTRUCTOR(0x82148B78, {.destructor = AddressOf(guest::render::routine::Class1363F5B0DestroyBody), .free = address::kObjectFree});
GUEST_BODY_DESTRUCTOR(0x8214AA80, {.vtable = guest::render::title::kClass468Vtable,  // Class468
                                   .bodies = {AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody)}});
GUEST_DELETING_DESTRUCTOR(0x8214ABB8, {.destructor = AddressOf(guest::render::routine::Class52DestroyBody), .free = address::kObjectFree});  // Class52
GUEST_DELETING_DESTRUCTOR(0x8214B758, {.destructor = AddressOf(guest::render::routine::Class48DestroyBody), .free = address::kObjectFree});  // Class48
GUEST_DELETING_DESTRUCTOR(0x82149678, {.destructor = AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody),
                                       .free = AddressOf(guest::core::routine::FreeToOwningHeap)});
GUEST_DELETING_DESTRUCTOR(0x821496C8, {.destructor = 0x8213B4E8, .free = address::kObjectFree});
GUEST_DELETING_DESTRUCTOR(0x8214B3F0, {.destructor = AddressOf(guest::render::routine::Class791DestroyBody), .free = address::kObjectFree});
// The bodies are listed from the derived part to the base: the part buffers go first, while the
// linked-spatial-node part beneath them is still intact.
GUEST_BODY_DESTRUCTOR(0x8214AC08, {.vtable = guest::render::title::kClass90FamilyVtable,
                                   .bodies = {AddressOf(guest::input::routine::PartModelReleasePartBuffers), AddressOf(guest::render::routine::LinkedSpatialNodeDestroyBody)},
                                   .free = AddressOf(guest::core::routine::FreeToOwningHeap)});

// Class97's: the spatial-node body of its member at +112, its owned objects
// at +88, then the managed-object base.
u32 Class97DeletingDestructor(Guest& g, u32 object, u32 flags) {
  // The member is a whole spatial node held in place: 112 + 256, the size Class441's creator uses
  // for a node, gives the 368 bytes that Class97's creator allocates. Only its body runs, because
  // its storage goes with the outer object.
  g.Call(guest::effects::routine::SpatialNodeDestroyBody, object + 112);
  g.Call(guest::core::routine::DeleteOwnedPtrArray, object + 88);
  // The base goes last because the members at +88 and +112 lie beyond it.
  g.Call(guest::core::routine::ManagedObjectDestroy, object);
  // Only bit 0 asks for the storage back: flags 1 or 3 free the object, 0 or 2 just destroy it.
  // After a free, the returned address is only a value and must not be read through.
  if (flags & 1) g.CallAt(address::kObjectFree, object);
  return object;
}
GUEST_FUNCTION(0x82144E80, Class97DeletingDestructor);

}  // namespace corvale::guest::render
