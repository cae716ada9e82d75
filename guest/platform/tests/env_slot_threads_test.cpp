/*
 * Runs a guest job thread that marks one slot record complete and then building again under the
 * record's lock, while the test thread keeps scanning the same record. Each scan has to behave as
 * if the complete state never existed, because it is gone before the lock is released. Once the
 * thread has ended, the test sets the state itself and checks that publishing and releasing now do
 * change the record.
 */
#include <gtest/gtest.h>

#include <memory>

#include "guest/core/objects.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/device_state.h"
#include "guest/platform/env_slots.h"
#include "guest/platform/platform_calls.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"

namespace corvale::guest::platform {
namespace {

namespace es = env_slot;

constexpr u32 kK0Bits = 0x3F000000;
constexpr u32 kK1Bits = 0x3F800000;
constexpr u32 kRounds = 3000;

// A job thread over one slot record: each round marks the map complete only
// for the time it holds the record's lock, and leaves it building (2).
u32 JobThread(Guest& g, u32 record) {
  for (u32 round = 0; round < kRounds; ++round) {
    g.Call(guest::platform::routine::RtlEnterCriticalSection, record + offsetof(EnvSlotRecord, lock));
    g.Write<u32>(record + offsetof(EnvSlotRecord, state), es::kComplete);
    // These writes stretch the time the record stands complete, giving the other thread's scans a
    // chance to fall inside it.
    for (u32 spin = 0; spin < 50; ++spin) g.Write<u32>(record + offsetof(EnvSlotRecord, work), spin);
    // Must come before the lock is left: a scan entering afterwards would otherwise rightly find
    // the record complete.
    g.Write<u32>(record + offsetof(EnvSlotRecord, state), 2);
    g.Call(guest::platform::routine::RtlLeaveCriticalSection, record + offsetof(EnvSlotRecord, lock));
  }
  return 0;
}
// Binds the host function to a guest address, since BeginThread takes its entry point as one;
// kJobThread has to hold the same number.
GUEST_FUNCTION(0x82100280, JobThread);
constexpr u32 kJobThread = 0x82100280;

class EnvSlotThreadTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    env.PutTitle<u32>(guest::core::title::kFloatZero, kK0Bits);
    env.PutTitle<u32>(guest::core::title::kFloatOne, kK1Bits);
  }
  void TearDown() override { kernel.reset(); }

  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(EnvSlotThreadTest, TheSlotStateIsOnlySeenBetweenTheJobThreadsLockedSteps) {
  const u32 record = guest::core::title::kRecords + 2 * es::kRecordSize;
  env.Call(AddressOf(guest::platform::routine::RtlInitializeCriticalSection), record + offsetof(EnvSlotRecord, lock));
  // The low 16 bits, 0x21, pick the handle-table entry filled below, and the object repeats the
  // whole handle at offset 68. Both must agree for the owner to count as live.
  const u32 handle = 0x00070021;
  const u32 object = env.Alloc(160);
  g.Write<u32>(object + 68, handle);
  // Matches the record chosen above, index 2, so that object and record name each other.
  g.Write<u32>(object + es::kObjectSlot, 2);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 0x21, object);
  g.Write<u32>(record + offsetof(EnvSlotRecord, owner), handle);
  // Starts at the K0 weight because a publish that saw the complete state would replace it with
  // K1.
  g.Write<u32>(record + offsetof(EnvSlotRecord, ready_weight), kK0Bits);
  g.Write<u32>(record + offsetof(EnvSlotRecord, state), 2);

  const u32 thread = env.Call<u32>(AddressOf(guest::console::routine::BeginThread), 0u, 0x10000u, kJobThread, record, 0u, 0u);
  ASSERT_NE(thread, 0u);
  u32 looks = 0;
  // A zero timeout only polls: a nonzero result means the thread is still running, so the number
  // of looks depends on scheduling.
  while (env.Call<u32>(AddressOf(guest::console::routine::WaitForSingleObject), thread, 0u) != 0) {
    ++looks;
    EnvSlotPublishComplete(g);
    ASSERT_EQ(g.Read<u32>(record + offsetof(EnvSlotRecord, ready_weight)), kK0Bits) << "a state seen inside the job's lock, look " << looks;
    ASSERT_EQ(EnvSlotAnyIncomplete(g), 1u) << "look " << looks;
    ASSERT_FALSE(EnvSlotRecordIsComplete(g, record)) << "look " << looks;
  }
  env.Call<u32>(AddressOf(guest::console::routine::CloseHandle), thread);
  // The job's last step in every round writes 2, so the record is still incomplete after the
  // thread ends.
  EXPECT_EQ(EnvSlotAnyIncomplete(g), 1u);
  g.Write<u32>(record + offsetof(EnvSlotRecord, state), es::kComplete);
  EnvSlotPublishComplete(g);
  EXPECT_EQ(g.Read<u32>(record + offsetof(EnvSlotRecord, ready_weight)), kK1Bits);
  EXPECT_EQ(EnvSlotAnyIncomplete(g), 0u);

  // A release from this thread resets the state under the same lock.
  EnvSlotRelease(g, handle);
  EXPECT_EQ(g.Read<u32>(record + offsetof(EnvSlotRecord, owner)), 0u);
  EXPECT_EQ(g.Read<u32>(record + offsetof(EnvSlotRecord, state)), 0u);
}

}  // namespace
}  // namespace corvale::guest::platform
