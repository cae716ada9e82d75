// The nearest hit of a ray on a list of triangle records or on an indexed
// mesh, with the barycentric weights of the hit.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math {
namespace {

// The ray and what stays fixed over the triangles of one call.
class TriangleCaster {
 public:
  TriangleCaster(Guest& g, u32 ray, u32 hit, bool two_sided)
      : g_(g),
        cross_(g),
        hit_(hit),
        two_sided_(two_sided),
        origin_(Load(g, ray + offsetof(RayQuery, origin))),
        direction_(Load(g, ray + offsetof(RayQuery, direction))) {
    Scalar(g);
    zero_ = Constant(g, guest::core::title::kFloatZero);
    one_ = Constant(g, guest::core::title::kFloatOne);
    epsilon_ = Constant(g, guest::core::title::kFloatEpsilon);
    back_face_limit_ = Constant(g, guest::core::title::kRangeBound);
    const float length = g.At<RayQuery>(ray).length;
    g.At<RayHit>(hit).distance = length >= 0.0f ? length : Constant(g, guest::core::title::kMathConstFarDistance);
  }

  // Tests one triangle; a hit no farther than the nearest so far replaces it.
  bool Test(u32 v0, u32 v1, u32 v2, u32 triangle_word) {
    const Vec128 p0 = Load(g_, v0);
    const Vec128 e1 = Sub(g_, Load(g_, v1), p0);
    const Vec128 e2 = Sub(g_, Load(g_, v2), p0);
    const Vec128 p = cross_(e2, direction_);
    const Vec128 s = Sub(g_, origin_, p0);
    const Vec128 q = cross_(e1, s);
    const float det = Dot3(g_, p, e1);
    const float u = Dot3(g_, p, s);
    const float v = Dot3(g_, direction_, q);
    if (det > epsilon_) {
      if (u < zero_ || u > det) return false;
      if (v < zero_ || v + u > det) return false;
    } else {
      if (!two_sided_) return false;
      if (!(det < back_face_limit_)) return false;
      if (u > zero_ || u < det) return false;
      if (v > zero_ || v + u < det) return false;
    }
    const float inverse = one_ / det;
    const float t = Dot3(g_, e2, q) * inverse;
    RayHit& h = g_.At<RayHit>(hit_);
    if (t < zero_ || t > h.distance) return false;
    h.distance = t;
    Store(g_, hit_ + offsetof(RayHit, point), MulAdd(g_, Splat(t), direction_, origin_));
    Scalar(g_);
    h.u = u * inverse;
    h.v = inverse * v;
    h.triangle = triangle_word;
    Store(g_, hit_ + offsetof(RayHit, normal), cross_(e2, e1));
    return true;
  }

  // Normalises the normal of the nearest hit.
  u32 Finish(bool found) {
    if (found) Normalize(g_, hit_ + offsetof(RayHit, normal));
    return found ? 1 : 0;
  }

 private:
  Guest& g_;
  const CrossProduct cross_;
  u32 hit_;
  bool two_sided_;
  Vec128 origin_, direction_;
  float zero_, one_, epsilon_, back_face_limit_;
};

// u32 RayTriangleListHit(const RayQuery* ray, const TriangleRecord* triangles,
// s32 count, u8 two_sided, RayHit* hit).
u32 RayTriangleListHit(Guest& g, u32 ray, u32 triangles, s32 count, bool two_sided, u32 hit) {
  TriangleCaster caster(g, ray, hit, two_sided);
  bool found = false;
  for (s32 k = 0; k < count; ++k) {
    const u32 t = triangles + static_cast<u32>(k) * sizeof(TriangleRecord);
    if (caster.Test(t, t + 16, t + 32, 0)) found = true;
  }
  return caster.Finish(found);
}

// u32 RayIndexedTrianglesHit(const RayQuery* ray, const Vector4* vertices,
// const u16* indices, s32 count, u8 two_sided, RayHit* hit): triangles of
// three 16-bit vertex numbers; the triangle word of a hit is 3 k for
// triangle k. A count of zero or less tests nothing.
u32 RayIndexedTrianglesHit(Guest& g, u32 ray, u32 vertices, u32 indices, s32 count, bool two_sided, u32 hit) {
  TriangleCaster caster(g, ray, hit, two_sided);
  bool found = false;
  for (s32 k = 0; k < count; ++k) {
    const u32 triple = indices + 6 * static_cast<u32>(k);
    const u32 v0 = vertices + 16 * u32{g.Read<u16>(triple)};
    const u32 v1 = vertices + 16 * u32{g.Read<u16>(triple + 2)};
    const u32 v2 = vertices + 16 * u32{g.Read<u16>(triple + 4)};
    if (caster.Test(v0, v1, v2, 3 * static_cast<u32>(k))) found = true;
  }
  return caster.Finish(found);
}

}  // namespace

GUEST_FUNCTION(0x822608f0, RayTriangleListHit);
GUEST_FUNCTION(0x82260b68, RayIndexedTrianglesHit);

}  // namespace corvale::guest::math
