// The constraint islands of the collision work pool: the per-step reset of
// the pool's row ends, solver bodies and island table, the linking of a new
// row into the island of its bodies, and the merge of two islands.
#include <cstddef>

#include "guest/objects/routines.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world {

namespace {

using F = ConstraintPoolField;

constexpr u32 kRowNext = offsetof(ConstraintRow, next), kRowPrevious = offsetof(ConstraintRow, previous);
// A merge walks at most as many rows as the pool holds.
constexpr u32 kMaxWalk = F::kRowCapacity;

void SetIslandOf(Guest& g, u32 solver_body, u32 island) {
  g.Write<u32>(solver_body + offsetof(SolverBody, island), island);
}

// One ring of the source joined into the destination's ring at `ring`.
void JoinRings(Guest& g, u32 destination, u32 source, u32 ring) {
  const u32 b = g.Read<u32>(source + ring);
  if (b == 0) return;
  const u32 a = g.Read<u32>(destination + ring);
  if (a == 0) {
    g.Write<u32>(destination + ring, b);
    return;
  }
  const u32 a_next = g.Read<u32>(a + kRowNext), b_next = g.Read<u32>(b + kRowNext);
  g.Write<u32>(b_next + kRowPrevious, a);
  g.Write<u32>(a_next + kRowPrevious, b);
  g.Write<u32>(a + kRowNext, b_next);
  g.Write<u32>(b + kRowNext, a_next);
}

}  // namespace

void ConstraintPoolReset(Guest& g, u32 pool) {
  g.Write<u32>(pool + F::kFrontCount, 0);
  g.Write<u32>(pool + F::kBackCount, 0);
  g.Write<u32>(pool + F::kBodyCount, 0);
  g.Write<float>(pool + F::kJointCorrection, g.Read<float>(title::kJointCorrectionFactor));
  g.Write<float>(pool + F::kPenetrationCorrection, g.Read<float>(title::kPenetrationCorrectionFactor));
  g.Write<u8>(pool + F::kIslandsEnabled, 0);
  g.Write<s32>(pool + F::kIslandCount, 0);
  for (u32 i = 0; i < F::kIslandCapacity; ++i) {
    const u32 island = pool + F::kIslands + sizeof(ConstraintIsland) * i;
    g.Write<u32>(island + offsetof(ConstraintIsland, front), 0);
    g.Write<u32>(island + offsetof(ConstraintIsland, back), 0);
    g.Write<u32>(island + offsetof(ConstraintIsland, unused_8), 0);
    g.Write<u8>(island + offsetof(ConstraintIsland, live), 1);
  }
}
GUEST_FUNCTION(0x820C7310, ConstraintPoolReset);

// The walk of the source's front ring stops where it comes back to its first
// row, at a null link, or after as many rows as the pool holds (logged once):
// a ring broken by a stray write ends rather than running on.
void ConstraintIslandMerge(Guest& g, u32 destination, u32 source) {
  if (source == 0 || g.Read<u8>(source + offsetof(ConstraintIsland, live)) == 0) return;
  const u32 first = g.Read<u32>(source + offsetof(ConstraintIsland, front));
  u32 row = first, walked = 0;
  while (row != 0) {
    if (walked == kMaxWalk) {
      GUEST_LOG_ONCE(kWarning, "corvale: an island's row ring runs past {} rows; the merge stops there", kMaxWalk);
      break;
    }
    ++walked;
    SetIslandOf(g, g.Read<u32>(row + offsetof(ConstraintRow, body_a)), destination);
    const u32 b = g.Read<u32>(row + offsetof(ConstraintRow, body_b));
    if (b != 0) SetIslandOf(g, b, destination);
    row = g.Read<u32>(row + kRowPrevious);
    if (row == first) break;
  }
  JoinRings(g, destination, source, offsetof(ConstraintIsland, front));
  JoinRings(g, destination, source, offsetof(ConstraintIsland, back));
  g.Write<u8>(source + offsetof(ConstraintIsland, live), 0);
}
GUEST_FUNCTION(0x820C7218, ConstraintIslandMerge);

s32 ConstraintIslandLinkRow(Guest& g, u32 pool, u32 row, u32 from_back) {
  const u32 a = g.Read<u32>(row + offsetof(ConstraintRow, body_a));
  const u32 b = g.Read<u32>(row + offsetof(ConstraintRow, body_b));
  u32 island = g.Read<u32>(a + offsetof(SolverBody, island));
  if (island == 0 && b != 0) island = g.Read<u32>(b + offsetof(SolverBody, island));
  if (island == 0) island = g.Call(objects::routine::TwoEndedRecordPoolAllocLink, pool);
  if (island == 0) return 0;
  SetIslandOf(g, a, island);
  if (b != 0) {
    const u32 other = g.Read<u32>(b + offsetof(SolverBody, island));
    if (other != island) {
      if (other != 0) g.Call(routine::ConstraintIslandMerge, island, other);
      SetIslandOf(g, b, island);
    }
  }
  g.Call(objects::routine::ObjectRing8Append, island, row, from_back != 0);
  return 1;
}
GUEST_FUNCTION(0x820C7390, ConstraintIslandLinkRow);

}  // namespace corvale::guest::world
