// The locked value list with two guest threads appending at once, through
// the kernel's threads and critical sections.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "guest/input/locked_list.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/platform_calls.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/input/title_data.h"
#include "guest/platform/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::input::locked_list {
namespace {

constexpr u32 kAppends = 1000;

// Appends the record's next values; the record's slot 1 answers them.
u32 AppendThread(Guest& g, u32 record) {
  for (u32 i = 0; i < kAppends; ++i) g.CallAt(0x8211C7F0, record);
  return 0;
}
GUEST_FUNCTION(0x82100380, AppendThread);
constexpr u32 kAppendThread = 0x82100380;

// Slot 1 of the records: +4 holds the next value.
u32 NextValue(Guest& g, u32 record) {
  const u32 value = g.Read<u32>(record + 4);
  g.Write<u32>(record + 4, value + 1);
  return value;
}
GUEST_FUNCTION(0x82100388, NextValue);

class LockedListThreadTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
  }
  void TearDown() override { kernel.reset(); }

  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(LockedListThreadTest, TwoThreadsAppendEveryValueOnceUnderOneLock) {
  // The vector's resize runs under the list's lock: it keeps the values on
  // the host and counts them in the list.
  std::vector<u32> values;
  env.FakeAt(AddressOf(guest::world::routine::ResizeHolderWord)).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    values.push_back(guest.Read<u32>(c.r5.u32));
    guest.Write<s32>(c.r3.u32 + 4, c.r4.s32);
  });
  // The kernel's own set-up runs behind a counting fake: a lock set up twice
  // would lose its owner and count.
  PPCFunc* const kernel_init = env.LinkedBody(AddressOf(guest::platform::routine::RtlInitializeCriticalSection));
  ASSERT_NE(kernel_init, nullptr);
  std::atomic<int> init_calls{0};
  env.FakeAt(AddressOf(guest::platform::routine::RtlInitializeCriticalSection)).Does([&](PPCContext& c, u8* b) {
    init_calls.fetch_add(1);
    kernel_init(c, b);
  });
  const u32 vtable = env.Alloc(16);
  g.Write<u32>(vtable + 4, 0x82100388);
  u32 records[2];
  for (u32 t = 0; t < 2; ++t) {
    records[t] = env.Alloc(16);
    g.Write<u32>(records[t], vtable);
    g.Write<u32>(records[t] + 4, 0x10000 * (t + 1));
  }

  u32 threads[2];
  for (u32 t = 0; t < 2; ++t) {
    threads[t] = env.Call<u32>(AddressOf(guest::console::routine::BeginThread), 0u, 0x10000u, kAppendThread, records[t], 0u, 0u);
    ASSERT_NE(threads[t], 0u);
  }
  for (const u32 thread : threads) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::console::routine::WaitForSingleObject), thread, platform::kInfinite), 0u);
    env.Call<u32>(AddressOf(guest::console::routine::CloseHandle), thread);
  }

  EXPECT_EQ(g.Read<s32>(guest::input::title::kList + 4), 2 * static_cast<s32>(kAppends));
  std::vector<u32> expected;
  for (u32 t = 0; t < 2; ++t) {
    for (u32 i = 0; i < kAppends; ++i) expected.push_back(0x10000 * (t + 1) + i);
  }
  std::vector<u32> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, expected) << "each value once";
  EXPECT_EQ(init_calls.load(), 1) << "the lock is set up once";
}

}  // namespace
}  // namespace corvale::guest::input::locked_list
