#pragma once
// The constraint rows, solver bodies and islands of the collision work pool
// as the contact and joint row builders, the row callbacks and the islands
// see them. The pool itself (its counts and the row, body and island arrays)
// is the physics base's `TwoEndedRecordPool`; these records are asserted to
// lie exactly over its pair, body and link records, so both sides name the
// same bytes.
#include <cstddef>

#include "guest/kit/kit.h"
#include "guest/math/records.h"
#include "guest/objects/physics/physics.h"

namespace corvale::guest::world {

// The class of a row, stored at +0xd8; it chooses the row's callbacks and
// the pool end it is taken from.
enum class ConstraintRowKind : u32 {
  kPointVelocity = 0,
  kAngularVelocity = 1,
  kPointPositionWithRotation = 2,
  kPointPositionLinear = 3,
  kAngularPosition = 4,
  kPointPosition = 5,
  kPenetration = 6,
  kFriction = 7,
  kTwistFriction = 8,
  kSolverCompleted = 9,
};
inline constexpr u32 kConstraintRowKindCount = 10;
// Kinds 2 to 6 are position rows, taken from the pool's back.
constexpr bool IsPositionRowKind(u32 kind) { return kind >= 2 && kind <= 6; }

// The impulse clamp rules (+0x88, a signed 16-bit number); 0 and above is
// the friction rule over that many rows from the run address.
struct ConstraintTag {
  static constexpr s16 kNone = -1, kSymmetric = -2, kPositive = -3, kNegative = -4, kNotBelowZero = -5,
                       kNotAboveZero = -6;
};

// ConstraintRow (224 bytes).
struct ConstraintRow {
  math::Vector4 linear_a;   // linear response of body A
  math::Vector4 linear_b;
  math::Vector4 angular_a;  // angular response of body A
  math::Vector4 angular_b;
  math::Vector4 lever_a;    // anchor minus A's position
  math::Vector4 lever_b;
  math::Vector4 direction;  // contact normal or joint axis
  be<float> bias;           // target relative velocity along the direction
  be<float> mass;           // effective mass
  be<float> limit;          // the bound the tag applies
  be<float> own_result;     // the result slot of a row built without one
  be<u32> result;           // address of the f32 accumulated impulse
  be<u32> run;              // first of the rows that bound a friction row, or 0
  be<s16> tag;              // ConstraintTag
  u8 unused_138[6];
  // Kind 9 (a surface-velocity row without its full terms): the surface
  // velocity's part across the normal, the normal and the contact point.
  math::Vector4 surface_velocity;
  math::Vector4 surface_normal;
  math::Vector4 surface_point;
  be<u32> body_a;           // SolverBody
  be<u32> body_b;           // SolverBody, 0 against the static world
  be<u32> next;             // island ring
  be<u32> previous;         // the solver walks a ring along these
  be<u32> velocity_callback;  // guest address
  be<u32> impulse_callback;   // guest address
  be<u32> kind;             // ConstraintRowKind
  u8 unused_220[4];
};
GUEST_SIZE(ConstraintRow, 224);
GUEST_OFFSET(ConstraintRow, linear_a, 0x00);
GUEST_OFFSET(ConstraintRow, linear_b, 0x10);
GUEST_OFFSET(ConstraintRow, angular_a, 0x20);
GUEST_OFFSET(ConstraintRow, angular_b, 0x30);
GUEST_OFFSET(ConstraintRow, lever_a, 0x40);
GUEST_OFFSET(ConstraintRow, lever_b, 0x50);
GUEST_OFFSET(ConstraintRow, direction, 0x60);
GUEST_OFFSET(ConstraintRow, bias, 0x70);
GUEST_OFFSET(ConstraintRow, mass, 0x74);
GUEST_OFFSET(ConstraintRow, limit, 0x78);
GUEST_OFFSET(ConstraintRow, own_result, 0x7c);
GUEST_OFFSET(ConstraintRow, result, 0x80);
GUEST_OFFSET(ConstraintRow, run, 0x84);
GUEST_OFFSET(ConstraintRow, tag, 0x88);
GUEST_OFFSET(ConstraintRow, surface_velocity, 0x90);
GUEST_OFFSET(ConstraintRow, surface_normal, 0xa0);
GUEST_OFFSET(ConstraintRow, surface_point, 0xb0);
GUEST_OFFSET(ConstraintRow, body_a, 0xc0);
GUEST_OFFSET(ConstraintRow, body_b, 0xc4);
GUEST_OFFSET(ConstraintRow, next, 0xc8);
GUEST_OFFSET(ConstraintRow, previous, 0xcc);
GUEST_OFFSET(ConstraintRow, velocity_callback, 0xd0);
GUEST_OFFSET(ConstraintRow, impulse_callback, 0xd4);
GUEST_OFFSET(ConstraintRow, kind, 0xd8);

// SolverBody (96 bytes): the state of one body while the solver runs.
struct SolverBody {
  math::Vector4 velocity;
  math::Vector4 angular_velocity;
  math::Vector4 correction;          // correction linear velocity
  math::Vector4 correction_second;   // second correction linear term
  math::Vector4 correction_angular;  // correction angular velocity
  be<u32> body;
  be<u32> island;                    // ConstraintIsland or 0
  be<u32> flags;                     // copy of the body's flags word
  u8 loaded;                         // 1 once loaded from the body
  u8 unused_93[3];
};
GUEST_SIZE(SolverBody, 96);
GUEST_OFFSET(SolverBody, velocity, 0x00);
GUEST_OFFSET(SolverBody, angular_velocity, 0x10);
GUEST_OFFSET(SolverBody, correction, 0x20);
GUEST_OFFSET(SolverBody, correction_second, 0x30);
GUEST_OFFSET(SolverBody, correction_angular, 0x40);
GUEST_OFFSET(SolverBody, body, 0x50);
GUEST_OFFSET(SolverBody, island, 0x54);
GUEST_OFFSET(SolverBody, flags, 0x58);
GUEST_OFFSET(SolverBody, loaded, 0x5c);
struct SolverBodyFlag {
  static constexpr u32 kMoves = 0x2;         // the body moves under impulses
  static constexpr u32 kRotates = 0x8000;    // the body's rotation takes part
};

// ConstraintIsland (16 bytes): the two rings of one island's rows.
struct ConstraintIsland {
  be<u32> front;  // first row of the ring of front rows, 0 when empty
  be<u32> back;   // first row of the ring of back rows
  be<u32> unused_8;
  u8 live;        // 1 from creation, 0 once merged into another
  u8 unused_13[3];
};
GUEST_SIZE(ConstraintIsland, 16);
GUEST_OFFSET(ConstraintIsland, front, 0);
GUEST_OFFSET(ConstraintIsland, back, 4);
GUEST_OFFSET(ConstraintIsland, live, 12);

// The pool's fields that the rows use, from the pool's address.
struct ConstraintPoolField {
  using Pool = objects::physics::TwoEndedRecordPool;
  static constexpr u32 kFrontCount = 0x0, kBackCount = 0x4;
  static constexpr u32 kRows = 0x10, kRowCapacity = 5000;
  static constexpr u32 kBodyCount = 0x111710, kBodies = 0x111720, kBodyCapacity = 2000;
  static constexpr u32 kJointCorrection = 0x140520;        // f32, position factor of joint rows
  static constexpr u32 kPenetrationCorrection = 0x140524;  // f32, of penetration rows
  static constexpr u32 kIslandsEnabled = 0x140528;         // u8
  static constexpr u32 kIslandCount = 0x14052c;            // s32
  static constexpr u32 kIslands = 0x140530, kIslandCapacity = 1000;
};

// The pool's per-step reset (counts, factors, islands), the merge of one
// island into another, and the linking of a new row into its bodies' island
// (1 linked, 0 when no island record is left).
void ConstraintPoolReset(Guest& g, u32 pool);
void ConstraintIslandMerge(Guest& g, u32 destination, u32 source);
s32 ConstraintIslandLinkRow(Guest& g, u32 pool, u32 row, u32 from_back);

// Velocity callbacks (solver body A, B or 0, lever arm A, lever arm B, out):
// the angular velocity difference, the correction angular difference and the
// correction point velocity difference under the bodies' flags.
void RelativeAngularVelocity(Guest& g, u32 a, u32 b, u32 lever_a, u32 lever_b, u32 out);
void RelativeAngularCorrection(Guest& g, u32 a, u32 b, u32 lever_a, u32 lever_b, u32 out);
void RelativePointCorrection(Guest& g, u32 a, u32 b, u32 lever_a, u32 lever_b, u32 out);
// The row's accumulated impulse x clamped by its tag.
float ClampJointImpulse(Guest& g, u32 row, float x);

// A new row of the kind in the pool (pool, direction, three unused, result
// f32 or 0, run address, tag; bias, effective mass, limit; on the stack the
// kind, bodies A and B, and the six response and lever vectors' addresses):
// the row, or 0 when none could be made (the row counts then as before).
u32 BindKindCallbacks(Guest& g, u32 pool, u32 direction, u32 result, u32 run, u32 tag, float bias, float mass,
                      float limit);
void BindKindCallbacksEntry(PPCContext& ctx, u8* base);
// Lever arms to anchors P and Q and the two bodies' inverse masses and
// inertias (on the stack: the two mass outputs and the immovable flags).
void ComputeLeverArmsAndMasses(Guest& g, u32 a, u32 b, u32 p, u32 q, u32 lever_a, u32 lever_b, u32 inertia_a,
                               u32 inertia_b);
// A body's inverse mass and inverse inertia from its owning object (slot 27);
// a body without an owning object gets Z and a zero inertia (immovable).
void ConstraintBodyMass(Guest& g, u32 body, u32 mass, u32 inertia);
// The contact and joint row builders (stacked arguments read on entry).
u32 BuildPenetrationRow(Guest& g, u32 pool, u32 a, u32 b, u32 n, u32 p, u32 q, float t, float d);

// The records lie over the physics base's pool records.
namespace constraint_rows_layout {
using objects::physics::BodyRecord;
using objects::physics::LinkRecord;
using objects::physics::PairRecord;
using Pool = objects::physics::TwoEndedRecordPool;
using F = ConstraintPoolField;
static_assert(sizeof(ConstraintRow) == sizeof(PairRecord));
static_assert(offsetof(ConstraintRow, body_a) == offsetof(PairRecord, first_body));
static_assert(offsetof(ConstraintRow, body_b) == offsetof(PairRecord, second_body));
static_assert(offsetof(ConstraintRow, next) == offsetof(PairRecord, previous));  // the two ring words
static_assert(offsetof(ConstraintRow, previous) == offsetof(PairRecord, next));
static_assert(sizeof(SolverBody) == sizeof(BodyRecord));
static_assert(offsetof(SolverBody, body) == offsetof(BodyRecord, object));
static_assert(offsetof(SolverBody, island) == offsetof(BodyRecord, link));
static_assert(offsetof(SolverBody, flags) == offsetof(BodyRecord, flags));
static_assert(offsetof(SolverBody, loaded) == offsetof(BodyRecord, loaded));
static_assert(sizeof(ConstraintIsland) == sizeof(LinkRecord));
static_assert(offsetof(ConstraintIsland, live) == offsetof(LinkRecord, made));
static_assert(F::kFrontCount == offsetof(Pool, front_count) && F::kBackCount == offsetof(Pool, back_count));
static_assert(F::kRows == offsetof(Pool, pairs) && F::kRowCapacity == Pool::kPairCapacity);
static_assert(F::kBodyCount == offsetof(Pool, body_count) && F::kBodies == offsetof(Pool, bodies));
static_assert(F::kBodyCapacity == Pool::kBodyCapacity);
static_assert(F::kBodies + sizeof(SolverBody) * F::kBodyCapacity == F::kJointCorrection);
static_assert(F::kIslandsEnabled == offsetof(Pool, link_flag) && F::kIslandCount == offsetof(Pool, link_count));
static_assert(F::kIslands == offsetof(Pool, links) && F::kIslandCapacity == Pool::kLinkCapacity);
static_assert(F::kRows + sizeof(ConstraintRow) * F::kRowCapacity == F::kBodyCount);
}  // namespace constraint_rows_layout

}  // namespace corvale::guest::world
