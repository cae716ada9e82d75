#pragma once

// Routines of the effect definitions that the element layer's scene routines
// call and whose guest addresses are not known: host functions, as far as
// their callers rely on them.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::effects {

// (node, set mask, clear mask): the node's flag byte +116 becomes
// (old | set) & ~clear; the enter or leave work of bit 0 (through the object
// at node +32) is not translated yet (logged once).
void SetNodeFlagBits(Guest& g, u32 node, u32 set, u32 clear);
// (draw object, float pair): applies the evaluated pair; not translated yet.
void ApplyFloatPair(Guest& g, u32 draw, u32 pair);

// When set, each call of the routines above adds one line naming it and its
// arguments (tests follow the calls through it).
inline thread_local std::vector<std::string>* node_flag_stand_in_calls = nullptr;

}  // namespace corvale::guest::effects
