#pragma once

// Deletion of a script op whose slot 9 has no guest address of its own.
#include "guest/kit/guest.h"

namespace corvale::guest::script::flow {

// Class113's deleting destructor (object, flags) -> the object: its owned
// pointer array (+20) and counted text (+16) released, the base level's
// vtable restored, and the memory freed when bit 0 of the flags is set.
u32 Class113DeletingDestructor(Guest& g, u32 object, u32 flags);

}  // namespace corvale::guest::script::flow
