// The rotation about an axis and the product of two quaternions.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/math/routines.h"

namespace corvale::guest::math {
namespace {

// void Mat33FromAxisAngle(Matrix44* out, const Vector4* axis, float angle):
// the rotation about a unit axis in x, y, z of rows 0-2; the w elements and
// row 3 of out are not written. A positive angle about +z turns +x to +y.
void Mat33FromAxisAngle(Guest& g, u32 out, u32 axis, float angle) {
  GuestFrame frame(g, 16);
  const u32 sine = frame.Locals(), cosine = sine + 4;
  Call(g, guest::math::routine::SinCos, angle, sine, cosine);
  const float s = LoadFloat(g, sine), c = LoadFloat(g, cosine);
  const float x = LoadFloat(g, axis), y = LoadFloat(g, axis + 4), z = LoadFloat(g, axis + 8);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float k = one - c;
  const float xx = x * x, yy = y * y, zz = z * z;
  const float xy = x * y, zx = z * x, zy = z * y;
  const float xs = x * s, ys = y * s, zs = z * s;
  StoreFloat(g, out + 0, Fma(one - xx, c, xx));
  StoreFloat(g, out + 4, Fma(xy, k, zs));
  StoreFloat(g, out + 8, Fma(zx, k, -ys));
  StoreFloat(g, out + 16, Fma(xy, k, -zs));
  StoreFloat(g, out + 20, Fma(one - yy, c, yy));
  StoreFloat(g, out + 24, Fma(zy, k, xs));
  StoreFloat(g, out + 32, Fma(zx, k, ys));
  StoreFloat(g, out + 36, Fma(zy, k, -xs));
  StoreFloat(g, out + 40, Fma(one - zz, c, zz));
}

// void QuatMultiply(Vector4* out, const Vector4* a, const Vector4* b):
// out = b a, the rotation a followed by b. Both inputs are read before out
// is stored, so out may be either.
void QuatMultiply(Guest& g, u32 out, u32 a, u32 b) {
  Scalar(g);
  const float ax = LoadFloat(g, a), ay = LoadFloat(g, a + 4), az = LoadFloat(g, a + 8), aw = LoadFloat(g, a + 12);
  const float bx = LoadFloat(g, b), by = LoadFloat(g, b + 4), bz = LoadFloat(g, b + 8), bw = LoadFloat(g, b + 12);
  const float x = Fnms(bz, ay, Fma(by, az, Fma(bx, aw, bw * ax)));
  const float y = Fma(bz, ax, Fma(by, aw, Fnms(bx, az, bw * ay)));
  const float z = Fma(bz, aw, Fnms(by, ax, Fma(bx, ay, bw * az)));
  const float w = Fnms(bz, az, Fnms(by, ay, Fnms(bx, ax, bw * aw)));
  Store(g, out, Floats(x, y, z, w));
}

}  // namespace

GUEST_FUNCTION(0x822602d8, Mat33FromAxisAngle);
GUEST_FUNCTION(0x822607e8, QuatMultiply);

}  // namespace corvale::guest::math
