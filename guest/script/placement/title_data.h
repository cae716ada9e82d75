#pragma once

// Title data of the follower and placement routines.

#include "guest/kit/routine.h"

namespace corvale::guest::script::placement::title {

GUEST_TITLE_DATA(kClass225Vtable, 0x8200F268);
GUEST_TITLE_DATA(kClass306Vtable, 0x8200F308);

}  // namespace corvale::guest::script::placement::title
