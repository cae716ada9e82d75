#pragma once

// Triangle fans of the linked meshes the effect runtime walks: the search
// around a vertex for a triangle whose corner flag differs from a start
// triangle's.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// A mesh vertex.
struct MeshVertex {
  be<u32> first_triangle;
  be<u32> position;  // a 16-byte vector: the position a clear corner flag selects
};
GUEST_OFFSET(MeshVertex, first_triangle, 0);
GUEST_OFFSET(MeshVertex, position, 4);

// A mesh triangle.
struct MeshTriangle {
  be<u32> corners[3];  // three vertex words
  u8 pad12[8];
  be<u32> off_fan_link;  // next when the vertex is no corner
  be<u32> corner_links[3];  // next in the fan of corner 0, 1, 2
  u8 flags;  // bit i for corner i: its vertex's second position when set
};
GUEST_OFFSET(MeshTriangle, corners, 0);
GUEST_OFFSET(MeshTriangle, off_fan_link, 20);
GUEST_OFFSET(MeshTriangle, corner_links, 24);
GUEST_OFFSET(MeshTriangle, flags, 36);

// 0, 1 or 2 when the vertex is that corner of the triangle, else -1.
s32 CornerOf(Guest& g, u32 triangle, u32 vertex);
// The triangle after `triangle` in the fan of `vertex`.
u32 NextInFan(Guest& g, u32 triangle, u32 vertex);
// Around the vertex, the triangle whose corner flag differs from the start
// triangle's and whose direction from the vertex best matches the start
// triangle's normal; 0 when none.
u32 FindFanTriangleAcross(Guest& g, u32 vertex, u32 start);

}  // namespace corvale::guest::input
