// Sine and cosine of an angle, normalising, matrix products, the vector
// transform and the static identity rows.
#include "guest/math/vector_unit.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math {
namespace {

// void SinCos(float angle, float* sine, float* cosine): the angle goes
// through MathConstAngleFactor; the sine is stored before the cosine is taken.
void SinCos(Guest& g, float angle, u32 sine_out, u32 cosine_out) {
  const float t = angle * Constant(g, guest::math::title::kMathConstAngleFactor);
  const double sine = Call(g, guest::console::routine::Sine, static_cast<double>(t));
  StoreFloat(g, sine_out, static_cast<float>(sine));
  const double cosine = Call(g, guest::console::routine::Cosine, static_cast<double>(t));
  StoreFloat(g, cosine_out, static_cast<float>(cosine));
}

// Vec3Normalize in the scalar mode: made in it (VectorWork), the register
// left alone, unless a lane that flushing could change sends the work through
// the vector mode's steps, which leave that mode's image loaded. Apart from
// the other case, so that the vector mode's path keeps its own short frame
// (one saved register; five with both cases in one).
[[gnu::noinline]] float Vec3NormalizeInScalarMode(Guest& g, u32 v) {
  const Vec128 loaded = Load(g, v);
  float length;
  const auto [normalised, value] = VectorWork(g.ctx, [&](auto& steps) {
    Vec128 in = steps.Input(loaded);
    const bool made = Vec3NormalizeHeld(g, steps, in, length);
    return std::pair{made, in};
  });
  if (normalised) Store(g, v, value);
  return length;
}

// float Vec3Normalize(Vector4* v): the vector at v normalised in place
// (Vec3NormalizeHeld), its length returned; a zero vector is left alone. Its
// work leaves the control register as the caller had it, in the vector mode
// and in the scalar mode, but for the scalar mode's rare vector whose lanes
// flushing could change (a denormal, or a square of one among its steps):
// that one is made in the vector mode's steps and returns in the vector
// mode. A call through the declaration enters the scalar mode again for the
// length; a caller that takes the length in the mode the call left
// (CallLeavingMode) compares it through EnterScalarModeToCompare or
// ScalarStep, as it does after any vector work.
float Vec3Normalize(Guest& g, u32 v) {
  if ((g.ctx.fpscr & kDenormalFlushBits) == 0 && g.ctx.vscr_nj != 0) return Vec3NormalizeInScalarMode(g, v);
  // The vector mode in force, or one with the scalar mode: made in it.
  Vec128 value = Load(g, v);
  float length;
  if (Vec3NormalizeHeld(g, value, length)) Store(g, v, value);
  return length;
}

// float Vec4Normalize(Vector4* v): all four elements by the four-element length.
float Vec4Normalize(Guest& g, u32 v) {
  const Vec128 value = Load(g, v);
  const float d = Dot4(g, value, value);
  if (d == Constant(g, guest::core::title::kFloatZero)) return Constant(g, guest::core::title::kFloatZero);
  const float length = std::sqrt(d);
  Store(g, v, Mul(g, value, RefinedReciprocal(g, Splat(length))));
  Scalar(g);
  return length;
}

// void Mat44Multiply(Matrix44* out, const Matrix44* a, const Matrix44* b):
// out = a b. Each output row is stored after every term and the row of a is
// read again for every term, so out must not overlap an input.
//
// The splat controls are title data, read once; a permute of a row with
// itself takes each byte by the control's low four bits alone (bit 4 picks
// the same row), one byte shuffle. Nothing in the product leaves the vector
// unit's mode, so it is entered once, and each term's inputs are held until
// it is.
void Mat44Multiply(Guest& g, u32 out, u32 a, u32 b) {
  Vec128 picks[4];
  for (u32 k = 0; k < 4; ++k) picks[k] = _mm_andnot_si128(Load(g, SplatControlC[k]), _mm_set1_epi8(0x0F));
  EnterVectorFloatMode(g.ctx);
  const auto term = [&](u32 a_row, u32 k) __attribute__((always_inline)) {
    __m128 lane = _mm_castsi128_ps(_mm_shuffle_epi8(Load(g, a_row), picks[k])), b_row = _mm_castsi128_ps(Load(g, b + 16 * k));
    detail::FloatModeFence(lane, b_row);
    return _mm_mul_ps(lane, b_row);
  };
  // Whole vectors are read and written at 16-byte boundaries: the rows of
  // out lie apart from those of an input when their boundaries are 64 bytes
  // apart or more, either way round the address space. Then no store of out
  // changes an input, and only each row's last store is seen: every row is
  // formed from the inputs as read once and stored once.
  const auto apart = [](u32 x, u32 y) { return static_cast<u32>((x & ~15u) - (y & ~15u) + 63u) >= 127u; };
  if (apart(out, a) && apart(out, b)) [[likely]] {
    const Vec128 b_rows[4] = {Load(g, b), Load(g, b + 16), Load(g, b + 32), Load(g, b + 48)};
    // Unrolled, so that each row's terms and the picks stay in registers.
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
      const Vec128 row = Load(g, a + 16 * i);
      __m128 t = _mm_setzero_ps();
#pragma GCC unroll 4
      for (u32 k = 0; k < 4; ++k) {
        __m128 lane = _mm_castsi128_ps(_mm_shuffle_epi8(row, picks[k])), b_row = _mm_castsi128_ps(b_rows[k]);
        detail::FloatModeFence(lane, b_row);
        __m128 product = _mm_mul_ps(lane, b_row);
        detail::FloatModeFence(product);
        t = k == 0 ? product : _mm_add_ps(product, t);
        detail::FloatModeFence(t);
      }
      Store(g, out + 16 * i, _mm_castps_si128(t));
    }
    return;
  }
  for (u32 i = 0; i < 4; ++i) {
    const u32 a_row = a + 16 * i;
    const u32 out_row = out + 16 * i;
    __m128 t = term(a_row, 0);
    detail::FloatModeFence(t);
    Store(g, out_row, _mm_castps_si128(t));
    for (u32 k = 1; k < 4; ++k) {
      __m128 product = term(a_row, k);
      detail::FloatModeFence(product);
      t = _mm_add_ps(product, t);
      detail::FloatModeFence(t);
      Store(g, out_row, _mm_castps_si128(t));
    }
  }
}

// void Mat44MultiplyAffine(Matrix44* out, const Matrix44* a, const Matrix44* b):
// out = a b for affine a and b; column 3 of a takes no part. Every input row
// is read before out is written.
//
// Each element is a sum of products of two input lanes, so where the inputs
// keep those sums clear of flushing (ProductSumsStayNormal) the product is
// made as the register is, with no mode to enter; otherwise step by step
// with the vector mode's bits. Either way the control register is left as
// it was, so a caller's scalar work around the call loads nothing. A permute
// of a row with itself takes each byte by the control's low four bits alone,
// one byte shuffle.
void Mat44MultiplyAffine(Guest& g, u32 out, u32 a, u32 b) {
  Vec128 picks[3];
  for (u32 k = 0; k < 3; ++k) picks[k] = _mm_andnot_si128(Load(g, SplatControlB[k]), _mm_set1_epi8(0x0F));
  const Vec128 a_rows[4] = {Load(g, a), Load(g, a + 16), Load(g, a + 32), Load(g, a + 48)};
  const Vec128 b_rows[4] = {Load(g, b), Load(g, b + 16), Load(g, b + 32), Load(g, b + 48)};
  Vec128 rows[4];
  const auto product = [&](auto steps) __attribute__((always_inline)) {
#pragma GCC unroll 4
    for (u32 i = 0; i < 4; ++i) {
      Vec128 t = steps.Multiply(_mm_shuffle_epi8(a_rows[i], picks[0]), b_rows[0]);
      if (i == 3) t = steps.Add(t, b_rows[3]);
      t = steps.MultiplyAdd(_mm_shuffle_epi8(a_rows[i], picks[1]), b_rows[1], t);
      rows[i] = steps.MultiplyAdd(_mm_shuffle_epi8(a_rows[i], picks[2]), b_rows[2], t);
    }
  };
  if (ProductSumsStayNormal(a_rows[0], a_rows[1], a_rows[2], a_rows[3], b_rows[0], b_rows[1], b_rows[2], b_rows[3]))
      [[likely]] {
    product(UncheckedVectorSteps{});
  } else {
    product(FlushingVectorSteps(g.ctx));
  }
  for (u32 i = 0; i < 4; ++i) Store(g, out + 16 * i, rows[i]);
}

// void Mat33Multiply(Matrix33* out, const Matrix33* a, const Matrix33* b):
// out = a b on three rows; out may be an input.
void Mat33Multiply(Guest& g, u32 out, u32 a, u32 b) {
  Vec128 a_rows[3];
  Vec128 b_rows[3];
  for (u32 k = 0; k < 3; ++k) {
    a_rows[k] = Load(g, a + 16 * k);
    b_rows[k] = Load(g, b + 16 * k);
  }
  Vec128 rows[3];
  for (u32 i = 0; i < 3; ++i) {
    Vec128 t = Mul(g, Permute(g, a_rows[i], SplatControlA[0]), b_rows[0]);
    t = MulAdd(g, Permute(g, a_rows[i], SplatControlA[1]), b_rows[1], t);
    rows[i] = MulAdd(g, Permute(g, a_rows[i], SplatControlA[2]), b_rows[2], t);
  }
  for (u32 i = 0; i < 3; ++i) Store(g, out + 16 * i, rows[i]);
}

// void Vec4MulMat44(const Matrix44* m, const Vector4* v, Vector4* out):
// out = v m, all four elements; v is read again for every term.
void Vec4MulMat44(Guest& g, u32 m, u32 v, u32 out) {
  Vec128 t = Mul(g, Load(g, m), Permute(g, Load(g, v), SplatControlC[0]));
  Store(g, out, t);
  for (u32 k = 1; k < 4; ++k) {
    t = MulAdd(g, Permute(g, Load(g, v), SplatControlC[k]), Load(g, m + 16 * k), t);
    Store(g, out, t);
  }
}

// void GetStaticIdentityRows(Vector4 out[3]): builds the static rows from the
// title's zero and one on the first call, then copies them out.
void GetStaticIdentityRows(Guest& g, u32 out) {
  const u32 guard = g.Read<u32>(guest::math::title::kStaticIdentityGuard);
  if ((guard & 1) == 0) {
    g.Write<u32>(guest::math::title::kStaticIdentityGuard, guard | 1);
    const float zero = Constant(g, guest::core::title::kFloatZero);
    const float one = Constant(g, guest::core::title::kFloatOne);
    StoreXyz(g, guest::math::title::kStaticIdentityRows, one, zero, zero);
    StoreXyz(g, guest::math::title::kStaticIdentityRows + 16, zero, one, zero);
    StoreXyz(g, guest::math::title::kStaticIdentityRows + 32, zero, zero, one);
  }
  for (u32 k = 0; k < 3; ++k) Store(g, out + 16 * k, Load(g, guest::math::title::kStaticIdentityRows + 16 * k));
}

}  // namespace

GUEST_FUNCTION(0x8209e1d8, SinCos);
GUEST_FUNCTION(0x8209e318, Vec3Normalize);
GUEST_FUNCTION(0x8209e388, Vec4Normalize);
GUEST_FUNCTION(0x8209e9d0, Mat44Multiply);
GUEST_FUNCTION(0x8209e5a8, Mat44MultiplyAffine);
GUEST_FUNCTION(0x8209e3f0, Mat33Multiply);
GUEST_FUNCTION(0x8209e948, Vec4MulMat44);
GUEST_FUNCTION(0x820b2fa0, GetStaticIdentityRows);

}  // namespace corvale::guest::math
