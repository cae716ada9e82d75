// Session transitions over a synthetic session and threaded service: the
// switch, the pending-event batch, the child transition's steps, child
// unloading, the per-slot sync and group deactivation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guest/script/flow/session.h"
#include "guest/script/tests/world_fixture.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/ui/routines.h"
#include "guest/world/routines.h"

namespace corvale::guest::script {
namespace {

namespace sf = flow::session_flag;
using Log = std::vector<std::string>;
using guest::testing::FakeFunction;
using testing::kDefault;

// One delivery as the target saw it.
struct Delivery {
  // The first two words come from the block in r6: the object and the handle word. The floats are
  // read at +8 and +12 of the parameter block in r7, and code is the event number recovered from
  // r5.
  u32 target, block_object, handle_word;
  float first, second;
  u32 code;
  // Lets whole vectors of deliveries be compared in one check. The floats compare exactly, so an
  // expected value must be the very number the routine stores.
  bool operator==(const Delivery&) const = default;
};

// Runs the real transition routines against a zero-flag session and a service in guest memory,
// with the routines they call replaced by fakes. Most fakes append a line to log, which pins the
// order of calls; event deliveries go to the separate deliveries vector, which pins their
// contents.
class TransitionsTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    session_virtual = &Logged(0, "session");
    child_virtual = &Logged(0, "child");
    // Slots 10, 19 and 23 share one fake, so a "session S" line does not tell which slot was
    // called. Tests that care look at the recorded arguments as well.
    session = Object({{10, session_virtual}, {19, session_virtual}, {23, session_virtual}}, 6440);
    names[session] = "S";
    // The routines under test find the session through this global when it is not passed to them;
    // SyncChildSlots takes just the sync object, for instance.
    g.Write<u32>(guest::core::title::kGlobalStateObject, session);
    service = env.Alloc(2120);
    names[service] = "svc";
    // The last number is how many arguments the log line shows: 0 gives a bare "service", the
    // default shows one as in "detach 524288", and 2 gives lines such as "off A d3 0".
    Logged(AddressOf(guest::script::routine::ThreadedServiceInstance), "service", service, 0, 0);
    context = env.Alloc(98368 + 16);
    env.FakeAt(AddressOf(guest::objects::routine::GetGlobalContext)).Returns(context);
    Logged(AddressOf(guest::script::routine::DetachHeapObjects), "detach");
    Logged(AddressOf(guest::core::routine::SweepManagers), "visit");
    Logged(AddressOf(guest::script::routine::RequestRecords), "batch");
    Logged(AddressOf(guest::script::routine::PostPairRequest), "pair");
    // The state query is built in a 40-byte buffer of the caller's frame.
    Logged(AddressOf(guest::script::routine::BuildStateQuery), "query").Does([this](PPCContext& c, u8*) {
      // Does takes the place of the default logging, so the line is pushed by hand. A buffer
      // outside the caller's frame would read "query elsewhere 1" and fail the comparison in the
      // final-step test.
      log.push_back(std::string("query ") + (InCallersFrame(c, c.r3.u32, 40) ? "frame " : "elsewhere ") + std::to_string(c.r4.u32));
      // A marker, not a real address: the final-step test looks for 0x5000 as the second argument
      // of the broadcast, which proves that the query's result is what gets sent.
      c.r3.u64 = 0x5000;
    });
    Logged(AddressOf(guest::script::routine::PackMessageForGlobalEntry), "broadcast");
    Logged(AddressOf(guest::script::routine::ReplayDeferredRequest), "finish");
    Logged(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate");
    // Hides the event code in the returned object so that the next fake can recover it: code 44
    // comes back as 0x602C, and 0x602C - 0x6000 is 44 again.
    env.FakeAt(AddressOf(guest::script::routine::AttachWorldPrimaryObject)).Does([](PPCContext& c, u8*) { c.r3.u64 = 0x6000 + c.r5.u32; });
    // Ends the delivery path. Subtracting 0x6000 works only for objects made by the fake above, so
    // a delivery that skipped that call would show a wild code.
    env.FakeAt(AddressOf(guest::script::routine::ResolveHandleAt88)).Does([this](PPCContext& c, u8*) {
      const u32 params = c.r7.u32;
      deliveries.push_back({c.r3.u32, g.Read<u32>(c.r6.u32), g.Read<u32>(c.r6.u32 + 4), g.Read<float>(params + 8),
                            g.Read<float>(params + 12), c.r5.u32 - 0x6000});
      EXPECT_EQ(c.r4.u32, 1u);
    });
  }
  u32 Flags() { return g.Read<u32>(session + offsetof(flow::Session, flags)); }
  void SetFlags(u32 f) { g.Write<u32>(session + offsetof(flow::Session, flags), f); }
  // Has to be back at 0 once a routine returns; the child transition raises it to 1 around its
  // unload calls.
  u32 Nesting() { return g.Read<u32>(context + offsetof(flow::GlobalContext, nesting)); }
  // The service's wait_count doubles as the step number of a transition, which is why tests write
  // it to choose a step and why it has to return to 0 at the end.
  u32 Step() { return g.Read<u32>(service + offsetof(app_services::ThreadedService, wait_count)); }
  // The list a descendant search answers: first at +12, next at +72.
  void SetRingOf(u32 list, const std::vector<u32>& objects) {
    // The objects form a closed ring: {d1, d2} gives d1 -> d2 -> d1, and a single object points to
    // itself. The vector must not be empty, since front() needs an element.
    g.Write<u32>(list + 12, objects.front());
    for (size_t i = 0; i < objects.size(); ++i) g.Write<u32>(objects[i] + 72, objects[(i + 1) % objects.size()]);
  }
  u32 Child(const std::string& name) {
    // As with the session, the three slots share one fake, so two different virtual calls on child
    // C both log "child C".
    const u32 child = Object({{9, child_virtual}, {20, child_virtual}, {21, child_virtual}}, 256);
    names[child] = name;
    return child;
  }

  // Kept as pointers so that tests can read the arguments of past calls, which the log lines leave
  // out.
  FakeFunction* session_virtual = nullptr;
  FakeFunction* child_virtual = nullptr;
  u32 session = 0, service = 0, context = 0;
  // Clearing log does not clear this, so a test with several phases must clear it or allow for the
  // earlier entries.
  std::vector<Delivery> deliveries;
};

// The mask is 0x40000 shifted left by the slot within 32 bits: slot 1 gives 0x80000, slot 13 the
// top bit, slot 14 nothing. The count behaves as in a PowerPC word shift, which uses its low six
// bits, so 63 still gives 0 but 64 acts as 0. Slot -1 is a case of its own and yields the masks of
// slots 0 and 1 together, 0xC0000.
TEST_F(TransitionsTest, HeapMaskOfTheSessionHeapSlot) {
  struct Case {
    s32 slot;
    u32 mask;
  };
  for (const Case c : {Case{-1, 0xC0000}, Case{0, 0x40000}, Case{1, 0x80000}, Case{13, 0x80000000}, Case{14, 0},
                       Case{31, 0}, Case{32, 0}, Case{63, 0}, Case{64, 0x40000}}) {
    g.Write<s32>(guest::core::title::kSessionHeapSlot, c.slot);
    // Overwrites the whole word, because the previous round left the switch armed; without this
    // the call would take the delivering path and return 0.
    SetFlags(sf::kSwitchRequested);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ApplyPendingSwitch), session), 1u);
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::DetachHeapObjects)).calls().back().r[0], c.mask) << c.slot;
  }
}

TEST_F(TransitionsTest, SwitchIsArmedThenDeliveredAndHeldByARunningBatch) {
  // Slot 1 fixes the mask at 0x80000, the value expected in the detach, session and sweep calls
  // below.
  g.Write<s32>(guest::core::title::kSessionHeapSlot, 1);
  const u32 target = NewObject("T");
  g.Write<u32>(session + offsetof(flow::Session, switch_target), Live(target, 5));
  // A running batch holds the switch.
  SetFlags(sf::kBatchRunning | sf::kSwitchRequested);
  // 0 means the caller may go on, both here, where the switch is held, and after a delivery; 1 is
  // returned by the call that arms the switch.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ApplyPendingSwitch), session), 0u);
  EXPECT_EQ(Flags(), sf::kBatchRunning | sf::kSwitchRequested);
  EXPECT_TRUE(log.empty());
  // Armed: the call that arms it stops the transition step at once.
  SetFlags(sf::kSwitchRequested | sf::kBatchRequested);
  env.Call(AddressOf(guest::script::routine::ProcessPendingTransition), session);
  // The batch request is still set and no "batch" line was logged, so the step returned before it
  // looked at the batch.
  EXPECT_EQ(Flags(), sf::kSwitchArmed | sf::kBatchRequested);
  EXPECT_EQ(log, (Log{"detach " + std::to_string(0x80000)}));
  // Delivered on the next call.
  log.clear();
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::script::routine::ApplyPendingSwitch), session), 0u);
  // Objects are detached a second time before the session's own virtual and the manager sweep run,
  // and all three get the same mask.
  EXPECT_EQ(log, (Log{"detach " + std::to_string(0x80000), "session S", "visit S"}));
  EXPECT_EQ(session_virtual->calls()[0].r[2], 0x80000u);
  const auto& visit = Fake(AddressOf(guest::core::routine::SweepManagers)).calls()[0].r;
  EXPECT_EQ((std::vector<u64>{visit[0], visit[1], visit[2], visit[3]}), (std::vector<u64>{session, 0x80000, 0, 1}));
  EXPECT_EQ(Flags(), sf::kBatchRequested);
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, switch_target)), 0u);
  // Event 7 carries no object, no handle word and default floats.
  EXPECT_EQ(deliveries, (std::vector<Delivery>{{target, 0, 0, kDefault, kDefault, 7}}));
  // A stale target gets nothing and keeps its word.
  SetFlags(sf::kSwitchArmed);
  // A word that resolves to no live object. The switch still completes and its flag is dropped, so
  // a stale target cannot leave the session armed.
  g.Write<u32>(session + offsetof(flow::Session, switch_target), 0x50005);
  env.Call(AddressOf(guest::script::routine::ApplyPendingSwitch), session);
  EXPECT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, switch_target)), 0x50005u);
  EXPECT_EQ(Flags(), 0u);
}

TEST_F(TransitionsTest, GlobalBatchIsHandedToTheServiceAtMostAHundredEntries) {
  // 3 passes through unchanged, while 150 is cut to 100. The pending count becomes 0 either way.
  for (const s32 pending : {3, 150}) {
    log.clear();
    SetFlags(sf::kBatchRequested);
    g.Write<s32>(guest::core::title::kPendingBatchCount, pending);
    g.Write<u32>(guest::core::title::kPendingEventBatch + 4, 0x1234);
    // At the 20-byte stride the service list uses below, 100 entries fill 2000 bytes, so 1996 is
    // the last word. Marking it shows that the whole array is cleared even when just 3 entries
    // were pending.
    g.Write<u32>(guest::core::title::kPendingEventBatch + 1996, 0x5678);
    env.Call(AddressOf(guest::script::routine::ProcessPendingTransition), session);
    const auto& call = Fake(AddressOf(guest::script::routine::RequestRecords)).calls().back();
    EXPECT_EQ(call.r[0], service);
    EXPECT_EQ(call.r[1], static_cast<u32>(std::min(pending, 100)));
    EXPECT_EQ(call.r[2], guest::core::title::kPendingEventBatch);
    EXPECT_EQ(g.Read<s32>(guest::core::title::kPendingBatchCount), 0);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kPendingEventBatch + 4), 0u);
    EXPECT_EQ(g.Read<u32>(guest::core::title::kPendingEventBatch + 1996), 0u);
    // The request bit stays beside the running bit: this step merely hands the batch over, and a
    // later one delivers the results and drops both.
    EXPECT_EQ(Flags(), sf::kBatchRequested | sf::kBatchRunning);
    EXPECT_TRUE(deliveries.empty());
  }
}

TEST_F(TransitionsTest, TheServiceListIsDeliveredWithItsIndicesAndAClosingEvent) {
  const u32 target = NewObject("T");
  // The second round has a stale target and a negative pending count. Nothing is delivered, yet
  // the flags, the target word and the service's list must be reset just the same.
  for (const bool live : {true, false}) {
    SCOPED_TRACE(live);
    deliveries.clear();
    SetFlags(sf::kBatchRequested | sf::kBatchRunning);
    // Neither 0 nor -4 counts as pending work, so both rounds go on to the list rather than to
    // another handover.
    g.Write<s32>(guest::core::title::kPendingBatchCount, live ? 0 : -4);
    g.Write<u32>(session + offsetof(flow::Session, batch_target), live ? Live(target, 6) : 0x70006);
    // The zero at index 1 is skipped but keeps its number: the deliveries carry 0, 2 and 3 as
    // their first float, not 0, 1 and 2.
    const u32 words[4] = {0x11, 0, 0x33, 0x44};
    for (u32 i = 0; i < 4; ++i) g.Write<u32>(service + 88 + 20 * i, words[i]);
    g.Write<u32>(service + offsetof(app_services::ThreadedService, follow_up_count), 4);
    g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), 9);
    // Unlike in the child transition, where this byte costs one call, the batch step delivers at
    // once and clears the byte on the way.
    g.Write<u8>(service + offsetof(app_services::ThreadedService, failed), 1);
    env.Call(AddressOf(guest::script::routine::ProcessPendingTransition), session);
    const std::vector<Delivery> expected = {{target, target, 0x11, 0.0f, kDefault, 44},
                                            {target, target, 0x33, 2.0f, kDefault, 44},
                                            {target, target, 0x44, 3.0f, kDefault, 44},
                                            {target, target, 0, kDefault, kDefault, 44}};
    EXPECT_EQ(deliveries, live ? expected : std::vector<Delivery>{});
    EXPECT_EQ(Flags(), 0u);
    EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, batch_target)), 0u);
    EXPECT_EQ(g.Read<u32>(service + offsetof(app_services::ThreadedService, follow_up_count)), 0u);
    EXPECT_EQ(g.Read<u8>(service + offsetof(app_services::ThreadedService, failed)), 0u);
    EXPECT_EQ(Step(), 0u);
    // 60 is 3 * 20, so this is the word of the last entry, 0x44 before the call.
    EXPECT_EQ(g.Read<u32>(service + 88 + 60), 0u);
  }
}

TEST_F(TransitionsTest, BatchStepIsHeldOrCountedOnly) {
  // A row with step_after 0 is held outright. The suspended row still moves the step to 1 and
  // marks the batch as running, but hands nothing over.
  struct Case {
    u32 flags, service_flags, step_after, flags_after;
  };
  const Case cases[] = {
      {sf::kBatchRequested | sf::kChildTransition, 0, 0, sf::kBatchRequested | sf::kChildTransition},
      {sf::kBatchRequested | sf::kBusy, 0, 0, sf::kBatchRequested | sf::kBusy},
      {0, 0, 0, 0},
      {sf::kBatchRequested, flow::kServiceSuspended, 1, sf::kBatchRequested | sf::kBatchRunning},
  };
  for (const Case& c : cases) {
    g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), 0);
    g.Write<u32>(service + offsetof(app_services::ThreadedService, flags), c.service_flags);
    g.Write<u32>(service + offsetof(app_services::ThreadedService, follow_up_count), 2);
    // Work is left waiting on both sides, 5 pending entries and 2 list entries, so that a handover
    // or a delivery would show as a changed count.
    g.Write<s32>(guest::core::title::kPendingBatchCount, 5);
    SetFlags(c.flags);
    env.Call(AddressOf(guest::script::routine::ProcessPendingTransition), session);
    EXPECT_EQ(Flags(), c.flags_after) << std::hex << c.flags;
    EXPECT_EQ(Step(), c.step_after);
    EXPECT_EQ(g.Read<s32>(guest::core::title::kPendingBatchCount), 5);
    EXPECT_EQ(g.Read<u32>(service + offsetof(app_services::ThreadedService, follow_up_count)), 2u);
  }
}

TEST_F(TransitionsTest, RunPendingTransitionRunsTheBatchToTheEnd) {
  FakeFunction& wait = Logged(0, "wait");
  const u32 table = env.Alloc(64);
  // Offset 8 is slot 2 of the service's table, with four bytes to a slot. The run calls it once
  // before the first step.
  g.Write<u32>(table + 8, wait.address());
  g.Write<u32>(service, table);
  Logged(AddressOf(guest::core::routine::YieldAtLowPriority), "yield", 0, 0, 0);
  // With nothing pending the run returns before it even fetches the service. The test sets no
  // session flags: a pending count above 0 is enough to start the batch.
  g.Write<s32>(guest::core::title::kPendingBatchCount, 0);
  env.Call(AddressOf(guest::script::routine::RunPendingTransition), session);
  EXPECT_TRUE(log.empty());
  g.Write<s32>(guest::core::title::kPendingBatchCount, 2);
  env.Call(AddressOf(guest::script::routine::RunPendingTransition), session);
  // Handed over, then the list (empty) closes the batch on the second step.
  EXPECT_EQ(log, (Log{"service", "wait svc", "service", "batch svc", "service", "yield"}));
  EXPECT_EQ(Flags(), 0u);
}

TEST_F(TransitionsTest, ChildTransitionIsHeldByItsBlockingBitsAndStateWord) {
  for (const u32 blocking : {sf::kBusy, sf::kChildBlocked, sf::kBatchRunning, sf::kSwitchArmed,
                             sf::kSwitchRequested, 0u}) {
    SetFlags(blocking);
    // The five flag rounds use state 1, which would otherwise start the transition, so the flag
    // alone must hold it. The last round has no flag and state 2, so there the state word does.
    g.Write<u32>(session + offsetof(flow::Session, transition_state), blocking == 0 ? 2 : 1);
    env.Call(AddressOf(guest::script::routine::StepChildTransition), session);
    EXPECT_EQ(Flags(), blocking) << std::hex << blocking;
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(TransitionsTest, ChildTransitionStepsThroughToItsFinalStep) {
  const u32 a = Child("A");
  const u32 b = Child("B");
  g.Write<u32>(a + 92, 0xA92);
  g.Write<u32>(b + 92, 0xB92);
  g.Write<u32>(session + offsetof(flow::Session, children), a);
  g.Write<u32>(session + offsetof(flow::Session, children) + 4, b);
  g.Write<u32>(session + offsetof(flow::Session, active_count), 2);
  // Slot 1 comes first in the active list, then slot 0. B is therefore handled before A
  // throughout, and slot 1 is the one the final step uses.
  g.Write<u32>(session + offsetof(flow::Session, active_indices), 1);
  g.Write<u32>(session + offsetof(flow::Session, active_indices) + 4, 0);
  const u32 start = env.Alloc(16);
  names[start] = "start";
  g.Write<u32>(session + offsetof(flow::Session, start_element), start);
  g.Write<u32>(session + offsetof(flow::Session, transition_state), 1);
  // The fake leaves both children in their slots, which is why B is still there to be evaluated in
  // the final step. It also checks that the nesting count is raised during the unload.
  Logged(AddressOf(guest::script::routine::UnloadChild), "unload").Does([this](PPCContext& c, u8*) {
    log.push_back("unload " + std::to_string(c.r4.u32));
    EXPECT_EQ(Nesting(), 1u);
  });
  auto step = [&] {
    log.clear();
    env.Call(AddressOf(guest::script::routine::StepChildTransition), session);
  };
  // A suspended service only counts.
  g.Write<u32>(service + offsetof(app_services::ThreadedService, flags), flow::kServiceSuspended);
  step();
  EXPECT_EQ(Step(), 1u);
  EXPECT_EQ(Flags(), sf::kChildTransition);
  g.Write<u32>(service + offsetof(app_services::ThreadedService, flags), 0);
  // The suspended call moved the step to 1. Left there, the next calls would begin at step 1 and
  // the children's step 0 would be missed.
  g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), 0);
  // The one-shot skip.
  g.Write<u8>(service + offsetof(app_services::ThreadedService, failed), 1);
  step();
  EXPECT_EQ(log, (Log{"service"}));
  EXPECT_EQ(g.Read<u8>(service + offsetof(app_services::ThreadedService, failed)), 0u);
  // Step 0: the active children, in the order of their indices.
  step();
  EXPECT_EQ(log, (Log{"service", "child B", "child A"}));
  EXPECT_EQ(child_virtual->calls().size(), 2u);
  EXPECT_EQ(Step(), 1u);
  // Step 1: the start element once, then each child's record handed to the
  // session and the child unloaded.
  step();
  EXPECT_EQ(log, (Log{"service", "evaluate start", "session S", "unload 1", "session S", "unload 0"}));
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, start_element)), 0u);
  // Slot records start at session + 400 and are 216 bytes apart, so slot 1 lies at + 616. The
  // third argument is the child's word at +92.
  EXPECT_EQ(session_virtual->calls()[0].r[1], session + 400 + 216);
  EXPECT_EQ(session_virtual->calls()[0].r[2], 0xB92u);
  EXPECT_EQ(session_virtual->calls()[1].r[1], session + 400);
  EXPECT_EQ(Nesting(), 0u);
  EXPECT_EQ(Step(), 2u);
  // Waiting on either busy word.
  for (const u32 busy : {offsetof(flow::Session, busy_a), offsetof(flow::Session, busy_b)}) {
    g.Write<u32>(session + busy, 1);
    step();
    EXPECT_EQ(log, (Log{"service", "pair svc"}));
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::PostPairRequest)).calls().back().r[1], session + offsetof(flow::Session, busy_a));
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::PostPairRequest)).calls().back().r[2], 1u);
    g.Write<u32>(session + busy, 0);
  }
  // Final step without a new element: the slot's element (B) runs its +160.
  step();
  // Nothing was placed in the service's held field, so no child is installed and B, already in the
  // slot, is evaluated.
  EXPECT_EQ(log, (Log{"service", "query frame 1", "broadcast 2", "evaluate " + std::to_string(b + 160),
                      "finish S"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::PackMessageForGlobalEntry)).calls()[0].r[1], 0x5000u);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::PackMessageForGlobalEntry)).calls()[0].r[2], 1u);
  EXPECT_EQ(Flags(), 0u);
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, transition_state)), 0u);
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, active_count)), 0u);
  EXPECT_EQ(Step(), 0u);
}

TEST_F(TransitionsTest, ANextStateElementIsInstalledInTheFirstActiveSlot) {
  const u32 p = Child("P");
  g.Write<u32>(session + offsetof(flow::Session, active_count), 1);
  g.Write<u32>(session + offsetof(flow::Session, active_indices), 1);
  g.Write<u32>(session + offsetof(flow::Session, transition_state), 1);
  g.Write<u32>(service + offsetof(app_services::ThreadedService, held), p);
  // 7 is past the numbered steps: any count from 2 up is treated as the final step once neither
  // busy word is set, so no unloading happens here.
  g.Write<u32>(service + offsetof(app_services::ThreadedService, wait_count), 7);
  env.Call(AddressOf(guest::script::routine::StepChildTransition), session);
  // active_indices[0] is 1, so P goes into the second slot, four bytes into children. The
  // service's pointer is then cleared so that P is not installed twice.
  EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, children) + 4), p);
  EXPECT_EQ(Only("child"), (Log{"child P"}));
  EXPECT_EQ(child_virtual->calls()[0].r[0], p);
  EXPECT_EQ(Count("evaluate " + std::to_string(p + 160)), 1u);
  EXPECT_EQ(g.Read<u32>(service + offsetof(app_services::ThreadedService, held)), 0u);
  EXPECT_EQ(Step(), 0u);
}

TEST_F(TransitionsTest, UnloadChildReleasesItsBitDeletesItAndDetachesItsHeap) {
  Logged(AddressOf(guest::script::routine::ChangeEntryFlags), "release");
  FakeFunction& loader_virtual = Logged(0, "loader");
  struct Case {
    u32 bit, mask;
    bool through_slot_19;
  };
  // The mask is 1 << (bit + 1) in 32 bits: bit 3 gives 16, while 0x1F and 0x23 give counts of 32
  // and 36 and leave 0. The second row also takes the other branch, where the session's own slot
  // does the sweeping.
  for (const Case c : {Case{3, 16, false}, Case{0x1F, 0, true}, Case{0x23, 0, false}}) {
    log.clear();
    const u32 child = Child("C");
    g.Write<u64>(child + 48, 0x0102030405060708);
    g.Write<u32>(child + 92, 0xC92);
    names[0xC92] = "word";
    g.Write<u32>(session + offsetof(flow::Session, children) + 4, child);
    const u32 loader = Object({{1, &loader_virtual}}, 64);
    names[loader] = "L";
    // This is +40 in the record of slot 1, the slot being unloaded.
    g.Write<u32>(session + 400 + 216 + 40, loader);
    SetFlags(c.through_slot_19 ? sf::kUnloadThroughSlot19 : 0);
    // The row is captured by copy because the fake stays installed after the loop variable is
    // gone.
    env.FakeAt(AddressOf(guest::script::routine::FindPackedEntry)).Does([&, c](PPCContext& x, u8*) {
      log.push_back("bit");
      EXPECT_EQ(g.Read<u64>(x.r4.u32), 0x0102030405060708u);
      x.r3.u64 = c.bit;
    });
    env.Call(AddressOf(guest::script::routine::UnloadChild), session, 1u);
    // The flag bit is released while the child still exists, since its key is read from the child
    // at +48. The second "child C" is the deleting call, with 1 as its argument, and the loader
    // goes after it.
    const Log expected = {"bit", "release 0", "child C", "child C", "loader L",
                          c.through_slot_19 ? "session S" : "visit S", "detach 0"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::ChangeEntryFlags)).calls().back().r[1], c.mask);
    EXPECT_EQ(child_virtual->calls().back().r[1], 1u) << "deleted";
    if (!c.through_slot_19) {
      EXPECT_EQ(Fake(AddressOf(guest::core::routine::SweepManagers)).calls().back().r[1], 0xC92u);
    }
    EXPECT_EQ(g.Read<u32>(session + offsetof(flow::Session, children) + 4), 0u);
  }
  log.clear();
  env.Call(AddressOf(guest::script::routine::UnloadChild), session, 0u);
  EXPECT_TRUE(log.empty()) << "an empty slot";
  // Replaces the routine exercised above, so this must come after the last real unload. It lets
  // the test see UnloadBothChildren as two plain calls.
  Logged(AddressOf(guest::script::routine::UnloadChild), "unload");
  env.Call(AddressOf(guest::script::routine::UnloadBothChildren), session);
  EXPECT_EQ(log, (Log{"unload S", "unload S"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::UnloadChild)).calls()[1].r[1], 1u);
}

TEST_F(TransitionsTest, SyncChildSlotsSyncsEachSlotThenTheSession) {
  Logged(AddressOf(guest::script::ui::routine::SyncCameraAttachments), "slot");
  Logged(AddressOf(guest::script::routine::SyncOwnedObjects), "owned");
  Logged(AddressOf(guest::script::routine::SyncCineAndFlagState), "global");
  const u32 sync = env.Alloc(32);
  names[sync] = "sync";
  env.Call(AddressOf(guest::script::routine::SyncChildSlots), sync);
  // For each slot the camera sync comes before the owned objects; the global state and the
  // session's virtual follow once, after both slots.
  EXPECT_EQ(log, (Log{"slot sync", "owned sync", "slot sync", "owned sync", "global S", "session S"}));
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::SyncOwnedObjects)).calls()[1].r[1], 1u);
  EXPECT_EQ(Fake(AddressOf(guest::script::ui::routine::SyncCameraAttachments)).calls()[1].r[1], 1u) << "the record form";
  EXPECT_EQ(session_virtual->calls()[0].r[1], sync);
  log.clear();
  // Without a session the two slots are still synced, but the calls that need the session are left
  // out.
  g.Write<u32>(guest::core::title::kGlobalStateObject, 0);
  env.Call(AddressOf(guest::script::routine::SyncChildSlots), sync);
  EXPECT_EQ(log, (Log{"slot sync", "owned sync", "slot sync", "owned sync"}));
}

TEST_F(TransitionsTest, DeactivatingAGroupRunsOnlyWhenItIsActive) {
  const u32 group = NewObject("Z");
  const u32 heap = env.Alloc(64);
  names[heap] = "heap";
  Logged(AddressOf(guest::core::routine::FindHeapForPointer), "heap of", heap);
  Logged(AddressOf(guest::script::routine::StoreChildState), "store");
  Logged(AddressOf(guest::script::routine::KillContainerObjects), "kill");
  Logged(AddressOf(guest::script::routine::StopTimedElementsInHeap), "clean");
  Logged(AddressOf(guest::script::routine::SetActiveFlag), "inactive", 0, 0, 2);
  Logged(AddressOf(guest::effects::routine::StopGroupEffects), "effects");
  Logged(AddressOf(guest::render::routine::SetAttachedNodeEnabledA), "off A", 0, 0, 2);
  Logged(AddressOf(guest::render::routine::SetAttachedNodeEnabledB), "off B", 0, 0, 2);
  Logged(AddressOf(guest::script::routine::SetAttachedNodeEnabledC), "off C", 0, 0, 2);
  Logged(AddressOf(guest::render::routine::DetachFromSlotRecord), "render");
  Logged(AddressOf(guest::input::routine::UpdateThreeSlots), "slots");
  // Each class's descendants, as the search lists them.
  const u32 other = NewObject("O");
  std::map<u32, std::vector<u32>> found;
  // Ties a class type to the list that the faked search returns for it, so the log shows which
  // descendants each search led to.
  auto list_of = [&](u32 type, std::vector<u32> objects) {
    const u32 list = env.Alloc(32);
    SetRingOf(list, objects);
    found[type] = {list};
  };
  const u32 d1 = NewObject("d1"), d2 = NewObject("d2"), d3 = NewObject("d3"), d4 = NewObject("d4"), d5 = NewObject("d5");
  for (const u32 getter : {AddressOf(guest::script::routine::Class155GetType), AddressOf(guest::world::routine::Class636GetType), AddressOf(guest::render::routine::Class792GetType), AddressOf(guest::script::routine::Class103GetType)}) {
    // Each getter answers with its own address, one bit flipped, so the four types are distinct
    // and the keys below can be worked out the same way.
    env.FakeAt(getter).Returns(getter ^ 0x1000);
  }
  list_of(AddressOf(guest::script::routine::Class155GetType) ^ 0x1000, {d1, d2});
  list_of(AddressOf(guest::world::routine::Class636GetType) ^ 0x1000, {d3});
  list_of(AddressOf(guest::render::routine::Class792GetType) ^ 0x1000, {d4});
  list_of(AddressOf(guest::script::routine::Class103GetType) ^ 0x1000, {d5});
  env.FakeAt(AddressOf(guest::core::routine::FindChildForType)).Does([&](PPCContext& c, u8*) {
    log.push_back("search " + NameOf(c.r3.u32));
    // A type that was not registered answers 0, as a search that finds nothing.
    c.r3.u64 = found.count(c.r4.u32) ? found[c.r4.u32][0] : 0;
  });
  g.Write<u32>(group + 112, 0x112);
  g.Write<u32>(group + 116, Live(other, 9));
  // Both handle fields lead to O, so the descendant search and the render detach log the same
  // name.
  g.Write<u32>(group + 108, Live(other, 9));
  g.Write<u32>(group + 104, 0x104);
  names[0x112] = "fx";
  names[0x104] = "w104";
  // 6 has bit 0 clear, which means inactive, and the call must do nothing. With 7 the group is
  // active, and the result is 6 again: bit 0 is cleared and the other bits are kept.
  g.Write<u32>(group + 100, 6);
  env.Call(AddressOf(guest::script::routine::DeactivateObjectGroup), group);
  EXPECT_TRUE(log.empty());
  g.Write<u32>(group + 100, 7);
  env.Call(AddressOf(guest::script::routine::DeactivateObjectGroup), group);
  // The order matters: the state is stored before anything in the heap is killed. Three searches
  // start from the group itself, but the one that finds d3 starts from O.
  const Log expected = {"heap of Z",     "store S",  "kill heap",  "clean heap", "search Z", "inactive d1 0",
                        "inactive d2 0", "effects fx", "search O", "off A d3 0", "search Z", "off B d4 0",
                        "search Z",      "off C d5 0", "render O", "slots w104"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(g.Read<u32>(group + 100), 6u);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::StoreChildState)).calls()[0].r[1], group);
  EXPECT_EQ(Fake(AddressOf(guest::render::routine::DetachFromSlotRecord)).calls()[0].r[1], 0x104u);
  // The nesting count must be level again, or the shared context would still look busy after the
  // group is gone.
  EXPECT_EQ(Nesting(), 0u);
}

}  // namespace
}  // namespace corvale::guest::script
