// Wait frames: the keep-waiting test of each variant, the frame that ends a
// wait, the wait screen in place of the default work, and the disc-error
// wait with its re-entry guard and its fallback loop.
#include "guest/app/tests/app_fixture.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/effects/routines.h"
#include "guest/input/routines.h"
#include "guest/kit/called_routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

// Called by address from the fake callback of the last test, with 0 as its argument.
constexpr u32 kLaunchNewImage = 0x82269860;

// What the variants' tests read.
struct WaitState {
  // Apply turns this into the busy bit of the service's second word; the idle state still has bit
  // 1 set there.
  bool service_busy = false;
  bool cameras_busy = false;
  s32 subject_word = 0;  // the subject's first word (variant B)
  s32 pause_count = 0;
  s32 movie_count = 0;
  // Answer to a mode query once the queue in modes is empty.
  u32 mode = kQuietMode;
  u32 intro_word = 0;
  u32 world_flags = 0;
  u32 net_mode = 0;
  // Returned as is by the faked IsLocalEntryFlagged; it has no place in guest memory.
  u32 peer_interest = 0;
};

// Runs the real wait frames and steps over fakes of the routines they call. Track gives a fake its
// label, its answer and, if needed, a handler; its calls show up in order under that label. What
// the variants test comes from two places: guest memory, which Apply fills, and handlers that read
// state at the moment of the call. A test therefore sets its state first, then calls a step or a
// wait with a record.
class WaitFrameTest : public AppTest {
 protected:
  void SetUp() override {
    service = Zeroed(sizeof(ThreadedService));
    // The third argument is the fake's answer. Variant F waits in the "F service" case although
    // its record's subject is plain scratch memory, so the busy bit has to reach it through this
    // instance and not through the subject.
    Track(AddressOf(guest::script::routine::ThreadedServiceInstance), "instance", service);
    world = Zeroed(512);
    g.Write<u32>(guest::core::title::kGlobalStateObject, world);
    Track(AddressOf(guest::input::routine::FlagAllPadStates), "flag pads");
    // Answers come from pump_answers by call index and are 1 after the list runs out, so a test
    // that expects the pump to end a wait must list a 0. The index moves on before on_pump runs,
    // which keeps a nested pump from getting the same answer twice.
    Track(AddressOf(guest::core::routine::PumpSystemEvents), "pump", 0, [this](PPCContext& c, u8* b) {
      c.r3.u64 = pumps < pump_answers.size() ? pump_answers[pumps] : 1;
      ++pumps;
      // The hook runs after r3 holds the answer. A hook that calls guest code must save r3 and put
      // it back, or the waiting code reads something other than the pump's answer.
      if (on_pump) on_pump(c, b);
    });
    Track(AddressOf(guest::input::routine::UpdateInput), "input");
    Track(AddressOf(guest::script::routine::UpdateSaveFloatState), "save float");
    Track(AddressOf(guest::script::routine::CallRegistryIfSet), "registry");
    Track(AddressOf(guest::script::routine::UpdateRegisteredFloatState), "float state");
    Track(AddressOf(guest::script::routine::FocusHostUpdateTree), "update screen");
    Track(AddressOf(guest::script::routine::RunCameraStackPass), "read cameras");
    Track(AddressOf(guest::render::routine::UpdateFrameTables), "frame tables");
    // The handler captures this and not the value, so a later Apply changes its answer.
    Track(AddressOf(guest::script::routine::IsAnyCameraStackBusy), "cameras busy", 0,
          [this](PPCContext& c, u8*) { c.r3.u64 = state.cameras_busy; });
    // Queued modes are used up one per query, then state.mode answers. A test can so let the mode
    // change in the middle of a loop, which state.mode alone cannot do.
    Track(AddressOf(guest::core::routine::QueryGlobalModeFlag), "mode", 0, [this](PPCContext& c, u8*) {
      c.r3.u64 = modes.empty() ? state.mode : modes.front();
      if (!modes.empty()) modes.erase(modes.begin());
    });
    // Lowers the count in guest memory, so code that reads it again after a drop sees the new
    // value: 1 becomes 0 in the variant B cases.
    Track(AddressOf(guest::render::routine::DropMovieInterruption), "drop", 0, [this](PPCContext&, u8*) {
      g.Write<s32>(guest::core::title::kMovieInterruptCount, g.Read<s32>(guest::core::title::kMovieInterruptCount) - 1);
    });
    Track(AddressOf(guest::script::routine::IsLocalEntryFlagged), "interest", 0,
          [this](PPCContext& c, u8*) { c.r3.u64 = state.peer_interest; });
    Track(AddressOf(guest::script::routine::DrainPendingChain), "drain");
    Track(AddressOf(guest::script::routine::UpdateActiveCameraStacks), "update cameras");
    Track(AddressOf(guest::script::routine::DrawWaitFrame), "wait view");
    Track(AddressOf(guest::platform::routine::FrameEnd), "frame end");
    Track(AddressOf(guest::render::routine::PresentClearedFrames), "render");
  }

  // Copies one case into both places the variants read. A subject of 0 means there is no subject
  // word to write.
  void Apply(const WaitState& s, u32 subject) {
    state = s;
    // The conditional binds looser than the bit-or, so the word is kServiceBusy | 1 or plain 1. It
    // is non-zero in both states, and a test of the whole word instead of the busy bit would fail
    // the idle cases of A and F.
    g.Write<u32>(service + 4, s.service_busy ? kServiceBusy | 1 : 1);
    // For variant A the subject is the service itself. This write touches its first word and
    // leaves the busy bit in the second word alone.
    if (subject != 0) g.Write<s32>(subject, s.subject_word);
    g.Write<s32>(guest::app::title::kSystemPauseCount, s.pause_count);
    g.Write<s32>(guest::core::title::kMovieInterruptCount, s.movie_count);
    g.Write<u32>(guest::app::title::kSessionIntroWait, s.intro_word);
    g.Write<u32>(world + kWorldFlagsOffset, s.world_flags);
    g.Write<u32>(guest::core::title::kNetModeWord, s.net_mode);
  }

  // A wait record on scratch memory; variant A's subject is the service.
  u32 Record(u32 subject, u32 screen = 0) {
    // Eight bytes hold the two words of a record: the subject, then the screen, where 0 means no
    // wait screen.
    const u32 record = Zeroed(8);
    g.At<WaitRecord>(record) = WaitRecord{subject, screen};
    return record;
  }

  u32 service = 0;
  u32 world = 0;
  WaitState state;
  std::vector<u32> pump_answers;
  size_t pumps = 0;
  std::vector<u32> modes;
  std::function<void(PPCContext&, u8*)> on_pump;
};

// One row of the table below: the state to apply and the step's answer under it.
struct VariantCase {
  const char* what;
  WaitVariant variant;
  WaitState state;
  // Compared with the step's whole result, so it must be exactly 0 or 1 and not just some non-zero
  // value.
  u32 keeps_waiting;
};

class KeepWaitingTest : public WaitFrameTest, public ::testing::WithParamInterface<VariantCase> {};

// The step's result is the variant's test; a zero subject gives 0 whatever
// the test would say.
TEST_P(KeepWaitingTest, TheVariantsTestDecides) {
  const VariantCase& c = GetParam();
  // Only variant A gets the service as its subject. The others get 16 zero bytes, whose first word
  // Apply then fills.
  const u32 subject = c.variant == WaitVariant::kA ? service : Zeroed(16);
  Apply(c.state, subject);
  // The address table is indexed by the variant's value, so the enum and the table must keep the
  // same order.
  const u32 step = address::kStepGameFrame[static_cast<u32>(c.variant)];
  EXPECT_EQ(env.Call<u32>(step, Record(subject), 3u), c.keeps_waiting);
  // Matters most in the rows that expect 1: the service, camera, mode or world state still says
  // wait, and the zero subject overrides it.
  EXPECT_EQ(env.Call<u32>(step, Record(0), 3u), 0u);
}

// Starts from a default WaitState, so a row names just the fields that differ from the quiet
// state.
WaitState With(std::function<void(WaitState&)> change) {
  WaitState s;
  change(s);
  return s;
}

// Tests are named by position, not by the row's text: "A busy" is Case0 and "B dropped at the
// pause count" is Case4. A row put in the middle renames those after it, so append to a variant's
// group with that in mind when tests are filtered by name.
INSTANTIATE_TEST_SUITE_P(
    Variants, KeepWaitingTest,
    ::testing::Values(
        VariantCase{"A busy", WaitVariant::kA, With([](WaitState& s) { s.service_busy = true; }), 1},
        VariantCase{"A cameras", WaitVariant::kA, With([](WaitState& s) { s.cameras_busy = true; }), 1},
        VariantCase{"A idle", WaitVariant::kA, {}, 0},
        VariantCase{"B interrupted", WaitVariant::kB,
                    With([](WaitState& s) {
                      // One interruption is counted, and the subject word 1 is still below the
                      // pause count 2: the step answers 1.
                      s.movie_count = 1;
                      s.subject_word = 1;
                      s.pause_count = 2;
                    }),
                    1},
        VariantCase{"B dropped at the pause count", WaitVariant::kB,
                    With([](WaitState& s) {
                      // Same interruption, but the subject word 2 has reached the pause count 2,
                      // so the step answers 0. The two B rows differ in this word alone and fix
                      // the boundary.
                      s.movie_count = 1;
                      s.subject_word = 2;
                      s.pause_count = 2;
                    }),
                    0},
        VariantCase{"C disc error", WaitVariant::kC, With([](WaitState& s) { s.mode = kDiscErrorReason; }), 1},
        VariantCase{"C quiet", WaitVariant::kC, {}, 0},
        VariantCase{"D intro", WaitVariant::kD, With([](WaitState& s) { s.intro_word = 1; }), 1},
        VariantCase{"D done", WaitVariant::kD, {}, 0},
        VariantCase{"E cameras", WaitVariant::kE, With([](WaitState& s) { s.cameras_busy = true; }), 1},
        VariantCase{"E local without interest", WaitVariant::kE, With([](WaitState& s) { s.net_mode = 0x11; }), 1},
        VariantCase{"E peer interested", WaitVariant::kE,
                    With([](WaitState& s) {
                      // Here the interest fake answers 1; in the row above, with net mode 0x11, it
                      // answers 0 and the step keeps waiting.
                      s.net_mode = 1;
                      s.peer_interest = 1;
                    }),
                    0},
        VariantCase{"E world ended", WaitVariant::kE,
                    With([](WaitState& s) {
                      // No peer is interested in this row, so the 0 has to come from the world's
                      // flag.
                      s.net_mode = 1;
                      s.world_flags = kWorldEnded;
                    }),
                    0},
        VariantCase{"E networked", WaitVariant::kE, With([](WaitState& s) { s.net_mode = 5; }), 0},
        VariantCase{"F cameras", WaitVariant::kF, With([](WaitState& s) { s.cameras_busy = true; }), 1},
        VariantCase{"F service", WaitVariant::kF, With([](WaitState& s) { s.service_busy = true; }), 1},
        VariantCase{"F idle", WaitVariant::kF, {}, 0}),
    [](const ::testing::TestParamInfo<VariantCase>& info) { return "Case" + std::to_string(info.index); });

// Each wait frame calls its own step.
TEST_F(WaitFrameTest, EachWaitCallsItsOwnStep) {
  for (u32 v = 0; v < 6; ++v) {
    SCOPED_TRACE(v);
    // All six steps are replaced by fakes that answer 0, so the wait under test stops after one
    // frame whichever step it calls. They are set again for each variant.
    for (u32 s = 0; s < 6; ++s) Track(address::kStepGameFrame[s], "step " + std::to_string(s), 0);
    order.clear();
    env.Call(address::kRunWaitFrame[v], Record(service));
    EXPECT_EQ(CountOf("step " + std::to_string(v)), 1u);
    // The filtered order holds one entry in total. Together with the check above, that entry is
    // the variant's own step and no other step ran.
    EXPECT_EQ(OrderOf({"step 0", "step 1", "step 2", "step 3", "step 4", "step 5"}).size(), 1u);
  }
}

TEST_F(WaitFrameTest, AStepOfZeroStillFinishesItsFrameThenRendersOnce) {
  Apply({}, 0);
  // Index 3 is variant D, idle because Apply left the intro word at 0. The step is the real one
  // here, so the list below covers a whole frame. It is compared exactly: a further tracked call,
  // or two calls swapped, fails the test.
  env.Call(address::kRunWaitFrame[3], Record(Zeroed(8)));
  EXPECT_EQ(order, (std::vector<std::string>{"flag pads", "pump", "input", "save float", "registry", "float state",
                                              "read cameras", "frame tables", "drain", "update cameras", "wait view",
                                              "frame end", "render"}));
}

TEST_F(WaitFrameTest, APumpOfZeroEndsTheWaitInThatFrame) {
  // With the intro word set, variant D's own test never lets the wait end, which leaves the pump
  // as the one way out.
  Apply(With([](WaitState& s) { s.intro_word = 1; }), 0);
  // Two frames go on and the third gets 0. That third frame is still finished, hence three frame
  // ends, while the render comes once, after the loop.
  pump_answers = {1, 1, 0};
  env.Call(address::kRunWaitFrame[3], Record(Zeroed(8)));
  EXPECT_EQ(CountOf("frame end"), 3u);
  EXPECT_EQ(CountOf("render"), 1u);
  EXPECT_EQ(order.back(), "render");
}

TEST_F(WaitFrameTest, AWaitScreenReplacesTheDefaultWork) {
  // The object's function table has 24 entries, enough to hold the slot 18 that a frame calls on
  // its wait screen.
  const u32 screen = ObjectWithTable(64, 24);
  Slot(screen, 18, "screen frame");
  Apply({}, 0);
  env.Call(address::kRunWaitFrame[3], Record(Zeroed(8), screen));
  EXPECT_EQ(CountOf("screen frame"), 1u);
  EXPECT_EQ(CountOf("update screen"), 1u);
  // A sum of 0 shows that none of the three default calls ran beside the screen's own frame.
  EXPECT_EQ(CountOf("drain") + CountOf("update cameras") + CountOf("read cameras"), 0u);
}

// ---------------------------------------------------------------------------
// The disc-error wait

class PauseLoopTest : public WaitFrameTest {
 protected:
  // Adds the calls the pause loop makes around its wait. The wait frame itself stays real unless a
  // test replaces it, so the base class's frame fakes are needed as well.
  void SetUp() override {
    WaitFrameTest::SetUp();
    Track(AddressOf(guest::effects::routine::EnterTitleSuspension), "enter");
    Track(AddressOf(guest::effects::routine::LeaveTitleSuspension), "leave");
    Track(AddressOf(guest::platform::routine::HoldCountRaise), "count");
    Track(AddressOf(guest::script::routine::StartHeldFocusHost), "finish record");
    Track(AddressOf(guest::core::routine::YieldAtLowPriority), "yield");
  }
};

// The wait's own pump runs the disc-error callback again: the inner call
// returns at once, and the outer wait ends when the pump answers 0.
TEST_F(PauseLoopTest, ReenteredFromItsOwnPumpItReturnsAtOnce) {
  const u32 session = Zeroed(sizeof(GameSession));
  const u32 screen = Zeroed(128);
  // The handle ends in 9 and the screen is put in entry 9 of the handle table. The screen also
  // carries the full handle, and the session names it by that handle, so the loop has to resolve
  // it to get the screen's address.
  const u32 handle = 0x00030009;
  g.Write<u32>(screen + kObjectHandleOffset, handle);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * 9, screen);
  g.At<GameSession>(session).pause_screen_handle = handle;
  g.Write<u32>(guest::core::title::kCurrentSession, session);
  // Fills the record as a wait needs it: a non-zero subject, here the record's own address, since
  // a zero subject would end the wait at once, and no wait screen, so the default work runs.
  FakeFunction& init = Track(AddressOf(guest::script::routine::InitWaitRecord), "init record", 0, [](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.Write<u32>(c.r3.u32, c.r3.u32);
    guest.Write<u32>(c.r3.u32 + 4, 0);
  });
  // The mode stays at the disc error for the whole test, so the wait cannot end through variant
  // C's own test.
  state.mode = kDiscErrorReason;
  pump_answers = {1, 0};
  // Runs on both pumps, so the loop is entered twice more from inside. The nested call shares the
  // register context; restoring r3 keeps the outer wait on the pump's own answer.
  on_pump = [this](PPCContext& c, u8* b) {
    const u64 answer = c.r3.u64;
    Guest guest(c, b);
    guest.Call(guest::app::routine::RunSystemPauseLoop, kDiscErrorReason);
    c.r3.u64 = answer;
  };
  env.Call(AddressOf(guest::app::routine::RunSystemPauseLoop), kDiscErrorReason);
  // One enter and one count for three calls of the loop: the two inner calls left before either.
  EXPECT_EQ(CountOf("enter"), 1u);
  EXPECT_EQ(CountOf("count"), 1u);
  EXPECT_EQ(CountOf("frame end"), 2u);
  // The third argument is the screen's address, which proves that the handle was resolved.
  EXPECT_EQ(init.calls()[0].r[2], screen);
  EXPECT_EQ(OrderOf({"enter", "count", "init record", "render", "finish record", "drop", "leave"}),
            (std::vector<std::string>{"enter", "count", "init record", "render", "finish record", "drop", "leave"}));
  // The guard must be down again afterwards, or the next disc error would return at once without
  // waiting.
  EXPECT_EQ(g.Read<u8>(guest::app::title::kPauseLoopActive), 0);
}

TEST_F(PauseLoopTest, WithoutASessionTheFallbackCallsCallbackTwoUntilTheErrorIsGone) {
  FakeFunction& wait_c = Track(address::kRunWaitFrame[2], "wait C");
  FakeFunction& callback = env.AddFake().Does([this](PPCContext&, u8*) { order.push_back("callback 2"); });
  g.Write<u32>(guest::app::title::kDiscErrorCallback2, callback.address());
  // Two disc-error answers give two passes and the quiet one stops the loop before a third, so the
  // mode is asked before callback 2 runs, not after.
  modes = {kDiscErrorReason, kDiscErrorReason, kQuietMode};
  env.Call(AddressOf(guest::app::routine::RunSystemPauseLoop), kDiscErrorReason);
  EXPECT_TRUE(wait_c.calls().empty());
  EXPECT_EQ(OrderOf({"callback 2", "yield"}), (std::vector<std::string>{"callback 2", "yield", "callback 2", "yield"}));
  // The suspension is left on this path too, although no wait frame ran.
  EXPECT_EQ(order.back(), "leave");
}

// The fallback ends when callback 2 launches a new image: the title's thread
// ends through the stand-in, with the launch recorded.
TEST_F(PauseLoopTest, TheFallbackEndsTheTitleWhenCallbackTwoLaunchesAnImage) {
  // The kernel must live through the call, as it is what records the end of the title; the checks
  // below read it back from there.
  auto created = qel::kernel::Kernel::Create(env.memory());
  ASSERT_TRUE(created);
  FakeFunction& callback = env.AddFake().Does([](PPCContext& c, u8* b) {
    Guest guest(c, b);
    guest.CallAt(kLaunchNewImage, 0u);
  });
  g.Write<u32>(guest::app::title::kDiscErrorCallback2, callback.address());
  // The mode never turns quiet, so the loop has no end of its own and can stop only through the
  // callback's launch.
  state.mode = kDiscErrorReason;
  EXPECT_FALSE(RunUntilEnd(AddressOf(guest::app::routine::RunSystemPauseLoop), kDiscErrorReason));
  const auto end = (*created)->GetTitleEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_TRUE(end->launch_new_image);
  EXPECT_TRUE(end->launch_text.empty());
}

}  // namespace
}  // namespace corvale::guest::app
