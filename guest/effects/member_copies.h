#pragma once

#include "guest/kit/kit.h"

// Routines of the effect definitions and material binding sets that the
// render classes call before that area is translated. Each does what its
// callers rely on, or, where it cannot, logs once and does nothing.
namespace corvale::guest::effects {

// (destination member, source member): copy-assigns a counted array of
// 8-byte pairs; the destination is freed before the new array is had.
void PairArrayAssignB(Guest& g, u32 destination, u32 source);

}  // namespace corvale::guest::effects
