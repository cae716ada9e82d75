#pragma once

#include "guest/kit/kit.h"

// Counted-array members of the effect definitions: releases, member copies,
// the pair-array assignment and the element reference description.
namespace corvale::guest::effects {

// The virtual slot through which a slot object appends its description.
inline constexpr u32 kSlotDescribe = 7;

}  // namespace corvale::guest::effects
