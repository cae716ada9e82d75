// A convex polygon clipped by one plane (the part on the plane's positive
// side, points on the plane dropped), and the box around a quad's four
// corners tested against a box.
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/math/vector_unit.h"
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
  const u32 bounds = frame.Locals();
  for (u32 l = 0; l < 16; l += 4) {
    g.Write<u32>(bounds + l, g.Read<u32>(guest::core::title::kBoxEmptyMin));
    g.Write<u32>(bounds + 16 + l, g.Read<u32>(guest::core::title::kBoxHigh));
  }
  g.Call(guest::math::routine::BoxExtendByPoints, bounds, 4, quad + kQuadCorners, 16);
  return g.Call(guest::math::routine::BoxesOverlap, box, bounds) != 0 ? 1 : 0;
}
GUEST_FUNCTION(0x820CD128, QuadBoundsOverlapBox);

}  // namespace corvale::guest::world
