#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::init {

// The tick base of the game clock, set once at start-up: the performance
// counter now (u64 at 0x8243E478) and the tick period (f64 at 0x8243E4B0),
// the title's constant at 0x82000C98 divided by the counter frequency, which
// the caller passes (the platform's frequency query has no guest address
// here). A frequency of 0 leaves the period 0 rather than infinite.
void InitTickBase(Guest& g, u64 counter_frequency);

}  // namespace corvale::guest::init
