#pragma once

// The vertical-blank cadence of the "GPU VSync" thread, in guest clock ticks:
// one blank per period of the title's refresh rate (or the host's rate, or
// every millisecond with host vertical sync off), at most four caught up per
// wake, a larger backlog dropped.

#include <atomic>
#include <cstdint>
#include <functional>

#include "runtime/app/graphics_system.h"

namespace qel::gpu {

// The guest clock and the sleep the thread paces itself with; tests pass fakes.
struct GuestTimeSource {
  std::function<uint64_t()> tick_count;
  uint64_t tick_frequency = 0;
  std::function<void(uint64_t microseconds)> sleep;

  // The runtime's guest clock and a host sleep.
  static GuestTimeSource Host();
};

class VerticalBlankTimer {
 public:
  static constexpr int kMaxCatchUp = 4;
  static constexpr uint64_t kMaxSleepNs = 50'000'000;

  VerticalBlankTimer(const GuestTimeSource& time, float title_refresh_rate);

  // The period in ticks for the host settings (null: none) at this moment.
  uint64_t PeriodTicks(const GraphicsSettings* host) const;
  // One pass: raises the blanks that are due (while `running` holds) and
  // returns how long to sleep, in microseconds.
  uint64_t Pass(const GraphicsSettings* host, const std::atomic<bool>& running, const std::function<void()>& raise);
  // Passes and sleeps until `running` is cleared.
  void Run(const std::function<const GraphicsSettings*()>& host, const std::atomic<bool>& running,
           const std::function<void()>& raise);

  uint64_t last_tick() const { return last_; }

 private:
  const GuestTimeSource& time_;
  double refresh_;
  uint64_t frequency_;
  uint64_t millisecond_period_;
  double ns_per_tick_;
  uint64_t last_;
  uint64_t previous_period_ = 0;
};

}  // namespace qel::gpu
