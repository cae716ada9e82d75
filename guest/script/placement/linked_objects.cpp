// A world object moved to a new placement, with everything that hangs on it
// brought up to date: its motion state (on request), its trigger sweeps,
// its spatial node and the nodes below it, its motion vector (on request),
// its motion frame, the camera stack that follows it and its link chain.
#include <cstddef>

#include "guest/kit/called_routines.h"
#include "guest/kit/kit.h"
#include "guest/kit/members.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/elements/camera_stack_array.h"
#include "guest/script/flow/entity_components.h"
#include "guest/script/flow/entity_triggers.h"
#include "guest/script/routines.h"

namespace corvale::guest::script::placement {

namespace {

using flow::MotionState;

// The first link record of the object's link chain (0 = none); a link record
// starts with the handle of the object it names.
constexpr u32 kEntityLinkChain = 720;
constexpr u32 kPlacedByRefresh = 0x20;
// The flag bit of an entity that sweeps its triggers when it is re-placed
// (the bit the active-state broadcast also sweeps by), and the sweep's query
// words before and after the node takes the matrix.
constexpr u32 kSweepsWhenPlaced = 0x01;
constexpr u32 kSweepBefore = 2, kSweepAfter = 1;
// The motion-state bits that a reset clears: following a bone, position
// only, following a matrix.
constexpr u32 kMotionAttachBits = 0x20 | 0x40 | 0x100;
constexpr u16 kNoBone = 0xFFFF;
// The node's second flag word: placed.
constexpr u16 kNodePlaced = 0x40;
constexpr u32 kLinkVectors = 32;

bool Set(u32 word) { return (word & 0xFF) != 0; }

bool SweepsWhenPlaced(const Guest& g, u32 owner) { return (g.Read<u32>(owner + flow::kEntityFlags) & kSweepsWhenPlaced) != 0; }

// The owner's trigger sweep at the position row of its node matrix as it
// stands, nothing left out.
void SweepAtPlacement(Guest& g, u32 owner, u32 code) {
  const u32 position = g.Call(routine::GetRefreshedSubobject, owner) + 48;
  flow::SweepTriggers(g, owner, position, position, code, 0);
}

}  // namespace

// (owner, placement matrix, clear-motion-vector, clear-motion-state). The
// owner's triggers are swept where it stands before and after the node takes
// the matrix (the second position read after the node took it). The motion vector's fourth word is
// written with K0 too (a direction), so that it holds a defined value.
void RefreshLinkedObjects(Guest& g, u32 owner, u32 matrix, u32 clear_motion_vector, u32 clear_motion_state) {
  g.Write<u32>(owner + flow::kEntityFlags, g.Read<u32>(owner + flow::kEntityFlags) | kPlacedByRefresh);
  const u32 motion = g.Read<u32>(owner + flow::kEntityMotion);
  if (Set(clear_motion_state) && motion != 0) {
    const u32 at = motion + offsetof(MotionState, flags);
    g.Write<u32>(at, g.Read<u32>(at) & ~kMotionAttachBits);
    g.Write<u16>(motion + offsetof(MotionState, bone), kNoBone);
    g.Write<u32>(motion + offsetof(MotionState, target_handle), 0);
    g.Write<s32>(motion + offsetof(MotionState, timer), 0);
  }
  if (SweepsWhenPlaced(g, owner)) SweepAtPlacement(g, owner, kSweepBefore);
  const u32 node = owner + flow::kEntityNode;
  g.Call(guest::render::routine::SpatialNodeSetLocalMatrix, node, matrix);
  g.Call(guest::objects::routine::SpatialNodeUpdateLinkedTree, node);
  g.Call(guest::objects::routine::SpatialNodeChangeSecondFlags, node, kNodePlaced, u16{0});
  if (Set(clear_motion_vector) && motion != 0) {
    const u32 k0 = g.Read<u32>(guest::core::title::kFloatZero);
    for (u32 i = 0; i < 16; i += 4) g.Write<u32>(motion + offsetof(MotionState, velocity) + i, k0);
  }
  if (SweepsWhenPlaced(g, owner)) SweepAtPlacement(g, owner, kSweepAfter);
  flow::SyncMotionFromMatrix(g, owner, matrix, static_cast<u8>(clear_motion_vector));
  if (const u32 stack = g.Call(routine::FindCameraStackForObject, owner)) {
    g.Call(guest::script::routine::CameraStackRecordReset, stack + elements::kCameraStackRecord);  // CameraBlock::Refresh
  }
  if (const u32 link = g.Read<u32>(owner + kEntityLinkChain); link != 0 && members::LiveHandleTarget(g, g.Read<u32>(link)) != 0) {
    g.Call(routine::ComputePointPositions, link, owner, link + kLinkVectors);  // the link vectors
  }
}
GUEST_FUNCTION(0x821B9060, RefreshLinkedObjects);

}  // namespace corvale::guest::script::placement
