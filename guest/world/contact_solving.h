#pragma once

#include <string_view>

#include "guest/kit/kit.h"

// The collision owner's contact stores and the constraint solver: the
// one-dimensional constraint step and the solver passes over the collision
// work pool, the hit-collector walk and part descriptors, the contact record
// cache and fixed contact array, the kind-entry table's duplicate pass, and
// the touch list with the resting contact.
namespace corvale::guest::world {

// A count of guest data cut to what its storage holds; `log_cut` runs when it
// is cut (a lambda holding the caller's GUEST_LOG_ONCE).
template <class LogCut>
u32 CapCount(u32 count, u32 capacity, LogCut log_cut) {
  if (count <= capacity) return count;
  log_cut();
  return capacity;
}

// ---------------------------------------------------------------------------
// Constraint records (224 bytes, from the collision work pool)

struct ConstraintRecord {
  static constexpr u32 kRows = 0;          // four row vectors (kind 9)
  static constexpr u32 kLeverA = 64;
  static constexpr u32 kLeverB = 80;
  static constexpr u32 kAxis = 96;
  static constexpr u32 kTarget = 112;      // f32
  static constexpr u32 kGain = 116;        // f32
  static constexpr u32 kLimit = 120;       // f32, for the clamp
  static constexpr u32 kAccumulated = 128; // u32: address of the accumulated f32
  static constexpr u32 kClampMode = 136;   // u16
  static constexpr u32 kAnchor = 144;      // kind 9
  static constexpr u32 kDirection = 160;   // kind 9
  static constexpr u32 kLeverPoint = 176;  // kind 9
  static constexpr u32 kContextA = 192;    // body record; its +80 is the body's object
  static constexpr u32 kContextB = 196;    // 0 when none
  static constexpr u32 kRingNext = 204;
  static constexpr u32 kEvaluate = 208;    // guest address
  static constexpr u32 kApply = 212;       // guest address
  static constexpr u32 kKind = 216;
  static constexpr u32 kSize = 224;
  static constexpr u32 kDistanceKind = 9;

  static constexpr u16 kNoClamp = 0xFFFF;
};

// The collision work pool's fields read by the solver.
struct SolverPool {
  static constexpr u32 kFirstCount = 0;
  static constexpr u32 kSecondCount = 4;
  static constexpr u32 kRecords = 16;
  static constexpr u32 kRecordsEnd = 1120016;
  static constexpr u32 kGroupMode = 1312040;  // u8
  static constexpr u32 kGroupCount = 1312044;
  static constexpr u32 kGroups = 1312048;     // 16-byte groups
  static constexpr u32 kRecordCapacity = 5000, kGroupCapacity = 1000;
  // A group: +0 head of the first ring, +4 of the second, +12 u8 active.
  static constexpr u32 kGroupSize = 16, kGroupActive = 12;
  static constexpr u32 kBodyPrepared = 92;    // u8 of a body record
};

// Steps of the constraint kinds' own code that have no guest address here.
// The defaults are the least forms: the clamp keeps the value (mode 0xFFFF
// is "no clamp"; other modes are logged once), the mass terms write zero
// levers, weights and masses (logged once), the row terms write nothing
// (logged once).
struct ConstraintKindSteps {
  // ClampAccumulated(record, value) -> value.
  float (*clamp)(Guest& g, u32 record, float value);
  // ConstraintMassTerms(bodyA, bodyB or 0, point, point, leverA out, leverB
  // out, weightA out, weightB out, massA out, massB out, flag).
  void (*mass_terms)(Guest& g, u32 body_a, u32 body_b, u32 point_a, u32 point_b, u32 lever_a, u32 lever_b,
                     u32 weight_a, u32 weight_b, u32 mass_a, u32 mass_b, u32 flag);
  // ConstraintRowTerms(axis, leverA, leverB, massA, massB, weightA, weightB,
  // record): fills the record's four row vectors.
  void (*row_terms)(Guest& g, u32 axis, u32 lever_a, u32 lever_b, float mass_a, float mass_b, u32 weight_a,
                    u32 weight_b, u32 record);
};
const ConstraintKindSteps& DefaultConstraintKindSteps();

float ClampAccumulated(Guest& g, u32 record, float value);
// 1 for kinds 0, 1, 7 and 8.
u8 ConstraintWantsWarmStart(Guest& g, u32 record);

// One relaxation step: 1 when a change was applied. A record without its
// evaluate or apply callback or its accumulated value does nothing and
// answers 0 (logged once).
u8 ConstraintStep(Guest& g, u32 record, const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
// Kind 9's axis, levers, rows, gain and target from the measured vector;
// 0 when no axis forms.
u8 PrepareDistanceAxis(Guest& g, u32 record, u32 measured,
                       const ConstraintKindSteps& steps = DefaultConstraintKindSteps());

void WarmStartConstraint(Guest& g, u32 record, const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
void WarmStartGroupRing(Guest& g, u32 group, const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
void WarmStartConstraints(Guest& g, u32 pool, const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
u8 SolveConstraintListA(Guest& g, u32 pool, const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
u8 SolveConstraintListB(Guest& g, u32 pool, const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
u8 SolveGroupRingA(Guest& g, u32 group, const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
u8 SolveGroupRingB(Guest& g, u32 group, const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
void SolveConstraintGroup(Guest& g, u32 group, s32 passes_a, s32 passes_b,
                          const ConstraintKindSteps& steps = DefaultConstraintKindSteps());
// Warm start, the passes of both lists (or of every active group) and the
// pool's end of the solve.
void SolveConstraintPool(Guest& g, u32 pool, s32 passes_a, s32 passes_b,
                         const ConstraintKindSteps& steps = DefaultConstraintKindSteps());

// The pool's body preparation and end of a solve: the body load and the
// per-step reset of the collision work pool.
void PrepareSolverBody(Guest& g, u32 body);
void EndSolve(Guest& g, u32 pool);

// ---------------------------------------------------------------------------
// Hit collector walk

struct HitCollectorLayout {
  static constexpr u32 kFirst = 0, kSecond = 40000, kFirstCount = 50000, kSecondCount = 50004;
  static constexpr u32 kFirstCapacity = 2000, kSecondCapacity = 500, kRecordSize = 20, kTag = 12;
  // Observer: +4 exclusion set, +104 flags, +108 the collector.
  static constexpr u32 kExclusions = 4, kFlags = 104, kCollector = 108;
  // Object: +128 world matrix, +201 flag byte, +468 part array (288-byte parts).
  static constexpr u32 kMatrix = 128, kObjectFlags = 201, kParts = 468, kPartSize = 288;
};

// 1 when the set hides the whole object; *part_out the hidden part or -1.
u8 ExclusionSetFind(Guest& g, u32 set, u32 object, u32 part_out);
void VisitHitCollector(Guest& g, u32 observer);
void LookupPartDescriptor(Guest& g, u32 out, u32 owner, s32 index);

// ---------------------------------------------------------------------------
// Contact record cache and fixed contact array

struct ContactOwner {
  static constexpr u32 kSource = 12, kCapacity = 44, kEntries = 64, kEntryCount = 1856, kRingHead = 1860,
                       kRingCount = 1864;
  static constexpr u32 kEntrySize = 112, kEntryCapacity = 16;
};
struct ContactCacheRecord {
  static constexpr u32 kVectorA = 0, kVectorB = 16, kSecondFloat = 32, kFirstFloat = 36, kKey = 40, kPairA = 44,
                       kPairB = 52, kWords = 60, kCurrent = 76, kPreviousValue = 80, kZeroed = 100, kFlags = 106,
                       kNext = 108, kPrev = 112, kSize = 128;
  static constexpr u16 kCreated = 0x0001, kStale = 0x0004, kFlagged = 0x0008, kRegisters = 0x0020,
                       kNew = 0x0200, kRefreshed = 0x0400;
};

u32 ContactCacheFind(Guest& g, u32 owner, u32 key, u32 pair_a, u32 pair_b);
void ContactCacheRemoveByKey(Guest& g, u32 owner, u32 key);
void ContactArrayRemoveBody(Guest& g, u32 owner, u32 body);
void ContactArrayEntryCopy(Guest& g, u32 destination, u32 source);
void KindEntryTableSuppressDuplicates(Guest& g, u32 table);

// ---------------------------------------------------------------------------
// Touch list and resting contact

struct TouchNode {
  static constexpr u32 kPoint = 0, kNormal = 16, kPairA = 32, kMember = 40, kObject = 48, kExtra = 52, kState = 56,
                       kCarries = 57, kNext = 60;
  static constexpr u8 kPresent = 0x01, kTouched = 0x02;
};
struct TouchOwnerLayout {
  static constexpr u32 kUp = 1888, kResetValue = 1952, kSlopeLimit = 1984, kRestPoint = 2000, kRestNormal = 2016,
                       kRestPairA = 2032, kRestMember = 2040, kRestObject = 2048, kRestExtra = 2052, kFlags = 2064,
                       kList = 2072;
  static constexpr u16 kResting = 0x0001, kNoCarrier = 0x0002;
};

u32 TouchListFind(Guest& g, u32 list, u32 object, u32 pair_a, u32 pair_b, u32 normal);
void TouchListPurge(Guest& g, u32 list);
void FreeNodeChain(Guest& g, u32 list, u32 free);
void SelectRestingContact(Guest& g, u32 owner);
void TouchOwnerForgetObject(Guest& g, u32 owner, u32 object);

// The base class's steps that the touch owner's end of step and clearing run
// first; they have no guest address here, and the defaults log once and do
// nothing.
using TouchOwnerBaseStep = void (*)(Guest& g, u32 owner);
void TouchOwnerEndStep(Guest& g, u32 owner, TouchOwnerBaseStep base_step);
void TouchOwnerClearTouches(Guest& g, u32 owner, TouchOwnerBaseStep base_step);
void TouchOwnerReset(Guest& g, u32 owner, u32 a2, u32 a3, u32 a4, u32 a5, u32 a6);

}  // namespace corvale::guest::world
