#pragma once

#include "guest/kit/kit.h"

// The title's frame rate: the frame-rate record's rate selector decides the
// time-base ticks of one frame and the frame period, which the frame pacing
// reads.
namespace corvale::guest::objects {

// The frame-rate record; only the rate selector is read.
struct FrameRateRecord {
  be<u32> unknown_0[4];
  be<u32> rate_selector;  // 1: 60 frames a second; anything else: 30
};
GUEST_OFFSET(FrameRateRecord, rate_selector, 16);

// Sets TicksPerFrame and FramePeriod from the record's rate selector.
void ApplyFrameRate(Guest& g, Ptr<FrameRateRecord> record);

namespace title {
inline constexpr u32 kTimebaseFrequency = 0x82000980;  // s32, time-base ticks a second
inline constexpr u32 kFramePeriod30 = 0x82001E50;      // f64 seconds
inline constexpr u32 kFramePeriod60 = 0x82001E58;      // f64 seconds
}  // namespace title

namespace globals {
inline constexpr u32 kTicksPerFrame = 0x824B4C40;  // u32
inline constexpr u32 kFramePeriod = 0x824114A8;    // f64 seconds
}  // namespace globals

namespace address {
inline constexpr u32 kApplyFrameRate = 0x820A19F0;
}  // namespace address

}  // namespace corvale::guest::objects
