#pragma once

// Title data that the static initialisers reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/routine.h"

namespace corvale::guest::init::title {

GUEST_TITLE_DATA(kStartupTickCount, 0x8243E478);

// Start-up registration rows: Class572's type cache word and texts.
GUEST_TITLE_DATA(kClass572Type, 0x824FE778);
GUEST_TITLE_DATA(kClass572Name, 0x8200ADA4);
GUEST_TITLE_DATA(kClass572Sort, 0x8200AD90);
// Memory pools that the static initialisers build in place and no other
// folder names (their arena words, +40, are their users'): MemoryPool3,
// MemoryPool5, MemoryPool6, MemoryPool7, MemoryPool8.
GUEST_TITLE_DATA(kInputPool, 0x824B7768);
GUEST_TITLE_DATA(kObjectPool, 0x824B8804);
GUEST_TITLE_DATA(kLinkPool, 0x824B9450);
GUEST_TITLE_DATA(kRegistryPool, 0x82452124);
GUEST_TITLE_DATA(kHubPool, 0x824BAA4C);

}  // namespace corvale::guest::init::title
