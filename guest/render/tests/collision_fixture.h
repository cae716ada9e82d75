#pragma once
// Title data the collision tests share: the math library's, the zero level and
// the sign mask that negates x, y and z.
#include "guest/kit/testing/guest_environment.h"
#include "guest/math/tests/math_title_data.h"
#include "guest/render/collision_pairs.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render::collision::testing {

inline void PutCollisionTitleData(guest::testing::GuestEnvironment& env) {
  math::testing::PutMathTitleData(env);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(0x82001780 + 4 * i, i < 3 ? 0x80000000u : 0u);
}

}  // namespace corvale::guest::render::collision::testing
