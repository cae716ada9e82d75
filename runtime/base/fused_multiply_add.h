#pragma once

// Fused multiply-add, a * b + c rounded once. The C library's fma is exact
// on Linux; the one of the Windows toolchain's runtime is not (it can differ
// in the last bit), so on Windows these use the processor's fused instruction
// where it has one and an exact software form where it has not.

#include <cmath>
#include <type_traits>

namespace qel {

// The software forms, exact on every processor (round to nearest, ties to
// even): built everywhere, so that they are checked against the C library.
double SoftwareFusedMultiplyAdd(double a, double b, double c);
float SoftwareFusedMultiplyAdd(float a, float b, float c);

#ifdef _WIN32
double FusedMultiplyAdd(double a, double b, double c);
float FusedMultiplyAdd(float a, float b, float c);
#else
inline double FusedMultiplyAdd(double a, double b, double c) { return std::fma(a, b, c); }
inline float FusedMultiplyAdd(float a, float b, float c) { return std::fma(a, b, c); }
#endif

// Mixed argument types are taken in double, as the C library's fma takes them.
template <class A, class B, class C>
  requires(std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && std::is_arithmetic_v<C>)
double FusedMultiplyAdd(A a, B b, C c) {
  return FusedMultiplyAdd(static_cast<double>(a), static_cast<double>(b), static_cast<double>(c));
}

}  // namespace qel
