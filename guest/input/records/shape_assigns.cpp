// Class85D09245's checked cast.
#include "guest/kit/classes.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::records {

GUEST_DECLARE_GETTER(AddressOf(::corvale::guest::world::routine::Class85D09245GetType));             // Class85D09245 (not translated: registers nothing)
GUEST_CHECKED_CAST(0x82198A10, AddressOf(guest::world::routine::Class85D09245GetType));   // Class85D09245::DynamicCast

}  // namespace corvale::guest::input::records
