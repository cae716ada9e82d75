#pragma once

// Loads of unary node classes: Class537 (+8 an OwnedRef with its kind word
// at +20 and value at +24, owned pointers +28 and +32).
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

u32 Class537Load(Guest& g, u32 object, u32 stream, u32 heap);

}  // namespace corvale::guest::script::elements
