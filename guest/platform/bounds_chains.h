#pragma once

#include "guest/kit/kit.h"

// Cached bounds of spatial nodes and the walks up their chains; the front
// end's global values and its render worker thread.
namespace corvale::guest::platform {

// Copy the node's box (minimum at +0, maximum at +16) to `out`, recomputing
// it first when its valid byte is 0.
void TreeNodeAGetBounds(Guest& g, u32 node, u32 out);
void TreeNodeBGetBounds(Guest& g, u32 node, u32 out);
void ChainNodeGetBounds(Guest& g, u32 node, u32 out);
// Applies the box to every valid node from `node` up the chain.
void NodeChainUpdateEnabled(Guest& g, u32 node, u32 box);
// Invalidates every node from `node` up the chain whose box does not hold
// `box` strictly inside it on all three axes.
void NodeChainInvalidateUnlessEnclosing(Guest& g, u32 node, u32 box);

void SetFrontEndFloat(Guest& g, double value);
float GetFrontEndFloat(Guest& g);
u8 GetFrontEndFlag(Guest& g);
void GetPairedWords(Guest& g, u32 first, u32 second);
void RenderWorkerConstruct(Guest& g, u32 worker);

namespace bounds_node {
inline constexpr u32 kMin = 0;
inline constexpr u32 kMax = 16;
inline constexpr u32 kNext = 52;
inline constexpr u32 kValid = 79;
}  // namespace bounds_node

}  // namespace corvale::guest::platform
