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
  const Vec128 a_min = Load(g, a + offsetof(AxisBox, min)), a_max = Load(g, a + offsetof(AxisBox, max));
  const Vec128 b_min = Load(g, b + offsetof(AxisBox, min)), b_max = Load(g, b + offsetof(AxisBox, max));
  Scalar(g);
  for (unsigned k = 0; k < 3; ++k) {
    if (!(FloatElement(a_min, k) <= FloatElement(b_max, k))) return 0;
    if (FloatElement(a_max, k) < FloatElement(b_min, k)) return 0;
  }
  for (unsigned k = 0; k < 3; ++k) {
    if (FloatElement(b_min, k) < FloatElement(a_min, k)) return 1;
    if (!(FloatElement(b_max, k) <= FloatElement(a_max, k))) return 1;
  }
  return 2;
}

}  // namespace corvale::guest::math
