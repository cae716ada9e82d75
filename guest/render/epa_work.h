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

// Edge record: its vertices, the faces using it from a to b and from b to a,
// the key and the tree's children.
namespace edge {
inline constexpr u32 kA = 0, kB = 4, kFaceAb = 8, kFaceBa = 12, kKey = 16, kLeft = 24, kRight = 28;
// The record handed to the tree's insert: {a, b, 0, 0, key}.
inline constexpr u32 kInsertRecordSize = 20;
}  // namespace edge

// Face record: three edges, the plane {n, d}, the alive and visited bytes.
namespace face {
inline constexpr u32 kEdge0 = 0, kPlane = 16, kDistance = 28, kAlive = 32, kVisited = 33;
}

namespace address {
inline constexpr u32 kAddVertex = 0x82147970;
inline constexpr u32 kFindOrAddEdge = 0x821479C8;
inline constexpr u32 kAddFace = 0x82147A68;
inline constexpr u32 kAddFaceOnEdge = 0x82147B30;
inline constexpr u32 kInsertVertex = 0x821336C8;  // (area, point, 0, 0) -> new vertex
inline constexpr u32 kInsertEdge = 0x821338E8;    // (edge tree, record, 0, 0) -> new edge record
}  // namespace address

// The key of the unordered pair: the low halves of the larger and the smaller
// vertex address, the larger's in the high half.
constexpr u32 EdgeKey(u32 a, u32 b) {
  const u32 high = a > b ? a : b, low = a > b ? b : a;
  return ((high & 0xFFFF) << 16) | (low & 0xFFFF);
}

u32 AddVertex(Guest& g, u32 area, u32 point);
u32 FindOrAddEdge(Guest& g, u32 area, u32 a, u32 b);
u32 AddFace(Guest& g, u32 area, u32 a, u32 b, u32 c);
u32 AddFaceOnEdge(Guest& g, u32 area, u32 first_edge, u32 a, u32 b, u32 c);

}  // namespace corvale::guest::render::collision::epa_work
