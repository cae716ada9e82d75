#pragma once

// The vector node pool: 320-byte entries with ten float channels (value,
// rate, limit) and a bound parameter node, kept in one block, stepped once per
// frame, and written to and read from the bit-packed world state.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

struct VectorNode {
  u8 pad0[4];
  be<u32> owner;
  be<u16> flags;
  be<s16> packed_a;
  u8 pad12[68];
  be<float> values[10];
  be<float> rates[10];
  be<float> limits[10];
  u8 param_node[52];  // the embedded bound parameter node
  be<u32> bound_handle;
  u8 pad256[16];
  be<u32> object_ref;
  be<s32> transient;
  be<s16> packed_b;
  u8 pad282[2];
  be<u32> start_a;
  u8 pad288[16];
  be<u32> pending_next;
  u8 pad308[12];
};
GUEST_SIZE(VectorNode, 320);
GUEST_OFFSET(VectorNode, owner, 4);
GUEST_OFFSET(VectorNode, flags, 8);
GUEST_OFFSET(VectorNode, packed_a, 10);
GUEST_OFFSET(VectorNode, values, 80);
GUEST_OFFSET(VectorNode, rates, 120);
GUEST_OFFSET(VectorNode, limits, 160);
GUEST_OFFSET(VectorNode, param_node, 200);
GUEST_OFFSET(VectorNode, bound_handle, 252);
GUEST_OFFSET(VectorNode, object_ref, 272);
GUEST_OFFSET(VectorNode, transient, 276);
GUEST_OFFSET(VectorNode, packed_b, 280);
GUEST_OFFSET(VectorNode, start_a, 284);
GUEST_OFFSET(VectorNode, pending_next, 304);

namespace vector_nodes {
inline constexpr u32 kChannels = 10;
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

// One entry and the whole pool in the world state (the per-frame update is
// StepTimedRecords, timed_records.cpp).
void VectorNodePack(Guest& g, u32 node, u32 stream);
void VectorNodeUnpack(Guest& g, u32 node, u32 stream);
void VectorNodePoolPackPending(Guest& g, u32 stream);
void VectorNodePoolUnpackAll(Guest& g, u32 stream);

}  // namespace corvale::guest::input
