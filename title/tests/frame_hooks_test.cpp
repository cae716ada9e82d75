/*
 * Tests the hooks that tie the title's frame rate and presentation interval to corvale.fps, and
 * the statistics line written at the end of a frame. Guest routines run in a test environment
 * whose memory is filled with the values they read. Time comes from a clock that the tests set by
 * hand, so the one-second window can be hit to the nanosecond. The clock, the graphics pointer,
 * the settings and the log level outlive a single test, so the fixture puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <thread>
#include <tuple>
#include <vector>

#include "guest/kit/hook_sites.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/objects/frame_rate.h"
#include "guest/objects/objects.h"
#include "guest/platform/frame_end.h"
#include "runtime/base/testing/test_support.h"
#include "title/corvale_settings.h"
#include "title/frame_hooks.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/title_data.h"
#include "guest/objects/routines.h"
#include "guest/objects/title_data.h"
#include "guest/platform/routines.h"

namespace corvale {
namespace {

using guest::u32;
using guest::u64;
namespace objects = guest::objects;
namespace platform = guest::platform;

// A clock the test sets, counting its readings.
std::atomic<int64_t> g_now{0};
// Frames can end on several threads at once, so both the time and this counter are atomic.
std::atomic<int> g_clock_reads{0};
int64_t TestClock() {
  ++g_clock_reads;
  return g_now.load();
}

class CountingGraphics final : public qel::gpu::IGraphicsSystem {
 public:
  qel::gpu::GraphicsSettings& GetSettings() override { return settings_; }
  bool HasDriver() const override { return true; }
  std::string GetBackendName() const override { return "vulkan"; }
  // The fixed answer of 16.6666 ms and 60.2 frames a second shows up in the log rounded, as
  // frame_ms 16.67 and fps 60.
  qel::gpu::FrameStats GetFrameStats() override {
    ++queries;
    return {16.6666, 60.2, 0};
  }
  std::atomic<int> queries{0};

 private:
  qel::gpu::GraphicsSettings settings_;
};

class FrameHooksTest : public guest::testing::GuestTest {
 protected:
  void SetUp() override {
    for (u32 address : {AddressOf(::corvale::guest::core::routine::YieldAtLowPriority), AddressOf(::corvale::guest::console::routine::QueryPerformanceCounter),
                        AddressOf(::corvale::guest::console::routine::GfxPresent), AddressOf(::corvale::guest::console::routine::GfxSwap),
                        AddressOf(::corvale::guest::objects::routine::ResetSessionCounters)}) {
      env.FakeAt(address);
    }
    env.PutTitle<guest::s32>(::corvale::guest::core::title::kTimebaseFrequency, 50'000'000);
    // The periods go into guest memory as the raw 64 bits of a double, and the applied period is
    // read back the same way.
    env.PutTitle<u64>(::corvale::guest::objects::title::kFramePeriod30, std::bit_cast<u64>(1.0 / 30));
    env.PutTitle<u64>(::corvale::guest::objects::title::kFramePeriod60, std::bit_cast<u64>(1.0 / 60));
    previous_clock_ = detail::SetFrameStatsClock(&TestClock);
    detail::ResetFrameStats();
    g_now = 5'000'000'000;
    g_clock_reads = 0;
  }
  void TearDown() override {
    detail::SetFrameStatsClock(previous_clock_);
    detail::ResetFrameStats();
    // The graphics objects are locals of the test bodies and are gone by now, so the pointer to
    // them is dropped.
    SetFrameStatsGraphics(nullptr);
    GetSettings().fps.Reset();
    GetSettings().log_frame_stats.Reset();
    qel::log::Core().SetLevel(qel::log::kInfo);
  }

  void SetFps(int fps) { ASSERT_TRUE(GetSettings().fps.SetText(qel::kLayerCommandLine, std::to_string(fps))); }
  void LogStats(bool on) { ASSERT_TRUE(GetSettings().log_frame_stats.SetText(qel::kLayerCommandLine, on ? "true" : "false")); }
  void EndFrameAt(int64_t nanoseconds) {
    g_now = nanoseconds;
    g.Call(::corvale::guest::platform::routine::FrameEnd);
  }
  int StatsLines() const { return log.Count(qel::log::kInfo, {"corvale: stats "}); }

  qel::testing::LogCapture log;
  detail::FrameStatsClock previous_clock_ = nullptr;
};

TEST_F(FrameHooksTest, TheFrameRateSettingChoosesModeTicksAndPresentationInterval) {
  struct Case {
    int fps;
    u32 old_selector;
    u32 selector;
    u32 ticks;
    double period;
    u32 interval;
    const char* frame_rate_line;
    const char* interval_line;
  };
  // With a timebase of 50,000,000 ticks a second, 50,000,000 / 60 is cut down to 833,333 and
  // 50,000,000 / 30 to 1,666,666. Each old selector differs from the expected one, so a selector
  // left alone would fail.
  const Case cases[] = {
      {60, 0, 1, 833'333, 1.0 / 60, 1, "corvale: ApplyFrameRate field_10 0 -> 1, ticks/frame 833333, period 0.0166667",
       "corvale: PresentationInterval 2 -> 1 (corvale.fps=60)"},
      {30, 1, 0, 1'666'666, 1.0 / 30, 2, "corvale: ApplyFrameRate field_10 1 -> 0, ticks/frame 1666666, period 0.0333333",
       "corvale: PresentationInterval 2 -> 2 (corvale.fps=30)"},
      {30, 2, 0, 1'666'666, 1.0 / 30, 2, "corvale: ApplyFrameRate field_10 2 -> 0, ticks/frame 1666666, period 0.0333333",
       "corvale: PresentationInterval 2 -> 2 (corvale.fps=30)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old_selector);
    // Each case needs a capture of its own: the two cases at 30 log the same interval line, which
    // a shared capture would count twice.
    qel::testing::LogCapture lines;
    SetFps(c.fps);
    const u32 record = env.Alloc(sizeof(objects::FrameRateRecord));
    g[guest::Ptr<objects::FrameRateRecord>(record)].rate_selector = c.old_selector;
    ctx.r3.u64 = record;
    g.Call(::corvale::guest::objects::routine::ApplyFrameRate, record);
    EXPECT_EQ(g[guest::Ptr<objects::FrameRateRecord>(record)].rate_selector, c.selector);
    EXPECT_EQ(g.Read<u32>(::corvale::guest::core::title::kTicksPerFrame), c.ticks);
    EXPECT_EQ(std::bit_cast<double>(g.Read<u64>(::corvale::guest::core::title::kFramePeriod)), c.period);
    EXPECT_EQ(lines.Count(qel::log::kInfo, {c.frame_rate_line}), 1);

    // The title's own choice of interval was 2; the hook replaces the whole slot.
    ctx.r11.u64 = 0xFFFFFFFF00000002;
    // Writing only the low 32 bits would leave 0xFFFFFFFF00000001 at 60, and the 64-bit comparison
    // would fail.
    PresentIntervalHook(&ctx.r11.u64);
    EXPECT_EQ(ctx.r11.u64, c.interval);
    EXPECT_EQ(lines.Count(qel::log::kInfo, {c.interval_line}), 1);
  }
}

TEST_F(FrameHooksTest, ThePresentIntervalSiteRunsTheHookOnTheTitlesChoice) {
  InstallPresentIntervalSite();
  // The title's choice differs from the expected interval in both rows, so a site that passed it
  // through would fail.
  for (const auto& [fps, chosen, used] : {std::tuple{60, 2u, 1u}, std::tuple{30, 1u, 2u}}) {
    SetFps(fps);
    EXPECT_EQ(guest::CallHookSite(ctx, base, guest::HookSiteName::kPresentInterval, chosen), used) << fps;
  }
  // The routine is taken out again, so that the hook does not stay behind for later tests.
  guest::SetHookSiteRoutine(guest::HookSiteName::kPresentInterval, nullptr);
}

TEST_F(FrameHooksTest, WithTheSettingOffTheFrameEndsAndNothingElseHappens) {
  CountingGraphics graphics;
  SetFrameStatsGraphics(&graphics);
  LogStats(false);
  // The frames are two seconds apart, so with the setting on the second and third would each be
  // due for a line.
  for (int64_t t : {0LL, 2'000'000'000LL, 4'000'000'000LL}) EndFrameAt(t);
  EXPECT_EQ(g_clock_reads, 0);
  EXPECT_EQ(graphics.queries, 0);
  EXPECT_EQ(StatsLines(), 0);
  EXPECT_EQ(g.Read<u32>(::corvale::guest::core::title::kFrontBufferIndex), 1u) << "the title's frame end ran each time";
}

TEST_F(FrameHooksTest, AtMostOneLineASecondWithTheStatisticsOfThatMoment) {
  CountingGraphics graphics;
  SetFrameStatsGraphics(&graphics);
  LogStats(true);
  const u32 device = env.Alloc(0x4000);
  g.Write<u32>(::corvale::guest::core::title::kGraphicsDevice, device);
  g.Write<u32>(device + globals::kDevicePresentInterval, 2);
  g.Write<u32>(::corvale::guest::core::title::kTicksPerFrame, 1'666'666);
  g.Write<u32>(globals::kScaledTicksPerFrame, 833'333);

  const int64_t start = 10'000'000'000;
  EndFrameAt(start);  // starts the window
  EndFrameAt(start + 999'999'999);
  EXPECT_EQ(StatsLines(), 0);
  EXPECT_EQ(graphics.queries, 0);
  EndFrameAt(start + 1'000'000'000);  // exactly a second: due
  EXPECT_EQ(StatsLines(), 1);
  EXPECT_EQ(log.Count(qel::log::kInfo,
                      {"corvale: stats ticks/frame 1666666 scaled 833333 interval 2 fps 60 frame_ms 16.67"}),
            1);
  // The window now runs from the line at one second, so 1.5 and 1.999999999 seconds are too early
  // and 2 is due.
  EndFrameAt(start + 1'500'000'000);
  EndFrameAt(start + 1'999'999'999);
  EXPECT_EQ(StatsLines(), 1);
  EndFrameAt(start + 2'000'000'000);
  EXPECT_EQ(StatsLines(), 2);
  EXPECT_EQ(graphics.queries, 2);
}

TEST_F(FrameHooksTest, NoGraphicsSystemAndNoDeviceGiveZeros) {
  LogStats(true);
  // A clock reading of 0 counts as the start of the window, so the frame one second later is due.
  EndFrameAt(0);
  EndFrameAt(1'000'000'000);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"interval 0 fps 0 frame_ms 0.00"}), 1);
}

TEST_F(FrameHooksTest, ADisabledLogStillMovesTheTimeOfTheLastLine) {
  CountingGraphics graphics;
  SetFrameStatsGraphics(&graphics);
  LogStats(true);
  EndFrameAt(0);
  qel::log::Core().SetLevel(qel::log::kWarning);
  EndFrameAt(1'000'000'000);
  EXPECT_EQ(graphics.queries, 1) << "the once-a-second work runs";
  qel::log::Core().SetLevel(qel::log::kInfo);
  // Only half a second has passed since the work done at one second. Had the time of the last line
  // stayed at 0, this frame would be due and a line would appear.
  EndFrameAt(1'500'000'000);
  EXPECT_EQ(StatsLines(), 0) << "a second has not passed since the unwritten line";
  EndFrameAt(2'000'000'000);
  EXPECT_EQ(StatsLines(), 1);
}

TEST_F(FrameHooksTest, GuestThreadsThatEndFramesTogetherWriteOneLine) {
  LogStats(true);
  for (int round = 1; round <= 20; ++round) {
    detail::ResetFrameStats();
    g_now = 0;
    detail::WriteFrameStats(ctx, base);  // starts the window
    g_now = 1'000'000'000;
    const int before = StatsLines();
    std::atomic<bool> go{false};
    {
      // The block ends by joining the threads, so the lines are counted after the last of them has
      // finished.
      std::vector<std::jthread> threads;
      for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
          guest::PPCContext own = ctx;  // each guest thread has its own context
          while (!go) std::this_thread::yield();
          detail::WriteFrameStats(own, base);
        });
      }
      // The threads wait for this flag so that they meet the due moment together and compete for
      // the one line.
      go = true;
    }
    ASSERT_EQ(StatsLines() - before, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace corvale
