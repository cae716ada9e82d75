// Stand-ins for the world object registry's steps that the game application
// calls at the end of a world and when a heap's objects are released.
#include "guest/kit/least_forms.h"

namespace corvale::guest::world {

GUEST_NO_EFFECT(0x820EA930);       // EndWorldObjectRegistry
GUEST_NOT_TRANSLATED(0x820EA938);  // ReleaseHeapObjectsC

}  // namespace corvale::guest::world
