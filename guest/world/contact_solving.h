#pragma once

#include <string_view>

#include "guest/kit/kit.h"
#include "guest/world/constraint_rows.h"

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
// The constraint solver over the collision work pool's rows and islands
// (ConstraintRow, ConstraintIsland, ConstraintPoolField).

// The constraint kinds' own steps are the bound routines, called through
// their declarations: the clamp is the row tag's rule (ClampJointImpulse; tag
// 0xFFFF keeps the value without a call), kind 9's mass terms are
// ComputeLeverArmsAndMasses and its row terms the contact kernels' row
// responses (BuildContactDirections).

// 1 for kinds 0, 1, 7 and 8.
u8 ConstraintWantsWarmStart(Guest& g, u32 record);

// One relaxation step: 1 when a change was applied. A record without its
// evaluate or apply callback or its accumulated value does nothing and
// answers 0 (logged once).
u8 ConstraintStep(Guest& g, u32 record);
// Kind 9's axis, levers, rows, gain and target from the measured vector;
// 0 when no axis forms.
u8 PrepareDistanceAxis(Guest& g, u32 record, u32 measured);

void WarmStartConstraint(Guest& g, u32 record);
void WarmStartGroupRing(Guest& g, u32 group);
void WarmStartConstraints(Guest& g, u32 pool);
u8 SolveConstraintListA(Guest& g, u32 pool);
u8 SolveConstraintListB(Guest& g, u32 pool);
u8 SolveGroupRingA(Guest& g, u32 group);
u8 SolveGroupRingB(Guest& g, u32 group);
void SolveConstraintGroup(Guest& g, u32 group, s32 passes_a, s32 passes_b);
// Warm start, the passes of both lists (or of every active group) and the
// pool's end of the solve.
void SolveConstraintPool(Guest& g, u32 pool, s32 passes_a, s32 passes_b);

// The pool's body preparation and end of a solve: the body load and the
// per-step reset of the collision work pool.
void PrepareSolverBody(Guest& g, u32 body);
void EndSolve(Guest& g, u32 pool);

// ---------------------------------------------------------------------------
// Hit collector walk

// A record of the hit collector.
struct HitRecord {
  u8 pad0[12];
  be<u16> tag;
  u8 pad14[6];
};
GUEST_SIZE(HitRecord, 20);
GUEST_OFFSET(HitRecord, tag, 12);

// The hit collector: two record lists and their counts.
struct HitCollector {
  HitRecord first[2000];
  HitRecord second[500];
  be<u32> first_count;
  be<u32> second_count;
};
GUEST_SIZE(HitCollector, 50008);
GUEST_OFFSET(HitCollector, first, 0);
GUEST_OFFSET(HitCollector, second, 40000);
GUEST_OFFSET(HitCollector, first_count, 50000);
GUEST_OFFSET(HitCollector, second_count, 50004);

// The observer that a hit collector walk visits for.
struct HitObserver {
  u8 pad0[4];
  be<u32> exclusions;  // exclusion set
  u8 pad8[96];
  be<u32> flags;
  be<u32> collector;
};
GUEST_OFFSET(HitObserver, exclusions, 4);
GUEST_OFFSET(HitObserver, flags, 104);
GUEST_OFFSET(HitObserver, collector, 108);

// An object of the walk.
struct HitObject {
  u8 pad0[128];
  be<float> matrix[16];  // world matrix
  u8 pad192[9];
  u8 flags;
  u8 pad202[266];
  be<u32> parts;  // part array (288-byte parts)
};
GUEST_OFFSET(HitObject, matrix, 128);
GUEST_OFFSET(HitObject, flags, 201);
GUEST_OFFSET(HitObject, parts, 468);

struct HitCollectorLayout {
  static constexpr u32 kFirstCapacity = 2000, kSecondCapacity = 500;
  static constexpr u32 kPartSize = 288;  // stride of an object's part array
};

void VisitHitCollector(Guest& g, u32 observer);
void LookupPartDescriptor(Guest& g, u32 out, u32 owner, s32 index);

// ---------------------------------------------------------------------------
// Contact record cache and fixed contact array

// An entry of the fixed contact array.
struct ContactArrayEntry {
  be<u32> words[28];
};
GUEST_SIZE(ContactArrayEntry, 112);
GUEST_OFFSET(ContactArrayEntry, words, 0);

// The owner of a contact record cache and a fixed contact array.
struct ContactOwner {
  static constexpr u32 kEntryCapacity = 16;

  u8 pad0[12];
  be<u32> source;
  u8 pad16[28];
  be<u32> capacity;
  u8 pad48[16];
  ContactArrayEntry entries[16];
  be<s32> entry_count;
  be<u32> ring_head;
  be<u32> ring_count;
};
GUEST_OFFSET(ContactOwner, source, 12);
GUEST_OFFSET(ContactOwner, capacity, 44);
GUEST_OFFSET(ContactOwner, entries, 64);
GUEST_OFFSET(ContactOwner, entry_count, 1856);
GUEST_OFFSET(ContactOwner, ring_head, 1860);
GUEST_OFFSET(ContactOwner, ring_count, 1864);
// A contact record of the cache.
struct ContactCacheRecord {
  static constexpr u16 kCreated = 0x0001, kStale = 0x0004, kFlagged = 0x0008, kRegisters = 0x0020,
                       kNew = 0x0200, kRefreshed = 0x0400;

  be<float> vector_a[4];
  be<float> vector_b[4];
  be<float> second_float;
  be<float> first_float;
  be<u32> key;
  be<u32> pair_a[2];
  be<u32> pair_b[2];
  be<u32> words[4];
  be<u32> current;
  be<u32> previous_value;
  u8 pad84[16];
  be<u16> zeroed;
  u8 pad102[4];
  be<u16> flags;
  be<u32> next;
  be<u32> prev;
  u8 pad116[12];
};
GUEST_SIZE(ContactCacheRecord, 128);
GUEST_OFFSET(ContactCacheRecord, vector_a, 0);
GUEST_OFFSET(ContactCacheRecord, vector_b, 16);
GUEST_OFFSET(ContactCacheRecord, second_float, 32);
GUEST_OFFSET(ContactCacheRecord, first_float, 36);
GUEST_OFFSET(ContactCacheRecord, key, 40);
GUEST_OFFSET(ContactCacheRecord, pair_a, 44);
GUEST_OFFSET(ContactCacheRecord, pair_b, 52);
GUEST_OFFSET(ContactCacheRecord, words, 60);
GUEST_OFFSET(ContactCacheRecord, current, 76);
GUEST_OFFSET(ContactCacheRecord, previous_value, 80);
GUEST_OFFSET(ContactCacheRecord, zeroed, 100);
GUEST_OFFSET(ContactCacheRecord, flags, 106);
GUEST_OFFSET(ContactCacheRecord, next, 108);
GUEST_OFFSET(ContactCacheRecord, prev, 112);

u32 ContactCacheFind(Guest& g, u32 owner, u32 key, u32 pair_a, u32 pair_b);
void ContactCacheRemoveByKey(Guest& g, u32 owner, u32 key);
void ContactArrayRemoveBody(Guest& g, u32 owner, u32 body);
void ContactArrayEntryCopy(Guest& g, u32 destination, u32 source);
void KindEntryTableSuppressDuplicates(Guest& g, u32 table);

// ---------------------------------------------------------------------------
// Touch list and resting contact

// A node of the touch list.
struct TouchNode {
  static constexpr u8 kPresent = 0x01, kTouched = 0x02;

  be<float> point[4];
  be<float> normal[4];
  be<u32> pair_a[2];
  be<u32> member[2];
  be<u32> object;
  be<u32> extra;
  u8 state;
  u8 carries;
  u8 pad58[2];
  be<u32> next;
};
GUEST_OFFSET(TouchNode, point, 0);
GUEST_OFFSET(TouchNode, normal, 16);
GUEST_OFFSET(TouchNode, pair_a, 32);
GUEST_OFFSET(TouchNode, member, 40);
GUEST_OFFSET(TouchNode, object, 48);
GUEST_OFFSET(TouchNode, extra, 52);
GUEST_OFFSET(TouchNode, state, 56);
GUEST_OFFSET(TouchNode, carries, 57);
GUEST_OFFSET(TouchNode, next, 60);
// The touch list's owner.
struct TouchOwnerLayout {
  static constexpr u16 kResting = 0x0001, kNoCarrier = 0x0002;

  u8 pad0[1888];
  be<float> up[4];
  u8 pad1904[48];
  be<float> reset_value;
  u8 pad1956[28];
  be<float> slope_limit;
  u8 pad1988[12];
  be<float> rest_point[4];
  be<float> rest_normal[4];
  be<u32> rest_pair_a[2];
  be<u32> rest_member[2];
  be<u32> rest_object;
  be<u32> rest_extra;
  u8 pad2056[8];
  be<u16> flags;
  u8 pad2066[6];
  be<u32> list;  // head of the touch list
};
GUEST_OFFSET(TouchOwnerLayout, up, 1888);
GUEST_OFFSET(TouchOwnerLayout, reset_value, 1952);
GUEST_OFFSET(TouchOwnerLayout, slope_limit, 1984);
GUEST_OFFSET(TouchOwnerLayout, rest_point, 2000);
GUEST_OFFSET(TouchOwnerLayout, rest_normal, 2016);
GUEST_OFFSET(TouchOwnerLayout, rest_pair_a, 2032);
GUEST_OFFSET(TouchOwnerLayout, rest_member, 2040);
GUEST_OFFSET(TouchOwnerLayout, rest_object, 2048);
GUEST_OFFSET(TouchOwnerLayout, rest_extra, 2052);
GUEST_OFFSET(TouchOwnerLayout, flags, 2064);
GUEST_OFFSET(TouchOwnerLayout, list, 2072);

u32 TouchListFind(Guest& g, u32 list, u32 object, u32 pair_a, u32 pair_b, u32 normal);
void TouchListPurge(Guest& g, u32 list);
void FreeNodeChain(Guest& g, u32 list, u32 free);
void SelectRestingContact(Guest& g, u32 owner);
void TouchOwnerForgetObject(Guest& g, u32 owner, u32 object);

// The end of step and the clearing run the base class's own step first (a
// least form: nothing done).
void TouchOwnerEndStep(Guest& g, u32 owner);
void TouchOwnerClearTouches(Guest& g, u32 owner);
void TouchOwnerReset(Guest& g, u32 owner, u32 a2, u32 a3, u32 a4, u32 a5, u32 a6);

}  // namespace corvale::guest::world
