#pragma once

#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"

// What the box routines share: the emptiness test and the empty box.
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

}  // namespace corvale::guest::math
