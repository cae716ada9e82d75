#pragma once

// The named-record family's host functions: the constructors (object,
// owner) and creators (heap, owner) -> object or 0 of Class505 and Class597.
// Neither class's table is known (title_data.h): their creators make nothing
// until it is.
#include "guest/kit/kit.h"

namespace corvale::guest::script::placement {

void Class505Construct(Guest& g, u32 object, u32 owner);
u32 Class505Create(Guest& g, u32 heap, u32 owner);
void Class597Construct(Guest& g, u32 object, u32 owner);
u32 Class597Create(Guest& g, u32 heap, u32 owner);

}  // namespace corvale::guest::script::placement
