// Finishing a mode change: when it runs, the order of its steps, what the
// loaded objects become, and counts that say more than the world holds.
#include "guest/app/tests/world_test.h"
#include "guest/app/routines.h"
#include "guest/core/title_data.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

using Log = std::vector<std::string>;
using namespace world_flag;

// Every test here fills the world through W() and the service through Service(), calls Finish(),
// then reads `order`, the log the fakes write their names to. The fakes stand in for the routines
// a finish calls, so the log shows the sequence of steps, while the world fields show what the
// finish itself stored.
class ModeChangeTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    Slot(service, kServiceSlotKick, "wait for service");
    Slot(world, kWorldSlotDropReferences, "drop references");
    TrackAll({{AddressOf(guest::render::routine::PresentClearedFrames), "present"},
              {AddressOf(guest::script::routine::UnloadChild), "slot step"},
              {AddressOf(guest::script::routine::RunPendingTransition), "restore step"},
              {AddressOf(guest::script::routine::PostBlockRequest), "service step"},
              {AddressOf(guest::script::routine::SpawnFromTemplateInto), "prepare record"},
              {AddressOf(guest::script::routine::StartHeldFocusHost), "release wait"},
              {AddressOf(guest::script::routine::RunWaitFrameHostStep), "release record"},
              {AddressOf(guest::script::routine::FloatParamRecordInit), "float record"},
              {AddressOf(guest::script::routine::PackMessageForGlobalEntry), "announce"},
              {AddressOf(guest::script::routine::ReplayDeferredRequest), "script step"}});
    // The run mode has to be sampled inside the wait: a finish puts the earlier value back before
    // it returns, so a read after Finish() can't show that it changed. The hook also checks that
    // the record has a subject and no wait screen.
    Tracked(address::kRunWaitFrame[5], "wait F", 0, [this](PPCContext& c, u8* b) {
      run_mode_in_wait = g.Read<s32>(guest::core::title::kScriptRunMode);
      const WaitRecord record = Guest(c, b).At<WaitRecord>(c.r3.u32);
      EXPECT_NE(record.subject, 0u);
      EXPECT_EQ(record.wait_screen, 0u);
    });
    Tracked(AddressOf(guest::script::routine::EvaluateFloatElement), "evaluate", 0,
            [this](PPCContext& c, u8*) { evaluated.push_back(c.r3.u32); });
    // Answers with its own argument cut to 32 bits, so the caller gets back a non-zero address
    // whenever it passed one.
    Tracked(AddressOf(guest::script::routine::BuildStateQuery), "state query", 0, [](PPCContext& c, u8*) { c.r3.u64 = c.r3.u32; });
    // The old objects answer only the leave slot and the loaded ones only the enter slot by a
    // logged name. The number in a name is the index in `old` or `loaded`, which for loaded
    // objects is not the world slot they end up in.
    for (u32 i = 0; i < 2; ++i) {
      old[i] = ObjectWithTable(128, 24);
      Slot(old[i], kWorldSlotLeave, "old leave " + std::to_string(i));
      g.Write<u32>(old[i] + 92, 0x9200 + i);
      loaded[i] = ObjectWithTable(256, 24);
      Slot(loaded[i], kWorldSlotEnter, "loaded enter " + std::to_string(i));
    }
    // Differs from the 1 expected during the wait, so a value left unrestored would show.
    g.Write<s32>(guest::core::title::kScriptRunMode, 3);
  }
  GlobalStateObject& W() { return g.At<GlobalStateObject>(world); }
  // A change of two loads into slots 1 and 0, replacing both old objects.
  void TwoLoads() {
    // Entry i, slot_indices[i] and load_results[i] belong together. The indices are crossed on
    // purpose: load 0 goes to slot 1 and load 1 to slot 0, so code that mixes up load number and
    // slot number puts the objects in the wrong places. Each key has one non-zero half, which is
    // enough for its entry to count as in use.
    W().mode = 2;
    W().load_entries[0] = WorldKey{1, 0};
    W().load_entries[1] = WorldKey{0, 2};
    W().slot_index_count = 2;
    W().slot_indices[0] = 1;
    W().slot_indices[1] = 0;
    W().slot_objects[0] = old[0];
    W().slot_objects[1] = old[1];
    Service().load_results[0] = loaded[0];
    Service().load_results[1] = loaded[1];
    Service().wait_count = 8;
  }
  // `force` is passed as a whole word, though only its low byte decides: 0x101 forces a finish and
  // 0x100 does not.
  void Finish(u32 force) { env.Call(AddressOf(guest::app::routine::FinishModeChange), world, force); }

  u32 old[2] = {};
  u32 loaded[2] = {};
  s32 run_mode_in_wait = 0;
  std::vector<u32> evaluated;
};

TEST_F(ModeChangeTest, AFinishRunsItsStepsInOrderAndInstallsTheLoadedObjects) {
  TwoLoads();
  W().before_element = 0x8720;
  W().after_element = 0x8760;
  // Force is 0 here, so the flag alone asks for the finish. It is used up by the run, while kHeld
  // must survive it.
  SetFlags(kForceFinish | kHeld);
  Finish(0);
  // Old objects leave in the order of slot_indices, 1 then 0, and all leave before the first
  // reference is dropped. Each slot then gets its own pair of drop and slot step. The loaded
  // objects enter in load order, after the wait has been released. The four pairs of float record
  // and evaluate are the before element, the two loaded objects and the after element.
  const Log expected = {"wait for service", "float record", "evaluate", "present", "old leave 1", "old leave 0",
                        "drop references", "slot step", "drop references", "slot step", "restore step",
                        "service step", "prepare record", "wait F", "release wait", "release record",
                        "loaded enter 0", "loaded enter 1", "float record", "evaluate", "float record", "evaluate",
                        "float record", "evaluate", "state query", "announce", "script step"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(W().slot_objects[1], loaded[0]);
  EXPECT_EQ(W().slot_objects[0], loaded[1]);
  // The loaded objects are evaluated at +160 within each, between the two elements of the world.
  EXPECT_EQ(evaluated, (std::vector<u32>{0x8720, loaded[0] + 160, loaded[1] + 160, 0x8760}));
  EXPECT_EQ(W().before_element, 0u);
  EXPECT_EQ(W().after_element, 0u);
  EXPECT_EQ(W().mode, 0);
  EXPECT_EQ(W().slot_index_count, 0);
  EXPECT_EQ(Service().load_results[0], 0u);
  EXPECT_EQ(Service().load_results[1], 0u);
  EXPECT_EQ(Service().wait_count, 0);
  EXPECT_EQ(Flags(), kHeld);
  EXPECT_EQ(run_mode_in_wait, 1);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 3);
  // One wait covers both loads.
  const auto& drops = Fake(address::kRunWaitFrame[5]).calls();
  EXPECT_EQ(drops.size(), 1u);
  const auto& steps = Fake(AddressOf(guest::script::routine::UnloadChild)).calls();
  EXPECT_EQ(steps[0].r[1], 1u);
  EXPECT_EQ(steps[1].r[1], 0u);
  const auto& service_step = Fake(AddressOf(guest::script::routine::PostBlockRequest)).calls()[0];
  // The service step gets addresses inside the world object, so these two offsets tie the test to
  // its layout.
  EXPECT_EQ(service_step.r[1], world + 844);
  EXPECT_EQ(service_step.r[2], world + 864);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::PackMessageForGlobalEntry)).calls()[0].r[2], 1u);
}

// The edge cases of when a finish runs, and what it does with fewer loads.
TEST_F(ModeChangeTest, UnforcedFinishesWaitForTwoEntriesAndNoBlockingRequest) {
  struct Case {
    s32 mode;
    u32 flags;
    u32 force;
    bool runs;
  };
  // Mode 0 has nothing to finish, so neither force nor flag starts a run. Mode 1 needs one of the
  // two. Mode 2 runs unasked, unless kApplyingChange or kTransition80000 is set; a force with a
  // non-zero low byte gets past kApplyingChange.
  for (const Case& c : {Case{0, kForceFinish, 1, false}, Case{1, 0, 0, false}, Case{1, 0, 1, true},
                        Case{1, kForceFinish, 0, true}, Case{2, kApplyingChange, 0, false},
                        Case{2, kApplyingChange, 0x101, true}, Case{2, kApplyingChange, 0x100, false},
                        Case{2, kTransition80000, 0, false}, Case{2, 0, 0, true}}) {
    // A run is recognised by any logged step, so the log must start empty. The mode is set anew
    // each time because a run resets it to 0.
    order.clear();
    W().mode = c.mode;
    SetFlags(c.flags);
    Finish(c.force);
    EXPECT_EQ(!order.empty(), c.runs) << c.mode << " " << c.flags << " " << c.force;
  }
}

TEST_F(ModeChangeTest, AZeroResultInstallsOnlyTheOtherObjectAndNoEntryInUseRunsNoWait) {
  TwoLoads();
  // Result 1 belongs to slot 0, so that slot keeps its old object while loaded[0] still goes into
  // slot 1.
  Service().load_results[1] = 0;
  Finish(1);
  EXPECT_EQ(W().slot_objects[1], loaded[0]);
  EXPECT_EQ(W().slot_objects[0], old[0]) << "slot 0's load gave nothing";
  EXPECT_EQ(CountOf("loaded enter 0"), 1u);
  EXPECT_EQ(CountOf("loaded enter 1"), 0u);
  EXPECT_EQ(Service().load_results[0], 0u);
  EXPECT_EQ(Service().load_results[1], 0u);

  order.clear();
  // The first finish changed the slots and cleared the results, so the change is set up again.
  // Both results now hold objects, but with both keys {0, 0} no entry is in use: nothing is
  // installed and the run mode stays 3.
  TwoLoads();
  W().load_entries[0] = WorldKey{0, 0};
  W().load_entries[1] = WorldKey{0, 0};
  Finish(1);
  EXPECT_EQ(CountOf("wait F"), 0u);
  EXPECT_EQ(g.Read<s32>(guest::core::title::kScriptRunMode), 3);
  EXPECT_EQ(CountOf("loaded enter 0") + CountOf("loaded enter 1"), 0u);
  EXPECT_EQ(W().slot_objects[1], old[1]);
}

// The world holds two load entries and a two-slot table: a count of 3 and a
// slot index of 5 touch nothing past them.
TEST_F(ModeChangeTest, CountsPastTwoAndASlotIndexPastTheTableTouchNothingBeyond) {
  TwoLoads();
  W().mode = 3;
  W().slot_index_count = 3;
  W().slot_indices[1] = 5;
  const u32 after_indices = world + 872;
  // Going by the count of 3 would read this zero as slot index 0. old[0] would then be told to
  // leave, which the count of "old leave 0" below would show.
  W().before_element = 0;  // +872, where a third slot index would be
  Service().load_results[1] = loaded[1];
  // Results are cleared at the end of a finish, so a third clearing would wipe this mark.
  Service().finished = 0xF1F1;  // +2096, which a third result word would be
  Finish(1);
  EXPECT_EQ(CountOf("old leave 1"), 1u);
  EXPECT_EQ(CountOf("old leave 0"), 0u) << "index 5 names no slot";
  EXPECT_EQ(CountOf("slot step"), 1u);
  EXPECT_EQ(W().slot_objects[1], loaded[0]);
  EXPECT_EQ(W().slot_objects[0], old[0]);
  EXPECT_EQ(CountOf("loaded enter 1"), 0u) << "its slot index is past the table";
  EXPECT_EQ(g.Read<u32>(after_indices), 0u);
  EXPECT_EQ(g.Read<u32>(service + 2096), 0xF1F1u);
  EXPECT_EQ(W().mode, 0);
  EXPECT_EQ(W().slot_index_count, 0);
}

// A member request deferred while the change was pending (its entry indices
// at +880/+884, its force as bit 0x20) is made once the change is finished;
// with no request deferred (a negative index) none is made.
TEST_F(ModeChangeTest, AFinishMakesTheMemberRequestDeferredMeanwhile) {
  // Puts the real routine back in place of the fake from SetUp, so "script step" is no longer
  // logged. The last entry is then "nested entry" if the request was made, or "announce" if not.
  env.RestoreLinked(AddressOf(guest::script::routine::ReplayDeferredRequest));
  const u32 entry = env.Alloc(32);  // two empty key pairs at +8
  Tracked(AddressOf(guest::script::routine::GetNestedListEntry), "nested entry", entry);
  struct Case {
    s32 outer, inner;
    bool made;
  };
  for (const Case& c : {Case{0, 1, true}, Case{-1, 1, false}, Case{0, -1, false}}) {
    SCOPED_TRACE(::testing::Message() << c.outer << " " << c.inner);
    order.clear();
    // Each pass needs a fresh change, since the finish before it used up the entries, slots and
    // results.
    TwoLoads();
    W().words880[0] = static_cast<u32>(c.outer);
    W().words880[1] = static_cast<u32>(c.inner);
    SetFlags(0x20);
    Finish(1);
    EXPECT_EQ(order.back(), c.made ? "nested entry" : "announce");
    // Made: both member slots asked for (forced), both empty pairs listed.
    EXPECT_EQ(W().mode, c.made ? 2 : 0);
    // A made request starts a new change of its own, which is why the world is in mode 2 again
    // after a finish. The outer index becomes -1 and bit 0x20 is cleared, so the same request
    // can't be made twice. A request not made leaves both as they were.
    EXPECT_EQ(W().slot_index_count, c.made ? 2 : 0);
    EXPECT_EQ(W().words880[0], c.made ? 0xFFFFFFFFu : static_cast<u32>(c.outer));
    EXPECT_EQ(Flags() & 0x20, c.made ? 0u : 0x20u);
  }
  const auto& asked = Fake(AddressOf(guest::script::routine::GetNestedListEntry)).calls();
  // The calls add up over all three passes, so a size of 1 shows that the two negative cases never
  // looked up an entry. The arguments are the world, outer index 0 and inner index 1.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ((std::vector<u64>{asked[0].r[0], asked[0].r[1], asked[0].r[2]}), (std::vector<u64>{world, 0, 1}));
}

}  // namespace
}  // namespace corvale::guest::app
