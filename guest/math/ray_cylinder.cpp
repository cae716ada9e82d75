// A ray against a cylinder around a segment, optionally capped with spheres.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// u32 RayCylinderIntersect(const RayQuery* ray, const CollisionCylinder* cylinder,
// RayHit* hit, u8* inside, Vector4* axis_point, u8 caps, u8 exit).
//
// inside: whether the origin is nearer to the axis segment than the radius.
// axis_point: the axis point nearest to the origin, then the one level with
// a side hit or the centre of a hit cap. From inside with exit set, the ray
// is run backwards from its far end to find where it leaves the shape.
u32 RayCylinderIntersect(Guest& g, u32 ray, u32 cylinder, u32 hit, u32 inside_out, u32 axis_point, bool caps,
                         bool exit) {
  GuestFrame frame(g, 64);
  const u32 scratch = frame.Locals();  // the vectors normalised in place
  const u32 reversed = scratch + 16;   // the reversed ray of the exit run

  const CrossProduct cross(g);
  const Vec128 p0 = Load(g, cylinder + offsetof(CollisionCylinder, start));
  const Vec128 p1 = Load(g, cylinder + offsetof(CollisionCylinder, end));
  const float radius = g.At<CollisionCylinder>(cylinder).radius;
  const Vec128 origin = Load(g, ray + offsetof(RayQuery, origin));
  const Vec128 direction = Load(g, ray + offsetof(RayQuery, direction));
  Scalar(g);
  const float length = g.At<RayQuery>(ray).length;
  const float r2 = radius * radius;
  const float zero = Constant(g, guest::core::title::kFloatZero);

  // The axis and the nearest axis point to the origin.
  Store(g, scratch, Sub(g, p1, p0));
  const float height = Normalize(g, scratch);
  const Vec128 u = Load(g, scratch);
  const Vec128 rc = Sub(g, origin, p0);
  const float t0 = Dot3(g, rc, u);
  Vec128 nearest;
  if (t0 <= zero) {
    nearest = p0;
  } else if (height <= t0) {
    nearest = p1;
  } else {
    nearest = MulAdd(g, Splat(t0), u, p0);
  }
  Store(g, axis_point, nearest);
  g.Write<u8>(inside_out, 0);
  bool cap_hit = false;

  const Vec128 to_axis = Sub(g, nearest, origin);
  if (Dot3(g, to_axis, to_axis) < r2) {
    g.Write<u8>(inside_out, 1);
    if (!exit) return 0;
    const float far = length >= 0.0f ? length : Constant(g, guest::core::title::kMathConstFarDistance);
    const Vec128 end = MulAdd(g, Splat(far), direction, origin);
    Store(g, scratch, Sub(g, origin, end));
    const float back_length = Normalize(g, scratch);
    Store(g, reversed + offsetof(RayQuery, origin), end);
    Store(g, reversed + offsetof(RayQuery, direction), Load(g, scratch));
    g.At<RayQuery>(reversed).length = back_length;
    if (Call(g, guest::math::routine::RayCylinderIntersect, reversed, cylinder, hit, inside_out, axis_point, caps, false) == 0) {
      return 0;
    }
    RayHit& h = g.At<RayHit>(hit);
    h.distance = far - h.distance;
    return 1;
  }

  if (length == zero) return 0;

  RayHit& h = g.At<RayHit>(hit);
  // The side: the shortest distance between the ray's line and the axis line.
  Store(g, scratch, cross(u, direction));
  const float cross_length = Normalize(g, scratch);
  const Vec128 n = Load(g, scratch);
  h.distance = length >= 0.0f ? length : Constant(g, guest::core::title::kMathConstFarDistance);
  if (cross_length != zero) {
    const float dn = Dot3(g, rc, n);
    if (!(std::fabs(dn) > radius)) {
      const float t = -Dot3(g, cross(u, rc), n) / cross_length;
      Store(g, scratch, cross(u, n));
      Normalize(g, scratch);
      const Vec128 across = Load(g, scratch);
      float remaining = Fnms(dn, dn, r2);
      if (remaining < zero) remaining = zero;
      const float s = std::fabs(std::sqrt(remaining) / Dot3(g, direction, across));
      const float t_in = t - s;
      if (zero < t_in && t_in < h.distance) {
        const Vec128 point = MulAdd(g, Splat(t_in), direction, origin);
        const float level = Dot3(g, Sub(g, point, p0), u);
        if (zero < level && level < height) {
          h.distance = t_in;
          Store(g, hit + offsetof(RayHit, point), point);
          const Vec128 on_axis = MulAdd(g, Splat(level), u, p0);
          Store(g, axis_point, on_axis);
          Store(g, hit + offsetof(RayHit, normal), Sub(g, point, on_axis));
          Normalize(g, hit + offsetof(RayHit, normal));
          return 1;
        }
      }
    }
  }

  // The end caps: spheres of the radius around the axis ends.
  if (!caps) return 0;
  for (const Vec128 centre : {p0, p1}) {
    const Vec128 to_centre = Sub(g, centre, origin);
    const float tca = Dot3(g, direction, to_centre);
    const float l2 = Dot3(g, to_centre, to_centre);
    if (tca < zero && l2 > r2) continue;
    const float d2 = Fnms(tca, tca, l2);
    if (d2 > r2) continue;
    const float thc = std::sqrt(r2 - d2);
    const float t = l2 > r2 ? tca - thc : tca + thc;
    if (t < h.distance) {
      Store(g, axis_point, centre);
      cap_hit = true;
      h.distance = t;
    }
  }
  if (!cap_hit) return 0;
  const Vec128 point = MulAdd(g, Splat(h.distance), direction, origin);
  Store(g, hit + offsetof(RayHit, point), point);
  Store(g, hit + offsetof(RayHit, normal), Sub(g, point, Load(g, axis_point)));
  Normalize(g, hit + offsetof(RayHit, normal));
  return 1;
}

}  // namespace

GUEST_FUNCTION(0x82263918, RayCylinderIntersect);

}  // namespace corvale::guest::math
