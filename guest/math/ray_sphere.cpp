// Rays against a sphere: a yes/no test, a query that fills a hit record, and
// the entry distance.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math {
namespace {

// The terms the three queries share.
struct SphereTerms {
  Vec128 origin, direction, sphere;
  float d2;  // squared distance from the origin to the centre
  float r2;  // squared radius
  float b;   // the centre's distance along the ray
  float m2;  // squared distance from the centre to the ray's line
};

SphereTerms Terms(Guest& g, u32 ray, u32 sphere) {
  SphereTerms t;
  t.origin = Load(g, ray + offsetof(RayQuery, origin));
  t.direction = Load(g, ray + offsetof(RayQuery, direction));
  t.sphere = Load(g, sphere);
  const Vec128 v = Sub(g, t.sphere, t.origin);
  t.d2 = Dot3(g, v, v);
  t.b = Dot3(g, v, t.direction);
  const float r = FloatElement(t.sphere, 3);
  t.r2 = r * r;
  t.m2 = Fnms(t.b, t.b, t.d2);
  return t;
}

// The entry distance, or the exit distance from inside; false for a miss.
bool EntryDistance(Guest& g, const SphereTerms& t, float& distance) {
  if (t.b < Constant(g, guest::core::title::kFloatZero) && t.d2 > t.r2) return false;  // behind an outside origin
  if (t.m2 > t.r2) return false;                                      // beside the sphere
  const float s = std::sqrt(t.r2 - t.m2);
  distance = t.r2 < t.d2 ? t.b - s : t.b + s;
  return true;
}

// u32 RayHitsSphere(const RayQuery* ray, const Vector4* sphere): 1 when the
// ray touches the sphere; an origin inside counts, a zero length never does.
u32 RayHitsSphere(Guest& g, u32 ray, u32 sphere) {
  const SphereTerms t = Terms(g, ray, sphere);
  const float length = g.At<RayQuery>(ray).length;
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (length == zero) return 0;
  if (!(t.d2 > t.r2)) return 1;
  float distance;
  if (!EntryDistance(g, t, distance)) return 0;
  if (length < zero) return 1;
  return distance > length ? 0 : 1;
}

// u32 RaySphereHit(const RayQuery* ray, const Vector4* sphere, RayHit* hit,
// u8* inside, u8 allow_inside): the entry point with the outward normal; from
// inside, when allowed, the exit point.
u32 RaySphereHit(Guest& g, u32 ray, u32 sphere, u32 hit, u32 inside_out, bool allow_inside) {
  const SphereTerms t = Terms(g, ray, sphere);
  g.Write<u8>(inside_out, 0);
  RayHit& h = g.At<RayHit>(hit);
  const float length = g.At<RayQuery>(ray).length;
  h.distance = length >= 0.0f ? length : Constant(g, guest::core::title::kMathConstFarDistance);
  if (!(t.d2 > t.r2)) {
    g.Write<u8>(inside_out, 1);
    if (!allow_inside) return 0;
  }
  if (length == Constant(g, guest::core::title::kFloatZero)) return 0;
  float distance;
  if (!EntryDistance(g, t, distance)) return 0;
  if (distance > h.distance) return 0;
  h.distance = distance;
  const Vec128 point = MulAdd(g, Splat(distance), t.direction, t.origin);
  Store(g, hit + offsetof(RayHit, point), point);
  Store(g, hit + offsetof(RayHit, normal), Sub(g, point, t.sphere));
  Normalize(g, hit + offsetof(RayHit, normal));
  return 1;
}

// u32 RaySphereDistance(const RayQuery* ray, const Vector4* sphere, u8* inside,
// float* distance): the entry distance is written whenever the ray meets the
// sphere; 1 when it is within the length. An origin inside is no hit.
u32 RaySphereDistance(Guest& g, u32 ray, u32 sphere, u32 inside_out, u32 distance_out) {
  const SphereTerms t = Terms(g, ray, sphere);
  g.Write<u8>(inside_out, 0);
  if (!(t.d2 > t.r2)) {
    g.Write<u8>(inside_out, 1);
    return 0;
  }
  float distance;
  if (!EntryDistance(g, t, distance)) return 0;
  StoreFloat(g, distance_out, distance);
  return distance > g.At<RayQuery>(ray).length ? 0 : 1;
}

}  // namespace

GUEST_FUNCTION(0x82260e18, RayHitsSphere);
GUEST_FUNCTION(0x82260ed0, RaySphereHit);
GUEST_FUNCTION(0x82260ff8, RaySphereDistance);

}  // namespace corvale::guest::math
