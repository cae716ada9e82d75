#pragma once

// The monotonic clock the title hooks time their work with, in nanoseconds.

#include <cstdint>

namespace corvale {

int64_t MonotonicNs();

// Tests set a clock of their own (null: the steady clock again).
using MonotonicClock = int64_t (*)();
void SetMonotonicClockForTesting(MonotonicClock clock);

}  // namespace corvale
