#pragma once
// Convex volume shapes: the holder that keeps one instance made from the
// current shape prototype, and the instance's rectangle or box geometry.
#include "guest/kit/kit.h"

namespace corvale::guest::input::shapes {

namespace shape_holder {
inline constexpr u32 kName = 8, kKind = 88, kExtents = 96, kOwnerNode = 112, kInstance = 116, kEnabled = 120;
}
namespace convex_node {
inline constexpr u32 kLocalMatrix = 128, kRadius = 192, kFlags = 200, kPrototype = 240, kKind = 256,
                     kExtents = 272, kVertices = 288, kEdges = 292, kFaces = 296;
inline constexpr u16 kRefreshFlag = 0x0004;
inline constexpr u32 kFaceSize = 32;
}  // namespace convex_node

namespace address {
inline constexpr u32 kShapeHolderUpdate = 0x8211B650, kConvexShapeNodeRebuild = 0x8211B058;
inline constexpr u32 kGetVmxConstants = 0x820B3208, kInstanceSlotRebind = 0x820AA1C0,
                     kApplyFlagMode = 0x820D62E0, kSetLocalMatrix = 0x820B5358,
                     kGetObjectNameByHandle = 0x8209E068, kObjectNameFormat = 0x82095C80,
                     kSetAttachedNodeEnabledB = 0x820D9AE8, kSetFloatProperty = 0x820B53D8,
                     kPermuteCopyKernel = 0x82261D48, kAddFaceRecord = 0x820D8EF0,
                     kAllocateArray16 = 0x820B1BE8, kAllocateArray32 = 0x820E4F70,
                     kNewWordArray = 0x8216FB40;
}  // namespace address

namespace title {
inline constexpr u32 kEngineHub = 0x8244DEA4;  // u32: the current hub, or 0
inline constexpr u32 kHubPrototype = 460;      // the prototype's handle in the hub
inline constexpr u32 kExtentScale = 0x82000A08;
}  // namespace title

void ShapeHolderUpdate(Guest& g, u32 holder, u32 context);
void ConvexShapeNodeRebuild(Guest& g, u32 node, u32 extents, u32 kind);

}  // namespace corvale::guest::input::shapes
