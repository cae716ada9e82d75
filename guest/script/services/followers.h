#pragma once

#include "guest/kit/kit.h"

// Values that follow targets, the speed tracker and the rate transition.
namespace corvale::guest::script {

void StepFloatFollower(Guest& g, u32 record, float step, float rate);
void StepAngleFollower(Guest& g, u32 record, float step, float rate);
void LerpAnglesUnwrapped(Guest& g, u32 unused, u32 current, u32 target, u32 state, u32 out, float fraction);
void StepVectorSeeker(Guest& g, u32 object, float step, float rate);
void UpdateSpeedTracker(Guest& g, u32 object, u32 position, s32 count);
void BeginRateTransition(Guest& g, u32 object, u32 key, s32 count);

// The rate record that a transition restarts, and its key (+4 the previous one).
inline constexpr u32 kRateTransitionRecord = 3704;
inline constexpr u32 kRateTransitionKey = 3728;

namespace address {
inline constexpr u32 kStepFloatFollower = 0x82171B28;
inline constexpr u32 kStepAngleFollower = 0x82172020;
inline constexpr u32 kLerpAnglesUnwrapped = 0x821724F8;
inline constexpr u32 kStepVectorSeeker = 0x82171D60;
inline constexpr u32 kUpdateSpeedTracker = 0x82171CD0;
inline constexpr u32 kBeginRateTransition = 0x82171068;
}  // namespace address

}  // namespace corvale::guest::script
