#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// The title's per-frame input update (time step, two flags), whose place the
// host's keyboard-and-mouse override takes; it runs this body. Nothing is
// updated until the input area is translated.
void UpdateInput(Guest& g, float time_step, u32 flag_a, u32 flag_b);

namespace address {
inline constexpr u32 kUpdateInput = 0x821116B0;
}  // namespace address

}  // namespace corvale::guest::input
