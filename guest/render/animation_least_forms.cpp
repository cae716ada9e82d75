// Least forms of the spatial-node, animation-record and joint-chain routines
// that the pose update and the bone-chain solving call; their own
// translation replaces them.
#include "guest/kit/least_forms.h"

namespace corvale::guest::render {

// The pose update's neighbours: each logs once and does nothing; the
// searches for an active controller or chain answer -1 (none).
GUEST_NOT_TRANSLATED(0x820D53F8);  // WeightPoseTowardBind (skeleton, bones, pose, f1 weight)
GUEST_NOT_TRANSLATED(0x820D5168);  // BlendPoses
GUEST_NOT_TRANSLATED(0x820D42D0);  // ApplyBoneModifier (modifier, pose entry)
GUEST_NOT_TRANSLATED(0x820D3B08);  // ApplyBoneController
GUEST_NOT_TRANSLATED(0x820D27C0);  // SampleLeafPose

}  // namespace corvale::guest::render
