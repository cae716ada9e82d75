#pragma once

// Firing a float element holder the way timed elements and fades do: an
// evaluation context naming one object (the rest zero, byte +24 set) and a
// parameter record of four floats over zero vectors, both on the stack.
#include "guest/kit/guest.h"
#include "guest/kit/types.h"

namespace corvale::guest::script::elements {

void FireFloatHolder(Guest& g, u32 holder, u32 object, float a, float b, float c, float d);

}  // namespace corvale::guest::script::elements
