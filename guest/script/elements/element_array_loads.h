#pragma once

// Class339 (+8 owned-pointer array kept at 4 entries, +16 one of ElementRef
// objects kept at 2, +24 an OwnedPtr) and the sized pass of a class with an
// element array +88, bytes +96/+97, handles +100 and +108 with their words
// and an embedded object +116.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

u32 Class339LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
void LoadSizedArrayAndHandles(Guest& g, u32 object, u32 stream);

}  // namespace corvale::guest::script::elements
