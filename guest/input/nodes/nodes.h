#pragma once
// Spatial nodes of the input module: node and record attachment with the
// owner's rings and queues, the node commit and the bone-linked local matrix,
// and the claiming probes.
#include "guest/kit/kit.h"

namespace corvale::guest::input::nodes {

// SpatialOwner: node rings, record ring, dirty queue, slots and hold word.
namespace owner {
inline constexpr u32 kRingA = 0, kRingB = 4, kRecords = 8, kDirty = 12, kPending = 20, kCurrent = 32,
                     kHold = 56;
inline constexpr u32 kSlots = 3;
}  // namespace owner

// Spatial node fields.
namespace node {
inline constexpr u32 kWorld = 16, kPosition = 64, kSphere = 80, kTravel = 92, kSpeed = 96, kTimeScale = 100,
                     kSnapshotFlags = 104, kSnapshotFlags2 = 106, kListLink = 108, kNext = 112, kAttached = 116,
                     kLocal = 128, kTranslation = 176, kRadiusScale = 192, kRadiusSize = 196, kFlags = 200,
                     kFlags2 = 202, kFirstLive = 204, kOwner = 244, kOffset = 304, kBone = 368,
                     kLinkFlags = 370, kLinked = 372;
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
namespace probe {
inline constexpr u32 kHandle = 68, kPosition = 96, kSource = 112, kTarget = 116, kNext = 120, kPrev = 124;
inline constexpr u32 kHolder = 252;  // of a claimed object
}  // namespace probe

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
