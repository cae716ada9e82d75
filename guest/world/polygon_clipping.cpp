// A convex polygon clipped by one plane (the part on the plane's positive
// side, points on the plane dropped), the box around a quad's four corners
// tested against a box or six planes, a sphere against a node's rectangle,
// and a query record rearranged into a result record.
#include <utility>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

constexpr u32 kQuadCorners = 96;

// n . v - w of a plane (normal in x, y, z, offset in w).
float Distance(Guest& g, Vec128 plane, float offset, Vec128 v) {
  const float d = math::Dot3(g, plane, v);
  math::Scalar(g);
  return d - offset;
}

// The empty box grown by the quad's four corners, written at `bounds`.
u32 QuadBounds(Guest& g, u32 quad, u32 bounds) {
  for (u32 l = 0; l < 16; l += 4) {
    g.Write<u32>(bounds + l, g.Read<u32>(guest::core::title::kBoxEmptyMin));
    g.Write<u32>(bounds + 16 + l, g.Read<u32>(guest::core::title::kBoxHigh));
  }
  g.Call(guest::math::routine::BoxExtendByPoints, bounds, 4, quad + kQuadCorners, 16);
  return bounds;
}

}  // namespace

// (-, plane, vertices, count, output, &output count) -> 1 when more than two
// vertices come out. The output holds at most twice the input count.
u32 ClipPolygonByPlane(Guest& g, u32, u32 plane_at, u32 vertices, u32 count, u32 out, u32 out_count) {
  g.Write<s32>(out_count, 0);
  const s32 n = static_cast<s32>(count);
  if (n <= 0) return 0;
  const Vec128 plane = math::Load(g, plane_at);
  const float offset = g.Read<float>(plane_at + 12);
  s32 written = 0;
  const auto append = [&](Vec128 v) {
    math::Store(g, out + 16 * static_cast<u32>(written), v);
    g.Write<s32>(out_count, ++written);
  };
  float d = Distance(g, plane, offset, math::Load(g, vertices));
  for (s32 i = 0; i < n; ++i) {
    const Vec128 v = math::Load(g, vertices + 16 * static_cast<u32>(i));
    const Vec128 next = math::Load(g, vertices + 16 * static_cast<u32>(i + 1 < n ? i + 1 : 0));
    const float dn = Distance(g, plane, offset, next);
    const auto crossing = [&] {
      const Vec128 edge = math::Sub(g, next, v);
      const float along = math::Dot3(g, plane, edge);
      math::Scalar(g);
      const float t = (g.Read<float>(guest::core::title::kFloatMinusOne) / along) * d;
      return math::MulAdd(g, edge, math::Splat(t), v);
    };
    if (d > 0.0f) {
      append(v);
      if (dn < 0.0f) append(crossing());
    } else if (d < 0.0f && dn > 0.0f) {
      append(crossing());
    }
    math::Scalar(g);
    d = dn;
  }
  return written > 2 ? 1 : 0;
}
GUEST_FUNCTION(0x820CCEE8, ClipPolygonByPlane);

// (quad, box {min, max}) -> 1 when the box round the quad's corners overlaps
// the box or lies inside it.
u32 QuadBoundsOverlapBox(Guest& g, u32 quad, u32 box) {
  GuestFrame frame(g, 32);
  const u32 bounds = QuadBounds(g, quad, frame.Locals());
  return g.Call(guest::math::routine::BoxesOverlap, box, bounds) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820CD128, QuadBoundsOverlapBox);

// (quad, six planes) -> 1 unless the box round the quad's corners lies wholly
// on the outer side of one of the planes.
u32 QuadBoundsPassPlanes(Guest& g, u32 quad, u32 planes) {
  GuestFrame frame(g, 32);
  const u32 bounds = QuadBounds(g, quad, frame.Locals());
  return g.Call(guest::math::routine::BoxVsPlanes, planes, bounds, 0x40u) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820CD1C0, QuadBoundsPassPlanes);

// (node, sphere) -> 1 when the sphere, taken into the node's frame, touches
// the flat rectangle from the node's origin out to (+244 along x, +240 along
// z), or holds it.
u32 SphereTouchesNodeRectangle(Guest& g, u32 node, u32 sphere) {
  constexpr u32 kRows = 176, kPosition = 224, kExtentZ = 240, kExtentX = 244;
  GuestFrame frame(g, 48);
  const u32 local = frame.Locals(), box = local + 16;
  const Vec128 r = math::Sub(g, math::Load(g, sphere), math::Load(g, node + kPosition));
  for (u32 row = 0; row < 3; ++row) {
    const float along = math::Dot3(g, r, math::Load(g, node + kRows + 16 * row));
    g.Write<float>(local + 4 * row, along);
  }
  math::Scalar(g);
  g.Write<u32>(local + 12, g.Read<u32>(sphere + 12));
  for (u32 l = 0; l < 16; l += 4) g.Write<u32>(box + l, 0);
  g.Write<u32>(box + 16, g.Read<u32>(node + kExtentX));
  g.Write<u32>(box + 20, g.Read<u32>(guest::core::title::kFloatZero));
  g.Write<u32>(box + 24, g.Read<u32>(node + kExtentZ));
  g.Write<u32>(box + 28, 0);
  return g.Call(guest::render::routine::ClassifyBoxAgainstSphere, local, box) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820CD030, SphereTouchesNodeRectangle);

// (this, result, queries, count): the first query's fields moved into the
// result's places; nothing when count is below 1.
void CopyFirstQueryToResult(Guest& g, u32, u32 result, u32 query, u32 count) {
  if (static_cast<s32>(count) < 1) return;
  for (u32 l = 0; l < 16; l += 4) {
    const u32 a = g.Read<u32>(query + 16 + l), b = g.Read<u32>(query + l);
    g.Write<u32>(result + 16 + l, a);
    g.Write<u32>(result + 32 + l, b);
  }
  g.Write<u32>(result + 0, g.Read<u32>(query + 32));
  g.Write<u32>(result + 48, 0);
  constexpr std::pair<u32, u32> kWords[] = {{52, 48}, {60, 44}, {64, 36}, {68, 40}};
  for (const auto& [to, from] : kWords) g.Write<u32>(result + to, g.Read<u32>(query + from));
}
GUEST_FUNCTION(0x820CD260, CopyFirstQueryToResult);

}  // namespace corvale::guest::world
