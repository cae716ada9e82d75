#pragma once

// The dialog show and hide commands, callable by name: the title's dialog
// hooks run them when no listener takes the command.
#include "guest/kit/kit.h"

namespace corvale::guest::script::commands {

// (show command) -> K0: opens the command's dialog on its layer and, when
// the command asks, stores the instance (or 0) in the running script's
// result slot (only inside a script frame).
float DialogShowOp(Guest& g, u32 show);
// (hide command) -> K0: closes the dialogs its hide code names.
float DialogHideOp(Guest& g, u32 hide);

}  // namespace corvale::guest::script::commands
