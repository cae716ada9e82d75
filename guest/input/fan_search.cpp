// Triangle fan search.
#include "guest/input/fan_search.h"

#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"

namespace corvale::guest::input {

namespace {


u8 CornerFlag(Guest& g, u32 triangle, u32 vertex) {
  const s32 corner = CornerOf(g, triangle, vertex);
  return corner < 0 ? 0 : static_cast<u8>((g.Read<u8>(triangle + offsetof(MeshTriangle, flags)) >> corner) & 1);
}

// The position (a 16-byte vector's address) of the corner of the triangle
// that is not on the fan's link: the linked meshes' triangles name three
// links, each of two points (the "vertex" of a fan is such a link, its first
// point its position), and the triangle's flags say which way each runs, as
// the edge-shared triangles' opposite corner reads them.
u32 OppositeFanVertex(Guest& g, u32 triangle, u32 vertex) {
  return g.Call(guest::render::routine::MeshTriangleOppositeVertex, triangle, vertex);
}

}  // namespace

s32 CornerOf(Guest& g, u32 triangle, u32 vertex) {
  for (s32 c = 0; c < 3; ++c) {
    if (g.Read<u32>(triangle + offsetof(MeshTriangle, corners) + 4 * static_cast<u32>(c)) == vertex) return c;
  }
  return -1;
}

u32 NextInFan(Guest& g, u32 triangle, u32 vertex) {
  const s32 corner = CornerOf(g, triangle, vertex);
  return g.Read<u32>(triangle + (corner < 0 ? offsetof(MeshTriangle, off_fan_link) : offsetof(MeshTriangle, corner_links) + 4 * static_cast<u32>(corner)));
}

u32 FindFanTriangleAcross(Guest& g, u32 vertex, u32 start) {
  const u32 first = g.Read<u32>(vertex + offsetof(MeshVertex, first_triangle));
  if (first == 0) return 0;
  const u8 start_flag = CornerFlag(g, start, vertex);

  if (g.Call(guest::objects::routine::MeshVertexHasThreeOrMoreTriangles, vertex) == 0) {
    const u32 t = first == start ? NextInFan(g, first, vertex) : first;
    return t != 0 && CornerFlag(g, t, vertex) != start_flag ? t : 0;
  }

  GuestFrame frame(g, 32);
  const u32 normal = frame.Locals();
  const u32 direction = normal + 16;
  // Each corner's position as its flag selects it.
  g.Call(guest::objects::routine::MeshTriangleComputeNormal, start, normal);
  EnterScalarFloatMode(g.ctx);
  const float zero = g.Read<float>(guest::core::title::kFloatZero);
  const float reflection = g.Read<float>(guest::core::title::kReflection);
  float score = g.Read<float>(guest::core::title::kBoxHigh);
  u32 best = 0;
  const u32 origin = g.Read<u32>(vertex + offsetof(MeshVertex, position));
  // The fan links form an open list; one that closes into a ring ends when
  // the walk comes back to the first triangle.
  for (u32 t = first; t != 0;) {
    if (t != start && CornerFlag(g, t, vertex) != start_flag) {
      const u32 p = OppositeFanVertex(g, t, vertex);
      EnterScalarFloatMode(g.ctx);
      for (u32 lane = 0; lane < 16; lane += 4) {
        g.Write<float>(direction + lane, g.Read<float>(p + lane) - g.Read<float>(origin + lane));
      }
      g.Call(guest::math::routine::Vec3Normalize, direction);
      EnterScalarFloatMode(g.ctx);
      float q = g.Read<float>(normal) * g.Read<float>(direction);
      q = q + g.Read<float>(normal + 4) * g.Read<float>(direction + 4);
      q = q + g.Read<float>(normal + 8) * g.Read<float>(direction + 8);
      if (q < zero) q = reflection - q;
      if (q > score) {
        score = q;
        best = t;
      }
    }
    t = NextInFan(g, t, vertex);
    if (t == first) break;
  }
  return best;
}
// The navigation mesh's triangle across an edge: the edge is the fan's
// link, and of a link two triangles share, the other is the one whose flag
// for it differs.
GUEST_FUNCTION(0x820EF8D8, FindFanTriangleAcross);

}  // namespace corvale::guest::input
