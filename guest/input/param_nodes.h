#pragma once

// Bound parameter nodes (a node bound to a world object and to a playback
// slot) and group nodes (a node with a ring of children): their part of the
// bit-packed world state, the bound node's radius and its slot's upkeep.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

namespace param_nodes {
// ParamNode base.
inline constexpr u32 kFlags = 4;
inline constexpr u32 kParent = 12;
inline constexpr u32 kSlotWord = 24;
inline constexpr u32 kLimit = 32;   // s32
inline constexpr u32 kId = 36;      // s32
inline constexpr u32 kRadius = 40;  // f32
inline constexpr u32 kPrevious = 44;
inline constexpr u32 kNext = 48;
inline constexpr u32 kRunning = 0x1;        // flags: the node wants its slot
inline constexpr u32 kChildChanged = 0x2;   // flags: a child's radius changed
// BoundParamNode.
inline constexpr u32 kBound = 52;        // ObjectHandle
inline constexpr u32 kSlot = 56;         // s32, -1 = none
inline constexpr u32 kMode = 60;         // non-zero: release only
inline constexpr u32 kPackedValue = 68;  // f32
inline constexpr u32 kMargin = 72;       // f32
// ParamGroupNode.
inline constexpr u32 kChildren = 56;     // ring head
inline constexpr u32 kGroupValues = 60;  // three f32
inline constexpr u32 kUnmaskedId = 0x20;
// Virtual slots.
inline constexpr u32 kSlotChildWord = 1;
inline constexpr u32 kSlotEnd = 4;       // (node, 1): the node's slot should end
inline constexpr u32 kSlotPack = 8;
// Bound object: its point count.
inline constexpr u32 kPointCount = 96;   // s32

inline constexpr u32 kOwnerTableSize = 4;
inline constexpr u32 kPlayerFlags = 8;
inline constexpr u32 kPlayerFinished = 0x8;
}  // namespace param_nodes

void BoundParamNodePack(Guest& g, u32 node, u32 stream);
void BoundParamNodeUnpack(Guest& g, u32 node, u32 stream);
void ParamGroupNodePack(Guest& g, u32 node, u32 stream);
void BoundParamNodeUpdateRadius(Guest& g, u32 node);
// No guest address known: named host functions.
void BoundParamNodeCheckSlot(Guest& g, u32 node);
void BoundParamNodeUpdateSlot(Guest& g, u32 node, u32 arg);

}  // namespace corvale::guest::input
