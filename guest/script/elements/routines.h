#pragma once

// Declarations of the routines that the element classes' own code calls by
// name and that no other folder declares.
#include "guest/kit/routine.h"

namespace corvale::guest::script::elements::routine {

// The copy of the float-pair level of the tracked elements (ClassC3E82354):
// the base block, then the floats +304..+316; (this, source) -> this.
GUEST_ROUTINE(ClassC3E82354Assign, 0x821D35F8, u32(u32, u32));

// (device, index): draws camera stack `index`'s view when the stack is active.
GUEST_ROUTINE(DrawCameraStackView, 0x821D62A0, void(u32, u32));

}  // namespace corvale::guest::script::elements::routine
