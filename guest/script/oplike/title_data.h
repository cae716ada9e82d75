#pragma once

// Title data that the op-like script classes of this folder read.
#include "guest/kit/routine.h"

namespace corvale::guest::script::oplike::title {

// Class vtables.
GUEST_TITLE_DATA(kClass128Vtable, 0x82011EE0);
GUEST_TITLE_DATA(kClass328Vtable, 0x82011D78);
GUEST_TITLE_DATA(kClass329Vtable, 0x82012308);
GUEST_TITLE_DATA(kClass393Vtable, 0x82011E30);
GUEST_TITLE_DATA(kClassFD70105EVtable, 0x820123B0);
GUEST_TITLE_DATA(kClass0B06E774Vtable, 0x82012968);
GUEST_TITLE_DATA(kClass283Vtable, 0x820129D8);
// The vtable of the typed reference record at +60 of Class328 and Class329.
GUEST_TITLE_DATA(kClass463Vtable, 0x8200D578);

// Describe texts: Class128's suffix; Class329's mode 0 format (one text) and
// mode 1 text; Class393's element label and vector format (three doubles).
GUEST_TITLE_DATA(kClass128Suffix, 0x82011F4C);
GUEST_TITLE_DATA(kClass329RecordFormat, 0x82012374);
GUEST_TITLE_DATA(kClass329ModeOneText, 0x82012394);
GUEST_TITLE_DATA(kClass393ElementLabel, 0x82011EBC);
GUEST_TITLE_DATA(kClass393VectorFormat, 0x82011E9C);

}  // namespace corvale::guest::script::oplike::title
