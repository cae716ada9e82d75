#pragma once

// Surface marks: polygons cut out of a mesh chunk and kept in mark nodes. The
// nodes come from one global pool and are kept per owner in numbered rings;
// with the pool dry the head of the owner's fullest ring is recycled.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

namespace marks {

// Mark node fields.
inline constexpr u32 kPolygonCount = 4;
inline constexpr u32 kMatrix = 16;
inline constexpr u32 kValueA = 80;
inline constexpr u32 kCleared = 84;
inline constexpr u32 kValueB = 88;
inline constexpr u32 kValueC = 92;
inline constexpr u32 kValueD = 96;
inline constexpr u32 kPrevious = 100;
inline constexpr u32 kNext = 104;

// Mark ring (12 bytes).
inline constexpr u32 kRingWord = 0;
inline constexpr u32 kRingCount = 4;
inline constexpr u32 kRingHead = 8;
inline constexpr u32 kRingSize = 12;

// Mark owner fields.
inline constexpr u32 kOwnerRings = 256;
inline constexpr u32 kOwnerTotal = 260;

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
