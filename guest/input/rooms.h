#pragma once

// The room graph: objects placed into the rooms their bounds reach through
// open portals (viewers into at most seven rooms, plain objects into at most
// three), re-placed when a portal changes; the sphere query over a room tree
// and the visibility dispatch over a room's viewer links or an object ring.
// None of these routines has a known guest address: they are named host
// functions.

#include "guest/kit/kit.h"

namespace corvale::guest::input {

// A room.
struct Room {
  u8 pad0[216];
  be<u32> portals;  // counted array of portal handles
  u8 pad220[4];
  be<u32> portal_sides;  // counted array, a byte per portal: 1 = the next room is the portal's first
  u8 pad228[36];
  be<u32> visit_stamp;
  u8 pad268[20];
  be<u32> handles_portal_changes;
  u8 pad292[8];
  be<u32> viewer_ring0;
  be<u32> viewer_ring1;
  be<u32> object_ring;
};
GUEST_OFFSET(Room, portals, 216);
GUEST_OFFSET(Room, portal_sides, 224);
GUEST_OFFSET(Room, visit_stamp, 264);
GUEST_OFFSET(Room, handles_portal_changes, 288);
GUEST_OFFSET(Room, viewer_ring0, 300);
GUEST_OFFSET(Room, viewer_ring1, 304);
GUEST_OFFSET(Room, object_ring, 308);

// A portal: the two rooms it joins.
struct Portal {
  u8 pad0[248];
  be<u32> first_room;
  be<u32> second_room;
};
GUEST_OFFSET(Portal, first_room, 248);
GUEST_OFFSET(Portal, second_room, 252);

// A room link: object, room, room-ring links, object-ring links.
struct RoomLink {
  be<u32> object;
  be<u32> room;
  be<u32> room_previous;
  be<u32> room_next;
  be<u32> object_previous;
  be<u32> object_next;
};
GUEST_SIZE(RoomLink, 24);
GUEST_OFFSET(RoomLink, object, 0);
GUEST_OFFSET(RoomLink, room, 4);
GUEST_OFFSET(RoomLink, room_previous, 8);
GUEST_OFFSET(RoomLink, room_next, 12);
GUEST_OFFSET(RoomLink, object_previous, 16);
GUEST_OFFSET(RoomLink, object_next, 20);

// A room tree.
struct RoomTree {
  be<u32> nodes;  // counted array of RoomTreeNode
  be<u32> rooms;  // counted array of room handles
};
GUEST_OFFSET(RoomTree, nodes, 0);
GUEST_OFFSET(RoomTree, rooms, 4);

// A node of a room tree.
struct RoomTreeNode {
  be<u16> first;
  be<u16> kind;  // bit 15 inner (children c, c + 1), else room count
  u8 pad4[12];
  be<float> box[8];
};
GUEST_SIZE(RoomTreeNode, 48);
GUEST_OFFSET(RoomTreeNode, first, 0);
GUEST_OFFSET(RoomTreeNode, kind, 2);
GUEST_OFFSET(RoomTreeNode, box, 16);

// A viewer the rooms place: its radius (placed only when not below the zero
// level), the bounds handed to the portal test, which room ring it joins, its
// enabled bit, the room it was last placed from, its links and owner node.
struct PlacedViewer {
  u8 pad0[12];
  be<float> radius;
  u8 pad16[64];
  be<float> bounds[4];
  u8 pad96[8];
  be<u8> ring_select;  // bit 0: viewer ring 1
  be<u8> enabled;      // bit 0
  u8 pad106[10];
  be<u32> placed_from;
  be<u32> links[2];  // ring of the viewer's room links
  u8 pad128[116];
  be<u32> owner_node;
};
GUEST_OFFSET(PlacedViewer, radius, 12);
GUEST_OFFSET(PlacedViewer, bounds, 80);
GUEST_OFFSET(PlacedViewer, ring_select, 104);
GUEST_OFFSET(PlacedViewer, enabled, 105);
GUEST_OFFSET(PlacedViewer, placed_from, 116);
GUEST_OFFSET(PlacedViewer, links, 120);
GUEST_OFFSET(PlacedViewer, owner_node, 244);

// An object the rooms place: its radius, float parameter word, the room it
// was last placed from, its sphere centre, enabled bit and links.
struct PlacedObject {
  u8 pad0[12];
  be<float> radius;  // at the viewer's offset too
  u8 pad16[16];
  be<u32> float_params_word;
  be<u32> placed_from;
  u8 pad40[56];
  be<float> sphere_centre[3];
  u8 pad108[8];
  be<u8> enabled;  // bit 0
  u8 pad117[11];
  be<u32> links[2];  // ring of the object's room links
};
GUEST_OFFSET(PlacedObject, radius, 12);
GUEST_OFFSET(PlacedObject, float_params_word, 32);
GUEST_OFFSET(PlacedObject, placed_from, 36);
GUEST_OFFSET(PlacedObject, sphere_centre, 96);
GUEST_OFFSET(PlacedObject, enabled, 116);
GUEST_OFFSET(PlacedObject, links, 128);
static_assert(offsetof(PlacedViewer, radius) == offsetof(PlacedObject, radius));

// A room query: the category mask it accepts and its sphere.
struct RoomQuery {
  u8 pad0[36];
  be<u32> mask;
  u8 pad40[8];
  be<float> sphere[4];
};
GUEST_OFFSET(RoomQuery, mask, 36);
GUEST_OFFSET(RoomQuery, sphere, 48);

// An object a room query considers: its owner filter, category and the stamp
// of the last query that considered it.
struct QueriedObject {
  u8 pad0[112];
  be<u32> owner_filter;
  u8 pad116[1];
  be<u8> category;
  u8 pad118[14];
  be<u32> stamp;
};
GUEST_OFFSET(QueriedObject, owner_filter, 112);
GUEST_OFFSET(QueriedObject, category, 117);
GUEST_OFFSET(QueriedObject, stamp, 132);

// An object the visibility dispatch walks: its sphere (centre, two radius
// factors), its masks, its ring link and its id.
struct DispatchObject {
  u8 pad0[64];
  be<float> centre[4];
  u8 pad80[16];
  be<float> radius_a;
  be<float> radius_b;
  be<u16> frame_mask;  // against the frame's frame_mask
  be<u16> view_mask;   // against the frame's view_mask
  u8 pad108[4];
  be<u32> ring_next;
  u8 pad116[8];
  be<u32> object_id;
};
GUEST_OFFSET(DispatchObject, centre, 64);
GUEST_OFFSET(DispatchObject, radius_a, 96);
GUEST_OFFSET(DispatchObject, radius_b, 100);
GUEST_OFFSET(DispatchObject, frame_mask, 104);
GUEST_OFFSET(DispatchObject, view_mask, 106);
GUEST_OFFSET(DispatchObject, ring_next, 112);
GUEST_OFFSET(DispatchObject, object_id, 124);

// The frame a dispatch tests against: its view and frame masks and its flags.
struct DispatchFrame {
  u8 pad0[4];
  be<u16> view_mask;
  u8 pad6[2];
  be<u32> frame_mask;
  u8 pad12[19368];
  be<u32> flags;  // rooms::kFrameForceAll
};
GUEST_OFFSET(DispatchFrame, view_mask, 4);
GUEST_OFFSET(DispatchFrame, frame_mask, 8);
GUEST_OFFSET(DispatchFrame, flags, 19380);

namespace rooms {
// Viewer slots.
inline constexpr u32 kSlotMarkChanged = 13;  // (viewer, 0x200, 0)
inline constexpr u32 kSlotSeesThrough = 23;  // (viewer, portal) -> bool
inline constexpr u32 kSlotPlaced = 29;       // (viewer, arg)
inline constexpr u32 kMarkMoved = 0x200;

inline constexpr s32 kViewerLinkLimit = 8;
inline constexpr s32 kObjectLinkLimit = 4;
inline constexpr u32 kCollectCapacity = 2048;

// Room tree and queries.
inline constexpr u32 kStackDepth = 50;

// Visibility dispatch.
inline constexpr u32 kFrameForceAll = 0x2000;
inline constexpr u32 kSlotDispatch = 17;
inline constexpr u32 kVolumeMask = 64;
inline constexpr u32 kAllVolumes = 0xFFFF;
inline constexpr u32 kRejected = 0x80000;

}  // namespace rooms

u32 PlaceViewerInRooms(Guest& g, u32 room, u32 viewer, u32 data, u32 arg);
u32 PlaceObjectInRooms(Guest& g, u32 room, u32 object, u32 data);
void FloodViewerLinks(Guest& g, u32 room, u32 stamp, u32 viewer, u32 data, u32 reserved, u32 counter);
void FloodObjectLinks(Guest& g, u32 room, u32 stamp, u32 object, u32 data, u32 reserved, u32 counter);
void RoomOnPortalChanged(Guest& g, u32 room, u32 portal_handle);

void RoomTreeQuerySphere(Guest& g, u32 tree, u32 stamp, u32 query, u32 filter);
void RoomQueryObjects(Guest& g, u32 room, u32 stamp, u32 query, u32 filter);
void TestObjectAgainstQuery(Guest& g, u32 object, u32 stamp, u32 query, u32 filter);
void DispatchVisibleLinks(Guest& g, u32 self, u32 first_link, u32 frame, u32 a, u32 exclude_id, u32 b, u32 volume,
                          float value);
void DispatchVisibleRing(Guest& g, u32 self, u32 first_object, u32 frame, u32 a, u32 b, u32 c, u32 volume,
                         float value);

}  // namespace corvale::guest::input
