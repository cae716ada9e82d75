// The threaded service's dispatch and the creation and start of a world.
#include "guest/app/tests/app_fixture.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

// Fixture for the dispatch tests: a session with a function table, recorded as the current
// session, and a service whose bytes are all 0, so that no request is set until a test sets one.
class ServiceRequestTest : public AppTest {
 protected:
  void SetUp() override {
    session = ObjectWithTable(sizeof(GameSession));
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    service = Zeroed(sizeof(ThreadedService));
    // Both pending indices begin at -1, the value StartNewWorld puts back once it has used them.
    // Any other value here would make a new world take the nested entry.
    g.Write<s32>(guest::core::title::kIdentityWords, -1);
    g.Write<s32>(guest::app::title::kPendingStartJ, -1);
  }
  u32 session = 0;
  u32 service = 0;
};

// One bit per kind of request, so that a case can combine several. The bits rise in dispatch
// order, so the job expected to run is the one for the lowest bit set: kSlotKey | kChangeKey |
// kFollowUp is 56, its lowest bit is 8, and "slot loads" runs.
enum Request : u32 { kSessionStart = 1, kStartKey = 2, kCreateKey = 4, kSlotKey = 8, kChangeKey = 16, kFollowUp = 32 };

struct DispatchCase {
  u32 requests;
  const char* runs;  // the job that runs, or "" for none
};

class DispatchTest : public ServiceRequestTest, public ::testing::WithParamInterface<DispatchCase> {};

// Only the first request set, in the order session start, start key, create
// key, slot keys, change key, follow-up; none sets the failure flag.
TEST_P(DispatchTest, OnlyTheFirstRequestRuns) {
  const u32 requests = GetParam().requests;
  ThreadedService& s = g.At<ThreadedService>(service);
  // Preset to 1 so that the 0 expected after a job can only have been written by the dispatch.
  s.failed = 1;
  if (requests & kSessionStart) s.session_start = 1;
  // This key and the create key below each have one word of 0. Such a key still counts as a
  // request; only a key with both words 0 is unset.
  if (requests & kStartKey) s.start_key = WorldKey{0, 3};
  if (requests & kCreateKey) s.create_key = WorldKey{4, 0};
  // Only the second slot gets a key, so the dispatch may not decide by looking at slot 0 alone.
  if (requests & kSlotKey) s.slot_keys[1] = WorldKey{5, 5};
  if (requests & kChangeKey) s.change_key = WorldKey{6, 6};
  if (requests & kFollowUp) s.follow_up_count = 2;
  // The start-up answers 1, which counts as success; the next test covers a failing answer.
  Slot(session, kSessionSlotStartUp, "start-up", 1);
  Track(AddressOf(guest::script::routine::ActivateClass399ForKey), "start world");
  Track(AddressOf(guest::app::routine::CreateRequestedWorld), "create world");
  Track(AddressOf(guest::app::routine::StartSlotLoads), "slot loads");
  Track(AddressOf(guest::script::routine::ResolveWorldEntryObject), "change");
  Track(AddressOf(guest::script::routine::RunHeapWalkStep), "follow-up");
  env.Call(AddressOf(guest::app::routine::DispatchRequest), service);
  const std::string runs = GetParam().runs;
  if (runs.empty()) {
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(g.At<ThreadedService>(service).failed, 1);
  } else {
    // Comparing the whole list shows both that the right job ran and that no second job followed
    // it in the same call.
    EXPECT_EQ(order, (std::vector<std::string>{runs}));
    EXPECT_EQ(g.At<ThreadedService>(service).failed, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Requests, DispatchTest,
                         ::testing::Values(DispatchCase{kSessionStart | kStartKey | kFollowUp, "start-up"},
                                           DispatchCase{kStartKey | kCreateKey | kSlotKey, "start world"},
                                           DispatchCase{kCreateKey | kChangeKey, "create world"},
                                           DispatchCase{kSlotKey | kChangeKey | kFollowUp, "slot loads"},
                                           DispatchCase{kChangeKey | kFollowUp, "change"},
                                           DispatchCase{kFollowUp, "follow-up"}, DispatchCase{0, ""}),
                         [](const ::testing::TestParamInfo<DispatchCase>& info) {
                           // The index serves as the name because the job labels can't: test names
                           // allow no spaces, and the label of the last case is empty.
                           return "Case" + std::to_string(info.index);
                         });

TEST_F(ServiceRequestTest, AStartUpOfZeroSetsTheFailureFlagAndTheJobsGetTheirArguments) {
  g.At<ThreadedService>(service).session_start = 1;
  // The answer is judged by its low byte alone. 0x100 is not 0 as a word, but its low byte is, so
  // it must count as a failure.
  Slot(session, kSessionSlotStartUp, "start-up", 0x100);  // low byte 0
  env.Call(AddressOf(guest::app::routine::DispatchRequest), service);
  EXPECT_EQ(g.At<ThreadedService>(service).failed, 1);

  ThreadedService& s = g.At<ThreadedService>(service);
  // The session start comes before the start key in the dispatch order, so it has to be cleared by
  // hand or the start-up would be chosen again.
  s.session_start = 0;
  s.start_key = WorldKey{1, 2};
  FakeFunction& start = Track(AddressOf(guest::script::routine::ActivateClass399ForKey), "start world");
  env.Call(AddressOf(guest::app::routine::DispatchRequest), service);
  EXPECT_EQ(start.calls()[0].r[0], session);
  // The job gets the address of the key inside the service, not the two words of the key.
  EXPECT_EQ(start.calls()[0].r[1], service + offsetof(ThreadedService, start_key));
}

// The start-key job activates the session's keyed Class399: the active one
// when it holds the key, else a new one made for the key and started.
TEST_F(ServiceRequestTest, AStartKeyActivatesTheKeyedClass399) {
  const u32 key = service + offsetof(ThreadedService, start_key);
  // Stands for the object the creation returns. Its words at +48 and +52 are the two halves of its
  // key, and its table slot 15 is the start call.
  const u32 made = ObjectWithTable(104);
  Slot(made, 15, "start", 1);
  FakeFunction& create = Track(AddressOf(guest::script::routine::CreateClass399), "create", made);
  g.At<ThreadedService>(service).start_key = WorldKey{1, 2};
  // With 0 here no object is active, so the job has to create one.
  g.Write<u32>(guest::core::title::kHeldManagerObject, 0);
  env.Call(AddressOf(guest::app::routine::DispatchRequest), service);
  EXPECT_EQ(order, (std::vector<std::string>{"create", "start"}));
  ASSERT_EQ(create.calls().size(), 1u);
  EXPECT_EQ(create.calls()[0].r[0], session);
  EXPECT_EQ(create.calls()[0].r[1], key);
  // The object already active for the key is kept: nothing is made.
  g.Write<u32>(made + 48, 1);
  // The faked creation fills in no key, so the test writes {1, 2} itself to match start_key, then
  // makes the object the active one. An empty order afterwards rules out a second start as well as
  // a second creation.
  g.Write<u32>(made + 52, 2);
  g.Write<u32>(guest::core::title::kHeldManagerObject, made);
  order.clear();
  env.Call(AddressOf(guest::app::routine::DispatchRequest), service);
  EXPECT_TRUE(order.empty());
}

TEST_F(ServiceRequestTest, CreateRequestedWorldStoresTheWorldOrFails) {
  g.At<ThreadedService>(service).create_key = WorldKey{8, 9};
  // Captured by reference, so changing it later changes what the same fake answers on the next
  // call.
  u64 answer = 0x5000;
  FakeFunction& create = Track(AddressOf(guest::app::routine::GetOrCreateWorld), "get", 0, [&](PPCContext& c, u8*) { c.r3.u64 = answer; });
  env.Call(AddressOf(guest::app::routine::CreateRequestedWorld), service);
  EXPECT_EQ(g.At<ThreadedService>(service).created_world, 0x5000u);
  EXPECT_EQ(g.At<ThreadedService>(service).failed, 0);
  EXPECT_EQ(create.calls()[0].r[0], session);
  EXPECT_EQ(create.calls()[0].r[1], service + offsetof(ThreadedService, create_key));
  // The third argument is the start flag, which GetOrCreateWorld hands on to StartNewWorld.
  EXPECT_EQ(create.calls()[0].r[2], 1u);
  answer = 0;
  env.Call(AddressOf(guest::app::routine::CreateRequestedWorld), service);
  // A failed request overwrites the 0x5000 of the earlier success with 0, so no stale world
  // address stays in the service.
  EXPECT_EQ(g.At<ThreadedService>(service).created_world, 0u);
  EXPECT_EQ(g.At<ThreadedService>(service).failed, 1);
}

// Fixture that runs the real GetOrCreateWorld with its look-up and creation faked. Each creation
// returns the same prepared world, whose delete slot is tracked.
class WorldCreationTest : public ServiceRequestTest {
 protected:
  void SetUp() override {
    ServiceRequestTest::SetUp();
    key = Zeroed(8);
    g.At<WorldKey>(key) = WorldKey{3, 4};
    world = ObjectWithTable(512);
    Slot(world, kWorldSlotDelete, "delete");
    // The marker 0x77 has no meaning of its own; it lets a test see the look-up's result arrive as
    // the third argument of the creation.
    Track(AddressOf(guest::script::routine::LoadClass101FromFile), "look up", 0x77);
    create = &Track(AddressOf(guest::script::routine::ResetSessionHeaps), "create", world);
  }
  // Guest address of the key {3, 4}. GetOrCreateWorld takes the key by address, so a test changes
  // the request by writing to this memory.
  u32 key = 0;
  u32 world = 0;
  FakeFunction* create = nullptr;
};

TEST_F(WorldCreationTest, TheCurrentWorldOfTheKeyIsReturnedAndNothingIsCreated) {
  // A different object from the fixture's world, so the returned address tells an existing world
  // from a created one.
  const u32 current = Zeroed(512);
  g.At<WorldKey>(current + kWorldKeyOffset) = WorldKey{3, 4};
  g.Write<u32>(guest::core::title::kGlobalStateObject, current);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GetOrCreateWorld), session, key, 1u), current);
  EXPECT_TRUE(order.empty());
  // A key of zeros is answered with 0 before the look-up or the creation is reached, as the empty
  // order shows.
  g.At<WorldKey>(key) = WorldKey{0, 0};
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GetOrCreateWorld), session, key, 1u), 0u);
  EXPECT_TRUE(order.empty());
}

TEST_F(WorldCreationTest, ANewWorldIsStartedAndAFailedStartDeletesIt) {
  // Read by the fake on each call, so one test can cover a start that succeeds and then one that
  // fails.
  u64 started = 1;
  FakeFunction& start =
      Track(AddressOf(guest::app::routine::StartNewWorld), "start", 0, [&](PPCContext& c, u8*) { c.r3.u64 = started; });
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GetOrCreateWorld), session, key, 1u), world);
  EXPECT_EQ(create->calls()[0].r[2], 0x77u);
  EXPECT_EQ(start.calls()[0].r[0], world);
  EXPECT_EQ(start.calls()[0].r[1], 1u);
  EXPECT_EQ(CountOf("delete"), 0u);
  // As with the session's start-up, only the low byte of the answer counts, so 0x100 is a failed
  // start. The new world is then deleted through its own table and the caller gets 0.
  started = 0x100;  // low byte 0
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GetOrCreateWorld), session, key, 0u), 0u);
  EXPECT_EQ(CountOf("delete"), 1u);
}

// The start entry: the pending start record first (then cleared), else the
// pending indices (reset to -1 only when used), else the world's own entry.
TEST_F(WorldCreationTest, ThePendingStartRecordWinsOverTheIndices) {
  // The core start has to answer 1, or StartNewWorld returns 0 before it chooses an entry.
  Track(AddressOf(guest::core::routine::LoadObjectAndRecords), "core start", 1);
  FakeFunction& action = Track(AddressOf(guest::script::routine::CreateWorldRecordPair), "action");
  FakeFunction& nested = Track(AddressOf(guest::app::routine::RunNestedEntry), "nested");
  // The search returns its two indices through the addresses in r4 and r5, and r3 tells whether it
  // found any. The 5 and 6 written here come back below as the arguments of the nested entry.
  FakeFunction& find = Track(AddressOf(guest::script::routine::FindStartEntry), "find", 1, [](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Write<s32>(c.r4.u32, 5);
    guest.Write<s32>(c.r5.u32, 6);
    c.r3.u64 = 1;
  });
  // Only byte 15 is written, so the record must count as pending by any of its bytes and not just
  // by its first. The indices are set at the same time to show which source wins.
  g.Write<u8>(guest::core::title::kIdentityPair + 15, 1);
  g.Write<s32>(guest::core::title::kIdentityWords, 1);
  g.Write<s32>(guest::app::title::kPendingStartJ, 2);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::StartNewWorld), world, 1u), 1u);
  EXPECT_EQ(action.calls().size(), 1u);
  EXPECT_EQ(action.calls()[0].r[1], guest::core::title::kIdentityPair);
  EXPECT_TRUE(nested.calls().empty());
  EXPECT_EQ(g.Read<u8>(guest::core::title::kIdentityPair + 15), 0);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kIdentityWords), 1);  // not used, not reset

  // The first call cleared the record, so this one falls through to the indices 1 and 2 and then
  // sets both to -1.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::StartNewWorld), world, 1u), 1u);
  ASSERT_EQ(nested.calls().size(), 1u);
  EXPECT_EQ(nested.calls()[0].r[1], 1u);
  EXPECT_EQ(nested.calls()[0].r[2], 2u);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kIdentityWords), -1);
  EXPECT_EQ(g.Read<s32>(guest::app::title::kPendingStartJ), -1);

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::StartNewWorld), world, 1u), 1u);  // no entry word: nothing
  EXPECT_TRUE(find.calls().empty());
  g.Write<u32>(world + kWorldStartEntryWord, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::StartNewWorld), world, 1u), 1u);
  // Two calls in total: one from the pending indices, none from the call without an entry word,
  // and one from the search.
  ASSERT_EQ(nested.calls().size(), 2u);
  EXPECT_EQ(nested.calls()[1].r[1], 5u);
  EXPECT_EQ(nested.calls()[1].r[2], 6u);

  // Without the start flag no entry is chosen.
  g.Write<u8>(guest::core::title::kIdentityPair, 1);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::StartNewWorld), world, 0u), 1u);
  // The record was pending again, yet the count is still the 1 from the first call.
  EXPECT_EQ(action.calls().size(), 1u);
}

TEST_F(WorldCreationTest, TheCoreStartUpCanFailAndThePendingRequestsAreAcquiredWhenThereAreAny) {
  // The core start's answer decides the result of StartNewWorld: 0 makes it fail, 1 lets it go on.
  u64 core = 0;
  Track(AddressOf(guest::core::routine::LoadObjectAndRecords), "core start", 0, [&](PPCContext& c, u8*) { c.r3.u64 = core; });
  FakeFunction& entries = Track(AddressOf(guest::script::routine::AcquireObjectBatch), "entries");
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::StartNewWorld), world, 0u), 0u);
  core = 1;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::StartNewWorld), world, 0u), 1u);
  // The batch count is still 0 here, and the acquiring routine is then not called at all, not even
  // with a count of 0.
  EXPECT_TRUE(entries.calls().empty());
  g.Write<s32>(guest::core::title::kPendingBatchCount, 3);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::StartNewWorld), world, 0u), 1u);
  ASSERT_EQ(entries.calls().size(), 1u);
  EXPECT_EQ(entries.calls()[0].r[0], 3u) << "the count of pending requests";
  EXPECT_EQ(entries.calls()[0].r[1], guest::core::title::kPendingEventBatch);
}

}  // namespace
}  // namespace corvale::guest::app
