#pragma once
// Query volumes: a region tested against the world (a sphere, or a capsule
// sampled as a row of spheres) with a pool of 128 hit records, a callback and
// its context. The shapes hand out shared volumes that describe them at a
// position.
#include "guest/kit/kit.h"
#include "guest/math/records.h"

namespace corvale::guest::effects {

using math::Vector4;

// One hit of the result pool.
struct QueryHit {
  u8 pad0[32];
  be<float> amount;  // how far along the sweep the hit lies
  u8 pad36[108];
};
GUEST_SIZE(QueryHit, 144);
GUEST_OFFSET(QueryHit, amount, 32);

inline constexpr u32 kQueryHitCapacity = 128;

// The volume base: its description (three vectors and a float, copied from
// a 52-byte record) and the result pool built in place at +256.
struct QueryVolume {
  be<u32> vtable;
  u8 pad4[96];
  be<u32> word100;  // cleared by every constructor
  be<u32> a;
  be<u32> b;
  Vector4 position;   // first description vector
  Vector4 ahead;      // second: position + the remaining amount along the direction
  Vector4 direction;  // third
  be<float> amount;   // the remaining amount
  u8 pad164[76];
  Vector4 direction_copy;
  u8 pool_head[96];  // the result pool's own words
  QueryHit hits[kQueryHitCapacity];
  be<s32> hit_count;
  u8 pad18788[12];
  be<u32> callback;
  be<u32> context;
  u8 hit_flag;
  u8 pad18809[7];
};
GUEST_SIZE(QueryVolume, 18816);
GUEST_OFFSET(QueryVolume, word100, 100);
GUEST_OFFSET(QueryVolume, a, 104);
GUEST_OFFSET(QueryVolume, b, 108);
GUEST_OFFSET(QueryVolume, position, 112);
GUEST_OFFSET(QueryVolume, ahead, 128);
GUEST_OFFSET(QueryVolume, direction, 144);
GUEST_OFFSET(QueryVolume, amount, 160);
GUEST_OFFSET(QueryVolume, direction_copy, 240);
GUEST_OFFSET(QueryVolume, pool_head, 256);
GUEST_OFFSET(QueryVolume, hits, 352);
GUEST_OFFSET(QueryVolume, hit_count, 18784);
GUEST_OFFSET(QueryVolume, callback, 18800);
GUEST_OFFSET(QueryVolume, context, 18804);
GUEST_OFFSET(QueryVolume, hit_flag, 18808);

// The description a constructor copies: three vectors and a float.
struct QueryDescription {
  Vector4 vectors[3];
  be<float> amount;
  u8 pad52[12];
};
GUEST_OFFSET(QueryDescription, amount, 48);

struct SphereQueryVolume {
  QueryVolume base;
  Vector4 centre;        // x, y, z and the radius in w
  Vector4 start_centre;  // the centre at construction; translates leave it
};
GUEST_SIZE(SphereQueryVolume, 18848);
GUEST_OFFSET(SphereQueryVolume, centre, 18816);
GUEST_OFFSET(SphereQueryVolume, start_centre, 18832);

inline constexpr u32 kCapsulePointCapacity = 24;

// The capsule record (end points and radius) is the input form of the
// point sampling; the points carry the radius in w.
struct CapsuleQueryVolume {
  QueryVolume base;
  be<s32> point_count;
  u8 pad18820[12];
  Vector4 end_a;
  Vector4 end_b;
  be<float> radius;
  u8 pad18868[12];
  Vector4 points[kCapsulePointCapacity];
};
GUEST_SIZE(CapsuleQueryVolume, 19264);
GUEST_OFFSET(CapsuleQueryVolume, point_count, 18816);
GUEST_OFFSET(CapsuleQueryVolume, end_a, 18832);
GUEST_OFFSET(CapsuleQueryVolume, end_b, 18848);
GUEST_OFFSET(CapsuleQueryVolume, radius, 18864);
GUEST_OFFSET(CapsuleQueryVolume, points, 18880);

// The shape fields the volumes read: the bounding radius of every Class551
// shape, and the radius and half length of the segment and capsule shapes.
inline constexpr u32 kShapeBoundingRadius = 132, kShapeRadius = 208, kShapeHalfLength = 212;
inline constexpr s32 kShapeQueryPoints = 4;

}  // namespace corvale::guest::effects
