/*
 * Checks that appending to the list sets up its lock on first use, then fetches the value and
 * grows the list while holding that lock. Fakes for the lock, the resize and the record's value
 * slot each push a letter into one log, so the order of the steps can be read as a string.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guest/input/locked_list.h"
#include "guest/input/tests/input_fixture.h"
#include "guest/platform/platform_calls.h"
#include "guest/console/routines.h"
#include "guest/input/routines.h"
#include "guest/input/title_data.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::locked_list {
namespace {

class LockedListTest : public input::testing::InputTest {
 protected:
  LockedListTest() {
    // These two fakes record their calls and do nothing else, so the tests can count how often the
    // set-up ran.
    init = &env.FakeAt(AddressOf(guest::platform::routine::RtlInitializeCriticalSection), "init");
    at_exit = &env.FakeAt(AddressOf(guest::console::routine::AtExit), "atexit");
    env.FakeAt(AddressOf(guest::platform::routine::RtlEnterCriticalSection), "enter").Does([this](PPCContext&, u8*) { order.push_back('E'); });
    env.FakeAt(AddressOf(guest::platform::routine::RtlLeaveCriticalSection), "leave").Does([this](PPCContext&, u8*) { order.push_back('L'); });
    // The vector's resize: the new last value from the fill address, or
    // nothing when storage runs out.
    env.FakeAt(AddressOf(guest::world::routine::ResizeHolderWord), "resize").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      order.push_back('R');
      if (full) return;
      values.push_back(guest.Read<u32>(c.r5.u32));
      guest.Write<s32>(c.r3.u32 + 4, c.r4.s32);
    });
    record = env.Alloc(16);
    const u32 vtable = env.Alloc(16);
    g.Write<u32>(record, vtable);
    // Slot 1 of the record's vtable supplies the value. It counts up from 0, so the first append
    // also covers a value of 0.
    g.Write<u32>(vtable + 4, env.AddFake("value").Does([this](PPCContext& c, u8*) {
      order.push_back('V');
      c.r3.u64 = next_value++;
    }).address());
  }
  guest::testing::FakeFunction* init = nullptr;
  guest::testing::FakeFunction* at_exit = nullptr;
  std::vector<char> order;
  std::vector<u32> values;
  u32 record = 0;
  u32 next_value = 0;
  // While set, the resize returns without touching the count, as if storage had run out.
  bool full = false;
};

TEST_F(LockedListTest, AppendsEachValueUnderTheLockSetUpOnce) {
  for (int i = 0; i < 3; ++i) AppendFrom(g, record);
  EXPECT_EQ(values, (std::vector<u32>{0, 1, 2})) << "a 0 value is appended too";
  EXPECT_EQ(g.Read<s32>(guest::input::title::kList + 4), 3);
  EXPECT_EQ(init->calls().size(), 1u);
  ASSERT_EQ(at_exit->calls().size(), 1u);
  // The set-up also registers an exit routine, once, together with the lock.
  EXPECT_EQ(at_exit->calls()[0].r[0], AddressOf(guest::input::routine::ExitRoutine));
  EXPECT_EQ(init->calls()[0].r[0], guest::input::title::kLock);
  EXPECT_EQ(g.Read<u32>(guest::input::title::kGuard) & 1, 1u);
  EXPECT_EQ(std::string(order.begin(), order.begin() + 4), "EVRL") << "the value and the append under the lock";

  full = true;
  AppendFrom(g, record);
  EXPECT_EQ(g.Read<s32>(guest::input::title::kList + 4), 3) << "a list that cannot grow gets nothing";
}

TEST_F(LockedListTest, AGuardAlreadySetSkipsTheSetUp) {
  // Bit 0 marks the set-up as done. The high bit is there to show that the append leaves the rest
  // of the word alone.
  g.Write<u32>(guest::input::title::kGuard, 0x80000001);
  AppendFrom(g, record);
  EXPECT_TRUE(init->calls().empty());
  EXPECT_EQ(g.Read<u32>(guest::input::title::kGuard), 0x80000001u);
}

}  // namespace
}  // namespace corvale::guest::input::locked_list
