#pragma once

// Selector trees (scores and the chosen path), the element evaluation in the
// world context and the item-list operations.
#include "guest/kit/kit.h"

namespace corvale::guest::script::tracks {

// The selector (Class718): first-scored mode, the children's handles, the
// chosen child's index and its own float element record.
inline constexpr u32 kSelectorFirstScored = 89, kSelectorChildren = 92, kSelectorChosen = 96, kSelectorElement = 100;
// A chosen child's handles of further selectors.
inline constexpr u32 kChosenFurther = 116;
// The selection record's path: its count byte and its table of handles.
inline constexpr u32 kPathCount = 1, kPathTable = 120;
// Room of the path table (the record's other tables hold twelve each), of the
// tie list, and the deepest selector nesting that is followed.
inline constexpr s8 kPathRoom = 12;
inline constexpr u32 kMaxSelectorTies = 64;
inline constexpr int kMaxSelectorDepth = 64;

float EvaluateSelectorScore(Guest& g, u32 context, u32 owner, u32 handle);
void PushSelectorPath(Guest& g, u32 context, u32 owner, u32 handle);

}  // namespace corvale::guest::script::tracks
