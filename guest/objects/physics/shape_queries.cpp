// Geometric queries of the convex shapes: projection onto an axis, world
// bounds, support points, volumes and bounding radii of the box, capsule and
// cylinder, the base's projection, the shape reference's forwarders and the
// placement of a shape's local frame in its parent.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "guest/objects/physics/physics_internal.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects::physics {

namespace {

Vec128 Row(Guest& g, u32 matrix, u32 row) { return Load(g, matrix + 16 * row); }

// Whether a lane of either holds a nonzero magnitude below the least normal
// single (0x1p-126); NaNs and zeros do not. The magnitude's bits less one
// are at most 0x007FFFFE exactly for those.
[[gnu::always_inline]] inline bool AnyBelowNormal(__m128 x, __m128 y) {
  const __m128i magnitude = _mm_set1_epi32(0x7FFFFFFF), one = _mm_set1_epi32(1), top = _mm_set1_epi32(0x007FFFFE);
  const __m128i u = _mm_sub_epi32(_mm_and_si128(_mm_castps_si128(x), magnitude), one);
  const __m128i v = _mm_sub_epi32(_mm_and_si128(_mm_castps_si128(y), magnitude), one);
  const __m128i below = _mm_or_si128(_mm_cmpeq_epi32(_mm_min_epu32(u, top), u), _mm_cmpeq_epi32(_mm_min_epu32(v, top), v));
  return _mm_testz_si128(below, below) == 0;
}
// The same for doubles of either pair: the double steps below never meet a
// denormal double, so the comparisons are exact in either mode.
[[gnu::always_inline]] inline bool AnyBelowNormal(__m128d x, __m128d y) {
  const __m128d sign = _mm_set1_pd(-0.0), least = _mm_set1_pd(0x1p-126), zero = _mm_setzero_pd();
  const __m128d ax = _mm_andnot_pd(sign, x), ay = _mm_andnot_pd(sign, y);
  const __m128d below = _mm_or_pd(_mm_and_pd(_mm_cmpgt_pd(ax, zero), _mm_cmplt_pd(ax, least)),
                                  _mm_and_pd(_mm_cmpgt_pd(ay, zero), _mm_cmplt_pd(ay, least)));
  return _mm_movemask_pd(below) != 0;
}

// The box interval's radius and ends from the centre, the three absolute row
// products and the half extents, each step rounded to single as the scalar
// code rounds it. The double steps never meet a denormal double, so the mode
// in force changes a result only through a denormal single: one among the
// inputs (taken as zero when flushing) or a step below the least normal
// single (flushed). False when any input or step came below it; the results
// are then the scalar mode's only if it was in force.
// `inputs` holds the centre and the three row products (their signs aside)
// side by side.
[[gnu::always_inline]] inline bool BoxEnds(__m128 inputs, float centre, const float (&a)[3], const float (&e)[3],
                                           float& low, float& high) {
  // The product of two singles is exact in double, so the fused double step
  // equals the product plus the sum, rounded once.
  const auto fused = [](float x, float y, float z) { return static_cast<double>(x) * y + z; };
  const double r2 = static_cast<double>(a[2]) * e[2];
  const double r1 = fused(a[1], e[1], static_cast<float>(r2));
  const double r0 = fused(a[0], e[0], static_cast<float>(r1));
  const float radius = static_cast<float>(r0);
  const double l = static_cast<double>(centre) - radius, h = static_cast<double>(centre) + radius;
  low = static_cast<float>(l);
  high = static_cast<float>(h);
  return !AnyBelowNormal(inputs, _mm_setr_ps(e[0], e[1], e[2], e[2])) &&
         !AnyBelowNormal(_mm_setr_pd(r2, r1), _mm_setr_pd(r0, l)) && !AnyBelowNormal(_mm_set1_pd(h), _mm_set1_pd(h));
}

}  // namespace

// The half-extent terms are summed from the z axis down with fused
// multiply-adds. The four dot products run on the vector unit side by side;
// the scalar steps stay in the vector mode when no denormal single comes near
// them (the scalar mode gives the same there), so a caller that projects many
// axes changes the float mode only for its own scalar work.
void BoxProjectOntoAxis(Guest& g, u32 box, u32 direction, u32 matrix, u32 out_min, u32 out_max) {
  const Vec128 d = Load(g, direction);
  // The dot products of rows 3, 0, 1 and 2 with the axis in one stretch of
  // the vector unit's mode, in host lanes 0-3: every row's products, then
  // the sums (l0 + l1) + (l2 + l3) of all four rows at once, each sum in the
  // operand order of the dot product instruction (DotProductSteps), host lane
  // 0's product taken as +0.
  EnterVectorFloatMode(g.ctx);
  __m128 axis = _mm_castsi128_ps(d), p3 = _mm_castsi128_ps(Row(g, matrix, 3)), p0 = _mm_castsi128_ps(Row(g, matrix, 0)),
         p1 = _mm_castsi128_ps(Row(g, matrix, 1)), p2 = _mm_castsi128_ps(Row(g, matrix, 2));
  detail::FloatModeFence(axis, p3, p0, p1, p2);
  asm("mulps %1, %0" : "+x"(p3) : "x"(axis));
  asm("mulps %1, %0" : "+x"(p0) : "x"(axis));
  asm("mulps %1, %0" : "+x"(p1) : "x"(axis));
  asm("mulps %1, %0" : "+x"(p2) : "x"(axis));
  __m128 dots = detail::SideBySideDotSums(p3, p0, p1, p2);
  detail::FloatModeFence(dots);
  float centre = _mm_cvtss_f32(dots);
  float a[3] = {std::fabs(_mm_cvtss_f32(_mm_shuffle_ps(dots, dots, 1))), std::fabs(_mm_cvtss_f32(_mm_shuffle_ps(dots, dots, 2))),
                std::fabs(_mm_cvtss_f32(_mm_shuffle_ps(dots, dots, 3)))};
  const u32 e = box + ShapeField::kBoxExtents;
  float extents[3] = {F(g, e), F(g, e + 4), F(g, e + 8)};
  float low, high;
  if (!BoxEnds(dots, centre, a, extents, low, high)) {
    Scalar(g);
    detail::FloatModeFence(dots, centre, a[0], a[1], a[2], extents[0], extents[1], extents[2]);
    BoxEnds(dots, centre, a, extents, low, high);
  }
  g.Write<float>(out_min, low);
  g.Write<float>(out_max, high);
}
GUEST_FUNCTION(0x820A5698, BoxProjectOntoAxis);

void BoxComputeWorldBounds(Guest& g, u32 box, u32 out, u32 matrix) {
  for (u32 i = 0; i < 3; ++i) {
    g.Call(guest::objects::routine::BoxProjectOntoAxis, box, title::kWorldAxes[i], matrix, out + 4 * i, out + 16 + 4 * i);
  }
}
GUEST_FUNCTION(0x820A5750, BoxComputeWorldBounds);

float BoxVolume(Guest& g, u32 box) {
  const Vec128 scaled = Mul(g, Load(g, box + ShapeField::kBoxExtents), Splat(math::Constant(g, title::kSizeFactor)));
  const float x = math::Element(g, scaled, 0), y = math::Element(g, scaled, 1), z = math::Element(g, scaled, 2);
  return Single(MultiplySingle(MultiplySingle(y, z), x));
}
GUEST_FUNCTION(0x820A57E8, BoxVolume);

// A dot product that is not negative takes the positive sign (a NaN does not).
void BoxSupportPoint(Guest& g, u32 box, u32 direction, u32 matrix, u32 out) {
  const Vec128 d = Load(g, direction);
  float c[3];
  for (u32 i = 0; i < 3; ++i) {
    const float dot = Dot3(g, Row(g, matrix, i), d);
    const float sign = dot >= 0.0f ? F(g, title::kPositiveSign) : F(g, title::kNegativeSign);
    c[i] = Single(MultiplySingle(sign, F(g, box + ShapeField::kBoxExtents + 4 * i)));
  }
  Vec128 point = Mul(g, Splat(c[2]), Row(g, matrix, 2));
  point = MulAdd(g, Splat(c[1]), Row(g, matrix, 1), point);
  point = MulAdd(g, Splat(c[0]), Row(g, matrix, 0), point);
  Store(g, out, Add(g, point, Row(g, matrix, 3)));
  Scalar(g);
}
GUEST_FUNCTION(0x820A5828, BoxSupportPoint);

float BoxBoundingRadius(Guest& g, u32 box) {
  const Vec128 e = Load(g, box + ShapeField::kBoxExtents);
  return Single(SquareRootSingle(Dot3(g, e, e)));
}
GUEST_FUNCTION(0x820A5730, BoxBoundingRadius);

// The direction is used as given: callers pass a unit vector.
void CapsuleSupportPoint(Guest& g, u32 capsule, u32 direction, u32 matrix, u32 out) {
  const Vec128 d = Load(g, direction);
  float h = F(g, capsule + ShapeField::kHalfLength);
  const float dot = Dot3(g, Row(g, matrix, 2), d);
  if (!(dot > F(g, title::kZeroThreshold))) h = -h;
  const float r = F(g, capsule + ShapeField::kRadius);
  const Vec128 point = MulAdd(g, Splat(h), Row(g, matrix, 2), Row(g, matrix, 3));
  Store(g, out, MulAdd(g, Splat(r), d, point));
  Scalar(g);
}
GUEST_FUNCTION(0x820A59B0, CapsuleSupportPoint);

// circle x r^2 x (size x h) + sphere x r^3, the cylinder term fused onto
// the sphere term.
float CapsuleVolume(Guest& g, u32 capsule) {
  Scalar(g);
  const float r = F(g, capsule + ShapeField::kRadius), h = F(g, capsule + ShapeField::kHalfLength);
  const float r2 = Single(MultiplySingle(r, r));
  const float core = Single(MultiplySingle(r2, MultiplySingle(F(g, title::kSizeFactor), h)));
  const float caps = Single(MultiplySingle(F(g, guest::objects::title::kSphereFactor), MultiplySingle(r2, r)));
  return math::Fma(core, F(g, guest::core::title::kWrapHigh), caps);
}
GUEST_FUNCTION(0x820A71E0, CapsuleVolume);

float CapsuleBoundingRadius(Guest& g, u32 capsule) {
  Scalar(g);
  return Single(AddSingle(F(g, capsule + ShapeField::kRadius), F(g, capsule + ShapeField::kHalfLength)));
}
GUEST_FUNCTION(0x820A71D0, CapsuleBoundingRadius);

float CylinderVolume(Guest& g, u32 cylinder) {
  Scalar(g);
  const float r = F(g, cylinder + ShapeField::kRadius), h = F(g, cylinder + ShapeField::kHalfLength);
  const float core = Single(MultiplySingle(MultiplySingle(r, r), MultiplySingle(F(g, title::kSizeFactor), h)));
  return Single(MultiplySingle(F(g, guest::core::title::kWrapHigh), core));
}
GUEST_FUNCTION(0x820A6D70, CylinderVolume);

// A sphere of the bounding radius about the transform's position.
void ShapeProjectOntoAxis(Guest& g, u32 shape, u32 direction, u32 matrix, u32 out_min, u32 out_max) {
  const float centre = Dot3(g, Row(g, matrix, 3), Load(g, direction));
  const float radius = F(g, shape + At(offsetof(Class551, radius)));
  g.Write<float>(out_min, Single(SubtractSingle(centre, radius)));
  g.Write<float>(out_max, Single(AddSingle(centre, radius)));
}
GUEST_FUNCTION(0x820A5B40, ShapeProjectOntoAxis);

float ShapeReferenceRadius(Guest& g, u32 reference) {
  Scalar(g);
  return F(g, g.Read<u32>(reference + ShapeField::kReferenceTarget) + At(offsetof(Class551, radius)));
}
GUEST_FUNCTION(0x820A6D60, ShapeReferenceRadius);

// The forwarders call a slot of the referred shape with the caller's arguments.
template <u32 kSlot>
void ForwardToTarget(PPCContext& ctx, u8* base) {
  Guest g(ctx, base);
  TailCallVirtual(ctx, base, g.Read<u32>(ctx.r3.u32 + ShapeField::kReferenceTarget), kSlot);
}

GUEST_FUNCTION(0x820A6DA0, ForwardToTarget<35>);
GUEST_FUNCTION(0x820A6DB8, ForwardToTarget<18>);
GUEST_FUNCTION(0x820A6DD0, ForwardToTarget<19>);
GUEST_FUNCTION(0x820A6DE8, ForwardToTarget<20>);

void ApplyShapeOffset(Guest& g, u32 shape, u32 parent, u32 placed, u32 out) {
  std::memmove(g.Host(placed + ShapeField::kBoxExtents), g.Host(shape + ShapeField::kFrameExtents), 16);
  const Vec128 offset = Load(g, shape + ShapeField::kFrameOffset);
  Vec128 rows[4];
  for (u32 i = 0; i < 4; ++i) rows[i] = Row(g, parent, i);
  Vec128 position = rows[3];
  position = MulAdd(g, VectorSplatWord<0>(offset), rows[0], position);
  position = MulAdd(g, VectorSplatWord<1>(offset), rows[1], position);
  position = MulAdd(g, VectorSplatWord<2>(offset), rows[2], position);
  for (u32 i = 0; i < 3; ++i) Store(g, out + 16 * i, rows[i]);
  Store(g, out + 48, position);
  Scalar(g);
}
GUEST_FUNCTION(0x820A5F90, ApplyShapeOffset);

}  // namespace corvale::guest::objects::physics
