#pragma once

#include "guest/kit/kit.h"

// Counted pointer arrays of the script classes, as the render classes copy
// them through their host rows.
namespace corvale::guest::script {

// (destination member, source member): copy-assigns a counted pointer array
// (count in the low 30 bits of the word before the data), in place when the
// counts match, else into a new array from the destination's heap (the
// destination is left empty when there is no room).
void PointerArrayAssign(Guest& g, u32 destination, u32 source);

}  // namespace corvale::guest::script
