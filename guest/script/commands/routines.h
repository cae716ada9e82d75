#pragma once

// Declarations of the script command routines: the camera, dialog, world,
// object and query commands that scripts run, their op classes' executes and
// the services the game loop calls. Routines declared elsewhere keep their
// declaration there.
#include "guest/kit/routine.h"

namespace corvale::guest::script::commands::routine {

}  // namespace corvale::guest::script::commands::routine
