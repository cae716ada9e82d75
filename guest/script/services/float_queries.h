#pragma once

#include "guest/kit/kit.h"

// Float-valued routines of the script layer: state-bit queries, the clamped
// inverse interpolation, the rate records, small setters and record copies.
namespace corvale::guest::script {

float ModeEqualsQuery(Guest& g, u32 element);
float ZeroQueryAsFloat(Guest& g, u32 element);
void ZeroQuerySetFlag(Guest& g, u32 element, float value);
float PlatformStateQuery(Guest& g, u32 element);
float QueryObjectMatches(Guest& g, u32 element);
float StateBitQuery(Guest& g, u32 selector, u32 spec);
float InverseLerpClamped(Guest& g, float x, float low, float high);
void FloatRateRecordUpdate(Guest& g, u32 record, float value, s32 ticks);
void FloatRateRecordBUpdate(Guest& g, u32 record, u32 unused, s32 ticks, float value);
float ComputeWrappedAngle(Guest& g, u32 record);
void SetPairSecond(Guest& g, u32 object, float value);
void SetThreeColours(Guest& g, u32 object, u32 c0, u32 c1, u32 c2);
void CopyCameraSubRecord(Guest& g, u32 destination, u32 source);
u32 CopyTwoBlockRecord(Guest& g, u32 destination, u32 source);

}  // namespace corvale::guest::script
