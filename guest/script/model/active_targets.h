// The largest value among the active targets of an element: the float
// evaluate of the element class whose +92 holds a counted array of object
// handles.
#pragma once

#include "guest/kit/kit.h"

namespace corvale::guest::script {

inline constexpr u32 kActiveTargetHandlesOffset = 92;

// What the evaluate asks of each target and the floor it starts from. The
// condition test and the value have no guest address of their own.
struct TargetQueries {
  float floor = 0;
  bool (*condition)(Guest& g, u32 object, u32 context) = nullptr;
  float (*value)(Guest& g, u32 object, u32 context) = nullptr;
};

// (element, context) -> the largest value above the floor among the targets
// that pass the condition, else the floor. A handle that does not resolve to
// a live object is skipped: the condition is never asked about no object. A
// NaN value never replaces the best.
float MaxOfActiveTargets(Guest& g, u32 element, u32 context, const TargetQueries& queries);

}  // namespace corvale::guest::script
