#pragma once
// Convex volume shapes: the holder that keeps one instance made from the
// current shape prototype, and the instance's rectangle or box geometry.
#include "guest/kit/kit.h"

namespace corvale::guest::input::shapes {

namespace shape_holder {
inline constexpr u32 kName = 8, kKind = 88, kExtents = 96, kOwnerNode = 112, kInstance = 116, kEnabled = 120;
}
struct ConvexNode {
  u8 pad0[128];
  be<float> local_matrix[16];
  be<float> radius;
  u8 pad196[4];
  be<u16> flags;
  u8 pad202[38];
  be<u32> prototype;
  u8 pad244[12];
  be<u32> kind;
  u8 pad260[12];
  be<float> extents[4];
  be<u32> vertices;
  be<u32> edges;
  be<u32> faces;
};
GUEST_OFFSET(ConvexNode, local_matrix, 128);
GUEST_OFFSET(ConvexNode, radius, 192);
GUEST_OFFSET(ConvexNode, flags, 200);
GUEST_OFFSET(ConvexNode, prototype, 240);
GUEST_OFFSET(ConvexNode, kind, 256);
GUEST_OFFSET(ConvexNode, extents, 272);
GUEST_OFFSET(ConvexNode, vertices, 288);
GUEST_OFFSET(ConvexNode, edges, 292);
GUEST_OFFSET(ConvexNode, faces, 296);

namespace convex_node {
inline constexpr u16 kRefreshFlag = 0x0004;
inline constexpr u32 kFaceSize = 32;
}  // namespace convex_node

namespace title {
inline constexpr u32 kHubPrototype = 460;      // the prototype's handle in the hub
}  // namespace title

void ShapeHolderUpdate(Guest& g, u32 holder, u32 context);
void ConvexShapeNodeRebuild(Guest& g, u32 node, u32 extents, u32 kind);

}  // namespace corvale::guest::input::shapes
