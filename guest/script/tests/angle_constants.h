#pragma once

// Test values of the title constants that the camera routines and the
// followers read: a range of -180 to 180 with a turn of 360, pitch limits of
// -80 and 80, a quarter second per tick, 1 and 0 as the rate numerator and
// the neutral value.
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/services/camera.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::testing {

inline void PutAngleConstants(guest::testing::GuestEnvironment& env) {
  env.PutTitle<float>(guest::core::title::kMathConstHeadingThreshold, -180.0f);
  env.PutTitle<float>(guest::script::title::kHeadingWrapHigh, 180.0f);
  env.PutTitle<float>(guest::core::title::kMathConstHeadingWrap, 360.0f);
  env.PutTitle<float>(guest::script::title::kLowestPitch, -80.0f);
  env.PutTitle<float>(guest::script::title::kHighestPitch, 80.0f);
  env.PutTitle<float>(guest::core::title::kTickScale, 0.25f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
}

}  // namespace corvale::guest::script::testing
