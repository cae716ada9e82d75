#pragma once

// What the screen-pass tests (quads, volume passes) give every test: the
// title's float constants the passes read, the V2 vector, and a graphics
// device record at kDevice published as the current device.

#include "guest/console/graphics_library.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/render/render_context.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::render::testing {

inline constexpr u32 kDevice = 0x40100000;
inline constexpr float kKH = 0.5f, kKL = 0.25f;

inline void SetUpScreenPassTitleAndDevice(guest::testing::GuestEnvironment& env) {
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kFloatHalf, kKH);
  env.PutTitle<float>(guest::core::title::kDepthBias1, kKL);
  for (u32 i = 0; i < 4; ++i) env.PutTitle<u32>(guest::core::title::kScreenVectorValue + 4 * i, 0x3F000000 + i);
  env.g().Write<u32>(guest::core::title::kGraphicsDevice, kDevice);
  console::gfx::InitializeDeviceRecord(env.g(), kDevice);
}

}  // namespace corvale::guest::render::testing
