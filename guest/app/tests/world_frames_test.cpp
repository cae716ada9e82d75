// Running a world: the frame loop's call order, the world tick with its hook
// sites, the world start with and without networking, and the advance of
// the running cue sequences.
#include "guest/app/tests/world_test.h"
#include "guest/kit/hook_sites.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "guest/script/title_data.h"
#include "guest/world/routines.h"

namespace corvale::guest::app {
namespace {

using Log = std::vector<std::string>;

// Fixture for the tests that run a whole frame or world step. It stands fakes in for the world's
// enter and leave slots, the frame worker's table and the global context, and the routine under
// test is then called at its address. The fakes append their labels to order, so a test compares
// the call sequence as a list of strings. The labels are this file's own wording: changing one
// means changing it in the expected lists too.
class WorldFramesTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    Slot(world, kWorldSlotEnter, "world enter");
    // The leave slot notes the script run mode at the moment it is called, because the value is
    // different again by the time the frame routine returns.
    Slot(world, kWorldSlotLeave, "world leave", 0, [this](PPCContext&, u8*) {
      run_mode_seen.push_back(g.Read<s32>(guest::core::title::kScriptRunMode));
    });
    // The frame worker is a static object: its table is written into it.
    worker_table = Zeroed(16);
    // The worker's first word points to a table of function addresses, one word per slot: slot 0
    // at +0, slot 1 at +4 and slot 2 at +8.
    g.Write<u32>(guest::app::title::kFrameWorker, worker_table);
    for (u32 slot = 0; slot < 3; ++slot) {
      // The names are static so that the fakes can use them after this loop has ended; the lambda
      // captures the slot number but not the array.
      static const char* names[] = {"worker thread id", "worker 1", "worker 2"};
      FakeFunction& fake = env.AddFake(names[slot]).Does([this, slot](PPCContext& c, u8*) {
        order.push_back(names[slot]);
        // Slot 0 answers with a recognisable thread id, 0x77, which the frame test later expects
        // as the argument of SetRegisteredThreadId. The other two slots answer 0.
        c.r3.u64 = slot == 0 ? 0x77 : 0;
      });
      g.Write<u32>(worker_table + 4 * slot, fake.address());
    }
    // The block has to reach past the word at +98376, which the frame test fills and expects to be
    // cleared.
    context = Zeroed(98400);
    env.FakeAt(AddressOf(guest::objects::routine::GetGlobalContext)).Returns(context);
    g.Write<u32>(guest::core::title::kTicksPerFrame, 100);
  }
  u32 worker_table = 0;
  u32 context = 0;
  // Filled by the world's leave slot and, in the frame test, by the cine reset as well, so the
  // entries stand in the order in which those two steps ran.
  std::vector<s32> run_mode_seen;
};

// The world ends in its third loop pass: the priming frame, three passes with
// the device switched around the worker's slots, one closing present, then
// the end steps in their order.
TEST_F(WorldFramesTest, UpdateSessionFrameRunsThePrimingFrameTheLoopAndTheEndSteps) {
  // Counts the priming tick as well: calls 1 to 4 are the priming frame and loop passes one to
  // three.
  int ticks = 0;
  Tracked(AddressOf(guest::app::routine::BeginWorld), "begin");
  Tracked(AddressOf(guest::app::routine::StepGameFlow), "flow");
  Tracked(AddressOf(guest::app::routine::PostWorldTick), "post");
  // The ending answer is 0x100, not 0: as a whole word it is nonzero, but its low byte is 0. The
  // loop ends on it only if the routine tests the low byte of the result, which is how a one-byte
  // boolean comes back in r3.
  Tracked(AddressOf(guest::app::routine::WorldTick), "tick", 0, [&](PPCContext& c, u8*) {
    EXPECT_TRUE(Flags() & world_flag::kFramesRunning);
    // While frames run, the worker holds the world at +36; after the call the same word must be 0
    // again.
    EXPECT_EQ(g.Read<u32>(guest::app::title::kFrameWorker + 36), world);
    // The priming frame's answer is not used; the third loop pass ends.
    c.r3.u64 = ++ticks == 4 ? 0x100 : 1;
  });
  // The pump gives the same answer each time, so it is the tick's answer that makes the third pass
  // the last.
  Tracked(AddressOf(guest::core::routine::PumpSystemEvents), "pump", 1);
  const u32 manager = Zeroed(300);
  g.Write<u32>(guest::core::title::kCineManagers, manager);
  Tracked(AddressOf(guest::core::routine::FindHeapForPointer), "find heap", 0x5000);
  // Reads the run mode from inside the cine reset. It shares run_mode_seen with the leave slot,
  // and since the reset comes first, the first entry is from here and the second from the leave.
  Tracked(AddressOf(guest::script::routine::DestroyCineManager), "reset cine", 0, [&](PPCContext&, u8*) {
    run_mode_seen.push_back(g.Read<s32>(guest::core::title::kScriptRunMode));
  });
  TrackAll({{AddressOf(guest::input::routine::FlagAllPadStates), "flag pads"},
            {AddressOf(guest::objects::routine::SetRegisteredThreadId), "set thread id"},
            {AddressOf(guest::platform::routine::SetDeviceThreadOwnership), "device"},
            {AddressOf(guest::platform::routine::FrameEnd), "frame end"},
            {AddressOf(guest::render::routine::PresentClearedFrames), "present"},
            {AddressOf(guest::script::routine::ReleaseRegistryIfActive), "notify"},
            {AddressOf(guest::script::routine::ClearOwnedObjects), "release service"},
            {AddressOf(guest::script::routine::KillContainerObjects), "release A"},
            {AddressOf(guest::script::routine::ReleaseHeapElements), "release B"},
            {AddressOf(guest::world::routine::ReleaseHeapObjectsC), "release C"},
            {AddressOf(guest::script::routine::PrepareOwnedObjectsRead), "post-frame ops"},
            {AddressOf(guest::script::routine::DrainPendingChain), "drain"},
            {AddressOf(guest::script::routine::DestroyGlobalManagers), "destroy managers"},
            {AddressOf(guest::script::routine::ClearAttachments), "clear attachments"},
            {AddressOf(guest::script::routine::FloatParamRecordInit), "float record"},
            {AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate"},
            {AddressOf(guest::script::routine::RunStorageElement), "end session"},
            {AddressOf(guest::script::routine::RefreshSessionStateRecord), "change notice"},
            {AddressOf(guest::script::routine::LookupRegisteredAndCall), "registry call"},
            {AddressOf(guest::script::routine::ChangeEntryFlags), "end registry objects"},
            {AddressOf(guest::input::routine::UpdateThreeSlots), "three slots"},
            {AddressOf(guest::script::routine::SetTimeStep), "time scale"},
            {AddressOf(guest::script::routine::ResetCameraStacks), "reset camera stacks"},
            {AddressOf(guest::world::routine::EndWorldObjectRegistry), "end object registry"},
            {AddressOf(guest::effects::routine::EndWorldEffects), "end effects"},
            {AddressOf(guest::script::routine::BroadcastFrameNotice), "end multi-base"},
            {AddressOf(guest::render::routine::SurfaceCacheReleaseAll), "end render objects"}});
  // Kept as a reference so that the arguments of the calls can be checked after the run; the order
  // log holds labels alone.
  FakeFunction& device = Fake(AddressOf(guest::platform::routine::SetDeviceThreadOwnership));
  // The two context words start at 9 so that their clearing to 0 shows; a block fresh from Zeroed
  // would pass without any write.
  g.Write<u32>(context + 48, 9);
  g.Write<u32>(context + 98376, 9);
  // One flag that the end steps must clear and one that they must leave alone go in together, so
  // the final flag check covers both directions.
  SetFlags(world_flag::kFramesExtra | world_flag::kHeld);

  env.Call(AddressOf(guest::app::routine::UpdateSessionFrame), world);

  // The two device calls enclose worker slots 1 and 2, and those enclose the tick. The post step
  // and the frame end come after the device has been switched back.
  const Log pass = {"pump", "flow", "device", "worker 1", "tick", "worker 2", "device", "post", "frame end"};
  // The priming frame has no pump, device switch, worker slot 1 or 2, or frame end of its own. The
  // thread id is fetched from the worker before it is registered, and both happen ahead of the
  // first flow step.
  Log expected = {"begin", "flag pads", "worker thread id", "set thread id", "flow", "tick", "post"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
  // The pair "post-frame ops" and "drain" is expected twice, once before the managers are
  // destroyed and once after the world's leave. In full the log has 7 priming entries, 3 times 9
  // for the passes and 29 end steps, 63 in all.
  const Log end = {"present",         "pump",          "notify",           "release service",   "find heap",
                   "release A",       "release B",     "release C",        "post-frame ops",    "drain",
                   "reset cine",      "destroy managers", "clear attachments", "float record",   "evaluate",
                   "end session",     "change notice", "registry call",    "end registry objects", "world leave",
                   "post-frame ops",  "drain",         "three slots",      "time scale",        "reset camera stacks",
                   "end object registry", "end effects", "end multi-base",  "end render objects"};
  expected.insert(expected.end(), end.begin(), end.end());
  EXPECT_EQ(order, expected);

  // Two switches in each of three passes make six. The size is asserted because the loop below
  // indexes the calls.
  ASSERT_EQ(device.calls().size(), 6u);
  // The argument alternates 0, 1, 0, 1, 0, 1: 0 for the switch before worker slot 1 and 1 for the
  // switch after worker slot 2.
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(device.calls()[i].r[0], i % 2) << i;
  EXPECT_EQ(run_mode_seen, (std::vector<s32>{0, 0})) << "lowered around the cine reset and the world's leave";
  // The mode is 0 during both recorded steps, yet must stand at 1 when the routine returns.
  EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 1);
  EXPECT_EQ(Flags(), world_flag::kHeld) << "the running and extra masks are cleared";
  EXPECT_EQ(g.Read<u32>(guest::app::title::kFrameWorker + 36), 0u);
  EXPECT_EQ(g.Read<u32>(context + 48), 0u);
  EXPECT_EQ(g.Read<u32>(context + 98376), 0u);
  EXPECT_EQ(Fake(AddressOf(guest::objects::routine::SetRegisteredThreadId)).calls().at(0).r[0], 0x77u);
  // The save-data elements' end step restarts the global holder's attached
  // hosts (no camera-stack object here) and deletes its owned objects.
  const auto& cleared = Fake(AddressOf(guest::script::routine::ClearAttachments)).calls();
  ASSERT_EQ(cleared.size(), 1u);
  EXPECT_EQ(cleared[0].r[0], guest::core::title::kWaitScreenSource);
  EXPECT_EQ(cleared[0].r[1], 1u);
}

// Adds fakes for the callees of WorldTick and replaces the routines at two hook sites, so a test
// can see which pieces ran and which values passed through the sites. The flow step's tests build
// on it too, since that step also asks whether the camera is in control and runs the input step.
class WorldTickTest : public WorldFramesTest {
 protected:
  void SetUp() override {
    WorldFramesTest::SetUp();
    stacks = Zeroed(16);
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    // The answer is read from the fixture when the fake runs, so a test can change camera_holds
    // between calls without installing the fake again.
    Tracked(AddressOf(guest::script::routine::IsAutoCameraAllowed), "camera in control", 0, [this](PPCContext& c, u8*) {
      c.r3.u64 = camera_holds;
    });
    TrackAll({{AddressOf(guest::render::routine::TickSpatialParameterClasses), "spatial"},
              {AddressOf(guest::objects::routine::TickCountdown), "countdown"},
              {AddressOf(guest::render::routine::TickRenderObjects), "render objects"},
              {AddressOf(guest::script::routine::TickRunningTimedElements), "unary"},
              {AddressOf(guest::app::routine::AdvanceCueSequences), "cues"},
              {AddressOf(guest::script::routine::RunWorldObjectPasses), "piece A"},
              {AddressOf(guest::script::routine::UpdatePlayerSlots), "piece B"},
              {AddressOf(guest::script::routine::RunCameraStackPass), "camera reader"},
              {AddressOf(guest::script::routine::ProcessPendingObjects), "save elements"},
              {AddressOf(guest::script::routine::CallRegistryIfSet), "registry hook"},
              {AddressOf(guest::script::routine::CollectActiveCameraRecords), "prepare frame tables"},
              {AddressOf(guest::render::routine::UpdateFrameTables), "frame tables"},
              {AddressOf(guest::input::routine::TickControllerElements), "controllers"},
              {AddressOf(guest::input::routine::WorldTickInputStep), "input step"}});
    // The world's time step, 30, differs from the frame's time step, 100, which the tests pass in.
    // A piece that is handed the wrong one of the two therefore shows up in its argument.
    g.Write<u32>(guest::core::title::kWorldTimeStep, 30);
    g.Write<u32>(guest::app::title::kWorldTimeTotal, 1000);
    // The vectors are static and outlive a single test, so values left by an earlier one have to
    // be dropped here.
    seen_world_tick.clear();
    seen_game_state.clear();
    // The site hands over a pointer to its value, so a routine can change it as well as read it.
    // This one notes the value and leaves 7 behind, a number that neither the held state (0 or 1)
    // nor the time steps produce. The routine it displaces is kept for TearDown.
    old_tick = SetHookSiteRoutine(HookSiteName::kWorldTick, [](PPCContext&, u8*, u64* value) {
      seen_world_tick.push_back(*value);
      *value = 7;
    });
    old_state = SetHookSiteRoutine(HookSiteName::kGameState,
                                   [](PPCContext&, u8*, u64* value) { seen_game_state.push_back(*value); });
  }
  // The site routines are not part of the fixture object, so the previous ones are put back;
  // otherwise a later test would still run these lambdas.
  void TearDown() override {
    SetHookSiteRoutine(HookSiteName::kWorldTick, old_tick);
    SetHookSiteRoutine(HookSiteName::kGameState, old_state);
  }
  // The flow step's callees after its first step, tracked.
  void TrackFlowStepCallees() {
    TrackAll({{AddressOf(guest::input::routine::UpdateInput), "input"},
              {AddressOf(guest::script::routine::UpdateSaveFloatState), "save floats"},
              {AddressOf(guest::script::routine::UpdateRegisteredFloatState), "registered floats"},
              {AddressOf(guest::script::routine::StepChildTransition), "mode change"},
              {AddressOf(guest::app::routine::FinishModeChange), "finish mode change"},
              {AddressOf(guest::script::routine::ProcessPendingTransition), "transition"},
              {AddressOf(guest::app::routine::ApplyPendingChange), "apply change"},
              {AddressOf(guest::app::routine::SaveGameStateSnapshot), "save"},
              {AddressOf(guest::app::routine::RestoreGameStateSnapshot), "restore"}});
  }
  // placeholder
  u32 stacks = 0;
  // What the faked camera query answers; nonzero makes the camera hold the world.
  u64 camera_holds = 0;
  HookSiteRoutine old_tick = nullptr;
  HookSiteRoutine old_state = nullptr;
  // The site routines are lambdas without captures and cannot reach the fixture object, so what
  // they see goes into static members.
  static inline std::vector<u64> seen_world_tick;
  static inline std::vector<u64> seen_game_state;
};

// A held world adds nothing to the total and runs none of the update pieces,
// but still the camera reader, the frame tables and the input step; the
// game-state site sees what the world-tick site left.
TEST_F(WorldTickTest, AHeldWorldSkipsTheUpdatePiecesOnly) {
  // These steps run in all three cases below, after the update pieces where those run.
  const Log always = {"camera reader", "save elements", "prepare frame tables", "frame tables", "controllers",
                      "input step"};
  struct Case {
    u32 flags;
    u64 camera;
    bool held;
  };
  // A world counts as held either through its flag or through the camera's answer. The cases are
  // neither, the flag alone and the camera alone.
  for (const Case& c : {Case{0, 0, false}, Case{world_flag::kHeld, 0, true}, Case{0, 1, true}}) {
    order.clear();
    seen_world_tick.clear();
    seen_game_state.clear();
    SetFlags(c.flags);
    camera_holds = c.camera;
    // The total is read anew for each case because it carries over: the first case takes it from
    // 1000 to 1030, and the two held cases leave it at 1030.
    const u32 total = g.Read<u32>(guest::app::title::kWorldTimeTotal);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::WorldTick), world, 100u), 1u);
    Log expected;
    // The camera is not asked once the flag already holds the world, so its label is missing in
    // that case.
    if (!(c.flags & world_flag::kHeld)) expected.push_back("camera in control");
    if (!c.held) {
      for (const char* piece : {"spatial", "countdown", "render objects", "unary", "cues", "piece A", "piece B"}) {
        expected.push_back(piece);
      }
    }
    expected.insert(expected.end(), always.begin(), always.end());
    EXPECT_EQ(order, expected) << c.flags << " " << c.camera;
    EXPECT_EQ(g.Read<u32>(guest::app::title::kWorldTimeTotal), total + (c.held ? 0 : 30));
    // The site receives the held state as 0 or 1. The 7 its routine leaves reaches the game-state
    // site, but does not decide what runs: in the first case the update pieces still run and the
    // total still grows by 30.
    EXPECT_EQ(seen_world_tick, (std::vector<u64>{c.held ? 1u : 0u}));
    EXPECT_EQ(seen_game_state, (std::vector<u64>{7}));
    // The camera reader runs either way and learns the held state through its third argument.
    EXPECT_EQ(Fake(AddressOf(guest::script::routine::RunCameraStackPass)).calls().back().r[2], c.held ? 1u : 0u);
  }
  EXPECT_EQ(Fake(AddressOf(guest::app::routine::AdvanceCueSequences)).calls().at(0).r[0], 30u) << "the world time step";
  EXPECT_EQ(Fake(AddressOf(guest::render::routine::UpdateFrameTables)).calls().at(0).r[0], 100u) << "the frame time step";
}

// The tick answers 0 when the ended flag stands alone. With the held flag also set it answers 1,
// so a held world is not reported as over. Flag 8 is the bit 0x08 of the net mode word.
TEST_F(WorldTickTest, TheTickReportsTheEndOfPlayUnlessTheWorldIsHeldAndCallsTheRegistryHookOnFlag8) {
  struct Case {
    u32 flags;
    u32 result;
  };
  for (const Case& c : {Case{world_flag::kEnded, 0}, Case{world_flag::kEnded | world_flag::kHeld, 1},
                        Case{world_flag::kHeld, 1}}) {
    SetFlags(c.flags);
    EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::WorldTick), world, 100u), c.result) << c.flags;
  }
  EXPECT_EQ(CountOf("registry hook"), 0u);
  // The held flag from the last case is still set, so this also shows that the registry hook runs
  // in a held world. The log is not cleared between calls: it counts 0 after three ticks and 1
  // after the fourth.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x08);
  env.Call<u32>(AddressOf(guest::app::routine::WorldTick), world, 100u);
  EXPECT_EQ(CountOf("registry hook"), 1u);
}

TEST_F(WorldTickTest, TheFlowStepSavesOrRestoresOnlyWhenNeitherHeldNorInCamera) {
  TrackFlowStepCallees();
  // The replay is faked here and left out of TrackFlowStepCallees, so that the replay test can
  // share that list and still run the routine itself.
  Tracked(AddressOf(guest::script::routine::ReplayDeferredEvents), "deferred events");
  // The gate's answer is captured by reference and is changed to 1 further down.
  u64 gate = 0;
  Tracked(AddressOf(guest::script::routine::IsGlobalStateFlagSetB), "gate", 0, [&](PPCContext& c, u8*) { c.r3.u64 = gate; });
  // The request bits lie in the word at +48 of the session's save block.
  const u32 block_word = session + static_cast<u32>(offsetof(GameSession, save_block)) + 48;
  struct Case {
    u32 block;
    u32 flags;
    u64 camera;
    const char* runs;
  };
  // Bit 0x1 asks for a save and bit 0x2 for a restore. With both set, 0x3, the save wins and no
  // restore follows. A held world or a camera in control suppresses either request, and 0x4 alone
  // asks for neither.
  for (const Case& c : {Case{0x1, 0, 0, "save"}, Case{0x3, 0, 0, "save"}, Case{0x2, 0, 0, "restore"},
                        Case{0x1, world_flag::kHeld, 0, ""}, Case{0x2, 0, 1, ""}, Case{0x4, 0, 0, ""}}) {
    order.clear();
    g.Write<u32>(block_word, c.block);
    SetFlags(c.flags);
    camera_holds = c.camera;
    env.Call(AddressOf(guest::app::routine::StepGameFlow), world, 100u);
    // These ten steps run whatever the request and the held state are; the choice between save and
    // restore comes after them.
    Log expected = {"deferred events", "gate", "input", "save floats", "registered floats", "input step",
                    "mode change", "finish mode change", "transition", "apply change"};
    if (!(c.flags & world_flag::kHeld)) expected.push_back("camera in control");
    if (*c.runs) expected.push_back(c.runs);
    EXPECT_EQ(order, expected) << c.block << " " << c.flags;
  }
  // The save is given the start of the block, not the address of the request word at +48.
  EXPECT_EQ(Fake(AddressOf(guest::app::routine::SaveGameStateSnapshot)).calls().at(0).r[0], block_word - 48);
  EXPECT_EQ(Fake(AddressOf(guest::input::routine::UpdateInput)).calls().back().r[2], 1u) << "the gate test failed";
  // The third input argument is the gate's answer inverted: 1 while the gate answers 0, and 0 once
  // it answers 1. The first argument is the frame's time step, passed through unchanged.
  gate = 1;
  env.Call(AddressOf(guest::app::routine::StepGameFlow), world, 100u);
  EXPECT_EQ(Fake(AddressOf(guest::input::routine::UpdateInput)).calls().back().r[0], 100u);
  EXPECT_EQ(Fake(AddressOf(guest::input::routine::UpdateInput)).calls().back().r[1], 1u);
  EXPECT_EQ(Fake(AddressOf(guest::input::routine::UpdateInput)).calls().back().r[2], 0u);
  // Without a session there is no save block: nothing is saved.
  g.Write<u32>(guest::core::title::kCurrentSession, 0);
  order.clear();
  env.Call(AddressOf(guest::app::routine::StepGameFlow), world, 100u);
  EXPECT_EQ(CountOf("save") + CountOf("restore"), 0u);
}

// The flow step's first step is the deferred events' replay at its address.
// The queue's stream pair is not known, so it cannot take the other stream:
// the write stream, its records and the count stay as they are, and nothing
// is delivered.
TEST_F(WorldTickTest, TheFlowStepsReplayLeavesTheQueueWhileItsStreamPairIsUnknown) {
  // The replay itself is not in this list and runs for real; its delivery routine is faked below
  // so that a delivery would be counted.
  TrackFlowStepCallees();
  TrackAll({{AddressOf(guest::script::routine::ResolveHandleAt88), "deliver"},
            {AddressOf(guest::script::routine::FloatParamRecordInit), "float record"}});
  // The stream points to a 64-byte buffer and has 40 at +8, and the queue's count is 2. The queue
  // is thus plainly not empty, and a replay that consumed or reset it would change one of the
  // values checked afterwards.
  const u32 stream = Zeroed(24);
  g.Write<u32>(stream, Zeroed(64));
  g.Write<s32>(stream + 4, 64);
  g.Write<s32>(stream + 8, 40);
  g.Write<u32>(guest::script::title::kDeferredEventWriteStream, stream);
  g.Write<u32>(guest::script::title::kDeferredEventCount, 2);
  env.Call(AddressOf(guest::app::routine::StepGameFlow), world, 100u);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kDeferredEventWriteStream), stream);
  EXPECT_EQ(g.Read<u32>(guest::script::title::kDeferredEventCount), 2u);
  EXPECT_EQ(g.Read<s32>(stream + 8), 40);
  EXPECT_EQ(CountOf("deliver"), 0u);
  // The flow step must carry on past the untouched queue and still reach the input update.
  EXPECT_EQ(CountOf("input"), 1u);
  EXPECT_TRUE(env.traps().empty());
}

// Fixture for BeginWorld. It tracks the routines that a world start calls and prepares a world
// with two active camera stacks and a vector of known length. Some tests put single routines back
// with RestoreLinked to check what these do to guest memory.
class BeginWorldTest : public WorldFramesTest {
 protected:
  void SetUp() override {
    WorldFramesTest::SetUp();
    TrackAll({{AddressOf(guest::core::routine::SeedRandom), "seed"},
              {AddressOf(guest::script::routine::ResetSlotRecords), "reset slots"},
              {AddressOf(guest::script::routine::ApplyAtmosphereSettings), "camera stack"},
              {AddressOf(guest::script::routine::PackMessageForGlobalEntry), "pack for peer"},
              {AddressOf(guest::script::routine::LookupRegisteredAndCall), "registry call"},
              {AddressOf(guest::script::routine::FloatParamRecordInit), "float record"},
              {AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate"},
              {AddressOf(guest::script::routine::StartHeldFocusHost), "release wait"},
              {AddressOf(guest::script::routine::RunQueuedEventScripts), "enter unary"},
              {AddressOf(guest::app::routine::ApplyLaunchWorldKey), "launch key"},
              {AddressOf(guest::script::routine::ResetIndexTable), "reset index"},
              {AddressOf(guest::script::routine::MarkLoadedBufferPending), "start save block"},
              {AddressOf(guest::script::routine::SyncAssignedSlots), "sync slots"},
              {AddressOf(guest::script::routine::StepChildTransition), "mode change"},
              {AddressOf(guest::app::routine::FinishModeChange), "finish mode change"},
              {AddressOf(guest::script::routine::ProcessPendingTransition), "transition"},
              {AddressOf(guest::app::routine::ApplyPendingChange), "apply change"},
              {AddressOf(guest::app::routine::ProcessRequests), "process"}});
    // The fake answers with its own first argument, cut to 32 bits, as a routine that builds an
    // object in place returns that object's address.
    Tracked(AddressOf(guest::script::routine::BuildStateQuery), "state query", 0, [](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
    // The entry-wait flag must be up while the wait runs; the networked test checks that it is
    // down again after the start.
    Tracked(address::kRunWaitFrame[4], "wait E", 0, [this](PPCContext&, u8*) {
      EXPECT_TRUE(Flags() & world_flag::kEntryWait);
    });
    // Camera stacks 1 and 3 are in the world.
    stacks = Zeroed(5 * 18912);
    // Five stacks of 18912 bytes lie end to end, and the byte at +18897 of a stack marks it as in
    // the world. For stack 1 that is byte 18912 + 18897 = 37809 of the block, for stack 3 it is
    // 56736 + 18897 = 75633.
    g.Write<u32>(guest::core::title::kCameraStacks, stacks);
    g.Write<u8>(stacks + 18912 + 18897, 1);
    g.Write<u8>(stacks + 3 * 18912 + 18897, 1);
    g.At<GlobalStateObject>(world).camera_word = 0xCA;
    // The vector (3, 4, 12, 99): length 13 from its first three components.
    for (u32 i = 0; i < 4; ++i) {
      // The fields hold raw 32-bit words, so the floats are stored by their bit patterns. The
      // fourth component is large on purpose: counting it would give about 99.8 instead of 13.
      const float v[] = {3, 4, 12, 99};
      g.At<GlobalStateObject>(world).vector[i] = std::bit_cast<u32>(v[i]);
    }
  }
  u32 stacks = 0;
};

// A start without network bits runs both lists in full. The ended flag cuts the second start off
// after the camera stacks, before anything from the second list.
TEST_F(BeginWorldTest, ALocalWorldRunsNoEntryWaitAndEndsEarlyWhenItsPlayHasEnded) {
  const Log first = {"reset slots", "world enter", "camera stack", "camera stack"};
  const Log second = {"enter unary", "float record", "evaluate", "launch key", "float record", "evaluate",
                      "reset index", "sync slots", "mode change", "finish mode change", "transition",
                      "apply change", "process"};
  env.Call(AddressOf(guest::app::routine::BeginWorld), world);
  Log expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(order, expected);
  // The length of the world's vector, the root of 9 + 16 + 144, ends up in the global context at
  // +24.
  EXPECT_FLOAT_EQ(g.Read<float>(context + 24), 13.0f);
  const auto& stack_calls = Fake(AddressOf(guest::script::routine::ApplyAtmosphereSettings)).calls();
  // The call is given the address 16 bytes into the stack. Stacks 0, 2 and 4 are not marked as in
  // the world and get no call.
  EXPECT_EQ(stack_calls[0].r[0], stacks + 18912 + 16);
  EXPECT_EQ(stack_calls[1].r[0], stacks + 3 * 18912 + 16);
  EXPECT_EQ(stack_calls[0].r[1], 0xCAu);
  // The argument is 1 for a world without a loaded save; the loaded case further down expects 0.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::SyncAssignedSlots)).calls()[0].r[0], 1u);

  order.clear();
  SetFlags(world_flag::kEnded);
  // Bit 0x08 adds the random seed ahead of all other steps, but does not bring in the entry wait
  // or its notices.
  g.Write<u32>(guest::core::title::kNetModeWord, 0x08);
  env.Call(AddressOf(guest::app::routine::BeginWorld), world);
  Log ended = {"seed"};
  ended.insert(ended.end(), first.begin(), first.end());
  EXPECT_EQ(order, ended);
}

TEST_F(BeginWorldTest, ANetworkedWorldSendsItsNoticesAroundTheEntryWait) {
  struct Case {
    u32 net;
    Log notices;
  };
  // Bit 0x1 brings in the entry wait. Adding 0x2 replaces the registry call before the wait with a
  // state query packed for the peer. Adding 0x4 instead keeps that call and sends a state query
  // through the registry after the wait, before "release wait".
  const Case cases[] = {
      {0x1, {"registry call", "float record", "evaluate", "wait E", "release wait"}},
      {0x3, {"state query", "pack for peer", "float record", "evaluate", "wait E", "release wait"}},
      {0x5, {"registry call", "float record", "evaluate", "wait E", "state query", "registry call", "release wait"}},
  };
  for (const Case& c : cases) {
    order.clear();
    // The ended flag stops the start right after the notices, so the expected list needs none of
    // the later steps.
    SetFlags(world_flag::kEnded);
    g.Write<u32>(guest::core::title::kNetModeWord, c.net);
    env.Call(AddressOf(guest::app::routine::BeginWorld), world);
    Log expected = {"reset slots", "world enter", "camera stack", "camera stack"};
    expected.insert(expected.end(), c.notices.begin(), c.notices.end());
    EXPECT_EQ(order, expected) << c.net;
    EXPECT_FALSE(Flags() & world_flag::kEntryWait);
  }
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::EvaluateFloatElement)).calls()[0].r[0], session + 1080);
}

// The notices around the entry wait are state queries that the query routine
// builds in place: the one to the peer asks for a reply (byte +4 is 1), the
// one after the wait does not; both carry the query's table word.
TEST_F(BeginWorldTest, TheEntryNoticesAreBuiltStateQueries) {
  // The real query routine runs here, because its fake writes nothing and the notices' contents
  // are what is checked.
  env.RestoreLinked(AddressOf(guest::script::routine::BuildStateQuery));
  std::vector<std::pair<u32, u32>> notices;  // {table word, byte +4}
  // The notice is the second argument, r4, in both sending routines. It is read during the call,
  // as the record is built in place and need not keep its contents afterwards.
  const auto seen = [&](PPCContext& c, u8*) { notices.emplace_back(g.Read<u32>(c.r4.u32), g.Read<u8>(c.r4.u32 + 4)); };
  Tracked(AddressOf(guest::script::routine::PackMessageForGlobalEntry), "pack for peer", 0,
          [&](PPCContext& c, u8* b) { seen(c, b); });
  // The registry call also carries tag objects, as in the call before the wait with 0x5. They are
  // told apart by their first word and left out, so just the state queries are collected.
  Tracked(AddressOf(guest::script::routine::LookupRegisteredAndCall), "registry call", 0, [&](PPCContext& c, u8* b) {
    if (g.Read<u32>(c.r4.u32) != g.Read<u32>(guest::core::title::kTagObjectVtable)) seen(c, b);
  });
  // The filter compares against this word, so it gets a recognisable value before the first world
  // starts.
  env.PutTitle<u32>(guest::core::title::kTagObjectVtable, 0x820A0000);
  for (const u32 net : {0x3u, 0x5u}) {
    notices.clear();
    SetFlags(world_flag::kEnded);
    g.Write<u32>(guest::core::title::kNetModeWord, net);
    env.Call(AddressOf(guest::app::routine::BeginWorld), world);
    const u32 table = guest::script::title::kStateQueryVtable;
    EXPECT_EQ(notices, (std::vector<std::pair<u32, u32>>{{table, net == 0x3 ? 1u : 0u}})) << net;
  }
  EXPECT_TRUE(env.traps().empty());
}

// The world entry clears the eight player slots' bindings first and, at its
// end, brings every slot a pad owns in line with its pad; a world that loaded
// no saved state also announces those slots, each through the four slot
// events of the session and the world. Pad 0 owns a slot as any other does.
TEST_F(BeginWorldTest, TheEntryResetsThePlayerSlotsAndAnnouncesThoseAPadOwns) {
  // The size of a slot record and the offsets of the fields in it that the test fills and checks.
  constexpr u32 kRecordSize = 68, kHandle = 8, kPad = 32, kChanged = 52;
  // Indexed by slot, with the owning pad as value and -1 for none: slot 2 belongs to pad 3 and
  // slot 5 to pad 0. Pad 0 is there to catch a test for nonzero in place of one for -1.
  constexpr s32 kOwner[8] = {-1, -1, 3, -1, -1, 0, -1, -1};
  // Both slot routines run for real, since the test checks the records they leave behind and not
  // just that they were called.
  env.RestoreLinked(AddressOf(guest::script::routine::ResetSlotRecords));
  env.RestoreLinked(AddressOf(guest::script::routine::SyncAssignedSlots));
  const u32 records = Zeroed(8 * kRecordSize);
  g.Write<u32>(guest::core::title::kPlayerSlotTable, records);
  const u32 block = session + static_cast<u32>(offsetof(GameSession, save_block));
  for (const bool loaded : {false, true}) {
    SCOPED_TRACE(loaded ? "loaded" : "new");
    order.clear();
    for (u32 slot = 0; slot < 8; ++slot) {
      // The fields start at values the entry must change: a nonzero handle that has to become 0
      // and a clear changed byte that has to become 1. They are set again in both passes because
      // the first start has already altered them.
      g.Write<u32>(records + slot * kRecordSize + kHandle, 0x100 + slot);
      g.Write<s32>(records + slot * kRecordSize + kPad, -1);
      g.Write<u8>(records + slot * kRecordSize + kChanged, 0);
      g.Write<s32>(guest::core::title::kPadOwner + 4 * slot, kOwner[slot]);
    }
    g.Write<u32>(block + 48, loaded ? 0x04u : 0u);
    // The call log keeps growing over both passes, so the count before the start marks where this
    // pass's calls begin.
    const size_t evaluated = Fake(AddressOf(guest::script::routine::EvaluateFloatElement)).calls().size();
    env.Call(AddressOf(guest::app::routine::BeginWorld), world);
    for (u32 slot = 0; slot < 8; ++slot) {
      SCOPED_TRACE(slot);
      EXPECT_EQ(g.Read<u32>(records + slot * kRecordSize + kHandle), 0u);
      EXPECT_EQ(g.Read<s32>(records + slot * kRecordSize + kPad), kOwner[slot]);
      // The changed byte is expected for all eight slots, also for the six whose pad stays at -1.
      EXPECT_EQ(g.Read<u8>(records + slot * kRecordSize + kChanged), 1u);
    }
    const std::vector<u32> slot_events = {session + 1220, world + 272, session + 1248, world + 300};
    std::vector<u32> raised;
    const auto& calls = Fake(AddressOf(guest::script::routine::EvaluateFloatElement)).calls();
    for (size_t i = evaluated; i < calls.size(); ++i) {
      const u32 host = static_cast<u32>(calls[i].r[0]);
      // The start evaluates other elements too, so calls on hosts outside the four slot events are
      // skipped.
      if (std::find(slot_events.begin(), slot_events.end(), host) != slot_events.end()) raised.push_back(host);
    }
    std::vector<u32> announced = slot_events;  // slot 2's, then slot 5's
    announced.insert(announced.end(), slot_events.begin(), slot_events.end());
    // A new world raises the four events for slot 2 and then the four for slot 5, eight in that
    // order. With a loaded save the slots are still brought in line, but none of these events is
    // raised.
    EXPECT_EQ(raised, loaded ? std::vector<u32>{} : announced);
  }
}

TEST_F(BeginWorldTest, ALoadedSaveBlockStartsInTheWorldInsteadOfTheLaunchKey) {
  const u32 block = session + static_cast<u32>(offsetof(GameSession, save_block));
  // Bit 0x04 in the save block's word at +48 stands for a loaded save.
  g.Write<u32>(block + 48, 0x04);
  env.Call(AddressOf(guest::app::routine::BeginWorld), world);
  EXPECT_EQ(CountOf("launch key"), 0u);
  EXPECT_EQ(CountOf("reset index"), 0u);
  ASSERT_EQ(CountOf("start save block"), 1u);
  // The routine gets the save block's own address, not that of the flag word in it.
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::MarkLoadedBufferPending)).calls()[0].r[0], block);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::SyncAssignedSlots)).calls()[0].r[0], 0u);
  // The session's start element is evaluated with the unit value.
  env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
  // The second start comes after the unit value is in place, and back() picks the last record
  // built, which belongs to this start.
  env.Call(AddressOf(guest::app::routine::BeginWorld), world);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::FloatParamRecordInit)).calls().back().f[0], 1.0);
}

// The running sequences are copied first, so one that leaves the ring while
// it advances does not stop the others; the copy has no fixed room.
TEST_F(WorldFramesTest, AllRunningCueSequencesAdvanceEvenWhenOneLeavesTheRing) {
  // Large enough that a copy into a small fixed array would lose sequences or overrun.
  constexpr u32 kCount = 200;
  std::vector<u32> sequences;
  for (u32 i = 0; i < kCount; ++i) sequences.push_back(Zeroed(96));
  // The link to the next sequence is at +84, and the modulo closes the ring: sequence 199 links
  // back to sequence 0.
  for (u32 i = 0; i < kCount; ++i) g.Write<u32>(sequences[i] + 84, sequences[(i + 1) % kCount]);
  g.Write<u32>(guest::core::title::kRegisteredEntryRing, sequences[0]);
  std::vector<u32> advanced;
  Tracked(AddressOf(guest::app::routine::CueSequenceAdvance), "advance", 0, [&](PPCContext& c, u8*) {
    advanced.push_back(c.r3.u32);
    EXPECT_EQ(c.r4.u32, 30u);
    // Sequence 5 takes itself out in the middle of its own advance: 4 now links to 6, and its own
    // link becomes 0. A walk over the live links would stop there and never reach sequences 6 to
    // 199.
    if (c.r3.u32 == sequences[5]) {  // leaves the ring
      g.Write<u32>(sequences[4] + 84, sequences[6]);
      g.Write<u32>(sequences[5] + 84, 0);
    }
  });
  Tracked(AddressOf(guest::script::routine::DeleteAllRegistered), "follow-up");
  env.Call(AddressOf(guest::app::routine::AdvanceCueSequences), 30u);
  // All 200 are advanced once and in ring order, including the one that left.
  EXPECT_EQ(advanced, sequences);
  EXPECT_EQ(order.back(), "follow-up");

  // A ring whose links never come back to its head ends at the repeat.
  advanced.clear();
  // The links now run 0, 1, 2 and back to 1, so a walk that waits for the head would never end.
  // Sequence 1 is met a second time and the walk stops there, with three advanced.
  g.Write<u32>(sequences[2] + 84, sequences[1]);
  env.Call(AddressOf(guest::app::routine::AdvanceCueSequences), 30u);
  EXPECT_EQ(advanced, (std::vector<u32>{sequences[0], sequences[1], sequences[2]}));
  // With no head there is nothing to advance, yet the follow-up still runs, which makes three
  // follow-ups for three calls.
  g.Write<u32>(guest::core::title::kRegisteredEntryRing, 0);
  advanced.clear();
  env.Call(AddressOf(guest::app::routine::AdvanceCueSequences), 30u);
  EXPECT_TRUE(advanced.empty());
  EXPECT_EQ(CountOf("follow-up"), 3u);
}

// The post-tick step has five callees. While the skipping flag is set, the last two, the three
// slots and the camera stacks, are left out and the first three run as before.
TEST_F(WorldFramesTest, ThePostTickStepKeepsTheSlotsStillDuringASkip) {
  TrackAll({{AddressOf(guest::app::routine::WaitSkippableCinematic), "cinematic"},
            {AddressOf(guest::script::routine::PrepareOwnedObjectsRead), "post-frame ops"},
            {AddressOf(guest::script::routine::DrainPendingChain), "drain"},
            {AddressOf(guest::input::routine::UpdateThreeSlots), "three slots"},
            {AddressOf(guest::script::routine::UpdateActiveCameraStacks), "camera stacks"}});
  // A recognisable word, to show that the slots' update is given the world's own field.
  g.At<GlobalStateObject>(world).three_slots = 0x3030;
  env.Call(AddressOf(guest::app::routine::PostWorldTick), world);
  EXPECT_EQ(order, (Log{"cinematic", "post-frame ops", "drain", "three slots", "camera stacks"}));
  EXPECT_EQ(Fake(AddressOf(guest::input::routine::UpdateThreeSlots)).calls()[0].r[0], 0x3030u);
  order.clear();
  SetFlags(world_flag::kSkipping);
  env.Call(AddressOf(guest::app::routine::PostWorldTick), world);
  EXPECT_EQ(order, (Log{"cinematic", "post-frame ops", "drain"}));
}

}  // namespace
}  // namespace corvale::guest::app
