#pragma once

// Test values of the title constants that the camera routines and the
// followers read: a range of -180 to 180 with a turn of 360, pitch limits of
// -80 and 80, a quarter second per tick, 1 and 0 as the rate numerator and
// the neutral value.
#include "guest/kit/testing/guest_environment.h"
#include "guest/script/services/camera.h"

namespace corvale::guest::script::testing {

inline void PutAngleConstants(guest::testing::GuestEnvironment& env) {
  namespace t = camera_title;
  env.PutTitle<float>(t::kWrapLow, -180.0f);
  env.PutTitle<float>(t::kWrapHigh, 180.0f);
  env.PutTitle<float>(t::kTurn, 360.0f);
  env.PutTitle<float>(t::kLowestPitch, -80.0f);
  env.PutTitle<float>(t::kHighestPitch, 80.0f);
  env.PutTitle<float>(t::kSecondsPerTick, 0.25f);
  env.PutTitle<float>(t::kRateNumerator, 1.0f);
  env.PutTitle<float>(t::kNeutral, 0.0f);
}

}  // namespace corvale::guest::script::testing
