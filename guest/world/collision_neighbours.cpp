// Stand-ins for the collision area's routines that the world classes reach:
// the sphere shape's type getter (registered by id under the shape base, no
// creator until the collision area's own registration replaces it).
#include "guest/kit/classes.h"

namespace corvale::guest::world {

GUEST_TYPE_GETTER_BY_ID(0x820C23B0, {.parent = 0x820A0160, .id = 552});  // Class552

}  // namespace corvale::guest::world
