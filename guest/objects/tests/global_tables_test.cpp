/*
 * Exercises a set of small routines over global tables and records: slot searches, appending to
 * record tables, binding lookup along a node chain, index wrapping, key comparison and flag edits.
 * Most tests lay out guest memory by byte offset, call one routine and check both its result and
 * the memory around what it may write. The last group runs on the kernel fixture, since it needs
 * critical sections and, in one test, a second guest thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects_engine.h"
#include "guest/objects/tests/kernel_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"

namespace corvale::guest::objects {
namespace {

using GlobalTablesTest = guest::testing::GuestTest;

TEST_F(GlobalTablesTest, SlotSearches) {
  const u32 table = env.Alloc(8 * 8);
  g.Write<u32>(guest::core::title::kSlotTable, table);
  g.Write<u32>(globals::kSlotTableCount, 8);
  // Rows are 8 bytes and a zero in the second word means free, so slots 2 and 6 are free here.
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(table + 8 * i + 4, i == 2 || i == 6 ? 0 : 1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::FindFreeTableSlot)), 6) << "no parameter record: from 4";
  const u32 params = env.Alloc(128);
  g.Write<u32>(guest::core::title::kCameraSettings, params);
  // The word at 116 is where the search starts: from 1 it finds slot 2. From 7 it finds nothing,
  // as it does not go round to the lower slots.
  g.Write<s32>(params + 116, 1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::FindFreeTableSlot)), 2);
  g.Write<s32>(params + 116, 7);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::FindFreeTableSlot)), -1);

  // Each call marks the slot it returns. Slots 2 to 9 make eight successes, and the next call
  // answers -1.
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::AllocSlot80)), 2);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::AllocSlot80)), 3);
  for (s32 i = 4; i < 10; ++i) EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::AllocSlot80)), i);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::AllocSlot80)), -1);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kSubmixChannelRecords), 0) << "slot 0 is never handed out";

  for (u32 i = 0; i < 11; ++i) {
    env.PutTitle<u32>(guest::objects::title::kFirstKeys + 4 * i, 100 + i);
    env.PutTitle<u32>(guest::objects::title::kSecondKeys + 4 * i, 200 + i);
  }
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FindKeyPairIndex), 110u, 210u), 10u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FindKeyPairIndex), 100u, 200u), 0u);
  // 101 stands at index 1 and 202 at index 2, so they are not a pair. A result of 0 can therefore
  // mean either the first pair or no pair.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FindKeyPairIndex), 101u, 202u), 0u) << "no pair answers 0";
}

TEST_F(GlobalTablesTest, RecordTablesAppendUntilFull) {
  const u32 tables = env.Alloc(sizeof(RecordTables));
  const u32 source = env.Alloc(20);
  for (u32 i = 0; i < 5; ++i) g.Write<u32>(source + 4 * i, 0xA0 + i);
  auto& t = g.At<RecordTables>(tables);
  // One below the limit, so a single append fills table A.
  t.count_a = 1999;
  env.Call(AddressOf(guest::objects::routine::RecordTablesAppend), tables, source, u32{0x100});  // the flag is a byte: 0
  EXPECT_EQ(t.count_b, 1u);
  EXPECT_EQ(std::memcmp(t.b[0], g.Host(source), 20), 0);
  env.Call(AddressOf(guest::objects::routine::RecordTablesAppend), tables, source, 1u);
  EXPECT_EQ(t.count_a, 2000u);
  EXPECT_EQ(std::memcmp(t.a[1999], g.Host(source), 20), 0);
  env.Call(AddressOf(guest::objects::routine::RecordTablesAppend), tables, source, 1u);
  EXPECT_EQ(t.count_a, 2000u) << "a full table A";
  EXPECT_EQ(t.count_b, 1u) << "does not spill into table B";
  // Table B starts after 2000 records of 20 bytes, at 40000, so this is the first word of its
  // second record.
  EXPECT_EQ(g.Read<u32>(tables + 40000 + 20), 0u);
}

TEST_F(GlobalTablesTest, BindingLookupFollowsTheLinkChain) {
  const u32 nodes = env.Alloc(3 * 512);
  const u32 node = nodes, link = nodes + 512, far = nodes + 1024;
  g.At<SpatialNode>(node).link = link;
  g.At<SpatialNode>(link).link = far;
  const u32 table = env.Alloc(100);
  const auto set = [&](u32 i, u32 object, u32 value, u8 direct) {
    auto& e = g.At<BindingEntry>(table + 12 * i);
    e.object = object;
    e.value = value;
    e.direct = direct;
  };
  const u32 out = env.Alloc(4);
  const auto find = [&](u32 n, u32 o) { return env.Call<u32>(AddressOf(guest::objects::routine::BindingTableFind), table, n, o); };
  // The count lies behind room for eight 12-byte entries, 8 * 12 = 96.
  g.Write<u32>(table + 96, 2);
  set(0, far, 0x55, 1);
  EXPECT_EQ(find(node, out), 0u);
  // The result alone does not tell a match from a miss: with an out word and the value 0x55 it is
  // 0, so the stored value is the proof. Without an out word, or with a value of all ones, a match
  // answers 1.
  EXPECT_EQ(g.Read<u32>(out), 0x55u) << "the value of the entry the chain reaches";
  EXPECT_EQ(find(node, 0), 1u);
  set(0, far, 0xFFFFFFFF, 1);
  EXPECT_EQ(find(node, out), 1u);
  EXPECT_EQ(g.Read<u32>(out), 0xFFFFFFFFu);
  set(0, 0x1234, 1, 1);
  set(1, link, 0, 0);
  // The byte called direct is 0 in this entry, and the chain from node does not reach it although
  // link is the next node. With the byte at 1, the chain reached far.
  EXPECT_EQ(find(node, out), 0u) << "a direct entry matches only the node itself";
  EXPECT_EQ(find(link, out), 1u);
  g.At<SpatialNode>(far).link = node;  // a loop
  // Only the entry for 0x1234 is left, which no node matches, so the search has to go all the way
  // round the loop.
  g.Write<u32>(table + 96, 1);
  EXPECT_EQ(find(node, out), 0u) << "a looping chain ends";
}

TEST_F(GlobalTablesTest, WrapOrClampIndexKeepsTheSignOfTheIndex) {
  const u32 sequence = env.Alloc(128);
  const u32 out = env.Alloc(4);
  struct Case {
    u32 n;
    u8 wraps;
    s32 index, result;
  } cases[] = {
      {4, 1, 5, 1},      {4, 1, -1, -1},     {4, 1, 8, 0},   {4, 1, -9, -1}, {0, 1, 7, 0},
      {4, 0, 7, 4},      {4, 0, 3, 3},       {4, 0, -5, -5}, {0, 0, 3, 0},
      {0xFFFFFFFF, 1, static_cast<s32>(0x80000000), static_cast<s32>(0x80000000)},  // the guest's divide gives 0
      {0xFFFFFFFF, 1, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    g.Write<u32>(sequence + 88, c.n);
    g.Write<u8>(sequence + 100, c.wraps);
    EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::objects::routine::WrapOrClampIndex), out, sequence, c.index), c.result);
    EXPECT_EQ(g.Read<s32>(out), c.result);
  }
}

TEST_F(GlobalTablesTest, FiveKeyLessAndSmallFieldOperations) {
  const u32 a = env.Alloc(64), b = env.Alloc(64);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FiveKeyLess), a, b), 0u);
  // The five key offsets. 0x80000000 against 0 shows that keys compare as unsigned, since as a
  // signed number it would be the smaller one.
  for (const u32 offset : {16u, 20u, 24u, 56u, 60u}) {
    SCOPED_TRACE(offset);
    // Clears the key set in the previous round, so that one key at a time differs.
    std::memset(g.Host(a), 0, 64);
    std::memset(g.Host(b), 0, 64);
    g.Write<u32>(a + 28, 9);  // not a key
    g.Write<u32>(b + offset, 0x80000000);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FiveKeyLess), a, b), 1u);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::FiveKeyLess), b, a), 0u);
  }

  const u32 flags = env.Alloc(4);
  g.Write<u16>(flags, 0x0001);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ElementSizeForKind), 0u, flags), 2u);
  EXPECT_EQ(g.Read<u16>(flags), 0x0001) << "kind 0 leaves the flags";
  const u32 sizes[] = {2, 2, 8, 4, 32, 16, 8, 8};
  for (u32 kind = 1; kind < 8; ++kind) EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::ElementSizeForKind), kind, flags), sizes[kind]);
  // Bit 0x0800 has been added by the kinds above 0, and the bit that was there before is kept.
  EXPECT_EQ(g.Read<u16>(flags), 0x0801);

  const u32 word = env.Alloc(32);
  g.Write<u32>(word, 0xFFFFFFFF);
  env.Call(AddressOf(guest::objects::routine::ClearFlagBit3), word);
  EXPECT_EQ(g.Read<u32>(word), 0xFFFFFFF7u);
  for (u32 i = 0; i < 8; ++i) g.Write<u32>(word + 4 * i, 7);
  env.Call(AddressOf(guest::objects::routine::ClearWords12To20), word);
  EXPECT_EQ(g.Read<u32>(word + 8), 7u);
  // The three words or together to 0 only if each one is 0. The neighbours at 8 and 24 must keep
  // their 7.
  EXPECT_EQ(g.Read<u32>(word + 12) | g.Read<u32>(word + 16) | g.Read<u32>(word + 20), 0u);
  EXPECT_EQ(g.Read<u32>(word + 24), 7u);
}

// Guest thread routine: sets the locked state of the object it is given.
u32 SetStateDone(Guest& g, u32 object) {
  g.Call(guest::objects::routine::LockedStateSetDone, object);
  return 0;
}
// Gives the routine a guest address. The thread below is started at the same number, so the two
// must agree.
GUEST_FUNCTION(0x82100780, SetStateDone);

using LockedStateTest = testing::KernelTest;

TEST_F(LockedStateTest, AWriterOnAnotherThreadWaitsForTheSection) {
  const u32 object = env.Alloc(128);
  // The section has to be initialised before any call on the object, because the calls enter it.
  env.Call(AddressOf(guest::platform::routine::RtlInitializeCriticalSection), object + offsetof(LockedState, section));
  g.Write<u32>(object + offsetof(LockedState, state), 3);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::LockedStateGet), object), 3u);
  env.Call(AddressOf(guest::platform::routine::RtlEnterCriticalSection), object + offsetof(LockedState, section));
  const u32 thread = StartThread(0x82100780, object);
  // Gives the new thread time to reach the section that this thread holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(g.Read<u32>(object + offsetof(LockedState, state)), 3u) << "the writer waits while the section is held";
  // Must come before the join: the writer cannot finish while the section is held, and both
  // threads would wait for ever.
  env.Call(AddressOf(guest::platform::routine::RtlLeaveCriticalSection), object + offsetof(LockedState, section));
  Join({thread});
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::LockedStateGet), object), 6u);
  env.Call(AddressOf(guest::objects::routine::LockedStateReset), object);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::LockedStateGet), object), 0u);
}

TEST_F(LockedStateTest, TheSlotRingReadsTheCurrentEntryUnderItsSection) {
  const u32 ring = env.Alloc(240);
  // Four entries of 48 bytes start at offset 36, each with its section 20 bytes in. The current
  // index follows them at 36 + 4 * 48 = 228.
  for (u32 i = 0; i < 4; ++i) env.Call(AddressOf(guest::platform::routine::RtlInitializeCriticalSection), ring + 36 + 48 * i + 20);
  g.Write<u32>(ring + 36 + 48 * 2, 9);
  g.Write<u32>(ring + 228, 2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SlotRingCurrentIsEmpty), ring), 0u);
  // Entry 3 still has 0 in its first word and so counts as empty, unlike entry 2 with its 9.
  g.Write<u32>(ring + 228, 3);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::SlotRingCurrentIsEmpty), ring), 1u);
}

}  // namespace
}  // namespace corvale::guest::objects
