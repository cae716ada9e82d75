#pragma once

// The step that applies a meter bar's evaluated float pair to its temporary
// draw object: a host function beside its one caller.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script::elements {

// (draw object, float pair): applies the evaluated pair; not translated yet
// (a least form, logged once).
void ApplyFloatPair(Guest& g, u32 draw, u32 pair);

// When set, each call of ApplyFloatPair adds one line naming the draw
// object's word +104 and the pair (tests follow the calls through it).
inline thread_local std::vector<std::string>* meter_draw_calls = nullptr;

}  // namespace corvale::guest::script::elements
