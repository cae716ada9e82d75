#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/physics/physics.h"
#include "guest/core/title_data.h"
#include "guest/objects/title_data.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::objects::physics::testing {

using V4 = std::array<float, 4>;

// Host references: the vector unit's three-lane dot product (products
// rounded, then (p0 + p1) + p2) and a single-precision fused multiply-add.
inline float Dot3(const V4& a, const V4& b) {
  const float p0 = a[0] * b[0], p1 = a[1] * b[1], p2 = a[2] * b[2];
  return (p0 + p1) + p2;
}
inline float Fused(float a, float c, float b) {
  return static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(a), static_cast<double>(c), static_cast<double>(b)));
}

// A guest test with distinct test values at the title constants the
// physics base reads, so that a body reading the wrong one shows.
class PhysicsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    for (const auto& [address, value] : kConstants) env.PutTitle<float>(address, value);
    for (u32 k = 0; k < 3; ++k) {
      for (u32 lane = 0; lane < 4; ++lane) env.PutTitle<float>(title::kWorldAxes[k] + 4 * lane, lane == k ? 1.0f : 0.0f);
    }
  }

  static constexpr std::pair<u32, float> kConstants[] = {
      {title::kNeutral, 0.0f},          {title::kUnit, 1.0f},
      {guest::core::title::kFloatMinusOne, -1.0f},     {guest::core::title::kShapeParameterC, 2.5f},
      {title::kSizeFactor, 1.75f},      {guest::core::title::kWrapHigh, 3.14159274f},
      {guest::objects::title::kSphereFactor, 4.18879032f}, {guest::objects::title::kShapeC1, 8.5f}, {guest::objects::title::kShapeC2, 9.25f},
      {guest::core::title::kFacingThreshold, 0.375f}, {guest::objects::title::kUnpackScaleXy, 0.0625f}, {guest::objects::title::kUnpackScaleZ, 0.03125f},
      {guest::core::title::kShapeInverseMass, 3.25f}, {guest::objects::title::kShapeParameterF, 4.125f},
      {guest::objects::title::kShapeParameterG, 5.5f},  {guest::core::title::kLevelStep, 6.0625f},
      {guest::objects::title::kShapeParameterI, 7.75f},
  };

  u32 Floats(std::initializer_list<float> values) {
    const u32 at = env.Alloc(static_cast<u32>(4 * values.size() + 16));
    u32 p = at;
    for (float v : values) {
      g.Write<float>(p, v);
      p += 4;
    }
    return at;
  }
  u32 Vec(const V4& v) {
    const u32 at = env.Alloc(16);
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
    return at;
  }
  void PutVec(u32 at, const V4& v) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  V4 ReadVec(u32 at) { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}; }
  u32 Matrix(const std::array<V4, 4>& rows) {
    const u32 at = env.Alloc(64);
    for (u32 r = 0; r < 4; ++r) PutVec(at + 16 * r, rows[r]);
    return at;
  }

  // Deterministic test values in [-4, 4) with full mantissas.
  float Next() {
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<double>(seed_ >> 11) / 9007199254740992.0 * 8.0 - 4.0);
  }
  V4 NextVec() { return {Next(), Next(), Next(), Next()}; }
  uint64_t seed_ = 71;

  // Runs a copy routine (destination, source) over a patterned source and a
  // sentinel destination and checks that exactly the byte ranges
  // [begin, end) were copied.
  void ExpectCopiesExactly(u32 routine, u32 size, std::initializer_list<std::pair<u32, u32>> copied) {
    const u32 source = env.Alloc(size), destination = env.Alloc(size);
    for (u32 i = 0; i < size; ++i) g.Write<u8>(source + i, static_cast<u8>(i * 7 + 1));
    std::memset(g.Host(destination), 0xEE, size);
    env.Call(routine, destination, source);
    for (u32 i = 0; i < size; ++i) {
      bool in = false;
      for (const auto& [begin, end] : copied) in = in || (i >= begin && i < end);
      EXPECT_EQ(g.Read<u8>(destination + i), in ? static_cast<u8>(i * 7 + 1) : 0xEE) << "byte " << i;
    }
  }

  u32 Bits(u32 address) { return g.Read<u32>(address); }
  static u32 BitsOf(float v) { return std::bit_cast<u32>(v); }
};

}  // namespace corvale::guest::objects::physics::testing
