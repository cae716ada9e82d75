// Boxes and spheres against each other and against the six planes of a view
// volume, and the extents of a view volume.
#include "guest/math/vector_unit.h"
#include "guest/math/box.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math {
namespace {

// u32 BoxSphereOverlap(const AxisBox* box, const Vector4* sphere): 0 apart,
// 1 overlapping, 2 when the sphere lies inside the box.
u32 BoxSphereOverlap(Guest& g, u32 box, u32 sphere) {
  const Vec128 min = Load(g, box + offsetof(AxisBox, min)), max = Load(g, box + offsetof(AxisBox, max));
  const Vec128 s = Load(g, sphere);
  const Vec128 zero = _mm_setzero_si128();
  // The distance of the centre outside the box along each axis.
  const Vec128 below = _mm_and_si128(VectorCompareGreaterThanFloat(g.ctx, min, s), Sub(g, s, min));
  const Vec128 above = _mm_and_si128(VectorCompareGreaterThanFloat(g.ctx, s, max), Sub(g, max, s));
  const Vec128 d = Add(g, below, above);
  const float outside = Dot3(g, d, d);
  const float r = FloatElement(s, 3);
  if (!(outside == Constant(g, guest::core::title::kFloatZero))) return outside > r * r ? 0 : 1;

  const Vec128 radius = Splat(r);
  const Vec128 near_min = VectorCompareGreaterThanFloat(g.ctx, radius, Sub(g, s, min));
  const Vec128 near_max = VectorCompareGreaterThanFloat(g.ctx, radius, Sub(g, max, s));
  const Vec128 flags = _mm_or_si128(near_min, near_max);
  const Vec128 gathered = VectorPermute(flags, zero, Load(g, guest::core::title::kVectorComparePermute));
  return WordElement(gathered, 0) == 0 ? 2 : 1;
}

// u32 SphereVsPlanes(const FrustumPlanes* planes, const Vector4* sphere, u32 mask):
// 0 when the sphere lies wholly outside a plane, else the mask with the bit
// of every plane that wholly contains it added. Planes already in the mask
// are skipped.
u32 SphereVsPlanes(Guest& g, u32 planes, u32 sphere, u32 mask) {
  for (u32 i = 0; i < 6; ++i) {
    if (mask & (1u << i)) continue;
    const Vec128 p = Load(g, planes + 16 * i);
    const Vec128 s = Load(g, sphere);
    const float d = Dot3(g, p, s);
    const float r = FloatElement(s, 3);
    const float w = FloatElement(p, 3);
    if (w > d + r) return 0;
    if (!(w > d - r)) mask |= 1u << i;
  }
  return mask;
}

// u32 BoxVsPlanes(const FrustumPlanes* planes, const AxisBox* box, u32 mask):
// as SphereVsPlanes, through the box's nearest and farthest corners. The
// vector work of every plane still to test comes first, then the scalar
// compares, so that a call switches the float mode twice rather than up to
// four times a plane; each value is computed in the mode it always was.
u32 BoxVsPlanes(Guest& g, u32 planes, u32 box, u32 mask) {
  float w[6], near_dot[6], far_dot[6];
  const Vec128 min = Load(g, box + offsetof(AxisBox, min)), max = Load(g, box + offsetof(AxisBox, max));
  for (u32 i = 0; i < 6; ++i) {
    if (mask & (1u << i)) continue;
    const Vec128 p = Load(g, planes + 16 * i);
    const Vec128 facing = VectorCompareGreaterEqualFloat(g.ctx, p, _mm_setzero_si128());
    const Vec128 near = _mm_blendv_epi8(max, min, facing);
    const Vec128 far = _mm_blendv_epi8(min, max, facing);
    w[i] = FloatElement(p, 3);
    near_dot[i] = FloatElement(VectorDotProduct3(g.ctx, p, near), 0);
    far_dot[i] = FloatElement(VectorDotProduct3(g.ctx, p, far), 0);
  }
  Scalar(g);
  for (u32 i = 0; i < 6; ++i) {
    if (mask & (1u << i)) continue;
    if (!(w[i] > near_dot[i])) {
      mask |= 1u << i;
      continue;
    }
    if (w[i] > far_dot[i]) return 0;
  }
  return mask;
}

// void FrustumExtentsPerspective(const FrustumPlanes* planes, float* e0, .., float* e5):
// near and far, then the extents of planes 2 and 3 along x and of planes 4
// and 5 along z at the near distance.
void FrustumExtentsPerspective(Guest& g, u32 planes, u32 e0, u32 e1, u32 e2, u32 e3, u32 e4, u32 e5) {
  Scalar(g);
  auto plane = [&](u32 i, u32 element) { return LoadFloat(g, planes + 16 * i + 4 * element); };
  const float n = plane(0, 3);
  StoreFloat(g, e0, n);
  StoreFloat(g, e1, -plane(1, 3));
  StoreFloat(g, e2, -(plane(2, 1) / plane(2, 0)) * n);
  StoreFloat(g, e3, -(plane(3, 1) / plane(3, 0)) * n);
  StoreFloat(g, e4, -(plane(4, 1) / plane(4, 2)) * n);
  StoreFloat(g, e5, -(plane(5, 1) / plane(5, 2)) * n);
}

// void FrustumExtentsOrtho(const FrustumPlanes* planes, float* e0, .., float* e5):
// the distances of the six planes as OrthoFrustumPlanes takes them; the
// values are copied or sign-flipped bit for bit.
void FrustumExtentsOrtho(Guest& g, u32 planes, u32 e0, u32 e1, u32 e2, u32 e3, u32 e4, u32 e5) {
  const u32 outs[6] = {e0, e1, e2, e3, e4, e5};
  const u32 negated = 0b011010;  // planes 1, 3 and 4
  for (u32 i = 0; i < 6; ++i) {
    const u32 bits = g.Read<u32>(planes + 16 * i + 12);
    g.Write<u32>(outs[i], (negated & (1u << i)) ? bits ^ 0x80000000u : bits);
  }
}

}  // namespace

GUEST_FUNCTION(0x8209e8a8, BoxesOverlap);
GUEST_FUNCTION(0x8209e7f8, BoxSphereOverlap);
GUEST_FUNCTION(0x82260628, SphereVsPlanes);
GUEST_FUNCTION(0x822606a0, BoxVsPlanes);
GUEST_FUNCTION(0x822605a0, FrustumExtentsPerspective);
GUEST_FUNCTION(0x82260560, FrustumExtentsOrtho);

}  // namespace corvale::guest::math
