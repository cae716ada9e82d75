/*
 * Runs engine helper routines on hand-built guest memory and checks their results, the words they
 * write and the calls they make. Callees and virtual methods are fakes that keep their whole call
 * history, so several tests compare counts from before and after a call. The request slot tests
 * use real critical sections instead, because one of them steps the slots from a second guest
 * thread while the first holds a lock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "guest/core/threads.h"
#include "guest/core/title_data.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/objects_engine.h"
#include "guest/objects/tests/kernel_fixture.h"
#include "guest/core/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"
#include "runtime/base/fused_multiply_add.h"

namespace corvale::guest::objects {
namespace {

using guest::testing::FakeFunction;

class EngineServicesTest : public guest::testing::GuestTest {
 protected:
  // gtest builds a new fixture for each test, so the constant is in place before any body runs.
  EngineServicesTest() { env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f); }
};

TEST_F(EngineServicesTest, CopyValueArraysRunsElementsUntilTheWatchedWordChanges) {
  FakeFunction& execute = env.AddFake("execute");
  const u32 vtable = 0x82003000;
  // Just the last entry is filled in; the elements must be run through that slot.
  env.PutTitleVtable(vtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, execute.address()});
  const u32 objects = env.Alloc(3 * 16), array = env.Alloc(16), watch = env.Alloc(4);
  for (u32 i = 0; i < 3; ++i) {
    g.Write<u32>(objects + 16 * i, vtable);
    g.Write<u32>(array + 4 * i, objects + 16 * i);
  }
  g.Write<u32>(array + 4, 0);  // a hole
  g.Write<u32>(array + 8, objects + 32);
  g.Write<u32>(watch, 5);
  // Running an element changes the watched word from 5 to 6, which is what can stop the loop
  // before the next element.
  execute.Does([&](PPCContext&, u8*) { g.Write<u32>(watch, 6); });
  // With no watch address, or with an expected value of 0, both non-null elements run. With 5
  // expected, the first run leaves 6 in the word and the loop ends after one.
  struct Case {
    u32 watch, expected;
    size_t runs;
  } cases[] = {{0, 5, 2}, {watch, 0, 2}, {watch, 5, 1}};
  size_t before = 0;
  for (const Case& c : cases) {
    // The previous case left 6 here; without the reset the last case would start with a mismatch.
    g.Write<u32>(watch, 5);
    env.Call(AddressOf(guest::objects::routine::CopyValueArrays), 0x77u, 3, array, c.watch, c.expected);
    EXPECT_EQ(execute.calls().size() - before, c.runs);
    before = execute.calls().size();
  }
  EXPECT_EQ(execute.calls()[0].r[1], 0x77u);
  // The count is signed: -1 means no elements rather than a huge number.
  env.Call(AddressOf(guest::objects::routine::CopyValueArrays), 0x77u, -1, array, 0u, 0u);
  EXPECT_EQ(execute.calls().size(), before) << "no elements";

  FakeFunction& hook = env.AddFake("hook");
  // With a hook set, it receives its context word and the element instead. The null entry is
  // skipped on this path too, so three entries give two calls.
  g.Write<u32>(guest::objects::title::kRunHook, hook.address());
  g.Write<u32>(guest::objects::title::kRunHookContext, 0x99);
  env.Call(AddressOf(guest::objects::routine::CopyValueArrays), 0x77u, 3, array, 0u, 0u);
  EXPECT_EQ(execute.calls().size(), before) << "the hook runs in place of the elements";
  ASSERT_EQ(hook.calls().size(), 2u);
  EXPECT_EQ(hook.calls()[1].r[0], 0x99u);
  EXPECT_EQ(hook.calls()[1].r[1], objects + 32);
}

TEST_F(EngineServicesTest, FrameTrackLocateFindsFrameNextAndFraction) {
  const u32 track = env.Alloc(128);
  const u32 out = env.Alloc(12);
  // The position is time / duration as a float, cut toward zero. Looped, 255 becomes 55 and 5.5
  // gives frame 5, next 6, fraction 0.5; -25 stays -25 and gives -2, -1 and -0.5. With a zero
  // duration, 50 / 0 is infinity: the frame saturates at 0x7FFFFFFF and next wraps to 0x80000000.
  struct Case {
    u32 length;
    s32 duration;
    s16 frames;
    u8 looping;
    s32 time;
    s32 frame, next;
    float fraction;
  } cases[] = {
      {100, 10, 10, 0, 250, 10, 10, 0.0f},   // clamped to the length: next stays
      {100, 10, 10, 1, 250, 5, 6, 0.0f},     // looped
      {100, 10, 10, 1, 255, 5, 6, 0.5f},
      {100, 10, 1, 1, 255, 5, 5, 0.5f},      // one frame: next is the frame
      {100, 10, 10, 1, -25, -2, -1, -0.5f},  // the remainder keeps the sign of the time
      {100, 0, 10, 1, 50, 0x7FFFFFFF, static_cast<s32>(0x80000000), std::numeric_limits<float>::infinity()},
      {100, 0, 10, 1, 0, static_cast<s32>(0x80000000), static_cast<s32>(0x80000001), std::nanf("")},  // 0/0
      {0, 10, 10, 1, 250, 0, 0, 0.0f},       // empty
  };
  // The output words are not reset between cases. The empty track comes right after 0/0, so its
  // zeros must really be written over the earlier values.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    g.Write<u32>(track + 88, c.length);
    g.Write<s32>(track + 92, c.duration);
    g.Write<s16>(track + 96, c.frames);
    g.Write<u8>(track + 100, c.looping);
    env.Call(AddressOf(guest::objects::routine::FrameTrackLocate), track, c.time, out, out + 4, out + 8);
    EXPECT_EQ(g.Read<s32>(out), c.frame);
    EXPECT_EQ(g.Read<s32>(out + 4), c.next);
    // NaN compares unequal even to itself, so it needs a test of its own.
    if (std::isnan(c.fraction)) {
      EXPECT_TRUE(std::isnan(g.Read<float>(out + 8)));
    } else {
      EXPECT_EQ(g.Read<float>(out + 8), c.fraction);
    }
  }
}

TEST_F(EngineServicesTest, RandomizeAroundIsOneFusedStepAndClampsOnlyWhenAsked) {
  env.PutTitle<float>(guest::core::title::kCubeNear, 3.0f);
  FakeFunction& random = env.FakeAt(AddressOf(guest::core::routine::RandomFloat));
  // r * spread * C = -1.5 * 1 * 3 = -4.5: value = base * -3.5.
  random.ReturnsFloat(-1.5);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::RandomizeAround), 2.0f, 1.0f, 0u), -7.0f);
  // The same -7 is raised to zero when the flag is set.
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::RandomizeAround), 2.0f, 1.0f, 1u), 0.0f);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::RandomizeAround), 2.0f, 1.0f, 0x100u), -7.0f) << "the flag is a byte";
  // Inputs where one rounding and two differ: t * base + base needs the
  // fused form.
  const float t = 0x1.5d7f98p+0f, base = 0x1.9c3c8ep+0f;
  random.ReturnsFloat(t);
  // A scale and a spread of 1 leave the factor equal to t, so just the last step can introduce a
  // rounding difference.
  env.PutTitle<float>(guest::core::title::kCubeNear, 1.0f);
  const float fused = static_cast<float>(qel::FusedMultiplyAdd(double{t}, double{base}, double{base}));
  // The volatile store forces the product to be rounded to single by itself; otherwise the
  // compiler could contract the two operations into a fused one and the contrast would be lost.
  const volatile float product = t * base;
  const float twice = product + base;
  // Guards the chosen inputs: if both forms gave the same value, the next check would prove
  // nothing.
  ASSERT_NE(fused, twice);
  EXPECT_EQ(env.CallAt<float>(AddressOf(guest::objects::routine::RandomizeAround), base, 1.0f, 0u), fused);
  // r x spread and its product with C each round to single before the fused
  // step: each row changes when one of the two is left unrounded.
  const struct {
    // Kept as bit patterns, so inputs and results are exact and a difference in the last bit
    // fails.
    u32 r, spread, scale, base, value;
  } rows[] = {{0x3F5ED7FB, 0x3F196B7A, 0x3FEC3952, 0x40DEEECA, 0x415AC7FC},
              {0x3F7704B0, 0x3F5376DA, 0x3FA1BB6C, 0x4010A1F0, 0x40912561}};
  for (const auto& row : rows) {
    random.ReturnsFloat(std::bit_cast<float>(row.r));
    env.PutTitle<u32>(guest::core::title::kCubeNear, row.scale);
    EXPECT_EQ(std::bit_cast<u32>(env.CallAt<float>(AddressOf(guest::objects::routine::RandomizeAround),
                                                   std::bit_cast<float>(row.base), std::bit_cast<float>(row.spread),
                                                   0u)),
              row.value);
  }
}

TEST_F(EngineServicesTest, TheCountdownRunsOnlyOnceStarted) {
  g.Write<s32>(guest::core::title::kCountdownRemaining, 40);
  // The steps build on each other and must stay in order: 30 - 10 = 20, then 20 - 25 = -5. Each
  // call returns the same value that it leaves in memory.
  struct Step {
    bool start;
    s32 value;
    s32 answer;
    s32 remaining;
  } steps[] = {
      {false, 5, 40, 40},                                   // before any start: nothing changes
      {true, 30, 30, 30},   {false, 10, 20, 20}, {false, 25, -5, -5},  // no stop at zero
      {true, static_cast<s32>(0x80000000), static_cast<s32>(0x80000000), static_cast<s32>(0x80000000)},
      {false, 1, 0x7FFFFFFF, 0x7FFFFFFF},                   // 32-bit wrap
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    const u32 address = s.start ? AddressOf(guest::objects::routine::StartCountdown) : AddressOf(guest::objects::routine::TickCountdown);
    EXPECT_EQ(env.Call<s32>(address, s.value), s.answer);
    EXPECT_EQ(g.Read<s32>(guest::core::title::kCountdownRemaining), s.remaining);
  }
  // Still active although the count went below zero along the way.
  EXPECT_EQ(g.Read<u8>(guest::core::title::kCountdownActive), 1);
}

TEST_F(EngineServicesTest, OrderByVirtualSlot3AndFreeingThreeObjects) {
  FakeFunction& key = env.AddFake("key");
  std::vector<u32> asked;
  key.Does([&](PPCContext& c, u8*) {
    asked.push_back(c.r3.u32);
    c.r3.u64 = g.Read<u32>(c.r3.u32 + 4);
  });
  env.PutTitleVtable(0x82003100, {0, 0, 0, key.address()});
  const u32 a = env.Alloc(8), b = env.Alloc(8);
  g.Write<u32>(a, 0x82003100);
  g.Write<u32>(b, 0x82003100);
  g.Write<u32>(a + 4, 1);
  // As unsigned this key is larger than 1, as signed it would be smaller. The answer 1 for (a, b)
  // therefore shows an unsigned comparison.
  g.Write<u32>(b + 4, 0x80000000);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CompareBySlot3), a, b), 1u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CompareBySlot3), b, a), 0u);
  // Equal keys answer 0, so the order is strict.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CompareBySlot3), a, a), 0u);
  EXPECT_EQ(asked[0], a) << "a is asked first";

  FakeFunction& free = env.FakeAt(address::kObjectFree);
  const u32 record = env.Alloc(24);
  for (u32 i = 0; i < 6; ++i) g.Write<u32>(record + 4 * i, 0x100 + i);
  // The object words are at 0, 8 and 16. This one is null, so two frees are expected, with 0x100
  // and 0x104.
  g.Write<u32>(record + 8, 0);
  env.Call(AddressOf(guest::objects::routine::FreeThreeObjects), record);
  ASSERT_EQ(free.calls().size(), 2u);
  EXPECT_EQ(free.calls()[0].r[0], 0x100u);
  EXPECT_EQ(free.calls()[1].r[0], 0x104u);
  // The OR is zero only if both freed words were cleared; the word between them keeps its value.
  EXPECT_EQ(g.Read<u32>(record) | g.Read<u32>(record + 16), 0u);
  EXPECT_EQ(g.Read<u32>(record + 4), 0x101u);

  env.Call(AddressOf(guest::objects::routine::ClearWord), record + 4);
  EXPECT_EQ(g.Read<u32>(record + 4), 0u);
}

TEST_F(EngineServicesTest, TheObjectHeapIsCreatedFromTheParameterRecordAndReleased) {
  FakeFunction& create = env.FakeAt(AddressOf(guest::core::routine::HeapArenaCreateRegion));
  FakeFunction& release = env.FakeAt(AddressOf(guest::core::routine::HeapArenaRelease));
  g.Write<u32>(guest::core::title::kObjectHeap, 0x40001000);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CreateObjectHeap)), 1u);
  EXPECT_TRUE(create.calls().empty()) << "no parameter record";
  const u32 params = env.Alloc(280);
  // The word at 272 of the record is passed on as the second argument of the arena creation.
  g.Write<u32>(params + 272, 0x200000);
  g.Write<u32>(guest::core::title::kCameraSettings, params);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::objects::routine::CreateObjectHeap)), 1u);
  ASSERT_EQ(create.calls().size(), 1u);
  EXPECT_EQ(create.calls()[0].r[0], 0x40001000u);
  EXPECT_EQ(create.calls()[0].r[1], 0x200000u);
  EXPECT_EQ(create.calls()[0].r[2], 0u);
  env.Call(AddressOf(guest::objects::routine::ReleaseObjectHeap));
  ASSERT_EQ(release.calls().size(), 1u);
  EXPECT_EQ(release.calls()[0].r[0], 0x40001000u);
}

// Request slots over real critical sections.
class RequestSlotsTest : public testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    object = env.Alloc(240);
    // Each slot has its critical section 20 bytes in; it must be initialized before anything
    // enters it.
    for (u32 i = 0; i < 4; ++i) env.Call(AddressOf(guest::platform::routine::RtlInitializeCriticalSection), RequestSlots::Slot(object, i) + 20);
  }
  u32 State(u32 i) { return g.Read<u32>(RequestSlots::Slot(object, i)); }
  // Writes without taking the slot's lock, so it is meant for the time before another thread is
  // started.
  void Set(u32 i, u32 state, u32 id) {
    g.Write<u32>(RequestSlots::Slot(object, i), state);
    g.Write<u32>(RequestSlots::Slot(object, i) + 8, id);
  }
  u32 object = 0;
};

TEST_F(RequestSlotsTest, AdvanceStepsEachSlotOnceAndSignalsAFinishedRequest) {
  FakeFunction& signal = env.FakeAt(address::kSignalObject);
  FakeFunction& finished = env.AddFake("finished");
  env.PutTitleVtable(0x82003200, {0, 0, finished.address()});
  g.Write<u32>(object, 0x82003200);
  // A step moves 1 to 2 and 2 to 3, while 0, 3 and 4 stay. Just the move from 2 to 3 signals, and
  // with 0x1000 in the flags it also calls the virtual method.
  struct Step {
    u32 before[4];
    u32 flags;
    u32 after[4];
    size_t signals, finishes;
  } steps[] = {
      {{0, 1, 4, 3}, 0, {0, 2, 4, 3}, 0, 0},       // posted to running only
      {{0, 2, 1, 0}, 0, {0, 3, 2, 0}, 1, 0},       // a finished request signals
      {{2, 0, 0, 0}, 0x1000, {3, 0, 0, 0}, 1, 1},  // already signalled: slot 2 first
  };
  for (const Step& s : steps) {
    for (u32 i = 0; i < 4; ++i) Set(i, s.before[i], 0);
    g.Write<u32>(object + 4, s.flags);
    const size_t signals = signal.calls().size(), finishes = finished.calls().size();
    env.Call(AddressOf(guest::objects::routine::RequestSlotsAdvance), object);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(State(i), s.after[i]) << i;
    EXPECT_EQ(signal.calls().size() - signals, s.signals);
    EXPECT_EQ(finished.calls().size() - finishes, s.finishes);
  }
  EXPECT_EQ(signal.calls().back().r[0], object);
}

TEST_F(RequestSlotsTest, AcknowledgeSettlesDoneRequestsAndCancelsTheRest) {
  // Only slots with the given id are touched: 3 becomes 4, while 1 and 2 go back to 0. The last
  // slot has id 8 and keeps its 3.
  struct Case {
    u32 state, id, after;
  } cases[] = {{3, 7, 4}, {2, 7, 0}, {1, 7, 0}, {3, 8, 3}};
  for (u32 i = 0; i < 4; ++i) Set(i, cases[i].state, cases[i].id);
  env.Call(AddressOf(guest::objects::routine::RequestSlotsAcknowledge), object, 7u);
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(State(i), cases[i].after) << i;
}

// Guest thread routine: one step of the request slots it is given.
u32 AdvanceSlots(Guest& g, u32 object) {
  g.Call(guest::objects::routine::RequestSlotsAdvance, object);
  return 0;
}
// Binds the function to a guest address, which is what StartThread is given below.
GUEST_FUNCTION(0x82100788, AdvanceSlots);

TEST_F(RequestSlotsTest, AnotherThreadsAdvanceWaitsForASlotThatIsHeld) {
  Set(0, 1, 0);
  Set(1, 1, 0);
  // Slot 0 stays free, so the other thread can step it before it has to wait for slot 1.
  env.Call(AddressOf(guest::platform::routine::RtlEnterCriticalSection), RequestSlots::Slot(object, 1) + 20);
  const u32 thread = StartThread(0x82100788, object);
  // Gives the other thread time to reach the held slot. If it starts later than that, the next
  // check still passes, as slot 1 is then untouched as well.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(State(1), 1u) << "held by this thread";
  // The poster changes the held slot before it lets go; the step sees that.
  g.Write<u32>(RequestSlots::Slot(object, 1), 0);
  env.Call(AddressOf(guest::platform::routine::RtlLeaveCriticalSection), RequestSlots::Slot(object, 1) + 20);
  // Both states are read after the join, when the step is finished. Had the routine read slot 1
  // before entering its section, it would have stored 2 over the 0.
  Join({thread});
  EXPECT_EQ(State(0), 2u);
  EXPECT_EQ(State(1), 0u);
}

}  // namespace
}  // namespace corvale::guest::objects
