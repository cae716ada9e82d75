#pragma once

// Navigation mesh: a cell taken out of the mesh with the edges and vertices
// no other cell uses, and the path built from a cell search's chain of
// nodes through the path funnel.

#include "guest/kit/kit.h"

namespace corvale::guest::render {

namespace nav_mesh {
inline constexpr u32 kCellTree = 36;    // mesh: key tree of its cells
inline constexpr u32 kCellFlags = 36;   // cell u8: bit k edge k reversed; 0x08 the search's mark
inline constexpr u8 kSearchMark = 0x08;
inline constexpr u32 kEdgeUsers = 0;    // edge: 0 once no cell uses it
inline constexpr u32 kEdgeVertex0 = 4;
inline constexpr u32 kEdgeVertex1 = 8;
inline constexpr u32 kVertexUsers = 16;  // vertex: 0 once no edge uses it
inline constexpr u32 kNodeCell = 16;     // search node
inline constexpr u32 kNodeEntryEdge = 20;
inline constexpr u32 kNodeParent = 32;
inline constexpr u32 kTouchedEntrySize = 48;
inline constexpr u32 kTouchedCell = 16;
inline constexpr u32 kPathTarget = 0;     // path object: handle of the target
inline constexpr u32 kTargetBuffer = 88;  // target: corner buffer, 32 bytes a corner
inline constexpr u32 kCornerStride = 32;

// The frame of the path build: the funnel state, then the chain of nodes.
inline constexpr u32 kFrameBytes = 28896;
inline constexpr u32 kFunnelBytes = 12496;
inline constexpr u32 kMaxChain = (kFrameBytes - kFunnelBytes) / 4;  // 4,100 nodes
inline constexpr u32 kFunnelCornerCount = 8256;
inline constexpr u32 kFunnelCorners = 8272;
inline constexpr u32 kFunnelMaxCorners = (kFunnelBytes - kFunnelCorners) / 16;

}  // namespace nav_mesh

void NavMeshRemoveCell(Guest& g, u32 mesh, u32 cell);
// The width in f1 (the third argument position) goes to the funnel.
u32 NavMeshBuildPath(Guest& g, u32 start, u32 goal, float width, u32 touched, u32 touched_count, u32 goal_node,
                     u32 path);

}  // namespace corvale::guest::render
