#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/objects/objects.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::objects {

// Copy-assignment of an owned-object slot: the destination's object is
// deleted (the slot first tagged with its owner), then the source's object,
// if any, is cloned into the heap that holds the destination slot. A tagged
// (empty) destination is left as it is.
u32 OwnedPtrAssign(Guest& g, u32 destination, u32 source) {
  if (destination == source) return destination;
  const u32 old = g.Read<u32>(destination);
  if ((old & 1) == 0) {
    // A slot at 0 knows no owner: it is tagged with owner 0 (the word 1), as
    // a reset slot gives its next object no owner, rather than reading an
    // owner word at guest address 4.
    g.Write<u32>(destination, (old != 0 ? g.Read<u32>(old + 4) : 0u) | 1);
    if (old != 0) g.CallVirtual(old, core::kSlotDeletingDestructor, 1u);
  }
  const u32 value = g.Read<u32>(source);
  // A source at 0 holds nothing, as a tagged one does: the destination stays
  // empty instead of cloning through the table of an object at address 0.
  if (value == 0 || (value & 1) != 0) return destination;
  const u32 owner = g.Read<u32>(destination) & ~1u;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, destination);
  g.Write<u32>(destination, g.CallVirtual<u32>(value, core::kSlotClone, heap, owner));
  return destination;
}
GUEST_FUNCTION(0x820A5150, OwnedPtrAssign);

}  // namespace corvale::guest::objects
