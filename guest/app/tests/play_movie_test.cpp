// Movie playback: the refusal, an open failure, the skip test around the
// minimum play time, the pump's stop, an interruption, a sequence that ends
// before the movie, a world change and the closing screen clear.
#include <deque>
#include <utility>
#include <vector>

#include "guest/app/movies.h"
#include "guest/app/tests/world_test.h"
#include "guest/kit/hook_sites.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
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

using Log = std::vector<std::string>;

// Runs PlayMovie with the routines it calls replaced by fakes that add their names to `order`, so
// a test can compare the sequence of calls. The pump, the counter and the frame render are
// scripted through the fields below; each is a way for the playback loop to move on or end.
class PlayMovieTest : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    env.PutTitle<float>(guest::core::title::kFloatZero, 0.0f);
    env.PutTitle<float>(guest::core::title::kFloatOne, 1.0f);
    // One second before a skip counts, on a counter of a millisecond a tick.
    env.PutTitle<double>(guest::app::title::kMinimumPlayTime, 1.0);
    // With this period a counter reading of 1500 means 1.5 seconds, which is past the one-second
    // minimum.
    g.Write<double>(guest::core::title::kTickPeriod, 0.001);
    g.Write<u32>(guest::core::title::kTicksPerFrame, 100);
    // Owner 0 has the skip test look at the first pad; -1, used in the skip source cases, has it
    // take the sum over the pads instead.
    g.Write<s32>(guest::core::title::kPadOwner, 0);
    name = env.AddText("intro");
    // Room for a WorldKey, which the world change test fills with 1 and 2.
    key = Zeroed(8);

    // Answers 1 for as many calls as `pumps` says and 0 from then on. The post-decrement makes a
    // count of 0 stop the very first call.
    Tracked(AddressOf(guest::core::routine::PumpSystemEvents), "pump", 0, [this](PPCContext& c, u8*) { c.r3.u64 = pumps-- > 0 ? 1 : 0; });
    env.FakeAt(AddressOf(guest::console::routine::QueryPerformanceCounter)).Does([this](PPCContext& c, u8* b) {
      // When the script runs out the last reading is repeated, so time stands still and a test
      // need only list the readings that matter.
      const u64 now = counter.empty() ? last : counter.front();
      if (!counter.empty()) counter.pop_front();
      last = now;
      Guest(c, b).Write<u64>(c.r3.u32, now);
      ++counter_reads;
    });
    // Reports 10 elapsed ticks through r4 and answers 1 while the movie has frames left. The call
    // that answers 0 is counted too, so a movie of 3 frames ends with `frames` at 4.
    Tracked(AddressOf(guest::render::routine::PresentMovieFrame), "render", 0, [this](PPCContext& c, u8*) {
      g.Write<u32>(c.r4.u32, 10);
      ++frames;
      // Runs inside the render call, so a test can change guest state in the middle of a chosen
      // frame.
      if (on_frame) on_frame(frames);
      c.r3.u64 = frames <= movie_frames ? 1 : 0;
    });
    Tracked(AddressOf(guest::platform::routine::OpenMovie), "open", 1);
    TrackAll({{AddressOf(guest::effects::routine::EnterTitleSuspension), "enter"},
              {AddressOf(guest::effects::routine::LeaveTitleSuspension), "leave"},
              {AddressOf(guest::render::routine::UpdateFrameTables), "frame tables"},
              {AddressOf(guest::script::routine::RequestWorldEntry), "request change"},
              {AddressOf(guest::app::routine::ApplyPendingChange), "apply change"},
              {AddressOf(guest::core::routine::WorkerThreadWaitIdle), "wait worker"},
              {AddressOf(guest::platform::routine::SetDeviceThreadOwnership), "switch"},
              {AddressOf(guest::platform::routine::FrameEnd), "frame end"},
              {AddressOf(guest::platform::routine::CloseMovie), "close"},
              {AddressOf(guest::render::routine::ClearPerPadCounters), "latches"},
              {AddressOf(guest::platform::routine::MovieSystemShutdown), "release"},
              {AddressOf(guest::script::routine::StartTimedNode), "start sequence"},
              {AddressOf(guest::script::routine::FinishTimedNode), "finish sequence"},
              {AddressOf(guest::script::routine::UpdateReferencedFocusHosts), "sequence frame"},
              {AddressOf(guest::input::routine::UpdateInput), "input"},
              {AddressOf(guest::script::routine::UpdateSaveFloatState), "state"},
              {address::kRunWaitFrame[1], "wait B"},
              {AddressOf(guest::script::routine::StartHeldFocusHost), "wait done"},
              {AddressOf(guest::render::routine::FrameViewSetup), "view setup"},
              {AddressOf(guest::platform::routine::ResetDefaults), "reset device"},
              {AddressOf(guest::platform::routine::ClearRenderTargets), "clear targets"},
              {AddressOf(guest::platform::routine::GpuFrameSetupB), "setup B"},
              {AddressOf(guest::render::routine::FrameViewReleaseBuffers), "view release"},
              {AddressOf(guest::script::routine::SumPadInputValue), "sum pads"}});
    Tracked(AddressOf(guest::app::routine::CueSequenceAdvance), "advance", 1);
    // Unlike the plain log entries this fake also raises the count in guest memory, because
    // PlayMovie's own view of an interruption depends on that word.
    Tracked(AddressOf(guest::platform::routine::HoldCountRaise), "count", 0, [this](PPCContext&, u8*) {
      g.Write<s32>(guest::core::title::kMovieInterruptCount, g.Read<s32>(guest::core::title::kMovieInterruptCount) + 1);
    });
    Slot(service, kServiceSlotKick, "kick");
  }
  // Hook routines are set through a free function and not through env, so one left in place could
  // run in a later test.
  void TearDown() override {
    SetHookSiteRoutine(HookSiteName::kMovieStart, nullptr);
    SetHookSiteRoutine(HookSiteName::kMovieFrame, nullptr);
    SetHookSiteRoutine(HookSiteName::kMovieFrameBegin, nullptr);
  }

  // A source of 0 plays without a sequence. The values 0x33 and 0.5 are handed on when a sequence
  // is started, where the sequence test checks them.
  s32 Play(u8 skippable, u32 source = 0) {
    return env.Call<s32>(AddressOf(guest::app::routine::PlayMovie), session, name, static_cast<u32>(skippable), source, key, 0x33u, 0.5f);
  }
  void PressSkip(bool on) { g.Write<u8>(guest::core::title::kControllerStates + movie::kPadSkipByte, on ? 1 : 0); }

  u32 name = 0, key = 0;
  int pumps = 1000;
  int frames = 0;
  // Both this and `pumps` default to 1000, far above what a test needs, so a test sets the one
  // that should end its movie.
  int movie_frames = 1000;
  std::function<void(int)> on_frame;
  std::deque<u64> counter;
  u64 last = 0;
  int counter_reads = 0;
};

// The hook lambdas capture nothing, so what they observe has to go into a global or a static.
int g_hook_calls = 0;

// With the count at 1 before the start, PlayMovie returns before the start hook and before any
// tracked call, so there is nothing to undo.
TEST_F(PlayMovieTest, InterruptedMovieIsRefusedWithoutAHookCall) {
  g_hook_calls = 0;
  SetHookSiteRoutine(HookSiteName::kMovieStart, [](PPCContext&, u8*, u64*) { ++g_hook_calls; });
  g.Write<s32>(guest::core::title::kMovieInterruptCount, 1);
  EXPECT_EQ(Play(1), movie_result::kInterrupted);
  EXPECT_EQ(g_hook_calls, 0);
  EXPECT_TRUE(order.empty());
}

TEST_F(PlayMovieTest, OpenFailureReturns0AndUndoesTheStart) {
  // Replaces the opening fake from SetUp. 0x100 is nonzero as a word but has a low byte of 0, so a
  // test of the whole register would take this failure for success.
  Tracked(AddressOf(guest::platform::routine::OpenMovie), "open", 0x100, [this](PPCContext& c, u8*) {
    EXPECT_NE(g.Read<u32>(0x8244DDA8), 0u) << "the stopwatch is installed first";
    c.r3.u64 = 0x100;  // only the low byte counts
  });
  EXPECT_EQ(Play(1, 0x5000), movie_result::kOpenFailed);
  // No "start sequence" appears although a source was given: the sequence starts only after a
  // successful open. What was entered before the open is left again, and the movie system is
  // released last.
  EXPECT_EQ(order, (Log{"enter", "frame tables", "frame tables", "kick", "open", "close", "latches", "leave",
                        "frame tables", "frame tables", "release"}));
}

// A press inside the minimum time does nothing; the same press later ends
// the movie after the next frame's render and updates.
TEST_F(PlayMovieTest, SkipCountsOnlyAfterTheMinimumTime) {
  PressSkip(true);
  // The start reads 0. The reading of 0.5 seconds is too early for the held button, the one of 1.5
  // seconds counts, and one more full frame brings the total to three.
  counter = {0, 500, 1500};
  EXPECT_EQ(Play(1), movie_result::kSkipped);
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(OrderOf({"render", "input", "state", "close"}),
            (Log{"render", "input", "state", "render", "input", "state", "render", "input", "state", "close"}));
  const auto& input = Fake(AddressOf(guest::input::routine::UpdateInput)).calls().at(0);
  // The 10 ticks the render reported reach the input update as its first argument.
  EXPECT_EQ(input.r[0], 10u);
  EXPECT_EQ(input.r[1], 1u);
  EXPECT_EQ(input.r[2], 1u);
}

TEST_F(PlayMovieTest, SkipSourcesAfterTheMinimumTime) {
  // `latch` is the address of the latch byte to set, or 0 for neither. `sum` is what the pad sum
  // routine answers and matters only when the owner is -1.
  struct Case {
    const char* name;
    s32 owner;
    u8 pad;
    double sum;
    u32 latch;
    bool skips;
  };
  // A NaN sum skips as 1.0 does. A test for greater than 0 would be false for NaN, so the
  // comparison has to be of the unequal kind.
  for (const Case& c : {Case{"active pad", 0, 1, 0, 0, true}, Case{"nothing", 0, 0, 0, 0, false},
                        Case{"all pads", -1, 0, 1.0, 0, true}, Case{"all pads NaN", -1, 0, std::nan(""), 0, true},
                        Case{"latch A", 0, 0, 0, guest::app::title::kSkipLatchA_8245067D, true},
                        Case{"latch B", -1, 0, 0, guest::app::title::kSkipLatchB_824B8CA5, true}}) {
    SCOPED_TRACE(c.name);
    g.Write<s32>(guest::core::title::kPadOwner, c.owner);
    PressSkip(c.pad != 0);
    // The routine returns a double, so the answer goes into f1 and not r3.
    Fake(AddressOf(guest::script::routine::SumPadInputValue)).Does([sum = c.sum](PPCContext& x, u8*) { x.f[1] = sum; });
    g.Write<u8>(guest::app::title::kSkipLatchA_8245067D, c.latch == guest::app::title::kSkipLatchA_8245067D);
    g.Write<u8>(guest::app::title::kSkipLatchB_824B8CA5, c.latch == guest::app::title::kSkipLatchB_824B8CA5);
    // The first reading after the start is already 2 seconds, and later ones repeat it, so time
    // never holds a skip back here.
    counter = {0, 2000};
    frames = 0;
    // The cases share one fixture, so the frame count starts over each time. The short movie lets
    // the case without a skip source end by itself with kEnded.
    movie_frames = 4;
    EXPECT_EQ(Play(1), c.skips ? movie_result::kSkipped : movie_result::kEnded);
  }
}

// Skippable 0, left 0 by the hook: no skip test; the hook may raise it.
TEST_F(PlayMovieTest, UnskippableMovieHasNoSkipTestUnlessTheHookAllowsIt) {
  PressSkip(true);
  movie_frames = 3;
  counter = {0, 5000};
  EXPECT_EQ(Play(0), movie_result::kEnded);
  // A second reading would mean that the skip test had run in spite of the flag.
  EXPECT_EQ(counter_reads, 1) << "only the start time";
  EXPECT_EQ(frames, 4);

  // The hook gets a pointer to the skippable value, so storing 1 there turns the skip test on for
  // this playback. The button is still held from above.
  SetHookSiteRoutine(HookSiteName::kMovieStart, [](PPCContext&, u8*, u64* v) { *v = 1; });
  frames = 0;
  counter = {0, 5000};
  EXPECT_EQ(Play(0), movie_result::kSkipped);
}

// Stopping before the first frame counts as a normal end, and the movie is still closed and the
// system released.
TEST_F(PlayMovieTest, PumpOf0AtOnceRendersNothing) {
  pumps = 0;
  EXPECT_EQ(Play(1), movie_result::kEnded);
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(OrderOf({"close", "release"}), (Log{"close", "release"}));
}

TEST_F(PlayMovieTest, InterruptionRunsTheWaitFrames) {
  u32 subject = 0;
  g.Write<s32>(guest::app::title::kSystemPauseCount, 4);
  // The pause count goes from 4 to 5 during the second frame, which PlayMovie notices by comparing
  // it with the value it remembered at the start.
  on_frame = [&](int frame) {
    if (frame == 2) g.Write<s32>(guest::app::title::kSystemPauseCount, 5);
  };
  Fake(address::kRunWaitFrame[1]).Does([&](PPCContext& c, u8*) {
    order.push_back("wait B");
    // The record is copied while the call runs; only the subject's address is kept for the check
    // after playback.
    const WaitRecord r = g.At<WaitRecord>(c.r3.u32);
    subject = r.subject;
    EXPECT_EQ(r.wait_screen, 0u);
    EXPECT_EQ(g.Read<s32>(subject), 4) << "the remembered pause count";
    // Bringing the count back to 0 lets the wait finish after a single wait frame.
    g.Write<s32>(guest::core::title::kMovieInterruptCount, 0);
  });
  movie_frames = 3;
  EXPECT_EQ(Play(0), movie_result::kEnded);
  EXPECT_NE(subject, 0u);
  // The remembered count stays 4 while the live one stays 5, so the third frame is interrupted
  // again. The fourth render answers 0 and ends the movie without another wait.
  EXPECT_EQ(OrderOf({"render", "count", "wait B", "wait done"}),
            (Log{"render", "render", "count", "wait B", "wait done", "render", "count", "wait B", "wait done", "render"}));
}

TEST_F(PlayMovieTest, SequenceThatEndsBeforeTheMovieIsForgottenAndDeletedWhenItAsks) {
  for (const u8 delete_when_over : {1, 0}) {
    SCOPED_TRACE(delete_when_over);
    order.clear();
    frames = 0;
    movie_frames = 4;
    const u32 sequence = ObjectWithTable(64, 16);
    // Byte 57 says whether the sequence is deleted once it is over, and slot 9 of its table is the
    // call that does it.
    g.Write<u8>(sequence + 57, delete_when_over);
    Slot(sequence, 9, "delete sequence");
    Fake(AddressOf(guest::script::routine::StartTimedNode)).Does([&, sequence](PPCContext& c, u8*) {
      order.push_back("start sequence");
      EXPECT_EQ(c.r3.u32, 0x5000u);
      EXPECT_EQ(c.r4.u32, 0x33u);
      EXPECT_EQ(c.f[1], 0.5);
      c.r3.u64 = sequence;
    });
    int advances = 0;
    Fake(AddressOf(guest::app::routine::CueSequenceAdvance)).Does([&](PPCContext& c, u8*) {
      order.push_back("advance");
      // The second advance answers 0x100, whose low byte is 0, so the sequence is over after one
      // frame of its own.
      c.r3.u64 = ++advances == 2 ? 0x100 : 1;  // only the low byte counts
    });
    EXPECT_EQ(Play(0, 0x5000), movie_result::kEnded);
    // The movie still has frames to render, yet there is no third advance and no finish call:
    // PlayMovie drops its pointer as soon as the sequence is over. Using it later would touch an
    // object that may have been deleted.
    EXPECT_EQ(OrderOf({"advance", "sequence frame", "delete sequence", "finish sequence"}),
              delete_when_over ? (Log{"advance", "sequence frame", "advance", "delete sequence"})
                               : (Log{"advance", "sequence frame", "advance"}));
  }
}

TEST_F(PlayMovieTest, SequenceStillRunningIsFinishedAtTheEnd) {
  // A zeroed object without a table is enough, since a sequence that never ends is closed through
  // FinishTimedNode and not through its own slots.
  const u32 sequence = Zeroed(64);
  Tracked(AddressOf(guest::script::routine::StartTimedNode), "start sequence", sequence);
  movie_frames = 2;
  EXPECT_EQ(Play(0, 0x5000), movie_result::kEnded);
  const auto& finish = Fake(AddressOf(guest::script::routine::FinishTimedNode)).calls();
  ASSERT_EQ(finish.size(), 1u);
  EXPECT_EQ(finish[0].r[0], sequence);
  EXPECT_EQ(finish[0].r[1], 1u);
}

// Each frame of a running sequence updates the focus hosts of the objects
// its two handle records name, with the frame's elapsed ticks; one object
// named by both records is updated once a frame.
TEST_F(PlayMovieTest, ARunningSequenceUpdatesTheFocusHostsOfItsRecordsEachFrame) {
  // SetUp replaced this routine by a log entry; the real one is put back so that its calls to
  // FocusHostUpdateTree can be observed.
  env.RestoreLinked(AddressOf(guest::script::routine::UpdateReferencedFocusHosts));
  std::vector<std::pair<u32, u32>> updates;
  env.FakeAt(AddressOf(guest::script::routine::FocusHostUpdateTree)).Does([&](PPCContext& c, u8*) {
    updates.emplace_back(c.r3.u32, c.r4.u32);
  });
  // The low half, 7, is the index in the handle table, so the entry lies at byte 28. The object
  // there carries the full handle at offset 68, high half included.
  constexpr u32 kHandle = 0x00030007;
  const u32 served = Zeroed(128);
  g.Write<u32>(served + 68, kHandle);
  g.Write<u32>(guest::core::title::kHandleTable + 4 * (kHandle & 0xFFFF), served);
  const u32 host = Zeroed(512);
  g.Write<u32>(host + 92, kHandle);
  g.Write<u32>(host + 484, host);
  g.Write<u32>(guest::core::title::kWaitScreenSource + 200, host);
  const u32 sequence = Zeroed(64);
  // Both records, at offsets 40 and 48, name the same object, which is the duplicate the routine
  // has to notice.
  g.Write<u32>(sequence + 40, kHandle);
  g.Write<u32>(sequence + 48, kHandle);
  Tracked(AddressOf(guest::script::routine::StartTimedNode), "start sequence", sequence);
  movie_frames = 2;
  EXPECT_EQ(Play(0, 0x5000), movie_result::kEnded);
  // Two frames give two updates; updating once per record would give four.
  EXPECT_EQ(updates, (std::vector<std::pair<u32, u32>>{{host, 10}, {host, 10}}));
  EXPECT_EQ(g.Read<u32>(sequence + 40), kHandle) << "the records are kept";
}

// A world key changes the world at once and follows the cine manager's
// sequence; a world whose frames run is waited for and cleared at the end.
TEST_F(PlayMovieTest, WorldKeyChangesTheWorldAndARunningWorldIsClearedAtTheEnd) {
  g.At<WorldKey>(key) = WorldKey{1, 2};
  SetFlags(world_flag::kFramesRunning);
  const u32 manager = Zeroed(300);
  const u32 sequence = Zeroed(64);
  // PlayMovie takes the running sequence from offset 248 of the cine manager, so the given source
  // of 0x5000 is not started.
  g.Write<u32>(manager + 248, sequence);
  g.Write<u32>(guest::core::title::kCineManagers, manager);
  movie_frames = 1;
  EXPECT_EQ(Play(0, 0x5000), movie_result::kEnded);
  EXPECT_EQ(CountOf("start sequence"), 0u);
  EXPECT_EQ(Fake(AddressOf(guest::app::routine::CueSequenceAdvance)).calls().at(0).r[0], sequence);
  // The service is kicked on both sides of the change. The worker is waited for before the device
  // is switched, and the second switch comes only after the closing clear has been set up.
  EXPECT_EQ(OrderOf({"request change", "kick", "apply change", "wait worker", "switch", "frame end", "open", "close",
                     "view setup", "reset device", "clear targets", "setup B", "view release", "release"}),
            (Log{"request change", "kick", "apply change", "kick", "wait worker", "switch", "frame end", "open",
                 "close", "view setup", "reset device", "clear targets", "setup B", "switch", "view release",
                 "release"}));
  EXPECT_EQ(Fake(AddressOf(guest::core::routine::WorkerThreadWaitIdle)).calls().at(0).r[0], guest::app::title::kFrameWorker);
  const auto& clear = Fake(AddressOf(guest::platform::routine::ClearRenderTargets)).calls().at(0);
  EXPECT_EQ(clear.r[1], 1u);
  // Joining the four arguments with OR checks in one step that each is 0.
  EXPECT_EQ(clear.r[2] | clear.r[3] | clear.r[4] | clear.r[5], 0u);
  EXPECT_EQ(clear.f[0], 1.0);
  const auto& switches = Fake(AddressOf(guest::platform::routine::SetDeviceThreadOwnership)).calls();
  // The first switch, before the open, passes 1; the second, after the clear, passes 0.
  EXPECT_EQ(switches.at(0).r[0], 1u);
  EXPECT_EQ(switches.at(1).r[0], 0u);
}

TEST_F(PlayMovieTest, FrameCallbackAndHookSitesSeeTheSequence) {
  static u64 begin_seen;
  static u64 frame_seen;
  // The begin site is handed the sequence's address, while the frame site gets a plain 1.
  SetHookSiteRoutine(HookSiteName::kMovieFrameBegin, [](PPCContext&, u8*, u64* v) { begin_seen = *v; });
  SetHookSiteRoutine(HookSiteName::kMovieFrame, [](PPCContext&, u8*, u64* v) { frame_seen = *v; });
  const u32 sequence = Zeroed(64);
  Tracked(AddressOf(guest::script::routine::StartTimedNode), "start sequence", sequence);
  movie_frames = 1;
  Play(1, 0x5000);
  EXPECT_EQ(begin_seen, sequence);
  EXPECT_EQ(frame_seen, 1u);
  // Both words are read after Play has returned: the callback and the sequence it was given are
  // still in place then.
  EXPECT_EQ(g.Read<u32>(0x8244DDAC), AddressOf(guest::app::routine::FrameCallback));
  EXPECT_EQ(g.Read<u32>(0x8244DDB0), sequence);
}

}  // namespace
}  // namespace corvale::guest::app
