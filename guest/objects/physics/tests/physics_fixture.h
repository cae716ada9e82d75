#pragma once

#include <bit>
#include <cstring>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/physics/physics.h"

namespace corvale::guest::objects::physics::testing {

// A guest test with distinct test values at the title constants the
// physics base reads, so that a body reading the wrong one shows.
class PhysicsTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    for (const auto& [address, value] : kConstants) env.PutTitle<float>(address, value);
  }

  static constexpr std::pair<u32, float> kConstants[] = {
      {title::kNeutral, 0.0f},          {title::kUnit, 1.0f},
      {title::kShapeRadius, 0.75f},     {title::kShapeParameterC, 2.5f},
      {title::kShapeInverseMass, 3.25f}, {title::kShapeParameterF, 4.125f},
      {title::kShapeParameterG, 5.5f},  {title::kShapeParameterH, 6.0625f},
      {title::kShapeParameterI, 7.75f},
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
  u32 Bits(u32 address) { return g.Read<u32>(address); }
  static u32 BitsOf(float v) { return std::bit_cast<u32>(v); }
};

}  // namespace corvale::guest::objects::physics::testing
