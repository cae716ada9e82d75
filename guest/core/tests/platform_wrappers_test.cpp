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

namespace corvale::guest::core {
namespace {

using guest::testing::GuestTest;

// Work routines of a test worker class: each counts its runs in the word at
// +36 of the worker (just past the record) and the after-work calls at +40.
void CountWork(Guest& g, u32 object) { g.Write<u32>(object + 36, g.Read<u32>(object + 36) + 1); }
void CountAfterWork(Guest& g, u32 object) { g.Write<u32>(object + 40, g.Read<u32>(object + 40) + 1); }
GUEST_FUNCTION(0x82100300, CountWork);
GUEST_FUNCTION(0x82100308, CountAfterWork);
constexpr u32 kWorkerClassVtable = 0x82001000;

class WorkerTest : public GuestTest {
 protected:
  void SetUp() override {
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    env.PutTitleVtable(kWorkerClassVtable, {0, 0, 0, 0, 0x82100300, 0x82100308});
  }
  void TearDown() override { kernel.reset(); }

  u32 NewWorker(u32 priority_code) {
    const u32 worker = env.Alloc(64);
    env.Call(address::kWorkerThreadConstruct, worker, 1u, priority_code, 0x10000u, 0u, 0x5u);
    g.Write<u32>(worker, kWorkerClassVtable);
    return worker;
  }
  // The body linked at a platform address, for fakes that pass a call on.
  std::unique_ptr<qel::kernel::Kernel> kernel;
};

TEST_F(WorkerTest, SignalRunsTheWorkAndWaitIdleReturnsAfterIt) {
  const u32 worker = NewWorker(2);
  const WorkerThread& w = g.At<WorkerThread>(worker);
  EXPECT_EQ(g.Read<u32>(globals::kThreadObjectRing), worker);
  EXPECT_EQ(kernel->GetThreadPriority(w.thread).value_or(-99), 1);

  for (u32 round = 1; round <= 3; ++round) {
    env.Call(address::kWorkerThreadSignal, worker);
    env.Call(address::kWorkerThreadWaitIdle, worker);
    EXPECT_EQ(g.Read<u32>(worker + 36), round);
    EXPECT_EQ(g.Read<u32>(worker + 40), round);
    EXPECT_EQ(w.base.flags & kWorkRequested, 0u);
    EXPECT_EQ(w.base.flags & 0x5u, 0x5u);
  }
  EXPECT_NE(env.Call<u32>(address::kWorkerThreadGetThreadId, worker), 0u);

  const u32 thread = w.thread;
  env.Call(address::kWorkerThreadDestroy, worker);
  EXPECT_FALSE(kernel->ThreadExitCode(thread).has_value()) << "the destructor closed the thread's handle";
  EXPECT_EQ(g.Read<u32>(globals::kThreadObjectRing), 0u);
  EXPECT_EQ(g.Read<u32>(worker), title::kThreadObjectBaseVtable);
}

// The worker is held before its first wait while it is signalled twice: the
// auto-reset work event keeps one request, so the work runs once, and no
// second run comes before the stop.
TEST_F(WorkerTest, TwoSignalsBeforeTheWorkerWakesRunTheWorkOnce) {
  PPCFunc* real_wait = env.LinkedBody(platform::kWaitForMultipleObjects);
  ASSERT_NE(real_wait, nullptr);
  std::mutex m;
  std::condition_variable changed;
  bool waiting = false;
  bool released = false;
  env.FakeAt(platform::kWaitForMultipleObjects).Does([&](PPCContext& c, u8* b) {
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
    changed.wait(lock, [&] { return waiting; });
  }
  env.Call(address::kWorkerThreadSignal, worker);
  env.Call(address::kWorkerThreadSignal, worker);
  EXPECT_EQ(kernel->WaitForSingle(w.idle_event, 0), qel::kernel::kWaitTimeout) << "a signal clears idleness";
  EXPECT_NE(w.base.flags & kWorkRequested, 0u);
  {
    std::lock_guard lock(m);
    released = true;
  }
  changed.notify_all();

  env.Call(address::kWorkerThreadWaitIdle, worker);
  EXPECT_EQ(g.Read<u32>(worker + 36), 1u);
  EXPECT_EQ(g.Read<u32>(worker + 40), 1u);
  EXPECT_EQ(w.base.flags & kWorkRequested, 0u);
  // A request still held by the work event would be taken before the stop.
  env.Call(address::kWorkerThreadDestroy, worker);
  EXPECT_EQ(g.Read<u32>(worker + 36), 1u);
}

TEST_F(WorkerTest, PriorityCodes) {
  auto& priority = env.FakeAt(platform::kSetThreadPriority, "priority");
  struct Case {
    u32 code;
    int calls;
    s32 value;
  } cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}, {7, 0, 0}};
  for (const Case& c : cases) {
    const size_t before = priority.calls().size();
    const u32 worker = NewWorker(c.code);
    ASSERT_EQ(priority.calls().size() - before, static_cast<size_t>(c.calls)) << c.code;
    if (c.calls == 1) {
      EXPECT_EQ(static_cast<s32>(priority.calls().back().r[1]), c.value) << c.code;
    }
    env.Call(address::kWorkerThreadDestroy, worker);
  }
}

TEST_F(WorkerTest, ThreadObjectRingKeepsOrder) {
  u32 objects[3];
  for (u32& o : objects) {
    o = env.Alloc(16);
    env.Call(address::kThreadObjectBaseConstruct, o, 0u);
  }
  const auto& a = g.At<ThreadObjectBase>(objects[0]);
  EXPECT_EQ(a.next, objects[1]);
  EXPECT_EQ(a.previous, objects[2]);
  env.Call(address::kThreadObjectBaseDestroy, objects[0]);
  EXPECT_EQ(g.Read<u32>(globals::kThreadObjectRing), objects[1]);
  EXPECT_EQ(g.At<ThreadObjectBase>(objects[1]).previous, objects[2]);
  env.Call(address::kThreadObjectBaseDestroy, objects[1]);
  env.Call(address::kThreadObjectBaseDestroy, objects[2]);
  EXPECT_EQ(g.Read<u32>(globals::kThreadObjectRing), 0u);
}

// ---------------------------------------------------------------------------

class WrappersTest : public GuestTest {
 protected:
  std::string Narrow(u32 text) const { return reinterpret_cast<const char*>(g.Host(text)); }
};

TEST_F(WrappersTest, LaunchTextAndItsOptions) {
  env.PutTitleText(title::kDataRootFormat, "game:\\data");
  env.PutTitleText(title::kLaunchOptionDefault, "def:");
  const u32 out = env.Alloc(256);
  EXPECT_EQ(env.Call<u32>(address::kFindLaunchOption, env.AddText("log"), out), 0u) << "no launch text yet";

  EXPECT_EQ(env.Call<u32>(address::kInitLaunchText, env.AddText("game.xex /Skip=Intro /LOG /name= \"A b\" /v x")), 1u);
  EXPECT_EQ(Narrow(globals::kDataRoot), "game:\\data");

  struct Case {
    const char* name;
    u32 found;
    const char* value;
  } cases[] = {
      {"log", 1, "def:/name="},         {"skip", 1, "def:intro"}, {"intro", 0, "def:"}, {"name", 1, "def:a b"},
      {"v", 1, "def:x"},          {"lo", 0, "def:"},        {"game", 0, "def:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<u32>(address::kFindLaunchOption, env.AddText(c.name), out), c.found) << c.name;
    EXPECT_EQ(Narrow(out), c.value) << c.name;
  }
  EXPECT_EQ(env.Call<u32>(address::kFindLaunchOption, env.AddText("skip"), 0u), 1u);

  // A long value stays within the 256-byte output.
  const std::string long_value(400, 'z');
  env.Call(address::kInitLaunchText, env.AddText("/opt=" + long_value));
  EXPECT_EQ(env.Call<u32>(address::kFindLaunchOption, env.AddText("opt"), out), 1u);
  EXPECT_EQ(Narrow(out), "def:" + std::string(250, 'z')) << "the launch text is read up to 255 characters";
}

TEST_F(WrappersTest, FileBaseNameLanguageAndBuildTime) {
  const u32 out = env.Alloc(256);
  struct Case {
    const char* path;
    const char* expected;
  } cases[] = {{"d:\\a.b\\file.name.ext", "file.name"}, {"noext", "noext"}, {"", ""}, {"x/y.", "y"}, {"c:z.q", "z"}};
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<u32>(address::kGetFileBaseName, env.AddText(c.path), out), out);
    EXPECT_EQ(Narrow(out), c.expected) << c.path;
  }

  auto& language = env.FakeAt(platform::kGetConsoleLanguage);
  const u32 expected[14] = {0, 0, 8, 3, 2, 1, 5, 10, 9, 0, 9, 0, 11, 0};
  for (u32 l = 0; l < 14; ++l) {
    language.Returns(l);
    EXPECT_EQ(env.Call<u32>(address::kConsoleLanguageIndex), expected[l]) << l;
  }
  EXPECT_EQ(env.Call<u32>(address::kLanguageOptionName, 0u), 0x82000B2Cu);
  EXPECT_EQ(env.Call<u32>(address::kLanguagePathText, 11u), 0x82000B34u);
  EXPECT_EQ(env.Call<u32>(address::kLanguageAltName, 1u), 0x82000BA0u);
  EXPECT_EQ(env.Call<u32>(address::kLanguageAltName, 12u), title::kLanguageUnknownText);

  const u32 time = 0x82002000;
  env.PutTitleText(time, "09:41:26");
  env.PutTitle<u32>(title::kBuildTimeTextWord, time);
  InitBuildTimeNumber(g);
  EXPECT_EQ(env.Call<u32>(address::kGetBuildTimeNumber), 94127u);
  env.PutTitle<u32>(title::kBuildTextBWord, 0x82003000);
  EXPECT_EQ(env.Call<u32>(address::kGetBuildTextB), 0x8200300Du);

  EXPECT_EQ(env.Call<s32>(address::kStrCompareSign, env.AddText("a"), env.AddText("b")), -1);
  EXPECT_EQ(env.Call<s32>(address::kStrCompareSign, env.AddText("b"), env.AddText("a")), 1);
  EXPECT_EQ(env.Call<s32>(address::kStrCompareSign, env.AddText("a"), env.AddText("a")), 0);
}

TEST_F(WrappersTest, GlobalFlags) {
  EXPECT_EQ(env.Call<u32>(address::kQueryGlobalModeFlag), 5u);
  g.Write<u8>(globals::kReadFailure, 1);
  EXPECT_EQ(env.Call<u32>(address::kQueryGlobalModeFlag), 4u);
  env.Call(address::kSetShutdownRequestFlag);
  EXPECT_EQ(g.Read<u8>(globals::kShutdownRequest), 1);
  env.Call(address::kSetSessionSwitchFlag, u8{1});
  EXPECT_EQ(env.Call<u8>(address::kGetSessionSwitchFlag), 1);
  env.Call(address::kSetLastSessionSwitchFlag, u8{1});
  EXPECT_EQ(env.Call<u8>(address::kGetLastSessionSwitchFlag), 1);
  env.Call(address::kSetScriptRequestFlag, u8{1});
  EXPECT_EQ(env.Call<u8>(address::kGetScriptRequestFlag), 1);
  EXPECT_EQ(g.Read<u8>(globals::kScriptRequest), 1);
}

// ---------------------------------------------------------------------------
// Random numbers

TEST_F(WrappersTest, GeneratorFunction) {
  EXPECT_EQ(RandomHash(0, 0), 0x5208F10Fu);
  EXPECT_EQ(RandomHash(1, 0), 0xE9574F4Eu);
  EXPECT_EQ(RandomHash(5, 12345), 0xB80FED33u);
}

TEST_F(WrappersTest, SequencesReplayFromASeed) {
  env.Call(address::kSeedRandom, 12345u, 5u);
  std::vector<u32> first;
  for (int i = 0; i < 6; ++i) first.push_back(env.Call<u32>(address::kRandomIntUnseeded));
  EXPECT_EQ(first[0], 0xB80FED33u);
  const u32 state = env.Alloc(8);
  env.Call(address::kGetRandomState, state, state + 4);
  EXPECT_EQ(g.Read<u32>(state), 12345u);
  EXPECT_EQ(g.Read<u32>(state + 4), 11u);

  env.Call(address::kSeedRandom, 12345u, 5u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(env.Call<u32>(address::kRandomIntUnseeded), first[i]) << i;

  const u32 counter = env.Alloc(4);
  g.Write<u32>(counter, 0xFFFFFFFF);
  EXPECT_EQ(env.Call<u32>(address::kRandomIntFrom, counter, 7u), RandomHash(0xFFFFFFFF, 7));
  EXPECT_EQ(g.Read<u32>(counter), 0u);

  // The time-seeded generator seeds itself once from the clock.
  auto& time = env.FakeAt(platform::kTime).Returns(77);
  EXPECT_EQ(env.Call<u32>(address::kRandomInt), RandomHash(0, 77));
  const u32 pair = env.Alloc(8);
  env.Call(address::kMakeRandomIdPair, pair);
  EXPECT_EQ(g.Read<u32>(pair), RandomHash(1, 77));
  EXPECT_EQ(g.Read<u32>(pair + 4), RandomHash(2, 77));
  EXPECT_EQ(time.calls().size(), 1u);
}

TEST_F(WrappersTest, FloatDraws) {
  env.PutTitle<float>(title::kFloatZero, 0.0f);
  env.PutTitle<float>(title::kFloatOne, 1.0f);
  env.PutTitle<float>(title::kRandomScale, 1.0f / 4294967296.0f);
  env.PutTitle<float>(title::kSmoothStepC2, 2.0f);
  env.PutTitle<float>(title::kSmoothStepC3, 3.0f);

  env.Call(address::kSeedRandom, 0u, 0u);
  const float expected = 1.0f - static_cast<float>(0x5208F10F) / 4294967296.0f;
  EXPECT_FLOAT_EQ(env.Call<float>(address::kRandomFloatUnseeded), expected);

  struct Case {
    float x, a, b, expected;
  } cases[] = {{5, 2, 2, 0}, {1, 2, 4, 0}, {5, 2, 4, 1}, {3, 2, 4, 0.5f}, {2.5f, 2, 4, 0.15625f}};
  for (const Case& c : cases) {
    EXPECT_EQ(env.Call<float>(address::kFloatRatioKernel, c.x, c.a, c.b), c.expected) << c.x << " " << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace corvale::guest::core
