#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstring>

#include "guest/kit/kit.h"
#include "guest/kit/testing/guest_test.h"

namespace corvale::guest {

// A guest test that starts with the host control register in its default
// state mirrored in the context, and puts the register back afterwards so
// that rounding and flushing changes never leak into other tests.
class FloatTest : public testing::GuestTest {
 protected:
  FloatTest() : saved_csr_(_mm_getcsr()) {
    _mm_setcsr(0x1F80);
    ctx.fpscr = 0x1F80;
    ctx.vscr_nj = 0;
    ctx.vscr_sat = 0;
  }
  ~FloatTest() override { _mm_setcsr(saved_csr_); }

  // Sets the guest rounding mode as mtfsf does.
  void SetRounding(u32 rn) { WriteFloatStatus(ctx, std::bit_cast<double>(u64{rn})); }

 private:
  u32 saved_csr_;
};

// Hides a value from the optimiser so that arithmetic on it runs at run time,
// in the mode the test has set.
template <class T>
T Opaque(T value) {
  asm volatile("" : "+x"(value));
  return value;
}

// The host control register without its status flags, which arithmetic sets.
inline u32 ControlBits() { return _mm_getcsr() & ~0x3Fu; }

inline u32 Bits(float f) { return std::bit_cast<u32>(f); }
inline u64 Bits(double d) { return std::bit_cast<u64>(d); }
inline float FloatFromBits(u32 bits) { return std::bit_cast<float>(bits); }
inline double DoubleFromBits(u64 bits) { return std::bit_cast<double>(bits); }

// A vector's words in guest element order.
inline std::array<u32, 4> GuestWords(Vec128 v) {
  return {WordElement(v, 0), WordElement(v, 1), WordElement(v, 2), WordElement(v, 3)};
}
inline std::array<u16, 8> GuestHalfwords(Vec128 v) {
  std::array<u16, 8> out{};
  for (unsigned e = 0; e < 8; ++e) out[e] = HalfwordElement(v, e);
  return out;
}
inline std::array<u8, 16> GuestBytes(Vec128 v) {
  std::array<u8, 16> out{};
  for (unsigned e = 0; e < 16; ++e) out[e] = ByteElement(v, e);
  return out;
}
inline Vec128 SplatFloat(float f) { return _mm_castps_si128(_mm_set1_ps(f)); }
inline Vec128 SplatBits(u32 bits) { return _mm_set1_epi32(static_cast<int>(bits)); }

}  // namespace corvale::guest
