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

// (record, object, handle): the handle record of a linked object.
GUEST_ROUTINE(InitHandleRecord, 0x821C9B78, void(u32, u32, u32));

// Small registered classes: (this, source) -> this.
GUEST_ROUTINE(Class200Assign, 0x821C7220, u32(u32, u32));
GUEST_ROUTINE(Class717Assign, 0x821C7658, u32(u32, u32));

// Managed objects and the top-level objects: (this, source) -> this.
GUEST_ROUTINE(Class461Assign, 0x821C9B08, u32(u32, u32));
GUEST_ROUTINE(Class221Assign, 0x821CBDD0, u32(u32, u32));
GUEST_ROUTINE(Class715Assign, 0x821CE558, u32(u32, u32));
// (memory, owner) -> the object.
GUEST_ROUTINE(Class715Construct, 0x821CE0E0, u32(u32, u32));
// (object) -> the object: the destructor bodies of the top-level objects.
GUEST_ROUTINE(Class99Destroy, 0x821CCCE8, u32(u32));
GUEST_ROUTINE(Class399Destroy, 0x821CE670, u32(u32));
GUEST_ROUTINE(Class712Destroy, 0x821CDE10, u32(u32));
GUEST_ROUTINE(Class715Destroy, 0x821CE5C8, u32(u32));
GUEST_ROUTINE(Class718Destroy, 0x821CDBB0, u32(u32));

}  // namespace corvale::guest::script::managed::routine
