#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// The title's per-frame input update, whose place the host's
// keyboard-and-mouse override takes; it runs this body. Advances the input
// clock by `ticks` (modulo 2^32), then updates the pads, the auxiliary table
// and the keyboard table, in that order, with the same three arguments.
void UpdateInput(Guest& g, u32 ticks, u32 refresh, u32 accumulate);

}  // namespace corvale::guest::input
