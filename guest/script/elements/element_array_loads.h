#pragma once

// Class339 (+8 owned-pointer array kept at 4 entries, +16 one of ElementRef
// objects kept at 2, +24 an OwnedPtr) and the sized pass of a class with an
// element array +88, bytes +96/+97, handles +100 and +108 with their words
// and an embedded object +116; further sized passes of array owners.
#include "guest/kit/kit.h"

namespace corvale::guest::script::elements {

u32 Class339LoadVersioned(Guest& g, u32 object, u32 stream, u32 heap);
void LoadSizedArrayAndHandles(Guest& g, u32 object, u32 stream);

// Sized passes: a node derived from the managed-array owner (whose sized
// data LoadSizedRefMembers passes) with sub-objects at +160 and +188, and a
// record with handles at +8 and +16.
void LargeNodeLoadSized(Guest& g, u32 object, u32 stream);
void TwoHandleRecordLoadSized(Guest& g, u32 object, u32 stream);

// The versioned load of a root object with a reference slot record at +8.
u32 RefSlotObjectLoad(Guest& g, u32 object, u32 stream, u32 heap);

}  // namespace corvale::guest::script::elements
