// Rays against a plane and against an axis-aligned box.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math {
namespace {

// u32 RayPlaneHit(const RayQuery* ray, const Vector4* plane,
// RayHit* hit, u8 copy_plane, u8 two_sided). A ray running along the normal
// meets the plane's back and needs two_sided.
//
// One could also read "back side" the other way round (a ray running against
// the normal refused without two_sided). The sign here is kept on purpose:
// the swept sphere against a box casts one-sided rays against the box's
// outward face normals, moving into the face (direction . normal < 0), and
// finds no face at all under the other reading.
u32 RayPlaneHit(Guest& g, u32 ray, u32 plane, u32 hit, bool copy_plane, bool two_sided) {
  const Vec128 origin = Load(g, ray + offsetof(RayQuery, origin));
  const Vec128 direction = Load(g, ray + offsetof(RayQuery, direction));
  const Vec128 p = Load(g, plane);
  const float dn = Dot3(g, direction, p);
  const float on = Dot3(g, p, origin);
  const float num = FloatElement(p, 3) - on;
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (dn == zero) return 0;
  if (dn > zero && !two_sided) return 0;
  RayHit& h = g.At<RayHit>(hit);
  const float t = num / dn;
  h.distance = t;
  if (t < zero) return 0;
  const float length = g.At<RayQuery>(ray).length;
  if (!(length < zero) && t > length) return 0;
  if (copy_plane) Store(g, hit + offsetof(RayHit, normal), p);
  Store(g, hit + offsetof(RayHit, point), MulAdd(g, Splat(h.distance), direction, origin));
  return 1;
}

// Whether min <= origin <= max on x, y and z.
bool ContainsPoint(Guest& g, Vec128 min, Vec128 max, Vec128 p) {
  Scalar(g);
  for (unsigned k = 0; k < 3; ++k) {
    const float v = FloatElement(p, k);
    if (!(FloatElement(min, k) <= v && v <= FloatElement(max, k))) return false;
  }
  return true;
}

// The slab test of the two box queries: the distances at which the ray is
// inside all three slabs. With `origin_inside` set the exit distance of each
// slab replaces the interval (the variant of the hit query).
struct Slabs {
  float near;
  float far;
  unsigned axis;  // the axis of the last near update
};

bool SlabTest(Guest& g, Vec128 min, Vec128 max, Vec128 origin, Vec128 direction, float half, bool hit_variant,
              bool origin_inside, Slabs& s) {
  const Vec128 centre = Mul(g, Add(g, min, max), Splat(half));
  const Vec128 extent = Sub(g, centre, min);
  const Vec128 delta = Sub(g, centre, origin);
  Scalar(g);
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float epsilon = Constant(g, guest::core::title::kFloatEpsilon);
  s.near = Constant(g, guest::core::title::kBoxHigh);
  s.far = Constant(g, guest::core::title::kBoxEmptyMin);
  s.axis = 0;
  for (unsigned i = 0; i < 3; ++i) {
    const float d = FloatElement(direction, i);
    const float delta_i = FloatElement(delta, i);
    const float extent_i = FloatElement(extent, i);
    if (std::fabs(d) > epsilon) {
      const float r = one / d;
      const float u = (delta_i + extent_i) * r;
      const float v = (delta_i - extent_i) * r;
      if (hit_variant && !(u > zero) && !(v > zero)) return false;
      if (hit_variant && origin_inside) {
        const float exit = u > zero ? u : v;
        if (s.far > exit) {
          s.near = s.far = exit;
          s.axis = i;
        }
      } else {
        const float lo = v < u ? v : u;
        const float hi = v < u ? u : v;
        if (lo > s.near) {
          s.near = lo;
          s.axis = i;
        }
        if (s.far > hi) s.far = hi;
      }
      if (s.near > s.far) return false;
      if (s.far < zero) return false;
    } else {
      if (-delta_i - extent_i > zero) return false;
      if (extent_i - delta_i < zero) return false;
    }
  }
  return true;
}

// u32 RayHitsBox(const RayQuery* ray, const AxisBox* box): 1 when the ray
// starts inside the box or enters it within its length.
u32 RayHitsBox(Guest& g, u32 ray, u32 box) {
  const Vec128 min = Load(g, box + offsetof(AxisBox, min));
  const Vec128 max = Load(g, box + offsetof(AxisBox, max));
  const Vec128 origin = Load(g, ray + offsetof(RayQuery, origin));
  const Vec128 direction = Load(g, ray + offsetof(RayQuery, direction));
  if (ContainsPoint(g, min, max, origin)) return 1;
  const float half = Element(g, Load(g, guest::math::title::kMathConstHalfVector), 2);
  Slabs s;
  if (!SlabTest(g, min, max, origin, direction, half, false, false, s)) return 0;
  const float length = g.At<RayQuery>(ray).length;
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (length < zero) return 1;
  if (s.near < zero) return 0;
  if (s.near > length) return 0;
  return 1;
}

// u32 RayBoxHit(const RayQuery* ray, const AxisBox* box, RayHit* hit,
// u8* inside, u8 allow_inside): the first point of the box's surface on the
// ray, with the face normal towards the ray; from inside (when allowed) the
// exit point with the outward normal.
u32 RayBoxHit(Guest& g, u32 ray, u32 box, u32 hit, u32 inside_out, bool allow_inside) {
  const Vec128 min = Load(g, box + offsetof(AxisBox, min));
  const Vec128 max = Load(g, box + offsetof(AxisBox, max));
  const Vec128 origin = Load(g, ray + offsetof(RayQuery, origin));
  const Vec128 direction = Load(g, ray + offsetof(RayQuery, direction));
  const bool inside = ContainsPoint(g, min, max, origin);
  g.Write<u8>(inside_out, inside ? 1 : 0);
  if (inside && !allow_inside) return 0;

  const float length = g.At<RayQuery>(ray).length;
  const float tmax = length >= 0.0f ? length : Constant(g, guest::core::title::kMathConstFarDistance);
  RayHit& h = g.At<RayHit>(hit);
  h.distance = tmax;
  Slabs s;
  if (!SlabTest(g, min, max, origin, direction, Constant(g, guest::core::title::kFloatHalf), true, inside, s)) return 0;
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (!(s.near > zero)) return 0;
  if (!(tmax > s.near)) return 0;

  h.distance = s.near;
  StoreXyz(g, hit + offsetof(RayHit, normal), zero, zero, zero);
  Store(g, hit + offsetof(RayHit, point), MulAdd(g, Splat(s.near), direction, origin));
  Scalar(g);
  float face = FloatElement(direction, s.axis) > zero ? Constant(g, guest::core::title::kFloatMinusOne) : Constant(g, guest::core::title::kFloatOne);
  if (inside) face = face * Constant(g, guest::core::title::kFloatMinusOne);
  StoreFloat(g, hit + offsetof(RayHit, normal) + 4 * s.axis, face);
  return 1;
}

}  // namespace

GUEST_FUNCTION(0x82262d98, RayPlaneHit);
GUEST_FUNCTION(0x82262e58, RayHitsBox);
GUEST_FUNCTION(0x82262fd0, RayBoxHit);

}  // namespace corvale::guest::math
