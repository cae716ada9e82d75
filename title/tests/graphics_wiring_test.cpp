// The guest reaching the GPU: the graphics imports, the graphics register
// page and the interrupt callback, over the null driver with a fake guest
// clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "gpu/core/pm4.h"
#include "gpu/core/registers.h"
#include "gpu/null/null_graphics_driver.h"
#include "guest/kit/instructions.h"
#include "guest/kit/testing/guest_test.h"
#include "guest/platform/platform_calls.h"
#include "runtime/app/driver_context.h"
#include "runtime/base/clock.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/thread_state.h"
#include "runtime/kernel/title_graphics.h"
#include "guest/platform/routines.h"

namespace corvale::guest {
namespace {

namespace platform = corvale::guest::platform;
namespace pm4 = qel::xenos::pm4;
constexpr u32 kWritePointerRegister = qel::xenos::reg::CP_RB_WPTR;
using qel::kernel::TitleGraphics;
using namespace std::chrono_literals;

constexpr u32 kGraphicsPage = 0x7FC80000;
// Physical addresses are reached through this window by adding them to it, so the ring at
// 0x00100000 is written at 0xA0100000.
constexpr u32 kPhysicalWindow = 0xA0000000;
constexpr u32 kRing = 0x00100000;            // physical
constexpr u32 kRingSizeExponent = 10;        // 8 KiB
constexpr u32 kReadPointerCopy = 0x00200000;  // physical
constexpr u32 kMemWriteTarget = 0x00300000;   // physical
constexpr u32 kCallbackContext = 0x0000C0DE;
constexpr float kRefreshRate = 60.0f;
// Truncated to whole ticks, so the multiples used to advance the clock carry half a period of
// slack wherever an exact number of blanks is expected.
constexpr uint64_t kVblankTicks = static_cast<uint64_t>(qel::Clock::kGuestTickFrequency / kRefreshRate);

// The count field holds the payload words minus one: two payload words are encoded as 1 in bit 16
// and up. A count of 0 would wrap and fill all the upper bits, so at least one payload word is
// required.
u32 Type3(u32 opcode, u32 count) { return 0xC0000000u | (count - 1) << 16 | opcode << 8; }

// One guest interrupt callback as the guest saw it.
struct Callback {
  u32 source;
  u32 context;
  // Taken from the host thread that runs the callback, not from a guest argument; source and
  // context are what the guest receives in r3 and r4.
  u32 processor;
  friend bool operator==(const Callback&, const Callback&) = default;
};

// A guest clock that moves only when the test moves it.
struct FakeClock {
  std::atomic<uint64_t> ticks{1000};
  // Lets a test wait until the driver has sampled the clock once. Ticks added before that first
  // sample could become part of the starting point and produce no blank.
  std::atomic<uint64_t> reads{0};

  qel::gpu::GuestTimeSource Source() {
    // The source captures this object, so the clock must outlive the driver that polls it. The
    // wait function ignores the tick count it is given and sleeps 100 microseconds of host time,
    // so a waiter soon looks again at a clock that may have been moved by hand.
    return {[this] {
              reads.fetch_add(1);
              return ticks.load();
            },
            qel::Clock::kGuestTickFrequency, [](uint64_t) { std::this_thread::sleep_for(100us); }};
  }
};

class GraphicsWiringTest : public testing::GuestTest {
 protected:
  void SetUp() override {
    driver_.SetGuestTimeSource(clock_.Source());
    ASSERT_TRUE(driver_.Initialize(context_));
    // Runs on the thread that delivers the interrupt, so the record is appended under the lock the
    // test thread also takes.
    callback_ = &env.AddFake("interrupt callback").Does([this](PPCContext& ctx, u8*) {
      std::unique_lock lock(lock_);
      seen_.push_back({ctx.r3.u32, ctx.r4.u32, qel::kernel::detail::HostThreadProcessor()});
      changed_.notify_all();
      // Waiting gives up the lock while the callback is parked, so the test can still read the
      // recorded calls during a hold.
      changed_.wait(lock, [&] { return !hold_; });
    });
  }
  void TearDown() override {
    // Goes before the driver is shut down and while the mutex, condition variable and record used
    // by the callback still exist; as members declared later, those would otherwise be destroyed
    // first.
    graphics_.reset();
    driver_.Shutdown();
  }

  void Launch(qel::gpu::IXenosGraphicsDriver* driver) {
    // One block covers the 0x10000 bytes passed as the stack size plus kThreadBlockSize more.
    const u32 stack = env.Alloc(0x10000 + TitleGraphics::kThreadBlockSize, 0x1000);
    auto created = TitleGraphics::Create(env.memory(), driver,
                                         {qel::TitleInfo{0, 1280, 720, kRefreshRate}, stack, 0x10000});
    ASSERT_TRUE(created) << created.error().message;
    graphics_ = std::move(*created);
  }

  // Guest code writing a big-endian word into guest physical memory.
  void WritePhysical(u32 address, u32 value) { env.g().Write<u32>(kPhysicalWindow + address, value); }
  u32 ReadPhysical(u32 address) { return env.g().Read<u32>(kPhysicalWindow + address); }

  // Gives up after five seconds and returns a copy of whatever has arrived, possibly fewer or more
  // than asked for, so callers compare the size or the contents.
  std::vector<Callback> WaitForCallbacks(size_t count) {
    std::unique_lock lock(lock_);
    changed_.wait_for(lock, 5s, [&] { return seen_.size() >= count; });
    return seen_;
  }
  std::vector<Callback> Callbacks() {
    std::lock_guard lock(lock_);
    return seen_;
  }

  qel::testing::ScopedSettingsRegistry registry_;
  qel::app::DriverContext context_{&qel::GetSettingsRegistry()};
  FakeClock clock_;
  qel::gpu::null::NullXenosGraphicsDriver driver_;
  std::unique_ptr<TitleGraphics> graphics_;
  testing::FakeFunction* callback_ = nullptr;

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Callback> seen_;
  // Guarded by lock_; while true, a callback that has recorded itself does not return.
  bool hold_ = false;
};

TEST_F(GraphicsWiringTest, GuestCodeDrivesTheRingAndHearsItsInterrupts) {
  Launch(&driver_);
  env.Call(AddressOf(::corvale::guest::platform::routine::VdInitializeRingBuffer), kRing, kRingSizeExponent);
  env.Call(AddressOf(::corvale::guest::platform::routine::VdEnableRingBufferRPtrWriteBack), kReadPointerCopy, 6u);
  env.Call(AddressOf(::corvale::guest::platform::routine::VdSetGraphicsInterruptCallback), callback_->address(), kCallbackContext);

  // MEM_WRITE (8-in-32 swap), INTERRUPT to processors 0 and 5, XE_SWAP.
  const u32 packets[] = {
      Type3(pm4::MEM_WRITE, 2), kMemWriteTarget | 2, 0x600DF00D,
      Type3(pm4::INTERRUPT, 1), 0x21,
      Type3(pm4::XE_SWAP, 4),   0, 0x1F000000, 1280, 720,
  };
  for (u32 i = 0; i < std::size(packets); ++i) WritePhysical(kRing + 4 * i, packets[i]);
  // The packets must be in memory before this store, since moving the write pointer is what hands
  // them to the driver. The value is in words: 3 for the memory write, 2 for the interrupt and 5
  // for the swap make 10. A register's byte offset is its index times 4.
  StoreDevice32(env.base(), kGraphicsPage + kWritePointerRegister * 4, u32(std::size(packets)));

  const std::vector<Callback> raised = WaitForCallbacks(2);
  // The mask 0x21 has bits 0 and 5 set, giving one callback for each of those processors, lowest
  // first.
  EXPECT_EQ(raised, (std::vector<Callback>{{1, kCallbackContext, 0}, {1, kCallbackContext, 5}}));
  EXPECT_TRUE(driver_.WaitForFrame(5000).new_frame) << "the swap was counted";
  EXPECT_EQ(driver_.GetSwapCount(), 1u);
  EXPECT_EQ(ReadPhysical(kMemWriteTarget), 0x600DF00Du);
  // Work queued behind the batch runs after its read pointer was written back.
  driver_.GetCommandProcessor()->CallInThreadAndWait([] {});
  EXPECT_EQ(ReadPhysical(kReadPointerCopy), std::size(packets)) << "the read pointer is written back";
  // Registers read through the page come from the driver.
  EXPECT_EQ(LoadDevice32(env.base(), kGraphicsPage + kWritePointerRegister * 4), std::size(packets));

  // Vertical blanks: source 0 on processor 2, one per period of the guest clock.
  while (clock_.reads.load() == 0) std::this_thread::sleep_for(1ms);
  // Two and a half periods make two blanks due and leave half a period over, so rounding cannot
  // add or lose one.
  clock_.ticks += 2 * kVblankTicks + kVblankTicks / 2;
  auto blanks = WaitForCallbacks(4);
  ASSERT_EQ(blanks.size(), 4u);
  EXPECT_EQ(blanks[2], (Callback{0, kCallbackContext, 2}));
  EXPECT_EQ(blanks[3], (Callback{0, kCallbackContext, 2}));
  // The total is now three and a half periods, which makes exactly one more blank due.
  clock_.ticks += kVblankTicks;
  EXPECT_EQ(WaitForCallbacks(5).size(), 5u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Callbacks().size(), 5u) << "no blank without guest time passing";
}

TEST_F(GraphicsWiringTest, WithoutADriverOrACallbackNothingIsReachedOrCalled) {
  Launch(nullptr);
  const u32 wptr = kGraphicsPage + kWritePointerRegister * 4;
  StoreDevice32(env.base(), wptr, 5);
  EXPECT_EQ(LoadDevice32(env.base(), wptr), 0u) << "no driver: stores dropped, loads read 0";
  env.Call(AddressOf(::corvale::guest::platform::routine::VdInitializeRingBuffer), kRing, kRingSizeExponent);

  // A callback address of 0 clears the callback; interrupts are then dropped.
  env.Call(AddressOf(::corvale::guest::platform::routine::VdSetGraphicsInterruptCallback), callback_->address(), kCallbackContext);
  ASSERT_TRUE(graphics_->GetInterrupts().Deliver(1, 3));
  EXPECT_EQ(WaitForCallbacks(1), (std::vector<Callback>{{1, kCallbackContext, 3}}));
  env.Call(AddressOf(::corvale::guest::platform::routine::VdSetGraphicsInterruptCallback), 0u, kCallbackContext);
  // Delivery still reports success with the callback cleared; only the guest call is left out.
  // After a detach it reports failure instead.
  ASSERT_TRUE(graphics_->GetInterrupts().Deliver(1, 4));
  ASSERT_TRUE(graphics_->GetInterrupts().Deliver(0, 2));
  // A wrongly made call would arrive on another thread, so it gets some time to show up before the
  // count is checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Callbacks().size(), 1u);
}

TEST_F(GraphicsWiringTest, NoCallbackRunsOnceTheTitleIsDetached) {
  Launch(&driver_);
  env.Call(AddressOf(::corvale::guest::platform::routine::VdSetGraphicsInterruptCallback), callback_->address(), kCallbackContext);
  {
    std::lock_guard lock(lock_);
    hold_ = true;
  }
  // The first interrupt holds the delivery thread in the guest callback;
  // more wait behind it, and vertical blanks keep coming.
  for (u32 cpu = 0; cpu < 6; ++cpu) ASSERT_TRUE(graphics_->GetInterrupts().Deliver(1, cpu));
  // Makes sure one callback is already inside the guest before the detach starts; otherwise the
  // detach could drop all six and the final count would not be 1.
  ASSERT_EQ(WaitForCallbacks(1).size(), 1u);
  while (clock_.reads.load() == 0) std::this_thread::sleep_for(1ms);
  clock_.ticks += 3 * kVblankTicks;

  std::atomic<bool> detached{false};
  // Needs a thread of its own: the detach blocks until the callback returns, and the callback
  // returns only after this test clears the hold.
  std::thread detach([&] {
    graphics_->Detach();
    detached = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(detached) << "the detach waits for the callback that is running";
  {
    // Changed under the lock so that the callback cannot check the old value and then miss the
    // notification.
    std::lock_guard lock(lock_);
    hold_ = false;
  }
  changed_.notify_all();
  detach.join();
  const size_t after_detach = Callbacks().size();
  EXPECT_EQ(after_detach, 1u) << "what was queued is dropped";

  // Nothing reaches the guest any more: not a queued interrupt, not the page,
  // not a new callback.
  EXPECT_FALSE(graphics_->GetInterrupts().Deliver(1, 0));
  env.Call(AddressOf(::corvale::guest::platform::routine::VdSetGraphicsInterruptCallback), callback_->address(), kCallbackContext);
  EXPECT_FALSE(graphics_->GetInterrupts().Deliver(1, 0));
  EXPECT_EQ(LoadDevice32(env.base(), kGraphicsPage + kWritePointerRegister * 4), 0u);
  // Three more periods would bring blanks if any delivery were still active, so the unchanged
  // count covers blanks as well as explicit interrupts.
  clock_.ticks += 3 * kVblankTicks;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(Callbacks().size(), after_detach);
}

}  // namespace
}  // namespace corvale::guest
