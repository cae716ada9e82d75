#pragma once

// The temporary draw object that a meter bar is drawn with: its construction
// and the step that applies the evaluated float pair to it. Neither has a
// known guest address; both are host functions beside their one caller.
#include <string>
#include <vector>

#include "guest/kit/guest.h"

namespace corvale::guest::script::elements {

// The bytes of the draw object: a managed object with its float pair at
// +88/+92 and its word at +104, and the rest of the quad descriptor that the
// quad draw reads, up to its corner orientation at +124.
inline constexpr u32 kDrawScratchObjectBytes = 128;

// (object, 0): the managed base, every byte from +88 cleared. A least form
// for the defaults past +104 (the anchor, the texture rectangle and the
// corner orientation), which no area gives.
void DrawScratchObjectConstruct(Guest& g, u32 object, u32 zero);
// (draw object, float pair): applies the evaluated pair; not translated yet
// (a least form, logged once).
void ApplyFloatPair(Guest& g, u32 draw, u32 pair);

// When set, each call of ApplyFloatPair adds one line naming the draw
// object's word +104 and the pair (tests follow the calls through it).
inline thread_local std::vector<std::string>* meter_draw_calls = nullptr;

}  // namespace corvale::guest::script::elements
