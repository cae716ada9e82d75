/*
 * Drives the flagged entry table routines against a six-entry table in guest memory and checks
 * which entries are called, in what order and with which argument. The fixture installs fake
 * controller functions that write to a shared log, gives the suspension counts known values and
 * leaves the pending ring empty. A test links the ring it needs, calls the guest routines, then
 * compares the log and the counts. A fake can also run a test's action after logging, which is how
 * the ring gets changed in the middle of a walk.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"

namespace corvale::guest::objects {
namespace {

// A table of entries whose embedded controllers record slots 4, 6 and 7 as
// "<slot> e<index> <argument>".
class FlaggedEntriesTest : public guest::testing::GuestTest {
 protected:
  static constexpr u32 kControllerVtable = 0x82003000;
  static constexpr u32 kEntries = 6;

  FlaggedEntriesTest() {
    for (u32 slot : {kSlotApply, kSlotSuspend, kSlotResume}) {
      auto& fake = env.AddFake().Does([this, slot](PPCContext& c, u8* b) {
        // The call passes the address of the embedded controller, not of the entry, so the field's
        // offset comes off before the index is worked out.
        const u32 entry = c.r3.u32 - offsetof(FlaggedEntry, controller);
        // r4 is cut to its low 32 bits and read as signed, so an argument of 0xFFFFFFFF is logged
        // as -1.
        log.push_back(std::to_string(slot) + " e" + std::to_string((entry - table) / sizeof(FlaggedEntry)) + " " +
                      std::to_string(static_cast<s32>(c.r4.u64)));
        // Runs after the entry is logged, so a call that breaks up the ring still shows in the
        // log.
        if (action) action(c, b);
      });
      // The vtable holds 4-byte function addresses: slot 6 lands at kControllerVtable + 24.
      env.PutTitle<u32>(kControllerVtable + 4 * slot, fake.address());
    }
    table = env.Alloc(kEntries * sizeof(FlaggedEntry));
    for (u32 i = 0; i < kEntries; ++i) g.At<FlaggedEntry>(Entry(i)).controller = kControllerVtable;
    g.Write<u32>(guest::core::title::kFlaggedEntries, table);
    g.Write<u32>(guest::core::title::kVoiceCount, kEntries);
    g.Write<u32>(guest::core::title::kPendingRingHead, 0);
    // Different starting values, such as 105 for category 5, make a count that ends up in the
    // wrong slot visible.
    for (u32 c = 0; c < kCategoryCount; ++c) g.Write<u32>(Count(c), 100 + c);
  }

  u32 Entry(u32 index) const { return table + index * static_cast<u32>(sizeof(FlaggedEntry)); }
  static u32 Count(u32 category) { return guest::core::title::kSuspensionTable + category * kSuspensionSlotSize + kSuspensionCount; }
  std::vector<u32> Counts() {
    std::vector<u32> counts;
    for (u32 c = 0; c < kCategoryCount; ++c) counts.push_back(g.Read<u32>(Count(c)));
    return counts;
  }
  std::vector<u32> CountsPlus(const std::vector<u32>& counts, u32 category, u32 step) {
    std::vector<u32> out = counts;
    out[category] += step;
    return out;
  }

  // The pending ring of the given entries, in order.
  void Pending(const std::vector<u32>& indexes) {
    // The list must hold at least one entry, both for front() and for the remainders below.
    g.Write<u32>(guest::core::title::kPendingRingHead, Entry(indexes.front()));
    for (size_t i = 0; i < indexes.size(); ++i) {
      FlaggedEntry& e = g.At<FlaggedEntry>(Entry(indexes[i]));
      // Keeps flags set beforehand, such as kEntryReserved in the suspend-all test.
      e.flags = e.flags | kEntryPending;
      // The remainder closes the ring: for {1, 4, 2} entry 2 links on to entry 1, and a single
      // entry links to itself.
      e.next = Entry(indexes[(i + 1) % indexes.size()]);
      // The size is added first because i is unsigned: at i = 0 with three entries, (0 + 3 - 1) %
      // 3 picks the last one.
      e.previous = Entry(indexes[(i + indexes.size() - 1) % indexes.size()]);
    }
  }

  u32 table = 0;
  std::vector<std::string> log;
  std::function<void(PPCContext&, u8*)> action;
};

TEST_F(FlaggedEntriesTest, AccessorsAndPerIndexCallsStayInsideTheTable) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FlaggedEntryTableGetCount)), kEntries);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FlaggedEntryTableGetEntry), 0), table);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FlaggedEntryTableGetEntry), 5), Entry(5));
  // 6 is the first index past the end. Each of these must give a null entry and no controller
  // call.
  for (const s32 outside : {6, -1, 0x7FFFFFFF, static_cast<s32>(0x80000000)}) {
    SCOPED_TRACE(outside);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FlaggedEntryTableGetEntry), outside), 0u);
    env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableApplyEntry), outside);
    env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendEntry), outside);
    env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeEntry), outside);
    EXPECT_TRUE(log.empty());
  }

  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableApplyEntry), 2);
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendEntry), 3);
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeEntry), 5);
  // Takes an entry's address instead of an index and passes 42 through. The per-index calls supply
  // their own argument: 0 for apply, -1 for suspend and resume.
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryApply), Entry(1), 42u);
  EXPECT_EQ(log, (std::vector<std::string>{"4 e2 0", "6 e3 -1", "7 e5 -1", "4 e1 42"}));
}

TEST_F(FlaggedEntriesTest, SuspendAllSkipsReservedEntriesAndIsASwitch) {
  // The reserved entry sits between two ordinary ones, so the walk has to step over it and still
  // reach entry 2.
  g.At<FlaggedEntry>(Entry(4)).flags = kEntryReserved;
  Pending({1, 4, 2});
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendAll));
  // The second suspend calls the entries again although the switch is already set, so the log
  // holds two suspend rounds and one resume round.
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendAll));
  EXPECT_EQ(g.Read<u8>(guest::core::title::kAllSuspended), 1u);
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeAll));
  EXPECT_EQ(g.Read<u8>(guest::core::title::kAllSuspended), 0u) << "one resume ends any number of suspends";
  EXPECT_EQ(log, (std::vector<std::string>{"6 e1 -1", "6 e2 -1", "6 e1 -1", "6 e2 -1", "7 e1 -1", "7 e2 -1"}));

  // Suspension by category reaches the reserved entry too.
  log.clear();
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendCategory), 3);
  EXPECT_EQ(log, (std::vector<std::string>{"6 e1 3", "6 e4 3", "6 e2 3"}));
}

TEST_F(FlaggedEntriesTest, CategoryCountsNest) {
  Pending({0});
  const std::vector<u32> start = Counts();
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendCategory), 5);
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendCategory), 5);
  EXPECT_EQ(Counts(), CountsPlus(start, 5, 2));
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeCategory), 5);
  EXPECT_EQ(Counts(), CountsPlus(start, 5, 1));
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeCategory), 5);
  EXPECT_EQ(Counts(), start);
  EXPECT_EQ(log, (std::vector<std::string>{"6 e0 5", "6 e0 5", "7 e0 5", "7 e0 5"})) << "a ring of one: once a walk";

  // Counts wrap.
  g.Write<u32>(Count(31), 0);
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeCategory), 31);
  EXPECT_EQ(g.Read<u32>(Count(31)), 0xFFFFFFFFu);
}

TEST_F(FlaggedEntriesTest, AnEmptyRingStillCounts) {
  const std::vector<u32> start = Counts();
  // Category -1 steps every count, 100 to 101 for category 0, even though the ring has no entry to
  // call.
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendCategory), -1);
  std::vector<u32> expected = start;
  for (u32& c : expected) ++c;
  EXPECT_EQ(Counts(), expected);
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeCategory), -1);
  EXPECT_EQ(Counts(), start);
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendAll));
  EXPECT_EQ(g.Read<u8>(guest::core::title::kAllSuspended), 1u);
  EXPECT_TRUE(log.empty());
}

TEST_F(FlaggedEntriesTest, CategoriesWithoutACountCallTheEntriesOnly) {
  Pending({2, 3});
  const std::vector<u32> start = Counts();
  const u32 after_table = guest::core::title::kSuspensionTable + kCategoryCount * kSuspensionSlotSize;
  g.Write<u32>(after_table + kSuspensionCount, 0x5A5A5A5A);
  // 32 is the first number past the counted categories, and -2 shows that -1 is not just one of
  // many negative numbers that step the counts. The entries still receive the number as given.
  for (const s32 category : {32, -2, 0x7FFFFFFF, static_cast<s32>(0x80000000)}) {
    SCOPED_TRACE(category);
    log.clear();
    env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendCategory), category);
    env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeCategory), category);
    EXPECT_EQ(Counts(), start);
    EXPECT_EQ(g.Read<u32>(after_table + kSuspensionCount), 0x5A5A5A5Au);
    const std::string k = std::to_string(category);
    EXPECT_EQ(log, (std::vector<std::string>{"6 e2 " + k, "6 e3 " + k, "7 e2 " + k, "7 e3 " + k}));
  }
}

// The head is read again after each call: an entry whose call empties the
// ring, or takes itself out of it, ends the walk.
TEST_F(FlaggedEntriesTest, ACalleeThatChangesTheRingEndsTheWalk) {
  Pending({0, 1, 2});
  action = [&](PPCContext&, u8*) { g.Write<u32>(guest::core::title::kPendingRingHead, 0); };
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableSuspendAll));
  EXPECT_EQ(log, std::vector<std::string>{"6 e0 -1"});

  // The first half zeroed the head, so the ring is linked anew. The action must be replaced too,
  // or it would empty the ring again.
  Pending({0, 1, 2});
  log.clear();
  action = [&](PPCContext& c, u8*) {
    const u32 entry = c.r3.u32 - offsetof(FlaggedEntry, controller);
    // Only the called entry's own link is cleared. The head still points at entry 0, and the walk
    // stops after it all the same.
    g.At<FlaggedEntry>(entry).next = 0;
  };
  env.Call(AddressOf(guest::objects::routine::FlaggedEntryTableResumeCategory), 1);
  EXPECT_EQ(log, std::vector<std::string>{"7 e0 1"});
}

}  // namespace
}  // namespace corvale::guest::objects
