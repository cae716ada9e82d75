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

namespace address {
inline constexpr u32 kModeEqualsQuery = 0x8216E780;
inline constexpr u32 kZeroQueryAsFloat = 0x8216EB58;
inline constexpr u32 kZeroQuerySetFlag = 0x8216F190;
inline constexpr u32 kPlatformStateQuery = 0x8216F768;
inline constexpr u32 kQueryObjectMatches = 0x8216F248;
inline constexpr u32 kStateBitQuery = 0x8216F840;
inline constexpr u32 kInverseLerpClamped = 0x82170028;
inline constexpr u32 kFloatRateRecordBUpdate = 0x8216E0A0;
inline constexpr u32 kComputeWrappedAngle = 0x821674D0;
inline constexpr u32 kSetPairSecond = 0x82167A78;
inline constexpr u32 kCopyTwoBlockRecord = 0x82170648;  // (destination, source) -> destination
}  // namespace address

}  // namespace corvale::guest::script
