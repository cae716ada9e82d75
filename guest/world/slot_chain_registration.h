#pragma once

// The collision layer's registration of a slot object's chain node.
#include "guest/kit/kit.h"

namespace corvale::guest::world {

// (global context, the owner's spatial node, chain node): registers the
// chain node with the collision layer. A least form for now: it logs once and
// registers nothing.
void RegisterSlotChainNode(Guest& g, u32 context, u32 node, u32 chain_node);

}  // namespace corvale::guest::world
