// The main thread's side of the save manager's jobs: the completion codes
// and their follow-ups, the retry of a deferred request, the black frames of
// a wait over the real worker and the session's per-frame save step.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "guest/core/threads.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/script/save/completion.h"
#include "guest/script/save/save.h"
#include "guest/script/tests/save_content_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"

namespace corvale::guest::script::save {
namespace {

using guest::testing::FakeFunction;

constexpr u32 kManagerSize = 852760;
constexpr u32 kSessionSize = 6440;
constexpr u32 kContext = 6272;
constexpr u32 kDataWord = 0x1234ABCD;
constexpr float kDefault = 0.25f;  // the title's default float constant here

// Records what the follow-ups and retries did, in order.
class CompletionTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    env.PutTitle<float>(guest::core::title::kFloatZero, kDefault);
    manager = env.Alloc(kManagerSize);
    env.FakeAt(AddressOf(guest::script::routine::SaveManagerInstance), "instance").Returns(manager);
    g.Write<u32>(manager + 36, kDataWord);
    session = env.Alloc(kSessionSize);
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    element = env.Alloc(16);
    g.Write<u32>(session + kContext + 84, Counted(1, 4));
    g.Write<u32>(g.Read<u32>(session + kContext + 84), element);
    results = Counted(1, 56);
    g.Write<u32>(session + kContext + 92, results);
    env.FakeAt(AddressOf(guest::script::routine::ApplyLoadedNameRecords), "apply").Does([this](PPCContext& c, u8*) {
      log.push_back(c.r3.u32 == session + kContext ? "apply list" : "apply elsewhere");
    });
    env.FakeAt(AddressOf(guest::script::routine::SubmitSaveRequest), "slot").Does([this](PPCContext& c, u8*) {
      log.push_back("slot " + Hex(c.r3.u32 - session) + " " + std::to_string(c.r4.s32) + " " + std::to_string(c.r5.s32) +
                    " " + std::to_string(c.r6.u32 & 0xFF));
    });
    saved = record_steps;
    record_steps.write = [this](Guest&, u32 e, u8 precheck, u8 open_mode, u8 refresh) {
      log.push_back((e == element ? "write " : "write other ") + std::to_string(precheck) + std::to_string(open_mode) +
                    std::to_string(refresh));
    };
    record_steps.read = [this](Guest&, u32 e) { log.push_back(e == element ? "read" : "read other"); };
  }
  void TearDown() override {
    record_steps = saved;
  }
  // A counted array of `count` zeroed elements of `size` bytes.
  u32 Counted(u32 count, u32 size) {
    const u32 block = env.Alloc(4 + count * size);
    g.Write<u32>(block, count);
    return block + 4;
  }
  static std::string Hex(u32 v) {
    char text[16];
    std::snprintf(text, sizeof(text), "+%u", v);
    return text;
  }
  void DeferWrite(u8 precheck, u8 open_mode, u8 refresh) {
    g.Write<u8>(manager + 852744, 1);
    g.Write<u8>(manager + 852753, precheck);
    g.Write<u8>(manager + 852754, open_mode);
    g.Write<u8>(manager + 852752, refresh);
  }
  void DeferSlot(u32 word, u8 flag) {
    g.Write<u8>(manager + 852745, 1);
    g.Write<u32>(manager + 852748, word);
    g.Write<u8>(manager + 852754, flag);
  }
  void Service() { env.Call(AddressOf(guest::script::routine::SaveManagerConsumeCompletion), manager); }
  s32 Code() { return g.Read<s32>(manager + offsetof(SaveManager, code)); }

  u32 manager = 0, session = 0, element = 0, results = 0;
  std::vector<std::string> log;
  RecordSteps saved;
};

TEST_F(CompletionTest, EachCodeRunsItsFollowUpThenTheDeferredWrite) {
  struct Case {
    s32 code;
    s32 after;
    const char* follow_up;  // then the retry, for every consumed code
    bool stored;            // the first data word in the first result record
  };
  const Case cases[] = {
      {-1, -1, nullptr, false}, {-0x7FFFFFFF, -0x7FFFFFFF, nullptr, false},
      {0, 0, nullptr, false},   {1, 1, nullptr, false},   {2, 2, nullptr, false},   {3, 3, nullptr, false},
      {4, 4, nullptr, false},   {5, 5, nullptr, false},   {6, 6, nullptr, false},   {7, 7, nullptr, false},
      {8, 8, nullptr, false},   {9, 9, nullptr, false},
      {10, 0, "", false},       {11, 0, "read", false},   {12, 0, "", false},       {13, 0, "apply list", false},
      {14, 0, "write 010", false}, {15, 0, "", false},    {16, 0, "", true},        {17, 0, "", false},
      {18, 0, "", false},       {19, 0, "", false},
  };
  for (const Case& c : cases) {
    log.clear();
    g.Write<u32>(results, 0);
    DeferWrite(1, 0, 1);
    g.Write<s32>(manager + offsetof(SaveManager, code), c.code);
    Service();
    std::vector<std::string> want;
    if (c.follow_up != nullptr && *c.follow_up != 0) want.push_back(c.follow_up);
    if (c.follow_up != nullptr) want.push_back("write 101");
    EXPECT_EQ(log, want) << c.code;
    EXPECT_EQ(Code(), c.after) << c.code;
    EXPECT_EQ(g.Read<u32>(results), c.stored ? kDataWord : 0u) << c.code;
    EXPECT_EQ(g.Read<u8>(manager + 852744), 1) << "the writer owns the pending byte: " << c.code;
  }
}

TEST_F(CompletionTest, OneDeferredRequestIsRetriedPerCompletionTheWriteFirst) {
  struct Case {
    bool write, slot;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {true, true, {"write 110"}},
      {false, true, {"slot +6272 7 0 1"}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    g.Write<u8>(manager + 852744, 0);
    g.Write<u8>(manager + 852745, 0);
    if (c.slot) DeferSlot(7, 1);
    if (c.write) DeferWrite(1, 1, 0);
    g.Write<s32>(manager + offsetof(SaveManager, code), 12);
    Service();
    EXPECT_EQ(log, c.want) << c.write << c.slot;
  }
}

// With no element selected the reader, the writer and the retry have nothing
// to work on; the code is consumed all the same.
TEST_F(CompletionTest, WithoutASelectedElementTheElementStepsAreSkipped) {
  const u32 elements = g.Read<u32>(session + kContext + 84);
  struct Case {
    const char* name;
    u32 current;
    u32 array;
    s32 index;
  };
  const Case cases[] = {
      {"no session", 0, elements, 0},
      {"negative index", session, elements, -1},
      {"no array", session, 0, 0},
      {"index at the count", session, elements, 1},
  };
  for (const Case& c : cases) {
    for (const s32 code : {11, 14}) {
      log.clear();
      g.Write<u32>(guest::core::title::kCurrentSession, c.current);
      g.Write<u32>(session + kContext + 84, c.array);
      g.Write<s32>(manager + offsetof(SaveManager, owner_index), c.index);
      DeferWrite(1, 1, 1);
      g.Write<s32>(manager + offsetof(SaveManager, code), code);
      Service();
      EXPECT_TRUE(log.empty()) << c.name << " " << code << ": " << (log.empty() ? "" : log.front());
      EXPECT_EQ(Code(), 0) << c.name;
    }
  }
}

// Completion 16 stores the first data word only into a result record that
// exists; completion 13 and the slot retry need a session.
TEST_F(CompletionTest, SessionStepsStoreNothingWithoutTheirRecords) {
  struct Case {
    const char* name;
    u32 current;
    u32 records;
  };
  const u32 empty = Counted(0, 56);
  g.Write<u32>(empty, 0x5A5A5A5A);  // the word just past an empty array
  const Case cases[] = {
      {"no session", 0, results},
      {"no array", session, 0},
      {"empty array", session, empty},
  };
  for (const Case& c : cases) {
    log.clear();
    g.Write<u32>(results, 0);
    g.Write<u32>(guest::core::title::kCurrentSession, c.current);
    g.Write<u32>(session + kContext + 92, c.records);
    g.Write<s32>(manager + offsetof(SaveManager, code), 16);
    Service();
    EXPECT_EQ(Code(), 0) << c.name;
    EXPECT_EQ(g.Read<u32>(results), 0u) << c.name;
    EXPECT_EQ(g.Read<u32>(empty), 0x5A5A5A5Au) << c.name;
  }
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  DeferSlot(3, 0);
  g.Write<s32>(manager + offsetof(SaveManager, code), 13);
  Service();
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(Code(), 0);
}

// ---------------------------------------------------------------------------
// The session's per-frame step.

class FrameStepTest : public CompletionTest {
 protected:
  void SetUp() override {
    CompletionTest::SetUp();
    env.FakeAt(AddressOf(guest::script::routine::SumPadInputValue), "pad").Does([this](PPCContext& c, u8*) {
      c.f[1] = c.r3.u32 == 9 ? first : second;
    });
    env.FakeAt(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate").Does([this](PPCContext& c, u8*) {
      const u32 args = c.r4.u32, record = c.r5.u32;
      bool defaults = g.Read<u8>(args + 24) == 1;
      for (u32 i = 0; i < 6; ++i) defaults = defaults && g.Read<u32>(args + 4 * i) == 0;
      for (u32 i = 1; i < 4; ++i) defaults = defaults && g.Read<float>(record + 8 + 4 * i) == kDefault;
      char text[64];
      std::snprintf(text, sizeof(text), "+%u %g%s", c.r3.u32 - session, g.Read<float>(record + 8), defaults ? "" : " odd");
      log.push_back(text);
    });
  }
  float first = kDefault, second = kDefault;
};

TEST_F(FrameStepTest, HoldersAreEvaluatedWhenTheirPadInputMoved) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float first, second;
    u32 current;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {kDefault, kDefault, 1, {}},
      {0.0f, kDefault, 1, {"+380 0.25"}},
      {kDefault, 1.0f, 1, {"+408 0.25"}},
      {nan, nan, 1, {"+380 0.25", "+408 0.25"}},
      {1.0f, 1.0f, 0, {}},
  };
  for (const Case& c : cases) {
    log.clear();
    first = c.first;
    second = c.second;
    g.Write<s32>(manager + offsetof(SaveManager, code), 10);
    const u32 current = c.current ? session : 0;
    EXPECT_EQ(env.Call<u32>(AddressOf(guest::script::routine::UpdateSaveFloatState), current, 16u), 0u);
    EXPECT_EQ(log, c.want) << c.first << " " << c.second << " " << c.current;
    EXPECT_EQ(Code(), 0) << "the step services the completion";
  }
}

TEST_F(FrameStepTest, PadEventsRunTheirElementAndClearOnlyThePadBits) {
  const u32 mask = env.Alloc(2);
  g.Write<u16>(mask, 0x8025);  // pads 0 and 2, and two bits the step leaves
  RunPadEventElements(g, session, mask);
  EXPECT_EQ(log, (std::vector<std::string>{"+576 0", "+576 2"}));
  EXPECT_EQ(g.Read<u16>(mask), 0x8020);
}

// ---------------------------------------------------------------------------
// Black frames while the real worker runs a job.

class WaitFramesTest : public script::testing::SaveContentTest {
 protected:
  void SetUp() override {
    SaveContentTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatOne, 0.75f);
    // The work method runs the job only once the main thread has presented
    // three frames.
    FakeFunction& gate = env.AddFake("gate").Does([this](PPCContext& c, u8* b) {
      while (frames.load() < 3) std::this_thread::yield();
      Guest worker(c, b);
      worker.Call(guest::script::routine::Dispatch, static_cast<u32>(c.r3.u32));
    });
    env.PutTitleVtable(guest::script::title::kManagerVtable,
                       {0, AddressOf(guest::core::routine::WorkerThreadSignal), 0, 0, gate.address(), env.AddFake("after").address()});
    manager = env.Call<u32>(AddressOf(guest::script::routine::SaveManagerInstance));
    const auto track = [this](u32 at, const char* name) {
      env.FakeAt(at, name).Does([this, name](PPCContext& c, u8*) {
        if (passes < 2) calls.push_back(name);
        if (std::string(name) == "release") ++passes;
        if (std::string(name) == "clear") {
          clear = {c.r4.u32 & 0xFF, c.r5.u32 & 0xFF, c.r6.u32 & 0xFF, c.r7.u32, c.r8.u32 & 0xFF, c.r9.u32};
          depth = c.f[1];
        }
      });
    };
    env.FakeAt(AddressOf(guest::core::routine::PumpSystemEvents), "pump").Returns(0);
    track(AddressOf(guest::render::routine::FrameViewSetup), "setup");
    track(AddressOf(guest::platform::routine::ResetDefaults), "reset");
    track(AddressOf(guest::platform::routine::ClearRenderTargets), "clear");
    track(AddressOf(guest::platform::routine::GpuFrameSetupB), "setup b");
    track(AddressOf(guest::render::routine::FrameViewReleaseBuffers), "release");
    env.FakeAt(AddressOf(guest::platform::routine::FrameEnd), "frame end").Does([this](PPCContext&, u8*) {
      if (passes < 2) calls.push_back("frame end");
      frames.fetch_add(1);
    });
  }
  void TearDown() override {
    env.Call(AddressOf(guest::script::routine::SaveManagerExit));
    ServicesTest::TearDown();
  }

  u32 manager = 0;
  int passes = 0;
  std::atomic<int> frames{0};
  std::vector<std::string> calls;
  std::vector<u32> clear;
  double depth = 0;
};

TEST_F(WaitFramesTest, BlackFramesUntilTheWorkerFinishesNoneWhenIdle) {
  RunSaveWaitFrames(g, manager);
  EXPECT_EQ(frames.load(), 0) << "idle: no frame";

  HandOver(g, manager, 9);  // the worker's step without content
  RunSaveWaitFrames(g, manager);
  EXPECT_GE(frames.load(), 3) << "a quit request does not end the wait";
  EXPECT_EQ(LoadCode(g, manager), 0u) << "the worker's completion was consumed";
  EXPECT_EQ(calls, (std::vector<std::string>{"setup", "reset", "clear", "setup b", "frame end", "release", "setup", "reset",
                                             "clear", "setup b", "frame end", "release"}));
  EXPECT_EQ(clear, (std::vector<u32>{1, 1, 1, 0, 0, 0})) << "colour, depth and stencil over the whole target";
  EXPECT_EQ(depth, 0.75);
  env.Call(AddressOf(guest::core::routine::WorkerThreadWaitIdle), manager);
  EXPECT_TRUE(env.traps().empty());
}

}  // namespace
}  // namespace corvale::guest::script::save
