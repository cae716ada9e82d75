#pragma once

#include <bit>

#include "guest/kit/kit.h"
#include "guest/core/title_data.h"
#include "guest/platform/title_data.h"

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

// Stores the front end's level (rounded to single) and marks it for the
// next frame to apply. Inline, so that the script's settings reader has it
// without a link to this library.
inline void SetFrontEndFloat(Guest& g, double value) {
  g.Write<u32>(guest::platform::title::kGammaSetting, std::bit_cast<u32>(static_cast<float>(value)));
  g.Write<u8>(guest::core::title::kGammaDirty, 1);
}
float GetFrontEndFloat(Guest& g);
u8 GetFrontEndFlag(Guest& g);
void GetPairedWords(Guest& g, u32 first, u32 second);
void RenderWorkerConstruct(Guest& g, u32 worker);

// A bounds node.
struct BoundsNode {
  be<float> min[4];
  be<float> max[4];
  u8 pad0[20];
  be<u32> next;
  u8 pad1[23];
  u8 valid;
};
GUEST_OFFSET(BoundsNode, min, 0);
GUEST_OFFSET(BoundsNode, max, 16);
GUEST_OFFSET(BoundsNode, next, 52);
GUEST_OFFSET(BoundsNode, valid, 79);

}  // namespace corvale::guest::platform
