// Stand-in for the world object registry's step that the game application
// calls when a heap's objects are released.
#include "guest/kit/least_forms.h"

namespace corvale::guest::world {

GUEST_NOT_TRANSLATED(0x820EA938);  // ReleaseHeapObjectsC

}  // namespace corvale::guest::world
