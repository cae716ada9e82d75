#pragma once

// The unary node with a parameter slot: +8 the tagged child (OwnedPtr), +12 a
// raw word, +16 an embedded ElementRef (its element at +36); 40 bytes.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

void RefParamUnaryNodeLoadSized(Guest& g, u32 node, u32 stream);
u32 RefParamUnaryNodeLoad(Guest& g, u32 node, u32 stream, u32 context);
void RefParamUnaryNodeDestroyBody(Guest& g, u32 node);
u32 RefParamUnaryNodeDestroy(Guest& g, u32 node, u32 flags);
void RefParamUnaryNodeVisitMembers(Guest& g, u32 node, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 RefParamUnaryNodeAssign(Guest& g, u32 destination, u32 source);

}  // namespace corvale::guest::script::elements
