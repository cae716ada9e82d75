#pragma once

#include "guest/core/title_data.h"
#include "guest/kit/kit.h"
#include "guest/math/records.h"
#include "guest/kit/called_routines.h"
#include "guest/world/collision_shapes.h"  // the contact feature and pair result records
#include "guest/world/title_data.h"
#include "guest/math/title_data.h"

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
  u8 unknown_0[128];
  be<float> impulse;    // summed by the joint that owns the record
  u8 unknown_132[60];
  be<u32> first_body;
  be<u32> second_body;  // 0 when the pair has no second object
  be<u32> previous;     // pair ring links (ObjectRing8)
  be<u32> next;
  u8 unknown_208[16];
};
GUEST_SIZE(PairRecord, 224);
GUEST_OFFSET(PairRecord, impulse, 128);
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

// The fields of a rigid body that the pool, the joints, the contacts and the
// entity passes read. The five state vectors from `velocity` are copied to and
// from a BodyRecord as one block.
struct RigidBody {
  u8 unused_0[48];
  Vector4 position;
  u8 unused_64[64];
  Vector4 velocity;
  Vector4 angular_velocity;
  Vector4 accumulators[3];
  Vector4 bounds_min;      // the broad phase's box
  Vector4 bounds_max;
  be<u32> model;           // model record of the owning articulated body
  be<u32> entity;
  be<u32> flags;           // RigidBodyFlag bits
  u8 attachment_index;
  u8 unused_253[3];
  be<u32> contacts;        // ring of BodyContact
  be<u32> body;            // current BodyRecord or 0
  be<u32> shape;
  be<u32> unused_268;
  be<u32> user_word;
  u8 unused_276[12];
};
GUEST_SIZE(RigidBody, 288);
GUEST_OFFSET(RigidBody, bounds_min, 208);
GUEST_OFFSET(RigidBody, bounds_max, 224);
GUEST_OFFSET(RigidBody, model, 240);
GUEST_OFFSET(RigidBody, position, 48);
GUEST_OFFSET(RigidBody, velocity, 128);
GUEST_OFFSET(RigidBody, angular_velocity, 144);
GUEST_OFFSET(RigidBody, accumulators, 160);
GUEST_OFFSET(RigidBody, entity, 244);
GUEST_OFFSET(RigidBody, flags, 248);
GUEST_OFFSET(RigidBody, attachment_index, 252);
GUEST_OFFSET(RigidBody, contacts, 256);
GUEST_OFFSET(RigidBody, body, 260);
GUEST_OFFSET(RigidBody, shape, 264);
GUEST_OFFSET(RigidBody, user_word, 272);
struct RigidBodyFlag {
  static constexpr u32 kMoves = 0x02;  // the pool writes its state back to the body on reset
  static constexpr u32 kRestExempt = 0x40, kAwake = 0x1000;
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

// ---------------------------------------------------------------------------
// Collision shape family base

// The base of the collision shape classes: transform, name, flags and mass
// properties. Subclasses place their fields from +208.
struct Class551 {
  be<u32> vtable;
  be<u32> owner;
  u8 unused_8[8];
  Matrix44 transform;    // row 3 is the shape's centre
  u8 enabled;
  u8 unused_81[3];
  u8 name[40];           // an ObjectName: text, u16 length at +120, u16 key at +122
  be<u32> user_word;
  be<u32> word_128;
  be<float> radius;      // bounding radius; the sphere's radius
  be<float> parameter_b;
  be<float> parameter_c;
  be<float> inverse_mass;
  u8 unused_148[12];
  Vector4 inverse_inertia;  // per axis; w not set
  be<float> parameter_d;
  be<float> parameter_e;
  be<float> parameter_f;
  be<float> parameter_g;
  be<float> parameter_h;
  be<float> parameter_i;
  be<s32> index_a;
  be<s32> index_b;

  static constexpr u32 kForwardedSlot = 37;

  static void Construct(Guest& g, u32 self, u32 owner);
  static void CopyFrom(Guest& g, u32 self, u32 source);
  static u8 IsEnabled(Guest& g, u32 self);
  static u32 GetUserWord(Guest& g, u32 self);
  static float DefaultQueryA(Guest& g, u32 self, u32 a, u32 b, u32 c, u32 out);
  static float DefaultQueryB(Guest& g, u32 self, u32 a, u32 b, u32 out_a, u32 out_b);
  static u32 DefaultQueryC(Guest& g, u32 self, u32 out);
};
GUEST_SIZE(Class551, 208);
GUEST_OFFSET(Class551, transform, 16);
GUEST_OFFSET(Class551, enabled, 80);
GUEST_OFFSET(Class551, name, 84);
GUEST_OFFSET(Class551, user_word, 124);
GUEST_OFFSET(Class551, radius, 132);
GUEST_OFFSET(Class551, inverse_mass, 144);
GUEST_OFFSET(Class551, inverse_inertia, 160);
GUEST_OFFSET(Class551, parameter_d, 176);
GUEST_OFFSET(Class551, parameter_i, 196);
GUEST_OFFSET(Class551, index_a, 200);
GUEST_OFFSET(Class551, index_b, 204);

// Title constants of the shape defaults.
namespace title {
inline constexpr u32 kNeutral = guest::core::title::kFloatZero;
inline constexpr u32 kUnit = guest::core::title::kFloatOne;
}  // namespace title

// ---------------------------------------------------------------------------
// Collision shape queries

// Shape fields past the base that the queries read.
struct ShapeField {
  static constexpr u32 kBoxExtents = 208;        // box: half extents x, y, z
  static constexpr u32 kRadius = 208;            // capsule and cylinder
  static constexpr u32 kHalfLength = 212;        // capsule and cylinder, along local z
  static constexpr u32 kReferenceTarget = 216;   // shape reference: the shape it refers to
  static constexpr u32 kFrameOffset = 224;       // local-frame shape: offset in the parent frame
  static constexpr u32 kFrameExtents = 240;      // local-frame shape: extents for the placed shape
};

namespace title {
inline constexpr u32 kSizeFactor = guest::core::title::kFloatTwo;  // one title constant, two uses
inline constexpr u32 kPositiveSign = kUnit;
inline constexpr u32 kNegativeSign = guest::core::title::kFloatMinusOne;
inline constexpr u32 kZeroThreshold = kNeutral;
inline constexpr u32 kWorldAxes[3] = {guest::core::title::kStartDirection, 0x82001750, guest::world::title::kThirdUnitAxis};
}  // namespace title

namespace address {
inline constexpr u32 kShapeReferenceForwarders[4] = {0x820A6DA0, 0x820A6DB8, 0x820A6DD0, 0x820A6DE8};
}  // namespace address

// The slots of the target that the shape reference's forwarders call, in
// the order of their addresses.
inline constexpr u32 kShapeReferenceSlots[4] = {35, 18, 19, 20};

// ---------------------------------------------------------------------------
// Sphere and triangle queries

// A triangle shape: three vertices past the base and a word.
struct TriangleShape {
  static constexpr u32 kVertices = 208, kWord = 256, kEnd = 260;
};

// ---------------------------------------------------------------------------
// Collision shape records and contact pair sides

// The common part of the shape records: owner and name block first, two
// matrices that the body transforms into world space, flags and kind.
struct CollisionShape {
  be<u32> vtable;
  be<u32> owner;
  u8 name[40];         // byte +8 and the u16s at +44 and +46 cleared when made
  be<s32> index_a;
  be<s32> index_b;
  u8 unused_56[8];
  Matrix44 first;      // into the body's +16
  Matrix44 second;     // into the body's +80
  be<u32> flags;       // 0x2 and 0x4 add features
  be<u32> kind;        // 0: CollisionShapeA, 1: CollisionShapeB
  u8 subclass_200[8];  // the subclasses' fields start at +208

  static constexpr u32 kFeatureFlagA = 0x2, kFeatureFlagB = 0x4;
  static constexpr u32 kUpdateSlot = 16;
  static constexpr u32 kBuildRowsSlot = 17;  // joint definitions: (pool, body A, body B, joint, f32 step)
};
GUEST_SIZE(CollisionShape, 208);
GUEST_OFFSET(CollisionShape, name, 8);
GUEST_OFFSET(CollisionShape, index_a, 48);
GUEST_OFFSET(CollisionShape, first, 64);
GUEST_OFFSET(CollisionShape, second, 128);
GUEST_OFFSET(CollisionShape, flags, 192);
GUEST_OFFSET(CollisionShape, kind, 196);

struct CollisionShapeA {
  static constexpr u32 kSize = 376;
  static constexpr u32 kExtra = 372;  // f32: three more features unless neutral
};
struct CollisionShapeB {
  static constexpr u32 kSize = 256;
  static constexpr u32 kExtra = 252;  // f32: one more feature when above neutral
};

// The body fields that refreshing its shape reads and writes.
struct CollisionBody {
  u8 unused_0[16];
  Matrix44 first_world;
  Matrix44 second_world;
  be<u32> shape;
  u8 active;            // an articulated body's joint takes part in its row pass
  u8 enabled;           // an articulated body's joint: servo (drive to the targets)
  u8 changed;
  u8 unused_151;
  be<u32> results;      // an articulated body's joint: its impulse array
  be<u32> shape_block;  // the first word of the block handed to the shape's update
  be<s32> body_a;       // an articulated body's joint: indexes in the model's body array
  be<s32> body_b;       // negative: none (the world)
};
GUEST_OFFSET(CollisionBody, first_world, 16);
GUEST_OFFSET(CollisionBody, second_world, 80);
GUEST_OFFSET(CollisionBody, shape, 144);
GUEST_OFFSET(CollisionBody, enabled, 149);
GUEST_OFFSET(CollisionBody, changed, 150);
GUEST_OFFSET(CollisionBody, shape_block, 156);
GUEST_OFFSET(CollisionBody, active, 148);
GUEST_OFFSET(CollisionBody, results, 152);
GUEST_OFFSET(CollisionBody, body_a, 160);
GUEST_OFFSET(CollisionBody, body_b, 164);

// The two sides of a contact pair: each field holds one value per side.
struct ContactPair {
  static constexpr u32 kWordCount = 5;
  u8 unused_0[9];
  u8 accepts[2];
  u8 unused_11;
  be<u32> words[kWordCount][2];  // the first two make a side present
  be<u32> value[2];              // f32 bits, copied as they are
};
GUEST_OFFSET(ContactPair, accepts, 9);
GUEST_OFFSET(ContactPair, words, 12);
GUEST_OFFSET(ContactPair, value, 52);

// The volumes that answer plane queries: a matrix, two size factors, a half
// size and two stored sets of six planes.
struct PlaneVolume {
  static constexpr u32 kPlaneSetSize = 96;
  static constexpr u32 kQuerySlot = 40;
  u8 unused_0[16];
  be<float> matrix[16];
  u8 unused_80[16];
  be<float> size_a;
  be<float> size_b;
  u8 unused_104[624];
  be<float> half_size;
  u8 unused_732[100];
  u8 planes_a[kPlaneSetSize];
  u8 planes_b[kPlaneSetSize];
};
GUEST_OFFSET(PlaneVolume, matrix, 16);
GUEST_OFFSET(PlaneVolume, size_a, 96);
GUEST_OFFSET(PlaneVolume, size_b, 100);
GUEST_OFFSET(PlaneVolume, half_size, 728);
GUEST_OFFSET(PlaneVolume, planes_a, 832);
GUEST_OFFSET(PlaneVolume, planes_b, 928);

// ---------------------------------------------------------------------------
// Vector records

// A bounded list of triangles (three vertices each).
struct TriangleList {
  static constexpr u32 kTriangleSize = 48, kCapacity = 256;
  u8 unused_0[68];
  be<u32> count;
  u8 unused_72[8];
  u8 triangles[kCapacity][kTriangleSize];

  // The address of triangle `index` of the list at `list`.
  static u32 Triangle(u32 list, u32 index) {
    return list + static_cast<u32>(offsetof(TriangleList, triangles)) + kTriangleSize * index;
  }
};
GUEST_OFFSET(TriangleList, count, 68);
GUEST_OFFSET(TriangleList, triangles, 80);

// Averages up to 32 samples of three vectors and a scalar.
struct VectorAccumulator {
  static constexpr u32 kCapacity = 32;
  Vector4 first;
  Vector4 second;
  Vector4 third;
  u8 unused_48[4];
  be<float> scalar;
  be<u32> count;
  be<u32> ids[kCapacity];
  u8 finished;
  u8 unused_189[3];
};
GUEST_SIZE(VectorAccumulator, 192);
GUEST_OFFSET(VectorAccumulator, scalar, 52);
GUEST_OFFSET(VectorAccumulator, count, 56);
GUEST_OFFSET(VectorAccumulator, ids, 60);
GUEST_OFFSET(VectorAccumulator, finished, 188);

namespace title {
inline constexpr u32 kTransformSpread[3] = {0x82001610, 0x82001620, 0x82001630};
inline constexpr const auto& kRotateSpread = guest::math::SplatControlA;
inline constexpr u32 kCoefficientMode1 = guest::core::title::kLevelStep;  // one title constant, two uses
}  // namespace title

}  // namespace corvale::guest::objects::physics

// ---------------------------------------------------------------------------
// Contact solver kernels

namespace corvale::guest::objects::physics {

struct BodyRecordFlag {
  static constexpr u32 kTakesImpulses = 0x2;
  static constexpr u32 kAngularAccumulator = 0x8000;  // also takes impulses into +64
};

// Two groups of up to 32 constraints: numerators, denominators, enable bytes.
struct RatioTest {
  static constexpr u32 kGroupSize = 32;
  be<float> numerators_1[kGroupSize];
  be<float> denominators_1[kGroupSize];
  u8 unused_256[4096];
  be<float> numerators_2[kGroupSize];
  be<float> denominators_2[kGroupSize];
  u8 unused_4608[128];
  u8 enabled_1[kGroupSize];
  u8 enabled_2[kGroupSize];
};
GUEST_OFFSET(RatioTest, numerators_1, 0);
GUEST_OFFSET(RatioTest, denominators_1, 128);
GUEST_OFFSET(RatioTest, numerators_2, 4352);
GUEST_OFFSET(RatioTest, denominators_2, 4480);
GUEST_OFFSET(RatioTest, enabled_1, 4736);
GUEST_OFFSET(RatioTest, enabled_2, 4768);

// A contact kept from an earlier frame, in an array of them.
struct CachedContact {
  static constexpr u32 kSize = 144;  // the array's stride
  u8 unused_0[56];
  be<u32> flags;  // bit 0: in use
  u8 unused_60[4];
  be<float> vectors[3][4];
  u8 unused_112[32];
};
GUEST_SIZE(CachedContact, CachedContact::kSize);
GUEST_OFFSET(CachedContact, flags, 56);
GUEST_OFFSET(CachedContact, vectors, 64);

namespace title {
inline constexpr u32 kRatioZero = kNeutral;
}  // namespace title

namespace address {
inline constexpr u32 kApplyImpulse[6] = {0x820A61C0, 0x820A6270, 0x820A6430, 0x820A6340, 0x820A6500, 0x820A63B8};
}  // namespace address

}  // namespace corvale::guest::objects::physics

// ---------------------------------------------------------------------------
// Rigid bodies, body contacts and physics entities

namespace corvale::guest::objects::physics {

// One entry of the world's kind-entry array (read by the scripts).
struct KindEntry {
  be<u32> references[4];  // two member references: handle and key each
  be<u32> word;
  be<u32> source_word;
  u8 unused_24[8];
  Vector4 vector_a;
  Vector4 vector_b;
  be<float> value;  // chosen by the mode
  be<float> value_68;
  be<float> value_72;
  be<float> value_76;
  be<u32> mode;
  be<u32> kind;
  be<u16> tag;
  u8 unused_90[6];
};
GUEST_SIZE(KindEntry, 96);
GUEST_OFFSET(KindEntry, word, 16);
GUEST_OFFSET(KindEntry, vector_a, 32);
GUEST_OFFSET(KindEntry, value, 64);
GUEST_OFFSET(KindEntry, mode, 80);
GUEST_OFFSET(KindEntry, kind, 84);
GUEST_OFFSET(KindEntry, tag, 88);

// A box of space to re-examine.
struct DirtyRegion {
  Vector4 min;
  Vector4 max;
  u8 active;
  u8 unused_33[15];
};
GUEST_SIZE(DirtyRegion, 48);
GUEST_OFFSET(DirtyRegion, active, 32);

// The world's list of dirty regions.
struct DirtyRegionList {
  static constexpr s32 kCapacity = 32;
  be<s32> suspended;    // boxes are ignored while above 0
  be<s32> flush_index;  // regions at or below it are being or were flushed; -1 when none
  be<s32> count;
  u8 unused_12[4];
  DirtyRegion regions[kCapacity];
};
GUEST_SIZE(DirtyRegionList, 0x610);
GUEST_OFFSET(DirtyRegionList, count, 8);
GUEST_OFFSET(DirtyRegionList, regions, 16);

// The world's fields its passes read, and the passes over its entity ring.
// The same object is the world's kind-entry table, with its pair-link lists,
// its enabled byte, the entry array and the dirty-region list.
struct PhysicsWorld {
  u8 unused_0[12];
  be<u32> entities;  // the ring's head
  u8 unused_16[8];
  be<float> parameter;
  be<u32> pair_links;  // PairLinkLists
  u8 unused_32[8];
  u8 enabled;          // 0: nothing is re-filed, added or marked
  u8 unused_41[3];
  be<u32> pool;
  be<s32> entry_count;
  u8 unused_52[12];
  KindEntry entries[1024];
  DirtyRegionList dirty;

  static constexpr u32 kGroupCapacity = 1024;
  static void StepEntitiesA(Guest& g, u32 world, u32 pool, float step);
  static void StepEntitiesB(Guest& g, u32 world, u32 pool, float step);
  static void StepEntitiesC(Guest& g, u32 world, float step);
  static void StepEntitiesD(Guest& g, u32 world, float step);
  static void StepEntitiesE(Guest& g, u32 world, float step);
  static void StepEntitiesF(Guest& g, u32 world, float step);
  static void StepEntitiesG(Guest& g, u32 world, float step);
  static void CollectGroup(Guest& g, u32 world, u32 entity, u32 count, u32 group, u32 rest);
  static void NotifyRestingGroups(Guest& g, u32 world);
};
GUEST_OFFSET(PhysicsWorld, entities, 12);
GUEST_OFFSET(PhysicsWorld, parameter, 24);
GUEST_OFFSET(PhysicsWorld, pool, 44);
GUEST_OFFSET(PhysicsWorld, pair_links, 28);
GUEST_OFFSET(PhysicsWorld, enabled, 40);
GUEST_OFFSET(PhysicsWorld, entry_count, 48);
GUEST_OFFSET(PhysicsWorld, entries, 64);
GUEST_OFFSET(PhysicsWorld, dirty, 0x18040);
GUEST_SIZE(PhysicsWorld, 0x18650);

struct PhysicsEntitySlot {
  static constexpr u32 kRest = 42;       // (u32, value)
  static constexpr u32 kPartCount = 44;  // s32
  static constexpr u32 kPart = 55;       // (index): the part or 0
  static constexpr u32 kQueryPart = 56;  // the same answer, asked by the part queries
  static constexpr u32 kApplySet = 61;   // (0)
  static constexpr u32 kOwnerDisplayName = 7;  // of the owning game object: (buffer)
  static constexpr u32 kAttachmentPoint = 26;     // (u8 index, joint, out point)
  static constexpr u32 kAttachmentStrength = 27;  // (u8 index, out strength, out second value)
  // The world's per-frame passes.
  static constexpr u32 kStepA = 53, kStepB = 65, kStepC = 78, kStepD = 62, kStepE = 52, kStepF1 = 47, kStepF2 = 51,
                       kStepG1 = 45, kStepG2 = 54;
};
struct PhysicsEntityField {
  static constexpr u32 kSetHolder = 8, kOwnerLink = 12, kUserWord = 36, kCurrentSet = 40, kEntries = 124,
                       kEntryCount = 1856, kNext = 1868, kFlags = 1904, kStateValue = 1956, kStateFlags = 2064;
  static constexpr u16 kGrouped = 0x0001;
};

// A joint of body A to body B (or to the world) along an axis.
struct BodyJoint {
  u8 unused_0[16];
  Vector4 axis;
  be<u32> unused_32;
  be<float> length;
  u8 unused_40[20];
  be<u32> body_a;
  be<u32> body_b;          // 0 for a joint to the world
  be<u32> records;         // constraint PairRecords or 0
  be<s32> record_count;
  be<u32> state;
  be<u32> unused_80;
  be<float> deviation;
  be<float> distance;
  be<float> impulse_sum;
  be<float> force;
  be<u16> frames_held;
  be<u16> unused_102;
  be<u16> frames_free;
  be<u16> flags;

  static constexpr u16 kEvaluated = 0x0004, kDisabled = 0x0008, kZeroLength = 0x0010, kHoldFlags = 0x0600;

  static void Update(Guest& g, u32 joint, float step);
  static void Evaluate(Guest& g, u32 joint);
  static void MeasureForce(Guest& g, u32 joint, float step);
  static void CountHoldFrames(Guest& g, u32 joint);
};

GUEST_OFFSET(BodyJoint, axis, 16);
GUEST_OFFSET(BodyJoint, length, 36);
GUEST_OFFSET(BodyJoint, body_a, 60);
GUEST_OFFSET(BodyJoint, body_b, 64);
GUEST_OFFSET(BodyJoint, records, 68);
GUEST_OFFSET(BodyJoint, record_count, 72);
GUEST_OFFSET(BodyJoint, state, 76);
GUEST_OFFSET(BodyJoint, deviation, 84);
GUEST_OFFSET(BodyJoint, distance, 88);
GUEST_OFFSET(BodyJoint, impulse_sum, 92);
GUEST_OFFSET(BodyJoint, force, 96);
GUEST_OFFSET(BodyJoint, frames_held, 100);
GUEST_OFFSET(BodyJoint, frames_free, 104);
GUEST_OFFSET(BodyJoint, flags, 106);

// A managed object with two matrices, a vector, two floats, two words and a flag byte.
struct DualMatrixObject {
  static constexpr u32 kFirstMatrix = 96, kFlagByte = 256;
  static void CopyFrom(Guest& g, u32 self, u32 source);
  static u32 SetFlagByte(Guest& g, u32 self, u32 value);
};

// The part queries of the physics entity classes.
struct PhysicsEntity {
  static bool IsActiveA(Guest& g, u32 entity);
  static bool IsActiveB(Guest& g, u32 entity);
  static void Describe(Guest& g, u32 entity, u32 output);
  static u32 NextFlaggedBody(Guest& g, u32 entity, u32 cursor);
  static s32 FindPartByShapeName(Guest& g, u32 entity, u32 name);
  static u32 TestFlag4(Guest& g, u32 entity);
  static void ResetValues(Guest& g, u32 entity);
  static u32 HasEntryKey(Guest& g, u32 entity, u32 key);
  static u32 AnyBodyHasFlag10(Guest& g, u32 entity);
  static void SetUserWord(Guest& g, u32 entity, u32 value);
  static void ResetPartValues(Guest& g, u32 entity);
  static void ApplyCurrentSet(Guest& g, u32 entity);
};

// A part of an entity: force and torque accumulators, its body and part set.
struct EntityPart {
  Vector4 force;
  Vector4 torque;
  be<float> value;
  be<u32> body;  // RigidBody or 0
  u8 unused_40[56];
  be<s32> rest_threshold;
  be<s32> rest_counter;
  u8 unused_104[76];
  be<s32> set;
};
GUEST_OFFSET(EntityPart, force, 0);
GUEST_OFFSET(EntityPart, torque, 16);
GUEST_OFFSET(EntityPart, value, 32);
GUEST_OFFSET(EntityPart, body, 36);
GUEST_OFFSET(EntityPart, rest_threshold, 96);
GUEST_OFFSET(EntityPart, rest_counter, 100);
GUEST_OFFSET(EntityPart, set, 180);

// Impulses, velocities and forces on one part of an entity, by part index.
struct LinearEntity {
  static void ApplyImpulse(Guest& g, u32 entity, u32 index, u32 impulse);
  static void ApplyImpulseAt(Guest& g, u32 entity, u32 index, u32 point, u32 impulse);
  static void AddVelocity(Guest& g, u32 entity, u32 index, u32 change);
  static void AddForceAt(Guest& g, u32 entity, u32 index, u32 point, u32 force);
  static void AddForce(Guest& g, u32 entity, u32 index, u32 force);
};
struct RotatingEntity {
  static void ClampVelocities(Guest& g, u32 entity, u32 body);
  static void ApplyImpulses(Guest& g, u32 entity, u32 index, u32 linear, u32 angular);
  static void ApplyImpulseAt(Guest& g, u32 entity, u32 index, u32 point, u32 impulse);
  static void AddVelocities(Guest& g, u32 entity, u32 index, u32 linear, u32 angular);
  static void AddForceAndTorque(Guest& g, u32 entity, u32 index, u32 force, u32 torque);
  static void AddForceAt(Guest& g, u32 entity, u32 index, u32 point, u32 force);
  static void AddTorque(Guest& g, u32 entity, u32 index, u32 torque);
};

// Two rigid bodies that touch, with two singly linked lists of points.
struct BodyContact {
  u8 unused_0[16];
  be<u32> first_body;
  be<u32> second_body;
  u8 unused_24[8];
  be<u32> next;
  be<u32> previous;
  be<u32> first_ring_next;  // in the first body's ring of contacts
  be<u32> unused_44;
  be<u32> second_ring_next;  // in the second body's ring of contacts
  u8 unused_52[12];
  be<u16> flags;
  be<u16> first_count;
  u8 unused_68[4];
  be<u32> first_head;
  be<u32> second_head;
  be<u16> second_count;

  static constexpr u16 kAskShapes = 0x0002, kInSecondRing = 0x0800;  // filed in the inactive list
  static constexpr u16 kPointMarked = 0x0001, kPointInactive = 0x0002;
  static constexpr u32 kReachSlot = 37;  // of the bodies' shapes

  static void FreeAllPoints(Guest& g, u32 contact);
  static void DropMarkedPoints(Guest& g, u32 contact);
  static u32 FindPoint(Guest& g, u32 contact, u32 key_first, u32 key_second);
  static void NotifyEntities(Guest& g, u32 contact, u32 value);
  static bool IsActive(Guest& g, u32 contact);
};
GUEST_OFFSET(BodyContact, first_body, 16);
GUEST_OFFSET(BodyContact, second_body, 20);
GUEST_OFFSET(BodyContact, next, 32);
GUEST_OFFSET(BodyContact, previous, 36);
GUEST_OFFSET(BodyContact, first_ring_next, 40);
GUEST_OFFSET(BodyContact, second_ring_next, 48);
GUEST_OFFSET(BodyContact, flags, 64);
GUEST_OFFSET(BodyContact, first_count, 66);
GUEST_OFFSET(BodyContact, first_head, 72);
GUEST_OFFSET(BodyContact, second_head, 76);
GUEST_OFFSET(BodyContact, second_count, 80);

// The next link of a body's contact ring: a contact sits in the rings of both
// its bodies, with a link pair for each (for core::RingWalk).
struct BodyContactLinks {
  u32 body;
  u32 Next(Guest& g, u32 contact) const {
    const BodyContact& c = g.At<BodyContact>(contact);
    return c.first_body == body ? c.first_ring_next : c.second_ring_next;
  }
};

namespace title {
inline constexpr u32 kJointNear = guest::core::title::kShapeInverseMass;   // one title constant, two uses
inline constexpr u32 kJointSteady = guest::core::title::kShapeParameterC;  // one title constant, two uses
}  // namespace title

}  // namespace corvale::guest::objects::physics
