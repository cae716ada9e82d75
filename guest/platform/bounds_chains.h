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

namespace globals {
inline constexpr u32 kFrontEndFloat = 0x82411674;    // f32, also the gamma setting
inline constexpr u32 kFrontEndChanged = 0x8244DDF7;  // u8
inline constexpr u32 kFrontEndFlag = 0x8244DDF6;     // u8
inline constexpr u32 kPairedWords = 0x824127E4;      // two u32
}  // namespace globals

namespace title {
inline constexpr u32 kRenderWorkerVtable = 0x820032D4;
}  // namespace title

namespace address {
inline constexpr u32 kTreeNodeAGetBounds = 0x820B1F78;
inline constexpr u32 kChainNodeGetBounds = 0x820B2358;
inline constexpr u32 kTreeNodeBGetBounds = 0x820B23B0;
inline constexpr u32 kNodeChainUpdateEnabled = 0x820B21D8;
inline constexpr u32 kNodeChainInvalidateUnlessEnclosing = 0x820B2238;
inline constexpr u32 kTreeNodeARecomputeBounds = 0x821093C8;  // (node)
inline constexpr u32 kTreeNodeBRecomputeBounds = 0x821095F0;  // (node)
inline constexpr u32 kNodeChainUpdateVectors = 0x820E54E8;    // (node)
inline constexpr u32 kBoxMinBelowMax = 0x82261C20;            // (node, box)
inline constexpr u32 kGetFrontEndFloat = 0x820B1348;
inline constexpr u32 kGetPairedWords = 0x820B1358;
inline constexpr u32 kGetFrontEndFlag = 0x820B1718;
inline constexpr u32 kRenderWorkerConstruct = 0x820B0FE8;
}  // namespace address

}  // namespace corvale::guest::platform
