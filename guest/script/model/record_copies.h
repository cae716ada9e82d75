#pragma once

// Copy assignments (destination, source) of Class261's fields, Class244's
// name record and settings (nothing from a source of another class), and
// the element-reference record {ElementRef +8, words +32 and +36}.
#include "guest/kit/kit.h"

namespace corvale::guest::script {

void Class261Assign(Guest& g, u32 destination, u32 source);
u32 Class244Assign(Guest& g, u32 destination, u32 source);
u32 ElementRefRecordAssign(Guest& g, u32 destination, u32 source);

// Copy-froms (object, other) of Class471 and Class226: nothing from an
// element of another class; Class226's bytes +34 and +35 are kept.
void Class471CopyFrom(Guest& g, u32 object, u32 other);
void Class226CopyFrom(Guest& g, u32 object, u32 other);
// Class504's type query (slot 0): its getter's descriptor.
u32 Class504TypeOf(Guest& g, u32 object);

}  // namespace corvale::guest::script
