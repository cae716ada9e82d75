// Skippable cutscenes over the guest fixture: the hook sites are called in
// the order the title reaches them (world tick, pad polls, the skip loop's
// gate, trigger and start, the movie's start and frames), with a cine manager
// in title data and a fake clock.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_settings.h"
#include "title/hooks/cutscenes.h"
#include "title/hooks/game_state.h"
#include "title/hooks/monotonic_clock.h"
#include "title/hooks/pad_filters.h"
#include "title/hooks/system_hooks.h"
#include "guest/core/title_data.h"

namespace corvale::cutscenes {
namespace {

using guest::HookSiteName;
using guest::u32;
using guest::u64;
using guest::u8;

// Nanoseconds, starting at 5 s. The clock moves only through Advance, so the time limits can be
// tested to the millisecond.
int64_t g_now = 5'000'000'000;
int64_t FakeClock() { return g_now; }
constexpr int64_t kMs = 1'000'000;
constexpr u32 kCinematic = 0x40123450;

// Public: the table rows below drive the fixture.
class CutscenesTest : public guest::testing::GuestTest {
 public:
  // Each test starts in a live cutscene that the title itself does not let skip, with the setting
  // on. The hook sites must be filled before the helpers call them.
  void SetUp() override {
    g_now = 5'000'000'000;
    SetMonotonicClockForTesting(&FakeClock);
    title::hooks::InstallHookSites();
    ResetForTesting();
    SetPromptSources({});
    GetSettings().always_skippable_cutscenes.Set(true);
    // Turns the periodic counter lines off. TearDown does not restore this setting, so a test that
    // changes it relies on this line in the next SetUp.
    GetCutsceneSettings().debug_log_hooks_s.Set(0);
    record_ = env.Alloc(16);
    manager_ = env.Alloc(256);
    // Manager index 0 selects the pointer stored here, which is how the hooks find the fixture's
    // manager.
    env.PutTitle<u32>(::corvale::guest::core::title::kCineManagers, manager_);
    env.PutTitle<u32>(::corvale::guest::core::title::kCineManagerIndex, 0);
    Cutscene(true, false);
  }
  void TearDown() override {
    SetMonotonicClockForTesting(nullptr);
    GetSettings().always_skippable_cutscenes.Set(false);
    // The routines outlive the fixture object, so each site is set back to null.
    for (u32 i = 0; i < guest::kHookSiteCount; ++i) guest::SetHookSiteRoutine(static_cast<HookSiteName>(i), nullptr);
  }

  void Cutscene(bool live, bool retail_skippable) {
    g.Write<u32>(manager_ + game_state::kCineManagerLiveOffset, live ? 1 : 0);
    g.Write<u8>(manager_ + game_state::kCineManagerSkippableOffset, retail_skippable ? 1 : 0);
  }
  void Advance(int64_t ms) { g_now += ms * kMs; }
  void Tick(bool paused) { guest::WorldTickSites(ctx, base, paused ? 1 : 0); }
  // One pad read of user 0 holding `buttons`; what the title then reads.
  guest::u16 Poll(guest::u16 buttons) {
    // The buttons are a 16-bit field at +4 of the pad record. The hooks edit the record in guest
    // memory, so reading it back shows added or removed buttons.
    g.Write<guest::u16>(record_ + 4, buttons);
    guest::PadPollSites(ctx, base, record_, 0);
    return g.Read<guest::u16>(record_ + 4);
  }
  // Passes 0 in, so a 1 coming back was put there by the hook.
  u64 Gate() { return guest::CallHookSite(ctx, base, HookSiteName::kSkippableGate, 0); }
  u64 Trigger() { return guest::CallHookSite(ctx, base, HookSiteName::kSkipTrigger, 0); }
  void SkipStarted() { guest::CallHookSite(ctx, base, HookSiteName::kSkipStarted, kCinematic); }
  int State() { return GetSkipState().state; }
  int Logged(std::string_view text) { return log.Count(3, {"corvale: cutscenes: ", text}); }

  // In a cutscene the title does not let skip, the player opens the pause
  // menu with START and presses Y.
  void PressYInThePauseMenu() {
    Tick(false);
    // A poll with nothing held comes before START, and another before Y, so both buttons go from
    // released to pressed.
    Poll(0);
    Poll(kPadStart);
    Advance(16);
    Tick(true);
    Poll(0);
    Poll(kPadY);
  }
  // ... and the title closes its menu at the added B presses.
  void ArmTheSkip() {
    PressYInThePauseMenu();
    // These two polls use up the two added B presses; the unpaused tick after them then arms the
    // skip.
    Poll(0);
    Poll(0);
    Advance(16);
    Tick(false);
  }

  qel::testing::LogCapture log;
  u32 record_ = 0;
  u32 manager_ = 0;
};

TEST_F(CutscenesTest, YInThePauseMenuClosesItAndForcesTheTitlesSkip) {
  PressYInThePauseMenu();
  EXPECT_EQ(State(), 1);
  EXPECT_EQ(Logged("Y in the pause menu -> state 1"), 1);
  EXPECT_EQ(Gate(), 0u) << "not armed while the menu is up";
  EXPECT_EQ(Poll(0), kPadB);
  // B is added to what the player holds and does not replace it: A goes in, A and B come out.
  EXPECT_EQ(Poll(kPadA), kPadA | kPadB);
  EXPECT_EQ(Poll(0), 0) << "two B presses only";
  // A paused tick keeps state 1 even with both B presses spent. Only the unpaused tick below moves
  // on to state 2.
  Tick(true);
  EXPECT_EQ(State(), 1) << "the menu is still up";
  Tick(false);
  EXPECT_EQ(State(), 2);
  EXPECT_EQ(Logged("pause menu closed -> state 2"), 1);
  EXPECT_EQ(Gate(), 1u);
  EXPECT_EQ(Trigger(), 1u);
  // The start of the skip ends the armed state, so the gate answers 0 again and the next cutscene
  // is not skipped by this Y.
  SkipStarted();
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(log.Count(3, {"corvale: cutscenes: skipping cinematic 40123450 (Y)"}), 1);
  EXPECT_EQ(Logged("skip started -> state 0"), 1);
  EXPECT_EQ(Gate(), 0u);
  EXPECT_TRUE(GetSkipState().skip_seen);
}

TEST_F(CutscenesTest, YWithoutThePauseMenuDoesNothing) {
  Tick(false);
  Poll(0);
  Advance(16);
  Tick(false);
  EXPECT_EQ(Poll(kPadY), kPadY);
  EXPECT_EQ(Poll(0), 0);
  EXPECT_EQ(State(), 0);
  // START pressed and the world no longer ticking for 500 ms: the menu is up.
  Poll(kPadStart);
  // No paused tick arrives here. The menu is recognised by START followed by 500 ms without a
  // world tick, and the same Y that did nothing above now counts.
  Advance(500);
  Poll(0);
  Poll(kPadY);
  EXPECT_EQ(State(), 1);
}

TEST_F(CutscenesTest, EachGiveUpKeepsItsLimits) {
  // One way to leave, or to stay in, the waiting or armed state. The rows sit on both sides of the
  // limits, so a change to a limit or to its comparison shows up here.
  struct Row {
    const char* name;
    std::function<void(CutscenesTest&)> run;
    const char* text;  // the give-up's log text; null: still waiting
    int state;
  };
  const Row rows[] = {
      {"menu stays up: 2000 ms and many polls are not enough",
       [](CutscenesTest& t) {
         t.PressYInThePauseMenu();
         // Plenty of polls, but exactly 2000 ms: the time must be exceeded, not just reached.
         for (int i = 0; i < 200; ++i) t.Poll(0);
         t.Advance(2000);
         t.Poll(0);
       },
       nullptr, 1},
      {"menu stays up: past 2000 ms but only 119 earlier polls",
       [](CutscenesTest& t) {
         t.PressYInThePauseMenu();
         // Together with the Y poll this makes 119 polls before the time is up. The poll after
         // Advance still does not give up, although 2001 ms have passed.
         for (int i = 0; i < 118; ++i) t.Poll(0);
         t.Advance(2001);
         t.Poll(0);
       },
       nullptr, 1},
      {"menu stays up: both limits passed at a poll",
       [](CutscenesTest& t) {
         t.PressYInThePauseMenu();
         // Two more polls than in the row before, at the same 2001 ms, and the wait ends.
         for (int i = 0; i < 120; ++i) t.Poll(0);
         t.Advance(2001);
         t.Poll(0);
       },
       "pause menu did not close, gave up -> state 0", 0},
      {"menu stays up: both limits passed at a world tick",
       [](CutscenesTest& t) {
         t.PressYInThePauseMenu();
         // The limits are checked at world ticks too, so the wait can end without a further poll.
         for (int i = 0; i < 121; ++i) t.Poll(0);
         t.Advance(2001);
         t.Tick(true);
       },
       "pause menu did not close, gave up -> state 0", 0},
      {"armed: the skip never starts",
       [](CutscenesTest& t) {
         t.ArmTheSkip();
         // The armed state has limits of its own: here 3001 ms and more than 180 polls are enough
         // to give up.
         for (int i = 0; i < 180; ++i) t.Poll(0);
         t.Advance(3001);
         t.Poll(0);
       },
       "skip did not start, gave up -> state 0", 0},
      {"armed: 3000 ms are not enough",
       [](CutscenesTest& t) {
         t.ArmTheSkip();
         // More polls than in the row before, but exactly 3000 ms, so the skip stays armed.
         for (int i = 0; i < 200; ++i) t.Poll(0);
         t.Advance(3000);
         t.Tick(false);
       },
       nullptr, 2},
      {"armed: the cutscene ends before the world tick",
       [](CutscenesTest& t) {
         t.ArmTheSkip();
         t.Cutscene(false, false);
         t.Tick(false);
       },
       "cutscene ended before the skip -> state 0", 0},
      {"waiting: the cutscene ends at a poll",
       [](CutscenesTest& t) {
         t.PressYInThePauseMenu();
         // The cutscene ends while B presses are still to be added, which the check of
         // b_presses_left after the run relies on.
         t.Cutscene(false, false);
         t.Poll(0);
       },
       "cutscene ended -> state 0", 0},
      {"the setting turned off",
       [](CutscenesTest& t) {
         t.ArmTheSkip();
         GetSettings().always_skippable_cutscenes.Set(false);
         t.Tick(false);
       },
       "setting turned off -> state 0", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one fixture, so the state, the setting and the cutscene that an earlier row
    // changed are put back. Clock and log run on.
    ResetForTesting();
    GetSettings().always_skippable_cutscenes.Set(true);
    Cutscene(true, false);
    // The log still holds the lines of earlier rows, and two rows expect the same text, so the
    // check is for one more line than before.
    const int before = row.text ? log.Count(3, {"corvale: cutscenes: ", row.text}) : 0;
    row.run(*this);
    EXPECT_EQ(State(), row.state);
    if (row.text) {
      EXPECT_EQ(log.Count(3, {"corvale: cutscenes: ", row.text}), before + 1);
    }
    // Holds after giving up as well: the row whose cutscene ends at the first poll had B presses
    // left, and they must not reach the title later.
    EXPECT_EQ(GetSkipState().b_presses_left, 0);
    if (row.state == 0) {
      EXPECT_EQ(Gate(), 0u);
    }
  }
}

TEST_F(CutscenesTest, WithTheSettingOffNothingOfTheTitlesIsChanged) {
  GetSettings().always_skippable_cutscenes.Set(false);
  // The same input that leads to state 1 with the setting on. Here the state stays 0, no B is
  // added, and gate, trigger and movie start return the 0 they were given.
  PressYInThePauseMenu();
  EXPECT_EQ(State(), 0);
  EXPECT_EQ(Poll(0), 0);
  EXPECT_EQ(Gate(), 0u);
  EXPECT_EQ(Trigger(), 0u);
  EXPECT_EQ(guest::CallHookSite(ctx, base, HookSiteName::kMovieStart, 0), 0u);
  EXPECT_EQ(log.Count(3, {"prompt shows"}), 0);
}

TEST_F(CutscenesTest, PromptsFollowTheCutscene) {
  Tick(false);
  Poll(0);
  EXPECT_EQ(log.Count(3, {"corvale: cutscenes: prompt shows \"START, then Y  Skip cutscene\""}), 1);
  // A cutscene the title lets skip with START.
  ResetForTesting();
  // The manager now says that the title allows the skip, so the prompt names START alone and no
  // longer mentions Y.
  Cutscene(true, true);
  Poll(0);
  EXPECT_EQ(log.Count(3, {"prompt shows \"START  Skip cutscene\""}), 1);
  // With the pause menu up: Y.
  Tick(true);
  Poll(0);
  // The quote before Y is part of the searched text; without it the earlier "START, then Y" line
  // would match as well.
  EXPECT_EQ(log.Count(3, {"prompt shows \"Y  Skip cutscene\""}), 1);
}

TEST_F(CutscenesTest, AMovieIsMadeSkippableAndItsPromptWaitsOneAndAHalfSeconds) {
  EXPECT_EQ(guest::CallHookSite(ctx, base, HookSiteName::kMovieStart, 0), 1u);
  EXPECT_EQ(Logged("movie start, skippable true (retail false)"), 1);
  // Both starts happen at the same clock time, so the prompt's delay below is the same from
  // either.
  EXPECT_EQ(guest::CallHookSite(ctx, base, HookSiteName::kMovieStart, 1), 1u);
  EXPECT_EQ(Logged("movie start, skippable true (retail true)"), 1);
  // One millisecond short of 1500, so even a skippable frame shows no prompt.
  Advance(1499);
  guest::CallHookSite(ctx, base, HookSiteName::kMovieFrame, 1);
  EXPECT_EQ(log.Count(3, {"prompt shows"}), 0);
  Advance(1);
  // The delay is over, but the frame's flag is 0. The prompt needs both, and the next frame with
  // flag 1 shows it.
  guest::CallHookSite(ctx, base, HookSiteName::kMovieFrame, 0);
  EXPECT_EQ(log.Count(3, {"prompt shows"}), 0) << "a frame of a movie that cannot be skipped";
  guest::CallHookSite(ctx, base, HookSiteName::kMovieFrame, 1);
  EXPECT_EQ(log.Count(3, {"prompt shows \"A / START  Skip\""}), 1);
  // Pad polls during the movie leave the cutscene state alone.
  Poll(kPadY);
  // The fixture's manager still reports a live cutscene, yet a poll during the movie does not take
  // it up.
  EXPECT_FALSE(GetSkipState().in_cutscene);
}

TEST_F(CutscenesTest, HookCountersAreLoggedWhenDue) {
  // A counter line at most every 2 s, measured from the first tick below.
  GetCutsceneSettings().debug_log_hooks_s.Set(2);
  Tick(false);  // the first counter line
  Poll(0);
  Gate();
  Trigger();
  Trigger();
  guest::CallHookSite(ctx, base, HookSiteName::kMovieStart, 0);
  Advance(1999);
  // At 1999 ms this frame is counted, but no line is due yet.
  guest::CallHookSite(ctx, base, HookSiteName::kMovieFrame, 0);
  Advance(1);
  Tick(false);
  // The counts run from the start and are not cleared by a line: world_tick is 2, the first tick
  // included.
  const std::string line =
      "corvale: cutscenes: hooks world_tick 2 pad_poll 1 skippable_gate 1 skip_trigger 2 skip_started 0 "
      "movie_start 1 movie_frame 1";
  EXPECT_EQ(log.Count(3, {line}), 1);
  // One line at the first tick and one at 2000 ms; a third would mean that the call at 1999 ms had
  // logged too.
  EXPECT_EQ(log.Count(3, {"corvale: cutscenes: hooks "}), 2);
}

}  // namespace
}  // namespace corvale::cutscenes
