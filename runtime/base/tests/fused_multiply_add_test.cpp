#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "runtime/base/fused_multiply_add.h"

namespace qel {
namespace {

// The reference: the C library's fma, exact on Linux; on Windows the
// processor's fused instruction (the C library's there is not exact).
double Reference(double a, double b, double c) {
#ifdef _WIN32
  return FusedMultiplyAdd(a, b, c);
#else
  return std::fma(a, b, c);
#endif
}
float Reference(float a, float b, float c) {
#ifdef _WIN32
  return FusedMultiplyAdd(a, b, c);
#else
  return std::fma(a, b, c);
#endif
}

uint64_t Bits(double x) { return std::isnan(x) ? 0x7FF8000000000000ull : std::bit_cast<uint64_t>(x); }
uint32_t Bits(float x) { return std::isnan(x) ? 0x7FC00000u : std::bit_cast<uint32_t>(x); }

TEST(FusedMultiplyAdd, PinnedDoubleCasesRoundOnce) {
  constexpr double kMin = std::numeric_limits<double>::denorm_min();
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double a, b, c;
    uint64_t bits;
  };
  const Case cases[] = {
      // 0.1 * 10 is 1 + 2^-54 exactly; rounded first it would be 1, and the sum 0.
      {0.1, 10.0, -1.0, 0x3C90000000000000ull},
      // (1 + 2^-52)^2 - (1 + 2^-51) = 2^-104: lost entirely when the product rounds.
      {1 + 0x1p-52, 1 + 0x1p-52, -(1 + 0x1p-51), 0x3970000000000000ull},
      // 1 + 2^-29 + 2^-53 + 2^-60 lies just above a tie and rounds up; with
      // the product rounded first the 2^-60 is lost and the tie goes to even.
      {1 + 0x1p-30, 1 + 0x1p-30, 0x1p-53, 0x3FF0000000800001ull},
      // Ties go to even.
      {1.0, 1.0, 0x1p-53, 0x3FF0000000000000ull},
      {1 + 0x1p-52, 1.0, 0x1p-53, 0x3FF0000000000002ull},
      // The product 1 + 3 * 2^-27 + 2^-53 is a tie; an addend far below it,
      // shifted out entirely, still decides it.
      {1 + 0x1p-27, 1 + 0x1p-26, 0x1p-200, 0x3FF0000006000001ull},
      {1 + 0x1p-27, 1 + 0x1p-26, -0x1p-200, 0x3FF0000006000000ull},
      {1 + 0x1p-27, 1 + 0x1p-26, 0x1p-80 * (1 + 0x1p-52), 0x3FF0000006000001ull},
      // Subnormal results, and a product below the smallest subnormal.
      {0x1p-1000, 0x1p-70, 0x1p-1074, 0x0000000000000011ull},
      {kMin, 0.5, 0.0, 0x0000000000000000ull},
      {kMin, 0.75, 0.0, 0x0000000000000001ull},
      {-kMin, 0.5, 0.0, 0x8000000000000000ull},
      // Overflow, infinities, zeros' signs.
      {kMax, 2.0, -kMax, 0x7FEFFFFFFFFFFFFFull},
      {kMax, kMax, 0.0, 0x7FF0000000000000ull},
      {kInf, 0.0, 1.0, 0x7FF8000000000000ull},
      {-0.0, 5.0, 0.0, 0x0000000000000000ull},
      {-0.0, 5.0, -0.0, 0x8000000000000000ull},
      {2.0, 3.0, -6.0, 0x0000000000000000ull},
      {-0x1p-600, 0x1p-600, 0.0, 0x8000000000000000ull},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(SoftwareFusedMultiplyAdd(c.a, c.b, c.c)), c.bits) << c.a << " * " << c.b << " + " << c.c;
    EXPECT_EQ(Bits(Reference(c.a, c.b, c.c)), c.bits) << c.a << " * " << c.b << " + " << c.c;
  }
}

TEST(FusedMultiplyAdd, PinnedFloatCasesRoundOnce) {
  struct Case {
    float a, b, c;
    uint32_t bits;
  };
  const Case cases[] = {
      // 0.1f * 10 is 1 + 2^-26 exactly.
      {0.1f, 10.0f, -1.0f, 0x32800000u},
      // The exact sum 1 + 2^-24 + 2^-70 rounds up; rounded to double first it
      // would be the tie 1 + 2^-24, which goes to even, down.
      {1 + 0x1p-23f, -(0x1p-24f - 0x1p-47f), 1 + 0x1p-23f, 0x3F800001u},
      // A subnormal result: 512 + 1 quanta.
      {0x1p-100f, 0x1p-40f, 0x1p-149f, 0x00000201u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Bits(SoftwareFusedMultiplyAdd(c.a, c.b, c.c)), c.bits) << c.a << " * " << c.b << " + " << c.c;
    EXPECT_EQ(Bits(Reference(c.a, c.b, c.c)), c.bits) << c.a << " * " << c.b << " + " << c.c;
  }
}

// Terms drawn so that the product and the addend overlap, nearly cancel, lie
// far apart or reach the subnormal range, in every sign combination.
TEST(FusedMultiplyAdd, SoftwareFormAgreesWithTheReferenceOnDrawnTerms) {
  std::mt19937_64 random(20261218);
  const auto draw = [&](int low, int high) {
    const double mantissa = 1.0 + std::ldexp(static_cast<double>(random() >> 12), -52);
    const int exponent = low + static_cast<int>(random() % static_cast<uint64_t>(high - low + 1));
    return ((random() & 1) != 0 ? -1 : 1) * std::ldexp(mantissa, exponent);
  };
  int double_mismatches = 0, float_mismatches = 0;
  for (int i = 0; i < 400000; ++i) {
    const int kind = i % 4;
    const double a = draw(-60, 60), b = draw(-60, 60);
    double c;
    if (kind == 0) {
      c = draw(-130, 130);
    } else if (kind == 1) {
      c = -a * b * (1 + std::ldexp(static_cast<double>(static_cast<int>(random() % 512) - 256), -50));
    } else if (kind == 2) {
      c = -a * b;
    } else {
      c = draw(-1074, -1000);
    }
    const double sa = kind == 3 ? std::ldexp(a, -960) : a;
    double_mismatches += Bits(SoftwareFusedMultiplyAdd(sa, b, c)) != Bits(Reference(sa, b, c));
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    const float fc = kind == 3 ? static_cast<float>(std::ldexp(c, 900)) : static_cast<float>(c);
    const float fsa = kind == 3 ? static_cast<float>(std::ldexp(a, -80)) : fa;
    float_mismatches += Bits(SoftwareFusedMultiplyAdd(fsa, fb, fc)) != Bits(Reference(fsa, fb, fc));
  }
  EXPECT_EQ(double_mismatches, 0);
  EXPECT_EQ(float_mismatches, 0);
}

}  // namespace
}  // namespace qel
