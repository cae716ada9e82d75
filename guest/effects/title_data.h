#pragma once

// Title data that the effect definitions and effect runtime reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/routine.h"

namespace corvale::guest::effects::title {

GUEST_TITLE_DATA(kSuspensionNesting, 0x8244DD88);

}  // namespace corvale::guest::effects::title
