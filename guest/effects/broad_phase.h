#pragma once

// The physics world's broad phase as the effect runtime keeps it: cell trees
// (a tree of cells and a map from each filed object to its cell), the rigid
// body fields of a node record, the pair links between bodies, the collision
// query the drivers hand to the tree walks, its result area, and the cast
// request that game code fills for a ray or sphere cast.

#include <cstddef>

#include "guest/kit/kit.h"

namespace corvale::guest::effects::broad_phase {

// A cell tree: its root cell (0 until the first insertion) and the root of
// its map of BodyMapNodes.
struct CellTree {
  be<u32> root;
  be<u32> allocator;  // handed to the root cell's free routine on release
  be<u32> map_root;
};
GUEST_SIZE(CellTree, 12);
GUEST_OFFSET(CellTree, map_root, 8);

// An entry of a cell tree's map, keyed by the unsigned object address.
struct BodyMapNode {
  be<u32> object;
  be<u32> cell;
  be<u32> next;  // next entry of the cell's ring
  u8 pad12[8];
  be<u32> left;   // smaller keys
  be<u32> right;  // larger keys
};
GUEST_OFFSET(BodyMapNode, cell, 4);
GUEST_OFFSET(BodyMapNode, next, 8);
GUEST_OFFSET(BodyMapNode, left, 20);
GUEST_OFFSET(BodyMapNode, right, 24);

struct BroadPhaseCell {
  u8 pad0[60];
  be<u32> children[3];
  be<u32> ring;  // head of the ring of BodyMapNodes
};
GUEST_OFFSET(BroadPhaseCell, children, 60);
GUEST_OFFSET(BroadPhaseCell, ring, 72);

// A reference to a cell with its make-resident flag (8 bytes, on the stack).
struct CellRef {
  be<u32> cell;
  u8 resident;
  u8 pad5[3];
};
GUEST_SIZE(CellRef, 8);

struct BroadPhase {
  be<u32> links;          // ring of pair links
  be<u32> flagged_links;  // ring of the links with flag 0x0008
  CellTree bodies;        // the node records
  u8 pad20[8];
  be<u32> pair_tree;  // sorted tree of the pair links
  u8 pad32[8];
  CellTree statics;  // the scene nodes of physics nodes
  u8 pad52[8];
  CellTree nodes;  // the slotted nodes whose records are bodies
};
GUEST_OFFSET(BroadPhase, flagged_links, 4);
GUEST_OFFSET(BroadPhase, bodies, 8);
GUEST_OFFSET(BroadPhase, pair_tree, 28);
GUEST_OFFSET(BroadPhase, statics, 40);
GUEST_OFFSET(BroadPhase, nodes, 60);

// The rigid-body fields of a node record (288 bytes).
struct Body {
  be<float> matrix[12];
  be<float> position[4];  // row 3 of the matrix
  u8 pad64[48];
  be<float> previous[4];  // position before the last motion
  be<float> velocity[4];
  be<float> angular_velocity[4];
  u8 pad160[48];
  be<float> fat_min[4];
  be<float> fat_max[4];
  be<u32> carrier;  // updated only while the carrier's +244 word is not 0
  be<u32> owner;
  be<u32> flags;  // body::k...
  u8 link_index;
  u8 hierarchy_index;
  u8 rest_counter;
  u8 pad255;
  be<u32> pair_links;  // head of the ring of PairLinks
  u8 pad260[4];
  be<u32> shape;  // RecordDefinition: slot 13 sub-shape count, slot 23 tight box
  be<u32> group;
  be<u32> mask;
  be<u32> sibling_mask;
  u8 pad280[8];
};
GUEST_SIZE(Body, 288);
GUEST_OFFSET(Body, position, 48);
GUEST_OFFSET(Body, previous, 112);
GUEST_OFFSET(Body, velocity, 128);
GUEST_OFFSET(Body, angular_velocity, 144);
GUEST_OFFSET(Body, fat_min, 208);
GUEST_OFFSET(Body, fat_max, 224);
GUEST_OFFSET(Body, carrier, 240);
GUEST_OFFSET(Body, owner, 244);
GUEST_OFFSET(Body, flags, 248);
GUEST_OFFSET(Body, rest_counter, 254);
GUEST_OFFSET(Body, pair_links, 256);
GUEST_OFFSET(Body, shape, 264);
GUEST_OFFSET(Body, group, 268);

namespace body {
inline constexpr u32 kPairs = 0x1, kHeldBySet = 0x2, kResting = 0x40, kSnap = 0x20, kNoRestWake = 0x80;
inline constexpr u32 kNotInBroadPhase = 0x2000, kEntryFlag = 0x10000;
inline constexpr u32 kCarrierActive = 244;                        // word of the carrier
inline constexpr u32 kSubShapeCountSlot = 13, kTightBoxSlot = 23;  // shape slots
inline constexpr u32 kOwnerWakeSlot = 42;
}  // namespace body

struct PairLink {
  u8 pad0[16];
  be<u32> first;
  be<u32> second;  // 0 for a static contact
  be<u32> tied;    // the object the link is tied to
  u8 pad28[4];
  be<u32> ring_next;
  be<u32> ring_previous;
  be<u32> next_of_first;
  u8 pad44[4];
  be<u32> next_of_second;
  u8 pad52[12];
  be<u16> flags;  // kStale
};
GUEST_OFFSET(PairLink, first, 16);
GUEST_OFFSET(PairLink, second, 20);
GUEST_OFFSET(PairLink, tied, 24);
GUEST_OFFSET(PairLink, ring_next, 32);
GUEST_OFFSET(PairLink, next_of_first, 40);
GUEST_OFFSET(PairLink, next_of_second, 48);
GUEST_OFFSET(PairLink, flags, 64);
inline constexpr u16 kStaleLink = 0x0001;

struct QueryExclusion {
  be<u32> id;
  be<s32> sub_index;
  u8 enabled;
  u8 pad9[3];
};
GUEST_SIZE(QueryExclusion, 12);

inline constexpr u32 kMaxExclusions = 8;

// The part every query kind shares.
struct QueryHeader {
  QueryExclusion exclusions[kMaxExclusions];
  be<s32> exclusion_count;
  u8 pad100[12];
  be<float> reference[4];
  be<u32> group;
  be<u32> mask;
  be<u32> flags;    // query::k...
  be<u32> results;  // ResultArea of the box and gather kinds, else 0
  be<u32> kind;     // the kind's table in title data
  u8 pad148[12];
};
GUEST_SIZE(QueryHeader, 160);
GUEST_OFFSET(QueryHeader, exclusion_count, 96);
GUEST_OFFSET(QueryHeader, reference, 112);
GUEST_OFFSET(QueryHeader, group, 128);
GUEST_OFFSET(QueryHeader, flags, 136);
GUEST_OFFSET(QueryHeader, results, 140);
GUEST_OFFSET(QueryHeader, kind, 144);

// A box query (kind vector: the box) or a sphere gather (kind vector: the
// bounding sphere, radius in lane 3).
struct VolumeQuery {
  QueryHeader header;
  be<float> volume[4];  // box minimum, or the sphere
  be<float> box_max[4];
};
GUEST_SIZE(VolumeQuery, 192);
GUEST_OFFSET(VolumeQuery, volume, 160);
GUEST_OFFSET(VolumeQuery, box_max, 176);

// A ray or sphere cast (kind vector: the start).
struct CastQuery {
  QueryHeader header;
  u8 hit;
  u8 pad161[3];
  be<u32> hit_block;
  u8 pad168[8];
  be<float> start[4];
  be<float> direction[4];
  be<float> length;
  u8 pad212[12];
  be<float> radius;
  u8 pad228[12];
};
GUEST_SIZE(CastQuery, 240);
GUEST_OFFSET(CastQuery, hit, 160);
GUEST_OFFSET(CastQuery, hit_block, 164);
GUEST_OFFSET(CastQuery, start, 176);
GUEST_OFFSET(CastQuery, direction, 192);
GUEST_OFFSET(CastQuery, length, 208);
GUEST_OFFSET(CastQuery, radius, 224);

namespace query {
inline constexpr u32 kSkipNodes = 0x01, kSkipSlotted = 0x02, kOption44 = 0x04, kRayOption = 0x08;
inline constexpr u32 kBothStops = 0x18, kOption45 = 0x20, kUseReference = 0x40, kOption47 = 0x80;
inline constexpr u32 kStaticContacts = 0x42, kWakeBoxes = 0x100;
}  // namespace query

// The result area of the box and gather kinds: static entries from the
// start, body entries from +40000, their counts after the area.
struct StaticResult {
  be<u32> words[3];
  u8 pad12[8];
};
GUEST_SIZE(StaticResult, 20);
struct BodyResult {
  be<u32> node;  // the SlottedNode
  u8 pad4[8];
  be<u16> record;  // index of the NodeRecord in the node
  u8 pad14[6];
};
GUEST_SIZE(BodyResult, 20);
GUEST_OFFSET(BodyResult, record, 12);
struct ResultArea {
  StaticResult statics[2000];
  BodyResult bodies[500];
  be<s32> static_count;
  be<s32> body_count;
};
GUEST_SIZE(ResultArea, 50008);
GUEST_OFFSET(ResultArea, bodies, 40000);
GUEST_OFFSET(ResultArea, static_count, 50000);
GUEST_OFFSET(ResultArea, body_count, 50004);
inline constexpr s32 kStaticResults = 2000, kBodyResults = 500;

// The request of a cast: the caller's filter, the hit block the query
// callbacks write and the geometry of one of the two kinds.
struct CastRequest {
  be<u32> group;
  be<u32> mask;
  be<s32> exclusion_count;
  be<u32> exclusions[kMaxExclusions];
  u8 options[4];  // +44 flag 0x04, +45 flag 0x20, +47 flag 0x80
  be<float> distance;  // the hit block starts here
  u8 pad52[12];
  be<float> hit_point[4];
  be<float> normal[4];
  be<u32> ids[7];
  u8 pad124[4];
  be<u32> precise;  // sphere: gather and solve; ray: the origin starts here
  u8 pad132[12];
  be<float> ray_direction[4];
  be<float> ray_length;
  u8 pad164[12];
  be<float> radius;  // sphere; the ray's option byte (flag 0x08) is its first byte
  u8 pad180[28];
  be<float> sweep_start[4];  // the sweep block: start, end, unit direction, length
  be<float> sweep_end[4];
  be<float> sweep_direction[4];
  be<float> sweep_length;
};
GUEST_OFFSET(CastRequest, exclusion_count, 8);
GUEST_OFFSET(CastRequest, exclusions, 12);
GUEST_OFFSET(CastRequest, options, 44);
GUEST_OFFSET(CastRequest, distance, 48);
GUEST_OFFSET(CastRequest, hit_point, 64);
GUEST_OFFSET(CastRequest, precise, 128);
GUEST_OFFSET(CastRequest, ray_direction, 144);
GUEST_OFFSET(CastRequest, ray_length, 160);
GUEST_OFFSET(CastRequest, radius, 176);
GUEST_OFFSET(CastRequest, sweep_start, 208);
GUEST_OFFSET(CastRequest, sweep_length, 256);

// The sweep solver that the precise sphere cast runs on its stack.
inline constexpr u32 kSweepSolverSize = 18852, kSweepCapacity = 256;
inline constexpr u32 kSolverHitPoint = 112, kSolverHit = 18808;

// The map entry of `object` in the map whose root is `root`, or 0; a search
// gives up after a bounded number of steps (a damaged, cyclic map).
u32 FindMapEntry(const Guest& g, u32 root, u32 object);
// Lanes x, y, z of a body's fat box to the title's empty-box values (the
// fourth lanes are kept).
void ResetFatBox(Guest& g, u32 body);

// The world's wake-box queue.
inline constexpr s32 kWakeBoxCapacity = 32;

}  // namespace corvale::guest::effects::broad_phase
