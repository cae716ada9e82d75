// Running a world: the frame loop's call order, the world tick with its hook
// sites, the world start with and without networking, and the advance of
// the running cue sequences.
#include "guest/app/tests/world_test.h"
#include "guest/kit/hook_sites.h"

namespace corvale::guest::app {
namespace {

using Log = std::vector<std::string>;

class WorldFramesTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    Slot(world, kWorldSlotEnter, "world enter");
    Slot(world, kWorldSlotLeave, "world leave", 0, [this](PPCContext&, u8*) {
      run_mode_seen.push_back(g.Read<s32>(globals::kScriptRunMode));
    });
    // The frame worker is a static object: its table is written into it.
    worker_table = Zeroed(16);
    g.Write<u32>(globals::kFrameWorker, worker_table);
    for (u32 slot = 0; slot < 3; ++slot) {
      static const char* names[] = {"worker thread id", "worker 1", "worker 2"};
      FakeFunction& fake = env.AddFake(names[slot]).Does([this, slot](PPCContext& c, u8*) {
        order.push_back(names[slot]);
        c.r3.u64 = slot == 0 ? 0x77 : 0;
      });
      g.Write<u32>(worker_table + 4 * slot, fake.address());
    }
    context = Zeroed(98400);
    env.FakeAt(neighbour::kGetGlobalContext).Returns(context);
    g.Write<u32>(globals::kTicksPerFrame, 100);
  }
  u32 worker_table = 0;
  u32 context = 0;
  std::vector<s32> run_mode_seen;
};

// The world ends in its third loop pass: the priming frame, three passes with
// the device switched around the worker's slots, one closing present, then
// the end steps in their order.
TEST_F(WorldFramesTest, UpdateSessionFrameRunsThePrimingFrameTheLoopAndTheEndSteps) {
  int ticks = 0;
  Tracked(address::kBeginWorld, "begin");
  Tracked(address::kStepGameFlow, "flow");
  Tracked(address::kPostWorldTick, "post");
  Tracked(address::kWorldTick, "tick", 0, [&](PPCContext& c, u8*) {
    EXPECT_TRUE(Flags() & world_flag::kFramesRunning);
    EXPECT_EQ(g.Read<u32>(globals::kFrameWorker + 36), world);
    // The priming frame's answer is not used; the third loop pass ends.
    c.r3.u64 = ++ticks == 4 ? 0x100 : 1;
  });
  Tracked(neighbour::kPumpSystemEvents, "pump", 1);
  const u32 manager = Zeroed(300);
  g.Write<u32>(globals::kCineManagers, manager);
  Tracked(neighbour::kFindHeapForPointer, "find heap", 0x5000);
  Tracked(neighbour::kResetCineState, "reset cine", 0, [&](PPCContext&, u8*) {
    run_mode_seen.push_back(g.Read<s32>(globals::kScriptRunMode));
  });
  TrackAll({{neighbour::kFlagAllPadStates, "flag pads"},
            {neighbour::kSetRegisteredThreadId, "set thread id"},
            {neighbour::kSwitchDeviceState, "device"},
            {neighbour::kFrameEnd, "frame end"},
            {neighbour::kRenderAndPresentFrame, "present"},
            {neighbour::kLookupRegisteredAndNotify, "notify"},
            {neighbour::kReleaseServiceRequest, "release service"},
            {neighbour::kReleaseHeapObjectsA, "release A"},
            {neighbour::kReleaseHeapObjectsB, "release B"},
            {neighbour::kReleaseHeapObjectsC, "release C"},
            {neighbour::kPostFrameScriptOps, "post-frame ops"},
            {neighbour::kDrainPendingChain, "drain"},
            {neighbour::kDestroyGlobalManagers, "destroy managers"},
            {neighbour::kEndWorldSaveElements, "end save elements"},
            {neighbour::kFloatParamRecordInit, "float record"},
            {neighbour::kEvaluateFloatElement, "evaluate"},
            {neighbour::kEndWorldSession, "end session"},
            {neighbour::kBuildWorldChangeNotice, "change notice"},
            {neighbour::kLookupRegisteredAndCall, "registry call"},
            {neighbour::kEndWorldRegistryObjects, "end registry objects"},
            {neighbour::kUpdateThreeSlots, "three slots"},
            {neighbour::kSetWorldTimeScale, "time scale"},
            {neighbour::kResetCameraStacks, "reset camera stacks"},
            {neighbour::kEndWorldObjectRegistry, "end object registry"},
            {neighbour::kEndWorldEffects, "end effects"},
            {neighbour::kEndWorldMultiBaseElements, "end multi-base"},
            {neighbour::kEndWorldRenderObjects, "end render objects"}});
  FakeFunction& device = Fake(neighbour::kSwitchDeviceState);
  g.Write<u32>(context + 48, 9);
  g.Write<u32>(context + 98376, 9);
  SetFlags(world_flag::kFramesExtra | world_flag::kHeld);

  env.Call(address::kUpdateSessionFrame, world);

  const Log pass = {"pump", "flow", "device", "worker 1", "tick", "worker 2", "device", "post", "frame end"};
  Log expected = {"begin", "flag pads", "worker thread id", "set thread id", "flow", "tick", "post"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
  const Log end = {"present",         "pump",          "notify",           "release service",   "find heap",
                   "release A",       "release B",     "release C",        "post-frame ops",    "drain",
                   "reset cine",      "destroy managers", "end save elements", "float record",   "evaluate",
                   "end session",     "change notice", "registry call",    "end registry objects", "world leave",
                   "post-frame ops",  "drain",         "three slots",      "time scale",        "reset camera stacks",
                   "end object registry", "end effects", "end multi-base",  "end render objects"};
  expected.insert(expected.end(), end.begin(), end.end());
  EXPECT_EQ(order, expected);

  ASSERT_EQ(device.calls().size(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(device.calls()[i].r[0], i % 2) << i;
  EXPECT_EQ(run_mode_seen, (std::vector<s32>{0, 0})) << "lowered around the cine reset and the world's leave";
  EXPECT_EQ(g.Read<s32>(globals::kScriptRunMode), 1);
  EXPECT_EQ(Flags(), world_flag::kHeld) << "the running and extra masks are cleared";
  EXPECT_EQ(g.Read<u32>(globals::kFrameWorker + 36), 0u);
  EXPECT_EQ(g.Read<u32>(context + 48), 0u);
  EXPECT_EQ(g.Read<u32>(context + 98376), 0u);
  EXPECT_EQ(Fake(neighbour::kSetRegisteredThreadId).calls().at(0).r[0], 0x77u);
}

class WorldTickTest : public WorldFramesTest {
 protected:
  void SetUp() override {
    WorldFramesTest::SetUp();
    stacks = Zeroed(16);
    g.Write<u32>(globals::kCameraStacks, stacks);
    Tracked(neighbour::kIsCameraInControl, "camera in control", 0, [this](PPCContext& c, u8*) {
      c.r3.u64 = camera_holds;
    });
    TrackAll({{neighbour::kTickSpatialParameterClasses, "spatial"},
              {neighbour::kTickCountdown, "countdown"},
              {neighbour::kTickRenderObjects, "render objects"},
              {neighbour::kTickUnaryElements, "unary"},
              {address::kAdvanceCueSequences, "cues"},
              {neighbour::kWorldUpdatePieceA, "piece A"},
              {neighbour::kWorldUpdatePieceB, "piece B"},
              {neighbour::kReadCameraStacks, "camera reader"},
              {neighbour::kTickSaveElements, "save elements"},
              {neighbour::kCallRegistryIfSet, "registry hook"},
              {neighbour::kPrepareFrameTableRecord, "prepare frame tables"},
              {neighbour::kUpdateFrameTables, "frame tables"},
              {neighbour::kTickControllerElements, "controllers"},
              {neighbour::kWorldInputStep, "input step"}});
    g.Write<u32>(globals::kWorldTimeStep, 30);
    g.Write<u32>(globals::kWorldTimeTotal, 1000);
    seen_world_tick.clear();
    seen_game_state.clear();
    old_tick = SetHookSiteRoutine(HookSiteName::kWorldTick, [](PPCContext&, u8*, u64* value) {
      seen_world_tick.push_back(*value);
      *value = 7;
    });
    old_state = SetHookSiteRoutine(HookSiteName::kGameState,
                                   [](PPCContext&, u8*, u64* value) { seen_game_state.push_back(*value); });
  }
  void TearDown() override {
    SetHookSiteRoutine(HookSiteName::kWorldTick, old_tick);
    SetHookSiteRoutine(HookSiteName::kGameState, old_state);
  }
  u32 stacks = 0;
  u64 camera_holds = 0;
  HookSiteRoutine old_tick = nullptr;
  HookSiteRoutine old_state = nullptr;
  static inline std::vector<u64> seen_world_tick;
  static inline std::vector<u64> seen_game_state;
};

// A held world adds nothing to the total and runs none of the update pieces,
// but still the camera reader, the frame tables and the input step; the
// game-state site sees what the world-tick site left.
TEST_F(WorldTickTest, AHeldWorldSkipsTheUpdatePiecesOnly) {
  const Log always = {"camera reader", "save elements", "prepare frame tables", "frame tables", "controllers",
                      "input step"};
  struct Case {
    u32 flags;
    u64 camera;
    bool held;
  };
  for (const Case& c : {Case{0, 0, false}, Case{world_flag::kHeld, 0, true}, Case{0, 1, true}}) {
    order.clear();
    seen_world_tick.clear();
    seen_game_state.clear();
    SetFlags(c.flags);
    camera_holds = c.camera;
    const u32 total = g.Read<u32>(globals::kWorldTimeTotal);
    EXPECT_EQ(env.Call<u32>(address::kWorldTick, world, 100u), 1u);
    Log expected;
    if (!(c.flags & world_flag::kHeld)) expected.push_back("camera in control");
    if (!c.held) {
      for (const char* piece : {"spatial", "countdown", "render objects", "unary", "cues", "piece A", "piece B"}) {
        expected.push_back(piece);
      }
    }
    expected.insert(expected.end(), always.begin(), always.end());
    EXPECT_EQ(order, expected) << c.flags << " " << c.camera;
    EXPECT_EQ(g.Read<u32>(globals::kWorldTimeTotal), total + (c.held ? 0 : 30));
    EXPECT_EQ(seen_world_tick, (std::vector<u64>{c.held ? 1u : 0u}));
    EXPECT_EQ(seen_game_state, (std::vector<u64>{7}));
    EXPECT_EQ(Fake(neighbour::kReadCameraStacks).calls().back().r[2], c.held ? 1u : 0u);
  }
  EXPECT_EQ(Fake(address::kAdvanceCueSequences).calls().at(0).r[0], 30u) << "the world time step";
  EXPECT_EQ(Fake(neighbour::kUpdateFrameTables).calls().at(0).r[0], 100u) << "the frame time step";
}

TEST_F(WorldTickTest, TheTickReportsTheEndOfPlayUnlessTheWorldIsHeldAndCallsTheRegistryHookOnFlag8) {
  struct Case {
    u32 flags;
    u32 result;
  };
  for (const Case& c : {Case{world_flag::kEnded, 0}, Case{world_flag::kEnded | world_flag::kHeld, 1},
                        Case{world_flag::kHeld, 1}}) {
    SetFlags(c.flags);
    EXPECT_EQ(env.Call<u32>(address::kWorldTick, world, 100u), c.result) << c.flags;
  }
  EXPECT_EQ(CountOf("registry hook"), 0u);
  g.Write<u32>(globals::kNetModeWord, 0x08);
  env.Call<u32>(address::kWorldTick, world, 100u);
  EXPECT_EQ(CountOf("registry hook"), 1u);
}

TEST_F(WorldTickTest, TheFlowStepSavesOrRestoresOnlyWhenNeitherHeldNorInCamera) {
  TrackAll({{neighbour::kQueryInputGate, "input gate"},
            {neighbour::kUpdateInput, "input"},
            {neighbour::kUpdateSaveFloatState, "save floats"},
            {neighbour::kUpdateRegisteredFloatState, "registered floats"},
            {neighbour::kApplyPendingModeChange, "mode change"},
            {address::kFinishModeChange, "finish mode change"},
            {neighbour::kRunTransition, "transition"},
            {address::kApplyPendingChange, "apply change"},
            {neighbour::kSaveGameStateSnapshot, "save"},
            {neighbour::kRestoreGameStateSnapshot, "restore"}});
  u64 gate = 0;
  Tracked(neighbour::kIsGlobalStateFlagSetB, "gate", 0, [&](PPCContext& c, u8*) { c.r3.u64 = gate; });
  const u32 block_word = session + static_cast<u32>(offsetof(GameSession, save_block)) + 48;
  struct Case {
    u32 block;
    u32 flags;
    u64 camera;
    const char* runs;
  };
  for (const Case& c : {Case{0x1, 0, 0, "save"}, Case{0x3, 0, 0, "save"}, Case{0x2, 0, 0, "restore"},
                        Case{0x1, world_flag::kHeld, 0, ""}, Case{0x2, 0, 1, ""}, Case{0x4, 0, 0, ""}}) {
    order.clear();
    g.Write<u32>(block_word, c.block);
    SetFlags(c.flags);
    camera_holds = c.camera;
    env.Call(address::kStepGameFlow, world, 100u);
    Log expected = {"input gate", "gate", "input", "save floats", "registered floats", "input step",
                    "mode change", "finish mode change", "transition", "apply change"};
    if (!(c.flags & world_flag::kHeld)) expected.push_back("camera in control");
    if (*c.runs) expected.push_back(c.runs);
    EXPECT_EQ(order, expected) << c.block << " " << c.flags;
  }
  EXPECT_EQ(Fake(neighbour::kSaveGameStateSnapshot).calls().at(0).r[0], block_word - 48);
  EXPECT_EQ(Fake(neighbour::kUpdateInput).calls().back().r[2], 1u) << "the gate test failed";
  gate = 1;
  env.Call(address::kStepGameFlow, world, 100u);
  EXPECT_EQ(Fake(neighbour::kUpdateInput).calls().back().r[0], 100u);
  EXPECT_EQ(Fake(neighbour::kUpdateInput).calls().back().r[1], 1u);
  EXPECT_EQ(Fake(neighbour::kUpdateInput).calls().back().r[2], 0u);
  // Without a session there is no save block: nothing is saved.
  g.Write<u32>(globals::kCurrentSession, 0);
  order.clear();
  env.Call(address::kStepGameFlow, world, 100u);
  EXPECT_EQ(CountOf("save") + CountOf("restore"), 0u);
}

class BeginWorldTest : public WorldFramesTest {
 protected:
  void SetUp() override {
    WorldFramesTest::SetUp();
    TrackAll({{neighbour::kSeedRandom, "seed"},
              {neighbour::kEnterWorldScriptOps, "enter ops"},
              {neighbour::kEnterWorldCameraStack, "camera stack"},
              {neighbour::kPackMessageForGlobalEntry, "pack for peer"},
              {neighbour::kLookupRegisteredAndCall, "registry call"},
              {neighbour::kFloatParamRecordInit, "float record"},
              {neighbour::kEvaluateFloatElement, "evaluate"},
              {neighbour::kInitFloatParamFromObject, "release wait"},
              {neighbour::kEnterWorldUnaryElements, "enter unary"},
              {address::kApplyLaunchWorldKey, "launch key"},
              {neighbour::kResetIndexTable, "reset index"},
              {neighbour::kStartSaveBlockInWorld, "start save block"},
              {neighbour::kEnterWorldScriptOpsB, "enter ops B"},
              {neighbour::kApplyPendingModeChange, "mode change"},
              {address::kFinishModeChange, "finish mode change"},
              {neighbour::kRunTransition, "transition"},
              {address::kApplyPendingChange, "apply change"},
              {address::kProcessRequests, "process"}});
    Tracked(neighbour::kBuildStateQuery, "state query", 0, [](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
    Tracked(address::kRunWaitFrame[4], "wait E", 0, [this](PPCContext&, u8*) {
      EXPECT_TRUE(Flags() & world_flag::kEntryWait);
    });
    // Camera stacks 1 and 3 are in the world.
    stacks = Zeroed(5 * 18912);
    g.Write<u32>(globals::kCameraStacks, stacks);
    g.Write<u8>(stacks + 18912 + 18897, 1);
    g.Write<u8>(stacks + 3 * 18912 + 18897, 1);
    g.At<GlobalStateObject>(world).camera_word = 0xCA;
    // The vector (3, 4, 12, 99): length 13 from its first three components.
    for (u32 i = 0; i < 4; ++i) {
      const float v[] = {3, 4, 12, 99};
      g.At<GlobalStateObject>(world).vector[i] = std::bit_cast<u32>(v[i]);
    }
  }
  u32 stacks = 0;
};

TEST_F(BeginWorldTest, ALocalWorldRunsNoEntryWaitAndEndsEarlyWhenItsPlayHasEnded) {
  const Log first = {"enter ops", "world enter", "camera stack", "camera stack"};
  const Log second = {"enter unary", "float record", "evaluate", "launch key", "float record", "evaluate",
                      "reset index", "enter ops B", "mode change", "finish mode change", "transition",
                      "apply change", "process"};
  env.Call(address::kBeginWorld, world);
  Log expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(order, expected);
  EXPECT_FLOAT_EQ(g.Read<float>(context + 24), 13.0f);
  const auto& stack_calls = Fake(neighbour::kEnterWorldCameraStack).calls();
  EXPECT_EQ(stack_calls[0].r[0], stacks + 18912 + 16);
  EXPECT_EQ(stack_calls[1].r[0], stacks + 3 * 18912 + 16);
  EXPECT_EQ(stack_calls[0].r[1], 0xCAu);
  EXPECT_EQ(Fake(neighbour::kEnterWorldScriptOpsB).calls()[0].r[0], 1u);

  order.clear();
  SetFlags(world_flag::kEnded);
  g.Write<u32>(globals::kNetModeWord, 0x08);
  env.Call(address::kBeginWorld, world);
  Log ended = {"seed"};
  ended.insert(ended.end(), first.begin(), first.end());
  EXPECT_EQ(order, ended);
}

TEST_F(BeginWorldTest, ANetworkedWorldSendsItsNoticesAroundTheEntryWait) {
  struct Case {
    u32 net;
    Log notices;
  };
  const Case cases[] = {
      {0x1, {"registry call", "float record", "evaluate", "wait E", "release wait"}},
      {0x3, {"state query", "pack for peer", "float record", "evaluate", "wait E", "release wait"}},
      {0x5, {"registry call", "float record", "evaluate", "wait E", "state query", "registry call", "release wait"}},
  };
  for (const Case& c : cases) {
    order.clear();
    SetFlags(world_flag::kEnded);
    g.Write<u32>(globals::kNetModeWord, c.net);
    env.Call(address::kBeginWorld, world);
    Log expected = {"enter ops", "world enter", "camera stack", "camera stack"};
    expected.insert(expected.end(), c.notices.begin(), c.notices.end());
    EXPECT_EQ(order, expected) << c.net;
    EXPECT_FALSE(Flags() & world_flag::kEntryWait);
  }
  EXPECT_EQ(Fake(neighbour::kEvaluateFloatElement).calls()[0].r[0], session + 1080);
}

TEST_F(BeginWorldTest, ALoadedSaveBlockStartsInTheWorldInsteadOfTheLaunchKey) {
  const u32 block = session + static_cast<u32>(offsetof(GameSession, save_block));
  g.Write<u32>(block + 48, 0x04);
  env.Call(address::kBeginWorld, world);
  EXPECT_EQ(CountOf("launch key"), 0u);
  EXPECT_EQ(CountOf("reset index"), 0u);
  ASSERT_EQ(CountOf("start save block"), 1u);
  EXPECT_EQ(Fake(neighbour::kStartSaveBlockInWorld).calls()[0].r[0], block);
  EXPECT_EQ(Fake(neighbour::kEnterWorldScriptOpsB).calls()[0].r[0], 0u);
  // The session's start element is evaluated with the unit value.
  env.PutTitle<float>(title::kUnitValue, 1.0f);
  env.Call(address::kBeginWorld, world);
  EXPECT_EQ(Fake(neighbour::kFloatParamRecordInit).calls().back().f[0], 1.0);
}

// The running sequences are copied first, so one that leaves the ring while
// it advances does not stop the others; the copy has no fixed room.
TEST_F(WorldFramesTest, AllRunningCueSequencesAdvanceEvenWhenOneLeavesTheRing) {
  constexpr u32 kCount = 200;
  std::vector<u32> sequences;
  for (u32 i = 0; i < kCount; ++i) sequences.push_back(Zeroed(96));
  for (u32 i = 0; i < kCount; ++i) g.Write<u32>(sequences[i] + 84, sequences[(i + 1) % kCount]);
  g.Write<u32>(globals::kCueSequenceRing, sequences[0]);
  std::vector<u32> advanced;
  Tracked(neighbour::kCueSequenceAdvance, "advance", 0, [&](PPCContext& c, u8*) {
    advanced.push_back(c.r3.u32);
    EXPECT_EQ(c.r4.u32, 30u);
    if (c.r3.u32 == sequences[5]) {  // leaves the ring
      g.Write<u32>(sequences[4] + 84, sequences[6]);
      g.Write<u32>(sequences[5] + 84, 0);
    }
  });
  Tracked(neighbour::kCueFollowUp, "follow-up");
  env.Call(address::kAdvanceCueSequences, 30u);
  EXPECT_EQ(advanced, sequences);
  EXPECT_EQ(order.back(), "follow-up");

  // A ring whose links never come back to its head ends at the repeat.
  advanced.clear();
  g.Write<u32>(sequences[2] + 84, sequences[1]);
  env.Call(address::kAdvanceCueSequences, 30u);
  EXPECT_EQ(advanced, (std::vector<u32>{sequences[0], sequences[1], sequences[2]}));
  g.Write<u32>(globals::kCueSequenceRing, 0);
  advanced.clear();
  env.Call(address::kAdvanceCueSequences, 30u);
  EXPECT_TRUE(advanced.empty());
  EXPECT_EQ(CountOf("follow-up"), 3u);
}

TEST_F(WorldFramesTest, ThePostTickStepKeepsTheSlotsStillDuringASkip) {
  TrackAll({{address::kWaitSkippableCinematic, "cinematic"},
            {neighbour::kPostFrameScriptOps, "post-frame ops"},
            {neighbour::kDrainPendingChain, "drain"},
            {neighbour::kUpdateThreeSlots, "three slots"},
            {neighbour::kUpdateActiveCameraStacks, "camera stacks"}});
  g.At<GlobalStateObject>(world).three_slots = 0x3030;
  env.Call(address::kPostWorldTick, world);
  EXPECT_EQ(order, (Log{"cinematic", "post-frame ops", "drain", "three slots", "camera stacks"}));
  EXPECT_EQ(Fake(neighbour::kUpdateThreeSlots).calls()[0].r[0], 0x3030u);
  order.clear();
  SetFlags(world_flag::kSkipping);
  env.Call(address::kPostWorldTick, world);
  EXPECT_EQ(order, (Log{"cinematic", "post-frame ops", "drain"}));
}

}  // namespace
}  // namespace corvale::guest::app
