#pragma once

// Declarations of the script op routines of this folder that other code
// calls by name.
#include "guest/kit/routine.h"

namespace corvale::guest::script::ops::routine {

// The load-map op's execute (slot 13), which the title's resume module
// overrides, and its copy body, which its copy virtual calls.
GUEST_ROUTINE(LoadMapOpExecute, 0x82183918, float(u32));
GUEST_ROUTINE(LoadMapOpAssign, 0x82183BB8, u32(u32, u32));
// The return-value op's execute (op, word passed to its value element), which
// the title's yes/no focus hook overrides.
GUEST_ROUTINE(Class119Execute, 0x82187110, float(u32, u32));
// The message dialog op's copy body.
GUEST_ROUTINE(MessageDialogOpAssign, 0x821895D0, u32(u32, u32));

}  // namespace corvale::guest::script::ops::routine
