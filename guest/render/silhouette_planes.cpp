// The planes of a convex hull's silhouette as seen from a point or along a
// direction, in world space: one plane through each silhouette edge, turned
// away from the hull's centre, closed by face planes.
#include <array>

#include "guest/core/memory.h"
#include "guest/math/vector_unit.h"
#include "guest/render/render_context.h"
#include "guest/render/transform_helpers.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::render {

namespace {
using math::Dot3;
using math::Load;
using math::LoadFloat;
using math::Mul;
using math::Store;
using math::Sub;

inline constexpr u32 kAxes = 16;       // X, Y, Z rows, then the position: the world matrix
inline constexpr u32 kPosition = 64;
inline constexpr u32 kFaceMode = 256;  // u32: 0 = face 0 closes the set, else every facing face
inline constexpr u32 kVertices = 288;  // counted arrays
inline constexpr u32 kEdges = 292;
inline constexpr u32 kFaces = 296;
inline constexpr u32 kFaceSize = 32;
inline constexpr u32 kFacePlane = 16;
inline constexpr u32 kFacingRoom = 32;  // faces past these count as not facing

// p.K1 * q.K2 - p.K2 * q.K1, lane by lane.
Vec128 Cross(Guest& g, Vec128 p, Vec128 q) {
  const Vec128 a = Load(g, guest::core::title::kRotateYzx), b = Load(g, guest::core::title::kRotateZxy);
  return Sub(g, Mul(g, VectorPermute(p, p, a), VectorPermute(q, q, b)),
             Mul(g, VectorPermute(p, p, b), VectorPermute(q, q, a)));
}

struct Output {
  u32 planes, count;
};

// Appends the local plane {n, w} in world space.
void Append(Guest& g, u32 hull, const Output& out, Vec128 normal, float w) {
  const u32 n = g.Read<u32>(out.count);
  TransformPlaneByMatrix(g, out.planes + 16 * n, normal, w, hull + kAxes);
  g.Write<u32>(out.count, n + 1);
}
}  // namespace

// (hull, viewpoint, mode byte (0: a point, else a direction), planes out,
// count address) -> 1.
u32 BuildSilhouettePlanes(Guest& g, u32 hull, u32 viewpoint, u8 mode, u32 planes, u32 count) {
  const Output out{planes, count};
  const bool point_mode = mode == 0;
  const float c = LoadFloat(g, guest::core::title::kFloatZero);
  const Vec128 sign = Load(g, guest::core::title::kSignMask);
  GuestFrame frame(g, 64);
  const u32 local = frame.Locals(), normal_at = local + 16, scratch = local + 32;
  Vec128 p = Load(g, viewpoint);
  if (point_mode) p = Sub(g, p, Load(g, hull + kPosition));
  const float lx = Dot3(g, p, Load(g, hull + kAxes)), ly = Dot3(g, p, Load(g, hull + kAxes + 16)),
              lz = Dot3(g, p, Load(g, hull + kAxes + 32));
  const Vec128 l = math::Floats(lx, ly, lz, 0.0f);
  Store(g, local, l);

  const u32 faces = g.Read<u32>(hull + kFaces), face_count = core::CountedArrayCount(g, faces);
  std::array<bool, kFacingRoom> facing{};
  for (u32 i = 0; i < face_count && i < kFacingRoom; ++i) {
    const u32 plane = faces + kFaceSize * i + kFacePlane;
    const float d = Dot3(g, Load(g, plane), l);
    facing[i] = (point_mode ? d - LoadFloat(g, plane + 12) : d) > c;
  }
  const auto is_facing = [&](u8 face) { return face < kFacingRoom && facing[face]; };

  const u32 vertices = g.Read<u32>(hull + kVertices), edges = g.Read<u32>(hull + kEdges);
  for (u32 e = 0, n = core::CountedArrayCount(g, edges); e < n; ++e) {
    const u32 edge = edges + 4 * e;
    const u8 fa = g.Read<u8>(edge + 2), fb = g.Read<u8>(edge + 3);
    if (fb != 0xFF && is_facing(fa) == is_facing(fb)) continue;
    const u32 va = vertices + 16 * static_cast<u32>(static_cast<s32>(g.Read<s8>(edge)));
    const u32 vb = vertices + 16 * static_cast<u32>(static_cast<s32>(g.Read<s8>(edge + 1)));
    Vec128 normal;
    float w;
    if (point_mode) {
      g.Call(guest::math::routine::TriangleNormal, normal_at, local, vb, va);
      normal = Load(g, normal_at);
      w = Dot3(g, normal, l);
    } else {
      // The plane must hold the edge and run along the direction, so its
      // normal is the direction crossed with the edge. Crossing the direction
      // with that normal once more, as one reading of the title's steps
      // has it, would give the edge's own direction: a plane across the
      // edge, which no silhouette test can use.
      Store(g, scratch, Sub(g, Load(g, vb), Load(g, va)));
      g.Call(guest::math::routine::Vec3Normalize, scratch);
      Store(g, normal_at, Cross(g, l, Load(g, scratch)));
      g.Call(guest::math::routine::Vec3Normalize, normal_at);
      normal = Load(g, normal_at);
      w = Dot3(g, normal, Load(g, vb));
    }
    math::Scalar(g);
    if (0.0f - w > c) {
      normal = _mm_xor_si128(normal, sign);
      w = -w;
    }
    Append(g, hull, out, normal, w);
  }

  if (g.Read<u32>(hull + kFaceMode) != 0) {
    for (u32 i = 0; i < face_count && i < kFacingRoom; ++i) {
      if (!facing[i]) continue;
      const u32 plane = faces + kFaceSize * i + kFacePlane;
      Append(g, hull, out, Load(g, plane), LoadFloat(g, plane + 12));
    }
  } else if (face_count != 0) {  // a hull without faces has no face 0 to close with
    const u32 plane = faces + kFacePlane;
    Vec128 normal = Load(g, plane);
    float w = LoadFloat(g, plane + 12);
    if (facing[0]) {
      normal = _mm_xor_si128(normal, sign);
      w = -w;
    }
    Append(g, hull, out, normal, w);
  }
  return 1;
}
GUEST_FUNCTION(0x820D9020, BuildSilhouettePlanes);

}  // namespace corvale::guest::render
