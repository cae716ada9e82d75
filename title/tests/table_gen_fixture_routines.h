#pragma once

// The typed declaration that the table generator's fixture calls.
#include "guest/kit/routine.h"

namespace fixture::routine {
GUEST_ROUTINE(FixtureMissing, 0x82300040, ::corvale::guest::u32(::corvale::guest::u32));
}  // namespace fixture::routine
