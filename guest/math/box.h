#pragma once

#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"

// What the box routines share: the emptiness test, the empty box and the
// overlap of two boxes.
namespace corvale::guest::math {

// A box is empty when max < min on x, y and z at once (ordered comparisons:
// a NaN makes it non-empty); w takes no part.
inline bool IsEmptyBox(Guest& g, Vec128 min, Vec128 max) {
  const Vec128 inverted = VectorCompareGreaterThanFloat(g.ctx, min, max);
  Scalar(g);
  return WordElement(inverted, 0) != 0 && WordElement(inverted, 1) != 0 && WordElement(inverted, 2) != 0;
}

// Writes the empty box: x, y and z of min from MathConstBoxEmptyMin and of
// max from MathConstBoxEmptyMax; the w elements keep what they held.
inline void StoreEmptyBox(Guest& g, u32 box) {
  const float low = Constant(g, guest::core::title::kBoxEmptyMin);
  const float high = Constant(g, guest::core::title::kBoxHigh);
  StoreXyz(g, box + offsetof(AxisBox, min), low, low, low);
  StoreXyz(g, box + offsetof(AxisBox, max), high, high, high);
}

// u32 BoxesOverlap(const AxisBox* a, const AxisBox* b): 0 apart, 1
// overlapping (touching counts), 2 when b lies inside a. Here so that a
// caller may build it in (g.CallBody).
inline u32 BoxesOverlap(Guest& g, u32 a, u32 b) {
  Vec128 a_min = Load(g, a + offsetof(AxisBox, min)), a_max = Load(g, a + offsetof(AxisBox, max));
  Vec128 b_min = Load(g, b + offsetof(AxisBox, min)), b_max = Load(g, b + offsetof(AxisBox, max));
  Scalar(g);
  detail::FloatModeFence(a_min, a_max, b_min, b_max);
  // The six comparisons of each test at once, lane by lane, in the scalar
  // mode: they answer as the scalar comparisons of x, y and z do (w takes no
  // part), and which of them fails first does not change the answer.
  // Apart: !(a_min <= b_max) or a_max < b_min on some axis.
  constexpr int kXyz = (1 << HostWordLane(0)) | (1 << HostWordLane(1)) | (1 << HostWordLane(2));
  const auto f = [](Vec128 v) { return _mm_castsi128_ps(v); };
  const int apart = _mm_movemask_ps(_mm_or_ps(_mm_cmpnle_ps(f(a_min), f(b_max)), _mm_cmplt_ps(f(a_max), f(b_min))));
  if ((apart & kXyz) != 0) return 0;
  // Not inside: b_min < a_min or !(b_max <= a_max) on some axis.
  const int outside = _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(f(b_min), f(a_min)), _mm_cmpnle_ps(f(b_max), f(a_max))));
  return (outside & kXyz) != 0 ? 1 : 2;
}

}  // namespace corvale::guest::math
