#pragma once

// Copy assignments (destination, source) of Class261's fields, Class244's
// name record and settings (nothing from a source of another class), and
// the element-reference record {ElementRef +8, words +32 and +36}.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

void Class261Assign(Guest& g, u32 destination, u32 source);
u32 Class244Assign(Guest& g, u32 destination, u32 source);
u32 ElementRefRecordAssign(Guest& g, u32 destination, u32 source);

}  // namespace corvale::guest::script
