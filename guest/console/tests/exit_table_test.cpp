// The exit-time table (guest routines through the C runtime's AtExit and host
// routines in one order, each run once, the last first) and the platform
// start-up that ends in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "guest/console/platform.h"
#include "guest/console/platform_start.h"
#include "guest/console/routines.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"

namespace corvale::guest::console {
namespace {

using qel::kernel::GuestThreadExit;
using qel::kernel::Kernel;

// What ran, in order. Exit routines run on the thread that runs the table;
// the lock is for the guest threads that register while it is empty.
std::mutex g_ran_lock;
std::vector<std::string> g_ran;

void Ran(std::string what) {
  std::lock_guard lock(g_ran_lock);
  g_ran.push_back(std::move(what));
}

// A guest thread routine for several threads at once: registers `rounds`
// host routines, each naming the thread's tag and its round, and between
// them the guest routine at +4 of the job record. Job: +0 tag, +4 guest
// routine, +8 rounds.
u32 RegisterExitRoutines(Guest& g, u32 job) {
  const u32 tag = g.Read<u32>(job);
  const u32 routine = g.Read<u32>(job + 4);
  for (u32 i = 0; i < g.Read<u32>(job + 8); ++i) {
    AtExitHost(g, [tag, i](Guest&) { Ran(std::to_string(tag) + "." + std::to_string(i)); });
    g.Call(routine::AtExit, routine);
  }
  return 0;
}
GUEST_FUNCTION(0x82100200, RegisterExitRoutines);
constexpr u32 kRegisterExitRoutines = 0x82100200;

class ExitTableTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    auto created = Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    g_ran.clear();
  }
  void TearDown() override { kernel.reset(); }

  testing::FakeFunction& Recording(const std::string& name) {
    return env.AddFake(name).Does([name](PPCContext&, u8*) { Ran(name); });
  }
  s32 Register(u32 routine) { return env.CallAt<s32>(AddressOf(routine::AtExit), routine); }

  std::unique_ptr<Kernel> kernel;
};

// Guest and host routines share one order; a routine registered while the
// table runs runs in that pass, before those registered ahead of it; a
// second run finds nothing left.
TEST_F(ExitTableTest, GuestAndHostRoutinesRunOnceTheLastFirst) {
  auto& first = Recording("guest 1");
  auto& late = Recording("late guest");
  auto& third = env.AddFake("guest 3").Does([&](PPCContext& c, u8* b) {
    Ran("guest 3");
    Guest tg(c, b);
    AtExitHost(tg, [](Guest&) { Ran("late host"); });
    tg.Call(routine::AtExit, late.address());
  });
  EXPECT_EQ(Register(first.address()), 0);
  EXPECT_EQ(AtExitHost(g, [](Guest&) { Ran("host 2"); }), 0);
  EXPECT_EQ(Register(third.address()), 0);
  EXPECT_EQ(AtExitHost(g, [](Guest&) { Ran("host 4"); }), 0);

  RunExitTable(g);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"host 4", "guest 3", "late guest", "late host", "host 2", "guest 1"}));
  RunExitTable(g);
  EXPECT_EQ(g_ran.size(), 6u) << "each routine runs once";

  Register(first.address());
  RunExitTable(g);
  EXPECT_EQ(g_ran.back(), "guest 1") << "what is registered after a run waits for the next";
  EXPECT_EQ(first.calls().size(), 2u);
}

// A guest routine is looked up when the table runs: a body bound at its
// address after the registration is what runs.
TEST_F(ExitTableTest, AGuestRoutineRunsWhatIsBoundAtItsAddressWhenTheTableRuns) {
  auto& before = Recording("registered");
  Register(before.address());
  env.FakeAt(before.address(), "bound later").Does([](PPCContext&, u8*) { Ran("bound later"); });
  RunExitTable(g);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"bound later"}));
}

// Registrations from several guest threads at once all land: each runs once,
// each thread's in the reverse of its own order.
TEST_F(ExitTableTest, RegistrationsFromSeveralThreadsEachRunOnce) {
  constexpr u32 kThreads = 4;
  constexpr u32 kRounds = 50;
  std::atomic<int> guest_runs{0};
  auto& guest_routine = env.AddFake("guest").Does([&](PPCContext&, u8*) { ++guest_runs; });
  std::vector<u32> threads;
  for (u32 t = 0; t < kThreads; ++t) {
    const u32 job = env.Alloc(12);
    g.Write<u32>(job, t);
    g.Write<u32>(job + 4, guest_routine.address());
    g.Write<u32>(job + 8, kRounds);
    threads.push_back(env.Call<u32>(AddressOf(routine::BeginThread), 0u, 0x4000u, kRegisterExitRoutines, job, 0u, 0u));
    ASSERT_NE(threads.back(), 0u);
  }
  for (const u32 thread : threads) EXPECT_EQ(env.Call<u32>(AddressOf(routine::WaitForSingleObject), thread, 0xFFFFFFFFu), 0u);

  RunExitTable(g);
  EXPECT_EQ(guest_runs.load(), static_cast<int>(kThreads * kRounds));
  ASSERT_EQ(g_ran.size(), kThreads * kRounds);
  for (u32 t = 0; t < kThreads; ++t) {
    std::vector<std::string> own;
    const std::string prefix = std::to_string(t) + ".";
    std::copy_if(g_ran.begin(), g_ran.end(), std::back_inserter(own), [&](const std::string& s) { return s.starts_with(prefix); });
    std::vector<std::string> expected;
    for (u32 i = kRounds; i > 0; --i) expected.push_back(prefix + std::to_string(i - 1));
    EXPECT_EQ(own, expected) << "thread " << t;
  }
}

// The platform start-up: the initialisers in the table's order, the main
// function with the launch text, then the exit-time table, which holds what
// the initialisers and the main function registered.
class PlatformStartTest : public ExitTableTest {
 protected:
  static void FirstInitialiser(Guest& g) {
    Ran("initialiser 1");
    AtExitHost(g, [](Guest&) { Ran("exit of initialiser 1"); });
  }
  static void SecondInitialiser(Guest& g) {
    Ran("initialiser 2");
    AtExitHost(g, [](Guest&) { Ran("exit of initialiser 2"); });
  }
  static constexpr Initialiser kInitialisers[] = {FirstInitialiser, SecondInitialiser};

  testing::FakeFunction& Main(bool exit_title) {
    return env.AddFake("main").Does([exit_title](PPCContext& c, u8* b) {
      Guest tg(c, b);
      Ran("main " + std::string(reinterpret_cast<const char*>(tg.Host(c.r3.u32))));
      AtExitHost(tg, [](Guest&) { Ran("exit of main"); });
      if (exit_title) ExitTitle(tg, 3);
      c.r3.u64 = 7;
    });
  }
};

TEST_F(PlatformStartTest, InitialisersThenMainThenTheExitTable) {
  auto& main = Main(false);
  EXPECT_EQ(StartTitle(g, kInitialisers, main.address(), env.AddText("launch")), 7u);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"initialiser 1", "initialiser 2", "main launch", "exit of main",
                                             "exit of initialiser 2", "exit of initialiser 1"}));
}

// A main function that ends the title through the runtime library's exit:
// the table runs all the same, and the thread's end reaches the caller.
TEST_F(PlatformStartTest, TheRuntimeLibrarysExitRunsTheExitTableToo) {
  auto& main = Main(true);
  EXPECT_THROW(StartTitle(g, kInitialisers, main.address(), env.AddText("x")), GuestThreadExit);
  EXPECT_EQ(g_ran, (std::vector<std::string>{"initialiser 1", "initialiser 2", "main x", "exit of main",
                                             "exit of initialiser 2", "exit of initialiser 1"}));
  RunExitTable(g);
  EXPECT_EQ(g_ran.size(), 6u);
}

}  // namespace
}  // namespace corvale::guest::console
