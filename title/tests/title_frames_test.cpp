// The title's main function run to a quit with its frames reaching the null
// graphics driver: the real frame end, present and clear steps write into the
// command ring, and every frame end is a swap the driver sees.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "gpu/null/null_graphics_driver.h"
#include "guest/app/routines.h"
#include "guest/app/tests/app_fixture.h"
#include "guest/app/title_data.h"
#include "guest/console/graphics_library.h"
#include "guest/console/routines.h"
#include "guest/core/routines.h"
#include "guest/core/testing/heap_world.h"
#include "guest/core/title_data.h"
#include "guest/kit/shared_words.h"
#include "guest/objects/routines.h"
#include "guest/platform/routines.h"
#include "guest/render/routines.h"
#include "guest/script/routines.h"
#include "runtime/app/driver_context.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/title_graphics.h"

namespace corvale::guest::app {
namespace {

using namespace std::chrono_literals;
using qel::kernel::TitleGraphics;

constexpr u32 kReturnZero = AddressOf(guest::objects::routine::ReturnZero);
constexpr u32 kWorkerThreadDestroy = 0x82093908;
constexpr u32 kServiceInstance = 0x825CEB54;
constexpr u32 kServiceGuard = 0x825CF39C;
// Frame ends of the running session (or of its world) after which the
// player quits.
constexpr int kSessionFrameEnds = 6;
constexpr int kWorldFrameEnds = 5;
constexpr WorldKey kWorldKey{0x1234, 0x5678};
constexpr u32 kWorldStep = 0x8000;
constexpr u32 kWorkerWorld = 36;  // the world a frame worker runs

size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

class TitleFramesTest : public AppTest {
 protected:
  void SetUp() override {
    // A thread sanitizer starts its helper thread with the process's first
    // thread; one thread run here first keeps it out of the count.
    std::thread([] {}).join();
    threads_at_start_ = ThreadCount();
    auto created = qel::kernel::Kernel::Create(env.memory());
    ASSERT_TRUE(created) << created.error().message;
    kernel = std::move(*created);
    ASSERT_TRUE(driver_.Initialize(context_));
    const u32 stack = env.Alloc(0x10000 + TitleGraphics::kThreadBlockSize, 0x1000);
    auto graphics = TitleGraphics::Create(env.memory(), &driver_, {qel::TitleInfo{0, 1280, 720, 60.0f}, stack, 0x10000});
    ASSERT_TRUE(graphics) << graphics.error().message;
    graphics_ = std::move(*graphics);
    console::gfx::ClearCallLog();

    for (u32 address : {AddressOf(guest::console::routine::PhysicalAlloc), AddressOf(guest::console::routine::PhysicalFree),
                        AddressOf(guest::console::routine::GetCurrentThreadId),
                        AddressOf(guest::platform::routine::RtlInitializeCriticalSection),
                        AddressOf(guest::platform::routine::RtlEnterCriticalSection),
                        AddressOf(guest::platform::routine::RtlLeaveCriticalSection), AddressOf(guest::console::routine::AtExit),
                        AddressOf(guest::console::routine::AlignedFree), AddressOf(guest::core::routine::SharedBaseDynamicCast)}) {
      env.RestoreLinked(address);
    }
    env.PutTitleText(guest::core::title::kDataRootFormat, "game:");
    env.PutTitleText(guest::core::title::kEmptyText, "default");
    env.PutTitleText(guest::app::title::kSessionNameFormat, "Session");
    env.Call(AddressOf(guest::core::routine::InitGlobalHeapOnce));
    // The language table and the platform's sound heaps are not laid out here.
    env.FakeAt(AddressOf(guest::core::routine::InitLanguage), "language").Returns(1);
    env.FakeAt(AddressOf(guest::platform::routine::InitAudio), "audio start-up").Returns(1);

    const u32 session_heap = world.NewBinnedHeap(0, 0, "session");
    g.Write<u32>(guest::app::title::kSessionHeap, world.ArenaOf(session_heap));
    const u32 config = Zeroed(128);
    g.Write<u32>(config + 8, 0x40000);
    for (u32 offset : {12u, 20u, 24u, 28u, 36u}) g.Write<u32>(config + offset, 0x1000);
    g.Write<u32>(guest::core::title::kMemoryConfig, config);

    // The session's start-up lets it run; its other slots answer 0.
    // The main thread presents wait frames meanwhile.
    FakeFunction& start_up = env.AddFake("session start-up").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      const int before = frame_ends.load();
      for (int i = 0; i < 200 && frame_ends.load() < before + 2; ++i) std::this_thread::sleep_for(1ms);
      const u32 session = c.r3.u32;
      // The main thread's frame ends poll the word meanwhile.
      SetBitsRelease(guest, session + offsetof(GameSession, flags), kSessionMayRun);
      c.r3.u64 = 1;
    });
    std::vector<u32> slots(16, kReturnZero);
    slots[kSessionSlotStartUp] = start_up.address();
    env.PutTitleVtable(guest::app::title::kSessionVtable,
                       {slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], slots[7], slots[8],
                        slots[9], slots[10], slots[11], slots[12], slots[13], slots[14], slots[15]});

    // The real frame end, counted; the player quits after a number of frame
    // ends of the running session.
    PPCFunc* frame_end = env.LinkedBody(AddressOf(guest::platform::routine::FrameEnd));
    ASSERT_NE(frame_end, nullptr);
    env.FakeAt(AddressOf(guest::platform::routine::FrameEnd), "frame end").Does([this, frame_end](PPCContext& c, u8* b) {
      frame_end(c, b);
      ++frame_ends;
      Guest guest(c, b);
      const bool in_world = guest.Read<u32>(guest::app::title::kFrameWorker + kWorkerWorld) != 0;
      if (in_world) ++world_frame_ends;
      // While the session runs, its pending key names the world until the
      // world is handed over (the session's start rewrites its keys).
      const bool running = SessionRunning(guest);
      if (world_address != 0 && !world_handed_over && running) {
        guest.At<WorldKey>(guest.Read<u32>(guest::core::title::kCurrentSession) + offsetof(GameSession, pending_key)) =
            kWorldKey;
      }
      const bool idle_counts = world_address == 0 || world_handed_over;
      if ((in_world && world_frame_ends >= kWorldFrameEnds) ||
          (!in_world && idle_counts && running && ++session_frame_ends >= kSessionFrameEnds)) {
        guest.Write<u8>(guest::core::title::kShutdownRequest, 1);
      }
    });
  }
  void TearDown() override { EndRun(); }

  // A world for the session to run: its key is the session's pending key,
  // the service's world preparation hands it over once, its table answers 0,
  // and the frame worker's table too.
  void AddWorld() {
    world_address = ObjectWithTable(sizeof(GlobalStateObject), 24);
    g.At<WorldKey>(world_address + kWorldKeyOffset) = kWorldKey;
    const u32 worker_table = Zeroed(16);
    for (u32 slot = 0; slot < 4; ++slot) g.Write<u32>(worker_table + 4 * slot, kReturnZero);
    g.Write<u32>(guest::app::title::kFrameWorker, worker_table);
    for (u32 slot = 0; slot < 24; ++slot) g.Write<u32>(tables.at(world_address) + 4 * slot, kReturnZero);
    env.FakeAt(AddressOf(guest::app::routine::PrepareWorld), "prepare world").Does([this](PPCContext& c, u8* b) {
      Guest guest(c, b);
      if (!world_handed_over) guest.At<ThreadedService>(c.r3.u32).created_world = world_address;
      world_handed_over = true;
    });
    g.Write<u32>(guest::core::title::kWorldTimeStep, kWorldStep);
  }

  // The session has started (the wait frames of its start are over once the
  // service is idle again).
  static bool SessionRunning(Guest& guest) {
    const u32 session = guest.Read<u32>(guest::core::title::kCurrentSession);
    return session != 0 && (LoadAcquire(guest, session + offsetof(GameSession, flags)) & kSessionMayRun) != 0 &&
           (LoadAcquire(guest, kServiceInstance + offsetof(ThreadedService, status)) & kServiceBusy) == 0;
  }

  // Ends the title's threads, the graphics first.
  void EndRun() {
    if (kernel && (g.Read<u32>(kServiceGuard) & 1)) env.Call(kWorkerThreadDestroy, kServiceInstance);
    graphics_.reset();
    driver_.Shutdown();
    kernel.reset();
  }

  size_t threads_at_start_ = 0;
  core::testing::HeapWorld world{env};
  std::unique_ptr<qel::kernel::Kernel> kernel;
  qel::testing::ScopedSettingsRegistry registry_;
  qel::app::DriverContext context_{&qel::GetSettingsRegistry()};
  qel::gpu::null::NullXenosGraphicsDriver driver_;
  std::unique_ptr<TitleGraphics> graphics_;
  std::atomic<int> frame_ends{0};
  u32 world_address = 0;
  bool world_handed_over = false;
  int world_frame_ends = 0;
  int session_frame_ends = 0;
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
  for (const auto& [name, count] : console::gfx::CallsNotWritten()) gaps += fmt::format("  {:<36} {}\n", name, count);
  std::printf("Graphics library calls not yet passed to the GPU:\n%s", gaps.empty() ? "  none\n" : gaps.c_str());

  EndRun();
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
  EXPECT_EQ(ThreadCount(), threads_at_start_) << "every thread of the run is joined";
}

}  // namespace
}  // namespace corvale::guest::app
