#pragma once

#include <numbers>

#include "guest/kit/testing/guest_environment.h"

// Test values of the title data that the math library reads, and stand-ins
// for the routines of other areas that it calls.
namespace corvale::guest::math::testing {

// The test angle unit is the degree.
inline constexpr float kAngleFactor = static_cast<float>(std::numbers::pi / 180.0);
inline constexpr float kInvAngleFactor = static_cast<float>(180.0 / std::numbers::pi);
// Headings not above 0 get 360 added: the range is (0, 360].
inline constexpr float kHeadingThreshold = 0.0f;
inline constexpr float kHeadingWrap = 360.0f;
inline constexpr float kEpsilon = 1e-6f;
inline constexpr float kTolerance = 1e-4f;
inline constexpr float kAxisTolerance = 1e-4f;
inline constexpr float kApproachTriangle = 1e-4f;
inline constexpr float kBackFaceLimit = -1e-6f;
inline constexpr float kPoleAngle = 90.0f;
inline constexpr float kAxisAngleFactor = 2.0f;
inline constexpr float kBoxEmptyMin = 1e30f;
inline constexpr float kBoxEmptyMax = -1e30f;
inline constexpr float kFarDistance = 1e5f;
// Powers of two keep the colour blends exact.
inline constexpr float kByteToUnit = 1.0f / 256.0f;
inline constexpr float kUnitToByte = 256.0f;
inline constexpr float kRandomAngleScale = static_cast<float>(360.0 / 4294967296.0);

// The corner pairs of the box edge table: the edges along z, y and x.
inline constexpr int kBoxEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                         {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// Puts every constant, vector, permute control and table that the library
// reads at its address. The cross-product controls make X(a, b) = b x a.
void PutMathTitleData(guest::testing::GuestEnvironment& env);

// Binds the C runtime's sine, cosine, arc sine, arc cosine and atan2 as the
// host functions at their guest addresses. The smallest-non-negative-root
// routine the swept-sphere queries call is the script block's own body, so
// tests of the library link guest_script.
void BindMathRuntimeFakes(guest::testing::GuestEnvironment& env);

// The smallest non-negative root of a t^2 + b t + c = 0 worked out on the
// host from the library's quadratic solver, without the script block's body:
// whether there is one, and the root (the zero constant when there is none).
u8 SmallestRootOracle(Guest& g, float a, float b, float c, float& root);

}  // namespace corvale::guest::math::testing
