// A slotted node's pose once per update, from its animation or from the
// bodies of its active body set, and the records that follow the pose:
// snapped, moved with derived velocities, or counted towards rest.
#include <cstddef>
#include <cstring>

#include "guest/core/memory.h"
#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/effects/broad_phase.h"
#include "guest/effects/routines.h"
#include "guest/kit/kit.h"
#include "guest/math/routines.h"
#include "guest/render/routines.h"
#include "guest/render/spatial_node.h"
#include "guest/world/routines.h"

namespace corvale::guest::effects {
namespace {

using broad_phase::Body;
using render::SlottedNode;

// Byte offsets from the node, except kResourceHandle, which is taken from the linked object. The
// word at kLinkFlags is 16 bits wide, the others 32.
constexpr u32 kLinkFlags = 370, kLinkedChild = 376, kDefaultOwner = 488, kResourceHandle = 92;
// Bits of the kLinkFlags word. kNoReset is a mask of the other two, so either one set is enough to
// suppress the velocity reset.
constexpr u16 kPosePending = 0x0010, kKeepVelocities = 0x0080, kNoReset = 0x0090;
// Bits of a record's flags word. kHeld is a mask tested as a whole: any one of its three bits
// holds the record.
constexpr u32 kSnap = 0x20, kResting = 0x40, kNoRestUpdate = 0x800, kHeld = 0x2000 | 0x4 | 0x2;
constexpr u32 kOwnerRecords = 20;  // the default owner's word naming the node's record-array word
constexpr u32 kDefinitionMatrix = 16, kDefinitionGroup = 128;
constexpr u32 kPoseMatrixSlot = 37, kSlotChangedSlot = 36, kSetActive = 18;
constexpr u8 kRestUpdates = 4;

void CopyMatrix(Guest& g, u32 to, u32 from) { std::memcpy(g.Host(to), g.Host(from), 64); }

// Clears lanes 0 to 2 only; the fourth lane of both vectors keeps its value.
void ZeroVelocities(Guest& g, u32 record) {
  const u32 zero = g.Read<u32>(core::title::kFloatZero);
  for (u32 lane = 0; lane < 3; ++lane) {
    g.Write<u32>(record + offsetof(Body, velocity) + 4 * lane, zero);
    g.Write<u32>(record + offsetof(Body, angular_velocity) + 4 * lane, zero);
  }
}

// The selected slot object, or 0.
u32 SelectedSlot(const Guest& g, u32 node) {
  const s8 selected = static_cast<s8>(g.Read<u8>(node + offsetof(SlottedNode, selected_slot)));
  const u32 table = g.Read<u32>(node + offsetof(SlottedNode, slot_table));
  // The order matters: the sign is tested before the cast to unsigned, and the table for null
  // before its count is read. A selection byte of 0xFF reads as -1 and so selects nothing.
  if (selected < 0 || table == 0 || static_cast<u32>(selected) >= core::CountedArrayCount(g, table)) return 0;
  return g.Read<u32>(table + 4 * static_cast<u32>(selected));
}

}  // namespace

// Moves one record to the pose m. The velocities come from the difference between m and the matrix
// still in the record, so they must be computed before the copy. The index is not range-checked
// here.
void NodeRecordSyncKinematic(Guest& g, u32 owner, s32 index, u32 m, s32 ticks) {
  const u32 r = g.Read<u32>(g.Read<u32>(owner + kOwnerRecords)) + sizeof(Body) * static_cast<u32>(index);
  const u32 flags_at = r + offsetof(Body, flags);
  if (g.Call(render::routine::Mat44Compare, r, m) == 0) {
    if ((g.Read<u32>(flags_at) & broad_phase::body::kPairs) != 0) {
      EnterScalarFloatMode(g.ctx);
      float f = g.Read<float>(core::title::kFloatZero);
      // With ticks below 1 the factor stays zero, which avoids a division by zero and makes the
      // derived velocity zero. Otherwise it is 1 / (ticks * scale), so the same displacement over
      // 2 ticks gives half the velocity it gives over 1.
      if (ticks >= 1) {
        const double time = MultiplySingle(RoundToSingle(static_cast<double>(ticks)), g.Read<float>(core::title::kTickScale));
        f = static_cast<float>(DivideSingle(g.Read<float>(core::title::kFloatOne), time));
      }
      // Row 3, at byte 48, holds the position. A lane going from 1 to 3 with a factor of 10 gives
      // a velocity of 20.
      for (u32 lane = 0; lane < 4; ++lane) {
        const double d = SubtractSingle(g.Read<float>(m + 48 + 4 * lane), g.Read<float>(r + 48 + 4 * lane));
        g.Write<float>(r + offsetof(Body, velocity) + 4 * lane, static_cast<float>(MultiplySingle(d, f)));
      }
      GuestFrame frame(g, 80);
      const u32 q = frame.Locals(), axis = q + 48, scalar = q + 64;
      g.Call(math::routine::Mat33MultiplyTranspose, q, m, r);
      // The factor is placed in the scalar slot before the call, and the rate is built from what
      // the slot holds afterwards.
      g.Write<float>(scalar, f);
      g.Call(math::routine::MatrixToAxisAngle, q, axis, scalar);
      EnterScalarFloatMode(g.ctx);
      const double rate = MultiplySingle(g.Read<float>(core::title::kFloatHalf), g.Read<float>(scalar));
      for (u32 lane = 0; lane < 4; ++lane) {
        g.Write<float>(r + offsetof(Body, angular_velocity) + 4 * lane, static_cast<float>(MultiplySingle(g.Read<float>(axis + 4 * lane), rate)));
      }
    }
    // Any movement restarts the rest count, even for a record whose velocities were not derived.
    g.Write<u32>(flags_at, g.Read<u32>(flags_at) & ~kResting);
    g.Write<u8>(r + offsetof(Body, rest_counter), 0);
    g.Call(world::routine::SyncPairLinkLists, r);
    CopyMatrix(g, r, m);
    g.Call(routine::VmxObjectUpdate, r, u8{0});
    return;
  }
  ZeroVelocities(g, r);
  // Copied although the compare found them equal, so the record ends up bit for bit the same as m.
  CopyMatrix(g, r, m);
  g.Write<u32>(flags_at, g.Read<u32>(flags_at) | kResting);
  g.Call(world::routine::SyncPairLinkLists, r);
  const u8 counter = static_cast<u8>(g.Read<u8>(r + offsetof(Body, rest_counter)) + 1);
  g.Write<u8>(r + offsetof(Body, rest_counter), counter);
  // Starting from 0, four still updates give 1 to 4 and return here; the fifth gives 5 and goes
  // on, unless kNoRestUpdate is set.
  if (counter <= kRestUpdates || (g.Read<u32>(flags_at) & kNoRestUpdate) != 0) return;
  g.Call(routine::VmxObjectUpdate, r, u8{1});
}
GUEST_FUNCTION(0x82164C58, NodeRecordSyncKinematic);

// The resource argument is not used. Velocities are reset after the sync, so a reset overrides
// those just derived, while skipped records keep theirs.
void SyncRecordsFromPose(Guest& g, u32 node, u32, s32 ticks, u8 reset) {
  bool changed = false;
  for (s32 i = 0; i < g.Read<s32>(node + offsetof(SlottedNode, record_count)); ++i) {
    const u32 r = g.Read<u32>(node + offsetof(SlottedNode, records)) + sizeof(Body) * static_cast<u32>(i);
    const u32 w = g.Read<u32>(r + offsetof(Body, flags));
    // w keeps the flags from before this write, and the tests below use it. Held records get the
    // pairs bit too, although they are skipped next.
    g.Write<u32>(r + offsetof(Body, flags), w | broad_phase::body::kPairs);
    // A snap request outranks a hold: 0x24 goes on, 0x04 is skipped.
    if ((w & kSnap) == 0 && (w & kHeld) != 0) continue;
    // The group's pose (slot 37 writes it into P, r5), placed by the record's local matrix.
    GuestFrame frame(g, 128);
    const u32 p = frame.Locals(), m = p + 64;
    const u32 definition = g.Read<u32>(r + offsetof(Body, shape));
    g.CallVirtual(node, kPoseMatrixSlot, g.Read<u32>(definition + kDefinitionGroup), p);
    g.Call(math::routine::Mat44MultiplyAffine, m, definition + kDefinitionMatrix, p);
    if ((w & kSnap) != 0) {
      // The flags are read again because writing back w would lose the pairs bit set above.
      // Clearing kSnap makes the request last for one pass.
      g.Write<u32>(r + offsetof(Body, flags), g.Read<u32>(r + offsetof(Body, flags)) & ~kSnap);
      // Only a record that moves counts as a change.
      if (g.Call(render::routine::Mat44Compare, m, r) == 0) {
        CopyMatrix(g, r, m);
        g.Call(routine::VmxObjectUpdate, r, u8{0});
        changed = true;
      }
    } else {
      // The record is passed by index and looked up again through the default owner, so the
      // owner's array must match the node's. Movement here does not set changed.
      g.Call(routine::NodeRecordSyncKinematic, g.Read<u32>(node + kDefaultOwner), i, m, ticks);
    }
    if (reset != 0) ZeroVelocities(g, r);
  }
  if (!changed) return;
  const u32 slot = SelectedSlot(g, node);
  if (slot != 0) g.CallVirtual(slot, kSlotChangedSlot);
}
GUEST_FUNCTION(0x821650D8, SyncRecordsFromPose);

// Evaluates the node first, so flag changes made there count in this update. Then, if a pose is
// pending, it builds the pose, lets the records follow it, and last handles the linked child,
// which happens with or without a pending pose.
void SlottedNodeUpdatePose(Guest& g, u32 node, s32 ticks) {
  g.Call(render::routine::SpatialNodeEvaluateScalar, node, ticks);
  const u32 flags_at = node + kLinkFlags;
  if ((g.Read<u16>(flags_at) & kPosePending) != 0) {
    const u32 linked = g.Read<u32>(node + offsetof(render::SpatialNode, linked_object));
    const u32 resource = linked == 0 ? 0 : core::ResolveHandle(g, g.Read<u32>(linked + kResourceHandle));
    if (resource == 0) {
      // With nothing to pose from, the request is dropped rather than retried on each update.
      g.Write<u16>(flags_at, static_cast<u16>(g.Read<u16>(flags_at) & ~kPosePending));
      if (g.Read<u32>(node + kLinkedChild) == 0) return;
    } else {
      const u32 slot = SelectedSlot(g, node);
      // An active selected slot takes the pose from the bodies; otherwise the animation supplies
      // it.
      if (slot != 0 && g.Read<u8>(slot + kSetActive) != 0) {
        g.Call(world::routine::SpatialNodeUpdatePoseMatrices, node, resource);
      } else {
        g.Call(render::routine::UpdateSkeletonPose, node, resource, ticks);
      }
      // Read again after the pose calls, since they may have changed the word.
      const u8 reset = (g.Read<u16>(flags_at) & kNoReset) == 0 ? 1 : 0;
      g.Call(routine::SyncRecordsFromPose, node, resource, ticks, reset);
      // Cleared only after the sync has used it, so the bit covers a single pass.
      g.Write<u16>(flags_at, static_cast<u16>(g.Read<u16>(flags_at) & ~kKeepVelocities));
    }
  }
  if (g.Read<u32>(node + kLinkedChild) != 0) g.Call(render::routine::LinkedSpatialNodeFlagLinkedChildren, node);
}
GUEST_FUNCTION(0x82166A28, SlottedNodeUpdatePose);

// The selected body of a body set posed from the set's three angles: the
// rotation placed by the body's local frame becomes the body's rows 0 to 2.
void BodySetPoseKeyBody(Guest& g, u32 set) {
  constexpr u32 kAngles = 1920, kSelected = 2068, kItemSlot = 55, kItemBody = 36, kLocalFrame = 16;
  // Neither the item nor its body is checked for null, so the selected index must name an item
  // that has a body.
  const u32 item = g.CallVirtual<u32>(set, kItemSlot, g.Read<s32>(set + kSelected));
  const u32 body = g.Read<u32>(item + kItemBody);
  GuestFrame frame(g, 128);
  const u32 rotation = frame.Locals(), rows = rotation + 64;
  EnterScalarFloatMode(g.ctx);
  g.Call(math::routine::MatrixFromThreeAngles, rotation, g.Read<float>(set + kAngles), g.Read<float>(set + kAngles + 4),
         g.Read<float>(set + kAngles + 8));
  g.Call(math::routine::Mat33MultiplyTranspose, rows, rotation, g.Read<u32>(body + offsetof(Body, shape)) + kLocalFrame);
  // 48 bytes are three rows of four floats; row 3, the position, stays as it was.
  std::memcpy(g.Host(body), g.Host(rows), 48);
  g.Call(routine::VmxObjectUpdate, body, u8{0});
}
GUEST_FUNCTION(0x82162828, BodySetPoseKeyBody);

}  // namespace corvale::guest::effects
