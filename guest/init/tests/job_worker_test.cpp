/*
 * Runs the guest routine that constructs the job worker over a real kernel object, then checks the
 * worker's first word, its thread's processor and priority, four slot words and the newest exit
 * entry. SetUp makes the kernel before that call, and TearDown drops it after the test's own
 * destroy call.
 */
#include <gtest/gtest.h>

#include <memory>

#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"
#include "guest/core/routines.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/init/global_objects.h"

namespace corvale::guest::init {
namespace {

using guest::testing::GuestTest;

class JobWorkerInitTest : public GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
  }
  void TearDown() override { kernel.reset(); }
  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(JobWorkerInitTest, TheWorkerIsBuiltInItsStorageWithItsThreadOnProcessorFour) {
  env.Call(0x823AD2F8);
  const u32 worker = guest::core::title::kJobs;
  EXPECT_EQ(g.Read<u32>(worker), 0x820037D0u);
  const u32 thread = g.At<core::WorkerThread>(worker).thread;
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(kernel->SetThreadProcessor(thread, 4), 4u) << "the thread was pinned to processor 4";
  EXPECT_EQ(kernel->GetThreadPriority(thread).value_or(-99), 0);
  // Slots are 48 bytes apart from offset 36, so the words read here lie at 36, 84, 132 and 180.
  for (u32 k = 0; k < 4; ++k) EXPECT_EQ(g.Read<u32>(worker + 36 + 48 * k), 0u);
  ASSERT_FALSE(StartUpExitNames().empty());
  EXPECT_EQ(StartUpExitNames().back(), "LockedSlotWorker") << "its destruction is registered for exit";
  // Destroying the worker here comes before TearDown releases the kernel that knows its thread.
  env.Call(AddressOf(guest::core::routine::WorkerThreadDestroy), worker);
}

}  // namespace
}  // namespace corvale::guest::init
