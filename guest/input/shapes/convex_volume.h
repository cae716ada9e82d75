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

namespace title {
inline constexpr u32 kHubPrototype = 460;      // the prototype's handle in the hub
}  // namespace title

void ShapeHolderUpdate(Guest& g, u32 holder, u32 context);
void ConvexShapeNodeRebuild(Guest& g, u32 node, u32 extents, u32 kind);

}  // namespace corvale::guest::input::shapes
