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

// (destination element slot, source element slot): one element array's copy.
using ElementCopy = void (*)(Guest& g, u32 destination, u32 source);

// (list member, wanted count, fill element slot, element copy) -> 1 when the
// list has the count afterwards, 0 when the new list could not be made (the
// old one kept). Kept elements and the fill are copied into the new list,
// then the old list and its elements are released.
u32 ResizeArrayList(Guest& g, u32 list, s32 count, u32 fallback, ElementCopy copy);

}  // namespace corvale::guest::script
