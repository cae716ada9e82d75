#pragma once

// The named-record family's host functions: the creators of Class505 and
// Class597 (heap, owner) -> object or 0, least forms whose objects take the
// root table in place of their class's.
#include "guest/kit/kit.h"

namespace corvale::guest::script::placement {

u32 Class505Create(Guest& g, u32 heap, u32 owner);
u32 Class597Create(Guest& g, u32 heap, u32 owner);

}  // namespace corvale::guest::script::placement
