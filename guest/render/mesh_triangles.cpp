// Triangles of the edge-shared meshes: a triangle's box, the corner
// opposite an edge, a query shape against one triangle, and a triangle
// clipped to a six-plane volume (positions with a unit normal per vertex).
#include <algorithm>
#include <initializer_list>
#include <utility>

#include "guest/kit/log_once.h"
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"

namespace corvale::guest::render {

namespace {
using math::Dot3;
using math::Load;
using math::LoadFloat;
using math::Store;

constexpr u32 kEdgeStart = 4;
constexpr u32 kEdgeEnd = 8;
constexpr u32 kDirectionBits = 36;

// Corner i of a triangle: where edge i begins in the triangle's winding.
u32 Corner(Guest& g, u32 triangle, u32 i) {
  const u32 edge = g.Read<u32>(triangle + 4 * i);
  const bool backwards = (g.Read<u8>(triangle + kDirectionBits) & (1u << i)) != 0;
  return g.Read<u32>(edge + (backwards ? kEdgeEnd : kEdgeStart));
}
}  // namespace

// (triangle, box): the box of the start and end vertices of edges 0 and 1
// (together all three corners), widened by the title's margin. The box
// starts from the title's empty bounds in all four lanes and is written
// after every step.
namespace {
// The box of points, from the title's empty box (every lane, w included),
// written after every step and widened by the title's margin on each side.
void PointBounds(Guest& g, u32 box, std::initializer_list<u32> points) {
  Vec128 lo = math::Splat(LoadFloat(g, guest::core::title::kBoxEmptyMin));
  Vec128 hi = math::Splat(LoadFloat(g, guest::core::title::kBoxHigh));
  Store(g, box, lo);
  Store(g, box + 16, hi);
  for (const u32 at : points) {
    const Vec128 point = Load(g, at);
    Store(g, box, lo = math::Min(g, lo, point));
    Store(g, box + 16, hi = math::Max(g, hi, point));
  }
  const Vec128 margin = math::Splat(LoadFloat(g, guest::core::title::kJointShort));
  Store(g, box, math::Sub(g, lo, margin));
  Store(g, box + 16, math::Add(g, hi, margin));
}
}  // namespace

void MeshTriangleComputeBounds(Guest& g, u32 triangle, u32 box) {
  const u32 first = g.Read<u32>(triangle), second = g.Read<u32>(triangle + 4);
  PointBounds(g, box, {g.Read<u32>(first + kEdgeStart), g.Read<u32>(first + kEdgeEnd), g.Read<u32>(second + kEdgeStart),
                       g.Read<u32>(second + kEdgeEnd)});
}
GUEST_FUNCTION(0x820BA7D0, MeshTriangleComputeBounds);

// (segment reference, box): the box of the two end points the reference names.
void SegmentRefGetBounds(Guest& g, u32 segment, u32 box) {
  PointBounds(g, box, {g.Read<u32>(segment + 4), g.Read<u32>(segment + 8)});
}
GUEST_FUNCTION(0x820BA670, SegmentRefGetBounds);

// (triangle, edge): the corner that is not on the edge, or 0 when the edge
// does not start at a corner; only the edge's start decides membership.
u32 MeshTriangleOppositeVertex(Guest& g, u32 triangle, u32 edge) {
  const u32 c[3] = {Corner(g, triangle, 0), Corner(g, triangle, 1), Corner(g, triangle, 2)};
  const u32 a = g.Read<u32>(edge + kEdgeStart), b = g.Read<u32>(edge + kEdgeEnd);
  if (a == c[0]) return b == c[1] ? c[2] : c[1];
  if (a == c[1]) return b == c[0] ? c[2] : c[0];
  if (a == c[2]) return b == c[1] ? c[0] : c[1];
  return 0;
}
GUEST_FUNCTION(0x820BA728, MeshTriangleOppositeVertex);

// (hit record, triangle, p): the record's query shape against the triangle's
// corners; on contact the test's result vector (+16) and the triangle (+32)
// are recorded and 1 answered; on a miss the record is left as it was.
u32 MeshTriangleTestShape(Guest& g, u32 record, u32 triangle, float p) {
  GuestFrame frame(g, 64);
  const u32 corners = frame.Locals(), result = corners + 48;
  for (u32 i = 0; i < 3; ++i) Store(g, corners + 16 * i, Load(g, Corner(g, triangle, i)));
  // The library's test takes p in f1; its declaration reads no float, so it
  // is left in the register for whatever is bound there.
  g.ctx.f[1] = p;
  if (g.Call(guest::math::routine::RayTriangleListHit, g.Read<u32>(record), corners, 1, false, result) == 0) return 0;
  Store(g, record + 16, Load(g, result));
  g.Write<u32>(record + 32, triangle);
  return 1;
}
GUEST_FUNCTION(0x820BA8E0, MeshTriangleTestShape);

// ---------------------------------------------------------------------------
// Clipping

namespace {
constexpr u32 kWorkVertices = 32;    // each work array
constexpr u32 kCallerVertices = 9;   // each of the caller's arrays
constexpr u32 kPlanes = 6;

struct VertexArrays {
  u32 positions;
  u32 normals;
  u32 capacity;
};
}  // namespace

// (-, planes, matrix, positions, normals, count out): the six planes moved
// into the matrix's local space; a triangle wholly outside one of them gives
// 0; otherwise it is clipped plane by plane (a vertex at distance >= the
// title's 0 stays, an edge crossing the plane gains its crossing point with
// an interpolated, normalised normal) until the polygon is back in the
// caller's arrays or falls below three vertices. No array is filled past its
// size (32 for the work arrays, 9 for the caller's), whatever the distances.
void ClipTriangleToPlaneVolume(Guest& g, u32, u32 planes, u32 matrix, u32 positions, u32 normals, u32 count_out) {
  GuestFrame frame(g, 16 * kPlanes + 2 * 16 * kWorkVertices);
  const u32 local = frame.Locals();
  const VertexArrays caller{positions, normals, kCallerVertices};
  const VertexArrays work{local + 16 * kPlanes, local + 16 * kPlanes + 16 * kWorkVertices, kWorkVertices};
  g.Call(guest::render::routine::TransformSixVec3, local, planes, matrix);

  for (u32 k = 0; k < kPlanes; ++k) {
    const Vec128 plane = Load(g, local + 16 * k);
    const float d = math::Element(g, plane, 3);
    bool inside = false;
    for (u32 i = 0; i < 3 && !inside; ++i) inside = !(Dot3(g, plane, Load(g, positions + 16 * i)) < d);
    if (!inside) {
      g.Write<u32>(count_out, 0);
      return;
    }
  }

  g.Write<u32>(count_out, 3);
  const VertexArrays* from = &caller;
  const VertexArrays* to = &work;
  for (u32 k = 0; k < kPlanes; ++k) {
    const s32 count = static_cast<s32>(g.Read<u32>(count_out));
    if (count <= 0) return;
    const u32 n = std::min(static_cast<u32>(count), from->capacity);
    const Vec128 plane = Load(g, local + 16 * k);
    const float d = math::Element(g, plane, 3);
    const float limit = LoadFloat(g, guest::core::title::kFloatZero);
    u32 appended = 0;
    const auto append = [&](Vec128 position, Vec128 normal) -> u32 {
      if (appended == to->capacity) {
        GUEST_LOG_ONCE(kWarning, "corvale: a clipped triangle outgrew its {} vertices; the rest are dropped", to->capacity);
        return 0;
      }
      Store(g, to->positions + 16 * appended, position);
      Store(g, to->normals + 16 * appended, normal);
      return to->normals + 16 * appended++;
    };
    for (u32 i = 0; i < n; ++i) {
      const u32 j = i + 1 == n ? 0 : i + 1;
      const Vec128 pi = Load(g, from->positions + 16 * i), pj = Load(g, from->positions + 16 * j);
      const Vec128 ni = Load(g, from->normals + 16 * i), nj = Load(g, from->normals + 16 * j);
      const float dot_i = Dot3(g, plane, pi);
      const float si = static_cast<float>(SubtractSingle(dot_i, d));
      const float sj = static_cast<float>(SubtractSingle(Dot3(g, plane, pj), d));
      if (si >= limit) append(pi, ni);
      if ((si > limit && sj < limit) || (si < limit && sj > limit)) {
        const Vec128 edge = math::Sub(g, pj, pi);
        const float numerator = static_cast<float>(SubtractSingle(d, dot_i));
        const float t = static_cast<float>(DivideSingle(numerator, Dot3(g, plane, edge)));
        const Vec128 position = math::MulAdd(g, math::Splat(t), edge, pi);
        const Vec128 weights = FloatsInGuestOrder(t, t, t, LoadFloat(g, guest::core::title::kFloatOne));
        const Vec128 normal = math::MulAdd(g, weights, math::Sub(g, nj, ni), ni);
        if (const u32 stored = append(position, normal)) math::Normalize(g, stored);
      }
    }
    std::swap(from, to);
    g.Write<u32>(count_out, appended);
    if (appended < 3) return;
  }
}
GUEST_FUNCTION(0x820B8410, ClipTriangleToPlaneVolume);

}  // namespace corvale::guest::render
