// The ring of placed entities and the ring of objects waiting for deletion.
#include <cstddef>

#include "guest/core/memory.h"
#include "guest/core/ring.h"
#include "guest/kit/log_once.h"
#include "guest/render/routines.h"
#include "guest/script/flow/world_entity.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::flow {

namespace {

// The placed-entity ring: a new entity goes in just after the anchor, which
// is where a tail insertion puts it when +796 is taken as the next link and
// +800 as the previous one.
using PlacedLinks = core::OffsetLinks<offsetof(WorldObject, next_in_ring), offsetof(EntityLinks, ring_back)>;
// The deletion ring, walked from the head backwards: the head's previous
// neighbour becomes the head when the head goes.
using DeleteLinks = core::OffsetLinks<offsetof(EntityLinks, delete_prev), offsetof(EntityLinks, delete_next)>;

}  // namespace

// (entity, owner): an entity without a node owner enters the placed-entity
// ring, and its node, its sub-nodes and its attachment entries take the
// owner. A placed entity is left as it is.
void AttachToWorld(Guest& g, u32 entity, u32 owner) {
  if (g.At(Ptr<WorldObject>(entity)).accepts != 0) return;
  core::RingInsertTail(g, guest::script::title::kObjectRing, entity, PlacedLinks{});
  g.Call(guest::render::routine::SpatialNodeSetOwner, entity + offsetof(WorldObject, part), owner);
  const u32 nodes = g.At(Ptr<WorldObject>(entity)).node_links;
  for (u32 i = 0; i < CountedArrayWord(g, nodes); ++i) {
    if (const u32 node = g.Read<u32>(g.At(Ptr<WorldObject>(entity)).node_links + 4 * i); node != 0) {
      g.Call(guest::render::routine::SpatialNodeSetOwner, node, owner);
    }
  }
  for (u32 i = 0; i < CountedArrayWord(g, g.At(Ptr<WorldObject>(entity)).float_records); ++i) {
    // A null attachment entry has no owner word to set.
    if (const u32 entry = g.Read<u32>(g.At(Ptr<WorldObject>(entity)).float_records + 4 * i); entry != 0) {
      g.At(Ptr<AttachmentEntry>(entry)).owner = owner;
    }
  }
}
GUEST_FUNCTION(0x8218AF00, AttachToWorld);

namespace {

// Takes a head with a zero link off the deletion ring: the ring is closed
// again without it along its one good link (the walk bounded by
// kMaxEntityWalk), and that link's neighbour becomes the head.
void DropBrokenHead(Guest& g, u32 head, u32 object) {
  GUEST_LOG_ONCE(kWarning, "corvale: an object waiting for deletion had a broken ring link");
  const bool back = g.At(Ptr<EntityLinks>(object)).delete_prev != 0;
  const u32 along = back ? offsetof(EntityLinks, delete_prev) : offsetof(EntityLinks, delete_next);
  const u32 against = back ? offsetof(EntityLinks, delete_next) : offsetof(EntityLinks, delete_prev);
  const u32 neighbour = g.Read<u32>(object + along);
  g.At(Ptr<EntityLinks>(object)).delete_prev = 0;
  g.At(Ptr<EntityLinks>(object)).delete_next = 0;
  if (neighbour == 0 || neighbour == object) {
    g.Write<u32>(head, 0);
    return;
  }
  u32 last = neighbour;
  for (u32 steps = 0; steps < kMaxEntityWalk; ++steps) {
    const u32 next = g.Read<u32>(last + along);
    if (next == object || next == 0 || next == neighbour) break;
    last = next;
  }
  g.Write<u32>(last + along, neighbour);
  g.Write<u32>(neighbour + against, last);
  g.Write<u32>(head, neighbour);
}

}  // namespace

// Deletes every object of the deletion ring, the head first and then its
// predecessors, objects queued by a destructor included. A head with a zero
// link is taken off the ring all the same and deleted once.
void FlushDeferredDeletes(Guest& g) {
  const u32 head = guest::script::title::kLinkedObjectRing;
  while (const u32 object = g.Read<u32>(head)) {
    if (!core::RingUnlink(g, head, object, DeleteLinks{})) DropBrokenHead(g, head, object);
    g.Call(guest::script::routine::DeleteInHeapScope, object);
  }
}
// The step after each world frame, at the world's end and before the owner
// records of a state read are applied (declared PrepareOwnedObjectsRead).
GUEST_FUNCTION(0x8218B008, FlushDeferredDeletes);

}  // namespace corvale::guest::script::flow
