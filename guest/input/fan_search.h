#pragma once

// Triangle fans of the linked meshes the effect runtime walks: the search
// around a vertex for a triangle whose corner flag differs from a start
// triangle's.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

namespace fan {
// Mesh vertex.
inline constexpr u32 kFirstTriangle = 0;
inline constexpr u32 kPosition = 4;
// Mesh triangle.
inline constexpr u32 kCorners = 0;          // three vertex words
inline constexpr u32 kOffFanLink = 20;      // next when the vertex is no corner
inline constexpr u32 kCornerLinks = 24;     // next in the fan of corner 0, 1, 2
inline constexpr u32 kFlags = 36;           // u8, bit i for corner i

}  // namespace fan

// 0, 1 or 2 when the vertex is that corner of the triangle, else -1.
s32 CornerOf(Guest& g, u32 triangle, u32 vertex);
// The triangle after `triangle` in the fan of `vertex`.
u32 NextInFan(Guest& g, u32 triangle, u32 vertex);
// Around the vertex, the triangle whose corner flag differs from the start
// triangle's and whose direction from the vertex best matches the start
// triangle's normal; 0 when none.
u32 FindFanTriangleAcross(Guest& g, u32 vertex, u32 start);

}  // namespace corvale::guest::input
