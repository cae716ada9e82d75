// Room placement through portals, room queries and visibility dispatch.
#include "guest/core/memory.h"
#include "guest/input/rooms.h"

#include <vector>

#include "guest/core/objects.h"
#include "guest/core/ring.h"
#include "runtime/base/log.h"
#include "guest/input/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/math/routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/world/routines.h"
#include "guest/world/view_records.h"

namespace corvale::guest::input {

namespace {

using namespace rooms;

using RoomRing = core::OffsetLinks<offsetof(RoomLink, room_next), offsetof(RoomLink, room_previous)>;
using ObjectRing = core::OffsetLinks<offsetof(RoomLink, object_next), offsetof(RoomLink, object_previous)>;


// True only for a radius strictly below zero; a radius of exactly zero still gets placed. Viewers
// are passed here too, so a viewer must keep its radius at the same offset as a placed object.
bool BelowZeroLevel(Guest& g, u32 object) {
  EnterScalarFloatMode(g.ctx);
  return g.Read<float>(object + offsetof(PlacedObject, radius)) < g.Read<float>(guest::core::title::kFloatZero);
}

// A portal is a spatial node that carries its rectangle: the plane (normal
// +160, distance +172) that the side test measures against, and the frame
// and extents (+176 to +247) that the overlap test measures a sphere against.
bool PortalSideTest(Guest& g, u32 portal, u32 data, bool first_side) {
  return g.Call(guest::render::routine::TestPointPlaneSide, portal, data, u8{first_side ? u8{1} : u8{0}}) != 0;
}
bool PortalOverlaps(Guest& g, u32 portal, u32 sphere) {
  return g.Call(guest::world::routine::SphereTouchesNodeRectangle, portal, sphere) != 0;
}

// What sets one kind of flood apart from the other.
struct FloodKind {
  // The flood stops when its counter gets to this value, and the placing functions treat a counter
  // at the limit as failure, so a successful placement has at most limit - 1 links.
  s32 limit;
  u32 own_ring;
  bool viewer;
};
constexpr FloodKind kViewerFlood{kViewerLinkLimit, offsetof(PlacedViewer, links), true};
constexpr FloodKind kObjectFlood{kObjectLinkLimit, offsetof(PlacedObject, links), false};

// Objects share one ring per room, while a viewer goes into one of two rings chosen by bit 0 of
// its ring_select byte.
u32 RoomRingOf(Guest& g, u32 room, u32 object, const FloodKind& kind) {
  if (!kind.viewer) return room + offsetof(Room, object_ring);
  return room + ((g.Read<u8>(object + offsetof(PlacedViewer, ring_select)) & 1) != 0 ? offsetof(Room, viewer_ring1) : offsetof(Room, viewer_ring0));
}

// Links the object to this room, then goes depth first through each portal that passes the tests.
// The counter is a guest address shared by the whole recursion, so the limit applies to all rooms
// together and not to one branch. The caller must zero it and supply a new stamp.
void Flood(Guest& g, const FloodKind& kind, u32 room, u32 stamp, u32 object, u32 data, u32 reserved, u32 counter) {
  if (g.Read<u32>(room + offsetof(Room, visit_stamp)) == stamp) return;
  if (g.Read<s32>(counter) >= kind.limit) return;
  // Stamped before the recursion, so portals that lead back here end at the first check and a room
  // gets no more than one link per flood.
  g.Write<u32>(room + offsetof(Room, visit_stamp), stamp);
  const u32 link = g.CallVirtual<u32>(g.Read<u32>(guest::input::title::kLinkAllocator), 4, sizeof(RoomLink), 0u, 0u, 0xFFFFFFFFu);
  if (link == 0) {
    // A failed allocation is reported as a full counter: the calls still on the stack add no more
    // links, and the placing function removes the partial set just as it does on overflow.
    g.Write<s32>(counter, kind.limit);
    return;
  }
  for (u32 w = 0; w < sizeof(RoomLink); w += 4) g.Write<u32>(link + w, 0);
  g.Write<u32>(link + offsetof(RoomLink, object), object);
  g.Write<u32>(link + offsetof(RoomLink, room), room);
  // One link sits in two rings at once, the room's and the object's, each through its own pair of
  // next and previous words. Both insertions are needed for the link to be found from either end.
  core::RingInsertTail(g, RoomRingOf(g, room, object, kind), link, RoomRing{});
  core::RingInsertTail(g, object + kind.own_ring, link, ObjectRing{});
  const s32 links = g.Read<s32>(counter);
  g.Write<s32>(counter, links + 1);
  // Here links is the count before this link. With a limit of 8, a value of 7 means the new count
  // is 8 and the portals are not walked, while 6 goes on.
  if (links > kind.limit - 2) return;

  const u32 portals = g.Read<u32>(room + offsetof(Room, portals));
  // The side bytes run parallel to the portal handles: entry i of both arrays describes the same
  // portal.
  const u32 sides = g.Read<u32>(room + offsetof(Room, portal_sides));
  for (u32 i = 0; i < core::CountedArrayCount(g, portals); ++i) {
    const u32 portal = core::ResolveHandle(g, g.Read<u32>(portals + 4 * i));
    if (portal == 0) continue;
    const bool first_side = g.Read<u8>(sides + i) == 1;
    // A viewer passes a portal only from the proper side, when its sphere touches the rectangle
    // and when its own virtual test agrees. An object needs only the overlap, since it can extend
    // into both rooms.
    if (kind.viewer) {
      if (!PortalSideTest(g, portal, data, first_side)) continue;
      if (!PortalOverlaps(g, portal, data)) continue;
      if (g.CallVirtual<u8>(object, kSlotSeesThrough, portal) == 0) continue;
    } else if (!PortalOverlaps(g, portal, data)) {
      continue;
    }
    // The side byte also selects the room across the portal: 1 leads to first_room, any other
    // value to second_room.
    const u32 next = core::ResolveHandle(g, g.Read<u32>(portal + (first_side ? offsetof(Portal, first_room) : offsetof(Portal, second_room))));
    if (next != 0) Flood(g, kind, next, stamp, object, data, reserved, counter);
  }
}

// The object's sphere: centre +96, radius +12.
void BuildSphere(Guest& g, u32 object, u32 sphere) {
  for (u32 w = 0; w < 12; w += 4) g.Write<u32>(sphere + w, g.Read<u32>(object + offsetof(PlacedObject, sphere_centre) + w));
  g.Write<u32>(sphere + 12, g.Read<u32>(object + offsetof(PlacedObject, radius)));
}

void LogCollectionFull(u32 room) {
  GUEST_LOG_ONCE(kWarning,
                 "corvale: room {:08X} has more than {} objects at a changed portal; the rest keep their placement",
                 room, kCollectCapacity);
}

// Collects the objects of a room ring that the test accepts, up to the
// capacity.
template <class Accept>
void Collect(Guest& g, u32 room, u32 head, std::vector<u32>& out, Accept accept) {
  // The matches go into a separate list because the caller relinks objects afterwards, which would
  // change the ring during the walk. Capacity is checked after the test, so the warning appears
  // only when an accepted object does not fit.
  core::RingWalk(g, head, RoomRing{}, [&](u32 link) {
    const u32 object = g.Read<u32>(link + offsetof(RoomLink, object));
    if (!accept(object)) return true;
    if (out.size() >= kCollectCapacity) {
      LogCollectionFull(room);
      return false;
    }
    out.push_back(object);
    return true;
  });
}

}  // namespace

void FloodViewerLinks(Guest& g, u32 room, u32 stamp, u32 viewer, u32 data, u32 reserved, u32 counter) {
  Flood(g, kViewerFlood, room, stamp, viewer, data, reserved, counter);
}

void FloodObjectLinks(Guest& g, u32 room, u32 stamp, u32 object, u32 data, u32 reserved, u32 counter) {
  Flood(g, kObjectFlood, room, stamp, object, data, reserved, counter);
}

// Returns 1 when the viewer was placed or is not eligible, and 0 when the flood hit its limit. A
// disabled viewer or one with a negative radius returns before the detach, so this call does not
// touch its existing links.
u32 PlaceViewerInRooms(Guest& g, u32 room, u32 viewer, u32 data, u32 arg) {
  if ((g.Read<u8>(viewer + offsetof(PlacedViewer, enabled)) & 1) == 0 || BelowZeroLevel(g, viewer)) return 1;
  // Old links go first; the flood only adds, so without this the viewer would be linked twice to
  // rooms it stays in.
  g.Call(guest::objects::routine::DetachAllOwnerLinksByFlag, room, viewer);
  GuestFrame frame(g, 16);
  const u32 counter = frame.Locals();
  g.Write<s32>(counter, 0);
  // A new serial makes the visit stamps left in the rooms by earlier floods count as not visited.
  const u32 stamp = g.Call(guest::objects::routine::NextSerialNumber);
  FloodViewerLinks(g, room, stamp, viewer, data, 0, counter);
  // An incomplete set of links is not kept: everything this flood added is released, and
  // placed_from is not written.
  if (g.Read<s32>(counter) >= kViewerLinkLimit) {
    g.Call(guest::objects::routine::DetachAllOwnerLinksByFlag, room, viewer);
    return 0;
  }
  // Stored before the virtual call, so the viewer's handler already sees the room it was placed
  // from.
  g.Write<u32>(viewer + offsetof(PlacedViewer, placed_from), room);
  g.CallVirtual(viewer, kSlotPlaced, arg);
  return 1;
}

// The object's links are released as the viewer's are: the release takes
// (room, object) and empties the object's ring.
u32 PlaceObjectInRooms(Guest& g, u32 room, u32 object, u32 data) {
  // As for viewers, 1 covers both placed and not eligible, so a caller that must tell them apart
  // has to look at placed_from.
  if ((g.Read<u8>(object + offsetof(PlacedObject, enabled)) & 1) == 0 || BelowZeroLevel(g, object)) return 1;
  g.Call(guest::objects::routine::DetachAllOwnerLinks, room, object);
  GuestFrame frame(g, 16);
  const u32 counter = frame.Locals();
  g.Write<s32>(counter, 0);
  const u32 stamp = g.Call(guest::objects::routine::NextSerialNumber);
  FloodObjectLinks(g, room, stamp, object, data, 0, counter);
  if (g.Read<s32>(counter) >= kObjectLinkLimit) {
    g.Call(guest::objects::routine::DetachAllOwnerLinks, room, object);
    return 0;
  }
  g.Write<u32>(object + offsetof(PlacedObject, placed_from), room);
  return 1;
}

// Updates what touches a changed portal. Viewers are only marked as moved and put on their owner's
// ring, while objects are detached and placed again at once. A null handle, or one that no longer
// resolves, does nothing.
void RoomOnPortalChanged(Guest& g, u32 room, u32 portal_handle) {
  if (g.Read<u32>(room + offsetof(Room, handles_portal_changes)) == 0 || portal_handle == 0) return;
  const u32 portal = core::ResolveHandle(g, portal_handle);
  if (portal == 0) return;

  std::vector<u32> collected;
  // Both viewer rings fill the same list, so the capacity covers the two together.
  for (const u32 ring : {offsetof(Room, viewer_ring0), offsetof(Room, viewer_ring1)}) {
    Collect(g, room, room + ring, collected,
            [&](u32 viewer) { return PortalOverlaps(g, portal, viewer + offsetof(PlacedViewer, bounds)); });
  }
  for (const u32 viewer : collected) {
    g.CallVirtual(viewer, kSlotMarkChanged, kMarkMoved, 0u);
    if (const u32 owner = g.Read<u32>(viewer + offsetof(PlacedViewer, owner_node))) g.Call(guest::objects::routine::SpatialNodeAddToOwnerRing, owner, viewer);
  }

  GuestFrame frame(g, 16);
  const u32 sphere = frame.Locals();
  // Emptied so that the objects get the full capacity and the viewers are not handled a second
  // time.
  collected.clear();
  Collect(g, room, room + offsetof(Room, object_ring), collected, [&](u32 object) {
    BuildSphere(g, object, sphere);
    return PortalOverlaps(g, portal, sphere);
  });
  for (const u32 object : collected) {
    // The scratch sphere still holds the last object tested during collection, so it is built
    // again for each object before placing.
    BuildSphere(g, object, sphere);
    // The flood restarts from the room the object was first placed from, which need not be this
    // one: the object may have come into this room's ring through a portal.
    const u32 from = g.Read<u32>(object + offsetof(PlacedObject, placed_from));
    if (from == 0) continue;
    g.Call(guest::objects::routine::DetachAllOwnerLinks, from, object);
    // Cleared beforehand so that the check after placing can tell the outcomes apart; placing
    // writes it only on success.
    g.Write<u32>(object + offsetof(PlacedObject, placed_from), 0);
    PlaceObjectInRooms(g, from, object, sphere);
    // Still zero when the flood hit its limit, but also when the object is disabled or has a
    // negative radius, where placing returns 1. Testing the field covers all of these, unlike
    // testing the return value.
    if (g.Read<u32>(object + offsetof(PlacedObject, placed_from)) == 0) {
      g.Call(guest::objects::routine::ObjectRing5AppendIfEnabled, g.Read<u32>(object + offsetof(PlacedObject, float_params_word)), object, sphere);
    }
  }
}

// ---------------------------------------------------------------------------
// Queries

namespace {

void LogTreeTooDeep(u32 tree) {
  GUEST_LOG_ONCE(kWarning,
                 "corvale: room tree {:08X} is deeper than its {}-entry walk allows; the deeper nodes are not queried",
                 tree, kStackDepth);
}

}  // namespace

// The walk keeps at most 50 node indices: a child pair that does not fit is
// not visited (logged), a child index past the node array is skipped, and a
// null room handle in the room array is passed over.
void RoomTreeQuerySphere(Guest& g, u32 tree, u32 stamp, u32 query, u32 filter) {
  const u32 nodes = g.Read<u32>(tree + offsetof(RoomTree, nodes));
  const u32 rooms_array = g.Read<u32>(tree + offsetof(RoomTree, rooms));
  const u32 node_count = core::CountedArrayCount(g, nodes), room_count = core::CountedArrayCount(g, rooms_array);
  if (node_count == 0 || room_count == 0) return;
  GuestFrame frame(g, 16);
  const u32 sphere = frame.Locals();
  for (u32 w = 0; w < 16; w += 4) g.Write<u32>(sphere + w, g.Read<u32>(query + offsetof(RoomQuery, sphere) + w));

  u32 stack[kStackDepth];
  u32 depth = 0;
  // Node 0 is the root; the stack holds node indices, not addresses.
  stack[depth++] = 0;
  while (depth > 0) {
    const u32 i = stack[--depth];
    if (i >= node_count) continue;
    const u32 node = nodes + sizeof(RoomTreeNode) * i;
    if (g.Call(guest::math::routine::BoxSphereOverlap, node + offsetof(RoomTreeNode, box), sphere) == 0) continue;
    const u16 kind = g.Read<u16>(node + offsetof(RoomTreeNode, kind));
    // The top bit marks an inner node whose low 15 bits give the first of two adjacent children:
    // 0x8005 leads to nodes 5 and 6, and 6 is visited first because it is pushed last. Without the
    // bit, kind is a room count: 3 with first 10 covers rooms 10 to 12.
    if ((kind & 0x8000) != 0) {
      // Both children must fit or neither is pushed. With 50 entries, a depth of 48 still takes
      // the pair and 49 does not.
      if (depth + 2 > kStackDepth) {
        LogTreeTooDeep(tree);
        continue;
      }
      const u32 c = kind & 0x7FFFu;
      stack[depth++] = c;
      stack[depth++] = c + 1;
      continue;
    }
    const u32 first = g.Read<u16>(node + offsetof(RoomTreeNode, first));
    // The range is also cut at the end of the room array, so a count that runs past it reads
    // nothing beyond.
    for (u32 k = 0; k < kind && first + k < room_count; ++k) {
      const u32 handle = g.Read<u32>(rooms_array + 4 * (first + k));
      if (handle == 0) continue;
      // The low 16 bits of the handle index a table of 4-byte entries: 0x00030012 reads the entry
      // at table + 0x48.
      const u32 room = g.Read<u32>(guest::core::title::kHandleTable + 4 * (handle & 0xFFFFu));
      if (room != 0) RoomQueryObjects(g, room, stamp, query, filter);
    }
  }
}

// The ring is circular, so the walk ends on returning to the head; the head is read again after
// each object rather than kept from the start.
void RoomQueryObjects(Guest& g, u32 room, u32 stamp, u32 query, u32 filter) {
  u32 link = g.Read<u32>(room + offsetof(Room, object_ring));
  if (link == 0) return;
  do {
    TestObjectAgainstQuery(g, g.Read<u32>(link + offsetof(RoomLink, object)), stamp, query, filter);
    link = g.Read<u32>(link + offsetof(RoomLink, room_next));
  } while (link != 0 && link != g.Read<u32>(room + offsetof(Room, object_ring)));
}

void TestObjectAgainstQuery(Guest& g, u32 object, u32 stamp, u32 query, u32 filter) {
  if (g.Read<u32>(object + offsetof(QueriedObject, stamp)) == stamp) return;
  // Stamped before the filters, so an object in several rooms is examined once per stamp even if
  // it is rejected.
  g.Write<u32>(object + offsetof(QueriedObject, stamp), stamp);
  if ((g.Read<u8>(object + offsetof(QueriedObject, category)) & g.Read<u32>(query + offsetof(RoomQuery, mask))) == 0) return;
  // An object with a zero owner_filter accepts any query; otherwise the query's filter must be
  // equal to it.
  const u32 owner_filter = g.Read<u32>(object + offsetof(QueriedObject, owner_filter));
  if (owner_filter != 0 && owner_filter != filter) return;
  GuestFrame frame(g, 16);
  BuildSphere(g, object, frame.Locals());
  // Only the low byte of the result counts, hence the cast before the comparison.
  if (static_cast<u8>(g.Call(guest::render::routine::ClassifySpherePair, query + offsetof(RoomQuery, sphere), frame.Locals())) != 0) {
    // The queried objects are zone volumes and the query a zone query: the
    // volume classifies the query's segment into its hit lists.
    g.Call(guest::render::routine::ZoneVolumeClassifySegment, object, query);
  }
}

// The visibility dispatchers are the plainly linked visibility_dispatch.cpp;
// a zone's render step draws its two viewer-link rings (+304, +300) through
// this address.
// The spatial owner's attachment upkeep keeps a moving node (a viewer) and
// a record (an object) in the rooms at their spheres with these two.
GUEST_FUNCTION(0x820F1288, PlaceViewerInRooms);
GUEST_FUNCTION(0x820F1348, PlaceObjectInRooms);
// The spatial owner's serial broadcast probes its slot objects' trees (+88)
// and its records with these two, once per stamp.
GUEST_FUNCTION(0x820F08F8, TestObjectAgainstQuery);
GUEST_FUNCTION(0x820F0AF8, RoomTreeQuerySphere);
GUEST_FUNCTION(0x820F0C68, DispatchVisibleLinks);

}  // namespace corvale::guest::input
