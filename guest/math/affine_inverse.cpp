// The inverse of an affine matrix that may carry scale or shear.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math {
namespace {

// void Mat44InverseAffine(Matrix44* out, const Matrix44* m): rows 0-2 the
// inverse of m's linear part by cofactors, row 3 the inverse translation. A
// (near-)singular m gives the identity with the negated translation. m is read
// again after out is written, so out must not be m.
void Mat44InverseAffine(Guest& g, u32 out, u32 m) {
  const Vec128 row0 = Load(g, m), row1 = Load(g, m + 16), row2 = Load(g, m + 32);
  const Vec128 control_a = Load(g, guest::math::title::kCofactorControlA), control_b = Load(g, guest::math::title::kCofactorControlB);
  // (m11 m22 - m12 m21, m10 m22 - m12 m20, m10 m21 - m11 m20).
  const Vec128 cofactors =
      Sub(g, Mul(g, VectorPermute(row1, row1, control_a), VectorPermute(row2, row2, control_b)),
          Mul(g, VectorPermute(row1, row1, control_b), VectorPermute(row2, row2, control_a)));
  const Vec128 products = Mul(g, row0, cofactors);
  Scalar(g);
  const float det = (FloatElement(products, 0) - FloatElement(products, 1)) + FloatElement(products, 2);
  const float one = Constant(g, guest::core::title::kFloatOne);
  const Vec128 sign = Load(g, guest::math::title::kMathSignMask);

  if (!(std::fabs(det) > Constant(g, guest::core::title::kFloatEpsilon))) {
    const float zero = Constant(g, guest::core::title::kFloatZero);
    StoreXyz(g, out, one, zero, zero);
    StoreXyz(g, out + 32, zero, zero, one);
    StoreXyz(g, out + 16, zero, one, zero);
    Store(g, out + 48, Xor(Load(g, m + 48), sign));
    return;
  }

  const float k = one / det;
  auto e = [&](u32 r, u32 c) { return LoadFloat(g, m + 16 * r + 4 * c); };
  // p q - r s with r s rounded first, times k.
  auto term = [&](float p, float q, float r, float s) { return Fms(p, q, r * s) * k; };
  StoreFloat(g, out + 0, term(e(2, 2), e(1, 1), e(1, 2), e(2, 1)));
  StoreFloat(g, out + 4, -term(e(2, 2), e(0, 1), e(0, 2), e(2, 1)));
  StoreFloat(g, out + 8, term(e(0, 1), e(1, 2), e(1, 1), e(0, 2)));
  StoreFloat(g, out + 16, -term(e(2, 2), e(1, 0), e(2, 0), e(1, 2)));
  StoreFloat(g, out + 20, term(e(2, 2), e(0, 0), e(2, 0), e(0, 2)));
  StoreFloat(g, out + 24, -term(e(0, 0), e(1, 2), e(1, 0), e(0, 2)));
  StoreFloat(g, out + 32, term(e(2, 1), e(1, 0), e(2, 0), e(1, 1)));
  StoreFloat(g, out + 36, -term(e(2, 1), e(0, 0), e(0, 1), e(2, 0)));
  StoreFloat(g, out + 40, term(e(0, 0), e(1, 1), e(1, 0), e(0, 1)));

  Store(g, out + 48, Xor(Load(g, m + 48), sign));
  const Vec128 t = Load(g, out + 48);
  Vec128 translation = Mul(g, Permute(g, t, SplatControlD[0]), Load(g, out));
  translation = MulAdd(g, Permute(g, t, SplatControlD[1]), Load(g, out + 16), translation);
  translation = MulAdd(g, Permute(g, t, SplatControlD[2]), Load(g, out + 32), translation);
  Store(g, out + 48, translation);
}

}  // namespace

GUEST_FUNCTION(0x82262758, Mat44InverseAffine);

}  // namespace corvale::guest::math
