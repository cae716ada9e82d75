#pragma once

// Title data that the console's platform libraries reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/routine.h"

namespace corvale::guest::console::title {

GUEST_TITLE_DATA(kLogarithmBaseFactor, 0x82041250);

}  // namespace corvale::guest::console::title
