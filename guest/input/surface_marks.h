#pragma once

// Surface marks: polygons cut out of a mesh chunk and kept in mark nodes. The
// nodes come from one global pool and are kept per owner in numbered rings;
// with the pool dry the head of the owner's fullest ring is recycled.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// A mark node.
struct MarkNode {
  u8 pad0[4];
  be<u32> polygon_count;
  u8 pad8[8];
  be<float> matrix[16];
  be<u32> value_a;
  be<u32> cleared;
  be<u32> value_b;
  be<u32> value_c;
  be<u32> value_d;
  be<u32> previous;
  be<u32> next;
};
GUEST_OFFSET(MarkNode, polygon_count, 4);
GUEST_OFFSET(MarkNode, matrix, 16);
GUEST_OFFSET(MarkNode, value_a, 80);
GUEST_OFFSET(MarkNode, cleared, 84);
GUEST_OFFSET(MarkNode, value_b, 88);
GUEST_OFFSET(MarkNode, value_c, 92);
GUEST_OFFSET(MarkNode, value_d, 96);
GUEST_OFFSET(MarkNode, previous, 100);
GUEST_OFFSET(MarkNode, next, 104);

// A mark ring.
struct MarkRing {
  be<u32> word;
  be<s32> count;
  be<u32> head;
};
GUEST_SIZE(MarkRing, 12);
GUEST_OFFSET(MarkRing, word, 0);
GUEST_OFFSET(MarkRing, count, 4);
GUEST_OFFSET(MarkRing, head, 8);

// A mark owner: its counted array of rings and its total.
struct MarkOwner {
  u8 pad0[256];
  be<u32> rings;
  be<s32> total;
};
GUEST_OFFSET(MarkOwner, rings, 256);
GUEST_OFFSET(MarkOwner, total, 260);

namespace marks {
// Room for one clipped polygon: clipping a triangle against two volumes
// cannot leave more vertices than this.
inline constexpr u32 kMaxPolygonVertices = 32;
}  // namespace marks

// The arguments of one mark built from one mesh chunk.
struct MeshMarkRequest {
  u32 owner = 0;
  s32 ring_index = 0;
  u32 ring = 0;
  u32 value_c = 0;
  u32 mesh = 0;
  u32 chunk_index = 0;
  u32 value_d = 0;
  u32 clip_a = 0;
  u32 clip_b = 0;
  u32 matrix = 0;
  u32 polygon_argument = 0;
  u32 value_a = 0;
  u32 value_b = 0;
  u8 flag = 0;
};

// A node linked into `ring` right after its head, or 0 when the pool is dry
// and no ring of the owner holds a node to recycle.
u32 AcquireMarkNode(Guest& g, u32 owner, s32 ring_index, u32 ring);
// Builds one mark from one mesh chunk; returns the node, or 0 when nothing
// survived the clip or no node could be had.
u32 BuildMeshMark(Guest& g, const MeshMarkRequest& request);
// Returns every node of the ring to the pool and clears the ring.
void ReleaseMarkRing(Guest& g, u32 owner, u32 ring);

}  // namespace corvale::guest::input
