// Quaternions to rotation rows and back, the quaternion of a rotation about
// an axis, and a frame whose row 1 is a given direction.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// void QuatFromAxisAngle(Vector4* out, const float axis[3], float angle): the
// vector part is the negated axis times the sine of half the angle; four
// separate floats, so 4-byte alignment suffices.
void QuatFromAxisAngle(Guest& g, u32 out, u32 axis, float angle) {
  GuestFrame frame(g, 16);
  const u32 sine = frame.Locals(), cosine = sine + 4;
  Call(g, guest::math::routine::SinCos, angle * Constant(g, guest::core::title::kFloatHalf), sine, cosine);
  const float s = LoadFloat(g, sine);
  StoreFloat(g, out, -(LoadFloat(g, axis) * s));
  StoreFloat(g, out + 4, -(LoadFloat(g, axis + 4) * s));
  StoreFloat(g, out + 8, -(LoadFloat(g, axis + 8) * s));
  StoreFloat(g, out + 12, LoadFloat(g, cosine));
}

// void QuatToMatrix(Matrix33* out, const Vector4* q): the rotation rows of q,
// which is not normalised first; x, y and z of each row are written.
void QuatToMatrix(Guest& g, u32 out, u32 q) {
  Scalar(g);
  const float x = LoadFloat(g, q), y = LoadFloat(g, q + 4), z = LoadFloat(g, q + 8), w = LoadFloat(g, q + 12);
  const float two = Constant(g, guest::core::title::kFloatTwo);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float x2 = two * x, y2 = two * y, z2 = two * z;
  StoreXyz(g, out, one - (y2 * y + z2 * z), x * y2 - z2 * w, y2 * w + x * z2);
  StoreXyz(g, out + 16, z2 * w + x * y2, one - (z2 * z + x * x2), y * z2 - x2 * w);
  StoreXyz(g, out + 32, x * z2 - y2 * w, y * z2 + x2 * w, one - (y2 * y + x * x2));
}

// void MatrixToQuat(const Matrix33* m, Vector4* out): through the trace when
// it is positive, else through the largest diagonal element.
void MatrixToQuat(Guest& g, u32 m, u32 out) {
  Scalar(g);
  auto e = [&](u32 r, u32 c) { return LoadFloat(g, m + 16 * r + 4 * c); };
  const float half = Constant(g, guest::core::title::kFloatHalf);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float trace = (e(0, 0) + e(1, 1)) + e(2, 2);
  if (trace > Constant(g, guest::core::title::kFloatZero)) {
    const float r = std::sqrt(one + trace);
    StoreFloat(g, out + 12, half * r);
    const float t = half / r;
    StoreFloat(g, out, (e(2, 1) - e(1, 2)) * t);
    StoreFloat(g, out + 4, (e(0, 2) - e(2, 0)) * t);
    StoreFloat(g, out + 8, (e(1, 0) - e(0, 1)) * t);
    return;
  }
  static constexpr u32 kNext[3] = {1, 2, 0};
  u32 i = 0;
  if (e(1, 1) > e(0, 0)) i = 1;
  if (e(2, 2) > e(i, i)) i = 2;
  const u32 j = kNext[i], k = kNext[j];
  const float r = std::sqrt((e(i, i) - (e(k, k) + e(j, j))) + one);
  StoreFloat(g, out + 4 * i, half * r);
  const float t = std::fabs(r) > Constant(g, guest::core::title::kFloatEpsilon) ? half / r : Constant(g, guest::core::title::kFloatZero);
  StoreFloat(g, out + 12, (e(k, j) - e(j, k)) * t);
  StoreFloat(g, out + 4 * j, (e(j, i) + e(i, j)) * t);
  StoreFloat(g, out + 4 * k, (e(k, i) + e(i, k)) * t);
}

// void FrameFromDirection(Matrix33* out, const Vector4* d): row 1 is d, row 0
// the normalised X(h, d) for a reference axis h that is not near d, row 2
// X(d, row 0).
void FrameFromDirection(Guest& g, u32 out, u32 d) {
  Scalar(g);
  const float zero = Constant(g, guest::core::title::kFloatZero);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float minus_one = Constant(g, guest::core::title::kFloatMinusOne);
  const float tolerance = Constant(g, guest::core::title::kDepthOffsetScale2);
  const float dz = LoadFloat(g, d + 8);
  Vec128 h;
  if (!(std::fabs(dz - one) > tolerance)) {
    h = Floats(zero, minus_one, zero, 0.0f);
  } else if (!(std::fabs(dz - minus_one) > tolerance)) {
    h = Floats(zero, one, zero, 0.0f);
  } else {
    h = Floats(zero, zero, one, 0.0f);
  }
  const CrossProduct cross(g);
  const Vec128 direction = Load(g, d);
  Store(g, out + 16, direction);
  Store(g, out, cross(h, direction));
  Normalize(g, out);
  Store(g, out + 32, cross(direction, Load(g, out)));
}

}  // namespace

GUEST_FUNCTION(0x82260868, QuatFromAxisAngle);
GUEST_FUNCTION(0x82261480, QuatToMatrix);
GUEST_FUNCTION(0x82261558, MatrixToQuat);
GUEST_FUNCTION(0x82261330, FrameFromDirection);

}  // namespace corvale::guest::math
