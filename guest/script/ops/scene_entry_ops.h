#pragma once

// The methods of Class767 and Class771 whose guest addresses are not known:
// they are reached through the classes' virtual tables in the title image.
#include "guest/kit/guest.h"

namespace corvale::guest::script::ops {

// Class767's sized pass (object, stream handle): the root's part and the
// handle's target in one sized block.
void Class767LoadSized(Guest& g, u32 object, u32 stream);

// Class771: slot 4, slot 5 (object, stream handle, heap) -> 1 loaded,
// slot 11, the copy (destination, source) -> destination, the destructor
// body and the deleting destructor (object, flags) -> object, slot 14 with
// the title's label format, and the colour (out record, object).
void Class771LoadSized(Guest& g, u32 object, u32 stream);
u32 Class771Load(Guest& g, u32 object, u32 stream, u32 heap);
void Class771VisitMembers(Guest& g, u32 object, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 Class771Assign(Guest& g, u32 destination, u32 source);
// The copy virtual (this, source) -> this: the class's cast, then the copy;
// a source the cast refuses copies nothing.
u32 Class771CopyFrom(Guest& g, u32 object, u32 source);
void Class771DestroyBody(Guest& g, u32 object);
u32 Class771Delete(Guest& g, u32 object, u32 flags);
void Class771Describe(Guest& g, u32 object, u32 out, u32 label_format);
void Class771GetColour(Guest& g, u32 out, u32 object);

}  // namespace corvale::guest::script::ops
