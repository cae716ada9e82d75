/*
 * Exercises worker threads, the ring of thread objects and a set of small helpers for launch
 * options, file names, languages, flags and random numbers. The worker tests run real threads on a
 * kernel made over the test memory: a signal sets a request, the thread calls two routines through
 * the worker's vtable, and waiting for idleness returns after both. Work routines count their runs
 * in the worker's own block, so the test reads results from guest memory once the worker is idle.
 * The helper tests need no kernel; they place title constants in guest memory first and then call
 * the routines by address.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "guest/platform/platform_calls.h"
#include "guest/core/text.h"
#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/kernel/kernel.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"

namespace corvale::guest::core {
namespace {

using guest::testing::GuestTest;

// Work routines of a test worker class: each counts its runs in the word at
// +36 of the worker (just past the record) and the after-work calls at +40.
void CountWork(Guest& g, u32 object) { g.Write<u32>(object + 36, g.Read<u32>(object + 36) + 1); }
void CountAfterWork(Guest& g, u32 object) { g.Write<u32>(object + 40, g.Read<u32>(object + 40) + 1); }
// Binds the host function to a guest address. The vtable built in SetUp names the same number, so
// the two must change together.
GUEST_FUNCTION(0x82100300, CountWork);
GUEST_FUNCTION(0x82100308, CountAfterWork);
constexpr u32 kWorkerClassVtable = 0x82001000;

class WorkerTest : public GuestTest {
 protected:
  void SetUp() override {
    // The kernel has to exist before a worker is constructed, since construction starts a thread
    // in it.
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    // Slot 4 is the work routine and slot 5 the one called after the work.
    env.PutTitleVtable(kWorkerClassVtable, {0, 0, 0, 0, 0x82100300, 0x82100308});
  }
  void TearDown() override { kernel.reset(); }

  // The block is 64 bytes, leaving room behind the 36-byte record for the two counters at +36 and
  // +40. The test vtable replaces the first word after construction; the thread may be running by
  // then, but it needs the vtable only after a signal.
  u32 NewWorker(u32 priority_code) {
    const u32 worker = env.Alloc(64);
    env.Call(AddressOf(guest::core::routine::WorkerThreadConstruct), worker, 1u, priority_code, 0x10000u, 0u, 0x5u);
    g.Write<u32>(worker, kWorkerClassVtable);
    return worker;
  }
  // The body linked at a platform address, for fakes that pass a call on.
  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(WorkerTest, SignalRunsTheWorkAndWaitIdleReturnsAfterIt) {
  const u32 worker = NewWorker(2);
  // A reference into guest memory, not a copy, so later reads see what the worker thread has
  // changed.
  const WorkerThread& w = g.At<WorkerThread>(worker);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kThreadObjectRing), worker);
  // Priority code 2 becomes thread priority 1.
  EXPECT_EQ(kernel->GetThreadPriority(w.thread).value_or(-99), 1);

  // Signal and wait alternate, so each round adds exactly one run of both routines. The counters
  // must equal the round number as soon as the wait returns.
  for (u32 round = 1; round <= 3; ++round) {
    env.Call(AddressOf(guest::core::routine::WorkerThreadSignal), worker);
    env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), worker);
    EXPECT_EQ(g.Read<u32>(worker + 36), round);
    EXPECT_EQ(g.Read<u32>(worker + 40), round);
    EXPECT_EQ(w.base.flags & kWorkRequested, 0u);
    // The flag bits 0x5 given at construction survive the setting and clearing of the request bit.
    EXPECT_EQ(w.base.flags & 0x5u, 0x5u);
  }
  EXPECT_NE(env.CallAt<u32>(AddressOf(guest::core::routine::WorkerThreadGetThreadId), worker), 0u);

  // The handle is saved before the destructor runs, so it can still be looked up in the kernel
  // afterwards.
  const u32 thread = w.thread;
  env.Call(AddressOf(guest::core::routine::WorkerThreadDestroy), worker);
  EXPECT_FALSE(kernel->ThreadExitCode(thread).has_value()) << "the destructor closed the thread's handle";
  // This worker was the only object in the ring, so the ring's head goes back to 0.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kThreadObjectRing), 0u);
  EXPECT_EQ(g.Read<u32>(worker), guest::core::title::kThreadObjectBaseVtable);
}

// The worker is held before its first wait while it is signalled twice: the
// auto-reset work event keeps one request, so the work runs once, and no
// second run comes before the stop.
TEST_F(WorkerTest, TwoSignalsBeforeTheWorkerWakesRunTheWorkOnce) {
  // Taken before the fake is installed at the same address; the fake passes the wait on to this
  // body.
  PPCFunc* real_wait = env.LinkedBody(AddressOf(guest::console::routine::WaitForMultipleObjects));
  ASSERT_NE(real_wait, nullptr);
  std::mutex m;
  std::condition_variable changed;
  bool waiting = false;
  bool released = false;
  // This runs on the worker's thread and uses the test's locals by reference, so the worker must
  // be stopped before the test returns. Once `released` is true, later waits go straight through
  // to the real body.
  env.FakeAt(AddressOf(guest::console::routine::WaitForMultipleObjects)).Does([&](PPCContext& c, u8* b) {
    {
      std::unique_lock lock(m);
      waiting = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    real_wait(c, b);
  });

  const u32 worker = NewWorker(0);
  const WorkerThread& w = g.At<WorkerThread>(worker);
  {
    std::unique_lock lock(m);
    // Goes on only when the worker is inside the fake, so both signals below arrive before it has
    // begun its real wait.
    changed.wait(lock, [&] { return waiting; });
  }
  env.Call(AddressOf(guest::core::routine::WorkerThreadSignal), worker);
  env.Call(AddressOf(guest::core::routine::WorkerThreadSignal), worker);
  // A timeout of 0 polls the event without blocking. It is not set although the work has not
  // started yet.
  EXPECT_EQ(kernel->WaitForSingle(w.idle_event, 0), qel::kernel::kWaitTimeout) << "a signal clears idleness";
  EXPECT_NE(w.base.flags & kWorkRequested, 0u);
  {
    std::lock_guard lock(m);
    // Changed under the mutex, so the worker cannot miss it between testing the condition and
    // going to sleep.
    released = true;
  }
  changed.notify_all();

  env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), worker);
  EXPECT_EQ(g.Read<u32>(worker + 36), 1u);
  EXPECT_EQ(g.Read<u32>(worker + 40), 1u);
  EXPECT_EQ(w.base.flags & kWorkRequested, 0u);
  // A request still held by the work event would be taken before the stop.
  env.Call(AddressOf(guest::core::routine::WorkerThreadDestroy), worker);
  // The counter lies in memory from the test's allocator, so it can still be read after the worker
  // is destroyed.
  EXPECT_EQ(g.Read<u32>(worker + 36), 1u);
}

// Codes 0 and 1 both ask for priority 0, code 2 asks for 1, and codes 3 and 7 make no call,
// leaving the thread at its default.
TEST_F(WorkerTest, PriorityCodes) {
  auto& priority = env.FakeAt(AddressOf(guest::console::routine::SetThreadPriority), "priority");
  struct Case {
    u32 code;
    int calls;
    s32 value;
  } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    const size_t before = priority.calls().size();
    const u32 worker = NewWorker(c.code);
    // Asserted rather than expected, because the next check reads the last call and needs one to
    // be there.
    ASSERT_EQ(priority.calls().size() - before, static_cast<size_t>(c.calls)) << c.code;
    if (c.calls == 1) {
      EXPECT_EQ(static_cast<s32>(priority.calls().back().r[1]), c.value) << c.code;
    }
    env.Call(AddressOf(guest::core::routine::WorkerThreadDestroy), worker);
  }
}

// The ring is circular and new objects go in behind the last. After three inserts the first has
// the second as next and the third as previous. Destroying the head moves the head word to the
// next object and joins the remaining two; destroying the last one sets it to 0.
TEST_F(WorkerTest, ThreadObjectRingKeepsOrder) {
  u32 objects[3];
  for (u32& o : objects) {
    o = env.Alloc(16);
    env.Call(AddressOf(guest::core::routine::ThreadObjectBaseConstruct), o, 0u);
  }
  const auto& a = g.At<ThreadObjectBase>(objects[0]);
  EXPECT_EQ(a.next, objects[1]);
  EXPECT_EQ(a.previous, objects[2]);
  env.Call(AddressOf(guest::core::routine::ThreadObjectBaseDestroy), objects[0]);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kThreadObjectRing), objects[1]);
  EXPECT_EQ(g.At<ThreadObjectBase>(objects[1]).previous, objects[2]);
  env.Call(AddressOf(guest::core::routine::ThreadObjectBaseDestroy), objects[1]);
  env.Call(AddressOf(guest::core::routine::ThreadObjectBaseDestroy), objects[2]);
  EXPECT_EQ(g.Read<u32>(guest::core::title::kThreadObjectRing), 0u);
}

// ---------------------------------------------------------------------------

class WrappersTest : public GuestTest {
 protected:
  // Views guest bytes as a C string, so the text at the address must end in a zero byte.
  std::string Narrow(u32 text) const { return reinterpret_cast<const char*>(g.Host(text)); }
};

// The launch text is put in lower case and options are found by their whole name after a slash.
// The text "def:" stands where the routine takes its starting text from, so it shows in front of
// each value written to `out`.
TEST_F(WrappersTest, LaunchTextAndItsOptions) {
  env.PutTitleText(guest::core::title::kDataRootFormat, "game:\\data");
  env.PutTitleText(guest::core::title::kEmptyText, "def:");
  const u32 out = env.Alloc(256);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindLaunchOption), env.AddText("log"), out), 0u) << "no launch text yet";

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::InitLaunchText), env.AddText("game.xex /Skip=Intro /LOG /name= \"A b\" /v x")), 1u);
  EXPECT_EQ(Narrow(guest::core::title::kDataRoot), "game:\\data");

  // An option's value is the word after it, even when that word looks like an option: "log" gets
  // "/name=". Quotes are dropped but keep the space, giving "a b". "lo" does not match a longer
  // name, and "game" has no slash in front.
  struct Case {
    const char* name;
    u32 found;
    const char* value;
  } cases[] = {
      {"log", 1, "def:/name="},         {"skip", 1, "def:intro"}, {"intro", 0, "def:"}, {"name", 1, "def:a b"},
      {"v", 1, "def:x"},          {"lo", 0, "def:"},        {"game", 0, "def:"},       {"", 0, "def:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindLaunchOption), env.AddText(c.name), out), c.found) << c.name;
    EXPECT_EQ(Narrow(out), c.value) << c.name;
  }
  // An output address of 0 asks just whether the option is present.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindLaunchOption), env.AddText("skip"), 0u), 1u);

  // A long value stays within the 256-byte output.
  const std::string long_value(400, 'z');
  // Of the 255 characters kept, "/opt=" takes 5 and leaves 250 for the value. With "def:" in front
  // and the zero byte behind, that is 255 bytes of the 256 in `out`.
  env.Call(AddressOf(guest::core::routine::InitLaunchText), env.AddText("/opt=" + long_value));
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::FindLaunchOption), env.AddText("opt"), out), 1u);
  EXPECT_EQ(Narrow(out), "def:" + std::string(250, 'z')) << "the launch text is read up to 255 characters";
}

TEST_F(WrappersTest, FileBaseNameLanguageAndBuildTime) {
  const u32 out = env.Alloc(256);
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"d:\\a.b\\file.name.ext", "file.name"}, {"noext", "noext"}, {"", ""}, {"x/y.", "y"}, {"c:z.q", "z"}};
  // The name starts after the last backslash, slash or colon and ends before its last dot. So
  // "d:\a.b\file.name.ext" gives "file.name", and the dot in the folder name plays no part. The
  // routine returns its output address.
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::GetFileBaseName), env.AddText(c.path), out), out);
    EXPECT_EQ(Narrow(out), c.expected) << c.path;
  }

  auto& language = env.FakeAt(AddressOf(guest::console::routine::GetConsoleLanguage));
  // Indexed by the console's language code. Codes 8 and 10 share index 9, and codes 0, 1, 9, 11
  // and 13 give index 0.
  const u32 expected[14] = {0, 0, 8, 3, 2, 1, 5, 10, 9, 0, 9, 0, 11, 0};
  for (u32 l = 0; l < 14; ++l) {
    language.Returns(l);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::ConsoleLanguageIndex)), expected[l]) << l;
  }
  // These routines return the address of a text in title data, so addresses are compared and no
  // text has to be placed there.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LanguageOptionName), 0u), 0x82000B2Cu);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LanguagePathText), 11u), 0x82000B34u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LanguageAltName), 1u), 0x82000BA0u);
  // Index 12 has no name of its own and falls back to the text for an unknown language.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::LanguageAltName), 12u), guest::core::title::kLanguageUnknownText);

  const u32 time = 0x82002000;
  env.PutTitleText(time, "09:41:26");
  env.PutTitle<u32>(guest::core::title::kBuildTimeTextWord, time);
  // The number is worked out here once and then handed out by the getter, so this must run after
  // the text is in place. The digits of 09:41:26 read 94126, and the expected number is one more.
  InitBuildTimeNumber(g);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::GetBuildTimeNumber)), 94127u);
  env.PutTitle<u32>(guest::core::title::kBuildTextBWord, 0x82003000);
  // The result points 13 bytes (0x0D) into the text whose address the word holds.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::GetBuildTextB)), 0x8200300Du);

  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrCompareSign), env.AddText("a"), env.AddText("b")), -1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrCompareSign), env.AddText("b"), env.AddText("a")), 1);
  EXPECT_EQ(env.CallAt<s32>(AddressOf(guest::core::routine::StrCompareSign), env.AddText("a"), env.AddText("a")), 0);
}

TEST_F(WrappersTest, GlobalFlags) {
  // The mode flag is 5 at the start. A recorded read failure takes away bit 0 and leaves 4.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::QueryGlobalModeFlag)), 5u);
  g.Write<u8>(guest::core::title::kReadFailure, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::QueryGlobalModeFlag)), 4u);
  env.Call(AddressOf(guest::core::routine::SetShutdownRequestFlag));
  EXPECT_EQ(g.Read<u8>(guest::core::title::kShutdownRequest), 1);
  env.Call(AddressOf(guest::core::routine::SetSessionSwitchFlag), u8{1});
  EXPECT_EQ(env.CallAt<u8>(AddressOf(guest::core::routine::GetSessionSwitchFlag)), 1);
  env.Call(AddressOf(guest::core::routine::SetLastSessionSwitchFlag), u8{1});
  EXPECT_EQ(env.CallAt<u8>(AddressOf(guest::core::routine::GetLastSessionSwitchFlag)), 1);
  env.Call(AddressOf(guest::core::routine::SetScriptRequestFlag), u8{1});
  EXPECT_EQ(env.CallAt<u8>(AddressOf(guest::core::routine::GetScriptRequestFlag)), 1);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kScriptRequest), 1);
}

// ---------------------------------------------------------------------------
// Random numbers

TEST_F(WrappersTest, GeneratorFunction) {
  // Fixed results pin the hash, with the counter as first argument and the seed as second. Any
  // change to it would change each sequence replayed from a seed.
  EXPECT_EQ(RandomHash(0, 0), 0x5208F10Fu);
  EXPECT_EQ(RandomHash(1, 0), 0xE9574F4Eu);
  EXPECT_EQ(RandomHash(5, 12345), 0xB80FED33u);
}

// The state is a seed and a counter, and a draw hashes the two and then steps the counter.
// Starting at 5, six draws use counters 5 to 10 and leave 11, while the seed stays 12345.
TEST_F(WrappersTest, SequencesReplayFromASeed) {
  env.Call(AddressOf(guest::core::routine::SeedRandom), 12345u, 5u);
  std::vector<u32> first;
  for (int i = 0; i < 6; ++i) first.push_back(env.Call<u32>(AddressOf(guest::core::routine::RandomIntUnseeded)));
  EXPECT_EQ(first[0], 0xB80FED33u);
  const u32 state = env.Alloc(8);
  env.Call(AddressOf(guest::core::routine::GetRandomState), state, state + 4);
  EXPECT_EQ(g.Read<u32>(state), 12345u);
  EXPECT_EQ(g.Read<u32>(state + 4), 11u);

  env.Call(AddressOf(guest::core::routine::SeedRandom), 12345u, 5u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::RandomIntUnseeded)), first[i]) << i;

  const u32 counter = env.Alloc(4);
  // The largest counter value is used as it is and then wraps to 0.
  g.Write<u32>(counter, 0xFFFFFFFF);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::RandomIntFrom), counter, 7u), RandomHash(0xFFFFFFFF, 7));
  EXPECT_EQ(g.Read<u32>(counter), 0u);

  // The time-seeded generator seeds itself once from the clock.
  auto& time = env.FakeAt(AddressOf(guest::console::routine::Time)).Returns(77);
  // The counter starts at 0 here, with the faked time 77 as the seed.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::core::routine::RandomInt)), RandomHash(0, 77));
  const u32 pair = env.Alloc(8);
  env.Call(AddressOf(guest::core::routine::MakeRandomIdPair), pair);
  // The pair takes the next two draws in order, with counters 1 and 2.
  EXPECT_EQ(g.Read<u32>(pair), RandomHash(1, 77));
  EXPECT_EQ(g.Read<u32>(pair + 4), RandomHash(2, 77));
  // Three draws read the clock once, so later calls continue the sequence and do not seed it
  // again.
  EXPECT_EQ(time.calls().size(), 1u);
}

TEST_F(WrappersTest, FloatDraws) {
  // The float routines read their constants from title data, so these must be written before the
  // first call.
  env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  env.PutTitle<float>(guest::core::title::kRandomScale, 1.0f / 4294967296.0f);
  env.PutTitle<float>(guest::core::title::kFloatTwo, 2.0f);
  env.PutTitle<float>(guest::core::title::kSmoothStepC3, 3.0f);

  env.Call(AddressOf(guest::core::routine::SeedRandom), 0u, 0u);
  // The scale turns the 32-bit draw into a fraction, which is then taken from 1. For 0x5208F10F
  // the fraction is about 0.32 and the result about 0.68.
  const float expected = 1.0f - static_cast<float>(0x5208F10F) / 4294967296.0f;
  EXPECT_FLOAT_EQ(env.CallAt<float>(AddressOf(guest::core::routine::RandomFloatUnseeded)), expected);

  struct Case {
    // The ratio (x - a) / (b - a) is held between 0 and 1 and smoothed as t * t * (3 - 2t). For
    // 2.5 between 2 and 4, t is 0.25 and the result 0.0625 * 2.5 = 0.15625. Equal bounds give 0,
    // with no division by zero.
    float x, a, b, expected;
  } cases[] = {{5, 2, 2, 0}, {1, 2, 4, 0}, {5, 2, 4, 1}, {3, 2, 4, 0.5f}, {2.5f, 2, 4, 0.15625f}};
  for (const Case& c : cases) {
    EXPECT_EQ(env.CallAt<float>(AddressOf(guest::core::routine::FloatRatioKernel), c.x, c.a, c.b), c.expected) << c.x << " " << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace corvale::guest::core
