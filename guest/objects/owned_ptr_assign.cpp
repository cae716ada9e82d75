#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/objects/objects.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::objects {

// Copy-assignment of an owned-object slot: the destination's object is
// deleted (the slot first tagged with its owner), then the source's object,
// if any, is cloned into the heap that holds the destination slot. An empty
// destination is left as it is.
u32 OwnedPtrAssign(Guest& g, u32 destination, u32 source) {
  if (destination == source) return destination;
  const u32 old = g.Read<u32>(destination);
  if (old != 0 && (old & 1) == 0) {
    g.Write<u32>(destination, g.Read<u32>(old + 4) | 1);
    g.CallVirtual(old, core::kSlotDeletingDestructor, 1u);
  }
  const u32 value = g.Read<u32>(source);
  if (value == 0 || (value & 1) != 0) return destination;
  const u32 owner = g.Read<u32>(destination) & ~1u;
  const u32 heap = g.Call(guest::core::routine::FindHeapForPointer, destination);
  g.Write<u32>(destination, g.CallVirtual<u32>(value, core::kSlotClone, heap, owner));
  return destination;
}
GUEST_FUNCTION(0x820A5150, OwnedPtrAssign);

}  // namespace corvale::guest::objects
