#pragma once

#include <cstdint>

namespace qel {

class Clock {
 public:
  // The guest time base: 50 MHz ticks of a monotonic host clock, counted from
  // the start of the process.
  static constexpr uint64_t kGuestTickFrequency = 50'000'000;

  static uint64_t QueryGuestTickCount();
  // Host monotonic time in nanoseconds.
  static uint64_t QueryHostNanoseconds();
};

}  // namespace qel
