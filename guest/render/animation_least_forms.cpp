// Least forms of the spatial-node, animation-record and joint-chain routines
// that the pose update and the bone-chain solving call; their own
// translation replaces them.
#include "guest/kit/least_forms.h"

namespace corvale::guest::render {

// (track record): gathers and releases a chain's node list.
GUEST_NOT_TRANSLATED(0x820D41D0);

// The pose update's neighbours: each logs once and does nothing; the
// searches for an active controller or chain answer -1 (none).
GUEST_NOT_TRANSLATED(0x820D44D8);  // AdvancePartTracks (part, ticks)
GUEST_NOT_TRANSLATED(0x820D53F8);  // WeightPoseTowardBind (skeleton, bones, pose, f1 weight)
GUEST_NOT_TRANSLATED(0x820D5168);  // BlendPoses
GUEST_NOT_TRANSLATED(0x820D42D0);  // ApplyBoneModifier (modifier, pose entry)
GUEST_NOT_TRANSLATED(0x820D3B08);  // ApplyBoneController
GUEST_NOT_TRANSLATED(0x820D4418);  // PartRecord::SetMemberTrack (part, index, -, ticks, f1 target)
GUEST_NOT_TRANSLATED(0x820D27C0);  // SampleLeafPose

// What the bone-chain solving calls of the animation records and the
// joint-chain solver: each logs once and does nothing, so a chain's bones
// keep the matrices they were given.
GUEST_NOT_TRANSLATED(0x820D4238);  // PrepareChain (track record)
GUEST_NOT_TRANSLATED(0x820D3E58);  // ComputeChainTarget (track record, A, C, a, b, c)

}  // namespace corvale::guest::render
