#pragma once

// Title data that the effect definitions and effect runtime reads at fixed guest addresses:
// constants, texts, tables and globals whose values come with the player's
// title image, one declaration each.

#include "guest/kit/routine.h"

namespace corvale::guest::effects::title {

GUEST_TITLE_DATA(kSuspensionNesting, 0x8244DD88);

// The view projection from a pair of extents, and the marker drawing.
GUEST_TITLE_DATA(kExtentProjectionBase, 0x820065CC);
GUEST_TITLE_DATA(kMarkerHalfSize, 0x82003E88);
GUEST_TITLE_DATA(kMarkerOffset, 0x820067E0);
// The markers are the render pending list's records, 64 bytes each, counted
// by its count word (guest/render/title_data.h). (The marker drawing and the
// list's own appending name two places 0x10000 apart; the list's owner is
// followed.)
// Texts and tables of the member routines.
GUEST_TITLE_DATA(kTextRefIndexFormat, 0x8200573C);  // an element reference's slot index
GUEST_TITLE_DATA(kTextRefNoSlot, 0x82005744);       // a reference without a slot
GUEST_TITLE_DATA(kMatrixNodeVtable, 0x82005C34);

// The pair-test table: 5 by 5 routines, entry (a, b) at 20a + 4b.
GUEST_TITLE_DATA(kPairTestTable, 0x8244DCE8);

}  // namespace corvale::guest::effects::title
