/*
 * Reads nanoseconds through an atomic function pointer that starts at the steady clock, so a test
 * can swap the time source while other threads read it.
 */
#include "title/hooks/monotonic_clock.h"

#include <atomic>
#include <chrono>

namespace corvale {

namespace {
int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::atomic<MonotonicClock> g_clock{&SteadyNs};
}  // namespace

int64_t MonotonicNs() { return g_clock.load(std::memory_order_relaxed)(); }

void SetMonotonicClockForTesting(MonotonicClock clock) { g_clock.store(clock != nullptr ? clock : &SteadyNs); }

}  // namespace corvale
