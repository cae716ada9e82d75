#pragma once

// The list-holding classes Class356 (a plain 76-byte object), Class355 (a
// managed object of 148 bytes) and Class521 (a managed object embedding a
// Class355 at +88): the methods that have no guest address of their own.
#include "guest/kit/guest.h"

namespace corvale::guest::script::managed {

// (this, mask, parent, callback, user, extra): the self report, the list
// holder +16, the owned element +68, then the handles +44, +48 and +56.
void Class356VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

// (this, stream): the sized pass over the members, in the order of the visit
// table the class's loads share (the handle +60 included).
void Class356LoadSized(Guest& g, u32 object, u32 stream);

// (this, mask, parent, callback, user, extra): the self report and mark, each
// owned element of +88, the handles +100 and +108, then the list holder +116.
void Class355VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);

}  // namespace corvale::guest::script::managed
