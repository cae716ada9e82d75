#pragma once

// The navigation mesh's records as the effect runtime keeps them: vertices,
// edges and triangles of the two triangle tables, the zone entries that file
// triangles by zone, and the nodes of a path search. A triangle's edges play
// the part of its corners in the shared mesh-list routines: an edge keeps the
// list of its triangles (head +0, threaded through each triangle's links for
// the edge's place), a vertex the list of its edges (head +16).

#include <cstddef>

#include "guest/effects/records.h"
#include "guest/kit/kit.h"

namespace corvale::guest::effects {

struct NavMeshVertex {
  be<float> position[4];
  be<u32> edges;  // head of the vertex's edge list
  be<u32> word_20;
  u8 pad24[8];
};
GUEST_SIZE(NavMeshVertex, 32);
GUEST_OFFSET(NavMeshVertex, edges, 16);
GUEST_OFFSET(NavMeshVertex, word_20, 20);

struct NavMeshEdge {
  be<u32> triangles;  // head of the edge's triangle list
  be<u32> vertex0;
  be<u32> vertex1;
  be<u32> previous[2];  // in the edge lists of vertex 0 and vertex 1
  be<u32> next[2];
  be<u32> flags;  // nav_zones::kClosedEdge
};
GUEST_SIZE(NavMeshEdge, 32);
GUEST_OFFSET(NavMeshEdge, vertex0, 4);
GUEST_OFFSET(NavMeshEdge, vertex1, 8);
GUEST_OFFSET(NavMeshEdge, flags, 28);

struct NavMeshTriangle {
  be<u32> edges[3];
  be<u32> previous[3];  // in the triangle lists of edge 0, 1, 2
  be<u32> next[3];
  u8 flags;  // bit k: edge k runs against the triangle's winding; nav_zones::kVisited
  u8 zone;
  u8 pad38[2];
  be<float> clearance[3];  // one value per edge (the loaded data)
};
GUEST_SIZE(NavMeshTriangle, 52);
GUEST_OFFSET(NavMeshTriangle, previous, 12);
GUEST_OFFSET(NavMeshTriangle, next, 24);
GUEST_OFFSET(NavMeshTriangle, flags, 36);
GUEST_OFFSET(NavMeshTriangle, zone, 37);
GUEST_OFFSET(NavMeshTriangle, clearance, 40);

// An entry of a table's zone map (a node of the byte-keyed tree).
struct NavZoneEntry {
  u8 key;
  u8 pad1[3];
  be<u32> triangles[2];  // pointer set of the zone's triangles {root, count}
  u8 pad12[4];
  be<u32> parent;
  be<u32> left;
  be<u32> right;
};
GUEST_SIZE(NavZoneEntry, 28);
GUEST_OFFSET(NavZoneEntry, triangles, 4);
GUEST_OFFSET(NavZoneEntry, left, 20);
GUEST_OFFSET(NavZoneEntry, right, 24);

// A node of a path search.
struct NavPathNode {
  be<float> point[4];  // where the path enters the node's triangle
  be<u32> triangle;
  be<u32> edge;  // crossed to enter the triangle; 0 for the first node
  be<float> cost;
  be<float> estimate;  // cost plus the straight distance to the goal
  be<u32> parent;
  u8 pad36[12];
};
GUEST_SIZE(NavPathNode, 48);
GUEST_OFFSET(NavPathNode, triangle, 16);
GUEST_OFFSET(NavPathNode, edge, 20);
GUEST_OFFSET(NavPathNode, cost, 24);
GUEST_OFFSET(NavPathNode, estimate, 28);
GUEST_OFFSET(NavPathNode, parent, 32);

namespace nav_zones {
inline constexpr u32 kClosedEdge = 0x1;  // NavMeshEdge::flags
inline constexpr u8 kVisited = 0x08;     // NavMeshTriangle::flags
// The path search's open heap (node pointers, then its count) and node array.
inline constexpr u32 kHeapCapacity = 4096;
inline constexpr u32 kMaxNodes = 4095;
inline constexpr u32 kHeapBytes = 4 * kHeapCapacity + 4;
// Its whole guest frame: heap, node array and scratch vectors.
inline constexpr u32 kPathFrameBytes = 213456;
// A triangle of a zone's archive: three points of three floats, three flag
// bytes and three floats.
inline constexpr u32 kArchiveTriangleBytes = 51;
}  // namespace nav_zones

}  // namespace corvale::guest::effects
