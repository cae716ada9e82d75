/*
 * Calls guest routines by address through env and checks what they leave in title globals and
 * guest objects. Each test first writes the starting state through g, runs the routine, then reads
 * the same addresses back. Fakes take the place of routines that the tested code calls, and note
 * the state or the argument at the moment of the call, which is how the order of steps is checked.
 * The world object supplies the current thread id, the log of lock entries and the heaps whose
 * blocks are counted.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "guest/core/objects.h"
#include "guest/core/testing/heap_world.h"
#include "guest/objects/objects.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"

namespace corvale::guest::objects {
namespace {

using core::testing::LockEvent;

class ProcessGlobalsTest : public core::testing::HeapTest {};

TEST_F(ProcessGlobalsTest, SerialNumbersSkipZeroUnderTheSerialLock) {
  // The counter holds the last number handed out. From 0xFFFFFFFE the calls give 0xFFFFFFFF, then
  // 1, because the wrap to 0 is passed over, then 2.
  g.Write<u32>(guest::objects::title::kSerialCounter, 0xFFFFFFFE);
  std::vector<u32> serials;
  for (int i = 0; i < 3; ++i) serials.push_back(env.Call<u32>(AddressOf(guest::objects::routine::NextSerialNumber)));
  EXPECT_EQ(serials, (std::vector<u32>{0xFFFFFFFF, 1, 2}));
  EXPECT_EQ(g.Read<u32>(guest::objects::title::kSerialCounter), 2u);
  // One entry for each of the three calls, so the call that skips 0 does not take the lock a
  // second time.
  EXPECT_EQ(world.Enters(guest::objects::title::kSerialLock), 3u);
  EXPECT_TRUE(world.AllLeft());
}

TEST_F(ProcessGlobalsTest, ResetSessionCountersNotifiesFirstThenClearsAndCounts) {
  // The counters start right where the records end, as the static_assert requires, so one word
  // loop from kFirst to kEnd covers both blocks.
  constexpr u32 kFirst = guest::objects::title::kSessionRecords;
  constexpr u32 kEnd = guest::objects::title::kSessionCounters + 4 * kSessionCounterCount;
  static_assert(kFirst + kSessionRecordCount * kSessionRecordSize == guest::objects::title::kSessionCounters);
  // Starts as true so that the first case fails if the notification never runs.
  bool cleared_before_notify = true;
  u32 generation_at_notify = 0;
  env.FakeAt(AddressOf(guest::objects::routine::CallbackRingNotifyAll2)).Does([&](PPCContext&, u8*) {
    cleared_before_notify = g.Read<u32>(kFirst) == 0 && g.Read<u32>(kEnd - 4) == 0;
    generation_at_notify = g.Read<u32>(guest::core::title::kFrameCounter);
  });
  struct Case {
    u32 generation;
    // The counter stays within 1 to 0x7FFFFFFF. Any step that leaves that range gives 1, whether
    // it starts at 0x7FFFFFFF, at 0xFFFFFFFF (which would wrap to 0) or at a value that already
    // has the top bit set.
    u32 next;
  } cases[] = {{5, 6}, {0x7FFFFFFE, 0x7FFFFFFF}, {0x7FFFFFFF, 1}, {0, 1}, {0xFFFFFFFF, 1}, {0x80000000, 1}};
  // Six cases add 0x20 each, 0xC0 in all, so the total passes zero in the first case and ends at
  // 0xB0.
  g.Write<u32>(guest::objects::title::kRunningTotal, 0xFFFFFFF0);
  u32 total = 0xFFFFFFF0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generation);
    // Fills each word with a pattern made from its own address, plus one guard word on either
    // side. The words must be nonzero here, or the fake could not tell cleared memory from memory
    // not yet cleared.
    for (u32 a = kFirst - 4; a < kEnd + 4; a += 4) g.Write<u32>(a, 0xC0DE0000 | (a & 0xFFFF));
    g.Write<u32>(guest::core::title::kFrameCounter, c.generation);
    env.Call(AddressOf(guest::objects::routine::ResetSessionCounters), 0x20u);
    total += 0x20;
    EXPECT_FALSE(cleared_before_notify);
    EXPECT_EQ(generation_at_notify, c.generation);
    for (u32 a = kFirst; a < kEnd; a += 4) ASSERT_EQ(g.Read<u32>(a), 0u) << std::hex << a;
    EXPECT_EQ(g.Read<u32>(kFirst - 4), 0xC0DE0000 | ((kFirst - 4) & 0xFFFF)) << "nothing before is touched";
    EXPECT_EQ(g.Read<u32>(kEnd), 0xC0DE0000 | (kEnd & 0xFFFF)) << "nothing after is touched";
    EXPECT_EQ(g.Read<u32>(guest::core::title::kFrameCounter), c.next);
    EXPECT_EQ(g.Read<u32>(guest::objects::title::kRunningTotal), total);
  }
  EXPECT_EQ(total, 0xB0u) << "the total wraps";
}

TEST_F(ProcessGlobalsTest, RegisteredThreadAndGlobalContext) {
  EXPECT_TRUE(env.CallAt<bool>(AddressOf(guest::objects::routine::IsRegisteredThread))) << "none registered: every thread passes";
  world.thread_id = 0x2002;
  EXPECT_TRUE(env.CallAt<bool>(AddressOf(guest::objects::routine::IsRegisteredThread)));
  env.Call(AddressOf(guest::objects::routine::SetRegisteredThreadId), 0x2002u);
  EXPECT_EQ(g.Read<u32>(guest::objects::title::kRegisteredThreadId), 0x2002u);
  EXPECT_TRUE(env.CallAt<bool>(AddressOf(guest::objects::routine::IsRegisteredThread)));
  // Only the running thread changes; 0x2002 is still the registered one, so the check now fails.
  world.thread_id = 0x3003;
  EXPECT_FALSE(env.CallAt<bool>(AddressOf(guest::objects::routine::IsRegisteredThread)));
  // Storing 0 removes the registration, so thread 0x3003, refused just before, passes again.
  env.Call(AddressOf(guest::objects::routine::SetRegisteredThreadId), 0u);
  EXPECT_TRUE(env.CallAt<bool>(AddressOf(guest::objects::routine::IsRegisteredThread)));

  g.Write<u32>(guest::core::title::kGlobalContext, 0x40001230);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::GetGlobalContext)), 0x40001230u);
}

TEST_F(ProcessGlobalsTest, SlotNamesFollowTheMaskWithTheGuestShiftRule) {
  for (u32 slot = 0; slot < kSlotNameCount; ++slot) {
    // The last slot gets the longest name, 47 characters and a terminator, to show that a copy is
    // not cut short.
    const std::string name = slot == 15 ? std::string(47, 'n') : "slot" + std::to_string(slot);
    std::memcpy(g.Host(guest::core::title::kSlotNames + kSlotNameSize * slot), name.c_str(), name.size() + 1);
  }
  const u32 buffer = env.Alloc(64);
  // A slot is found when its bit in the mask is set: 0xFFF7 lacks bit 3 and 0x7FFF lacks bit 15.
  // The guest shift gives 0 for counts of 32 to 63. A shift that took the count modulo 32 would
  // turn slot 47 into slot 15 and wrongly find it.
  struct Case {
    u16 mask;
    u32 slot;
    bool found;
  } cases[] = {
      {0x0001, 0, true},   {0x8000, 15, true},  {0x7FFF, 15, false}, {0xFFF7, 3, false},
      {0xFFFF, 16, false}, {0xFFFF, 31, false},  // bits above the 16-bit mask
      {0xFFFF, 32, false}, {0xFFFF, 33, false}, {0xFFFF, 47, false}, {0xFFFF, 63, false},  // shifts of 32..63
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.slot);
    g.Write<u16>(guest::core::title::kSlotNameMask, c.mask);
    // Nine characters and the terminator. A refused lookup must leave the caller's buffer exactly
    // like this.
    std::memcpy(g.Host(buffer), "untouched", 10);
    EXPECT_EQ(env.CallAt<bool>(AddressOf(guest::objects::routine::GetSlotName), c.slot, buffer), c.found);
    const std::string got(reinterpret_cast<const char*>(g.Host(buffer)));
    if (c.found) {
      EXPECT_EQ(got, reinterpret_cast<const char*>(g.Host(guest::core::title::kSlotNames + kSlotNameSize * c.slot)));
    } else {
      EXPECT_EQ(got, "untouched");
    }
  }
  // The last case left "untouched" in the buffer, so the 47 characters compared below can only
  // come from this call.
  g.Write<u16>(guest::core::title::kSlotNameMask, 0x8000);
  env.Call<bool>(AddressOf(guest::objects::routine::GetSlotName), 15u, buffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g.Host(buffer))), std::string(47, 'n'));
}

TEST_F(ProcessGlobalsTest, SetBit16SetsAndClearsOnlyBitsOfTheMask) {
  const u32 mask = env.Alloc(4);
  // Bit numbers of 16 and above must change nothing, for setting and clearing alike. With a shift
  // modulo 32, bit 33 would act on bit 1 and turn 0x0000 into 0x0002.
  struct Case {
    u32 bit;
    u32 value;
    u16 before;
    u16 after;
  } cases[] = {
      {0, 1, 0x0000, 0x0001},  {15, 1, 0x0000, 0x8000}, {3, 0, 0xFFFF, 0xFFF7}, {3, 1, 0x0008, 0x0008},
      {16, 1, 0x1234, 0x1234}, {16, 0, 0x1234, 0x1234}, {31, 0, 0xFFFF, 0xFFFF},
      {32, 1, 0x0000, 0x0000}, {33, 1, 0x0000, 0x0000}, {33, 0, 0xFFFF, 0xFFFF}, {63, 0, 0xFFFF, 0xFFFF},
      {5, 0x100, 0xFFFF, 0xFFDF},  // the value is a byte: 0x100 is false
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bit);
    g.Write<u16>(mask, c.before);
    g.Write<u16>(mask + 2, 0xA5A5);
    env.Call(AddressOf(guest::objects::routine::SetBit16), c.bit, c.value, mask);
    EXPECT_EQ(g.Read<u16>(mask), c.after);
    EXPECT_EQ(g.Read<u16>(mask + 2), 0xA5A5) << "only the 16-bit mask is written";
  }
}

TEST_F(ProcessGlobalsTest, SingletonHolderReleasesItsObjectsInOrder) {
  const u32 heap = world.NewBinnedHeap(0x4000);
  const u32 arena = world.ArenaOf(heap);
  std::vector<u32> deleted;
  // Logs the object passed in r3, so the vector shows both which objects were deleted and in what
  // order.
  auto& deleting = env.AddFake("deleting").Does([&](PPCContext& c, u8*) { deleted.push_back(c.r3.u32); });
  constexpr u32 kElementVtable = 0x82003000;
  // The deleting function sits at index 9 and the other entries are 0, so only a call through that
  // slot reaches the fake.
  env.PutTitleVtable(kElementVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, deleting.address()});
  const auto element = [&] {
    const u32 e = env.Alloc(8);
    g.Write<u32>(e, kElementVtable);
    return e;
  };
  // Puts the item count in the word before the first item and returns the address of the items.
  // The holder's fields therefore point 4 bytes into the block, and the block to free starts at
  // the pointer minus 4.
  const auto array = [&](std::vector<u32> items) {
    const u32 block = world.Alloc(arena, 4 + 4 * static_cast<u32>(items.size()));
    g.Write<u32>(block, static_cast<u32>(items.size()));
    for (size_t i = 0; i < items.size(); ++i) g.Write<u32>(block + 4 + 4 * static_cast<u32>(i), items[i]);
    return block + 4;
  };
  // The global is cleared only when it points at the holder being destroyed. In the second pass it
  // holds another address, which must survive.
  for (const bool registered : {true, false}) {
    SCOPED_TRACE(registered);
    deleted.clear();
    const u32 holder = world.Alloc(arena, sizeof(SingletonHolder));
    env.Call(AddressOf(guest::core::routine::ManagedObjectConstruct), holder, 0u);
    const u32 a1 = element(), a2 = element(), owned = element(), b1 = element();
    g.At<SingletonHolder>(holder).first = array({a1, a2});
    g.At<SingletonHolder>(holder).owned = owned;
    g.At<SingletonHolder>(holder).second = array({b1});
    g.Write<u32>(guest::core::title::kSingletonHolder, registered ? holder : 0x40009990);

    env.Call(AddressOf(guest::objects::routine::SingletonHolderDestroy), holder);
    EXPECT_EQ(deleted, (std::vector<u32>{b1, owned, a1, a2})) << "second array, owned object, first array";
    EXPECT_EQ(g.Read<u32>(guest::core::title::kSingletonHolder), registered ? 0u : 0x40009990u);
    const SingletonHolder& h = g.At<SingletonHolder>(holder);
    EXPECT_EQ(h.first, 0u);
    EXPECT_EQ(h.owned, 0u);
    EXPECT_EQ(h.second, 0u);
    EXPECT_EQ(h.base.vtable, guest::core::title::kRootVtable);
    // The test gives back the holder's own block, so the block count after the loop tells only
    // about the arrays.
    world.Free(arena, holder);
  }
  EXPECT_EQ(world.Blocks(arena).size(), 1u) << "both arrays went back to the heap";
}

}  // namespace
}  // namespace corvale::guest::objects
