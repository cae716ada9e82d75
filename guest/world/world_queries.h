#pragma once

#include "guest/kit/kit.h"

// Queries over registered world objects: the member reference a template
// offers for a slot, the focus relation and the reach test of a large
// renderable object. Host functions: they have no guest address yet.
namespace corvale::guest::world {

namespace reach {
inline constexpr u32 kMeasuredDistance = 23252;
inline constexpr u32 kMeasuredAngle = 23256;
inline constexpr u32 kMaxDistance = 23260;
inline constexpr u32 kMaxAngle = 23264;
inline constexpr u32 kPointP = 23456;
inline constexpr u32 kPointQ = 23520;
inline constexpr u32 kDistanceSwitch = 23552;
inline constexpr u32 kAngleSwitchA = 23556;
inline constexpr u32 kAngleSwitchB = 23560;
inline constexpr u32 kSignedAngle = 23584;
}  // namespace reach

// Writes the HandleRef (two words) the object's template offers for `index`
// to `out`: the primary source's element when it and its own reference
// resolve, else the fallback source's record, else (0, 0).
void GetMemberRefAt(Guest& g, u32 out, u32 object, s32 index);

// True when the object is the focus object or one of its Class615/Class616
// link elements (+124) links to the live focus partner.
bool IsFocusRelated(Guest& g, u32 object);

// Writes the object's own handle (+68) to `out` when it is focus-related,
// else 0; answers `out`.
u32 FocusRelatedHandle(Guest& g, u32 out, u32 self, u32 argument, u32 object);

// The step that leaves the signed reach angle at +23584 (the renderable's
// own routine, not translated yet: the default logs once and leaves the
// field as it is).
using ReachAngleStep = void (*)(Guest& g, u32 object);
void ComputeReachAngleStandIn(Guest& g, u32 object);

// Distance and angle between the object's points against its limits; a
// value equal to its limit passes. Stores the measurements it takes.
bool IsWithinReach(Guest& g, u32 object, ReachAngleStep angle = &ComputeReachAngleStandIn);

}  // namespace corvale::guest::world
