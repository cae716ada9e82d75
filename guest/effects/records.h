#pragma once

// Records of the effect runtime that its routines name in two ways: a body
// assembly is a slotted node (its body records are the node's records), the
// physics world is the body world and the kind-entry table at its global, the
// triangle mesh table is the navigation mesh, an assembly model is a Class28
// and a member block's holder is a Class758. Each class has one layout; the other names are aliases, and the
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

}  // namespace corvale::guest::effects
