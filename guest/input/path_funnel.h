#pragma once

// The path funnel: turns a corridor of portal points into a taut path at a
// width. Points on side 1 and side 2 form one chain through the apex; path
// corners are emitted whenever the apex advances, and the goal (side 0)
// emits the corners left along the side-1 chain.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

namespace funnel {
inline constexpr u32 kSide2Tip = 0;
inline constexpr u32 kSide1Tip = 4;
inline constexpr u32 kApex = 8;
inline constexpr u32 kApexSide = 12;
inline constexpr u32 kWidth = 16;
inline constexpr u32 kPointPool = 32;
inline constexpr u32 kCornerCount = 8256;
inline constexpr u32 kCorners = 8272;

// Funnel point.
inline constexpr u32 kTowardSide2 = 0;
inline constexpr u32 kTowardSide1 = 4;
inline constexpr u32 kPosition = 16;

}  // namespace funnel

void PathFunnelBegin(Guest& g, u32 funnel, u32 start, float width);
// Adds a point on side 1 or 2, or the goal with side 0. A point the
// exhausted point pool cannot take is ignored.
void PathFunnelAddPoint(Guest& g, u32 funnel, u32 position, s32 side);

}  // namespace corvale::guest::input
