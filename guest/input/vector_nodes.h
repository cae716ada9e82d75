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
inline constexpr u32 kEntryCount = 0x8244DD7C;  // s32
inline constexpr u32 kFirstEntry = 0x8244DDBC;  // u32, 0 without a pool
inline constexpr u32 kPendingHead = 0x8244DDC0;
inline constexpr u32 kCountdown = 0x82447990;   // s32
inline constexpr u32 kSlotTable = 0x8244A758;   // 16 words
inline constexpr u32 kSlotTableSize = 16;
inline constexpr u32 kPoolArena = 0x824B7790;
}  // namespace globals

namespace title {
inline constexpr u32 kNodeVtable = 0x82003A1C;
inline constexpr u32 kBoundParamNodeVtable = 0x82003A50;
inline constexpr u32 kZeroLevel = 0x82000A0C;
}  // namespace title

namespace address {
inline constexpr u32 kConstruct = 0x820F1D30;
inline constexpr u32 kProcessFloats = 0x820F1F28;
inline constexpr u32 kChangeFlags = 0x820BC3E8;             // (entry, set, clear)
inline constexpr u32 kClearPendingFlagList = 0x820BCD98;
inline constexpr u32 kApplyFlaggedFloatRecord = 0x820BC658;  // (entry, handle, -1, 0, value in f1)
inline constexpr u32 kGetVmxConstants = 0x820B3208;         // (64-byte destination)
inline constexpr u32 kParamNodeConstruct = 0x820A41A8;      // (node, owner, parent, id, template)
}  // namespace address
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
