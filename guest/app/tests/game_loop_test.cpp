// The game loop and the session's lifecycle: passes per session switch, a
// failed start ending the title, the service requests of a start and of a
// world preparation, the launch options and the session's frame loop.
#include <map>

#include "guest/app/tests/app_fixture.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

// Common ground for the loop, start, preparation and session tests. Sessions and the service are
// laid out in guest memory with call tables whose slots are tracked, so a test can compare the
// sequence of virtual calls and plain routine calls in one list.
class GameLoopTest : public AppTest {
 protected:
  // A session object whose table's slot 9 is the tracked "delete".
  u32 MakeSession(u32 flags = kSessionMayRun) {
    const u32 session = ObjectWithTable(sizeof(GameSession));
    // The default flag lets GameLoop go on to run the session; a caller that passes flags without
    // it gets a session the loop must refuse.
    g.At<GameSession>(session).flags = flags;
    Slot(session, kSessionSlotDelete, "delete");
    Slot(session, kSessionSlotStartHandOver, "hand-over");
    return session;
  }
  u32 MakeService() {
    const u32 service = ObjectWithTable(sizeof(ThreadedService));
    // The request's fields are copied at the moment of the begin call. One service object carries
    // several requests in turn and is cleared between them, so reading it after the run would lose
    // the earlier ones.
    Slot(service, kServiceSlotBegin, "begin", 0, [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const ThreadedService& s = guest.At<ThreadedService>(c.r3.u32);
      begins.push_back({s.start_key.first, s.start_key.second, s.create_key.first, s.create_key.second,
                        s.session_start});
    });
    // Code that asks for the instance and code that is handed the service as an argument both work
    // on this one object.
    Track(AddressOf(guest::script::routine::ThreadedServiceInstance), "instance", service);
    return service;
  }
  // The option names live outside the test's guest memory but refer to texts placed in it, so they
  // are cleared before the next test starts.
  void TearDown() override { SetLaunchOptionNames({}); }

  // Snapshot of one request: the start key, the create key and the flag that separates a session
  // start-up (1) from a world request (0).
  struct Begin {
    u32 start_first, start_second, create_first, create_second;
    u8 session_start;
  };
  std::vector<Begin> begins;
};

// ---------------------------------------------------------------------------
// GameLoop

class GameLoopPassesTest : public GameLoopTest {
 protected:
  // Tracks the callees whose behaviour is the same in each pass test. PrepareGameSession and
  // RunGameSession are left to the tests, since their results decide which way the loop goes.
  void SetUp() override {
    Track(AddressOf(guest::script::routine::InitCameraStacks), "cameras");
    service = MakeService();
    Track(AddressOf(guest::app::routine::StartGameSession), "start");
    Track(AddressOf(guest::script::routine::ClearOwnedObjects), "release");
  }
  u32 service = 0;
};

// Two passes are traced: the first session's run sets the switch request, so it is deleted and a
// second one prepared; the second run sets the shutdown request, so it is deleted and the loop
// returns. The cameras are set up once, before the first pass.
TEST_F(GameLoopPassesTest, ASessionSwitchRunsASecondPassAndAShutdownReturns) {
  const u32 sessions[2] = {MakeSession(), MakeSession()};
  u32 prepared = 0;
  Track(AddressOf(guest::app::routine::PrepareGameSession), "prepare", 0, [&](PPCContext& c, u8*) { c.r3.u64 = sessions[prepared++]; });
  std::vector<u8> switch_at_run;
  Track(AddressOf(guest::app::routine::RunGameSession), "run", 0, [&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    // Records the request byte as the session sees it on entry. Both values must be 0, although
    // the byte is 1 before the loop starts and is set to 1 again by the first run; a leftover 1
    // would make the next session end as a switch.
    switch_at_run.push_back(guest.Read<u8>(guest::core::title::kSessionSwitchRequest));
    // The first session asks for a switch, the second for a shutdown.
    if (switch_at_run.size() == 1) {
      guest.Write<u8>(guest::core::title::kSessionSwitchRequest, 1);
    } else {
      guest.Write<u8>(guest::core::title::kShutdownRequest, 1);
    }
  });
  g.Write<u8>(guest::core::title::kSessionSwitchRequest, 1);  // cleared before each session
  EXPECT_TRUE(RunUntilEnd(AddressOf(guest::app::routine::GameLoop)));
  EXPECT_EQ(order, (std::vector<std::string>{"cameras", "prepare", "instance", "start", "run", "delete", "prepare",
                                              "instance", "start", "run", "delete"}));
  EXPECT_EQ(switch_at_run, (std::vector<u8>{0, 0}));
  // The last session ended by a shutdown, so the note of the earlier switch must not remain.
  EXPECT_EQ(g.Read<u8>(guest::core::title::kLastSessionSwitched), 0);
}

// With a null session the loop leaves before it asks for the service: neither a start nor a delete
// follows the prepare call.
TEST_F(GameLoopPassesTest, NoSessionMemoryReturnsAtOnce) {
  Track(AddressOf(guest::app::routine::PrepareGameSession), "prepare", 0);
  EXPECT_TRUE(RunUntilEnd(AddressOf(guest::app::routine::GameLoop)));
  EXPECT_EQ(order, (std::vector<std::string>{"cameras", "prepare"}));
}

// A start that failed, or a session that may not run: the request is torn
// down, the session deleted and the title ended through the runtime
// library's exit, on this thread; nothing runs the session.
TEST_F(GameLoopPassesTest, AFailedStartEndsTheTitle) {
  // The exit is recorded in a kernel, so one has to exist before the loop runs; GetTitleEnd reads
  // the record afterwards.
  auto created = qel::kernel::Kernel::Create(env.memory());
  ASSERT_TRUE(created) << created.error().message;
  for (const bool failed : {true, false}) {
    SCOPED_TRACE(failed ? "service failed" : "session without 0x10");
    order.clear();
    // The two rounds separate the causes. The first has a session that may run and a failed
    // service; the second has flags 0x20, which lack the 0x10 bit, and a service that did not
    // fail.
    const u32 session = MakeSession(failed ? kSessionMayRun : 0x20);
    Track(AddressOf(guest::app::routine::PrepareGameSession), "prepare", session);
    Track(AddressOf(guest::app::routine::RunGameSession), "run");
    // Written in both rounds, because the service is shared and the 1 of the first round would
    // otherwise hide the flag check in the second.
    g.At<ThreadedService>(service).failed = failed ? 1 : 0;
    // RunUntilEnd answers false when the title ended inside the call and true when the routine
    // returned.
    EXPECT_FALSE(RunUntilEnd(AddressOf(guest::app::routine::GameLoop)));
    EXPECT_EQ(order, (std::vector<std::string>{"cameras", "prepare", "instance", "start", "release", "delete"}));
  }
  const auto end = (*created)->GetTitleEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->reason, qel::kernel::TitleExitReason::kExited);
  EXPECT_FALSE(end->launch_new_image);
}

// ---------------------------------------------------------------------------
// PrepareGameSession, StartGameSession, PrepareWorld, TakePreparedWorld

TEST_F(GameLoopTest, PrepareGameSessionRebuildsTheHeapAndConstructsInIt) {
  // The old session is deleted before its heap is released, because sessions are allocated from
  // that heap and the delete call still needs the object's memory.
  const u32 old = MakeSession();
  g.Write<u32>(guest::core::title::kCurrentSession, old);
  const u32 heap = ObjectWithTable();
  g.Write<u32>(guest::app::title::kSessionHeap, heap);
  const u32 config = Zeroed(16);
  // The word at +8 of the memory configuration is the region size that must reach the heap's
  // create call as its second argument.
  g.Write<u32>(config + 8, 0x40000);
  g.Write<u32>(guest::core::title::kMemoryConfig, config);
  g.Write<u32>(guest::core::title::kGameObject, 0x1234);
  Track(AddressOf(guest::core::routine::HeapArenaRelease), "release heap");
  FakeFunction& create = Track(AddressOf(guest::core::routine::HeapArenaCreateRegion), "create heap");
  Slot(heap, 1, "reset heap");
  const u32 memory = Zeroed(sizeof(GameSession));
  u32 answer = 0;
  // The lambda holds answer by reference, so the same slot gives no memory in the first call and a
  // block in the second.
  FakeFunction& alloc = Slot(heap, 4, "alloc", 0, [&](PPCContext& c, u8*) { c.r3.u64 = answer; });
  FakeFunction& construct = Track(AddressOf(guest::app::routine::ConstructGameSession), "construct");

  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::PrepareGameSession)), 0u);  // no memory
  EXPECT_EQ(order, (std::vector<std::string>{"delete", "release heap", "create heap", "reset heap", "alloc"}));
  // The global is cleared even when the allocation fails; otherwise it would still point at the
  // deleted session.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kCurrentSession), 0u);
  EXPECT_EQ(create.calls()[0].r[1], 0x40000u);
  EXPECT_EQ(alloc.calls()[0].r[1], sizeof(GameSession));
  EXPECT_EQ(alloc.calls()[0].r[2], 4u);

  answer = memory;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::PrepareGameSession)), memory);
  // One construct call after two preparations shows that the failed allocation constructed
  // nothing.
  ASSERT_EQ(construct.calls().size(), 1u);
  EXPECT_EQ(construct.calls()[0].r[0], memory);
  EXPECT_EQ(construct.calls()[0].r[1], 0x1234u);
}

// Follows both requests of a start: the first asks for the world of first_key with session_start
// 0, the second has session_start 1. Each resets the service, begins and waits; the hand-over
// comes after the second wait.
TEST_F(GameLoopTest, StartGameSessionRequestsTheFirstWorldThenTheStartUp) {
  const u32 service = MakeService();
  const u32 session = MakeSession();
  g.At<GameSession>(session).first_key = WorldKey{0x11, 0x22};
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  // A start object whose handle names a live object.
  const u32 start_object = Zeroed(128);
  const u32 target = Zeroed(128);
  // The low part, 7, picks the table entry at kHandleTable + 4 * 7. The object found there counts
  // only if its own handle word equals the whole value 0x00050007.
  const u32 handle = 0x00050007;
  g.Write<u32>(start_object + kStartObjectHandleOffset, handle);
  g.Write<u32>(target + kObjectHandleOffset, handle);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 7, target);
  g.Write<u32>(guest::core::title::kHeldManagerObject, start_object);
  // Zeroes the service from byte 36 on. The bytes before that stay, so the object can still take
  // virtual calls, while the fields of the first request cannot leak into the second.
  Track(AddressOf(guest::script::routine::ResetRequests), "reset", 0, [](PPCContext& c, u8* b) {
    std::memset(b + c.r3.u32 + 36, 0, sizeof(ThreadedService) - 36);
  });
  FakeFunction& evaluate = Track(AddressOf(guest::script::routine::SpawnFromTemplate), "evaluate", 0x5150);
  std::vector<std::pair<u32, u32>> waits;
  std::vector<u32> result_during_wait;
  // The wait routine receives a pointer to two words, the service and the evaluated object. They
  // are read during the call, together with start_result, because the latter is back at 0 once
  // StartGameSession returns.
  Track(address::kRunWaitFrame[0], "wait A", 0, [&](PPCContext& c, u8* b) {
    Guest guest(c, b);
    waits.emplace_back(guest.Read<u32>(c.r3.u32), guest.Read<u32>(c.r3.u32 + 4));
    result_during_wait.push_back(guest.At<ThreadedService>(service).start_result);
  });
  Track(AddressOf(guest::core::routine::FindHeapForPointer), "find heap", 0x7000);
  Track(AddressOf(guest::script::routine::DestroyGlobalManagers), "managers");
  FakeFunction& finish = Track(AddressOf(guest::script::routine::StartHeldFocusHost), "finish record");

  env.Call(AddressOf(guest::app::routine::StartGameSession), service);
  // The second begin comes before the evaluation, so the service already has its request while the
  // wait screen is being made. The global managers are destroyed once, after the hand-over, and
  // both finish calls follow.
  EXPECT_EQ(OrderOf({"reset", "begin", "wait A", "evaluate", "hand-over", "managers", "finish record"}),
            (std::vector<std::string>{"reset", "begin", "wait A", "reset", "begin", "evaluate", "wait A", "hand-over",
                                      "managers", "finish record", "finish record"}));
  ASSERT_EQ(begins.size(), 2u);
  EXPECT_EQ(begins[0].start_first, 0x11u);
  EXPECT_EQ(begins[0].start_second, 0x22u);
  EXPECT_EQ(begins[0].session_start, 0);
  EXPECT_EQ(begins[1].session_start, 1);
  // The first wait has no screen object and passes 0; the second passes 0x5150, the evaluation's
  // answer, which the service's start_result holds at the same time.
  EXPECT_EQ(waits, (std::vector<std::pair<u32, u32>>{{service, 0}, {service, 0x5150}}));
  EXPECT_EQ(result_during_wait, (std::vector<u32>{0, 0x5150}));
  EXPECT_EQ(evaluate.calls()[0].r[0], guest::core::title::kWaitScreenSource);
  EXPECT_EQ(evaluate.calls()[0].r[1], target);
  EXPECT_EQ(g.At<ThreadedService>(service).start_result, 0u);
  EXPECT_EQ(g.At<ThreadedService>(service).session_start, 0);
  EXPECT_EQ(finish.calls().size(), 2u);

  // A stale handle evaluates nothing.
  order.clear();
  // The table entry still leads to the target, but its handle is now 0x00050008 and no longer
  // matches the one asked for.
  g.Write<u32>(target + kObjectHandleOffset, handle + 1);
  env.Call(AddressOf(guest::app::routine::StartGameSession), service);
  EXPECT_EQ(CountOf("evaluate"), 0u);
}

// One row of the key choice: what the session and the caller offer, and the key the first phase
// must ask for. A key of {0, 0} stands for no key throughout.
struct WorldKeyCase {
  const char* what;
  std::pair<u32, u32> second;
  s32 index;             // FindWorldKeyIndex's answer
  bool same_counts;      // the key array +1368 has as many entries as +1340
  bool null_pairs;       // +1340 is null (and so is +1368)
  bool keep_world;       // launch option F
  std::pair<u32, u32> first_phase_key;  // {0, 0}: no first phase
};

class PrepareWorldTest : public GameLoopTest, public ::testing::WithParamInterface<WorldKeyCase> {};

// The first phase's key: the second key, else the entry of +1340 that the
// index picks (an index outside the array counts as no entry), else the
// default key; launch option F leaves the first phase out. The second phase
// always asks for the pending key.
TEST_P(PrepareWorldTest, TheFirstPhaseChoosesItsKey) {
  const WorldKeyCase& c = GetParam();
  const u32 service = MakeService();
  const u32 session = MakeSession();
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  GameSession& s = g.At<GameSession>(session);
  if (!c.null_pairs) {
    // The third entry is a zero key inside the array, so an index can be in range and still give
    // nothing to ask for.
    s.key_pairs = KeyArray({{0xA0, 1}, {0xA1, 1}, {0, 0}});
    // With counts that differ, three pairs face one world key. The index then says nothing about
    // the pairs, so the default key must be taken even for index 0.
    s.world_keys = c.same_counts ? KeyArray({{1, 1}, {2, 2}, {3, 3}}) : KeyArray({{1, 1}});
  }
  s.default_key = WorldKey{0xDE, 0xF0};
  if (c.keep_world) s.launch_flags = kLaunchKeepsWorld;
  // Four words hold both keys: the pending key at +0 and the second key at +8. PrepareWorld gets a
  // pointer to each.
  const u32 pending = Zeroed(16);
  g.Write<u32>(pending, 0x77);
  g.Write<u32>(pending + 4, 0x78);
  g.Write<u32>(pending + 8, c.second.first);
  g.Write<u32>(pending + 12, c.second.second);
  Track(AddressOf(guest::script::routine::ResetRequests), "reset", 0, [](PPCContext& cx, u8* b) {
    std::memset(b + cx.r3.u32 + 36, 0, sizeof(ThreadedService) - 36);
  });
  // The index is widened with its sign, so -1 fills the 64-bit register as a negative result
  // would, and the range check meets a true negative number.
  Track(AddressOf(guest::script::routine::FindTableIndexByKey), "index", static_cast<u64>(static_cast<s64>(c.index)));
  Track(address::kRunWaitFrame[0], "wait A");
  Track(AddressOf(guest::script::routine::DestroyGlobalManagers), "managers");

  env.Call(AddressOf(guest::app::routine::PrepareWorld), service, pending, pending + 8);
  std::vector<std::pair<u32, u32>> starts;
  for (const Begin& b : begins) {
    // Only requests with a start key belong to the first phase; the second phase's request carries
    // its key in create_key and is checked separately below.
    if (b.start_first != 0 || b.start_second != 0) starts.emplace_back(b.start_first, b.start_second);
  }
  if (c.first_phase_key == std::pair<u32, u32>{0, 0}) {
    EXPECT_TRUE(starts.empty());
  } else {
    EXPECT_EQ(starts, (std::vector<std::pair<u32, u32>>{c.first_phase_key}));
  }
  // Stops the test before back() is called on an empty vector.
  ASSERT_FALSE(begins.empty());
  EXPECT_EQ(begins.back().create_first, 0x77u);
  EXPECT_EQ(begins.back().create_second, 0x78u);
  EXPECT_EQ(g.At<ThreadedService>(service).session_start, 0);
}

// With no second key, index 1 gives {0xA1, 1}. Index 2 finds the zero entry, 3 equals the count
// and -1 lies below the array, so all three fall back to {0xDE, 0xF0}. In the last row the second
// key {5, 6} is present, yet option F suppresses the first phase.
INSTANTIATE_TEST_SUITE_P(
    Keys, PrepareWorldTest,
    ::testing::Values(WorldKeyCase{"second key", {5, 6}, 0, true, false, false, {5, 6}},
                      WorldKeyCase{"entry of the index", {0, 0}, 1, true, false, false, {0xA1, 1}},
                      WorldKeyCase{"zero entry", {0, 0}, 2, true, false, false, {0xDE, 0xF0}},
                      WorldKeyCase{"index at the count", {0, 0}, 3, true, false, false, {0xDE, 0xF0}},
                      WorldKeyCase{"negative index", {0, 0}, -1, true, false, false, {0xDE, 0xF0}},
                      WorldKeyCase{"no arrays", {0, 0}, 0, true, true, false, {0xDE, 0xF0}},
                      WorldKeyCase{"counts differ", {0, 0}, 0, false, false, false, {0xDE, 0xF0}},
                      WorldKeyCase{"option F", {5, 6}, 0, true, false, true, {0, 0}}),
    [](const ::testing::TestParamInfo<WorldKeyCase>& info) { return "Case" + std::to_string(info.index); });

// Taking a world moves it out of the service: the caller gets the pointer and the service's own
// field becomes 0, so the same world cannot be taken twice.
TEST_F(GameLoopTest, TakePreparedWorldHandsTheServicesWorldOver) {
  const u32 service = MakeService();
  const u32 keys = Zeroed(16);
  FakeFunction& prepare = Track(AddressOf(guest::app::routine::PrepareWorld), "prepare");
  // Both words of the pending key are 0 here, which returns 0 before any preparation is asked for.
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::TakePreparedWorld), keys, keys + 8, 9u), 0u);  // no pending key
  EXPECT_TRUE(prepare.calls().empty());

  // One nonzero word is enough for a key to count as pending, even the second one alone.
  g.Write<u32>(keys + 4, 1);
  const u32 world = Zeroed(512);
  g.Write<u32>(world + kWorldFlagsOffset, 0x1101);
  g.At<ThreadedService>(service).created_world = world;
  g.At<ThreadedService>(service).wait_count = 5;
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::TakePreparedWorld), keys, keys + 8, 9u), world);
  ASSERT_EQ(prepare.calls().size(), 1u);
  EXPECT_EQ(prepare.calls()[0].r[0], service);
  EXPECT_EQ(g.Read<u32>(world + kWorldHandOverWord), 9u);
  // Only bit 0x100 is taken away: 0x1101 becomes 0x1001, and the other flags stay.
  EXPECT_EQ(g.Read<u32>(world + kWorldFlagsOffset), 0x1001u);
  EXPECT_EQ(g.At<ThreadedService>(service).created_world, 0u);
  EXPECT_EQ(g.At<ThreadedService>(service).wait_count, 0);
}

// ---------------------------------------------------------------------------
// RunGameSession

class RunGameSessionTest : public GameLoopTest {
 protected:
  // Sets up a session whose home key {7, 7} is not among its three world keys, so a test can tell
  // from the pending key whether an option chose the world or the home key was used.
  void SetUp() override {
    session = MakeSession();
    GameSession& s = g.At<GameSession>(session);
    s.home_key = WorldKey{7, 7};
    s.world_keys = KeyArray({{1, 1}, {2, 2}, {3, 3}});
    g.Write<u32>(guest::core::title::kCurrentSession, session);
    // Both start indices begin at -1, so a run that leaves them alone can be told from one that
    // writes an index of 0 or more.
    g.Write<s32>(guest::core::title::kIdentityWords, -1);
    g.Write<s32>(guest::app::title::kPendingStartJ, -1);
    MakeService();
    names.first_world = env.AddText("first");
    names.first_world_alias = env.AddText("alias");
    names.start_pair_format = env.AddText("pair%d");
    names.start_i = env.AddText("si");
    names.start_j = env.AddText("sj");
    names.keep_world = env.AddText("keep");
    SetLaunchOptionNames(names);
    // Looks the name at r3 up in the test's options. If found, the value is copied with its
    // terminating zero to the buffer at r4 and the answer is 1; if not, the buffer stays untouched
    // and the answer is 0.
    Track(AddressOf(guest::core::routine::FindLaunchOption), "option", 0, [this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const std::string name(reinterpret_cast<const char*>(b + c.r3.u32));
      const auto found = options.find(name);
      c.r3.u64 = found != options.end();
      if (found != options.end()) std::memcpy(b + c.r4.u32, found->second.c_str(), found->second.size() + 1);
    });
    Track(AddressOf(guest::input::routine::FindActivePad), "pad", 2);
    Track(AddressOf(guest::script::routine::RequestEnumerate), "save block");
    Track(AddressOf(guest::script::routine::SaveManagerInstance), "saves", 0x5A5A);
    Track(AddressOf(guest::script::routine::RunSaveWaitFrames), "prepare saves");
    // Does the one effect the later steps depend on: both words of the key at r4 are copied to the
    // session's pending_key in a single 64-bit move. The tests then read the chosen world from the
    // session.
    scan = &Track(AddressOf(guest::script::routine::SetSessionIdentity), "scan", 0, [](PPCContext& c, u8* b) {
      Guest guest(c, b);
      guest.Write<u64>(c.r3.u32 + offsetof(GameSession, pending_key), guest.Read<u64>(c.r4.u32));
    });
    indices = &Track(AddressOf(guest::script::routine::ResetSessionIdentity), "indices");
    // The answer 0x100 leads to a handover_word of 0x101, which is also the third argument of
    // TakePreparedWorld.
    Track(AddressOf(guest::core::routine::RandomInt), "random", 0x100);
    Track(AddressOf(guest::script::routine::ResetCameraStacks), "reset cameras");
    // The float at +8 of the third argument is read during the call, so the recorded value does
    // not depend on that memory afterwards.
    evaluate = &Track(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate", 0, [this](PPCContext& c, u8*) {
      evaluated_with.push_back(g.Read<float>(c.r5.u32 + 8));
    });
    Track(address::kRunWaitFrame[3], "wait D");
    Track(AddressOf(guest::script::routine::StartFromLaunchOptions), "networking");
    // Gives the listed answers in turn and 0 once they run out. A test that lists none therefore
    // meets a shutdown at the first pump, and a run cannot go on without end.
    Track(AddressOf(guest::core::routine::PumpSystemEvents), "pump", 0, [this](PPCContext& c, u8*) {
      c.r3.u64 = pumps < pump_answers.size() ? pump_answers[pumps] : 0;
      ++pumps;
    });
    Track(AddressOf(guest::script::routine::CallRegistryIfSet), "registry");
    Track(AddressOf(guest::script::routine::UpdateRegisteredFloatState), "float state");
    Track(AddressOf(guest::render::routine::PresentClearedFrames), "render");
    Track(AddressOf(guest::script::routine::ReleaseRegistryIfActive), "end networking");
    Track(AddressOf(guest::script::routine::ClearOwnedObjects), "release");
    Track(AddressOf(guest::script::routine::WaitForSaveManagerIdle), "end saves");
  }
  bool Run() { return RunUntilEnd(AddressOf(guest::app::routine::RunGameSession), session); }

  u32 session = 0;
  LaunchOptionNames names;
  std::map<std::string, std::string> options;
  std::vector<u32> pump_answers;
  size_t pumps = 0;
  std::vector<float> evaluated_with;
  FakeFunction* scan = nullptr;
  FakeFunction* indices = nullptr;
  FakeFunction* evaluate = nullptr;
};

// One set of launch options with its expected outcome. When by_indices is true, the start goes
// through ResetSessionIdentity and only the first word of the pending key is compared, through the
// pointer passed to that call.
struct OptionCase {
  const char* what;
  std::map<std::string, std::string> options;
  std::pair<u32, u32> pending;  // the first-world key handed to the scan
  bool pad_chosen;
  bool by_indices;
};

class LaunchOptionTest : public RunGameSessionTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(LaunchOptionTest, TheOptionsChooseTheFirstWorldAndTheStart) {
  const OptionCase& c = GetParam();
  options = c.options;
  EXPECT_TRUE(Run());
  const std::pair<u32, u32> key = {g.At<GameSession>(session).pending_key.first,
                                   g.At<GameSession>(session).pending_key.second};
  if (c.by_indices) {
    ASSERT_EQ(indices->calls().size(), 1u);
    // The two ways to start exclude each other: a start by indices must not also set the identity
    // through the scan, and the other branch checks the reverse.
    EXPECT_TRUE(scan->calls().empty());
    EXPECT_EQ(g.Read<u32>(indices->calls()[0].r[1]), c.pending.first);
  } else {
    EXPECT_EQ(key, c.pending);
    EXPECT_TRUE(indices->calls().empty());
  }
  EXPECT_EQ(CountOf("pad") == 1, c.pad_chosen);
  // The pad search answers 2, and that number must become the owner. If no world was chosen by
  // option, the search is not made and the owner stays 0.
  EXPECT_EQ(g.Read<u32>(guest::core::title::kPadOwner), c.pad_chosen ? 2u : 0u);
  EXPECT_EQ(g.At<GameSession>(session).handover_word, 0x101u);
}

// With three world keys, "1" picks entry 1, {2, 2}, while "3" and "-1" are out of range and leave
// {7, 7}. The alias with "2" gives entry 0, {1, 1}, so its own number is not used as the index. D
// takes effect only with an E that is not negative.
INSTANTIATE_TEST_SUITE_P(
    Options, LaunchOptionTest,
    ::testing::Values(OptionCase{"none", {}, {7, 7}, false, false},
                      OptionCase{"A in range", {{"first", "1"}}, {2, 2}, true, false},
                      OptionCase{"A at the count", {{"first", "3"}}, {7, 7}, false, false},
                      OptionCase{"A negative", {{"first", "-1"}}, {7, 7}, false, false},
                      OptionCase{"B alone: A's empty value", {{"alias", "2"}}, {1, 1}, true, false},
                      OptionCase{"D with E", {{"si", "2"}, {"sj", "3"}}, {7, 7}, false, true},
                      OptionCase{"D without E", {{"si", "2"}}, {7, 7}, false, false},
                      OptionCase{"D with a negative E", {{"si", "2"}, {"sj", "-4"}}, {7, 7}, false, false}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return "Case" + std::to_string(info.index); });

// First run: "4 5" and "6,7" fill four consecutive words with 4, 5, 6 and 7, so a space and a
// comma both separate numbers. Second run: valid indices win over pair0, and all four words are
// zeroed.
TEST_F(RunGameSessionTest, TheStartPairsGoToThePendingStartRecordOrTheIndicesClearIt) {
  options = {{"pair0", "4 5"}, {"pair1", "6,7"}};
  EXPECT_TRUE(Run());
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(guest::core::title::kIdentityPair + 4 * i), 4 + i);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kIdentityWords), -1);

  options = {{"pair0", "4 5"}, {"si", "2"}, {"sj", "3"}};
  EXPECT_TRUE(Run());
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(g.Read<u32>(guest::core::title::kIdentityPair + 4 * i), 0u);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kIdentityWords), 2);
  EXPECT_EQ(g.Read<s32>(guest::app::title::kPendingStartJ), 3);
  // The first run made no such call, so entry 0 belongs to the second run; the indices 2 and 3
  // travel as its fourth and fifth arguments.
  EXPECT_EQ(indices->calls()[0].r[3], 2u);
  EXPECT_EQ(indices->calls()[0].r[4], 3u);
}

TEST_F(RunGameSessionTest, OptionFKeepsTheWorldAndTheSavesArePreparedTwiceForAProfileEntry) {
  options = {{"keep", ""}, {"first", "0"}};
  // The save block lies inside the session. Its word at +84 points to the entries, and the entry
  // count sits in the word just before the first one, hence the block of 12 bytes and the + 4.
  const u32 block = session + offsetof(GameSession, save_block);
  g.Write<s32>(block + 56, 1);
  g.Write<s32>(block + 52, 1);
  g.Write<u32>(block + 60, 0x66);
  const u32 entries = Zeroed(12) + 4;
  g.Write<u32>(entries - 4, 2);
  // Entry 1 is the one that the block's values of 1 select. Its word 0x4444 and the 0x66 from +60
  // must arrive as the two arguments of the save request.
  g.Write<u32>(entries + 4, 0x4444);
  g.Write<u32>(block + 84, entries);
  FakeFunction& save_request = Track(AddressOf(guest::script::routine::QueueSaveRequest), "save request");
  EXPECT_TRUE(Run());
  // This is the same flag that makes PrepareWorld leave out its first phase.
  EXPECT_EQ(g.At<GameSession>(session).launch_flags & kLaunchKeepsWorld, kLaunchKeepsWorld);
  EXPECT_EQ(OrderOf({"save block", "prepare saves", "save request"}),
            (std::vector<std::string>{"save block", "prepare saves", "save request", "prepare saves"}));
  EXPECT_EQ(save_request.calls()[0].r[0], 0x4444u);
  EXPECT_EQ(save_request.calls()[0].r[1], 0x66u);
}

// A pump of 0 before the first frame: no frame runs, the end steps do.
TEST_F(RunGameSessionTest, AShutdownBeforeTheFirstFrameStillEndsTheSession) {
  // The first pump comes before the frame loop and passes with 1; the second answers 0, so the
  // loop ends before it renders.
  pump_answers = {1, 0};
  EXPECT_TRUE(Run());
  EXPECT_EQ(OrderOf({"wait D", "networking", "pump", "render", "end networking", "release", "end saves"}),
            (std::vector<std::string>{"wait D", "networking", "pump", "pump", "end networking", "release",
                                      "end saves"}));
  EXPECT_EQ(g.Read<u32>(guest::core::title::kReadFailureHandler), 0u);
  EXPECT_EQ(g.Read<u32>(guest::app::title::kRegistryCallbackA), 0u);
  // After the session only the second registry callback is still set; the first one and the read
  // failure handler are back at 0.
  EXPECT_EQ(g.Read<u32>(guest::app::title::kRegistryCallbackB), AddressOf(guest::script::routine::RunSessionHookB));
  // The start element: 1.0 at the home world.
  EXPECT_EQ(evaluated_with, (std::vector<float>{1.0f}));
  EXPECT_EQ(evaluate->calls()[0].r[0], session + 100);
}

TEST_F(RunGameSessionTest, IdleFramesRunWhileNoWorldIsPending) {
  // Replaces the fixture's copy of the key. With {0, 0} pending there is no world to take, so the
  // loop only renders idle frames, and the start element is evaluated with 0.0 instead of 1.0.
  scan->Does([](PPCContext&, u8*) {});  // the pending key stays zero
  // One answer is used up before the loop, the next three each allow a frame, and the 0 ends it:
  // three renders.
  pump_answers = {1, 1, 1, 1, 0};
  EXPECT_TRUE(Run());
  EXPECT_EQ(CountOf("render"), 3u);
  EXPECT_EQ(CountOf("float state"), 3u);
  EXPECT_EQ(evaluated_with, (std::vector<float>{0.0f}));
}

// A world that cannot be prepared: at the home key the session ends; at
// another key it is tried again, and a shutdown asked for at that moment
// ends the title.
TEST_F(RunGameSessionTest, AnUnpreparableWorldEndsTheSessionAtHomeOrTheTitleOnAShutdown) {
  // Replaces the real TakePreparedWorld with one that answers 0, a world that could not be
  // prepared.
  FakeFunction& take = Track(AddressOf(guest::app::routine::TakePreparedWorld), "take", 0);
  pump_answers = {1, 1, 1, 1, 1};
  EXPECT_TRUE(Run());
  // The pending key is the home key {7, 7} in this run, so the first failure ends the session
  // although the pump still answers 1. The normal end steps run, as the single "end saves" shows.
  EXPECT_EQ(take.calls().size(), 1u);
  EXPECT_EQ(CountOf("end saves"), 1u);

  // The second run ends the title and not just the session, so a kernel has to be there to record
  // it.
  auto created = qel::kernel::Kernel::Create(env.memory());
  ASSERT_TRUE(created);
  options = {{"first", "0"}};  // pending {1, 1}, not the home key
  order.clear();
  // The pump position and the call order start afresh, but the calls of take keep adding up: one
  // from the first run and two from this one make the 3 expected below.
  pumps = 0;
  pump_answers = {1, 1, 1, 1, 0};
  EXPECT_FALSE(Run());
  EXPECT_EQ(take.calls().size(), 3u);  // tried on two passes
  // Ending the title does not come back to the session's end steps, so the wait for the saves is
  // never reached.
  EXPECT_EQ(CountOf("end saves"), 0u);
  EXPECT_TRUE((*created)->GetTitleEnd().has_value());
}

TEST_F(RunGameSessionTest, AHandedOverWorldRunsWhenItsKeyIsThePendingOneAndIsDeleted) {
  options = {{"first", "1"}};  // pending {2, 2}
  std::vector<u32> worlds;
  // The first world carries the pending key {2, 2}, the second {3, 3}. Only the first may run, but
  // the session owns each world it takes and must delete both.
  for (const u32 key : {2u, 3u}) {
    const u32 world = ObjectWithTable(512);
    g.At<WorldKey>(world + kWorldKeyOffset) = WorldKey{key, key};
    Slot(world, kWorldSlotDelete, "delete world");
    worlds.push_back(world);
  }
  size_t taken = 0;
  FakeFunction& take = Track(AddressOf(guest::app::routine::TakePreparedWorld), "take", 0, [&](PPCContext& c, u8*) {
    // The two worlds are given out in turn, so the first take yields the matching key and the
    // second the other.
    c.r3.u64 = worlds[taken++ % 2];
  });
  FakeFunction& run = Track(AddressOf(guest::app::routine::UpdateSessionFrame), "world");
  pump_answers = {1, 1, 1, 0};
  EXPECT_TRUE(Run());
  EXPECT_EQ(take.calls().size(), 2u);
  // The keys are passed as addresses inside the session, not as copies, so PrepareWorld reads the
  // session's current pending and second key.
  EXPECT_EQ(take.calls()[0].r[0], session + offsetof(GameSession, pending_key));
  EXPECT_EQ(take.calls()[0].r[1], session + offsetof(GameSession, second_key));
  EXPECT_EQ(take.calls()[0].r[2], 0x101u);
  ASSERT_EQ(run.calls().size(), 1u);
  EXPECT_EQ(run.calls()[0].r[0], worlds[0]);
  EXPECT_EQ(CountOf("delete world"), 2u);
}

}  // namespace
}  // namespace corvale::guest::app
