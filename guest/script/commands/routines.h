#pragma once

// Declarations of the script command routines: the camera, dialog, world,
// object and query commands that scripts run, their op classes' executes and
// the services the game loop calls. Routines declared elsewhere keep their
// declaration there.
#include "guest/kit/routine.h"

namespace corvale::guest::script::commands::routine {

// The camera queries: (query) -> f1, through their element classes' evaluate
// slot. The screen position of an object's attach point or bounds, the
// offset of a second point from an attach point, the aim angles from an
// attach point to a target.
GUEST_ROUTINE(ObjectScreenQueryEvaluate, 0x8225AF20, float(u32));
GUEST_ROUTINE(RelativePositionQueryEvaluate, 0x8225A7C8, float(u32));
GUEST_ROUTINE(AimAngleQueryEvaluate, 0x82259E78, float(u32));

}  // namespace corvale::guest::script::commands::routine
