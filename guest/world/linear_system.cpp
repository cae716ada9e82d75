// The small dense linear system solver: A x = b for up to 32 unknowns in
// single precision, by Gaussian elimination over equilibrated rows with
// partial pivoting through a row permutation, then back substitution.
#include <array>
#include <cmath>
#include <utility>

#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/world/routines.h"

namespace corvale::guest::world {

namespace {

constexpr u32 kMaxUnknowns = 32;
constexpr u32 kRowStride = 4 * kMaxUnknowns;  // A's rows are 32 floats apart whatever n is

// a - f * c, fused and rounded once to single.
float MultiplySubtractFloats(float f, float c, float a) {
  return static_cast<float>(NegativeMultiplySubtractSingle(f, c, a));
}

}  // namespace

// A (r4, rows of 32 floats), x out (r5), b (r6), n (r7); r3 unused. 1 when
// solved; 0 when singular, x then holding whatever back substitution wrote
// (nothing: x is written only there). The working matrix is fixed at 32 x 33,
// so an n outside 1..32 is refused before anything is read or written.
u32 SolveLinearSystem(Guest& g, u32, u32 a, u32 x, u32 b, u32 n) {
  if (n - 1 >= kMaxUnknowns) {
    GUEST_LOG_ONCE(kWarning, "corvale: a linear system outside 1..32 unknowns is refused");
    return 0;
  }
  const float zero = g.Read<float>(core::title::kFloatZero);
  const float one = g.Read<float>(core::title::kFloatOne);
  const float threshold = g.Read<float>(core::title::kFloatEpsilon);
  std::array<std::array<float, kMaxUnknowns + 1>, kMaxUnknowns> w;
  std::array<u32, kMaxUnknowns> p;

  for (u32 r = 0; r < n; ++r) {
    p[r] = r;
    float largest = zero;
    for (u32 k = 0; k < n; ++k) {
      const float v = std::fabs(g.Read<float>(a + kRowStride * r + 4 * k));
      if (v > largest) largest = v;
    }
    if (largest == zero) return 0;
    const float s = one / largest;
    for (u32 k = 0; k < n; ++k) w[r][k] = g.Read<float>(a + kRowStride * r + 4 * k) * s;
    w[r][n] = g.Read<float>(b + 4 * r) * s;
  }

  for (u32 i = 0; i + 1 < n; ++i) {
    float largest = zero;
    u32 at = i;
    for (u32 q = i; q < n; ++q) {
      const float v = std::fabs(w[p[q]][i]);
      if (v > largest) {
        largest = v;
        at = q;
      }
    }
    if (largest == zero) return 0;
    std::swap(p[at], p[i]);
    const auto& pivot_row = w[p[i]];
    const float pivot = pivot_row[i];
    for (u32 j = i + 1; j < n; ++j) {
      if (std::fabs(pivot) <= threshold) return 0;
      auto& row = w[p[j]];
      const float f = row[i] / pivot;
      row[i] = zero;
      for (u32 k = i + 1; k <= n; ++k) row[k] = MultiplySubtractFloats(f, pivot_row[k], row[k]);
    }
  }
  if (w[p[n - 1]][n - 1] == zero) return 0;

  std::array<float, kMaxUnknowns> solved;
  for (u32 i = n; i-- > 0;) {
    const auto& row = w[p[i]];
    float s = row[n];
    for (u32 k = i + 1; k < n; ++k) s = MultiplySubtractFloats(row[k], solved[k], s);
    solved[i] = s / row[i];
    g.Write<float>(x + 4 * i, solved[i]);
  }
  return 1;
}
GUEST_FUNCTION(0x820C9568, SolveLinearSystem);

}  // namespace corvale::guest::world
