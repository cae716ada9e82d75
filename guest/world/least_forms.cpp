// Routines of this area that are declared and called but not translated yet:
// each logs once that it ran, does nothing and answers 0.
#include "guest/kit/least_forms.h"
#include "guest/kit/classes.h"
#include "guest/core/routines.h"

GUEST_NOT_TRANSLATED(0x820CD3E0);

// The world object registry's part of the state sync.
GUEST_NOT_TRANSLATED(0x820FD428);  // WriteNodePartState

// Class196's type getter: its cache word and texts are not known, so it
// registers the class by id under the root on every call (the registry
// answers the record already registered), with no creator.
namespace corvale::guest::world {
GUEST_TYPE_GETTER_BY_ID(0x820BA338, {.parent = AddressOf(guest::core::routine::RootObjectGetType), .id = 196});  // Class196
}  // namespace corvale::guest::world
