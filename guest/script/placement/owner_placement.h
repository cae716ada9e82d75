#pragma once

// Owner placement read from a bit stream, the owner's angles blended for an
// element, and a motion of the owner started from a source. The element
// class whose virtual table holds the placement read has no known guest
// address, so it is a named host function, registered nowhere; the angle
// blend and the motion start are bound at their addresses (BlendOwnerAngles
// in routines.h, StartOwnerMotion in classes/routines.h).

#include "guest/kit/guest.h"

namespace corvale::guest::script::placement {

// Reads a placement (translation, three angles) and the owner's motion vector
// from `stream` and places the owner of `element` there through
// RefreshLinkedObjects; the motion state is cleared unless `keep_motion_state`.
void ReadOwnerPlacement(Guest& g, u32 element, u32 stream, u8 keep_motion_state);

// The target angles of `element` against its owner's current frame into the
// first three floats of `output` (16-byte aligned): per axis the difference
// of the motion frame's angle and the current one, wrapped once by a full
// turn past half a turn; at or past the snap threshold (the f32 at
// `snap_threshold`; with 0, always) the frame's angle, else the current
// angle plus the difference weighted by the axis's blend factor. An owner
// that is not a FamilyF12Base gets its motion frame as it is. The bound
// routine passes the title's threshold.
void BlendOwnerAnglesAgainst(Guest& g, u32 element, u32 output, u32 snap_threshold);
void BlendOwnerAngles(Guest& g, u32 element, u32 output, u32 passed_on);

// Starts a motion of the owner of `element` from `source` (nothing for a null
// source or one whose counted array at +88 is empty): the motion component
// with the source's handle, the owner's translation, `first`, `second` twice,
// 0, `x` and `y`; motion flag 0x01 set, 0x02 as `offset_by_linked_float`,
// 0x200 as the ninth argument (stacked); the started record (the tenth
// argument) kept when its +8 word is set. The source's placement at the
// motion time, lifted by the node's linked float when asked, then places the
// owner when `refresh` is set (both clears on).
void StartOwnerMotion(Guest& g, u32 element, u32 source, float x, float y, u32 first, u32 second, u32 refresh,
                      u32 offset_by_linked_float);

}  // namespace corvale::guest::script::placement
