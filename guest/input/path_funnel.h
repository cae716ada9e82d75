#pragma once

// The path funnel: turns a corridor of portal points into a taut path at a
// width. Points on side 1 and side 2 form one chain through the apex; path
// corners are emitted whenever the apex advances, and the goal (side 0)
// emits the corners left along the side-1 chain.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// A path funnel.
struct PathFunnel {
  be<u32> side2_tip;
  be<u32> side1_tip;
  be<u32> apex;
  be<s32> apex_side;
  be<float> width;
  u8 pad20[12];
  u8 point_pool[8224];  // a record pool header and its block of funnel points
  be<u32> corner_count;
  u8 pad8260[12];
  be<float> corners[4];  // the first of the 16-byte corners
};
GUEST_OFFSET(PathFunnel, side2_tip, 0);
GUEST_OFFSET(PathFunnel, side1_tip, 4);
GUEST_OFFSET(PathFunnel, apex, 8);
GUEST_OFFSET(PathFunnel, apex_side, 12);
GUEST_OFFSET(PathFunnel, width, 16);
GUEST_OFFSET(PathFunnel, point_pool, 32);
GUEST_OFFSET(PathFunnel, corner_count, 8256);
GUEST_OFFSET(PathFunnel, corners, 8272);

// A funnel point.
struct FunnelPoint {
  be<u32> toward_side2;
  be<u32> toward_side1;
  u8 pad8[8];
  be<float> position[4];
};
GUEST_OFFSET(FunnelPoint, toward_side2, 0);
GUEST_OFFSET(FunnelPoint, toward_side1, 4);
GUEST_OFFSET(FunnelPoint, position, 16);

void PathFunnelBegin(Guest& g, u32 funnel, u32 start, float width);
// Adds a point on side 1 or 2, or the goal with side 0. A point the
// exhausted point pool cannot take is ignored.
void PathFunnelAddPoint(Guest& g, u32 funnel, u32 position, s32 side);

}  // namespace corvale::guest::input
