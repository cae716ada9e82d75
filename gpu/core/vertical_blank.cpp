/*
 * Run alternates Pass with a sleep of the length Pass returns. last_ holds the tick the latest
 * blank counts from and advances by whole periods, so a late wake does not shift the cadence.
 */
#include "gpu/core/vertical_blank.h"

#include <algorithm>
#include <chrono>

#include "runtime/base/clock.h"
#include "runtime/base/platform.h"

namespace qel::gpu {

GuestTimeSource GuestTimeSource::Host() {
  return {[] { return Clock::QueryGuestTickCount(); }, Clock::kGuestTickFrequency,
          [](uint64_t us) { platform::SleepFor(std::chrono::microseconds(us)); }};
}

// The time source is kept by reference and must outlive the timer.
VerticalBlankTimer::VerticalBlankTimer(const GuestTimeSource& time, float title_refresh_rate)
    : time_(time),
      refresh_(std::max(static_cast<double>(title_refresh_rate), 1.0)),
      frequency_(time.tick_frequency),
      millisecond_period_(std::max<uint64_t>(time.tick_frequency / 1000, 1)),
      ns_per_tick_(1e9 / static_cast<double>(time.tick_frequency)),
      last_(time.tick_count()) {}

uint64_t VerticalBlankTimer::PeriodTicks(const GraphicsSettings* host) const {
  if (host && !host->vsync.load(std::memory_order_relaxed)) return millisecond_period_;
  double rate = host ? host->rate_hz.load(std::memory_order_relaxed) : 0.0;
  rate = rate > 0.0 ? std::clamp(rate, 1.0, 1000.0) : refresh_;
  return std::max<uint64_t>(static_cast<uint64_t>(static_cast<double>(frequency_) / rate), 1);
}

uint64_t VerticalBlankTimer::Pass(const GraphicsSettings* host, const std::atomic<bool>& running,
                                  const std::function<void()>& raise) {
  const uint64_t period = PeriodTicks(host);
  if (period != previous_period_ && previous_period_ != 0) {
    const uint64_t now = time_.tick_count();
    // After a period change, at most one blank is left due, so switching to a shorter period does
    // not set off a burst.
    if (now - last_ > period) last_ = now - period;
  }
  previous_period_ = period;

  const uint64_t now = time_.tick_count();
  for (int i = 0; i < kMaxCatchUp; ++i) {
    if (!running.load(std::memory_order_acquire) || now - last_ < period) break;
    raise();
    last_ += period;
  }
  // Still being due after the catch-up means a backlog: at period 100 and 1000 ticks behind, four
  // blanks are raised and the other 600 ticks dropped.
  if (running.load(std::memory_order_acquire) && now - last_ >= period) last_ = now;

  const uint64_t current = time_.tick_count();
  const uint64_t next = last_ + period;
  const uint64_t remaining_ticks = next > current ? next - current : 0;
  // The cap bounds how long a change of settings or a cleared running flag can go unnoticed.
  const double ns = std::min(static_cast<double>(remaining_ticks) * ns_per_tick_, static_cast<double>(kMaxSleepNs));
  return static_cast<uint64_t>(ns) / 1000;
}

void VerticalBlankTimer::Run(const std::function<const GraphicsSettings*()>& host, const std::atomic<bool>& running,
                             const std::function<void()>& raise) {
  while (running.load(std::memory_order_acquire)) {
    const uint64_t us = Pass(host(), running, raise);
    time_.sleep(us);
  }
}

}  // namespace qel::gpu
