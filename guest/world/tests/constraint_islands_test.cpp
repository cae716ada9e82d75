/*
 * Checks how constraint rows and the solver bodies they join are grouped into islands inside one
 * pool in guest memory. Linking a row puts it in an island's front or back ring; it takes a new
 * island when neither body has one and merges two islands when the bodies bring different ones.
 * Each body holds the address of its island, so the tests follow bodies through that word and rows
 * through their next and previous links. The pool is reset before each test, but body memory keeps
 * its fill pattern, so a body's island word must be set before a row naming it is linked.
 */
#include <algorithm>
#include <cstring>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/routines.h"
#include "guest/world/constraint_rows.h"
#include "guest/world/routines.h"
#include "guest/world/title_data.h"

namespace corvale::guest::world::testing {
namespace {

using F = ConstraintPoolField;
using guest::world::routine::ConstraintIslandLinkRow;
using guest::world::routine::ConstraintIslandMerge;
using guest::world::routine::ConstraintPoolReset;

class ConstraintIslandTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // The factors must be in place before the reset, which copies them into the pool. Both values
    // are exact in binary, so they can be compared for equality.
    env.PutTitle<float>(title::kJointCorrectionFactor, 0.375f);
    env.PutTitle<float>(title::kPenetrationCorrectionFactor, 0.8125f);
    pool = env.Alloc(F::kIslands + sizeof(ConstraintIsland) * F::kIslandCapacity);
    // The fill pattern shows which words the reset writes and which it leaves alone.
    std::memset(base + pool, 0xCC, F::kIslands + sizeof(ConstraintIsland) * F::kIslandCapacity);
    env.Call<void>(AddressOf(ConstraintPoolReset), pool);
    // Has to follow the reset, which turns islands off.
    g.Write<u8>(pool + F::kIslandsEnabled, 1);
  }
  u32 Body(u32 i) {
    const u32 body = pool + F::kBodies + sizeof(SolverBody) * i;
    // The count only grows, to the highest index used plus one: Body(2) followed by Body(0) leaves
    // it at 3.
    g.Write<u32>(pool + F::kBodyCount, std::max(g.Read<u32>(pool + F::kBodyCount), i + 1));
    return body;
  }
  u32 Island(u32 i) { return pool + F::kIslands + sizeof(ConstraintIsland) * i; }
  u32 IslandOf(u32 body) { return g.Read<u32>(body + offsetof(SolverBody, island)); }
  // A row taken from the pool's front or back joining the two solver bodies.
  u32 Row(u32 a, u32 b, bool back = false) {
    const u32 row = env.Call<u32>(AddressOf(guest::objects::routine::TwoEndedRecordPoolAlloc), pool, back ? 1u : 0u);
    g.Write<u32>(row + offsetof(ConstraintRow, body_a), a);
    g.Write<u32>(row + offsetof(ConstraintRow, body_b), b);
    return row;
  }
  // The flag picks the ring, front at +0 of the island or back at +4. The tests pass the same flag
  // to Row, so a row's ring matches the end of the pool it came from.
  s32 Link(u32 row, bool back = false) {
    return env.Call<s32>(AddressOf(ConstraintIslandLinkRow), pool, row, back ? 1u : 0u);
  }
  u32 Next(u32 row) { return g.Read<u32>(row + offsetof(ConstraintRow, next)); }
  u32 Previous(u32 row) { return g.Read<u32>(row + offsetof(ConstraintRow, previous)); }
  // The rows of a ring from its first row along the next links.
  std::vector<u32> RingOf(u32 first) {
    std::vector<u32> rows;
    // Stops at a null link or after 20 rows, so a broken ring makes a test fail instead of hang.
    for (u32 r = first; r != 0 && rows.size() < 20; r = Next(r)) {
      rows.push_back(r);
      if (Next(r) == first) break;
    }
    return rows;
  }
  u32 pool = 0;
};

TEST_F(ConstraintIslandTest, ResetClearsTheCountsAndIslandsAndSetsTheFactors) {
  EXPECT_EQ(g.Read<u32>(pool + F::kFrontCount), 0u);
  EXPECT_EQ(g.Read<u32>(pool + F::kBackCount), 0u);
  EXPECT_EQ(g.Read<u32>(pool + F::kBodyCount), 0u);
  EXPECT_EQ(g.Read<float>(pool + F::kJointCorrection), 0.375f);
  EXPECT_EQ(g.Read<float>(pool + F::kPenetrationCorrection), 0.8125f);
  EXPECT_EQ(g.Read<s32>(pool + F::kIslandCount), 0);
  for (u32 i = 0; i < F::kIslandCapacity; ++i) {
    ASSERT_EQ(g.Read<u32>(Island(i)), 0u) << i;
    ASSERT_EQ(g.Read<u32>(Island(i) + 4), 0u) << i;
    ASSERT_EQ(g.Read<u32>(Island(i) + 8), 0u) << i;
    // The byte at +12 marks an island as live; a merge clears it on the source.
    ASSERT_EQ(g.Read<u8>(Island(i) + 12), 1) << i;
  }
  // Rows and solver bodies are left as they were.
  EXPECT_EQ(g.Read<u32>(pool + F::kRows), 0xCCCCCCCCu);
  EXPECT_EQ(g.Read<u32>(pool + F::kBodies), 0xCCCCCCCCu);
  env.Call<void>(AddressOf(ConstraintPoolReset), pool);
  // SetUp had set this to 1 after the first reset, so the zero comes from the second.
  EXPECT_EQ(g.Read<u8>(pool + F::kIslandsEnabled), 0);
}

TEST_F(ConstraintIslandTest, LinkingTakesAnIslandOnlyWhenNeitherBodyHasOne) {
  // Two bodies without an island: a new island, the row alone in its front ring.
  const u32 a = Body(0), b = Body(1);
  g.Write<u32>(a + offsetof(SolverBody, island), 0);
  g.Write<u32>(b + offsetof(SolverBody, island), 0);
  const u32 first = Row(a, b);
  EXPECT_EQ(Link(first), 1);
  EXPECT_EQ(g.Read<s32>(pool + F::kIslandCount), 1);
  EXPECT_EQ(IslandOf(a), Island(0));
  EXPECT_EQ(IslandOf(b), Island(0));
  EXPECT_EQ(g.Read<u32>(Island(0)), first);
  EXPECT_EQ(Next(first), first);
  EXPECT_EQ(Previous(first), first);
  // A single body that has an island: none is taken; a back row joins ring +4.
  const u32 single = Row(a, 0);
  EXPECT_EQ(Link(single), 1);
  const u32 back = Row(b, 0, true);
  EXPECT_EQ(Link(back, true), 1);
  EXPECT_EQ(g.Read<s32>(pool + F::kIslandCount), 1);
  EXPECT_EQ(g.Read<u32>(Island(0) + 4), back);
  EXPECT_EQ(RingOf(first), (std::vector<u32>{first, single}));
  // A new row goes in at the end of the ring, just before the first: first, single, and back to
  // first.
  EXPECT_EQ(Previous(first), single);
  // B's island is taken when A has none.
  const u32 c = Body(2);
  g.Write<u32>(c + offsetof(SolverBody, island), 0);
  EXPECT_EQ(Link(Row(c, b)), 1);
  EXPECT_EQ(IslandOf(c), Island(0));
  EXPECT_EQ(RingOf(first).size(), 3u);
}

TEST_F(ConstraintIslandTest, ARowJoiningTwoIslandsMergesTheSecondIntoTheFirst) {
  u32 bodies[6];
  for (u32 i = 0; i < 6; ++i) {
    bodies[i] = Body(i);
    g.Write<u32>(bodies[i] + offsetof(SolverBody, island), 0);
  }
  // The next island taken is the one at the index equal to the count, so writing 3 here and 7
  // below picks which two islands get merged.
  g.Write<s32>(pool + F::kIslandCount, 3);  // islands 0..2 taken elsewhere
  const u32 r3 = Row(bodies[0], bodies[1]);
  ASSERT_EQ(Link(r3), 1);
  ASSERT_EQ(IslandOf(bodies[0]), Island(3));
  g.Write<s32>(pool + F::kIslandCount, 7);
  const u32 r7a = Row(bodies[2], bodies[3]), r7b = Row(bodies[3], 0), r7back = Row(bodies[4], 0, true);
  ASSERT_EQ(Link(r7a), 1);
  ASSERT_EQ(IslandOf(bodies[2]), Island(7));
  ASSERT_EQ(Link(r7b), 1);
  // No row joins this body to the others, so it is put in island 7 by hand; otherwise linking its
  // row would take a new island.
  g.Write<u32>(bodies[4] + offsetof(SolverBody, island), Island(7));
  ASSERT_EQ(Link(r7back, true), 1);
  // Row joining island 3 (A) and island 7 (B).
  const u32 join = Row(bodies[1], bodies[2]);
  // Body 1 is in island 3 and body 2 in island 7. The island of the row's first body survives.
  ASSERT_EQ(Link(join), 1);
  EXPECT_EQ(g.Read<u8>(Island(7) + 12), 0);
  EXPECT_EQ(g.Read<u8>(Island(3) + 12), 1);
  for (const u32 i : {0u, 1u, 2u, 3u}) EXPECT_EQ(IslandOf(bodies[i]), Island(3)) << i;
  // The back ring is not walked: its body keeps island 7.
  EXPECT_EQ(IslandOf(bodies[4]), Island(7));
  // Island 3 keeps its first rows; the rings hold all rows; island 7's words stay.
  EXPECT_EQ(g.Read<u32>(Island(3)), r3);
  EXPECT_EQ(g.Read<u32>(Island(3) + 4), r7back);
  const std::vector<u32> ring = RingOf(r3);
  EXPECT_EQ(ring.size(), 4u);
  for (const u32 r : {r3, r7a, r7b, join}) EXPECT_NE(std::find(ring.begin(), ring.end(), r), ring.end());
  // Splicing two rings changes links in both directions; this catches a next link that no longer
  // agrees with its previous link.
  for (const u32 r : ring) EXPECT_EQ(Next(Previous(r)), r);
  EXPECT_EQ(g.Read<u32>(Island(7)), r7a);
  // A dead or missing source is ignored.
  env.Call<void>(AddressOf(ConstraintIslandMerge), Island(5), Island(7));
  env.Call<void>(AddressOf(ConstraintIslandMerge), Island(5), 0u);
  EXPECT_EQ(g.Read<u32>(Island(5)), 0u);
}

TEST_F(ConstraintIslandTest, The1001stIslandIsRefusedBeforeAnyBodyIsTouched) {
  const u32 a = Body(0), b = Body(1);
  g.Write<u32>(a + offsetof(SolverBody, island), 0);
  g.Write<u32>(b + offsetof(SolverBody, island), 0);
  // Leaves exactly one island, index 999, for the row that follows.
  g.Write<s32>(pool + F::kIslandCount, 999);
  const u32 last = Row(a, b);
  EXPECT_EQ(Link(last), 1);
  EXPECT_EQ(IslandOf(a), Island(999));
  const u32 c = Body(2), d = Body(3);
  g.Write<u32>(c + offsetof(SolverBody, island), 0);
  g.Write<u32>(d + offsetof(SolverBody, island), 0);
  const u32 refused = Row(c, d);
  // A marker in the link: if the refused row were put in a ring after all, this word would be
  // overwritten.
  g.Write<u32>(refused + offsetof(ConstraintRow, next), 0xAAAA0000u);
  EXPECT_EQ(Link(refused), 0);
  EXPECT_EQ(IslandOf(c), 0u);
  EXPECT_EQ(IslandOf(d), 0u);
  EXPECT_EQ(g.Read<u32>(refused + offsetof(ConstraintRow, next)), 0xAAAA0000u);
  EXPECT_EQ(g.Read<s32>(pool + F::kIslandCount), 1000);
}

TEST_F(ConstraintIslandTest, AMergeWalkEndsOnABrokenOrCyclicRing) {
  const u32 a = Body(0), b = Body(1), c = Body(2);
  // A ring whose walk falls into a cycle that never returns to its first row,
  // and one whose walk meets a null link; each still merges and ends.
  const u32 first = Row(a, 0), loop_1 = Row(b, 0), loop_2 = Row(c, 0);
  // The ring is built by hand because linking would not produce a broken one. The merge walks the
  // previous links: first, loop_1, loop_2, then loop_1 again, so waiting to return to the first
  // row would never end.
  g.Write<u32>(Island(1), first);
  g.Write<u32>(first + offsetof(ConstraintRow, previous), loop_1);
  g.Write<u32>(loop_1 + offsetof(ConstraintRow, previous), loop_2);
  g.Write<u32>(loop_2 + offsetof(ConstraintRow, previous), loop_1);
  for (const u32 r : {first, loop_1, loop_2}) g.Write<u32>(r + offsetof(ConstraintRow, next), r);
  env.Call<void>(AddressOf(ConstraintIslandMerge), Island(0), Island(1));
  // Bodies reached only inside the cycle must move as well, so the walk may not stop before it has
  // seen each row once.
  for (const u32 body : {a, b, c}) EXPECT_EQ(IslandOf(body), Island(0));
  EXPECT_EQ(g.Read<u8>(Island(1) + 12), 0);
  EXPECT_EQ(g.Read<u32>(Island(0)), first);

  const u32 d = Body(3), lone = Row(d, 0);
  g.Write<u32>(Island(2), lone);
  // The walk meets null right after its first row, whose body must still be moved.
  g.Write<u32>(lone + offsetof(ConstraintRow, previous), 0);
  g.Write<u32>(lone + offsetof(ConstraintRow, next), lone);
  env.Call<void>(AddressOf(ConstraintIslandMerge), Island(4), Island(2));
  EXPECT_EQ(IslandOf(d), Island(4));
  // Island 4 had no rows, so it takes over the source's first row as its own.
  EXPECT_EQ(g.Read<u32>(Island(4)), lone);
}

}  // namespace
}  // namespace corvale::guest::world::testing
