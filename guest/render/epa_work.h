#pragma once

#include "guest/kit/kit.h"

// The guest routines over the title's polytope work area: its vertex set, its
// edge tree and its face records. The expansion itself keeps its polytope in
// host structures (convex_pair_test.cpp); these serve guest callers.
namespace corvale::guest::render::collision::epa_work {

// The work area.
inline constexpr u32 kVertices = 0;  // a vector tree of the distinct points
inline constexpr u32 kEdges = 6448;  // the edge tree's header: +0 root
inline constexpr u32 kFaceCount = 12876;
inline constexpr u32 kFaces = 12880;
inline constexpr u32 kFaceSize = 48;
inline constexpr u32 kMaxFaces = 200;
inline constexpr u32 kHeap = 22480;       // keyed min-heap of {face, distance}
inline constexpr u32 kHeapCount = 30480;  // u32
inline constexpr u32 kSize = 30484;

// The vertex set and the edge tree each keep their nodes in a pool of 32-byte
// slots inside the area, 16-byte aligned so that a vertex's point loads as one
// vector. Header: +0 root, +4 count (a tree header's two words), +8 slots
// handed out; the edge tree also chains the records it freed from +12 (through
// each record's +0).
namespace pool {
inline constexpr u32 kRoot = 0, kCount = 4, kUsed = 8, kFree = 12, kSlots = 16, kSlotSize = 32;
inline constexpr u32 kVertexSlots = 201;  // fills the vertex set's 6,448 bytes
inline constexpr u32 kEdgeSlots = 200;    // within the edge tree's 6,428 bytes
}  // namespace pool

// Vertex: a vector-tree node, the point first.
namespace vertex {
inline constexpr u32 kParent = 16, kLeft = 20, kRight = 24;
}

// Edge record: its vertices, the faces using it from a to b and from b to a,
// the key and the tree's children.
namespace edge {
inline constexpr u32 kA = 0, kB = 4, kFaceAb = 8, kFaceBa = 12, kKey = 16, kParent = 20, kLeft = 24, kRight = 28;
// The record handed to the tree's insert: {a, b, 0, 0, key}.
inline constexpr u32 kInsertRecordSize = 20;
}  // namespace edge

// Face record: three edges, the plane {n, d}, the alive and visited bytes.
namespace face {
inline constexpr u32 kEdge0 = 0, kPlane = 16, kDistance = 28, kAlive = 32, kVisited = 33;
}

// The key of the unordered pair: the low halves of the larger and the smaller
// vertex address, the larger's in the high half.
constexpr u32 EdgeKey(u32 a, u32 b) {
  const u32 high = a > b ? a : b, low = a > b ? b : a;
  return ((high & 0xFFFF) << 16) | (low & 0xFFFF);
}

u32 Construct(Guest& g, u32 area);
void ResetVertices(Guest& g, u32 area);
void ResetEdges(Guest& g, u32 tree);
u32 InsertVertex(Guest& g, u32 area, u32 point, u32, u32);
u32 InsertEdge(Guest& g, u32 tree, u32 record, u32, u32);
void RemoveEdge(Guest& g, u32 area, u32 edge);
void FaceInit(Guest& g, u32 face, u32 e0, u32 e1, u32 e2, u32 a, u32 b, u32 c);
u32 AddVertex(Guest& g, u32 area, u32 point);
u32 FindOrAddEdge(Guest& g, u32 area, u32 a, u32 b);
u32 AddFace(Guest& g, u32 area, u32 a, u32 b, u32 c);
u32 AddFaceOnEdge(Guest& g, u32 area, u32 first_edge, u32 a, u32 b, u32 c);

}  // namespace corvale::guest::render::collision::epa_work
