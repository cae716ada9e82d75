// Two guest threads drawing pooled-element nodes of one definition, through
// the kernel's threads and critical sections: the shared chain's stripe is
// never held by both at once.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "guest/console/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/platform_calls.h"
#include "guest/render/render_context.h"
#include "guest/render/routines.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::render {
namespace {

constexpr u32 kRounds = 2000;

std::atomic<int> g_builders{0};
std::atomic<int> g_most_builders{0};

// (job): draws the job's node `rounds` times; +0 rounds, +4 node, +8 render
// context, +12 fade record, +16 request.
u32 DrawRounds(Guest& g, u32 job) {
  for (u32 i = 0; i < g.Read<u32>(job); ++i) {
    g.Call(guest::render::routine::Class48Draw, g.Read<u32>(job + 4), g.Read<u32>(job + 8), u32{0}, g.Read<u32>(job + 12),
           g.Read<u32>(job + 16));
  }
  return 0;
}
GUEST_FUNCTION(0x82100390, DrawRounds);
constexpr u32 kDrawRounds = 0x82100390;

// The element builder: counts the threads inside it at once.
u32 CountingBuilder(Guest&) {
  const int now = ++g_builders;
  int most = g_most_builders.load();
  while (now > most && !g_most_builders.compare_exchange_weak(most, now)) {
  }
  std::this_thread::yield();
  --g_builders;
  return 0;
}
GUEST_FUNCTION(0x82100398, CountingBuilder);

// The node's tint: nothing.
u32 NoTint(Guest&) { return 0; }
GUEST_FUNCTION(0x821003A0, NoTint);

class ElementDrawThreadTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
  }
  void TearDown() override { kernel.reset(); }
  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(ElementDrawThreadTest, TwoThreadsDrawingOneDefinitionNeverHoldItsStripeTogether) {
  g_builders = 0;
  g_most_builders = 0;
  const PPCFunc* builder = env.LinkedBody(0x82100398);
  ASSERT_NE(builder, nullptr);
  env.FakeAt(AddressOf(guest::render::routine::BuildElementGeometry)).Does([builder](PPCContext& c, u8* b) { builder(c, b); });
  const u32 definition = env.Alloc(672);
  g.Write<u16>(definition + 92, 0x0001);  // the definition's chain, locked on the definition
  const u32 table = env.Alloc(160);
  g.Write<u32>(table + 4 * 32, 0x821003A0);
  u32 threads[2];
  for (u32 t = 0; t < 2; ++t) {
    const u32 node = env.Alloc(560);
    g.Write<u32>(node, table);
    g.Write<u32>(node + 240, definition);
    const u32 job = env.Alloc(32);
    g.Write<u32>(job, kRounds);
    g.Write<u32>(job + 4, node);
    g.Write<u32>(job + 8, env.Alloc(sizeof(RenderContext)));
    g.Write<u32>(job + 12, env.Alloc(32));
    g.Write<u32>(job + 16, env.Alloc(32));
    threads[t] = env.Call<u32>(AddressOf(guest::console::routine::BeginThread), 0u, 0x10000u, kDrawRounds, job, 0u, 0u);
    ASSERT_NE(threads[t], 0u);
  }
  for (const u32 thread : threads) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::console::routine::WaitForSingleObject), thread, platform::kInfinite), 0u);
    env.Call<u32>(AddressOf(guest::console::routine::CloseHandle), thread);
  }
  EXPECT_EQ(g_most_builders.load(), 1);
  EXPECT_EQ(g_builders.load(), 0);
}

}  // namespace
}  // namespace corvale::guest::render
