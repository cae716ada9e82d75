// Merging, growing and clipping axis-aligned boxes in place.
#include "guest/math/box.h"

namespace corvale::guest::math {
namespace {

// void BoxUnion(AxisBox* a, const AxisBox* b): a becomes the box around a and
// b; an empty b changes nothing, an empty a becomes a copy of b.
void BoxUnion(Guest& g, u32 a, u32 b) {
  const Vec128 b_min = Load(g, b + offsetof(AxisBox, min)), b_max = Load(g, b + offsetof(AxisBox, max));
  if (IsEmptyBox(g, b_min, b_max)) return;
  const Vec128 a_min = Load(g, a + offsetof(AxisBox, min)), a_max = Load(g, a + offsetof(AxisBox, max));
  if (IsEmptyBox(g, a_min, a_max)) {
    Store(g, a + offsetof(AxisBox, min), b_min);
    Store(g, a + offsetof(AxisBox, max), b_max);
    return;
  }
  Store(g, a + offsetof(AxisBox, min), Min(g, a_min, b_min));
  Store(g, a + offsetof(AxisBox, max), Max(g, a_max, b_max));
}

// void BoxExtendByPoints(AxisBox* box, s32 count, const Vector4* points, s32 stride):
// the box grows to contain count points a byte stride apart (four lanes).
void BoxExtendByPoints(Guest& g, u32 box, s32 count, u32 points, s32 stride) {
  for (s32 k = 0; k < count; ++k) {
    const Vec128 p = Load(g, points + static_cast<u32>(k) * static_cast<u32>(stride));
    Store(g, box + offsetof(AxisBox, min), Min(g, Load(g, box + offsetof(AxisBox, min)), p));
    Store(g, box + offsetof(AxisBox, max), Max(g, Load(g, box + offsetof(AxisBox, max)), p));
  }
}

// void BoxIntersect(AxisBox* a, const AxisBox* b): a becomes its overlap with
// b; inverted on any one axis, it becomes the empty box.
void BoxIntersect(Guest& g, u32 a, u32 b) {
  const Vec128 min = Max(g, Load(g, a + offsetof(AxisBox, min)), Load(g, b + offsetof(AxisBox, min)));
  const Vec128 max = Min(g, Load(g, a + offsetof(AxisBox, max)), Load(g, b + offsetof(AxisBox, max)));
  Store(g, a + offsetof(AxisBox, min), min);
  Store(g, a + offsetof(AxisBox, max), max);
  Scalar(g);
  for (unsigned k = 0; k < 3; ++k) {
    if (FloatElement(min, k) > FloatElement(max, k)) {
      StoreEmptyBox(g, a);
      return;
    }
  }
}

}  // namespace

GUEST_FUNCTION(0x82261c20, BoxUnion);
GUEST_FUNCTION(0x82261be0, BoxExtendByPoints);
GUEST_FUNCTION(0x82261ca8, BoxIntersect);

}  // namespace corvale::guest::math
