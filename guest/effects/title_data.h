#pragma once

// Title data that the effect definitions and effect runtime reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/routine.h"

namespace corvale::guest::effects::title {

GUEST_TITLE_DATA(kSuspensionNesting, 0x8244DD88);

// The view projection from a pair of extents, and the marker list.
GUEST_TITLE_DATA(kExtentProjectionBase, 0x820065CC);
GUEST_TITLE_DATA(kMarkerHalfSize, 0x82003E88);
GUEST_TITLE_DATA(kMarkerOffset, 0x820067E0);
GUEST_TITLE_DATA(kMarkerCount, 0x8244DDB8);  // s32
// The markers, 64 bytes each: the pending list that shares the count word
// above. (The marker drawing and the list's own appending name two places
// 0x10000 apart; the list's owner is followed.)
GUEST_TITLE_DATA(kMarkerList, 0x824B9050);
// Texts and tables of the member routines.
GUEST_TITLE_DATA(kTextRefIndexFormat, 0x8200573C);  // an element reference's slot index
GUEST_TITLE_DATA(kTextRefNoSlot, 0x82005744);       // a reference without a slot
GUEST_TITLE_DATA(kMatrixNodeVtable, 0x82005C34);

}  // namespace corvale::guest::effects::title
