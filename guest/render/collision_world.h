#pragma once
// The collision world's records: its bodies, the persistence records a pair
// keeps, the clusters a response groups contacts into, the world record and
// the collision query that walks its bodies. The pair itself is the pair
// cache's node (PairNode): +16 first body, +20 second body or 0, +24 the
// spatial node and +28 the static shape of a body-against-node pair, +32 the
// next pair of the world's ring, +56 and +60 the part indices of the sides.
#include "guest/kit/kit.h"
#include "guest/render/collision_pairs.h"

namespace corvale::guest::render::collision {

// A body of the collision world (288 bytes).
struct CollisionBody {
  be<float> matrix[16];  // world matrix; row 3 (+48) is the position
  u8 pad64[80];
  be<float> velocity[4];
  u8 pad160[80];
  be<u32> surface_owner;  // asked for the surfaces of the body's materials
  be<u32> owner;          // told of contacts (virtual slot 55)
  be<u32> flags;          // body::k...
  be<u8> group;           // group number; the owner's sub-index
  u8 pad253[11];
  be<u32> shape;
  be<u32> category_mask;  // collision mask (against the other surface's category)
  be<u32> react_mask;     // categories the body reacts to
  be<u32> group_mask;     // group acceptance bits
  u8 pad280[8];
};
GUEST_SIZE(CollisionBody, 288);
GUEST_OFFSET(CollisionBody, matrix, 0);
GUEST_OFFSET(CollisionBody, velocity, 144);
GUEST_OFFSET(CollisionBody, surface_owner, 240);
GUEST_OFFSET(CollisionBody, owner, 244);
GUEST_OFFSET(CollisionBody, flags, 248);
GUEST_OFFSET(CollisionBody, group, 252);
GUEST_OFFSET(CollisionBody, shape, 264);
GUEST_OFFSET(CollisionBody, category_mask, 268);
GUEST_OFFSET(CollisionBody, react_mask, 272);
GUEST_OFFSET(CollisionBody, group_mask, 276);

namespace body {
inline constexpr u32 kTakesContacts = 0x2;      // also: the owner is told the deepest penetration
inline constexpr u32 kApplyMask = 0x6;          // any of these: the collision mask applies
inline constexpr u32 kNoAxisRecords = 0x4;
inline constexpr u32 kAcceptsFlagged = 0x100;
inline constexpr u32 kTreeShape = 0x400;        // the shape's exact type is Class556
inline constexpr u32 kContactsOff = 0x10000;
inline constexpr u32 kOwnerLimit = 0x20000;
inline constexpr u32 kPosition = 48;            // offset of the position row
// Owner and shape virtual slots.
inline constexpr u32 kOwnerSurfaceKeySlot = 21, kOwnerSurfaceSlot = 22, kOwnerDepthRecordSlot = 55;
inline constexpr u32 kShapePartSlot = 14, kPartMaterialSlot = 16, kShapeBoxSlot = 23, kShapeContactsSlot = 32;
inline constexpr u32 kShapeLeverSlot = 40;
}  // namespace body

// A surface object: its flag word and category bits.
struct Surface {
  u8 pad0[52];
  be<u32> flags;  // bit 0: a flagged surface
  u8 pad56[32];
  be<u32> category;
};
GUEST_OFFSET(Surface, flags, 52);
GUEST_OFFSET(Surface, category, 88);

// The owner of bodies: its exclusion link (another owner or 0).
struct BodyOwner {
  u8 pad0[372];
  be<u32> exclusion;
};
GUEST_OFFSET(BodyOwner, exclusion, 372);

namespace pair {
inline constexpr u16 kReportOnly = 0x0004;  // PairNode::flags: no solver records
inline constexpr u16 kStateMask = 0x3, kCarried = 0x1, kConfirmed = 0x2;
inline constexpr u16 kMaxPersistent = 127, kMaxPartContacts = 31;
}  // namespace pair

// A contact kept across frames by its two feature keys (20 bytes).
struct PersistentContact {
  be<float> value;
  be<u32> key_first;
  be<u32> key_second;
  be<u32> next;
  be<u16> state;  // pair::kStateMask bits
  u8 pad18[2];
};
GUEST_SIZE(PersistentContact, 20);
GUEST_OFFSET(PersistentContact, key_first, 4);
GUEST_OFFSET(PersistentContact, key_second, 8);
GUEST_OFFSET(PersistentContact, next, 12);
GUEST_OFFSET(PersistentContact, state, 16);

// A part's record kept across frames (28 bytes).
struct PartContact {
  be<u32> words[4];
  be<u32> part_id;
  be<u32> next;
  be<u16> state;
  u8 pad26[2];
};
GUEST_SIZE(PartContact, 28);
GUEST_OFFSET(PartContact, words, 0);
GUEST_OFFSET(PartContact, part_id, 16);
GUEST_OFFSET(PartContact, next, 20);
GUEST_OFFSET(PartContact, state, 24);

// Contacts of like normals (192 bytes).
struct ContactCluster {
  be<float> normal[4];
  be<float> first_point[4];
  be<float> second_point[4];
  be<u32> record;  // solver record of the first member
  be<float> depth;
  be<s32> count;
  be<u32> members[32];
  be<u8> finished;
  be<u8> match;  // surface-match bits
  u8 pad190[2];
};
GUEST_SIZE(ContactCluster, 192);
GUEST_OFFSET(ContactCluster, first_point, 16);
GUEST_OFFSET(ContactCluster, second_point, 32);
GUEST_OFFSET(ContactCluster, record, 48);
GUEST_OFFSET(ContactCluster, depth, 52);
GUEST_OFFSET(ContactCluster, count, 56);
GUEST_OFFSET(ContactCluster, members, 60);
GUEST_OFFSET(ContactCluster, finished, 188);
GUEST_OFFSET(ContactCluster, match, 189);
namespace cluster {
inline constexpr u32 kArraySize = 10;  // the tenth is never used
inline constexpr u32 kMaxUsed = 9;
}  // namespace cluster

// The response record that LookupPairRecord answers for two surfaces.
struct PairResponse {
  u8 pad0[36];
  be<float> threshold;  // axis and spread records only above the zero level
  u8 pad40[4];
  be<float> lower_bound;
};
GUEST_OFFSET(PairResponse, threshold, 36);
GUEST_OFFSET(PairResponse, lower_bound, 44);

// The collision world record (the scene's global record).
struct CollisionWorld {
  be<u32> header[3];  // 2, 10, 10
  be<u32> zero12[3];
  be<float> level;
  be<u32> ring;  // 80-byte record whose first word names the first pair
  be<u32> zero32[2];
  be<u8> enabled;
  be<u8> zero41;
  u8 pad42[2];
  be<u32> block;  // the solver's working block
  be<u32> zero48;
  u8 pad52[12];
  u8 entries[1024][96];
  be<u32> tail_a;
  u8 pad98372[4];
  be<u32> tail_b;
};
GUEST_OFFSET(CollisionWorld, level, 24);
GUEST_OFFSET(CollisionWorld, ring, 28);
GUEST_OFFSET(CollisionWorld, enabled, 40);
GUEST_OFFSET(CollisionWorld, block, 44);
GUEST_OFFSET(CollisionWorld, entries, 64);
GUEST_OFFSET(CollisionWorld, tail_a, 98368);
GUEST_OFFSET(CollisionWorld, tail_b, 98376);
namespace world_record {
inline constexpr u32 kEntryCount = 1024, kEntrySize = 96, kEntryClearedBytes = 16;
inline constexpr u32 kRingRecordSize = 80;
inline constexpr u32 kRingRecordZeroWords[] = {0, 4, 8, 16, 20, 28, 32, 40, 48, 52, 60, 68, 72};
inline constexpr u32 kBlockSize = 0x1443B0, kBlockAlignment = 16;
inline constexpr u32 kAllocSlot = 4;
}  // namespace world_record

// The world that a collision query walks: its root object, part handles and
// bodies.
struct QueryWorld {
  u8 pad0[240];
  be<u32> root;  // its +92 handle must resolve
  u8 pad244[224];
  be<u32> bodies;  // CollisionBody array
  be<s32> body_count;
};
GUEST_OFFSET(QueryWorld, root, 240);
GUEST_OFFSET(QueryWorld, bodies, 468);
GUEST_OFFSET(QueryWorld, body_count, 472);

// A collision query's filter fields.
struct CollisionQuery {
  u8 pad0[128];
  be<u32> surface_mask;
  be<u32> body_mask;
  be<u32> flags;  // query::k...
  u8 pad140[36];
  be<float> segment[9];
};
GUEST_OFFSET(CollisionQuery, surface_mask, 128);
GUEST_OFFSET(CollisionQuery, body_mask, 132);
GUEST_OFFSET(CollisionQuery, flags, 136);
GUEST_OFFSET(CollisionQuery, segment, 176);
namespace query {
inline constexpr u32 kDisabled = 0x2, kHonourMember = 0x4, kCopyFlag = 0x20, kTestBodyMask = 0x80,
                     kTakersOnly = 0x100, kStopBits = 0x18;
inline constexpr u32 kSkipCoarse = 2;  // the mode that hands every filtered part on
inline constexpr u32 kPartCountSlot = 13, kPartHasMatrixSlot = 15, kPartIdSlot = 16;
}  // namespace query

// The record handed to a query kind's candidate handler (20 bytes).
struct PartCandidate {
  be<u32> world;
  be<u32> shape;
  be<u32> part;
  be<u16> body;
  be<u16> part_id;
  be<u8> copied_flag;
  u8 pad17[3];
};
GUEST_SIZE(PartCandidate, 20);
GUEST_OFFSET(PartCandidate, body, 12);
GUEST_OFFSET(PartCandidate, part_id, 14);
GUEST_OFFSET(PartCandidate, copied_flag, 16);

// The two sides of a pair (pair_surfaces.h).
enum class PairSide { kFirst, kSecond };

}  // namespace corvale::guest::render::collision
