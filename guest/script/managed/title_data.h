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

}  // namespace corvale::guest::script::managed::title
