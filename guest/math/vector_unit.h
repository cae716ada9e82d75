#pragma once

#include <bit>
#include <cmath>

#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/math/records.h"
#include "guest/math/routines.h"
#include "guest/math/title_data.h"
#include "guest/core/title_data.h"

// What the math routines are written with: whole-vector loads and stores,
// four-lane float arithmetic on the vector unit, permutes whose controls are
// title data, and scalar floats.
//
// Scalar float work needs the scalar floating-point mode, vector work the
// vector mode. The vector operations below switch to the vector mode
// themselves; everything that hands a float back to scalar code (Dot3,
// Element, Call) switches back. Before other scalar arithmetic that follows
// vector work, call Scalar.
namespace corvale::guest::math {

inline void Scalar(Guest& g) { EnterScalarFloatMode(g.ctx); }

// ---- Memory -----------------------------------------------------------------

// A whole vector: the address rounded down to a multiple of 16.
inline Vec128 Load(Guest& g, u32 address) { return LoadVector(g.base, address); }
inline void Store(Guest& g, u32 address, Vec128 v) { StoreVector(g.base, address, v); }

// Single floats at their exact addresses.
inline float LoadFloat(Guest& g, u32 address) { return g.Read<float>(address); }
inline void StoreFloat(Guest& g, u32 address, float value) { g.Write<float>(address, value); }

// x, y and z of a vector written as three floats; w keeps what it held.
// The 16 bytes are read and written whole, w's as they were, so that a whole
// vector read of them soon after takes the written bytes at once, where
// three narrow stores would hold that read back until they reached memory.
inline void StoreXyz(Guest& g, u32 address, float x, float y, float z) {
  u8* const at = g.Host(address);
  const __m128i byte_swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m128i xyz = _mm_shuffle_epi8(_mm_castps_si128(_mm_setr_ps(x, y, z, 0.0f)), byte_swap);
  const __m128i held = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_blend_epi16(xyz, held, 0xC0));
}

// ---- Building and reading vectors -------------------------------------------

inline Vec128 Floats(float x, float y, float z, float w) { return FloatsInGuestOrder(x, y, z, w); }
// A float in every lane.
inline Vec128 Splat(float f) { return _mm_castps_si128(_mm_set1_ps(f)); }
// Element e of a vector, for scalar code.
inline float Element(Guest& g, Vec128 v, unsigned e) {
  Scalar(g);
  return FloatElement(v, e);
}

// ---- Fused scalar arithmetic -----------------------------------------------

// Single-precision fused multiply-adds: a * c + b, a * c - b and
// b - a * c, the product not rounded on its own.
inline float Fma(float a, float c, float b) { return static_cast<float>(MultiplyAddSingle(a, c, b)); }
inline float Fms(float a, float c, float b) { return static_cast<float>(MultiplySubtractSingle(a, c, b)); }
inline float Fnms(float a, float c, float b) { return static_cast<float>(NegativeMultiplySubtractSingle(a, c, b)); }

// ---- Four-lane arithmetic ---------------------------------------------------

inline Vec128 Add(Guest& g, Vec128 a, Vec128 b) { return VectorAddFloat(g.ctx, a, b); }
inline Vec128 Sub(Guest& g, Vec128 a, Vec128 b) { return VectorSubtractFloat(g.ctx, a, b); }
inline Vec128 Mul(Guest& g, Vec128 a, Vec128 b) { return VectorMultiplyFloat(g.ctx, a, b); }
// a * c + b with the product rounded before the sum.
inline Vec128 MulAdd(Guest& g, Vec128 a, Vec128 c, Vec128 b) { return VectorMultiplyAddFloat(g.ctx, a, c, b); }
inline Vec128 Min(Guest& g, Vec128 a, Vec128 b) { return VectorMinFloat(g.ctx, a, b); }
inline Vec128 Max(Guest& g, Vec128 a, Vec128 b) { return VectorMaxFloat(g.ctx, a, b); }
inline Vec128 Xor(Vec128 a, Vec128 b) { return _mm_xor_si128(a, b); }

// The three-element (x, y, z) and four-element dot products, for scalar code.
inline float Dot3(Guest& g, Vec128 a, Vec128 b) { return Element(g, VectorDotProduct3(g.ctx, a, b), 0); }
inline float Dot4(Guest& g, Vec128 a, Vec128 b) { return Element(g, VectorDotProduct4(g.ctx, a, b), 0); }

// ---- Permutes with title-data controls --------------------------------------

// The permute of one vector with itself by the control at a title address.
inline Vec128 Permute(Guest& g, Vec128 v, u32 control) { return VectorPermute(v, v, Load(g, control)); }

// The library's cross product X(a, b) = a.pA * b.pB - a.pB * b.pA over all four
// lanes, with the two controls loaded once.
class CrossProduct {
 public:
  explicit CrossProduct(Guest& g) : g_(g), a_(Load(g, guest::core::title::kRotateYzx)), b_(Load(g, guest::core::title::kRotateZxy)) {}
  Vec128 operator()(Vec128 x, Vec128 y) const { return (*this)(VectorFloatStretch(g_.ctx), x, y); }
  // The same as part of a stretch of vector work.
  Vec128 operator()(const VectorFloatStretch& run, Vec128 x, Vec128 y) const {
    const Vec128 left = run.Multiply(VectorPermute(x, x, a_), VectorPermute(y, y, b_));
    const Vec128 right = run.Multiply(VectorPermute(x, x, b_), VectorPermute(y, y, a_));
    return run.Subtract(left, right);
  }

 private:
  Guest& g_;
  Vec128 a_;
  Vec128 b_;
};

// ---- Calls ------------------------------------------------------------------

// A call to whatever a computed guest address holds (an address read from a
// table, a routine chosen by the caller's caller), left in the scalar mode
// for the code after it. A known routine is called by its declaration below.
template <class R = void, class... Args>
R Call(Guest& g, u32 address, Args... args) {
  Scalar(g);
  if constexpr (std::is_void_v<R>) {
    g.CallAt<void>(address, args...);
    Scalar(g);
  } else {
    R result = g.CallAt<R>(address, args...);
    Scalar(g);
    return result;
  }
}

// A raw routine by its declaration: its arguments in their registers by the
// position rule, R read from the result register.
template <class R = void, u32 A, class... Args>
R Call(Guest& g, const RawRoutine<A>&, Args... args) {
  return Call<R>(g, A, args...);
}

// The same call of a declared routine, by its declaration: while its bound
// body is linked, that body runs from a call site of its own (Guest::Call), so
// the many routines the library calls do not share one computed call. Built
// into its caller, as Guest::Call is, so that the call site is the caller's
// own and not one function's per routine called (with this and Guest::Call
// built in, the follow transform took 240 ns a step where it took 254).
template <u32 A, class R, class... P, class... Actual>
[[gnu::always_inline]] inline R Call(Guest& g, const Routine<A, R(P...)>& routine, Actual... args) {
  Scalar(g);
  if constexpr (std::is_void_v<R>) {
    g.Call(routine, args...);
    Scalar(g);
  } else {
    R result = g.Call(routine, args...);
    Scalar(g);
    return result;
  }
}

// Vec3Normalize of a vector in guest memory: the length before normalising.
inline float Normalize(Guest& g, u32 vector) {
  Scalar(g);
  const float length = g.Call(guest::math::routine::Vec3Normalize, vector);
  Scalar(g);
  return length;
}

// ---- Title constants --------------------------------------------------------

inline float Constant(Guest& g, u32 address) { return LoadFloat(g, address); }

// ---- Normalising ---------------------------------------------------------------

// The refined reciprocal of q as the vector unit forms it: the estimate
// e = 1 / q, then one step r = 2e - (q e) e; through `steps`
// (VectorModeSteps, or UnflushedVectorSteps inside VectorWork).
template <class Steps>
[[gnu::always_inline]] inline Vec128 RefinedReciprocal(Steps& steps, Vec128 q) {
  const Vec128 e = steps.ReciprocalEstimate(q);
  return steps.Subtract(steps.Add(e, e), steps.Multiply(steps.Multiply(q, e), e));
}
inline Vec128 RefinedReciprocal(Guest& g, Vec128 q) {
  VectorModeSteps steps(g.ctx);
  return RefinedReciprocal(steps, q);
}

// Vec3Normalize's work on a vector held in registers: x, y and z divided by
// their length and w scaled by the refined reciprocal of MathConstOne, the
// length given in `length`; false, the vector left alone and the zero
// constant given as its length, for a vector of zero length.
//
// Through VectorModeSteps it runs in the vector mode throughout, with the
// scalar mode's answers: the squared length comes from the vector unit, so
// with flushing on it is never a denormal and neither is its root, and with
// flushing off the two modes are one. Only a denormal zero constant would
// compare otherwise (as zero), and that comparison is made in the scalar
// mode. Through UnflushedVectorSteps (inside VectorWork) the scalar steps are
// made in the scalar mode, and a denormal squared length is noted; `value`
// is a step's result or has gone through Input.
template <class Steps>
[[gnu::always_inline]] inline bool Vec3NormalizeHeld(Guest& g, Steps& steps, Vec128& value, float& length) {
  float d = FloatElement(steps.DotProduct3(value, value), 0);
  float zero = Constant(g, guest::core::title::kFloatZero);
  const u32 zero_bits = std::bit_cast<u32>(zero);
  if ((zero_bits & 0x7F800000u) == 0 && (zero_bits & 0x007FFFFFu) != 0) Scalar(g);
  detail::FloatModeFence(d, zero);
  if (d == zero) {
    length = zero;
    return false;
  }
  length = std::sqrt(d);
  detail::FloatModeFence(length);
  const Vec128 q = steps.Input(Floats(length, length, length, Constant(g, guest::core::title::kFloatOne)));
  value = steps.Multiply(value, RefinedReciprocal(steps, q));
  return true;
}
[[gnu::always_inline]] inline bool Vec3NormalizeHeld(Guest& g, Vec128& value, float& length) {
  VectorModeSteps steps(g.ctx);
  return Vec3NormalizeHeld(g, steps, value, length);
}

// Vec3Normalize (basic.cpp) is this work on the vector in guest memory: a
// caller may do it in place of the call while that body is what the call
// would run (Guest::RunsLinkedBody).

}  // namespace corvale::guest::math
