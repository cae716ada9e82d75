#pragma once

// Virtual tables and list descriptors of the managed script classes, from the
// player's title image.
#include "guest/kit/routine.h"

namespace corvale::guest::script::managed::title {

GUEST_TITLE_DATA(kClass356Vtable, 0x820105D8);
GUEST_TITLE_DATA(kClass356ListDescriptor, 0x820105C4);
GUEST_TITLE_DATA(kClass355Vtable, 0x82010618);
GUEST_TITLE_DATA(kClass355ListDescriptor, 0x8201060C);
GUEST_TITLE_DATA(kClass521Vtable, 0x82010660);
GUEST_TITLE_DATA(kClass99Vtable, 0x82010C78);
GUEST_TITLE_DATA(kClass399Vtable, 0x82010E40);
GUEST_TITLE_DATA(kClass712Vtable, 0x82010D88);
GUEST_TITLE_DATA(kClass715Vtable, 0x82010DF8);
GUEST_TITLE_DATA(kClass715FirstListDescriptor, 0x82010DE0);
GUEST_TITLE_DATA(kClass715SecondListDescriptor, 0x82010DD0);
GUEST_TITLE_DATA(kClass718Vtable, 0x82010D38);
GUEST_TITLE_DATA(kClass710Vtable, 0x82009170);

}  // namespace corvale::guest::script::managed::title
