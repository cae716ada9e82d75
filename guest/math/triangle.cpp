// The unit normal of a triangle and the barycentric weights of a point.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math {
namespace {

// float TriangleNormal(Vector4* out, const Vector4* a, const Vector4* b,
// const Vector4* c): out = X(c - b, b - a) normalised; returns its length
// before normalising (twice the area), zero for a degenerate triangle.
float TriangleNormal(Guest& g, u32 out, u32 a, u32 b, u32 c) {
  const Vec128 pa = Load(g, a), pb = Load(g, b), pc = Load(g, c);
  const Vec128 e0 = Sub(g, pb, pa);
  const Vec128 e1 = Sub(g, pc, pb);
  Store(g, out, CrossProduct(g)(e1, e0));
  return Normalize(g, out);
}

// u32 TriangleBarycentric(const Vector4 tri[3], const Vector4* p, float* wa,
// float* wb, float* wc): the weights of p's projection on the triangle's
// plane, unclamped; 0 and three zero weights for a degenerate triangle.
u32 TriangleBarycentric(Guest& g, u32 tri, u32 p, u32 wa, u32 wb, u32 wc) {
  const Vec128 a = Load(g, tri);
  const Vec128 e1 = Sub(g, Load(g, tri + 16), a);
  const Vec128 e2 = Sub(g, Load(g, tri + 32), a);
  const Vec128 ap = Sub(g, Load(g, p), a);
  const float d11 = Dot3(g, e2, e2);
  const float d00 = Dot3(g, e1, e1);
  const float d01 = Dot3(g, e2, e1);
  const float d2p = Dot3(g, e2, ap);
  const float d1p = Dot3(g, e1, ap);
  const float den = Fms(d00, d11, d01 * d01);
  const float zero = Constant(g, guest::core::title::kFloatZero);
  if (den == zero) {
    StoreFloat(g, wc, zero);
    StoreFloat(g, wb, zero);
    StoreFloat(g, wa, zero);
    return 0;
  }
  const float one = Constant(g, guest::core::title::kFloatOne);
  const float inverse = one / den;
  const float vc = Fms(d00, d2p, d1p * d01) * inverse;
  StoreFloat(g, wc, vc);
  const float vb = Fms(d1p, d11, d2p * d01) * inverse;
  StoreFloat(g, wb, vb);
  StoreFloat(g, wa, (one - vc) - vb);
  return 1;
}

}  // namespace

GUEST_FUNCTION(0x822611a0, TriangleNormal);
GUEST_FUNCTION(0x822610b8, TriangleBarycentric);

}  // namespace corvale::guest::math
