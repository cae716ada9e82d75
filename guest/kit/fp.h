#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include <smmintrin.h>

#include "guest/kit/types.h"
#include "runtime/base/fused_multiply_add.h"

// Guest floating point rounds exactly as the console does only when the guest
// code is built for SSE4.1, without fast-math and with plain SSE arithmetic
// (no x87 excess precision). Contraction into fused multiply-add is switched
// off by -ffp-contract=off, which no macro reveals; a test proves it instead.
#if !defined(__SSE4_1__)
#error "guest code must be compiled with -msse4.1"
#endif
#if defined(__FAST_MATH__)
#error "guest code must not be compiled with fast-math"
#endif
#if !defined(__FLT_EVAL_METHOD__) || __FLT_EVAL_METHOD__ != 0
#error "guest code must evaluate float and double in their own precision"
#endif

// The floating-point environment of guest code and the scalar floating-point
// instructions whose host rendering is not a plain C++ operator.
//
// The guest's rounding mode and denormal mode live in the host control
// register (MXCSR). The context's `fpscr` holds the image last loaded into it
// by this guest thread; the mode tests below read only the image. Scalar code
// runs with denormal flushing off, vector floating-point code with flushing
// equal to `vscr_nj`; each kind of code switches lazily before it computes.
namespace corvale::guest {

// MXCSR bits that flush denormal results (FZ, 0x8000) and inputs (DAZ,
// 0x0040); always set or cleared together.
inline constexpr u32 kDenormalFlushBits = 0x8040;
// The MXCSR rounding-control field.
inline constexpr u32 kRoundingControlBits = 0x6000;

// Guest rounding mode RN (0 nearest, 1 toward zero, 2 toward +infinity,
// 3 toward -infinity) to the MXCSR rounding-control value.
inline constexpr u64 kGuestToHostRounding[4] = {0x0000, 0x6000, 0x4000, 0x2000};
// MXCSR rounding-control field (bits 13-14) to the guest RN.
inline constexpr u32 kHostToGuestRounding[4] = {0, 3, 2, 1};

// Switches denormal flushing in a control image and the host control
// register: with `flush` nonzero both bits of 0x8040 are set, with it zero
// both are cleared. The register is loaded only when the image changes.
void SetDenormalFlushMode(u32* image, u8 flush);

// Scalar mode: no denormal flushing. Every scalar instruction that computes
// with, converts or compares a floating-point value needs it, a single
// widened on load included.
inline void EnterScalarFloatMode(PPCContext& ctx) {
  if (ctx.fpscr & kDenormalFlushBits) {
    ctx.fpscr &= ~kDenormalFlushBits;
    _mm_setcsr(ctx.fpscr);
  }
}

// Vector mode: denormal inputs and results flushed to zero when `vscr_nj` is
// nonzero, kept when it is zero.
inline void EnterVectorFloatMode(PPCContext& ctx) {
  const u32 wanted = ctx.vscr_nj ? kDenormalFlushBits : 0;
  if ((ctx.fpscr & kDenormalFlushBits) != wanted) {
    ctx.fpscr = (ctx.fpscr & ~kDenormalFlushBits) | wanted;
    _mm_setcsr(ctx.fpscr);
  }
}

// mtfsf: the two least-significant bits of the source's bit pattern become
// the rounding mode; every other bit of the source is ignored.
inline void WriteFloatStatus(PPCContext& ctx, double source) {
  const u32 rn = static_cast<u32>(std::bit_cast<u64>(source) & 3);
  ctx.fpscr = (ctx.fpscr & ~(kDenormalFlushBits | kRoundingControlBits)) | static_cast<u32>(kGuestToHostRounding[rn]);
  _mm_setcsr(ctx.fpscr);
}

// mffs: refreshes the image from the host register and gives the register
// value whose bit pattern is the rounding mode RN, all other bits zero.
inline double ReadFloatStatus(PPCContext& ctx) {
  EnterScalarFloatMode(ctx);
  ctx.fpscr = _mm_getcsr();
  return std::bit_cast<double>(u64{kHostToGuestRounding[(ctx.fpscr & kRoundingControlBits) >> 13]});
}

// frsp: rounds to single under the current rounding mode and widens back, so
// a single-precision value always sits in its register as an exact double.
inline double RoundToSingle(double x) { return static_cast<double>(static_cast<float>(x)); }

// A single as a floating-point register holds it, and back: a typed body's
// float argument or result stands for its register, which holds the single
// widened exactly. Passing a value in a register is a move, which keeps every
// bit, so these keep a NaN's sign, payload and signalling bit, where the host
// conversions would quiet a signalling NaN. Other values convert as the host
// conversions do (in the scalar mode, so that denormals are kept).
inline double SingleInRegister(float value) {
  const double widened = static_cast<double>(value);
  if (widened != widened) [[unlikely]] {
    const u32 bits = std::bit_cast<u32>(value);
    return std::bit_cast<double>((u64{bits & 0x80000000} << 32) | 0x7FF0000000000000 | (u64{bits & 0x007FFFFF} << 29));
  }
  return widened;
}
// The single of a register holding one widened exactly (a NaN among them,
// with its bits); any other double is rounded to single by the host
// conversion, which keeps a NaN a NaN where cutting its fraction would leave
// an infinity.
inline float SingleFromRegister(double value) {
  const float narrowed = static_cast<float>(value);
  if (narrowed != narrowed) [[unlikely]] {
    const u64 bits = std::bit_cast<u64>(value);
    if ((bits & 0x1FFFFFFF) == 0) {
      return std::bit_cast<float>(static_cast<u32>((bits >> 32) & 0x80000000) | 0x7F800000 |
                                  static_cast<u32>((bits >> 29) & 0x007FFFFF));
    }
  }
  return narrowed;
}

// Single-precision arithmetic: the double result of the double operands,
// rounded once to single. For single operands this equals the single
// operation itself.
inline double AddSingle(double a, double b) { return RoundToSingle(a + b); }
inline double SubtractSingle(double a, double b) { return RoundToSingle(a - b); }
inline double MultiplySingle(double a, double b) { return RoundToSingle(a * b); }
inline double DivideSingle(double a, double b) { return RoundToSingle(a / b); }
// fsqrt and fsqrts go through the C runtime's square root.
inline double SquareRoot(double x) { return std::sqrt(x); }
inline double SquareRootSingle(double x) { return RoundToSingle(std::sqrt(x)); }

// Multiply-add: a * c then b, with one rounding in double through the C
// runtime's fused multiply-add. The negative forms negate the result.
inline double MultiplyAdd(double a, double c, double b) { return qel::FusedMultiplyAdd(a, c, b); }
inline double MultiplySubtract(double a, double c, double b) { return qel::FusedMultiplyAdd(a, c, -b); }
inline double NegativeMultiplyAdd(double a, double c, double b) { return -qel::FusedMultiplyAdd(a, c, b); }
inline double NegativeMultiplySubtract(double a, double c, double b) { return -qel::FusedMultiplyAdd(a, c, -b); }
// The single-precision forms round the fused double result once more.
inline double MultiplyAddSingle(double a, double c, double b) { return RoundToSingle(MultiplyAdd(a, c, b)); }
inline double MultiplySubtractSingle(double a, double c, double b) { return RoundToSingle(MultiplySubtract(a, c, b)); }
inline double NegativeMultiplyAddSingle(double a, double c, double b) {
  return RoundToSingle(NegativeMultiplyAdd(a, c, b));
}
inline double NegativeMultiplySubtractSingle(double a, double c, double b) {
  return RoundToSingle(NegativeMultiplySubtract(a, c, b));
}

// fctiwz: truncates toward zero to a signed word, sign-extended into the
// register's 64-bit pattern. NaN and values below -2^31 give 0x80000000,
// values of 2147483647.0 or more give 0x7FFFFFFF.
inline u64 ConvertToWordTruncated(double x) {
  if (x >= 2147483647.0) return 0x7FFFFFFF;
  // The host conversion gives 0x80000000 for NaN and for values out of range.
  const s32 word = _mm_cvttsd_si32(_mm_set_sd(x));
  return static_cast<u64>(static_cast<s64>(word));
}

// fctidz: truncates toward zero to a signed doubleword. NaN and values below
// -2^63 give 0x8000000000000000, 2^63 or more 0x7FFFFFFFFFFFFFFF.
inline u64 ConvertToDoublewordTruncated(double x) {
  if (x >= 9223372036854775808.0) return 0x7FFFFFFFFFFFFFFF;
  return static_cast<u64>(_mm_cvttsd_si64(_mm_set_sd(x)));
}

// fctid: as fctidz, rounding under the current rounding mode.
inline u64 ConvertToDoubleword(double x) {
  if (x >= 9223372036854775808.0) return 0x7FFFFFFFFFFFFFFF;
  return static_cast<u64>(_mm_cvtsd_si64(_mm_set_sd(x)));
}

// fcfid: the register's 64-bit pattern as a signed integer, converted under
// the current rounding mode.
inline double ConvertFromDoubleword(u64 bits) {
  return _mm_cvtsd_f64(_mm_cvtsi64_sd(_mm_setzero_pd(), static_cast<s64>(bits)));
}

// fsel d, a, c, b: c when a >= 0.0 (-0.0 included), b otherwise and for NaN.
inline double FloatSelect(double a, double c, double b) { return a >= 0.0 ? c : b; }

// fcmpu and fcmpo: lt, gt and eq from the comparison, so when either operand
// is NaN. Nothing is raised.
inline void CompareFloat(qel::ppc::PPCCRField& field, double a, double b) {
  field.lt = a < b;
  field.gt = a > b;
  field.eq = a == b;
  field.so = std::isunordered(a, b);
}

}  // namespace corvale::guest
