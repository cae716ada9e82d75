// The skippable cinematic wait: when a skip may start, the fast-forward loop
// with its interval frames, each way it ends, and the clean-up after it.
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "guest/app/tests/world_test.h"
#include "guest/kit/hook_sites.h"
#include "guest/app/routines.h"
#include "guest/app/title_data.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"

namespace corvale::guest::app {
namespace {

using Log = std::vector<std::string>;

class CinematicSkipTest : public WorldTest {
 public:
  Guest& G() { return g; }
  using WorldTest::Fake;
  using WorldTest::Flags;
  using WorldTest::SetFlags;
  using WorldTest::session;

  u32 manager = 0;
  u32 cinematic = 0;
  u64 tick_answer = 1;
  double pad_sum = 0;

 protected:
  void SetUp() override {
    WorldTest::SetUp();
    manager = Zeroed(300);
    cinematic = Zeroed(64);
    g.Write<u32>(guest::core::title::kCineManagers, manager);
    g.Write<u32>(manager + 248, cinematic);
    g.Write<u8>(manager + 196, 1);
    SetFlags(world_flag::kCine4000 | world_flag::kCine1000);
    // 1000 ticks a second, two seconds before a skip; a frame every half
    // second on a counter of a thousandth of a second a tick.
    env.PutTitle<u32>(guest::core::title::kTimebaseFrequency, 1000);
    env.PutTitle<float>(guest::core::title::kSteerC2, 2.0f);
    env.PutTitle<double>(guest::core::title::kTickPeriodScale, 0.5);
    g.Write<double>(guest::core::title::kTickPeriod, 0.001);
    g.Write<s32>(guest::core::title::kPadOwner, 0);
    g.Write<u8>(guest::app::title::kPadRecords, 1);  // pad 0 presses skip
    g.Write<u8>(guest::core::title::kVibrationEnabled, 1);
    g.Write<float>(guest::core::title::kMasterGain, 0.75f);
    g.Write<u32>(guest::core::title::kTicksPerFrame, 100);

    Tracked(AddressOf(guest::core::routine::PumpSystemEvents), "pump", 0, [this](PPCContext& c, u8*) { c.r3.u64 = pumps-- > 0 ? 1 : 0; });
    Tracked(AddressOf(guest::console::routine::QueryPerformanceCounter), "counter", 0, [this](PPCContext& c, u8* b) {
      u64 now = counter.empty() ? last : counter.front();
      if (!counter.empty()) counter.pop_front();
      last = now;
      Guest(c, b).Write<u64>(c.r3.u32, now);
      order.pop_back();  // not part of the call log
    });
    Tracked(AddressOf(guest::app::routine::StepGameFlow), "flow");
    Tracked(AddressOf(guest::app::routine::WorldTick), "tick", 0, [this](PPCContext& c, u8*) {
      EXPECT_EQ(g.Read<float>(guest::core::title::kMasterGain), 0.0f) << "neutral during the skip";
      if (on_tick) on_tick(++ticks);
      c.r3.u64 = tick_answer;
    });
    Tracked(AddressOf(guest::app::routine::PostWorldTick), "post");
    TrackAll({{AddressOf(guest::core::routine::YieldAtLowPriority), "yield"},
              {AddressOf(guest::script::routine::RenderWaitFrame), "present"},
              {AddressOf(guest::app::routine::ProcessRequests), "process"},
              {AddressOf(guest::script::routine::RunWaitFrameHostStep), "release"},
              {AddressOf(guest::platform::routine::StopPadVibration), "stop vibration"}});
    Tracked(AddressOf(guest::script::routine::SumPadInputValue), "sum pads", 0, [this](PPCContext& c, u8*) { c.f[1] = pad_sum; });
    Tracked(AddressOf(guest::script::routine::SpawnFromTemplateInto), "prepare", 0, [this](PPCContext& c, u8*) { screen_record = c.r3.u32; });
  }

  bool Skipped() const { return CountOf("prepare") == 1; }
  void Run() { env.Call(AddressOf(guest::app::routine::WaitSkippableCinematic), world); }

  int pumps = 1000;
  int ticks = 0;
  std::deque<u64> counter;
  u64 last = 0;
  u32 screen_record = 0;
  std::function<void(int)> on_tick;
};

struct StartCase {
  const char* name;
  std::function<void(CinematicSkipTest&)> set_up;
  bool skips;
};

class SkipStartTest : public CinematicSkipTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(SkipStartTest, TheSkipStartsOnlyWhenEveryConditionHolds) {
  const StartCase& c = GetParam();
  // Each case ends the skip after its first tick.
  on_tick = [this](int) { SetFlags(Flags() | world_flag::kHeld); };
  if (c.set_up) c.set_up(*this);
  Run();
  EXPECT_EQ(Skipped(), c.skips) << c.name;
  SetHookSiteRoutine(HookSiteName::kSkippableGate, nullptr);
  SetHookSiteRoutine(HookSiteName::kSkipTrigger, nullptr);
}

void PlayTime(CinematicSkipTest& t, s32 ticks, u8 at_once) {
  t.G().Write<s32>(t.cinematic + 16, ticks);
  t.G().Write<u8>(t.cinematic + 58, at_once);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipStartTest,
    ::testing::Values(
        StartCase{"at once in the first frame", [](CinematicSkipTest& t) { PlayTime(t, 0, 1); }, true},
        StartCase{"before the minimum time", [](CinematicSkipTest& t) { PlayTime(t, 1999, 0); }, false},
        StartCase{"at the minimum time", [](CinematicSkipTest& t) { PlayTime(t, 2000, 0); }, true},
        StartCase{"closed gate", [](CinematicSkipTest& t) { PlayTime(t, 0, 1), t.G().Write<u8>(t.manager + 196, 0); },
                  false},
        StartCase{"gate forced open",
                  [](CinematicSkipTest& t) {
                    PlayTime(t, 0, 1);
                    t.G().Write<u8>(t.manager + 196, 0);
                    SetHookSiteRoutine(HookSiteName::kSkippableGate, [](PPCContext&, u8*, u64* v) { *v = 1; });
                  },
                  true},
        StartCase{"no press", [](CinematicSkipTest& t) { PlayTime(t, 0, 1), t.G().Write<u8>(guest::app::title::kPadRecords, 0); },
                  false},
        StartCase{"latch A",
                  [](CinematicSkipTest& t) {
                    PlayTime(t, 0, 1), t.G().Write<u8>(guest::app::title::kPadRecords, 0), t.G().Write<u8>(guest::app::title::kSkipLatchA, 1);
                  },
                  true},
        StartCase{"latch B with a zero trigger",
                  [](CinematicSkipTest& t) {
                    PlayTime(t, 0, 1), t.G().Write<u8>(guest::app::title::kPadRecords, 0), t.G().Write<u8>(guest::app::title::kSkipLatchB, 1);
                  },
                  true},
        StartCase{"trigger hook presses",
                  [](CinematicSkipTest& t) {
                    PlayTime(t, 0, 1), t.G().Write<u8>(guest::app::title::kPadRecords, 0);
                    SetHookSiteRoutine(HookSiteName::kSkipTrigger, [](PPCContext&, u8*, u64* v) { *v = 1; });
                  },
                  true},
        StartCase{"another pad than the active one",
                  [](CinematicSkipTest& t) {
                    PlayTime(t, 0, 1), t.G().Write<u8>(guest::app::title::kPadRecords, 0);
                    t.G().Write<u8>(guest::app::title::kPadRecords + 2116 * 2, 1);
                  },
                  false},
        StartCase{"no active pad: any pad",
                  [](CinematicSkipTest& t) {
                    PlayTime(t, 0, 1), t.G().Write<u8>(guest::app::title::kPadRecords, 0), t.G().Write<s32>(guest::core::title::kPadOwner, -1);
                    t.pad_sum = 1.0;
                  },
                  true},
        StartCase{"a skip already runs",
                  [](CinematicSkipTest& t) { PlayTime(t, 0, 1), t.SetFlags(t.Flags() | world_flag::kSkipping); },
                  false},
        StartCase{"held world", [](CinematicSkipTest& t) { PlayTime(t, 0, 1), t.SetFlags(t.Flags() | world_flag::kHeld); },
                  false},
        StartCase{"ended play", [](CinematicSkipTest& t) { PlayTime(t, 0, 1), t.SetFlags(t.Flags() | world_flag::kEnded); },
                  false},
        StartCase{"no cinematic state",
                  [](CinematicSkipTest& t) { PlayTime(t, 0, 1), t.SetFlags(world_flag::kCine4000); }, false},
        StartCase{"the other cinematic state",
                  [](CinematicSkipTest& t) { PlayTime(t, 0, 1), t.SetFlags(world_flag::kCine200000); }, true},
        StartCase{"no cinematic", [](CinematicSkipTest& t) { t.G().Write<u32>(t.manager + 248, 0); }, false}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return "Case" + std::to_string(info.index); });

// The interval frames: presented only when half a second of counter has
// passed since the last one, the new start being the counter read after it.
TEST_F(CinematicSkipTest, FramesArePresentedOnlyOnceTheIntervalHasPassed) {
  PlayTime(*this, 0, 1);
  counter = {0, 300, 499, 500, 600, 1099, 1100, 1100};
  on_tick = [this](int n) {
    if (n == 5) SetFlags(Flags() & ~world_flag::kCine1000);
  };
  Run();
  Log expected = {"stop vibration", "prepare"};
  for (int pass = 1; pass <= 5; ++pass) {
    for (const char* step : {"pump", "flow", "tick", "post"}) expected.push_back(step);
    if (pass == 3 || pass == 5) expected.push_back("present");
    expected.push_back("yield");
  }
  for (const char* step : {"process", "release"}) expected.push_back(step);
  EXPECT_EQ(order, expected);
  EXPECT_EQ(Fake(AddressOf(guest::script::routine::RenderWaitFrame)).calls()[0].r[0], screen_record);
}

// The skip screen is released at the end: the host the template spawn put
// into the record starts (closes) under the global holder, and the frame is
// presented, as the record's flag asks.
TEST_F(CinematicSkipTest, TheSkipScreensReleaseStartsItsHostAndPresentsAFrame) {
  env.RestoreLinked(AddressOf(guest::script::routine::RunWaitFrameHostStep));
  constexpr u32 kHost = 0x5A00;
  Tracked(AddressOf(guest::script::routine::SpawnFromTemplateInto), "prepare", 0, [this](PPCContext& c, u8*) {
    screen_record = c.r3.u32;
    g.Write<u32>(screen_record, kHost);
    g.Write<u8>(screen_record + 4, 1);
  });
  std::vector<std::pair<u32, u32>> started;
  Tracked(AddressOf(guest::script::routine::RunHostUnderHolder), "start host", 0,
          [&](PPCContext& c, u8*) { started.emplace_back(c.r3.u32, c.r4.u32); });
  Tracked(AddressOf(guest::render::routine::PresentClearedFrames), "present frame");
  PlayTime(*this, 0, 1);
  on_tick = [this](int) { SetFlags(Flags() | world_flag::kHeld); };
  Run();
  ASSERT_TRUE(Skipped());
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.end() - 3, order.end()), (Log{"process", "start host", "present frame"}));
  EXPECT_EQ(started, (std::vector<std::pair<u32, u32>>{{guest::core::title::kWaitScreenSource, kHost}}));
}

struct EndCase {
  const char* name;
  std::function<void(CinematicSkipTest&, int)> on_tick;
  int pumps;
  int ticks;
};

class SkipEndTest : public CinematicSkipTest, public ::testing::WithParamInterface<EndCase> {};

// Each end condition stops the loop and the clean-up runs: requests drained,
// the saved value back, vibration enabled, the skip mask cleared.
TEST_P(SkipEndTest, EachEndConditionEndsTheSkipWithItsCleanUp) {
  const EndCase& c = GetParam();
  PlayTime(*this, 0, 1);
  pumps = c.pumps;
  on_tick = [this, &c](int n) {
    EXPECT_TRUE(Flags() & world_flag::kSkipping);
    if (c.on_tick) c.on_tick(*this, n);
  };
  Run();
  EXPECT_EQ(ticks, c.ticks) << c.name;
  EXPECT_EQ(CountOf("process"), 1u);
  EXPECT_EQ(CountOf("release"), 1u);
  EXPECT_EQ(order.back(), "release");
  EXPECT_EQ(g.Read<float>(guest::core::title::kMasterGain), 0.75f);
  EXPECT_EQ(g.Read<u8>(guest::core::title::kVibrationEnabled), 1);
  EXPECT_FALSE(Flags() & world_flag::kSkipping);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipEndTest,
    ::testing::Values(
        EndCase{"quit", nullptr, 3, 3},
        EndCase{"tick reports the end",
                [](CinematicSkipTest& t, int n) {
                  if (n == 3) t.tick_answer = 0x100;  // low byte 0
                },
                1000, 3},
        EndCase{"held", [](CinematicSkipTest& t, int n) { if (n == 2) t.SetFlags(t.Flags() | world_flag::kHeld); }, 1000,
                2},
        EndCase{"save block ends it",
                [](CinematicSkipTest& t, int n) {
                  if (n == 4) t.G().Write<u32>(t.session + offsetof(GameSession, save_block) + 48, 0x02);
                },
                1000, 4},
        EndCase{"cinematic state over",
                [](CinematicSkipTest& t, int n) { if (n == 1) t.SetFlags(world_flag::kCine4000 | world_flag::kSkipping); }, 1000, 1},
        EndCase{"only the other state left keeps going until it ends",
                [](CinematicSkipTest& t, int n) {
                  if (n == 1) t.SetFlags(world_flag::kCine4000 | world_flag::kCine200000 | world_flag::kSkipping);
                  if (n == 3) t.SetFlags(world_flag::kCine4000 | world_flag::kSkipping);
                },
                1000, 3},
        EndCase{"four passes without a cinematic",
                [](CinematicSkipTest& t, int n) { if (n == 2) t.G().Write<u32>(t.manager + 248, 0); }, 1000, 5}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(CinematicSkipTest, TheVibrationByteIsOneAfterEverySkipAndPadsStopOnlyWhenItWasSet) {
  PlayTime(*this, 0, 1);
  on_tick = [this](int) { SetFlags(Flags() | world_flag::kHeld); };
  for (u8 before : {u8{0}, u8{1}, u8{5}}) {
    order.clear();
    SetFlags(world_flag::kCine4000 | world_flag::kCine1000);
    g.Write<u8>(guest::core::title::kVibrationEnabled, before);
    Run();
    EXPECT_EQ(g.Read<u8>(guest::core::title::kVibrationEnabled), 1) << int{before};
    EXPECT_EQ(CountOf("stop vibration"), before != 0 ? 1u : 0u) << int{before};
  }
  EXPECT_EQ(Fake(AddressOf(guest::platform::routine::StopPadVibration)).calls()[0].r[0] & 0xFFFFFFFF, 0xFFFFFFFFu);
}

// The post-tick step calls the wait again inside a skip: it returns at once.
TEST_F(CinematicSkipTest, TheNestedCallFromThePostTickStepReturnsAtOnce) {
  PlayTime(*this, 0, 1);
  PPCFunc* wait = env.LinkedBody(AddressOf(guest::app::routine::WaitSkippableCinematic));
  ASSERT_NE(wait, nullptr);
  Tracked(AddressOf(guest::app::routine::PostWorldTick), "post", 0, [&](PPCContext& c, u8* b) {
    c.r3.u64 = world;
    wait(c, b);
  });
  on_tick = [this](int n) {
    if (n == 2) SetFlags(Flags() | world_flag::kHeld);
  };
  Run();
  EXPECT_EQ(CountOf("prepare"), 1u) << "no second skip started";
  EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace corvale::guest::app
