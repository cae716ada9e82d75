#pragma once

// Title data of the save area.
#include "guest/kit/routine.h"

namespace corvale::guest::script::save::title {

// The byte that the save/profile op writes: the profile's state.
GUEST_TITLE_DATA(kProfileStateByte, 0x824110B6);

}  // namespace corvale::guest::script::save::title
