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

}  // namespace corvale::guest::objects
