/*
 * Lets corvale.fps steer the title's frame rate and logs frame statistics from inside the guest's
 * own frame loop. Both overrides run the title's routine through RunBody: the rate override stores
 * its selector before the body, the frame-end override does its work after it. The statistics step
 * shares three atomics, the graphics system, the clock and the time of the last line, since
 * several guest threads can end a frame. The settings are read again on each call.
 */
#include "title/frame_hooks.h"

#include <atomic>
#include <chrono>
#include <limits>

#include "guest/kit/hook_sites.h"
#include "guest/objects/frame_rate.h"
#include "guest/platform/frame_end.h"
#include "runtime/base/log.h"
#include "title/corvale_settings.h"
#include "guest/core/title_data.h"

namespace corvale {

namespace {

using guest::Guest;
using guest::u32;

int64_t SteadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kStatsSpacing = 1'000'000'000;
// The last line's time before the first statistics pass.
constexpr int64_t kNoLineYet = std::numeric_limits<int64_t>::min();

std::atomic<qel::gpu::IGraphicsSystem*> g_graphics{nullptr};
std::atomic<detail::FrameStatsClock> g_clock{&SteadyNanoseconds};
// Read and written by every guest thread that ends a frame.
std::atomic<int64_t> g_last_line{kNoLineYet};

// A value other than 60 counts as the lower rate: selector 0 and interval 2.
bool SixtyFramesASecond() { return GetSettings().fps.Get() == 60; }

}  // namespace

void ApplyFrameRateHook(guest::PPCContext& ctx, guest::u8* base) {
  Guest g(ctx, base);
  // The record's address arrives in r3 and is taken before the body runs, which is free to
  // overwrite that register.
  const u32 record = ctx.r3.u32;
  const u32 selector_address = record + static_cast<u32>(offsetof(guest::objects::FrameRateRecord, rate_selector));
  const u32 old_selector = g.Read<u32>(selector_address);
  const int32_t selector = SixtyFramesASecond() ? 1 : 0;
  g.Write<u32>(selector_address, static_cast<u32>(selector));
  guest::RunBody<guest::objects::ApplyFrameRate>(ctx, base);
  if (qel::log::Core().IsEnabled(qel::log::kInfo)) {
    // Read after the body, so the line shows what the title's routine left behind.
    const u32 ticks = g.Read<u32>(::corvale::guest::core::title::kTicksPerFrame);
    const double period = std::bit_cast<double>(g.Read<guest::u64>(::corvale::guest::core::title::kFramePeriod));
    qel::log::Write(qel::log::Core(), qel::log::kInfo, "corvale: ApplyFrameRate field_10 {} -> {}, ticks/frame {}, period {:.7f}",
                    old_selector, selector, ticks, period);
  }
}
HOST_OVERRIDE(0x820A19F0, ApplyFrameRateHook);

void PresentIntervalHook(uint64_t* interval) {
  // The slot is a whole 64-bit register: the log shows its low half, while the store below
  // replaces all of it.
  const auto old_interval = static_cast<uint32_t>(*interval);
  *interval = SixtyFramesASecond() ? 1 : 2;
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "corvale: PresentationInterval {} -> {} (corvale.fps={})", old_interval,
          static_cast<uint32_t>(*interval), GetSettings().fps.Get());
}

void InstallPresentIntervalSite() {
  guest::SetHookSiteRoutine(guest::HookSiteName::kPresentInterval,
                            [](guest::PPCContext&, guest::u8*, guest::u64* interval) { PresentIntervalHook(interval); });
}

void FrameStatsTick(guest::PPCContext& ctx, guest::u8* base) {
  guest::RunBody<guest::platform::FrameEnd>(ctx, base);
  if (!GetSettings().log_frame_stats.Get()) return;
  detail::WriteFrameStats(ctx, base);
}
HOST_OVERRIDE(0x820E3DC0, FrameStatsTick);

void detail::WriteFrameStats(guest::PPCContext& ctx, guest::u8* base) {
  const detail::FrameStatsClock clock = g_clock.load(std::memory_order_relaxed);
  int64_t last = g_last_line.load(std::memory_order_relaxed);
  if (last == kNoLineYet) {
    // The first pass starts the one-second window; of threads racing here
    // only one sets it.
    int64_t expected = kNoLineYet;
    g_last_line.compare_exchange_strong(expected, clock(), std::memory_order_relaxed);
    // Loading again gives the winner's time, whether this thread won or lost the exchange.
    last = g_last_line.load(std::memory_order_relaxed);
  }
  const int64_t now = clock();
  // The start value must be gone by here, as subtracting the smallest int64 from a positive time
  // overflows. With a last line at 5.0 s, 5.9 s returns and 6.0 s goes on.
  if (now - last < kStatsSpacing) return;
  // One thread writes the line of this second: the one that moves the time.
  if (!g_last_line.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;

  Guest g(ctx, base);
  const u32 device = g.Read<u32>(::corvale::guest::core::title::kGraphicsDevice);
  // While the guest has no device its pointer is 0, and the line reports interval 0.
  const u32 interval = device != 0 ? g.Read<u32>(device + globals::kDevicePresentInterval) : 0;
  qel::gpu::FrameStats stats{};
  // This acquire pairs with the release in SetFrameStatsGraphics, so the object's set-up is
  // visible here.
  if (qel::gpu::IGraphicsSystem* graphics = g_graphics.load(std::memory_order_acquire)) stats = graphics->GetFrameStats();
  if (!qel::log::Core().IsEnabled(qel::log::kInfo)) return;
  qel::log::Write(qel::log::Core(), qel::log::kInfo,
                  "corvale: stats ticks/frame {} scaled {} interval {} fps {:.0f} frame_ms {:.2f}",
                  g.Read<u32>(::corvale::guest::core::title::kTicksPerFrame), g.Read<u32>(globals::kScaledTicksPerFrame),
                  interval, stats.fps, stats.frame_time_ms);
}

void SetFrameStatsGraphics(qel::gpu::IGraphicsSystem* graphics) {
  g_graphics.store(graphics, std::memory_order_release);
}

namespace detail {

FrameStatsClock SetFrameStatsClock(FrameStatsClock clock) {
  // Null brings back the steady clock; the former clock is returned so that a caller can restore
  // it.
  return g_clock.exchange(clock ? clock : &SteadyNanoseconds);
}

void ResetFrameStats() { g_last_line.store(kNoLineYet); }

}  // namespace detail
}  // namespace corvale
