#pragma once
// Collision pairs on the renderer's side: a convex shape against one part of
// a collision mesh, the pair cache's three touches and the axis test of two
// convex shapes.
#include "guest/core/memory.h"
#include "guest/kit/kit.h"
#include "guest/world/collision_shapes.h"

namespace corvale::guest::render::collision {

// ContactList and the collision mesh's layout: the collision routines' own.
namespace contact_list {
using namespace world::collision::contact_list;  // NOLINT
// The part of a contact an append copies: three vectors, a float, two words.
inline constexpr u32 kAppendedBytes = 60;
}  // namespace contact_list
namespace mesh = world::collision::mesh;
using world::collision::CollisionMesh;
using world::collision::ContactList;
using world::collision::ListedContact;
using world::collision::MeshPart;
using world::collision::MeshTriangle;

// Triangle shape used for each mesh triangle (a Class551 with three corners).
struct TriangleShape {
  u8 pad0[208];
  u8 corners[48];  // three 16-byte vectors
  be<u32> material;
  u8 pad260[12];
};
GUEST_OFFSET(TriangleShape, corners, 208);
GUEST_OFFSET(TriangleShape, material, 256);
GUEST_SIZE(TriangleShape, 272);

using core::CountedArrayCount;

// Contact feature records (1376 bytes): cleared before a shape fills one.
inline constexpr u32 kFeatureRecordSize = 1376;
void ClearFeatureRecord(Guest& g, u32 feature);

// ContactList::TransformByMatrix: the normal (first vector) of each contact is
// turned by the matrix's rotation rows, the two other vectors are moved as points.
void ContactListTransformByMatrix(Guest& g, u32 list, u32 matrix);

// Pair cache: two list heads and its sorted tree of pair nodes.
struct PairCache {
  be<u32> lists[2];  // the first list, then the second
  u8 pad0[20];
  be<u32> tree;
};
GUEST_OFFSET(PairCache, lists, 0);
GUEST_OFFSET(PairCache, tree, 28);

// A pair node, and the key a touch builds to find or insert one.
struct PairNode {
  u8 pad0[16];
  be<u32> first;
  be<u32> second;
  be<u32> key_word24;
  be<u32> key_word28;
  be<u32> list_next;
  be<u32> list_prev;
  be<u32> first_ring[2];   // next, previous in the first object's ring
  be<u32> second_ring[2];  // next, previous in the second object's ring
  be<u32> word_a;
  be<u32> word_b;
  be<u16> flags;  // pair::kUnrefreshed...
  be<u16> persistent_count;  // PersistentContact records on the pair
  be<u16> stamp;             // frame counter of the last step
  u8 pad70[2];
  be<u32> persistent_head;   // PersistentContact list (linked at +12)
  be<u32> part_head;         // PartContact list (linked at +20)
  be<u16> part_count;
  u8 pad82[2];
};
GUEST_OFFSET(PairNode, first, 16);
GUEST_OFFSET(PairNode, second, 20);
GUEST_OFFSET(PairNode, key_word24, 24);
GUEST_OFFSET(PairNode, key_word28, 28);
GUEST_OFFSET(PairNode, list_next, 32);
GUEST_OFFSET(PairNode, list_prev, 36);
GUEST_OFFSET(PairNode, first_ring, 40);
GUEST_OFFSET(PairNode, second_ring, 48);
GUEST_OFFSET(PairNode, word_a, 56);
GUEST_OFFSET(PairNode, word_b, 60);
GUEST_OFFSET(PairNode, flags, 64);
GUEST_OFFSET(PairNode, persistent_count, 66);
GUEST_OFFSET(PairNode, stamp, 68);
GUEST_OFFSET(PairNode, persistent_head, 72);
GUEST_OFFSET(PairNode, part_head, 76);
GUEST_OFFSET(PairNode, part_count, 80);
GUEST_SIZE(PairNode, 84);

// An object in pairs: its flags, the ring of its pair nodes, its mesh record.
struct PairObject {
  u8 pad0[248];
  be<u32> flags;  // pair::kMeshFlag...
  u8 pad1[4];
  be<u32> ring;
  u8 pad2[4];
  be<u32> mesh;
};
GUEST_OFFSET(PairObject, flags, 248);
GUEST_OFFSET(PairObject, ring, 256);
GUEST_OFFSET(PairObject, mesh, 264);

namespace pair {
inline constexpr u32 kKeySize = sizeof(PairNode);
inline constexpr u16 kUnrefreshed = 0x1, kFiltered = 0x4, kSecondList = 0x8;
inline constexpr u32 kMeshFlag = 0x400, kMeshPathFlag = 0x2, kSecondListFlag = 0x40;
}  // namespace pair

void PairRingLink(Guest& g, u32 object, u32 node);
void PairCachePlaceNode(Guest& g, u32 cache, u32 node);

// The pair cache's three touches: each key the contact pair acceptance test
// takes is found or inserted (a mesh pair tests its parts one by one until
// one is taken).
u32 TouchPair(Guest& g, u32 cache, u32 a, u32 b, u32 word_a, u32 word_b);
void TouchMeshPair(Guest& g, u32 cache, u32 a, u32 b, u32 word_a, u32 word_b);
void TouchSinglePair(Guest& g, u32 cache, u32 object, u32 word, u32 key24, u32 key28, u32 key60);

}  // namespace corvale::guest::render::collision
