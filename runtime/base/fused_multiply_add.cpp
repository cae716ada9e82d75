#include "runtime/base/fused_multiply_add.h"

#include <bit>
#include <cstdint>

namespace qel {
namespace {

using u128 = unsigned __int128;

int BitLength(u128 v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<uint64_t>(v));
}

// A finite non-zero double as m * 2^e with m a 53-bit integer (subnormals
// normalised).
struct Split {
  uint64_t m;
  int e;
  bool negative;
};
Split SplitOf(double x) {
  int e = 0;
  const double f = std::frexp(std::fabs(x), &e);
  return {static_cast<uint64_t>(std::ldexp(f, 53)), e - 53, std::signbit(x)};
}

}  // namespace

double SoftwareFusedMultiplyAdd(double a, double b, double c) {
  // Infinities and NaNs, and an exact product of zero, take the ordinary
  // operations, whose results (and signs of zero) are the fused ones then.
  if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || a == 0 || b == 0) return a * b + c;
  if (c == 0) return a * b;
  const Split sa = SplitOf(a), sb = SplitOf(b), sc = SplitOf(c);

  // Both terms with their top bit at bit 125: the exact product (105 or 106
  // bits) and the addend, each with its exponent.
  u128 p = static_cast<u128>(sa.m) * sb.m;
  int pe = sa.e + sb.e;
  const int p_shift = 126 - BitLength(p);
  p <<= p_shift;
  pe -= p_shift;
  u128 q = static_cast<u128>(sc.m) << 73;
  int qe = sc.e - 73;
  bool p_negative = sa.negative != sb.negative, q_negative = sc.negative;
  if (qe > pe) {
    std::swap(p, q);
    std::swap(pe, qe);
    std::swap(p_negative, q_negative);
  }
  // The smaller term aligned to the larger. When bits are shifted out (only
  // when the terms are far apart, so the rounding position lies far above),
  // the exact sum lies strictly between the integer sum and its neighbour;
  // the odd one of the two stands for it and rounds as the exact sum does.
  const int d = pe - qe;
  bool lost = false;
  if (d >= 127) {
    lost = q != 0;
    q = 0;
  } else if (d > 0) {
    lost = (q & ((static_cast<u128>(1) << d) - 1)) != 0;
    q >>= d;
  }
  u128 r;
  bool negative = p_negative;
  if (p_negative == q_negative) {
    r = p + q;
    if (lost) r |= 1;
  } else if (p >= q) {
    r = p - q;
    if (lost && (r & 1) == 0) --r;
  } else {
    r = q - p;
    negative = q_negative;
  }
  if (r == 0) return 0.0;  // an exact zero sum is +0 when rounding to nearest

  // Round r * 2^pe to 53 bits, or to the subnormal quantum below the normal range.
  const int n = BitLength(r);
  int exponent = n - 53 + pe;
  if (exponent < -1074) exponent = -1074;
  const int drop = exponent - pe;
  uint64_t m;
  if (drop <= 0) {
    m = static_cast<uint64_t>(r << -drop);
  } else if (drop >= 128) {
    m = 0;
  } else {
    m = static_cast<uint64_t>(r >> drop);
    const u128 rest = r & ((static_cast<u128>(1) << drop) - 1);
    const u128 half = static_cast<u128>(1) << (drop - 1);
    if (rest > half || (rest == half && (m & 1) != 0)) ++m;
  }
  const double magnitude = std::ldexp(static_cast<double>(m), exponent);
  return negative ? -magnitude : magnitude;
}

float SoftwareFusedMultiplyAdd(float a, float b, float c) {
  // The product of two floats is exact as a double; the sum with c is
  // rounded to double and its error kept. Rounding the double to odd when
  // the sum was inexact leaves a value that rounds to float as the exact sum
  // does (a double carries more than two bits beyond a float).
  const double p = static_cast<double>(a) * static_cast<double>(b);
  const double s = p + static_cast<double>(c);
  if (!std::isfinite(s)) return static_cast<float>(s);
  const double bp = s - p;
  const double error = (p - (s - bp)) + (static_cast<double>(c) - bp);
  double odd = s;
  if (error != 0 && (std::bit_cast<uint64_t>(s) & 1) == 0) {
    odd = std::nextafter(s, error > 0 ? INFINITY : -INFINITY);
  }
  return static_cast<float>(odd);
}

#ifdef _WIN32
namespace {
__attribute__((target("fma"))) double HardwareFusedMultiplyAdd(double a, double b, double c) {
  return __builtin_fma(a, b, c);
}
__attribute__((target("fma"))) float HardwareFusedMultiplyAdd(float a, float b, float c) {
  return __builtin_fmaf(a, b, c);
}
const bool kHasFusedInstruction = __builtin_cpu_supports("fma");
}  // namespace

double FusedMultiplyAdd(double a, double b, double c) {
  return kHasFusedInstruction ? HardwareFusedMultiplyAdd(a, b, c) : SoftwareFusedMultiplyAdd(a, b, c);
}
float FusedMultiplyAdd(float a, float b, float c) {
  return kHasFusedInstruction ? HardwareFusedMultiplyAdd(a, b, c) : SoftwareFusedMultiplyAdd(a, b, c);
}
#endif

}  // namespace qel
