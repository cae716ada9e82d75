// Where a sphere moving in a straight line first touches a sphere, a segment
// or a cylinder.
#include "guest/math/sweep.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// u32 SweptSphereVsSphere(const Vector4* sphere, const SweepMotion* motion,
// const Vector4* other, SweepHit* hit): a sphere that does not move towards
// the other never reports, even when the two overlap.
u32 SweptSphereVsSphere(Guest& g, u32 sphere, u32 motion, u32 other, u32 hit) {
  const Vec128 a = Load(g, sphere);
  const Vec128 b = Load(g, other);
  const Vec128 m = Sub(g, Load(g, motion + offsetof(SweepMotion, end)), a);
  const Vec128 d = Sub(g, a, b);
  const float approach = Dot3(g, d, m);
  if (approach >= Constant(g, guest::core::title::kFloatZero)) return 0;
  const float r_a = FloatElement(a, 3), r_b = FloatElement(b, 3);
  const float reach = r_a + r_b;
  const float reach2 = reach * reach;
  const float d2 = Dot3(g, d, d);
  SweepHitWriter h(g, hit);
  if (d2 <= reach2) {
    h.Overlapping(1);
    h.Centre(a);
    h.Normal(d);
    h.NormalizeNormal();
    h.Contact(MulAdd(g, Splat(r_b), h.Normal(), b));
    Scalar(g);
    h.Distance(Constant(g, guest::core::title::kFloatZero));
    return 1;
  }
  float t;
  if (!SmallestRoot(g, Dot3(g, m, m), Constant(g, guest::core::title::kFloatTwo) * approach, d2 - reach2, t)) return 0;
  if (t > Constant(g, guest::core::title::kFloatOne)) return 0;
  h.Overlapping(0);
  h.Centre(MulAdd(g, Splat(t), m, a));
  h.Normal(Sub(g, h.Centre(), b));
  h.NormalizeNormal();
  h.Contact(MulAdd(g, Splat(r_b), h.Normal(), b));
  Scalar(g);
  h.Distance(g.At<SweepMotion>(motion).length * t);
  return 1;
}

// u32 SweptSphereVsSegment(const Vector4* sphere, const SweepMotion* motion,
// const Vector4* s1, const Vector4* s0, SweepHit* hit): contact with the
// segment from s0 to s1 between its ends; the ends themselves are not tested.
u32 SweptSphereVsSegment(Guest& g, u32 sphere, u32 motion, u32 s1, u32 s0, u32 hit) {
  const Vec128 p = Load(g, sphere);
  const Vec128 start = Load(g, s0);
  const Vec128 ab = Sub(g, Load(g, s1), start);
  const Vec128 ap = Sub(g, p, start);
  const Vec128 m = Sub(g, Load(g, motion + offsetof(SweepMotion, end)), p);
  const float l2 = Dot3(g, ab, ab);
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float one = Constant(g, guest::core::title::kFloatOne);
  if (l2 == zero) return 0;
  const float d1 = Dot3(g, m, ab);
  const float d2 = Dot3(g, ab, ap);
  const float inverse = one / l2;
  // The motion and the start offset without their parts along the segment.
  const Vec128 m_across = MulAdd(g, Splat(-(d1 * inverse)), ab, m);
  const Vec128 p_across = MulAdd(g, Splat(-(d2 * inverse)), ab, ap);
  const float a = Dot3(g, m_across, m_across);
  const float b = Constant(g, guest::core::title::kFloatTwo) * Dot3(g, m_across, p_across);
  const float r = FloatElement(p, 3);
  const float c = Fnms(r, r, Dot3(g, p_across, p_across));
  float t;
  if (!SmallestRoot(g, a, b, c, t)) return 0;
  if (t > one) return 0;
  const float s = Fma(t, d1, d2) * inverse;
  if (s < zero || s > one) return 0;
  SweepHitWriter h(g, hit);
  h.Overlapping(0);
  const Vec128 centre = MulAdd(g, Splat(t), m, p);
  h.Centre(centre);
  const Vec128 travel = Sub(g, p, centre);
  h.Distance(std::sqrt(Dot3(g, travel, travel)));
  h.Contact(MulAdd(g, Splat(s), ab, start));
  h.Normal(Sub(g, centre, h.Contact()));
  h.NormalizeNormal();
  return 1;
}

// u32 SweptSphereVsCylinder(const Vector4* sphere, const SweepMotion* motion,
// const CollisionCylinder* cylinder, SweepHit* hit): the path of the centre
// cast at the cylinder widened by the radius; the side only, no end caps.
u32 SweptSphereVsCylinder(Guest& g, u32 sphere, u32 motion, u32 cylinder, u32 hit) {
  GuestFrame frame(g, 48 + 48 + 48 + 16 + 16);
  const u32 wide = frame.Locals();
  const u32 ray = wide + 48;
  const u32 local = ray + 48;
  const u32 axis_point = local + 48;
  const u32 inside = axis_point + 16;

  const Vec128 c = Load(g, sphere);
  Scalar(g);
  const float r = FloatElement(c, 3);
  const float radius = g.At<CollisionCylinder>(cylinder).radius;
  Store(g, wide + offsetof(CollisionCylinder, start), Load(g, cylinder + offsetof(CollisionCylinder, start)));
  Store(g, wide + offsetof(CollisionCylinder, end), Load(g, cylinder + offsetof(CollisionCylinder, end)));
  g.At<CollisionCylinder>(wide).radius = radius + r;
  Store(g, ray + offsetof(RayQuery, origin), Load(g, motion + offsetof(SweepMotion, start)));
  Store(g, ray + offsetof(RayQuery, direction), Load(g, motion + offsetof(SweepMotion, direction)));
  g.At<RayQuery>(ray).length = g.At<SweepMotion>(motion).length;

  SweepHitWriter h(g, hit);
  const Vec128 radius_lanes = Splat(r);
  if (Call(g, guest::math::routine::RayCylinderIntersect, ray, wide, local, inside, axis_point, false, false) != 0) {
    const Vec128 point = Load(g, local + offsetof(RayHit, point));
    h.Centre(point);
    h.Distance(g.At<RayHit>(local).distance);
    h.Overlapping(0);
    h.Contact(Sub(g, point, Mul(g, radius_lanes, Load(g, local + offsetof(RayHit, normal)))));
    h.Normal(Sub(g, point, h.Contact()));
    h.NormalizeNormal();
    return 1;
  }
  if (g.Read<u8>(inside) == 0) return 0;
  const Vec128 from_start = Sub(g, Load(g, axis_point), Load(g, motion + offsetof(SweepMotion, start)));
  if (Dot3(g, from_start, from_start) < radius * radius) return 0;
  h.Overlapping(1);
  h.Centre(c);
  h.Normal(Sub(g, c, Load(g, axis_point)));
  h.NormalizeNormal();
  h.Contact(Sub(g, c, Mul(g, radius_lanes, h.Normal())));
  Scalar(g);
  h.Distance(Constant(g, guest::core::title::kFloatZero));
  return 1;
}

}  // namespace

GUEST_FUNCTION(0x82263e00, SweptSphereVsSphere);
GUEST_FUNCTION(0x82263f98, SweptSphereVsSegment);
GUEST_FUNCTION(0x822641b8, SweptSphereVsCylinder);

}  // namespace corvale::guest::math
