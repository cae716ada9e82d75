#pragma once

// Title data of the follower and placement routines.

#include "guest/kit/routine.h"

namespace corvale::guest::script::placement::title {

GUEST_TITLE_DATA(kClass225Vtable, 0x8200F268);
GUEST_TITLE_DATA(kClass306Vtable, 0x8200F308);

// The three permute controls that spread an offset vector over the rows of
// a matrix (the offset times the matrix's rotation).
GUEST_TITLE_DATA(kOffsetSpreadX, 0x820087D0);
GUEST_TITLE_DATA(kOffsetSpreadY, 0x820087E0);
GUEST_TITLE_DATA(kOffsetSpreadZ, 0x820087F0);

}  // namespace corvale::guest::script::placement::title
