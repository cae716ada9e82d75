// The general inverse by cofactors, the transform of one frame relative to
// another, the product with a transposed rotation, and re-orthonormalisation.
#include "guest/math/vector_unit.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::math {
namespace {

// a d - b c: a d exact, minus the rounded b c.
float Minor2(float a, float d, float b, float c) { return Fms(a, d, b * c); }

// The cofactor C_ji of M read from guest memory: the signed determinant of
// the 3x3 matrix left after removing row j and column i.
float Cofactor(Guest& g, u32 m, u32 j, u32 i) {
  float e[3][3];
  for (u32 r = 0, rr = 0; r < 4; ++r) {
    if (r == j) continue;
    for (u32 c = 0, cc = 0; c < 4; ++c) {
      if (c == i) continue;
      e[rr][cc++] = LoadFloat(g, m + 16 * r + 4 * c);
    }
    ++rr;
  }
  const float m0 = Minor2(e[1][1], e[2][2], e[1][2], e[2][1]);
  const float m1 = Minor2(e[1][0], e[2][2], e[1][2], e[2][0]);
  const float m2 = Minor2(e[1][0], e[2][1], e[1][1], e[2][0]);
  float t = e[0][2] * m2;
  t = Fnms(e[0][1], m1, t);
  t = Fma(e[0][0], m0, t);
  return ((i + j) & 1) ? -t : t;
}

// Row i of out (x, y, z; w left alone) = Dot3(a_rows[i], b_rows[j]) for
// j = 0..2, for `rows` rows. Every dot product is taken in one stay in the
// vector mode and the scalar mode is entered once before the stores: the same
// products and sums as a Dot3 each, without a mode switch per product.
void StoreRowDots(Guest& g, u32 out, const Vec128* a_rows, u32 rows, const Vec128* b_rows) {
  Vec128 dots[4][3];
  for (u32 i = 0; i < rows; ++i) {
    for (u32 j = 0; j < 3; ++j) dots[i][j] = VectorDotProduct3(g.ctx, a_rows[i], b_rows[j]);
  }
  Scalar(g);
  for (u32 i = 0; i < rows; ++i) {
    StoreXyz(g, out + 16 * i, FloatElement(dots[i][0], 0), FloatElement(dots[i][1], 0), FloatElement(dots[i][2], 0));
  }
}

// void Mat44Inverse(Matrix44* out, const Matrix44* m): out = m^-1. A zero
// determinant leaves the unscaled row-0 cofactors in column 0 of out and the
// rest of out as it was. out must not overlap m.
void Mat44Inverse(Guest& g, u32 out, u32 m) {
  Scalar(g);
  float c[4];
  for (u32 i = 0; i < 4; ++i) {
    c[i] = Cofactor(g, m, 0, i);
    StoreFloat(g, out + 16 * i, c[i]);
  }
  auto element = [&](u32 r, u32 col) { return LoadFloat(g, m + 16 * r + 4 * col); };
  const float det =
      Fma(element(0, 0), c[0], Fma(element(0, 1), c[1], Fma(element(0, 2), c[2], element(0, 3) * c[3])));
  if (det == Constant(g, guest::core::title::kFloatZero)) return;
  const float s = Constant(g, guest::core::title::kFloatOne) / det;
  for (u32 i = 0; i < 4; ++i) StoreFloat(g, out + 16 * i, LoadFloat(g, out + 16 * i) * s);
  for (u32 j = 1; j < 4; ++j) {
    for (u32 i = 0; i < 4; ++i) StoreFloat(g, out + 16 * i + 4 * j, Cofactor(g, m, j, i) * s);
  }
}

// void Mat44RelativeTransform(Matrix44* out, const Matrix44* a, const Matrix44* b):
// a in the frame of the rigid transform b (a b^-1 for orthonormal rows of b).
// Every input is read before out is written; out's w elements are left alone.
void Mat44RelativeTransform(Guest& g, u32 out, u32 a, u32 b) {
  Vec128 a_rows[4];
  Vec128 b_rows[4];
  for (u32 k = 0; k < 4; ++k) {
    a_rows[k] = Load(g, a + 16 * k);
    b_rows[k] = Load(g, b + 16 * k);
  }
  a_rows[3] = Sub(g, a_rows[3], b_rows[3]);
  StoreRowDots(g, out, a_rows, 4, b_rows);
}

// void Mat33MultiplyTranspose(Matrix33* out, const Matrix33* a, const Matrix33* b):
// out = a b^T on three rows; out may be an input.
void Mat33MultiplyTranspose(Guest& g, u32 out, u32 a, u32 b) {
  Vec128 a_rows[3];
  Vec128 b_rows[3];
  for (u32 k = 0; k < 3; ++k) {
    a_rows[k] = Load(g, a + 16 * k);
    b_rows[k] = Load(g, b + 16 * k);
  }
  StoreRowDots(g, out, a_rows, 3, b_rows);
}

// void Mat33Orthonormalize(Matrix44* m): Gram-Schmidt from row 2 down, in
// place; row 3 is not touched.
void Mat33Orthonormalize(Guest& g, u32 m) {
  const u32 row0 = m, row1 = m + 16, row2 = m + 32;
  Normalize(g, row2);

  Vec128 r2 = Load(g, row2);
  Vec128 r1 = Load(g, row1);
  const float d = Dot3(g, r2, r1);
  Store(g, row1, Sub(g, r1, Mul(g, Splat(d), r2)));
  Normalize(g, row1);

  r1 = Load(g, row1);
  r2 = Load(g, row2);
  const Vec128 r0 = Load(g, row0);
  const float d2 = Dot3(g, r2, r0);
  const float d1 = Dot3(g, r1, r0);
  Store(g, row0, Sub(g, Sub(g, r0, Mul(g, Splat(d2), r2)), Mul(g, Splat(d1), r1)));
  Normalize(g, row0);
}

}  // namespace

GUEST_FUNCTION(0x8209ebb8, Mat44Inverse);
GUEST_FUNCTION(0x8209e698, Mat44RelativeTransform);
GUEST_FUNCTION(0x8209e4a0, Mat33MultiplyTranspose);
GUEST_FUNCTION(0x82260410, Mat33Orthonormalize);

}  // namespace corvale::guest::math
