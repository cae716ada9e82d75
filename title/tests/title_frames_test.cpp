// The title's main function run to a quit with its frames reaching the null
// graphics driver: the real frame end, present and clear steps write into the
// command ring, and every frame end is a swap the driver sees.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "gpu/null/null_graphics_driver.h"
#include "runtime/app/driver_context.h"
#include "runtime/base/testing/test_support.h"
#include "title/tests/title_run_fixture.h"

namespace corvale::guest::app {
namespace {

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

class TitleFramesTest : public TitleRunTest {
 protected:
  void SetUp() override {
    // A thread sanitizer starts its helper thread with the process's first
    // thread; one thread run here first keeps it out of the count.
    std::thread([] {}).join();
    threads_at_start_ = ThreadCount();
    ASSERT_TRUE(driver_.Initialize(context_));
    StartRun(driver_);
  }
  void TearDown() override {
    EndRun();
    driver_.Shutdown();
  }

  size_t threads_at_start_ = 0;
  qel::testing::ScopedSettingsRegistry registry_;
  qel::app::DriverContext context_{&qel::GetSettingsRegistry()};
  qel::gpu::null::NullXenosGraphicsDriver driver_;
};

TEST_F(TitleFramesTest, EveryFrameEndOfARunIsASwapTheNullDriverSees) {
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GameMain), env.AddText("")), 1u);
  EXPECT_GE(session_frame_ends, kSessionFrameEnds);
  EXPECT_TRUE(env.traps().empty());

  // The GPU reads the ring on its own thread: every frame end's swap arrives.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (driver_.GetSwapCount() < static_cast<uint64_t>(frame_ends) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
  EXPECT_EQ(driver_.GetSwapCount(), static_cast<uint64_t>(frame_ends));

  // What the run asked of the library that does not reach the GPU yet.
  std::string gaps;
  for (const auto& [name, call] : console::gfx::CallsNotWritten()) {
    gaps += fmt::format("  {:<36} {:>6}  {}\n", name, call.count, call.reason);
  }
  std::printf("Graphics library calls not yet passed to the GPU:\n%s", gaps.empty() ? "  none\n" : gaps.c_str());

  EndRun();
  driver_.Shutdown();
  EXPECT_EQ(ThreadCount(), threads_at_start_) << "every thread of the run is joined";
}

// The session's pending key names a world: its frames run, each a world step
// and a frame end, until the player quits.
TEST_F(TitleFramesTest, AWorldsFramesAdvanceItsTimeAndReachTheDriver) {
  AddWorld();
  const u32 time_before = g.Read<u32>(guest::app::title::kWorldTimeTotal);
  EXPECT_EQ(env.CallAt<u32>(AddressOf(guest::app::routine::GameMain), env.AddText("")), 1u);
  EXPECT_TRUE(world_handed_over);
  EXPECT_GE(world_frame_ends, kWorldFrameEnds);
  EXPECT_TRUE(env.traps().empty());
  // One world step before the first frame and one with each frame of the
  // world; the two cleared frames that close the world are no steps.
  constexpr int kClosingFrames = 2;
  EXPECT_EQ(g.Read<u32>(guest::app::title::kWorldTimeTotal) - time_before,
            kWorldStep * static_cast<u32>(world_frame_ends - kClosingFrames + 1));

  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (driver_.GetSwapCount() < static_cast<uint64_t>(frame_ends) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
  EXPECT_EQ(driver_.GetSwapCount(), static_cast<uint64_t>(frame_ends));
  EndRun();
  driver_.Shutdown();
  EXPECT_EQ(ThreadCount(), threads_at_start_) << "every thread of the run is joined";
}

}  // namespace
}  // namespace corvale::guest::app
