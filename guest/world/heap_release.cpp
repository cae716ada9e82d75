// The heap release step of the world object registry, which the game
// application, the world update and the cinematic manager run when a heap's
// objects are released.
#include "guest/world/world_classes_unbound.h"
#include "guest/core/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::world {

// The arena release entry: (heap), passed on to UnflagArenaEntries. The
// entry's own address is given only as the third heap-release step, which
// takes the same heap and has the same callers; it is taken to be this entry.
// The step has no result: it answers 0.
u32 ReleaseHeapObjectsC(Guest& g, u32 heap) {
  UnflagArenaEntries(g, heap);
  return 0;
}
GUEST_FUNCTION(0x820EA938, ReleaseHeapObjectsC);
QEL_GUEST_REFERENCE(0x820EA938, kRoutine, AddressOf(guest::core::routine::HeapArenaContainsPointer), "arena test");
QEL_GUEST_REFERENCE(0x820EA938, kRoutine, AddressOf(guest::render::routine::FlaggedEntryChangeFlags), "flag change");

}  // namespace corvale::guest::world
