#pragma once

// Navigation mesh: a cell taken out of the mesh with the edges and vertices
// no other cell uses, and the path built from a cell search's chain of
// nodes through the path funnel.

#include "guest/kit/kit.h"

namespace corvale::guest::render {

namespace nav_mesh {
inline constexpr u8 kSearchMark = 0x08;  // NavCell::flags
inline constexpr u32 kTouchedEntrySize = 48;
inline constexpr u32 kCornerStride = 32;  // NavPathTarget::corners

// The frame of the path build: the funnel state, then the chain of nodes.
inline constexpr u32 kFrameBytes = 28896;
inline constexpr u32 kFunnelBytes = 12496;
inline constexpr u32 kMaxChain = (kFrameBytes - kFunnelBytes) / 4;  // 4,100 nodes
}  // namespace nav_mesh

struct NavMesh {
  u8 pad0[24];
  be<u32> zone_map;  // root of the red-black map from zone key byte to the zone's cell list
  u8 pad28[8];
  be<u32> cell_tree;  // key tree of its cells
};
GUEST_OFFSET(NavMesh, zone_map, 24);
GUEST_OFFSET(NavMesh, cell_tree, 36);

struct NavCell {
  u8 pad0[36];
  be<u8> flags;  // bit k edge k reversed; nav_mesh::kSearchMark the search's mark
};
GUEST_OFFSET(NavCell, flags, 36);

struct NavEdge {
  be<u32> users;  // 0 once no cell uses it
  be<u32> vertex0;
  be<u32> vertex1;
};
GUEST_OFFSET(NavEdge, users, 0);
GUEST_OFFSET(NavEdge, vertex0, 4);
GUEST_OFFSET(NavEdge, vertex1, 8);

struct NavVertex {
  u8 pad0[16];
  be<u32> users;  // 0 once no edge uses it
};
GUEST_OFFSET(NavVertex, users, 16);

// A node of a cell search.
struct NavSearchNode {
  u8 pad0[16];
  be<u32> cell;
  be<u32> entry_edge;
  u8 pad1[8];
  be<u32> parent;
};
GUEST_OFFSET(NavSearchNode, cell, 16);
GUEST_OFFSET(NavSearchNode, entry_edge, 20);
GUEST_OFFSET(NavSearchNode, parent, 32);

// An entry of the touched list.
struct NavTouchedEntry {
  u8 pad0[16];
  be<u32> cell;
  u8 pad1[nav_mesh::kTouchedEntrySize - 20];
};
GUEST_OFFSET(NavTouchedEntry, cell, 16);
GUEST_SIZE(NavTouchedEntry, nav_mesh::kTouchedEntrySize);

// The path object: the handle of its target.
struct NavPath {
  be<u32> target;
};
GUEST_OFFSET(NavPath, target, 0);

struct NavPathTarget {
  u8 pad0[88];
  be<u32> corners;  // corner buffer, kCornerStride bytes a corner
};
GUEST_OFFSET(NavPathTarget, corners, 88);

// The funnel state at the start of the path build's frame.
struct NavFunnel {
  u8 pad0[8256];
  be<u32> corner_count;
  u8 pad1[12];
  be<float> corners[(nav_mesh::kFunnelBytes - 8272) / 16][4];
};
GUEST_OFFSET(NavFunnel, corner_count, 8256);
GUEST_OFFSET(NavFunnel, corners, 8272);
GUEST_SIZE(NavFunnel, nav_mesh::kFunnelBytes);

namespace nav_mesh {
inline constexpr u32 kFunnelMaxCorners = (kFunnelBytes - offsetof(NavFunnel, corners)) / 16;
}  // namespace nav_mesh

void NavMeshRemoveCell(Guest& g, u32 mesh, u32 cell);
// The width in f1 (the third argument position) goes to the funnel.
u32 NavMeshBuildPath(Guest& g, u32 start, u32 goal, float width, u32 touched, u32 touched_count, u32 goal_node,
                     u32 path);

}  // namespace corvale::guest::render
