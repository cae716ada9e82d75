#pragma once

// The archive forms of the linked classes that are reached without a guest
// address of their own, and ClassB85311E8's versioned form.
#include "guest/kit/kit.h"

namespace corvale::guest::script::ops {

// (object, stream handle, heap) -> 1 when the chunk was taken (versions 1, 3
// and 4); bound at its address.
u32 ClassB85311E8Load(Guest& g, u32 object, u32 stream, u32 heap);
// Sized forms (object, stream handle): the target-holder level (a least
// form) and the handle-pair node over it.
void TargetHolderLoadSized(Guest& g, u32 object, u32 stream);
void HandlePairNodeLoadSized(Guest& g, u32 node, u32 stream);

}  // namespace corvale::guest::script::ops
