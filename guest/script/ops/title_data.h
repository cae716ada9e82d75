#pragma once

// Title data that the script op classes of this folder read.
#include "guest/kit/routine.h"

namespace corvale::guest::script::ops::title {

// The system op's description header (a format taking one text) and the
// launch target that leaving the game hands to the platform.
GUEST_TITLE_DATA(kSystemOpHeader, 0x8200AE3C);
GUEST_TITLE_DATA(kLaunchTarget, 0x8200CFB0);

}  // namespace corvale::guest::script::ops::title
