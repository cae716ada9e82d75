#pragma once

// The guest fixture of the transform helpers, bounds tests and query records:
// title data with the lane controls these routines take (replicate controls,
// the rigid transpose, the row merge, the sign and lane masks), distinct
// values at every float constant, and host references that round every
// product and sum to single on its own (the three-lane dot product sums x
// and y first).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "guest/kit/testing/guest_test.h"

namespace corvale::guest::render::testing {

using Vec = std::array<float, 4>;
using Mat = std::array<Vec, 4>;

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Title constants the fixture gives values.
inline constexpr u32 kZero = 0x82000A0C, kOne = 0x82000A10, kHalf = 0x82000A08;
inline constexpr float kZeroValue = 0.0f, kOneValue = 1.0f, kHalfValue = 0.5f;
inline constexpr u32 kFarValue = 0x82003308;      // the ray's stand-in length
inline constexpr u32 kRadiusFloor = 0x8200294C;
inline constexpr u32 kMeanFactor = 0x82003300;
inline constexpr u32 kShortScale = 0x8200387C;
inline constexpr u32 kBoxStartMin = 0x820019CC, kBoxStartMax = 0x82003304, kTriangleMargin = 0x82002404;
inline constexpr u32 kRowDotValue = 0x820019A4, kRowDotTolerance = 0x820023FC;

// Controls.
inline constexpr u32 kSplat[3] = {0x820017E0, 0x820017F0, 0x82001800};
inline constexpr u32 kPointSplat[3] = {0x82001810, 0x82001820, 0x82001830};
inline constexpr u32 kMerge = 0x820017A0, kLaneMask = 0x820017C0, kSignMask = 0x82001780;
inline constexpr u32 kTransposeSecond = 0x820019F0, kTransposeMergeZ = 0x82001A00, kTransposeFirst = 0x82001A10,
                     kTransposeMergeXY = 0x82001A20;

using Control = std::array<u8, 16>;
inline Control Replicate(u32 lane) {
  Control c{};
  for (u32 i = 0; i < 16; ++i) c[i] = static_cast<u8>(4 * lane + i % 4);
  return c;
}
// Words picked from the 32 bytes a || b: word w of the result is word pick[w].
inline Control Words(std::array<u32, 4> pick) {
  Control c{};
  for (u32 w = 0; w < 4; ++w) {
    for (u32 i = 0; i < 4; ++i) c[4 * w + i] = static_cast<u8>(4 * pick[w] + i);
  }
  return c;
}
inline const Control kMergeHigh = Words({0, 4, 1, 5});
inline const Control kMergeLow = Words({2, 6, 3, 7});

inline u32 Bits(float f) { return std::bit_cast<u32>(f); }
inline float Mul(float a, float b) { return static_cast<float>(double{a} * double{b}); }
inline float Sum(float a, float b) { return static_cast<float>(double{a} + double{b}); }
inline float Diff(float a, float b) { return static_cast<float>(double{a} - double{b}); }
inline float Dot3(const Vec& a, const Vec& b) { return Sum(Sum(Mul(a[0], b[0]), Mul(a[1], b[1])), Mul(a[2], b[2])); }
// a + s b lane by lane, the product rounded first.
inline Vec MulAdd(const Vec& a, float s, const Vec& b) {
  return {Sum(a[0], Mul(s, b[0])), Sum(a[1], Mul(s, b[1])), Sum(a[2], Mul(s, b[2])), Sum(a[3], Mul(s, b[3]))};
}

class TransformFixture : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(kZero, kZeroValue);
    env.PutTitle<float>(kOne, kOneValue);
    env.PutTitle<float>(kHalf, kHalfValue);
    env.PutTitle<float>(kFarValue, 4096.0f);
    env.PutTitle<float>(kRadiusFloor, 0.0625f);
    env.PutTitle<float>(kMeanFactor, 1.0f / 3.0f);
    env.PutTitle<float>(kShortScale, 0.1f);
    env.PutTitle<float>(kBoxStartMin, 1e30f);
    env.PutTitle<float>(kBoxStartMax, -1e30f);
    env.PutTitle<float>(kTriangleMargin, 0.01f);
    env.PutTitle<float>(kRowDotValue, -1.0f);
    env.PutTitle<float>(kRowDotTolerance, 1e-3f);
    for (u32 lane = 0; lane < 3; ++lane) {
      PutControl(kSplat[lane], Replicate(lane));
      PutControl(kPointSplat[lane], Replicate(lane));
    }
    PutControl(kMerge, Words({0, 1, 2, 7}));  // x, y, z from the first row, w from the second
    PutControl(kTransposeMergeXY, kMergeHigh);
    PutControl(kTransposeMergeZ, kMergeLow);
    PutControl(kTransposeFirst, kMergeHigh);
    PutControl(kTransposeSecond, kMergeLow);
    for (u32 i = 0; i < 16; ++i) {
      env.PutTitle<u8>(kSignMask + i, i % 4 == 0 && i < 12 ? 0x80 : 0x00);
      env.PutTitle<u8>(kLaneMask + i, i < 12 ? 0xFF : 0x00);
    }
  }
  void PutControl(u32 at, const Control& c) {
    for (u32 i = 0; i < 16; ++i) env.PutTitle<u8>(at + i, c[i]);
  }
  void Put(u32 at, const Vec& v) {
    for (u32 l = 0; l < 4; ++l) g.Write<float>(at + 4 * l, v[l]);
  }
  void Put(u32 at, const Mat& m) {
    for (u32 r = 0; r < 4; ++r) Put(at + 16 * r, m[r]);
  }
  Vec Read(u32 at) const {
    Vec v{};
    for (u32 l = 0; l < 4; ++l) v[l] = g.Read<float>(at + 4 * l);
    return v;
  }
  Mat ReadMat(u32 at) const { return {Read(at), Read(at + 16), Read(at + 32), Read(at + 48)}; }
  void ExpectBits(u32 at, const Vec& want) const {
    for (u32 l = 0; l < 4; ++l) EXPECT_EQ(g.Read<u32>(at + 4 * l), Bits(want[l])) << "lane " << l;
  }
};

}  // namespace corvale::guest::render::testing
