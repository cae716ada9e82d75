#pragma once

// The frame-rate, present-interval and frame-statistics hooks: corvale.fps
// chooses the title's frame-rate mode and its device's presentation
// interval, and corvale.log_frame_stats writes the frame statistics to the
// log at most once a second.

#include <cstdint>

#include "guest/kit/kit.h"
#include "runtime/app/systems.h"

namespace corvale {

// Host override of the title's ApplyFrameRate: forces the frame-rate
// record's rate selector from corvale.fps (1 for 60, else 0), runs the
// title's routine and logs the result.
void ApplyFrameRateHook(guest::PPCContext& ctx, guest::u8* base);

// Hook site in the title's graphics-device start-up: `interval` is the slot
// of the guest register that holds the presentation interval the title
// chose; it is replaced by 1 for corvale.fps 60, else 2.
void PresentIntervalHook(uint64_t* interval);
// Sets PresentIntervalHook as the routine of the present_interval hook site
// (after the title's hook sites are installed).
void InstallPresentIntervalSite();

// Host override of the title's frame end: runs it, then, with
// corvale.log_frame_stats on, writes one statistics line at most once a
// second.
void FrameStatsTick(guest::PPCContext& ctx, guest::u8* base);

// The graphics system whose frame statistics the lines report. Set once
// before the title runs.
void SetFrameStatsGraphics(qel::gpu::IGraphicsSystem* graphics);

namespace detail {
// The statistics step of FrameStatsTick, after the frame end, with the
// setting on: at most one line a second, whichever guest threads get here.
void WriteFrameStats(guest::PPCContext& ctx, guest::u8* base);

// The steady clock in nanoseconds that the statistics are spaced by, and the
// last line's time. For tests, which put in a clock of their own and start
// over.
using FrameStatsClock = int64_t (*)();
FrameStatsClock SetFrameStatsClock(FrameStatsClock clock);
void ResetFrameStats();
}  // namespace detail

namespace globals {
inline constexpr guest::u32 kScaledTicksPerFrame = 0x824FA83C;  // u32
// The platform device's present interval, at this offset in the device.
inline constexpr guest::u32 kDevicePresentInterval = 0x351C;
}  // namespace globals

}  // namespace corvale
