// Node and record attachment, the owner's rings and queues, and the serial
// broadcast.
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/title_data.h"
#include "guest/input/nodes/nodes.h"
#include "guest/math/vector_unit.h"
#include "runtime/base/log.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::nodes {

namespace {

namespace o = owner;
namespace n = node;
namespace r = record;

// Whether the point is still inside `object`: its vector list, resolved,
// gives that same object.
bool StillInside(Guest& g, u32 object, u32 point, u32 out) {
  // The routine leaves a handle in `out`, so the test compares resolved addresses. `out` must be
  // writable guest memory, and both callers pass the second 16 bytes of their 32-byte frame.
  math::Call(g, guest::render::routine::BoundedRegionHandleIfContains, out, object, point);
  return core::ResolveHandle(g, g.Read<u32>(out)) == object;
}

float Zero(Guest& g) { return g.Read<float>(guest::core::title::kFloatZero); }

}  // namespace

// Keeps the node with the object that holds its position, hands it to another one, or falls back
// to the owner's ring. A non-zero `hold` on the owner skips all of it.
void UpdateMovingNodeAttachment(Guest& g, u32 owner, u32 node) {
  if (g.Read<u32>(owner + offsetof(NodeOwner, hold)) != 0) return;
  GuestFrame frame(g, 32);
  const u32 point = frame.Locals(), out = point + 16;
  const float step = g.Read<float>(node + offsetof(SpatialNode, speed)) * g.Read<float>(node + offsetof(SpatialNode, time_scale));
  math::Store(g, point, math::Load(g, node + offsetof(SpatialNode, position)));
  // Has to follow the 16-byte store, which fills the fourth lane from the position.
  g.Write<float>(point + 12, step);
  // Written as a negation so that a NaN step leaves here too, along with zero and negative ones.
  if (!(step > Zero(g))) return;

  u32 attached = g.Read<u32>(node + offsetof(SpatialNode, attached));
  const bool inside = attached != 0 && StillInside(g, attached, point, out);
  // The node is left alone only if all three tests pass. This classification still sees the bare
  // step in the fourth lane; the padding comes after it.
  if (g.Read<float>(node + offsetof(SpatialNode, travel)) > Zero(g) &&
      math::Call(g, guest::render::routine::ClassifySpherePair, node + u32{offsetof(SpatialNode, sphere)}, point) == 2 && inside)
    return;

  // The padded value stays in `point`, so the stored sphere and every later call share it. With
  // 2.0 in the title constant, a step of 0.5 gives 2.5.
  g.Write<float>(point + 12, g.Read<float>(guest::core::title::kFloatTwo) + step);
  math::Store(g, node + offsetof(SpatialNode, sphere), math::Load(g, point));

  u32 accepted = 0;
  // An object that still contains the point but refuses the node loses it, and no other object is
  // searched for; the node goes to the owner's ring.
  if (inside) {
    accepted = g.Call(guest::input::routine::AttachMovingNode, attached, node, point, 0u);
    if (accepted == 0) {
      math::Call(g, guest::objects::routine::DetachAllOwnerLinksByFlag, attached, node);
      g.Write<u32>(node + offsetof(SpatialNode, attached), 0);
    }
  } else {
    // Becomes 1 only for a node that had no object and so leaves the owner's ring; a node moving
    // on from another object passes 0.
    u32 entering = 0;
    if (attached == 0) {
      math::Call(g, guest::objects::routine::ObjectRing7Remove, owner, node);
      entering = 1;
    } else {
      math::Call(g, guest::objects::routine::DetachAllOwnerLinksByFlag, attached, node);
      g.Write<u32>(node + offsetof(SpatialNode, attached), 0);
    }
    // The local `attached` still names the object just left, although the node's field is already
    // cleared.
    if (const u32 found = math::Call(g, guest::input::routine::QueryFirstLiveObject, owner, attached, point); found != 0)
      accepted = g.Call(guest::input::routine::AttachMovingNode, found, node, point, entering);
  }
  // Reached with 0 when no object was found as well as when one refused the node.
  if (accepted == 0) math::Call(g, guest::objects::routine::ObjectRing7AppendIfEnabled, owner, node, point);
}
GUEST_FUNCTION(0x821137F0, UpdateMovingNodeAttachment);

void UpdateRecordAttachment(Guest& g, u32 owner, u32 rec) {
  GuestFrame frame(g, 32);
  const u32 point = frame.Locals(), out = point + 16;
  math::Store(g, point, math::Load(g, rec + r::kPosition));
  // Copied as a raw word, so its bits arrive unchanged whatever they encode.
  g.Write<u32>(point + 12, g.Read<u32>(rec + r::kFourth));

  const u32 attached = g.Read<u32>(rec + r::kAttached);
  u32 hint = 0;
  if (attached == 0) {
    math::Call(g, guest::objects::routine::ObjectRing5Remove, owner, rec);
  } else if (StillInside(g, attached, point, out)) {
    if (g.Call(guest::input::routine::KeepAttachedRecord, attached, rec, point) != 0) return;
    // The record's links go: the detach drains its second argument's ring.
    math::Call(g, guest::objects::routine::DetachAllOwnerLinks, attached, rec);
    // The detach gets the old object first; then the field is cleared and the record goes straight
    // to the owner's ring without a query.
    g.Write<u32>(rec + r::kAttached, 0);
    math::Call(g, guest::objects::routine::ObjectRing5AppendIfEnabled, owner, rec, point);
    return;
  } else {
    math::Call(g, guest::objects::routine::DetachAllOwnerLinks, attached, rec);
    g.Write<u32>(rec + r::kAttached, 0);
    // Only an object whose region the point has left serves as the hint; a record that had none
    // queries with 0.
    hint = attached;
  }
  if (const u32 found = math::Call(g, guest::input::routine::QueryFirstLiveObject, owner, hint, point);
      found != 0 && g.Call(guest::input::routine::KeepAttachedRecord, found, rec, point) != 0)
    return;
  math::Call(g, guest::objects::routine::ObjectRing5AppendIfEnabled, owner, rec, point);
}
GUEST_FUNCTION(0x821139E0, UpdateRecordAttachment);

namespace {

// The records of the owner's ring, from the head along the previous links,
// until the walk is back at the head (or meets a missing link).
std::vector<u32> RecordRing(Guest& g, u32 owner) {
  // The head comes first. If A is the head, A's previous link is C, C's is B and B's is A, the
  // result is A, C, B; a record linked to itself gives one entry.
  std::vector<u32> ring;
  const u32 head = g.Read<u32>(owner + offsetof(NodeOwner, records));
  if (head == 0) return ring;
  u32 at = head;
  do {
    ring.push_back(at);
    at = g.Read<u32>(at + r::kPrev);
  } while (at != head && at != 0);
  return ring;
}

}  // namespace

void UpdateOwnerRings(Guest& g, u32 owner) {
  for (const u32 ring : {offsetof(NodeOwner, ring_a), offsetof(NodeOwner, ring_b)}) {
    const u32 head = g.Read<u32>(owner + ring);
    if (head == 0) continue;
    u32 at = head;
    do {
      // The refresh runs before `first_live` is read, so the test below sees the refreshed value.
      if ((g.Read<u16>(at + u32{offsetof(SpatialNode, flags)}) & n::kRefresh) != 0) g.CallVirtual(at, n::kRefreshSlot);
      if (g.Read<u32>(at + offsetof(SpatialNode, first_live)) == 0) {
        g.CallVirtual(at, n::kMarkDirtySlot, 0x200u, 0u);
        if (const u32 own = g.Read<u32>(at + u32{offsetof(SpatialNode, owner)}); own != 0) math::Call(g, guest::objects::routine::SpatialNodeAddToOwnerRing, own, at);
      }
      // Read after the calls above, so the walk follows the link as they leave it.
      at = g.Read<u32>(at + offsetof(SpatialNode, next));
    } while (at != head && at != 0);
  }
  // The snapshot keeps the walk valid while records leave the ring; it
  // grows with the ring.
  for (const u32 rec : RecordRing(g, owner)) math::Call(g, guest::input::routine::UpdateRecordAttachment, owner, rec);
}
GUEST_FUNCTION(0x82113B00, UpdateOwnerRings);

void BroadcastSerialToOwner(Guest& g, u32 owner, u32 probing, u32 argument) {
  // One serial covers the whole broadcast, so every record and slot object probed here receives
  // the same number.
  const u32 serial = math::Call(g, guest::objects::routine::NextSerialNumber);
  // A non-zero target narrows the broadcast to that one record; the ring and the slots are then
  // skipped.
  if (const u32 target = g.Read<u32>(probing + title::kBroadcastTarget); target != 0) {
    g.Call(guest::input::routine::ProbeRecordOnce, target, serial, probing, argument);
    return;
  }
  for (const u32 rec : RecordRing(g, owner)) g.Call(guest::input::routine::ProbeRecordOnce, rec, serial, probing, argument);
  for (u32 i = 0; i < o::kSlots; ++i)
    if (const u32 slot = g.Read<u32>(owner + offsetof(NodeOwner, pending) + 4 * i); slot != 0)
      g.Call(guest::input::routine::ProbeSlotObjectOnce, slot + 88, serial, probing, argument);
}
GUEST_FUNCTION(0x82113C70, BroadcastSerialToOwner);

void UpdateThreeSlots(Guest& g, u32 owner) {
  bool changed = false;
  for (u32 i = 0; i < o::kSlots; ++i) {
    const u32 pending = g.Read<u32>(owner + offsetof(NodeOwner, pending) + 4 * i), current = g.Read<u32>(owner + offsetof(NodeOwner, current) + 4 * i);
    // Only emptiness is compared: when both are set, the current value stays even if they differ.
    // Pending {A, 0, B} over current {0, C, D} gives {A, 0, D} and sets `changed`.
    if (pending != 0 && current == 0) {
      g.Write<u32>(owner + offsetof(NodeOwner, current) + 4 * i, pending);
      changed = true;
    } else if (pending == 0 && current != 0) {
      // Emptying a slot does not set `changed`, so it alone never triggers the linking at the end.
      g.Write<u32>(owner + offsetof(NodeOwner, current) + 4 * i, 0);
    }
  }
  // The head is read afresh each round because the calls in the body are what take nodes off the
  // queue.
  while (const u32 head = g.Read<u32>(owner + offsetof(NodeOwner, dirty))) {
    if ((g.Read<u16>(head + u32{offsetof(SpatialNode, flags)}) & n::kRefresh) != 0) g.CallVirtual(head, n::kRefreshSlot);
    g.CallVirtual(head, n::kDrainSlot);
    if (const u32 own = g.Read<u32>(head + u32{offsetof(SpatialNode, owner)}); own != 0) math::Call(g, guest::objects::routine::SpatialNodeRemoveFromOwnerRing, own, head);
    // A node that neither its refresh nor its ring removal took out of this
    // queue (queued on an owner not its own) would hold the drain forever.
    if (g.Read<u32>(owner + offsetof(NodeOwner, dirty)) == head) {
      GUEST_LOG_ONCE(kWarning, "corvale: a dirty spatial node stayed at the head of its owner's queue; the drain stops");
      break;
    }
  }
  // Runs once, after the drain, however many slots were filled.
  if (changed) math::Call(g, guest::world::routine::LinkUnpairedObjects);
}
GUEST_FUNCTION(0x82113D20, UpdateThreeSlots);

}  // namespace corvale::guest::input::nodes
