#pragma once

// Declarations of the managed script classes' routines that no other folder
// declares.
#include "guest/kit/routine.h"

namespace corvale::guest::script::managed::routine {

// (memory, owner) -> the object.
GUEST_ROUTINE(Class356Construct, 0x821C8A48, u32(u32, u32));
GUEST_ROUTINE(Class355Construct, 0x821C90C8, u32(u32, u32));
GUEST_ROUTINE(Class521Construct, 0x821C9608, u32(u32, u32));
// (object) -> the object: the destructor bodies.
GUEST_ROUTINE(Class356DestroyBody, 0x821C8F88, u32(u32));
GUEST_ROUTINE(Class355DestroyBody, 0x821C9580, u32(u32));
GUEST_ROUTINE(Class521DestroyBody, 0x821C9650, u32(u32));
// (this, source) -> this.
GUEST_ROUTINE(Class355Assign, 0x821C94F0, u32(u32, u32));

}  // namespace corvale::guest::script::managed::routine
