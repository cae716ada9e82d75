#pragma once

// The vector node pool: 320-byte entries with ten float channels (value,
// rate, limit) and a bound parameter node, kept in one block, stepped once per
// frame, and written to and read from the bit-packed world state.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

namespace vector_nodes {
inline constexpr u32 kNodeSize = 320;
inline constexpr u32 kChannels = 10;

// VectorNode fields.
inline constexpr u32 kOwner = 4;
inline constexpr u32 kFlags = 8;         // u16
inline constexpr u32 kPackedA = 10;      // s16
inline constexpr u32 kValues = 80;       // f32[10]
inline constexpr u32 kRates = 120;       // f32[10]
inline constexpr u32 kLimits = 160;      // f32[10]
inline constexpr u32 kParamNode = 200;   // the embedded bound parameter node
inline constexpr u32 kBoundHandle = 252;
inline constexpr u32 kObjectRef = 272;
inline constexpr u32 kTransient = 276;   // s32
inline constexpr u32 kPackedB = 280;     // s16
inline constexpr u32 kStartA = 284;
inline constexpr u32 kPendingNext = 304;
inline constexpr u16 kPending = 0x0001;
inline constexpr u16 kInUse = 0x0004;

// Embedded node slots.
inline constexpr u32 kSlotPack = 8;
inline constexpr u32 kSlotUnpack = 9;
inline constexpr u32 kSlotDeletingDestructor = 9;

namespace globals {
inline constexpr u32 kSlotTableSize = 16;
}  // namespace globals

}  // namespace vector_nodes

u32 VectorNodeConstruct(Guest& g, u32 node, u32 owner);
s32 ProcessFloats(Guest& g, u32 object, u32 a, u32 b, u32 c, float value);

// The pool's routines whose guest addresses are not known: named host
// functions.
// The index of the first free entry, now in use; -1 when every entry is.
s32 VectorNodePoolAllocate(Guest& g);
void VectorNodePoolUpdateAll(Guest& g, u32 elapsed);
void VectorNodePack(Guest& g, u32 node, u32 stream);
void VectorNodeUnpack(Guest& g, u32 node, u32 stream);
void VectorNodePoolPackPending(Guest& g, u32 stream);
void VectorNodePoolUnpackAll(Guest& g, u32 stream);
void VectorNodePoolRelease(Guest& g);

}  // namespace corvale::guest::input
