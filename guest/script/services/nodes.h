#pragma once

#include "guest/kit/kit.h"

// Node-tree mode durations, attachment matrices, the float channel table of
// a spatial node, attaching a node to the world and instances bound to an
// owner from a template.
namespace corvale::guest::script {

// A spatial node: its mode flags and durations, its embedded model (its
// table first) with the world matrix after it, its flag words and float
// channel table, and its place in the node tree.
struct SpatialNode {
  u8 pad0[140];
  be<u32> flags;
  u8 pad144[20];
  be<s32> elapsed;
  be<s32> duration;
  u8 pad172[4];
  u8 model[128];
  u8 world_matrix[64];
  u8 pad368[2];
  be<u16> node_flags;
  u8 pad372[4];
  be<u16> spatial_flags;  // 0x0004: a refresh is pending
  u8 pad378[130];
  be<u32> channels;
  u8 pad512[268];
  be<u32> parent;
  be<u32> first_child;
  u8 pad788[4];
  be<u32> next_sibling;
};
GUEST_OFFSET(SpatialNode, flags, 140);
GUEST_OFFSET(SpatialNode, elapsed, 164);
GUEST_OFFSET(SpatialNode, duration, 168);
GUEST_OFFSET(SpatialNode, model, 176);
GUEST_OFFSET(SpatialNode, world_matrix, 304);
GUEST_OFFSET(SpatialNode, node_flags, 370);
GUEST_OFFSET(SpatialNode, spatial_flags, 376);
GUEST_OFFSET(SpatialNode, channels, 508);
GUEST_OFFSET(SpatialNode, parent, 780);
GUEST_OFFSET(SpatialNode, first_child, 784);
GUEST_OFFSET(SpatialNode, next_sibling, 792);

// The attachment key a search names.
struct AttachmentKey {
  u8 pad0[36];
  be<u16> length;
};
GUEST_OFFSET(AttachmentKey, length, 36);

// Instances bound to an owner from a template, of the first and the second
// kind: where each keeps its template.
struct BoundInstanceA {
  u8 pad0[48];
  be<u32> template_object;
};
GUEST_OFFSET(BoundInstanceA, template_object, 48);
struct BoundInstanceB {
  u8 pad0[8];
  be<u32> template_object;
};
GUEST_OFFSET(BoundInstanceB, template_object, 8);

namespace node {
inline constexpr u32 kSkipDuration = 0x4;  // bits of SpatialNode::flags
inline constexpr u32 kSearched = 0x1;
inline constexpr u32 kModeA = 0x0400;
inline constexpr u32 kModeB = 0x0800;
inline constexpr u32 kModeMask = 0x0C00;
inline constexpr u32 kMaxChildren = 1000;
inline constexpr u32 kChannelSize = 32;
}  // namespace node

void SetModeDurationA(Guest& g, u32 node, s32 duration, u8 recurse);
void SetModeDurationB(Guest& g, u32 node, s32 duration, u8 recurse);
u32 FindAttachmentMatrix(Guest& g, u32 node, u32 key, u8 search_children, u32 destination);
u32 GetRefreshedSubobject(Guest& g, u32 object);
void SetAttachedNodeEnabledC(Guest& g, u32 object, u8 enable);
void CopyTwoLinkWords(Guest& g, u32 object, u32 destination);
void SetChannelEnabled(Guest& g, u32 object, u32 index, u8 enable, u32 second);
void SetChannelTarget(Guest& g, u32 object, u32 index, float target);
void ReplaceBoundInstance(Guest& g, u32 owner, u32 key, u32 template_object, u32 slot);
void ReplaceBoundInstanceB(Guest& g, u32 owner, u32 key, u32 template_object, u32 slot);

// The guest's signed 32-bit (a x b) / c: the product keeps its low 32 bits,
// the minimum over -1 stays the minimum; 0 for c = 0.
s32 ScaleByRatio(s32 a, s32 b, s32 c);

}  // namespace corvale::guest::script
