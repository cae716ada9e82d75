// The platform workers' first use from two guest threads at once, through
// the kernel's threads: one object is built and one exit handler registered.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "guest/console/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/platform_calls.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kThreadBody = 0x82380600;
constexpr u32 kRounds = 64;

class PlatformWorkerThreadTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    // The kernel works on the same guest memory as the fixture, so the threads it starts see the
    // words this test writes.
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
  }
  void TearDown() override { kernel.reset(); }

  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(PlatformWorkerThreadTest, TwoThreadsAtOnceBuildOneWorkerAndKeepTheFlagBits) {
  // Atomic because the fakes run on whichever guest thread gets there first.
  std::atomic<int> built{0}, registered{0}, waiting{0};
  std::atomic<u32> answers[2] = {0, 0};
  env.FakeAt(AddressOf(guest::platform::routine::RenderWorkerAConstruct)).Does([&](PPCContext&, u8*) { built.fetch_add(1); });
  env.FakeAt(AddressOf(guest::console::routine::AtExit)).Does([&](PPCContext& c, u8*) {
    registered.fetch_add(1);
    c.r3.u64 = 0;
  });
  env.FakeAt(kThreadBody).Does([&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    const u32 which = c.r3.u32;
    waiting.fetch_add(1);
    // Each thread spins until the other has arrived, so their first calls overlap instead of
    // running one after the other.
    while (waiting.load() < 2) {
    }
    for (u32 i = 0; i < kRounds; ++i) answers[which].store(guest.Call(guest::render::routine::WorkerAInstance));
    c.r3.u64 = 0;
  });
  // Unrelated bits are set beforehand. Building the worker sets bit 0, and the final 0x00F00001
  // shows that the others were kept.
  g.Write<u32>(0x824DF814, 0x00F00000);
  u32 threads[2];
  for (u32 t = 0; t < 2; ++t) {
    // t reaches the thread body in r3 and picks the slot in answers.
    threads[t] = env.Call<u32>(AddressOf(guest::console::routine::BeginThread), 0u, 0x10000u, kThreadBody, t, 0u, 0u);
    ASSERT_NE(threads[t], 0u);
  }
  // Waiting for both threads makes the counters final and keeps the locals captured by reference
  // alive while the bodies use them.
  for (const u32 thread : threads) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::console::routine::WaitForSingleObject), thread, platform::kInfinite), 0u);
    env.Call<u32>(AddressOf(guest::console::routine::CloseHandle), thread);
  }
  EXPECT_EQ(built.load(), 1);
  EXPECT_EQ(registered.load(), 1);
  EXPECT_EQ(answers[0].load(), 0x824DF7F0u);
  EXPECT_EQ(answers[1].load(), 0x824DF7F0u);
  EXPECT_EQ(g.Read<u32>(0x824DF814), 0x00F00001u);
}

}  // namespace
}  // namespace corvale::guest::render
