#pragma once

#include "guest/kit/kit.h"
#include "guest/math/records.h"

// The physics base of the engine: the collision work pool, the collision
// shape family and its queries, the shape records and contact pair sides,
// and the vector record routines they share. Records are asserted so that
// the solver and the pair binder name the same fields.
namespace corvale::guest::objects::physics {

using math::Matrix44;
using math::Vector4;

// ---------------------------------------------------------------------------
// Collision work pool

// Five state vectors mirrored from a rigid body, its object and link record.
struct BodyRecord {
  Vector4 state[5];  // linear and angular velocity, three accumulators
  be<u32> object;
  be<u32> link;
  be<u32> flags;    // copy of the object's flag word
  u8 loaded;        // 1 while the record holds state loaded from the object
  u8 unused_93[3];
};
GUEST_SIZE(BodyRecord, 96);
GUEST_OFFSET(BodyRecord, object, 80);
GUEST_OFFSET(BodyRecord, link, 84);
GUEST_OFFSET(BodyRecord, flags, 88);
GUEST_OFFSET(BodyRecord, loaded, 92);

// The fields of a pair record that the pool and the pair rings use.
struct PairRecord {
  u8 unknown_0[192];
  be<u32> first_body;
  be<u32> second_body;  // 0 when the pair has no second object
  be<u32> previous;     // pair ring links (ObjectRing8)
  be<u32> next;
  u8 unknown_208[16];
};
GUEST_SIZE(PairRecord, 224);
GUEST_OFFSET(PairRecord, first_body, 192);
GUEST_OFFSET(PairRecord, second_body, 196);
GUEST_OFFSET(PairRecord, previous, 200);
GUEST_OFFSET(PairRecord, next, 204);

// Heads of the two pair rings of a linked group of bodies.
struct LinkRecord {
  be<u32> front_ring;
  be<u32> back_ring;
  be<u32> word_8;
  u8 made;  // 1 as made
  u8 unused_13[3];
};
GUEST_SIZE(LinkRecord, 16);
GUEST_OFFSET(LinkRecord, made, 12);

// The fields of a rigid body that the pool reads and writes.
struct RigidBodyState {
  static constexpr u32 kState = 128;   // five vectors
  static constexpr u32 kFlags = 248;   // u32 flag word
  static constexpr u32 kBody = 260;    // current body record or 0
  static constexpr u32 kTakesImpulses = 0x2;
};

// The fixed work area of one collision step.
struct TwoEndedRecordPool {
  static constexpr u32 kPairCapacity = 5000, kBodyCapacity = 2000, kLinkCapacity = 1000;

  be<u32> front_count;
  be<u32> back_count;
  u8 unused_8[8];
  PairRecord pairs[kPairCapacity];
  be<u32> body_count;
  u8 unused_1120020[12];
  BodyRecord bodies[kBodyCapacity];
  u8 unused_1312032[8];
  u8 link_flag;
  u8 unused_1312041[3];
  be<u32> link_count;
  LinkRecord links[kLinkCapacity];

  static u32 Alloc(Guest& g, u32 pool, bool from_back);
  static bool AttachBodies(Guest& g, u32 pool, u32 pair, u32 first, u32 second);
  static u32 AllocLink(Guest& g, u32 pool);
  static void LoadBody(Guest& g, u32 record);
  static void StoreBody(Guest& g, u32 record);
  static void Reset(Guest& g, u32 pool);
};
GUEST_SIZE(TwoEndedRecordPool, 1328048);
GUEST_OFFSET(TwoEndedRecordPool, pairs, 16);
GUEST_OFFSET(TwoEndedRecordPool, body_count, 1120016);
GUEST_OFFSET(TwoEndedRecordPool, bodies, 1120032);
GUEST_OFFSET(TwoEndedRecordPool, link_flag, 1312040);
GUEST_OFFSET(TwoEndedRecordPool, link_count, 1312044);
GUEST_OFFSET(TwoEndedRecordPool, links, 1312048);

namespace address {
inline constexpr u32 kPoolAlloc = 0x820A6768;
inline constexpr u32 kPoolAttachBodies = 0x820A6680;
inline constexpr u32 kPoolAllocLink = 0x820A65F0;
inline constexpr u32 kPoolLoadBody = 0x820A6038;
inline constexpr u32 kPoolStoreBody = 0x820A60B0;
inline constexpr u32 kPoolReset = 0x820A6898;
}  // namespace address

}  // namespace corvale::guest::objects::physics
