#pragma once

// Title data that the static initialisers reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/routine.h"

namespace corvale::guest::init::title {

GUEST_TITLE_DATA(kStartupTickCount, 0x8243E478);

}  // namespace corvale::guest::init::title
