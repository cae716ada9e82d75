#pragma once

// Bound parameter nodes (a node bound to a world object and to a playback
// slot) and group nodes (a node with a ring of children): their part of the
// bit-packed world state, the bound node's radius and its slot's upkeep.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// The ParamNode base.
struct ParamNode {
  u8 pad0[4];
  be<u32> flags;
  u8 pad8[4];
  be<u32> parent;
  u8 pad16[8];
  be<u32> slot_word;
  u8 pad28[4];
  be<s32> limit;
  be<s32> id;
  be<float> radius;
  be<u32> previous;
  be<u32> next;
};
GUEST_OFFSET(ParamNode, flags, 4);
GUEST_OFFSET(ParamNode, parent, 12);
GUEST_OFFSET(ParamNode, slot_word, 24);
GUEST_OFFSET(ParamNode, limit, 32);
GUEST_OFFSET(ParamNode, id, 36);
GUEST_OFFSET(ParamNode, radius, 40);
GUEST_OFFSET(ParamNode, previous, 44);
GUEST_OFFSET(ParamNode, next, 48);

// A BoundParamNode: the ParamNode base, then these.
struct BoundParamNode {
  u8 pad0[52];
  be<u32> bound;  // ObjectHandle
  be<s32> slot;  // -1 = none
  be<u32> mode;  // non-zero: release only
  u8 pad64[4];
  be<float> packed_value;
  be<float> margin;
};
GUEST_OFFSET(BoundParamNode, bound, 52);
GUEST_OFFSET(BoundParamNode, slot, 56);
GUEST_OFFSET(BoundParamNode, mode, 60);
GUEST_OFFSET(BoundParamNode, packed_value, 68);
GUEST_OFFSET(BoundParamNode, margin, 72);

// A ParamGroupNode: the ParamNode base, then these.
struct ParamGroupNode {
  u8 pad0[56];
  be<u32> children;  // ring head
  be<float> group_values[3];
};
GUEST_OFFSET(ParamGroupNode, children, 56);
GUEST_OFFSET(ParamGroupNode, group_values, 60);

// The bound object: its point count.
struct ParamBoundObject {
  u8 pad0[96];
  be<s32> point_count;
};
GUEST_OFFSET(ParamBoundObject, point_count, 96);

// A player's flags.
struct ParamPlayer {
  u8 pad0[8];
  be<u32> flags;
};
GUEST_OFFSET(ParamPlayer, flags, 8);

namespace param_nodes {
inline constexpr u32 kRunning = 0x1;        // flags: the node wants its slot
inline constexpr u32 kChildChanged = 0x2;   // flags: a child's radius changed
inline constexpr u32 kUnmaskedId = 0x20;
// Virtual slots.
inline constexpr u32 kSlotChildWord = 1;
inline constexpr u32 kSlotEnd = 4;       // (node, 1): the node's slot should end
inline constexpr u32 kSlotPack = 8;

inline constexpr u32 kOwnerTableSize = 4;
inline constexpr u32 kPlayerFinished = 0x8;
}  // namespace param_nodes

void BoundParamNodePack(Guest& g, u32 node, u32 stream);
void BoundParamNodeUnpack(Guest& g, u32 node, u32 stream);
void ParamGroupNodePack(Guest& g, u32 node, u32 stream);
void BoundParamNodeUpdateRadius(Guest& g, u32 node);
// The upkeep is bound where the leaf nodes hand over their output block.
void BoundParamNodeUpdateSlot(Guest& g, u32 node, u32 arg);

}  // namespace corvale::guest::input
