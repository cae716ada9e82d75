#pragma once

#include <cmath>

#include <smmintrin.h>

#include "guest/math/vector_unit.h"
#include "guest/objects/physics/physics.h"

// The box's projection onto an axis, here so that a caller that projects
// many axes may build it in (g.CallBody); bound at its address in
// shape_queries.cpp.
namespace corvale::guest::objects::physics {

namespace projection {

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

}  // namespace projection

// A box's rows (row 3 its position) and half extents as a driver that
// projects it onto many axes holds them: read from guest memory once.
// The extents are one vector (x, y, z and z again in host lanes 0-3), so
// that a copy of them is read back whole.
struct BoxInRegisters {
  __m128 rows[4];
  __m128 extents;
};
[[gnu::always_inline]] inline BoxInRegisters LoadBox(Guest& g, u32 box, u32 matrix) {
  const u32 e = box + ShapeField::kBoxExtents;
  BoxInRegisters b;
  for (u32 i = 0; i < 4; ++i) b.rows[i] = _mm_castsi128_ps(math::Load(g, matrix + 16 * i));
  const float z = g.Read<float>(e + 8);
  b.extents = _mm_setr_ps(g.Read<float>(e), g.Read<float>(e + 4), z, z);
  return b;
}

// The box's interval on the axis `d` (in host lane order): its centre (the
// position's dot product with the axis, as the vector unit's three-element
// dot product gives it) and ends, as BoxProjectOntoAxis computes them.
[[gnu::always_inline]] inline void ProjectBox(Guest& g, const BoxInRegisters& box, Vec128 d, float& centre, float& low,
                                              float& high) {
  // The dot products of rows 3, 0, 1 and 2 with the axis in one stretch of
  // the vector unit's mode, in host lanes 0-3: every row's products, then
  // the sums (l0 + l1) + (l2 + l3) of all four rows at once, each sum in the
  // operand order of the dot product instruction (DotProductSteps), host lane
  // 0's product taken as +0.
  EnterVectorFloatMode(g.ctx);
  __m128 axis = _mm_castsi128_ps(d), p3 = box.rows[3], p0 = box.rows[0], p1 = box.rows[1], p2 = box.rows[2];
  detail::FloatModeFence(axis, p3, p0, p1, p2);
  asm("mulps %1, %0" : "+x"(p3) : "x"(axis));
  asm("mulps %1, %0" : "+x"(p0) : "x"(axis));
  asm("mulps %1, %0" : "+x"(p1) : "x"(axis));
  asm("mulps %1, %0" : "+x"(p2) : "x"(axis));
  __m128 dots = detail::SideBySideDotSums(p3, p0, p1, p2);
  detail::FloatModeFence(dots);
  centre = _mm_cvtss_f32(dots);
  float a[3] = {std::fabs(_mm_cvtss_f32(_mm_shuffle_ps(dots, dots, 1))), std::fabs(_mm_cvtss_f32(_mm_shuffle_ps(dots, dots, 2))),
                std::fabs(_mm_cvtss_f32(_mm_shuffle_ps(dots, dots, 3)))};
  float extents[3] = {_mm_cvtss_f32(box.extents), _mm_cvtss_f32(_mm_shuffle_ps(box.extents, box.extents, 1)),
                      _mm_cvtss_f32(_mm_movehl_ps(box.extents, box.extents))};
  if (!projection::BoxEnds(dots, centre, a, extents, low, high)) {
    math::Scalar(g);
    detail::FloatModeFence(dots, centre, a[0], a[1], a[2], extents[0], extents[1], extents[2]);
    projection::BoxEnds(dots, centre, a, extents, low, high);
  }
}

// void BoxProjectOntoAxis(const Shape* box, const Vector4* direction,
// const Matrix44* matrix, float* out_min, float* out_max).
// The half-extent terms are summed from the z axis down with fused
// multiply-adds. The four dot products run on the vector unit side by side;
// the scalar steps stay in the vector mode when no denormal single comes near
// them (the scalar mode gives the same there), so a caller that projects many
// axes changes the float mode only for its own scalar work.
[[gnu::always_inline]] inline void BoxProjectOntoAxis(Guest& g, u32 box, u32 direction, u32 matrix, u32 out_min, u32 out_max) {
  const Vec128 d = math::Load(g, direction);
  float centre, low, high;
  ProjectBox(g, LoadBox(g, box, matrix), d, centre, low, high);
  g.Write<float>(out_min, low);
  g.Write<float>(out_max, high);
}

}  // namespace corvale::guest::objects::physics
