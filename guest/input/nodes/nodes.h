#pragma once
// Spatial nodes of the input module: node and record attachment with the
// owner's rings and queues, the node commit and the bone-linked local matrix,
// and the claiming probes.
#include "guest/kit/kit.h"

namespace corvale::guest::input::nodes {

// SpatialOwner: node rings, record ring, dirty queue, slots and hold word.
struct NodeOwner {
  be<u32> ring_a;
  be<u32> ring_b;
  be<u32> records;
  be<u32> dirty;
  u8 pad16[4];
  be<u32> pending[3];  // one per slot
  be<u32> current[3];  // one per slot
  u8 pad44[12];
  be<u32> hold;
};
GUEST_OFFSET(NodeOwner, ring_a, 0);
GUEST_OFFSET(NodeOwner, ring_b, 4);
GUEST_OFFSET(NodeOwner, records, 8);
GUEST_OFFSET(NodeOwner, dirty, 12);
GUEST_OFFSET(NodeOwner, pending, 20);
GUEST_OFFSET(NodeOwner, current, 32);
GUEST_OFFSET(NodeOwner, hold, 56);

namespace owner {
inline constexpr u32 kSlots = 3;
}  // namespace owner

// Spatial node fields.
struct SpatialNode {
  u8 pad0[16];
  be<float> world[12];  // rows 0-2 of the world matrix
  be<float> position[4];  // the world matrix's row 3
  be<float> sphere[3];
  be<float> travel;
  be<float> speed;
  be<float> time_scale;
  be<u16> snapshot_flags;
  be<u16> snapshot_flags2;
  be<u32> list_link;
  be<u32> next;
  be<u32> attached;
  u8 pad120[8];
  be<float> local[12];  // rows 0-2 of the local matrix
  be<float> translation[4];  // the local matrix's row 3
  be<float> radius_scale;
  be<float> radius_size;
  be<u16> flags;
  be<u16> flags2;
  be<u32> first_live;
  u8 pad208[36];
  be<u32> owner;
  u8 pad248[56];
  be<float> offset[4];
  u8 pad320[48];
  be<u16> bone;
  be<u16> link_flags;
  be<u32> linked;
};
GUEST_OFFSET(SpatialNode, world, 16);
GUEST_OFFSET(SpatialNode, position, 64);
GUEST_OFFSET(SpatialNode, sphere, 80);
GUEST_OFFSET(SpatialNode, travel, 92);
GUEST_OFFSET(SpatialNode, speed, 96);
GUEST_OFFSET(SpatialNode, time_scale, 100);
GUEST_OFFSET(SpatialNode, snapshot_flags, 104);
GUEST_OFFSET(SpatialNode, snapshot_flags2, 106);
GUEST_OFFSET(SpatialNode, list_link, 108);
GUEST_OFFSET(SpatialNode, next, 112);
GUEST_OFFSET(SpatialNode, attached, 116);
GUEST_OFFSET(SpatialNode, local, 128);
GUEST_OFFSET(SpatialNode, translation, 176);
GUEST_OFFSET(SpatialNode, radius_scale, 192);
GUEST_OFFSET(SpatialNode, radius_size, 196);
GUEST_OFFSET(SpatialNode, flags, 200);
GUEST_OFFSET(SpatialNode, flags2, 202);
GUEST_OFFSET(SpatialNode, first_live, 204);
GUEST_OFFSET(SpatialNode, owner, 244);
GUEST_OFFSET(SpatialNode, offset, 304);
GUEST_OFFSET(SpatialNode, bone, 368);
GUEST_OFFSET(SpatialNode, link_flags, 370);
GUEST_OFFSET(SpatialNode, linked, 372);

namespace node {
inline constexpr u16 kPlaced = 0x0001, kRefresh = 0x0004, kResetRadius = 0x0200, kMoved = 0x0400,
                     kDetach = 0x0800, kUntracked = 0x4000;
inline constexpr u16 kTranslationOnly = 0x0004;
inline constexpr u32 kRefreshSlot = 26, kMarkDirtySlot = 13, kDrainSlot = 24, kBoneSlot = 37;
}  // namespace node

// Tracked record fields.
namespace record {
inline constexpr u32 kFourth = 12, kAttached = 36, kPosition = 96, kNext = 120, kPrev = 124;
}

// Claiming probe fields.
struct ClaimProbe {
  u8 pad0[68];
  be<u32> handle;
  u8 pad72[24];
  be<float> position[4];
  be<u32> source;
  be<u32> target;
  be<u32> next;
  be<u32> prev;
};
GUEST_OFFSET(ClaimProbe, handle, 68);
GUEST_OFFSET(ClaimProbe, position, 96);
GUEST_OFFSET(ClaimProbe, source, 112);
GUEST_OFFSET(ClaimProbe, target, 116);
GUEST_OFFSET(ClaimProbe, next, 120);
GUEST_OFFSET(ClaimProbe, prev, 124);

// A claimed object: the probe that holds it.
struct ClaimedObject {
  u8 pad0[252];
  be<u32> holder;
};
GUEST_OFFSET(ClaimedObject, holder, 252);

namespace title {
inline constexpr u32 kBroadcastTarget = 572;  // word of the probing object
}  // namespace title

void UpdateMovingNodeAttachment(Guest& g, u32 owner, u32 node);
void UpdateRecordAttachment(Guest& g, u32 owner, u32 record);
void UpdateOwnerRings(Guest& g, u32 owner);
void BroadcastSerialToOwner(Guest& g, u32 owner, u32 probing, u32 argument);
void UpdateThreeSlots(Guest& g, u32 owner);
void SpatialNodeCommit(Guest& g, u32 node);
void SpatialNodeFollowLinkedBone(Guest& g, u32 node);
void ClaimProbeUpdate(Guest& g, u32 probe, u32 position);
void ClaimProbeDestroy(Guest& g, u32 probe);

}  // namespace corvale::guest::input::nodes
