// World-change requests: the request loop, the world-change machine stepped
// through its states, the load slots' marks, the launch option's key, the
// drop of references into a heap, nested entries and the destructor.
#include <array>
#include <limits>

#include "guest/app/tests/world_test.h"
#include "guest/kit/classes.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::app {
namespace {

using Log = std::vector<std::string>;
using namespace world_flag;

// Steps the world-change code over the world, session and service objects of WorldTest. Routines
// that would do the real work are replaced by fakes that log a label, so a test reads as: set
// flags and service fields, step, compare the log and the flags. The fakes leave the service as it
// is, so a test sets by hand what a real request would bring about, such as busy, finished or
// failed.
class WorldChangeTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // Key, word and byte get values that differ from one another, so a notice shows which field
    // ended up at which offset.
    target = Zeroed(64);
    g.At<WorldKey>(target + 8) = WorldKey{0x11, 0x22};
    g.Write<u32>(target + 24, 0x2424);
    g.Write<u8>(target + 28, 0x28);
    Slot(service, kServiceSlotKick, "kick");
    // ProcessRequests is faked for every test of this class. A test of the loop itself has to
    // restore it first.
    TrackAll({{AddressOf(guest::script::routine::SettlePendingWorldEntry), "resolve"},
              {AddressOf(guest::script::routine::RequestPair), "begin request"},
              {AddressOf(guest::script::routine::StepCineStart), "complete"},
              {AddressOf(guest::script::routine::RequestWorldEntry), "request again"},
              {AddressOf(guest::app::routine::ProcessRequests), "process"}});
    // Read at each call, and 0 by default: a non-zero answer cuts the step short before the change
    // is looked at.
    Tracked(AddressOf(guest::script::routine::StepCurrentCineManager), "cine release", 0,
            [this](PPCContext& c, u8*) { c.r3.u64 = cine_release; });
    Tracked(AddressOf(guest::script::routine::CheckPeersReady), "peers ready", 0, [this](PPCContext& c, u8*) { c.r3.u64 = peers_ready; });
    // Copies the 32 bytes out of guest memory during the call, so nothing the guest writes there
    // later can alter the logged notice. The three argument checks hold for every notice.
    Tracked(AddressOf(guest::script::routine::LookupRegisteredAndCall), "notice", 0, [this](PPCContext& c, u8* b) {
      std::array<u8, 32> bytes;
      std::memcpy(bytes.data(), b + c.r4.u32, 32);
      notices.push_back(bytes);
      EXPECT_EQ(c.r3.u32, 2u);
      EXPECT_EQ(c.r5.u32, 1u);
      EXPECT_EQ(c.r6.u32, 0u);
    });
  }
  void Step() { env.Call(AddressOf(guest::app::routine::ApplyPendingChange), world); }
  // Guest words are big-endian and the copy is raw, so the first byte is the highest: 00 00 24 24
  // gives 0x2424.
  u32 Word(const std::array<u8, 32>& bytes, u32 at) const {
    return u32{bytes[at]} << 24 | u32{bytes[at + 1]} << 16 | u32{bytes[at + 2]} << 8 | bytes[at + 3];
  }

  u32 target = 0;
  u64 cine_release = 0;
  // Peers are ready unless a test says otherwise, so a change can begin without further setup.
  u64 peers_ready = 1;
  std::vector<std::array<u8, 32>> notices;
};

TEST_F(WorldChangeTest, AChangeStepsThroughWaitingBegunAndCompleted) {
  g.At<GlobalStateObject>(world).pending_target = target;
  SetFlags(kChangePending);

  Step();  // waiting: the count climbs to 1
  EXPECT_EQ(Flags(), kChangePending | kApplyingChange);
  EXPECT_EQ(Service().wait_count, 1);
  EXPECT_EQ(CountOf("begin request"), 0u);

  peers_ready = 0;  // not yet
  // Peers hold the change back after the first wait. The step repeats the question later, so
  // nothing is lost by answering no.
  Step();
  EXPECT_EQ(CountOf("begin request"), 0u);
  peers_ready = 1;
  Step();  // begun, announced in two notices
  ASSERT_EQ(CountOf("begin request"), 1u);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::RequestPair)).calls()[0].r[0], service);
  // The request gets the address of the key inside the target, 8 bytes in, and not a copy of it.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::RequestPair)).calls()[0].r[1], target + 8);
  EXPECT_EQ(Flags(), kChangePending | kApplyingChange | kAnnounced);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(Word(notices[0], 0), guest::app::title::kChangeNoticeTag);
  // Covers the words at 4 to 24: after the tag the first notice is empty.
  for (u32 at = 4; at < 28; at += 4) EXPECT_EQ(Word(notices[0], at), 0u) << at;
  // The second notice carries 1, both key words, the target's word at 24, its byte at 28 and a
  // final 1, in that order.
  EXPECT_EQ(Word(notices[1], 4), 1u);
  EXPECT_EQ(Word(notices[1], 8), 0x11u);
  EXPECT_EQ(Word(notices[1], 12), 0x22u);
  EXPECT_EQ(Word(notices[1], 16), 0x2424u);
  EXPECT_EQ(notices[1][20], 0x28);
  EXPECT_EQ(notices[1][21], 1);

  // Busy: the count climbs and nothing else happens.
  Service().status = kServiceBusy;
  Step();
  EXPECT_EQ(Service().wait_count, 2);
  Service().status = 0;

  // Finished while no cine manager is current: completed.
  const u32 finished = Zeroed(256);
  // The finished object is all zero, so its byte 197 does not ask for another change and the
  // completion path is taken.
  Service().finished = finished;
  Service().retry = 1;
  Step();
  EXPECT_EQ(CountOf("complete"), 1u);
  // Both change bits go, the announcement stays.
  EXPECT_EQ(Flags(), kAnnounced);
  EXPECT_EQ(Service().finished, 0u);
  // Count and retry start from 0 for the next change; a count left over would bring its limits
  // forward.
  EXPECT_EQ(Service().wait_count, 0);
  EXPECT_EQ(Service().retry, 0);

  // A cine manager is current: the change is not completed here.
  g.Write<u32>(guest::core::title::kCineManagers, Zeroed(16));
  SetFlags(kChangePending);
  Service().finished = finished;
  Step();
  // Still the one completion from before. The change bits are cleared all the same, so the machine
  // does not come back to this change.
  EXPECT_EQ(CountOf("complete"), 1u);
  EXPECT_FALSE(Flags() & (kChangePending | kApplyingChange));
}

TEST_F(WorldChangeTest, ANetworkedGameBeginsWithoutNoticesAndAFailureIsClearedFirst) {
  g.At<GlobalStateObject>(world).pending_target = target;
  SetFlags(kChangePending);
  // With this word at 1 the change begins but no notice is sent.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x1);
  Service().failed = 1;
  // The count is already past the first wait, so the only thing that can hold back this step's
  // request is the failure.
  Service().wait_count = 3;
  Step();
  EXPECT_EQ(Service().failed, 0);
  // Clearing the failure uses up a whole step; the request follows in the next one.
  EXPECT_EQ(CountOf("begin request"), 0u);
  Step();
  EXPECT_EQ(CountOf("begin request"), 1u);
  EXPECT_TRUE(notices.empty());
  EXPECT_TRUE(Flags() & kAnnounced);
  // With mask 0x4 as well the notices go out again.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x5);
  // The faked request left the service idle with nothing finished, so this step can begin the
  // change again, now with its two notices.
  Step();
  EXPECT_EQ(notices.size(), 2u);
}

// A busy service is kicked on every step from the count 29 on, while 0x4000
// is set and 0x1000 clear.
TEST_F(WorldChangeTest, TheBusyServiceIsKickedFromTheCount29) {
  g.At<GlobalStateObject>(world).pending_target = target;
  SetFlags(kChangePending | kCine4000);
  Service().status = kServiceBusy;
  // Traced: no kick up to 28, then one per step, at 29, 30 and 31, which makes three. It is no
  // single kick at the threshold.
  for (s32 n = 1; n <= 31; ++n) {
    Step();
    EXPECT_EQ(Service().wait_count, n);
    EXPECT_EQ(CountOf("kick"), n >= 29 ? static_cast<size_t>(n - 28) : 0u) << n;
  }
  // Both conditions are taken away in turn, first by setting 0x1000, then by leaving out 0x4000.
  // The count is past 29 in both steps, yet the number of kicks stays 3.
  SetFlags(kChangePending | kCine4000 | kCine1000);
  Step();
  SetFlags(kChangePending);
  Step();
  EXPECT_EQ(CountOf("kick"), 3u);
  // One below the largest s32, so a single climb puts the count at the limit, the top end of the
  // range in which kicks are given.
  Service().wait_count = std::numeric_limits<s32>::max() - 1;
  SetFlags(kChangePending | kCine4000);
  Step();
  EXPECT_EQ(CountOf("kick"), 3u) << "not at the largest count";
}

TEST_F(WorldChangeTest, AFinishedObjectThatAsksForAnotherChangeReRequestsTheOldKey) {
  g.At<GlobalStateObject>(world).pending_target = target;
  // The old key differs from the target's 0x11, 0x22, so the test can tell which of the two is
  // requested.
  g.At<GlobalStateObject>(world).change_key = WorldKey{0x90, 0x91};
  // Sets every bit this path has to clear, plus kHeld, which must be the sole survivor.
  SetFlags(kChangePending | kApplyingChange | kCine1000 | kAnnounced | kRerequestClear8000 | kCine200000 | kHeld);
  const u32 finished = Zeroed(256);
  // This byte of the finished object is what turns a completion into a new request.
  g.Write<u8>(finished + 197, 1);
  Service().finished = finished;
  Service().wait_count = 4;
  WorldKey seen{};
  // Replaces the fixture's plain fake. The key is read during the call because the world's key is
  // zero afterwards, so a check made later could not tell what was handed over.
  Tracked(AddressOf(guest::script::routine::RequestWorldEntry), "request again", 0, [&](PPCContext& c, u8* b) {
    EXPECT_EQ(c.r3.u32, world);
    seen = Guest(c, b).At<WorldKey>(c.r4.u32);
  });
  Step();
  EXPECT_EQ(seen, (WorldKey{0x90, 0x91}));
  EXPECT_TRUE(g.At<GlobalStateObject>(world).change_key.IsZero());
  // The old target goes together with its flags, and the service's finished object too, so the
  // next step finds nothing left of this change.
  EXPECT_EQ(g.At<GlobalStateObject>(world).pending_target, 0u);
  EXPECT_EQ(Flags(), kHeld);
  EXPECT_EQ(CountOf("complete"), 0u);
  EXPECT_EQ(Service().finished, 0u);
}

TEST_F(WorldChangeTest, ARetryWaitsUpTo30AndRequestsOrReleasesShortCutTheStep) {
  g.At<GlobalStateObject>(world).pending_target = target;
  SetFlags(kChangePending);
  Service().finished = Zeroed(256);
  Service().retry_wait = 1;
  // At 29 the step marks the retry and raises the count to 30 without completing. At 30 the
  // waiting is over and the following step completes, although retry_wait is still 1.
  Service().wait_count = 29;
  Step();
  EXPECT_EQ(Service().retry, 1);
  EXPECT_EQ(Service().wait_count, 30);
  EXPECT_EQ(CountOf("complete"), 0u);
  Step();
  EXPECT_EQ(CountOf("complete"), 1u);

  // Mode changes and transitions wait; a cine manager's release drains the
  // requests while the change is pending, else completes it.
  order.clear();
  // Any one of these four bits stops the step before its first tracked call, so not even the cine
  // release is asked for.
  for (u32 blocking : {kModeChange, kTransition20000, kTransition80000, kTransition100000}) {
    SetFlags(kChangePending | blocking);
    Step();
  }
  EXPECT_TRUE(order.empty());
  // From here the release answers 1. With the change pending the step runs the requests; with no
  // flag but a target it completes; with neither it does nothing more. The log below shows the
  // three steps in that order.
  cine_release = 1;
  SetFlags(kChangePending);
  Step();
  SetFlags(0);
  Step();
  g.At<GlobalStateObject>(world).pending_target = 0;
  Step();
  EXPECT_EQ(order, (Log{"cine release", "process", "cine release", "complete", "cine release"}));
}

TEST_F(WorldChangeTest, TheRequestLoopRunsWhileItsBitsStaySetPumpingAndYieldingEachPass) {
  TrackAll({{AddressOf(guest::app::routine::ApplyPendingChange), "apply"},
            {AddressOf(guest::script::routine::StepChildTransition), "mode change"},
            {AddressOf(guest::app::routine::FinishModeChange), "finish"},
            {AddressOf(guest::script::routine::ProcessPendingTransition), "transition"},
            {AddressOf(guest::core::routine::PumpSystemEvents), "pump"},
            {AddressOf(guest::core::routine::YieldAtLowPriority), "yield"}});
  // The first apply leaves its bit set, which forces a second pass; the second clears it. A fake
  // that never cleared the bit would keep the loop running for good.
  int applied = 0;
  Tracked(AddressOf(guest::app::routine::ApplyPendingChange), "apply", 0, [&](PPCContext&, u8*) {
    if (++applied == 2) SetFlags(Flags() & ~kApplyingChange);
  });
  Tracked(AddressOf(guest::script::routine::ProcessPendingTransition), "transition", 0, [&](PPCContext&, u8*) { SetFlags(Flags() & ~kTransitions); });
  // Must come after the fixture's setup, which put a fake at this address.
  env.RestoreLinked(AddressOf(guest::app::routine::ProcessRequests));  // the loop itself, not the fixture's fake

  SetFlags(kTransition100000 | kTransition80000);
  env.Call(AddressOf(guest::app::routine::ProcessRequests), world);
  EXPECT_TRUE(order.empty()) << "those bits alone start no pass";

  // Pass one applies and runs the transition, which clears its bits; pass two only applies. Both
  // end with a pump and a yield, so the system stays served while requests are worked off.
  SetFlags(kApplyingChange | kTransition20000);
  env.Call(AddressOf(guest::app::routine::ProcessRequests), world);
  EXPECT_EQ(order, (Log{"apply", "transition", "pump", "yield", "apply", "pump", "yield"}));

  order.clear();
  int modes = 0;
  Tracked(AddressOf(guest::script::routine::StepChildTransition), "mode change", 0, [&](PPCContext&, u8*) {
    if (++modes == 1) SetFlags(Flags() & ~kModeChange);
  });
  SetFlags(kModeChange);
  env.Call(AddressOf(guest::app::routine::ProcessRequests), world);
  EXPECT_EQ(order, (Log{"mode change", "finish", "pump", "yield"}));
  // The step that finishes a mode change gets 0 as its second argument.
  EXPECT_EQ(Fake(AddressOf(guest::app::routine::FinishModeChange)).calls()[0].r[1], 0u);
}

TEST_F(WorldChangeTest, TheServiceWaitPollsUntilIdleThenDrainsTheCurrentWorld) {
  int pumps = 0;
  // The service turns idle during the third pump. That pass still yields, and the requests are run
  // once after it.
  Tracked(AddressOf(guest::core::routine::PumpSystemEvents), "pump", 0, [&](PPCContext&, u8*) {
    if (++pumps == 3) Service().status = 0;
  });
  Tracked(AddressOf(guest::core::routine::YieldAtLowPriority), "yield");
  // Another bit is set beside the busy one; the wait is over when the pump clears the whole word.
  Service().status = kServiceBusy | 0x4;
  env.Call(AddressOf(guest::app::routine::WaitThenProcess), service);
  EXPECT_EQ(order, (Log{"pump", "yield", "pump", "yield", "pump", "yield", "process"}));
  // The requests are run on the current world, taken from the global word, since the call itself
  // was given just the service.
  EXPECT_EQ(Fake(AddressOf(guest::app::routine::ProcessRequests)).calls()[0].r[0], world);
  // No current world, and the service is idle by now: neither a poll nor a request run is
  // expected.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  order.clear();
  env.Call(AddressOf(guest::app::routine::WaitThenProcess), service);
  EXPECT_TRUE(order.empty());
}

// Adds heaps to the world-change fixture. A heap's mark is bit 0x8 in the flag word of a separate
// range object, so the helpers follow the pointer at 40 and then read the word at 16.
class SlotLoadTest : public WorldChangeTest {
 protected:
  // A heap object whose range object's flag word the test watches.
  u32 Heap(u32 at = 0) {
    // A given address is used in place, for the heaps that lie inside the world; otherwise the
    // heap gets memory of its own.
    const u32 heap = at != 0 ? at : Zeroed(216);
    const u32 range = Zeroed(64);
    g.Write<u32>(heap + 40, range);
    return heap;
  }
  bool Marked(u32 heap) const { return (g.Read<u32>(g.Read<u32>(heap + 40) + 16) & 0x8) != 0; }
  // The world holds its two slot heaps side by side, 216 bytes apart: index 0 at 400, index 1 at
  // 616.
  u32 SlotHeap(u32 i) const { return world + 400 + 216 * i; }
};

// Each mark is held only around its load, and only inside the range object's
// critical section.
TEST_F(SlotLoadTest, EachHeapIsMarkedOnlyAroundItsLoad) {
  const u32 world_heap = Heap();
  Heap(SlotHeap(0));
  Heap(SlotHeap(1));
  // Two other bits are set beforehand, so a mark that overwrote the word or cleared too much would
  // show up at the end.
  g.Write<u32>(g.Read<u32>(world_heap + 40) + 16, 0x3);
  env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(world_heap);
  // Enter and leave move this up and down. It must be 0 during a load, so that no load runs with a
  // critical section held, and 0 at the end, so that they are balanced.
  int inside = 0;
  env.FakeAt(AddressOf(guest::platform::routine::RtlEnterCriticalSection)).Does([&](PPCContext&, u8*) { ++inside; });
  env.FakeAt(AddressOf(guest::platform::routine::RtlLeaveCriticalSection)).Does([&](PPCContext&, u8*) { --inside; });
  std::vector<std::array<bool, 3>> marks;
  // The first load succeeds, the second answers 0 and so counts as failed.
  std::vector<u64> answers = {0x5151, 0};
  Tracked(AddressOf(guest::script::routine::FindOrCreateWorldRecord), "load", 0, [&](PPCContext& c, u8*) {
    EXPECT_EQ(inside, 0);
    marks.push_back({Marked(world_heap), Marked(SlotHeap(0)), Marked(SlotHeap(1))});
    EXPECT_EQ(c.r3.u32, world);
    c.r3.u64 = answers[marks.size() - 1];
  });
  ThreadedService& s = Service();
  s.slot_keys[0] = WorldKey{1, 2};
  // Half of this key is zero, and the slot is still loaded: a slot has no key only if both words
  // are zero.
  s.slot_keys[1] = WorldKey{0, 3};
  // Slot and heap numbers are crossed on purpose, so using the slot number as the heap index would
  // mark the wrong heap.
  s.slot_heap_index[0] = 1;
  s.slot_heap_index[1] = 0;
  env.Call(AddressOf(guest::app::routine::StartSlotLoads), service);
  ASSERT_EQ(marks.size(), 2u);
  // Slot 0 loads into heap 1, so the world's heap and heap 1 are marked while heap 0 is not. For
  // slot 1 the two slot heaps change places.
  EXPECT_EQ(marks[0], (std::array<bool, 3>{true, false, true}));
  EXPECT_EQ(marks[1], (std::array<bool, 3>{true, true, false}));
  const auto& calls = Fake(AddressOf(guest::script::routine::FindOrCreateWorldRecord)).calls();
  // The keys are passed in place: slot 0's at 60, slot 1's 8 bytes later at 68.
  EXPECT_EQ(calls[0].r[1], service + 60);
  EXPECT_EQ(calls[0].r[2], 1u);
  EXPECT_EQ(calls[1].r[1], service + 68);
  EXPECT_EQ(calls[1].r[3], 0u);
  EXPECT_EQ(Service().load_results[0], 0x5151u);
  EXPECT_EQ(Service().load_results[1], 0u);
  EXPECT_EQ(Service().failed, 1) << "the second load failed";
  EXPECT_FALSE(Marked(world_heap) || Marked(SlotHeap(0)) || Marked(SlotHeap(1)));
  EXPECT_EQ(g.Read<u32>(g.Read<u32>(world_heap + 40) + 16), 0x3u) << "other bits kept";
  EXPECT_EQ(inside, 0);
}

TEST_F(SlotLoadTest, SlotsWithoutAKeyOrHeapAreSkippedAndAnIndexPastTheTwoHeapsFails) {
  env.FakeAt(AddressOf(guest::core::routine::FindHeapForPointer)).Returns(Heap());
  Tracked(AddressOf(guest::script::routine::FindOrCreateWorldRecord), "load", 1);
  ThreadedService& s = Service();
  s.slot_keys[0] = WorldKey{1, 2};
  // A key without a heap, then below a heap without a key. Both are skipped quietly, without
  // setting the failure.
  s.slot_heap_index[0] = -1;
  s.slot_heap_index[1] = 0;  // no key
  env.Call(AddressOf(guest::app::routine::StartSlotLoads), service);
  EXPECT_EQ(CountOf("load"), 0u);
  EXPECT_EQ(Service().failed, 0);
  // Unlike -1, an index of 5 is an error: nothing is loaded and the service is marked failed, so
  // heap memory past the two heaps is not touched.
  Service().slot_heap_index[0] = 5;
  env.Call(AddressOf(guest::app::routine::StartSlotLoads), service);
  EXPECT_EQ(CountOf("load"), 0u);
  EXPECT_EQ(Service().failed, 1);
}

// Tests the launch option's way into a key: the option's text is scanned with the title's own
// format and the result is requested as a world entry. The requested keys are collected in keys.
class LaunchKeyTest : public WorldChangeTest {
 protected:
  void SetUp() override {
    WorldChangeTest::SetUp();
    env.PutTitleText(guest::app::title::kLaunchWorldFormat, "%u %u");
    // Bit 0x1 says that the option is still to be taken. Bit 0x2 is there to show that the call
    // clears no more than that.
    g.At<GameSession>(session).launch_flags = 0x3;
    Tracked(AddressOf(guest::script::routine::RequestWorldEntry), "request", 0,
            [this](PPCContext& c, u8* b) { keys.push_back(Guest(c, b).At<WorldKey>(c.r4.u32)); });
  }
  // Sets the option's answer; a null pointer stands for an absent option. The pointer is kept, not
  // the text, so the text must live until the guest call.
  void Option(const char* value) {
    Tracked(AddressOf(guest::core::routine::FindLaunchOption), "option", 0, [this, value](PPCContext& c, u8* b) {
      EXPECT_EQ(c.r3.u32, guest::app::title::kLaunchWorldOption);
      if (value == nullptr) {
        c.r3.u64 = 0;
        return;
      }
      std::strcpy(reinterpret_cast<char*>(b + c.r4.u32), value);
      c.r3.u64 = 1;
    });
  }
  std::vector<WorldKey> keys;
};

TEST_F(LaunchKeyTest, TheOptionsKeyIsRequestedOnceAndAnAbsentOptionRequestsZero) {
  Option("12 34");
  // The result tells whether the option was taken now: 1 the first time, with the flags going from
  // 0x3 to 0x2, then 0.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::ApplyLaunchWorldKey), session), 1u);
  EXPECT_EQ(keys, (std::vector<WorldKey>{{12, 34}}));
  EXPECT_EQ(g.At<GameSession>(session).launch_flags, 0x2u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::ApplyLaunchWorldKey), session), 0u) << "taken once";
  EXPECT_EQ(keys.size(), 1u);

  Option(nullptr);
  // Raises the bit again; an absent option then still gives 1 and requests the zero key.
  g.At<GameSession>(session).launch_flags = 0x1;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::ApplyLaunchWorldKey), session), 1u);
  EXPECT_EQ(keys.back(), (WorldKey{0, 0}));

  // Without a current world the option is taken and nothing is requested.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  // The previous two keys are all there is afterwards: the call gives 1 but has no world to ask.
  g.At<GameSession>(session).launch_flags = 0x1;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::ApplyLaunchWorldKey), session), 1u);
  EXPECT_EQ(keys.size(), 2u);
}

TEST_F(LaunchKeyTest, AValueLongerThanTheBufferStaysInsideIt) {
  // 302 characters, of which the fake copies 256, so the buffer is filled to its last byte and
  // holds no terminator.
  const std::string long_value = "7 " + std::string(300, '9');
  // The option routine writes at most its own room of 256 bytes.
  Tracked(AddressOf(guest::core::routine::FindLaunchOption), "option", 0, [&](PPCContext& c, u8* b) {
    std::memcpy(b + c.r4.u32, long_value.data(), 256);
    c.r3.u64 = 1;
  });
  Tracked(AddressOf(guest::console::routine::ScanTextEntry), "scan", 0, [&](PPCContext& c, u8* b) {
    // The last byte has to be overwritten with 0 before the scan, or the scan would run on past
    // the buffer.
    EXPECT_EQ(b[c.r3.u32 + 255], 0) << "terminated within the buffer";
    EXPECT_EQ(c.r6.u32, c.r5.u32 + 4);
    // Writes the first number and leaves the second alone. The expected key {7, 0} therefore also
    // shows that the second word starts at 0.
    Guest(c, b).Write<u32>(c.r5.u32, 7);
  });
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::ApplyLaunchWorldKey), session), 1u);
  EXPECT_EQ(keys, (std::vector<WorldKey>{{7, 0}}));
}

// Only the references that lie in the heap are dropped.
TEST_F(WorldChangeTest, DropHeapReferencesClearsOnlyReferencesInsideTheHeap) {
  const u32 heap = 0x4000;
  // The heap's range is half open: the lower end belongs to it, the upper end does not.
  const u32 inside_lo = 0x10000000, inside_hi = 0x10001000;
  Tracked(AddressOf(guest::core::routine::HeapOwnsPointer), "owns", 0, [&](PPCContext& c, u8*) {
    EXPECT_EQ(c.r4.u32, heap);
    EXPECT_EQ(c.r5.u32, 1u);
    c.r3.u64 = c.r3.u32 >= inside_lo && c.r3.u32 < inside_hi ? 1 : 0;
  });
  TrackAll({{AddressOf(guest::script::routine::ReleaseCineManagerHeapsFor), "cine managers"}, {AddressOf(guest::script::routine::UpdateWorldEntities), "world layer"}});
  const u32 child = ObjectWithTable(128);
  Slot(child, kWorldSlotDropReferences, "child drop");
  Slot(session, kSessionSlotDropReferences, "session drop");
  GlobalStateObject& w = g.At<GlobalStateObject>(world);
  w.pending_target = inside_lo + 8;
  w.before_element = inside_lo;
  w.after_element = 0x20000000;
  // 0x10000FFC is the last word inside and is cleared; its neighbour, at the upper end, is kept.
  w.references888[0] = inside_hi - 4;
  w.references888[1] = inside_hi;
  w.slot_objects[1] = child;
  // Dropping the target has to take the first three bits with it, since they speak of a change
  // that no longer has a target. kApplyingChange stays.
  SetFlags(kChangePending | kTargetBit400 | kCine1000 | kApplyingChange);
  env.Call(AddressOf(guest::app::routine::DropHeapReferences), world, heap, 1u);
  EXPECT_EQ(w.pending_target, 0u);
  EXPECT_EQ(Flags(), kApplyingChange);
  EXPECT_EQ(w.before_element, 0u);
  EXPECT_EQ(w.after_element, 0x20000000u);
  EXPECT_EQ(w.references888[0], 0u);
  EXPECT_EQ(w.references888[1], inside_hi);
  EXPECT_EQ(OrderOf({"cine managers", "child drop", "world layer", "session drop"}),
            (Log{"cine managers", "child drop", "world layer", "session drop"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::UpdateWorldEntities)).calls()[0].r[0], heap);

  // A target outside the heap stays with its flags.
  w.pending_target = 0x30000000;
  SetFlags(kChangePending);
  env.Call(AddressOf(guest::app::routine::DropHeapReferences), world, heap, 1u);
  EXPECT_EQ(w.pending_target, 0x30000000u);
  EXPECT_EQ(Flags(), kChangePending);
}

// The world layer's part of the release: every entity of the world ring is
// handed the heap and the flag through its slot 10, then the update table is
// purged, before the session's own drop.
TEST_F(WorldChangeTest, DropHeapReferencesHandsTheHeapToEveryWorldEntityThenPurges) {
  constexpr u32 kNextInRing = 796;
  const u32 heap = 0x4000;
  TrackAll({{AddressOf(guest::script::routine::ReleaseCineManagerHeapsFor), "cine managers"},
            {AddressOf(guest::script::routine::ProcessPendingObjects), "purge"}});
  Slot(session, kSessionSlotDropReferences, "session drop");
  // The link at 796 is the last word of an 800-byte entity, and a table of 12 entries reaches slot
  // 10. The world layer's routine is not faked here, so the real one walks these two.
  const u32 a = ObjectWithTable(800, 12), b = ObjectWithTable(800, 12);
  FakeFunction& release_a = Slot(a, kWorldSlotDropReferences, "release A");
  FakeFunction& release_b = Slot(b, kWorldSlotDropReferences, "release B");
  // The ring is closed, a to b and back to a, so the walk must stop when it returns to its head;
  // the checks below allow one release per entity.
  g.Write<u32>(a + kNextInRing, b);
  g.Write<u32>(b + kNextInRing, a);
  g.Write<u32>(guest::script::title::kObjectRing, a);
  env.Call(AddressOf(guest::app::routine::DropHeapReferences), world, heap, 1u);
  EXPECT_EQ(OrderOf({"cine managers", "release A", "release B", "purge", "session drop"}),
            (Log{"cine managers", "release A", "release B", "purge", "session drop"}));
  for (const auto& [fake, entity] : {std::pair{&release_a, a}, std::pair{&release_b, b}}) {
    ASSERT_EQ(fake->calls().size(), 1u);
    EXPECT_EQ(fake->calls()[0].r[0], entity);
    EXPECT_EQ(fake->calls()[0].r[1], heap);
    EXPECT_EQ(fake->calls()[0].r[2], 1u);
  }
  // An empty world ring still purges.
  g.Write<u32>(guest::script::title::kObjectRing, 0);
  order.clear();
  env.Call(AddressOf(guest::app::routine::DropHeapReferences), world, heap, 0u);
  EXPECT_EQ(OrderOf({"release A", "release B", "purge"}), (Log{"purge"}));
}

TEST_F(WorldChangeTest, TheStreamResetDrainsReleasesTheCineHeapAndAlwaysSyncs) {
  // Its first word decides how much is reset: 0x1 gives the two syncs alone, 0x2 the full run
  // before them.
  const u32 stream = Zeroed(16);
  const u32 manager = Zeroed(64);
  // Makes a cine manager current, so that the full run has one to reset.
  g.Write<u32>(guest::core::title::kCineManagers, manager);
  Tracked(AddressOf(guest::core::routine::FindHeapForPointer), "find heap", 0x7000);
  Slot(world, kWorldSlotDropReferences, "drop");
  TrackAll({{AddressOf(guest::script::routine::KillContainerObjects), "release A"},
            {AddressOf(guest::script::routine::ReleaseHeapElements), "release B"},
            {AddressOf(guest::world::routine::ReleaseHeapObjectsC), "release C"},
            {AddressOf(guest::script::routine::DestroyCineManager), "reset cine"},
            {AddressOf(guest::script::routine::DestroyGlobalManagers), "destroy managers"},
            {AddressOf(guest::script::routine::SyncCineManagerKey), "sync"}});
  g.Write<u32>(stream, 0x1);
  env.Call(AddressOf(guest::app::routine::ResetForStreamRead), world, stream);
  EXPECT_EQ(order, (Log{"sync", "sync"}));
  order.clear();
  g.Write<u32>(stream, 0x2);
  env.Call(AddressOf(guest::app::routine::ResetForStreamRead), world, stream);
  // The requests are drained first, before anything is released, and the syncs come last, after
  // the managers are destroyed.
  EXPECT_EQ(order, (Log{"process", "find heap", "release A", "release B", "release C", "find heap", "drop",
                        "reset cine", "destroy managers", "sync", "sync"}));
  const auto& syncs = Fake(AddressOf(guest::script::routine::SyncCineManagerKey)).calls();
  EXPECT_EQ(syncs.back().r[2], 1u);
  // The log covers both runs, so the last two entries belong to the full one: its syncs pass 0,
  // then 1.
  EXPECT_EQ(syncs[syncs.size() - 2].r[2], 0u);
}

TEST_F(WorldChangeTest, NestedEntriesRunOnlyWithBothIndicesAndTheDestructorFreesOnFlag1) {
  u64 entry = 0x6000;
  Tracked(AddressOf(guest::script::routine::GetNestedListEntry), "entry", 0, [&](PPCContext& c, u8*) { c.r3.u64 = entry; });
  Tracked(AddressOf(guest::script::routine::CreateWorldRecordPair), "action");
  // All ones means no index. Either one missing is enough to stop the call before the entry is
  // even looked up.
  env.Call(AddressOf(guest::app::routine::RunNestedEntry), world, 0xFFFFFFFFu, 2u);
  env.Call(AddressOf(guest::app::routine::RunNestedEntry), world, 1u, 0xFFFFFFFFu);
  EXPECT_TRUE(order.empty());
  env.Call(AddressOf(guest::app::routine::RunNestedEntry), world, 1u, 2u);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::CreateWorldRecordPair)).calls()[0].r[1], 0x6008u);
  // With both indices given the lookup runs but finds nothing, so the action must not be called
  // with an address of 0 + 8.
  entry = 0;
  env.Call(AddressOf(guest::app::routine::RunNestedEntry), world, 1u, 2u);
  EXPECT_EQ(CountOf("action"), 1u);

  Tracked(AddressOf(guest::script::routine::GlobalStateObjectDestructor), "destroy");
  Tracked(AddressOf(guest::objects::routine::ObjectFree), "free");
  // Flag 0 destroys the object and keeps its memory; flag 1 frees it after the destructor. Both
  // calls return the object's address, and the log below spans the two.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::DeleteGlobalStateObject), world, 0u), world);
  EXPECT_EQ(CountOf("free"), 0u);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::DeleteGlobalStateObject), world, 1u), world);
  EXPECT_EQ(OrderOf({"destroy", "free"}), (Log{"destroy", "destroy", "free"}));
}

}  // namespace
}  // namespace corvale::guest::app
