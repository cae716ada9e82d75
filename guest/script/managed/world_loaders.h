#pragma once

// Sized loaders of the two game-session objects (the world object and the
// global state object), and the loaders of the 28-byte slot record and the
// two-group record embedded in them. None of these has a guest address of
// its own; each is the body of a virtual slot.
#include "guest/kit/guest.h"

namespace corvale::guest::script::managed {

// (this, stream): the world object's sized form: its bases and children,
// its references and arrays, the player-slot block and the 43 embedded
// records in their stored order.
void WorldObjectLoadSized(Guest& g, u32 object, u32 stream);
// (this, stream): the global state object's sized form over its base's.
void GlobalStateObjectLoadSized(Guest& g, u32 object, u32 stream);

// The 28-byte slot record: sized form (slot 4) and versioned form (slot 5,
// version 2 only) -> 1 when the chunk was taken.
void SlotRecord28LoadSized(Guest& g, u32 record, u32 stream);
u32 SlotRecord28Load(Guest& g, u32 record, u32 stream, u32 heap);

// (this, stream): the sized form (slot 4) of the record with two groups of
// arrays.
void DualGroupRecordLoadSized(Guest& g, u32 record, u32 stream);

}  // namespace corvale::guest::script::managed
