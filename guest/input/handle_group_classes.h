#pragma once

// Small classes beside the input update: the weighted handle list, the member
// walk of a handle group node, debug triangles, the shared-slot user, the
// hub model draw and the mechanical virtuals of Class56, Class67 and two
// destructor bodies.

#include "guest/kit/kit.h"

namespace corvale::guest::input::holders {

// Weighted handle list: +92 counted ObjectHandle array, +96 counted f32 weights.
struct WeightedHandleList {
  u8 pad0[92];
  be<u32> handles;
  be<u32> weights;
};
GUEST_OFFSET(WeightedHandleList, handles, 92);
GUEST_OFFSET(WeightedHandleList, weights, 96);

// Triangle record of the debug primitive list (76 bytes).
struct DebugTriangle {
  be<float> corners[12];
  be<u32> colour;
  be<u32> vertex_colours[3];
  be<float> vertex_values[3];
};
GUEST_SIZE(DebugTriangle, 76);
GUEST_OFFSET(DebugTriangle, corners, 0);
GUEST_OFFSET(DebugTriangle, colour, 48);
GUEST_OFFSET(DebugTriangle, vertex_colours, 52);
GUEST_OFFSET(DebugTriangle, vertex_values, 64);

namespace debug_triangle {
inline constexpr u32 kList = 112;  // growable list {data, count, capacity} in its owner
}  // namespace debug_triangle

// A shared-slot user: its slot, source handle, use count and result.
struct SlotUser {
  be<s32> slot;
  be<u32> source;  // ObjectHandle
  be<u32> uses;
  be<u32> result;
};
GUEST_OFFSET(SlotUser, slot, 0);
GUEST_OFFSET(SlotUser, source, 4);
GUEST_OFFSET(SlotUser, uses, 8);
GUEST_OFFSET(SlotUser, result, 12);

void WeightedHandleListSyncWeights(Guest& g, u32 object);
void WeightedHandleListLoadSized(Guest& g, u32 object, u32 stream);
void VisitHandleTree(Guest& g, u32 node, u32 mask, u32 parent, u32 callback, u32 user, u32 extra);
u32 DrawDebugTriangle(Guest& g, u32 drawer, u32 triangle);
void AddDebugTriangle(Guest& g, u32 owner, u32 a, u32 b, u32 c, u32 colour, u32 colour_a, u32 colour_b,
                      u32 colour_c, float value_a, float value_b, float value_c);
void DebugPrimitiveListDestroy(Guest& g, u32 object);
void AcquireSlotUser(Guest& g, u32 record);
void DrawHubModelIfFlagged(Guest& g, u32 node, u32 context, u32 unused, u32 stamp);
void ArrayHolderDestroy(Guest& g, u32 object);
void OwnedHolderDestroy(Guest& g, u32 object);

}  // namespace corvale::guest::input::holders
