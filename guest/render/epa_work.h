#pragma once

#include "guest/kit/kit.h"
#include "guest/platform/typed_arrays.h"

// The guest routines over the title's polytope work area: its vertex set, its
// edge tree and its face records. The expansion itself keeps its polytope in
// host structures (convex_pair_test.cpp); these serve guest callers.
namespace corvale::guest::render::collision::epa_work {

// The vertex set and the edge tree are each a tree header (root, count) with a
// pool of 200 32-byte entries of their own inside the area, the vertex set's
// 16-byte aligned so that a vertex's point loads as one vector. Each pool is
// the fixed pool of 32-byte slots that the trees' node makers take from and
// their clears and the edge tree's erase give back to. Both trees are the
// ordered trees' red-black trees: bit 0 of a node's parent word is its colour.

namespace pool {
inline constexpr u32 kEntrySize = 32;
inline constexpr u32 kEntries = 200;
}  // namespace pool

// +8..+15 and +36..+47 are not written by set-up.
struct VertexSet {
  be<u32> root;
  be<u32> count;
  u8 unwritten0[8];
  platform::FixedPool32 pool;
  u8 unwritten1[12];
  u8 entries[pool::kEntries * pool::kEntrySize];
};
GUEST_OFFSET(VertexSet, root, 0);
GUEST_OFFSET(VertexSet, count, 4);
GUEST_OFFSET(VertexSet, pool, 16);
GUEST_OFFSET(VertexSet, entries, 48);
GUEST_SIZE(VertexSet, 6448);

struct EdgeTree {
  be<u32> root;
  be<u32> count;
  platform::FixedPool32 pool;
  u8 entries[pool::kEntries * pool::kEntrySize];
};
GUEST_OFFSET(EdgeTree, root, 0);
GUEST_OFFSET(EdgeTree, count, 4);
GUEST_OFFSET(EdgeTree, pool, 8);
GUEST_OFFSET(EdgeTree, entries, 28);
GUEST_SIZE(EdgeTree, 6428);

// Vertex: a vector-tree node, the point first.
struct VertexNode {
  be<float> point[4];
  be<u32> parent;
  be<u32> left;
  be<u32> right;
};
GUEST_OFFSET(VertexNode, parent, 16);
GUEST_OFFSET(VertexNode, left, 20);
GUEST_OFFSET(VertexNode, right, 24);

// Edge record: its vertices, the faces using it from a to b and from b to a,
// the key and the tree's children.
struct EdgeRecord {
  be<u32> a;
  be<u32> b;
  be<u32> face_ab;
  be<u32> face_ba;
  be<u32> key;
  be<u32> parent;
  be<u32> left;
  be<u32> right;
};
GUEST_OFFSET(EdgeRecord, a, 0);
GUEST_OFFSET(EdgeRecord, b, 4);
GUEST_OFFSET(EdgeRecord, face_ab, 8);
GUEST_OFFSET(EdgeRecord, face_ba, 12);
GUEST_OFFSET(EdgeRecord, key, 16);
GUEST_OFFSET(EdgeRecord, parent, 20);
GUEST_OFFSET(EdgeRecord, left, 24);
GUEST_OFFSET(EdgeRecord, right, 28);
GUEST_SIZE(EdgeRecord, pool::kEntrySize);

namespace edge {
// The record handed to the tree's insert: {a, b, 0, 0, key}.
inline constexpr u32 kInsertRecordSize = 20;
}  // namespace edge

// Face record: three edges, the plane {n, d}, the alive and visited bytes.
struct FaceRecord {
  be<u32> edges[3];
  u8 pad0[4];
  be<float> plane[3];  // the unit normal
  be<float> distance;
  u8 alive;
  u8 visited;
  u8 pad1[14];
};
GUEST_OFFSET(FaceRecord, edges, 0);
GUEST_OFFSET(FaceRecord, plane, 16);
GUEST_OFFSET(FaceRecord, distance, 28);
GUEST_OFFSET(FaceRecord, alive, 32);
GUEST_OFFSET(FaceRecord, visited, 33);
GUEST_SIZE(FaceRecord, 48);

inline constexpr u32 kFaceSize = sizeof(FaceRecord);
inline constexpr u32 kMaxFaces = 200;

// The work area.
struct WorkArea {
  VertexSet vertices;  // a vector tree of the distinct points
  EdgeTree edges;
  be<u32> face_count;
  FaceRecord faces[kMaxFaces];
  be<u32> heap[2000];  // keyed min-heap of {face, distance}
  be<u32> heap_count;
};
GUEST_OFFSET(WorkArea, vertices, 0);
GUEST_OFFSET(WorkArea, edges, 6448);
GUEST_OFFSET(WorkArea, face_count, 12876);
GUEST_OFFSET(WorkArea, faces, 12880);
GUEST_OFFSET(WorkArea, heap, 22480);
GUEST_OFFSET(WorkArea, heap_count, 30480);
GUEST_SIZE(WorkArea, 30484);
inline constexpr u32 kSize = sizeof(WorkArea);

// The key of the unordered pair: the low halves of the larger and the smaller
// vertex address, the larger's in the high half.
constexpr u32 EdgeKey(u32 a, u32 b) {
  const u32 high = a > b ? a : b, low = a > b ? b : a;
  return ((high & 0xFFFF) << 16) | (low & 0xFFFF);
}

u32 PoolRecordInit(Guest& g, u32 area);
void RemoveEdge(Guest& g, u32 area, u32 edge);
void FaceInit(Guest& g, u32 face, u32 e0, u32 e1, u32 e2, u32 a, u32 b, u32 c);
u32 AddVertex(Guest& g, u32 area, u32 point);
u32 FindOrAddEdge(Guest& g, u32 area, u32 a, u32 b);
u32 AddFace(Guest& g, u32 area, u32 a, u32 b, u32 c);
u32 AddFaceOnEdge(Guest& g, u32 area, u32 first_edge, u32 a, u32 b, u32 c);

}  // namespace corvale::guest::render::collision::epa_work
