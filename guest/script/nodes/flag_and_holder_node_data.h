#pragma once

// Title data that Class240, Class229 and Class364 read: their vtables and
// the texts and formats of their describes.
#include "guest/kit/routine.h"

namespace corvale::guest::script::nodes::title {

GUEST_TITLE_DATA(kClass240Vtable, 0x82013D88);
GUEST_TITLE_DATA(kClass229Vtable, 0x82013E30);
GUEST_TITLE_DATA(kClass364Vtable, 0x82014410);

// Class240's kind text (a kind is set), and the texts Class240 and Class229
// share: the holder's opening, the exclusive-flag format (one text) with its
// two texts, and the shown-flag text of the value format.
GUEST_TITLE_DATA(kClass240KindText, 0x82013E2C);
GUEST_TITLE_DATA(kHolderOpenText, 0x82013E20);
GUEST_TITLE_DATA(kExclusiveFlagFormat, 0x82013E00);
GUEST_TITLE_DATA(kExclusiveFlagSetText, 0x82013E18);
GUEST_TITLE_DATA(kExclusiveFlagClearText, 0x82013E10);
GUEST_TITLE_DATA(kShownFlagText, 0x82013DF4);

// Class229's flag format (one text) and its text, and its five kind texts
// (kind 3 is the empty text).
GUEST_TITLE_DATA(kClass229FlagFormat, 0x82013EAC);
GUEST_TITLE_DATA(kClass229FlagText, 0x82013EBC);
GUEST_TITLE_DATA(kClass229Kind0Text, 0x82013E9C);
GUEST_TITLE_DATA(kClass229Kind1Text, 0x82013EA0);
GUEST_TITLE_DATA(kClass229Kind2Text, 0x82013EA4);
GUEST_TITLE_DATA(kClass229Kind4Text, 0x82013EA8);

// Class364's flag texts (set, clear) and its closing format (one text).
GUEST_TITLE_DATA(kClass364FlagSetText, 0x82014088);
GUEST_TITLE_DATA(kClass364FlagClearText, 0x82000CFC);
GUEST_TITLE_DATA(kClass364ClosingFormat, 0x8201407C);

}  // namespace corvale::guest::script::nodes::title
