#pragma once

// Owner placement read from a bit stream, and the owner's angles blended for
// an element. The element classes whose virtual tables hold them have no
// known guest address, so they are named host functions, registered nowhere.

#include "guest/kit/guest.h"

namespace corvale::guest::script::placement {

// Reads a placement (translation, three angles) and the owner's motion vector
// from `stream` and places the owner of `element` there through
// RefreshLinkedObjects; the motion state is cleared unless `keep_motion_state`.
void ReadOwnerPlacement(Guest& g, u32 element, u32 stream, u8 keep_motion_state);

// The target angles of `element` against its owner's current frame into the
// first three floats of `output` (16-byte aligned): per axis the difference
// of the motion frame's angle and the current one, wrapped once by a full
// turn past half a turn; at or past the title's snap threshold (the f32 at
// `snap_threshold`, whose address comes with the caller) the frame's angle,
// else the current angle plus the difference weighted by the axis's blend
// factor. An owner that is not a FamilyF12Base gets its motion frame as it is.
void BlendOwnerAngles(Guest& g, u32 element, u32 output, u32 snap_threshold);

}  // namespace corvale::guest::script::placement
