#pragma once

// Title data that only the element classes' own code reads, one declaration
// each.
#include "guest/kit/routine.h"

namespace corvale::guest::script::elements::title {

GUEST_TITLE_DATA(kClass354Vtable, 0x8200E1F8);
GUEST_TITLE_DATA(kClass4FDAC398Vtable, 0x820153C0);
// Class245's table, which its creator stores.
GUEST_TITLE_DATA(kClass245Vtable, 0x82009558);

}  // namespace corvale::guest::script::elements::title
