#pragma once

// The archive forms of the linked classes that are reached without a guest
// address of their own, and ClassB85311E8's versioned form.
#include "guest/kit/kit.h"

namespace corvale::guest::script::ops {

// (object, stream handle, heap) -> 1 when the chunk was taken (versions 1, 3
// and 4); bound at its address.
u32 ClassB85311E8Load(Guest& g, u32 object, u32 stream, u32 heap);
// The handle-pair node's sized form (node, stream handle), over the handler
// objects' sized form.
void HandlePairNodeLoadSized(Guest& g, u32 node, u32 stream);

}  // namespace corvale::guest::script::ops
