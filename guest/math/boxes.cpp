// Axis-aligned boxes: their corners, their bounds in another frame, and the
// interval of eight points along an axis.
#include "guest/math/box.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math {
namespace {

// void BoxCorners(const AxisBox* box, Vector4 out[8]): corner i takes x from
// max when bit 2 of i is set, y when bit 1 is, z when bit 0 is. Corners 0 and
// 7 are the whole min and max; the others get x, y and z only.
void BoxCorners(Guest& g, u32 box, u32 out) {
  const Vec128 min = Load(g, box + offsetof(AxisBox, min));
  const Vec128 max = Load(g, box + offsetof(AxisBox, max));
  Store(g, out, min);
  for (u32 i = 1; i < 7; ++i) {
    const u32 x = (i & 4) ? 16u : 0u;
    const u32 y = (i & 2) ? 16u : 0u;
    const u32 z = (i & 1) ? 16u : 0u;
    StoreXyz(g, out + 16 * i, LoadFloat(g, box + x), LoadFloat(g, box + y + 4), LoadFloat(g, box + z + 8));
  }
  Store(g, out + 16 * 7, max);
}

// void TransformBox(AxisBox* out, const AxisBox* box, const Matrix44* m): the
// bounds of the box after p m, through its centre and half extents. The box
// and the matrix are read before out is written.
void TransformBox(Guest& g, u32 out, u32 box, u32 m) {
  const Vec128 min = Load(g, box + offsetof(AxisBox, min));
  const Vec128 max = Load(g, box + offsetof(AxisBox, max));
  if (IsEmptyBox(g, min, max)) {
    StoreEmptyBox(g, out);
    return;
  }
  const Vec128 half = Splat(Element(g, Load(g, guest::math::title::kMathConstHalfVector), 2));
  const Vec128 centre = Mul(g, Add(g, max, min), half);
  const Vec128 extent = Mul(g, Sub(g, max, min), half);
  const Vec128 sign = Load(g, guest::math::title::kMathSignMask);
  Vec128 rows[4];
  Vec128 magnitudes[3];
  for (u32 k = 0; k < 4; ++k) rows[k] = Load(g, m + 16 * k);
  for (u32 k = 0; k < 3; ++k) magnitudes[k] = _mm_andnot_si128(sign, rows[k]);

  Vec128 c = MulAdd(g, Permute(g, centre, SplatControlE[0]), rows[0], rows[3]);
  c = MulAdd(g, Permute(g, centre, SplatControlE[1]), rows[1], c);
  c = MulAdd(g, Permute(g, centre, SplatControlE[2]), rows[2], c);
  Vec128 e = Mul(g, Permute(g, extent, SplatControlD[0]), magnitudes[0]);
  e = MulAdd(g, Permute(g, extent, SplatControlD[1]), magnitudes[1], e);
  e = MulAdd(g, Permute(g, extent, SplatControlD[2]), magnitudes[2], e);

  Store(g, out + offsetof(AxisBox, max), Add(g, e, c));
  Store(g, out + offsetof(AxisBox, min), Sub(g, c, e));
}

// void InverseTransformBox(AxisBox* out, const AxisBox* box, const Matrix44* m):
// the bounds of the box's corners taken into the frame of the rigid transform
// m (the transpose of its rotation applied after removing its translation).
void InverseTransformBox(Guest& g, u32 out, u32 box, u32 m) {
  if (IsEmptyBox(g, Load(g, box + offsetof(AxisBox, min)), Load(g, box + offsetof(AxisBox, max)))) {
    StoreEmptyBox(g, out);
    return;
  }
  GuestFrame frame(g, 128);
  const u32 corners = frame.Locals();
  Call(g, guest::math::routine::BoxCorners, box, corners);
  StoreEmptyBox(g, out);
  Vec128 rows[4];
  for (u32 k = 0; k < 4; ++k) rows[k] = Load(g, m + 16 * k);
  for (u32 i = 0; i < 8; ++i) {
    const Vec128 d = Sub(g, Load(g, corners + 16 * i), rows[3]);
    const float x = Dot3(g, d, rows[0]);
    const float y = Dot3(g, d, rows[1]);
    const float z = Dot3(g, d, rows[2]);
    const Vec128 p = Floats(x, y, z, 0.0f);
    Store(g, out + offsetof(AxisBox, min), Min(g, Load(g, out + offsetof(AxisBox, min)), p));
    Store(g, out + offsetof(AxisBox, max), Max(g, Load(g, out + offsetof(AxisBox, max)), p));
  }
}

// void AxisIntervalOfEightPoints(const Vector4* axis, const Vector4 points[8],
// float* min, float* max): the least and greatest dot3(axis, point). Both
// results are read back and written on every pass, so a NaN replaces both.
void AxisIntervalOfEightPoints(Guest& g, u32 axis, u32 points, u32 min_out, u32 max_out) {
  const Vec128 a = Load(g, axis);
  float d = Dot3(g, a, Load(g, points));
  StoreFloat(g, min_out, d);
  StoreFloat(g, max_out, d);
  for (u32 k = 1; k < 8; ++k) {
    d = Dot3(g, a, Load(g, points + 16 * k));
    const float low = LoadFloat(g, min_out);
    StoreFloat(g, min_out, d > low ? low : d);
    const float high = LoadFloat(g, max_out);
    StoreFloat(g, max_out, high > d ? high : d);
  }
}

}  // namespace

GUEST_FUNCTION(0x82261d48, BoxCorners);
GUEST_FUNCTION(0x82261e60, TransformBox);
GUEST_FUNCTION(0x82261f90, InverseTransformBox);
GUEST_FUNCTION(0x82262448, AxisIntervalOfEightPoints);

}  // namespace corvale::guest::math
