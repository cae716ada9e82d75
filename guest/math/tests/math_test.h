#pragma once

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/records.h"
#include "guest/math/routines.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/math/title_data.h"

namespace corvale::guest::math::testing {

using Vec4 = std::array<float, 4>;
using Vec3 = std::array<float, 3>;

inline u32 Bits(float f) { return std::bit_cast<u32>(f); }

// A guest test with the library's title data and the runtime stand-ins in
// place, and helpers to put and read vectors and matrices.
class MathTest : public guest::testing::GuestTest {
 protected:
  MathTest() {
    PutMathTitleData(env);
    BindMathRuntimeFakes(env);
  }

  // A fresh 16-byte aligned vector, matrix or record in scratch memory.
  u32 Vector(float x, float y, float z, float w = 0.0f) {
    const u32 a = env.Alloc(16);
    WriteVector(a, {x, y, z, w});
    return a;
  }
  u32 Vector(const Vec4& v) { return Vector(v[0], v[1], v[2], v[3]); }
  u32 Matrix(std::initializer_list<Vec4> rows) {
    const u32 a = env.Alloc(64);
    u32 r = 0;
    for (const Vec4& row : rows) WriteVector(a + 16 * r++, row);
    return a;
  }
  u32 Identity() { return Matrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}); }
  // Scratch filled with a marker pattern, so untouched words show.
  u32 Scratch(u32 size, u32 marker = 0x7F7F7F7F) {
    const u32 a = env.Alloc(size);
    for (u32 i = 0; i < size; i += 4) g.Write<u32>(a + i, marker);
    return a;
  }
  u32 Box(const Vec3& min, const Vec3& max) {
    const u32 a = env.Alloc(32);
    WriteVector(a, {min[0], min[1], min[2], 0});
    WriteVector(a + 16, {max[0], max[1], max[2], 0});
    return a;
  }
  u32 Ray(const Vec3& origin, const Vec3& direction, float length) {
    const u32 a = env.Alloc(48);
    WriteVector(a, {origin[0], origin[1], origin[2], 1});
    WriteVector(a + 16, {direction[0], direction[1], direction[2], 0});
    g.Write<float>(a + 32, length);
    return a;
  }

  void WriteVector(u32 a, const Vec4& v) {
    for (u32 k = 0; k < 4; ++k) g.Write<float>(a + 4 * k, v[k]);
  }
  Vec4 ReadVector(u32 a) { return {F(a), F(a + 4), F(a + 8), F(a + 12)}; }
  Vec3 ReadXyz(u32 a) { return {F(a), F(a + 4), F(a + 8)}; }
  float F(u32 a) { return g.Read<float>(a); }
  u32 W(u32 a) { return g.Read<u32>(a); }
};

// Matchers for vectors read back from guest memory.
MATCHER_P(XyzNear, expected, "") {
  for (unsigned k = 0; k < 3; ++k) {
    if (!(std::fabs(arg[k] - expected[k]) <= 1e-5f)) {
      *result_listener << "element " << k << " is " << arg[k];
      return false;
    }
  }
  return true;
}
MATCHER_P(VecNear, expected, "") {
  for (unsigned k = 0; k < 4; ++k) {
    if (!(std::fabs(arg[k] - expected[k]) <= 1e-5f)) {
      *result_listener << "element " << k << " is " << arg[k];
      return false;
    }
  }
  return true;
}

}  // namespace corvale::guest::math::testing
