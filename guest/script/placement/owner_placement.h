#pragma once

// Owner placement read from a bit stream. The element class whose virtual
// table holds it has no known guest address, so it is a named host function
// and registered nowhere.

#include "guest/kit/guest.h"

namespace corvale::guest::script::placement {

// Reads a placement (translation, three angles) and the owner's motion vector
// from `stream` and places the owner of `element` there through
// RefreshLinkedObjects; the motion state is cleared unless `keep_motion_state`.
void ReadOwnerPlacement(Guest& g, u32 element, u32 stream, u8 keep_motion_state);

}  // namespace corvale::guest::script::placement
