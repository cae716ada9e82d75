#pragma once

// Records of the effect runtime that its routines name in two ways: a body
// assembly is a slotted node (its body records are the node's records), the
// physics world is the body world and the kind-entry table at its global, the
// triangle mesh table is the navigation mesh, an assembly model is a Class28,
// a member block's holder is a Class758, a body set is a body group, a portal
// zone is a portal cell and a navigation zone's data is a zone mesh owner. Each class has one layout; the other names are aliases, and the
// offsets either name uses are fixed below.

#include <cstddef>

#include "guest/kit/kit.h"
#include "guest/objects/physics/physics.h"
#include "guest/render/nav_mesh.h"
#include "guest/render/spatial_node.h"

namespace corvale::guest::effects {

using BodyAssembly = render::SlottedNode;
using BodyRecord = render::NodeRecord;
using TriangleMeshTable = render::NavMesh;
using BodyWorld = objects::physics::PhysicsWorld;
using KindEntryTable = objects::physics::PhysicsWorld;

// The body assembly's record array and count, as the slotted node keeps them.
GUEST_OFFSET(BodyAssembly, records, 468);
GUEST_OFFSET(BodyAssembly, record_count, 472);
GUEST_SIZE(BodyRecord, 288);
GUEST_OFFSET(BodyRecord, slot_object, 244);
// The body world's first body ring is the physics world's entity ring.
GUEST_OFFSET(BodyWorld, entities, 12);
GUEST_OFFSET(TriangleMeshTable, cell_tree, 36);
// The mesh table's slot map is the navigation mesh's zone map (a red-black
// tree keyed by the zone slot byte).
GUEST_OFFSET(TriangleMeshTable, zone_map, 24);
// The tracked object of a body assembly, its three selections and the
// current stage, at the slotted node's offsets.
GUEST_OFFSET(BodyAssembly, tracked_object, 428);
GUEST_OFFSET(BodyAssembly, tracked_entry, 432);
GUEST_OFFSET(BodyAssembly, stage, 436);
GUEST_OFFSET(BodyAssembly, tracked_list_b, 460);
GUEST_OFFSET(BodyAssembly, tracked_list_c, 464);

// Class28, the assembly model: a managed float object with five u16 counts,
// five element arrays, two owned-array holders and its stage table.
struct Class28 {
  u8 float_object[108];
  be<float> value_a;  // title constants at construction
  be<float> value_b;
  u8 unknown_116[268];
  be<u32> member;  // loaded with the model
  u8 unknown_388[12];
  be<u16> counts[5];
  u8 pad_410[2];
  be<u32> arrays[5];
  be<u32> holder_a[2];  // {data, owner}
  be<u32> holder_b[2];
  be<u32> stage_table;  // 104-byte StageTable
  u8 unknown_452[12];
};
using AssemblyModel = Class28;
GUEST_SIZE(Class28, 464);
GUEST_OFFSET(Class28, value_a, 108);
GUEST_OFFSET(Class28, value_b, 112);
GUEST_OFFSET(AssemblyModel, member, 384);
GUEST_OFFSET(AssemblyModel, counts, 400);
GUEST_OFFSET(AssemblyModel, arrays, 412);
GUEST_OFFSET(Class28, holder_a, 432);
GUEST_OFFSET(Class28, holder_b, 440);
GUEST_OFFSET(AssemblyModel, stage_table, 448);

// The optional member block of an effect record (held at the record's +28).
struct MemberBlock {
  be<u32> pointers;  // counted pointer array
  be<u32> entries;   // counted array of 92-byte records
  be<u32> owned;     // owned-object array
  be<u32> holder;    // the record that holds the block
};
GUEST_SIZE(MemberBlock, 16);
GUEST_OFFSET(MemberBlock, holder, 12);
inline constexpr u32 kMemberBlockHolderOffset = 28;  // in the holding record

// Class758, the record that holds a member block: two word pairs, a raw word
// and the block (its "owned record of three arrays").
struct Class758 {
  be<u32> vtable;
  be<u32> owner;
  be<u32> pair_a[2];  // versions 1 and up
  be<u32> pair_b[2];  // version 3
  be<u32> raw;        // versions 2 and up, as stored
  be<u32> block;      // MemberBlock, or 0
};
using MemberBlockHolder = Class758;
GUEST_OFFSET(Class758, pair_a, 8);
GUEST_OFFSET(Class758, pair_b, 16);
GUEST_OFFSET(Class758, raw, 24);
GUEST_OFFSET(MemberBlockHolder, block, kMemberBlockHolderOffset);

// A body set (body group): the slot object of a slotted node that owns the
// node's rigid bodies in up to four states. Only the fields the effect runtime
// names; its size is the set's class's.
struct BodySet {
  be<u32> vtable;
  u8 unknown_4[4];
  be<u32> definition;  // its +8: the state entries (the group's entry list)
  be<u32> node;        // the SlottedNode
  u8 unknown_16[2];
  u8 activated;   // 1 at the end of an activation
  u8 activating;  // 1 at its start
  u8 unknown_20[12];
  be<u32> collision_group;
  be<u32> collision_mask;
  be<s32> state;  // the selected state, the group's current item
  be<s32> link_count;
  be<u32> links;  // holder of the body-link pointer array
  u8 unknown_52[1804];
  be<u32> cleared_1856;  // the group's collision events of the step
  be<u32> pairs;         // head of the ring of ContactPairs
  be<s32> pair_count;
  be<u32> ring[2];  // the world's group rings
  u8 unknown_1876[12];
  be<float> axis[4];
  be<u16> flags;
  u8 unknown_1906[14];
  be<float> angles[3];
  u8 unknown_1932[48];
  be<float> state_value;  // the selected state's value
  u8 unknown_1984[84];
  be<s32> key_link;
  be<u32> node_chain;
};
using BodyGroup = BodySet;
GUEST_OFFSET(BodySet, definition, 8);
GUEST_OFFSET(BodySet, collision_group, 32);
GUEST_OFFSET(BodyGroup, state, 40);
GUEST_OFFSET(BodySet, links, 48);
GUEST_OFFSET(BodySet, cleared_1856, 1856);
GUEST_OFFSET(BodyGroup, ring, 1868);
GUEST_OFFSET(BodySet, flags, 1904);
GUEST_OFFSET(BodySet, angles, 1920);
GUEST_OFFSET(BodySet, key_link, 2068);
GUEST_OFFSET(BodyGroup, pairs, 1860);
GUEST_OFFSET(BodyGroup, pair_count, 1864);
GUEST_OFFSET(BodySet, axis, 1888);
GUEST_OFFSET(BodySet, state_value, 1980);
GUEST_OFFSET(BodySet, node_chain, 2072);
GUEST_OFFSET(BodySet, link_count, 44);

// A portal zone (a portal cell of the visibility walk; a cell of the
// level). The cell walk marks the cell at +268 while inside it; the portal
// search marks the zone on its path at +269: two bytes. The SpatialNode base
// fills the gaps.
struct PortalZone {
  u8 pad0[68];
  be<u32> handle;  // its own handle
  u8 pad72[88];
  be<u32> flags;  // bit 0: enclosed (the tree walk starts no traversal here)
  u8 pad164[12];
  be<float> bounds[8];  // tested by the tree walk
  u8 pad208[8];
  be<u32> portals;     // counted array of portal handles
  be<u32> visibility;  // per portal a byte row: byte j non-zero when portal j is seen through it
  be<u32> sides;       // byte array parallel to portals: the zone's side of each (1 or another)
  u8 pad228[24];
  be<u32> view_object;  // handle of the object the render step notifies
  u8 pad256[4];
  be<u32> attached;  // attached node
  be<u32> serial;    // stamp of the last pass that reached the zone
  be<u8> on_path;    // set while a traversal is inside the zone
  be<u8> visiting;   // set while the open-area search is inside the zone
  u8 pad270[2];
  be<u32> rect_index;    // the zone's screen rectangle in the render context
  be<u8> draw_attached;  // non-zero: the attached node is drawn
  u8 pad277[3];
  be<u32> owner;  // the zone owner (Class546)
  u8 pad284[4];
  be<u32> host;
  u8 pad292[8];
  be<u32> list_a;  // the two node lists the render step draws (+304 first)
  be<u32> list_b;
};
using PortalCell = PortalZone;
GUEST_OFFSET(PortalCell, handle, 68);
GUEST_OFFSET(PortalZone, flags, 160);
GUEST_OFFSET(PortalCell, bounds, 176);
GUEST_OFFSET(PortalZone, portals, 216);
GUEST_OFFSET(PortalCell, visibility, 220);
GUEST_OFFSET(PortalZone, sides, 224);
GUEST_OFFSET(PortalZone, view_object, 252);
GUEST_OFFSET(PortalZone, attached, 260);
GUEST_OFFSET(PortalCell, serial, 264);
GUEST_OFFSET(PortalCell, on_path, 268);
GUEST_OFFSET(PortalZone, visiting, 269);
GUEST_OFFSET(PortalCell, rect_index, 272);
GUEST_OFFSET(PortalZone, draw_attached, 276);
GUEST_OFFSET(PortalZone, owner, 280);
GUEST_OFFSET(PortalZone, host, 288);
GUEST_OFFSET(PortalZone, list_a, 300);
GUEST_OFFSET(PortalZone, list_b, 304);

// The managed object whose load fills a navigation zone and whose destructor
// releases it (its owner chain names the zone).
struct NavZoneData {
  be<u32> vtable;
  be<u32> owner;
};
using ZoneMeshOwner = NavZoneData;
GUEST_OFFSET(ZoneMeshOwner, owner, 4);

// The array bundle of older chunks (an attachment's default body, a physics
// node's legacy sub-object): 28 bytes, its two arrays read with no chunk of
// their own.
struct DefaultBody {
  be<u32> vtable;
  be<u32> owner;
  be<u32> arrays[4];
  be<u32> reserved;
};
GUEST_SIZE(DefaultBody, 28);
GUEST_OFFSET(DefaultBody, arrays, 8);

// Makes a default body for `owner` in the heap's arena and reads its arrays
// -> the body, or 0 when the heap has no room: the arrays are then read into
// a body on the frame and released, so what follows them is read from its
// place.
u32 LoadDefaultBody(Guest& g, u32 heap, u32 owner, u32 reader);

}  // namespace corvale::guest::effects
