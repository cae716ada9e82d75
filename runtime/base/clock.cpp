/*
 * Reads host and guest time from steady_clock, so setting the wall clock moves neither.
 */
#include "runtime/base/clock.h"

#include <chrono>

namespace qel {
namespace {

const std::chrono::steady_clock::time_point g_epoch = std::chrono::steady_clock::now();

}  // namespace

uint64_t Clock::QueryHostNanoseconds() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

uint64_t Clock::QueryGuestTickCount() {
  // Dividing the nanoseconds since g_epoch by 20 drops the remainder: 59 ns gives 2 ticks.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - g_epoch).count();
  // 50 MHz: one tick every 20 ns.
  return static_cast<uint64_t>(elapsed) / (1'000'000'000 / kGuestTickFrequency);
}

}  // namespace qel
