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

}  // namespace corvale::guest::script
