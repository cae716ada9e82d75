// The largest value among the active targets of an element: the float
// evaluate of the element class whose +92 holds a counted array of object
// handles.
#pragma once

#include <string>
#include <vector>

#include "guest/kit/kit.h"

namespace corvale::guest::script {

inline constexpr u32 kActiveTargetHandlesOffset = 92;

// (element, context) -> the largest value above the floor among the targets
// that pass their condition (the condition test at 0x82177908), else the
// floor. A handle that does not resolve to a live object is skipped: the
// condition is never asked about no object. A NaN value never replaces the
// best. The floor (a title constant) and a target's value have no known
// address: both are least forms, answering the title's default float.
float MaxOfActiveTargets(Guest& g, u32 element, u32 context);

// When set, each call of the target value's least form adds one line naming
// the target and the context (tests follow the calls through it).
inline thread_local std::vector<std::string>* active_target_value_calls = nullptr;

}  // namespace corvale::guest::script
