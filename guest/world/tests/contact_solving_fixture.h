#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <initializer_list>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/world/contact_solving.h"
#include "guest/world/world.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "runtime/base/fused_multiply_add.h"

// What the contact store and solver tests share: host references of the
// vector unit's arithmetic, vectors in guest memory and the title values.
namespace corvale::guest::world::testing {

using V4 = std::array<float, 4>;

// The vector unit's three-lane dot product: products rounded, then
// (p0 + p1) + p2.
inline float Dot3(const V4& a, const V4& b) {
  const float p0 = a[0] * b[0], p1 = a[1] * b[1], p2 = a[2] * b[2];
  return (p0 + p1) + p2;
}
// a x b, each product and difference rounded.
inline V4 Cross(const V4& a, const V4& b) {
  const auto d = [](float p, float q, float r, float s) {
    const float left = p * q, right = r * s;
    return left - right;
  };
  return {d(a[1], b[2], a[2], b[1]), d(a[2], b[0], a[0], b[2]), d(a[0], b[1], a[1], b[0]), 0.0f};
}
inline V4 LaneMul(const V4& a, const V4& b) { return {a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]}; }
// e * gain + old, fused and rounded once to single.
inline float Fused(float e, float gain, float old) {
  return static_cast<float>(qel::FusedMultiplyAdd(static_cast<double>(e), static_cast<double>(gain), static_cast<double>(old)));
}
inline u32 Bits(float f) { return std::bit_cast<u32>(f); }

class ContactSolvingTest : public guest::testing::GuestTest {
 public:
  static constexpr float kEpsilon = 0.0625f, kMagnitudeLimit = 100.0f, kAngleLimit = 90.0f,
                         kNormalTolerance = 0.5f;

 protected:

  void SetUp() override {
    math::testing::PutMathTitleData(env);
    math::testing::BindMathRuntimeFakes(env);
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    env.PutTitle<float>(guest::core::title::kMathConstTolerance, kEpsilon);
    env.PutTitle<float>(guest::core::title::kFlatDamping, kMagnitudeLimit);
    env.PutTitle<float>(guest::core::title::kCubeAngle, kAngleLimit);
    env.PutTitle<float>(guest::core::title::kFacingThreshold, kNormalTolerance);
  }

  void PutVec(u32 at, const V4& v) {
    for (u32 i = 0; i < 4; ++i) g.Write<float>(at + 4 * i, v[i]);
  }
  V4 ReadVec(u32 at) { return {g.Read<float>(at), g.Read<float>(at + 4), g.Read<float>(at + 8), g.Read<float>(at + 12)}; }
  u32 Vec(const V4& v) {
    const u32 at = env.Alloc(16);
    PutVec(at, v);
    return at;
  }
  u32 Words(std::initializer_list<u32> words) {
    const u32 at = env.Alloc(static_cast<u32>(4 * words.size() + 4));
    u32 p = at;
    for (const u32 w : words) {
      g.Write<u32>(p, w);
      p += 4;
    }
    return at;
  }
  // An object whose virtual table is a fresh run of `slots` words; slot k can
  // then be set with SetSlot.
  u32 ObjectWithTable(u32 size, u32 slots) {
    const u32 object = env.Alloc(size);
    g.Write<u32>(object, env.Alloc(4 * slots));
    return object;
  }
  void SetSlot(u32 object, u32 slot, u32 target) { g.Write<u32>(g.Read<u32>(object) + 4 * slot, target); }
};

}  // namespace corvale::guest::world::testing
