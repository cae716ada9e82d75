/*
 * Exercises the graphics driver base, the vertical-blank timer and the pipeline precompile tracker
 * without a real device. The driver tests attach titles through a harness whose interrupts,
 * provider and presentation are fakes, and read back registers, recorded calls and logged
 * messages. The timer and tracker tests run on clocks that the test moves by hand, so periods and
 * timeouts are exact. Where a second thread takes part, a test waits for an observable state
 * before it goes on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stop_token>
#include <thread>

#include "gpu/core/pipeline_precompile_tracker.h"
#include "gpu/core/registers.h"
#include "gpu/core/tests/gpu_test_fixture.h"
#include "gpu/core/vertical_blank.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu {
namespace {

namespace reg = xenos::reg;
using testing::DriverHarness;
using testing::Eventually;
using testing::TestInterrupts;

TEST(XenosGraphicsDriver, SyntheticRegistersAnswerOnlyWhileATitleIsAttached) {
  DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  h.driver.WriteRegister(reg::CP_RB_WPTR, 7);
  EXPECT_EQ(h.driver.GetRegisterFile().Get(reg::CP_RB_WPTR), 7u) << "stored without a command processor";
  EXPECT_EQ(h.driver.ReadRegister(reg::RB_EDRAM_TIMING), 0u) << "no title";
  // The width of 5000 does not fit the 12-bit field of the viewport register and is expected as
  // 4095; cutting off its upper bits would give 904 instead. The height of 1080 serves as the line
  // counter too.
  ASSERT_TRUE(h.Attach({1, 5000, 1080, 60.0f}));
  const struct {
    uint32_t index;
    uint32_t value;
  } cases[] = {{reg::RB_EDRAM_TIMING, 0x08100748},
               {reg::RB_BC_CONTROL, 0x0000200E},
               {reg::D1MODE_V_COUNTER, 1080},
               {reg::D1MODE_VBLANK_VLINE_STATUS, 1},
               {reg::AVIVO_D1MODE_VIEWPORT_SIZE, 4095u << 16 | 1080}};
  for (const auto& c : cases) EXPECT_EQ(h.driver.ReadRegister(c.index), c.value) << std::hex << c.index;
  // The value written before the attach is still in the register file afterwards.
  EXPECT_EQ(h.driver.ReadRegister(reg::CP_RB_WPTR), 7u);
}

TEST(XenosGraphicsDriver, UnknownRegistersAreReportedOnce) {
  DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  ASSERT_TRUE(h.Attach());
  qel::testing::LogCapture log;
  // Goes round twice so that a count of one proves the second access was silent.
  for (int i = 0; i < 2; ++i) {
    h.driver.ReadRegister(0x0003);
    h.driver.WriteRegister(0x2100, 1);
  }
  EXPECT_EQ(log.Count(log::kWarning, {"GPU: Read from unknown register (0003)"}), 1);
  EXPECT_EQ(log.Count(log::kWarning, {"Unknown GPU register 2100 write: 00000001"}), 1);
}

TEST(XenosGraphicsDriver, InitializeRegistersTheSectionOnceAndReportsConflicts) {
  DriverHarness h;
  // The harness has initialized its driver already, and repeating it must not run into the
  // driver's own settings section as a conflict.
  EXPECT_TRUE(h.driver.Initialize(h.context)) << "a second Initialize succeeds";
  EXPECT_TRUE(h.registry.Find("gpu.xenos.store_shaders"));

  SettingsRegistry other;
  XenosSettings squatter;
  // The section is taken before the driver asks for it, so the driver's own registration is the
  // one that fails.
  ASSERT_TRUE(other.Register(squatter));
  app::DriverContext context(&other);
  testing::RecordingDriver driver;
  auto initialized = driver.Initialize(context);
  ASSERT_FALSE(initialized);
  EXPECT_EQ(initialized.error().code, 8);
  EXPECT_TRUE(initialized.error().message.starts_with("gpu.xenos settings: "));
  // A failed Initialize leaves the driver unusable, and the attach reports that as a value without
  // starting anything.
  auto attached = driver.AttachTitle({}, h.memory, h.watch, h.interrupts);
  ASSERT_FALSE(attached);
  EXPECT_EQ(attached.error(), (Error{kErrorBackendUnavailable, "AttachTitle needs Initialize first"}));
}

TEST(XenosGraphicsDriver, AttachFailuresReportTheirStep) {
  {
    DriverHarness h;
    // Refusing one named thread makes exactly one step of the attach fail. Each case has its own
    // harness, so nothing from the first failure reaches the second.
    h.interrupts.refuse_threads = {"GPU Commands"};
    auto attached = h.Attach();
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error(), (Error{kErrorBackendUnavailable, "Unable to initialize command processor"}));
  }
  {
    DriverHarness h;
    h.interrupts.refuse_threads = {"GPU VSync"};
    auto attached = h.Attach();
    ASSERT_FALSE(attached);
    // The refusal's own reason is appended to the name of the step here, unlike for the command
    // processor.
    EXPECT_EQ(attached.error(), (Error{kErrorBackendUnavailable, "Unable to start the vsync thread, no threads today"}));
  }
}

TEST(XenosGraphicsDriver, TheTitleIsHeldOnlyWithACacheFolderAndStoredShaders) {
  DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  // Holding the title takes three things: this setting, a cache folder and stored shaders. The
  // test then supplies or removes the other two one at a time, attaching again each time because
  // the answer is settled at the attach.
  ASSERT_TRUE(h.registry.SetText(kLayerPlayer, "gpu.xenos.precompile_hold_title", "true"));
  ASSERT_TRUE(h.Attach());
  EXPECT_FALSE(h.driver.IsTitleStartHeld()) << "no cache folder";
  // An empty call serves as a barrier: when it returns, the command thread has got through the
  // work queued before it, and the recorded calls can be read.
  h.driver.processor()->CallInThreadAndWait([] {});
  EXPECT_TRUE(h.driver.processor()->storage_calls.empty());
  h.driver.DetachTitle();

  h.driver.cache_folder = "/tmp/cache";
  ASSERT_TRUE(h.Attach({0x1234, 1280, 720, 60.0f}));
  EXPECT_TRUE(h.driver.IsTitleStartHeld());
  h.driver.processor()->CallInThreadAndWait([] {});
  // The title number is recorded in decimal; 0x1234 is 4660.
  EXPECT_EQ(h.driver.processor()->storage_calls, (std::vector<std::string>{"/tmp/cache 4660"}));
  h.driver.DetachTitle();
  EXPECT_FALSE(h.driver.IsTitleStartHeld());

  ASSERT_TRUE(h.registry.SetText(kLayerPlayer, "gpu.xenos.store_shaders", "false"));
  ASSERT_TRUE(h.Attach());
  EXPECT_FALSE(h.driver.IsTitleStartHeld());
}

TEST(XenosGraphicsDriver, TheSwapPostEffectIsReadAtAttach) {
  DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  // The setting has to be in place before the attach, which is when the effect is picked up.
  ASSERT_TRUE(h.registry.SetText(kLayerPlayer, "gpu.xenos.swap_post_effect", "fxaa_extreme"));
  ASSERT_TRUE(h.Attach());
  CommandProcessor* cp = h.driver.processor();
  cp->CallInThreadAndWait([] {});
  EXPECT_EQ(cp->GetActualSwapPostEffect(), SwapPostEffect::kFxaaExtreme);
}

// Notes each call in a vector owned by the test, held by reference, so the order can be read while
// the driver owns the object. Connecting always succeeds.
class FakePresentation final : public XenosPresentation {
 public:
  explicit FakePresentation(std::vector<std::string>& calls) : calls_(calls) {}
  void Resize(uint32_t w, uint32_t h) override { calls_.push_back(fmt::format("resize {}x{}", w, h)); }
  bool ConnectToWindow() override {
    calls_.push_back("connect");
    return true;
  }
  void Present() override { calls_.push_back("present"); }
  void SetOverlays(ImDrawData&) override { calls_.push_back("overlays"); }
  Presenter* GetPresenter() override { return nullptr; }

 private:
  std::vector<std::string>& calls_;
};

TEST(XenosGraphicsDriver, SurfacesNeedAProviderAndAPresentation) {
  DriverHarness h;
  EXPECT_FALSE(h.driver.BeginPresent());
  // The two failures come in the order in which the parts are made: first the provider, then the
  // presenter, which needs it.
  h.driver.provider_available = false;
  EXPECT_EQ(h.driver.SetSurface({}).error().message, "Unable to create graphics provider");
  h.driver.provider_available = true;
  EXPECT_EQ(h.driver.SetSurface({}).error().message, "Unable to create presenter");
  // After the second failure no half-built state may stay behind, so a later SetSurface starts
  // from the beginning.
  EXPECT_EQ(h.driver.GetProvider(), nullptr) << "the provider goes with the failed presenter";

  std::vector<std::string> calls;
  h.driver.make_presentation = [&] { return std::make_unique<FakePresentation>(calls); };
  ASSERT_TRUE(h.driver.SetSurface({}));
  h.driver.ResizeSurface(640, 480);
  EXPECT_TRUE(h.driver.BeginPresent());
  h.driver.EndPresent();
  // The connect comes after the resize and once; SetSurface alone records no call.
  EXPECT_EQ(calls, (std::vector<std::string>{"resize 640x480", "connect", "present"}));
}

// A start with no window, on a machine where the back end can have no
// device: the failure is a value at the start and at the attach, never a
// command processor over no device (whose context set-up ends the process).
TEST(XenosGraphicsDriver, WithoutADeviceNoTitleAttachesAndNothingEndsTheProcess) {
  DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  // With no provider, OpenDevice and the attach must both return the same error, and the attach
  // must leave no command processor and no title behind.
  h.driver.provider_available = false;
  EXPECT_EQ(h.driver.OpenDevice().error().message, "Unable to create graphics provider");
  const Expected<> attached = h.Attach();
  ASSERT_FALSE(attached);
  EXPECT_EQ(attached.error().message, "Unable to create graphics provider");
  EXPECT_EQ(h.driver.GetCommandProcessor(), nullptr);
  EXPECT_EQ(h.driver.ReadRegister(reg::RB_EDRAM_TIMING), 0u) << "no title is attached";
  EXPECT_TRUE(h.driver.process_ends().empty());

  // The earlier failure is not remembered: the same driver opens its device and attaches as soon
  // as a provider can be made.
  h.driver.provider_available = true;
  ASSERT_TRUE(h.driver.OpenDevice());
  ASSERT_NE(h.driver.GetProvider(), nullptr);
  ASSERT_TRUE(h.Attach());
  EXPECT_NE(h.driver.GetCommandProcessor(), nullptr);
}

TEST(XenosGraphicsDriver, ALostDeviceEndsTheProcessOnce) {
  DriverHarness h;
  qel::testing::LogCapture log;
  // Two threads report the loss at about the same time with different arguments. Either may come
  // first; the later one must be ignored, so there is one process end and one message whatever the
  // order. The results are read after both joins.
  std::thread a([&] { h.driver.OnHostGPULossFromAnyThread(true); });
  std::thread b([&] { h.driver.OnHostGPULossFromAnyThread(false); });
  a.join();
  b.join();
  EXPECT_EQ(h.driver.process_ends().size(), 1u);
  EXPECT_EQ(log.Count(log::kError, {"Graphics device lost (probably due to an internal error)"}), 1);
}

TEST(XenosGraphicsDriver, HostGraphicsSettingsAndTheirFallbacks) {
  // The settings pointer is static and shared by all drivers, so it is cleared first for this
  // harness to see the fallbacks.
  XenosGraphicsDriverBase::SetGraphicsSettings(nullptr);
  DriverHarness h;
  EXPECT_TRUE(h.driver.IsVSyncEnabled());
  EXPECT_EQ(h.driver.GetResolutionScaleX(), 1u);
  EXPECT_EQ(h.driver.GetAnisotropicOverride(), 3);

  GraphicsSettings settings;
  settings.vsync = false;
  settings.resolution_scale_x = 0;
  settings.resolution_scale_y = 3;
  settings.anisotropic_override = 1;
  XenosGraphicsDriverBase::SetGraphicsSettings(&settings);
  // The driver has to pick the settings up while it is being built: the pointer is cleared on the
  // next line, before anything is checked, which also keeps it from reaching later tests.
  DriverHarness with;
  XenosGraphicsDriverBase::SetGraphicsSettings(nullptr);
  EXPECT_FALSE(with.driver.IsVSyncEnabled());
  // A scale of 0 is raised to 1, while the 3 for the other axis passes unchanged.
  EXPECT_EQ(with.driver.GetResolutionScaleX(), 1u);
  EXPECT_EQ(with.driver.GetResolutionScaleY(), 3u);
  EXPECT_EQ(with.driver.GetAnisotropicOverride(), 1);
}

TEST(XenosGraphicsDriver, WaitForFrameReportsEachSwapOnce) {
  DriverHarness h;
  // A wait of 0 only polls. What it reports is whether a swap came since the last wait that
  // reported one.
  EXPECT_FALSE(h.driver.WaitForFrame(0).new_frame);
  h.driver.NotifySwap();
  EXPECT_TRUE(h.driver.WaitForFrame(0).new_frame);
  EXPECT_FALSE(h.driver.WaitForFrame(5).new_frame) << "no further swap";
  // The swap normally arrives while the main thread is waiting, but the result is the same if it
  // comes earlier, as it is then still unreported. The 5000 only limits how long a failure takes.
  std::thread swapper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    h.driver.NotifySwap();
  });
  EXPECT_TRUE(h.driver.WaitForFrame(5000).new_frame);
  swapper.join();
  EXPECT_EQ(h.driver.GetSwapCount(), 2u) << "waits do not consume the count";
}

TEST(XenosGraphicsDriver, VerticalBlanksCountFramesAndInterruptCpu2) {
  DriverHarness h;
  // The exact count below holds only if the vsync thread raises no blanks of its own, which naming
  // it here arranges. The tests that need the thread to run leave this list alone.
  h.interrupts.keep_threads = {"GPU VSync"};
  ASSERT_TRUE(h.Attach());
  h.driver.MarkVblank();
  h.driver.MarkVblank();
  // Lets the command thread catch up with both blanks before its counter is read.
  h.driver.processor()->CallInThreadAndWait([] {});
  EXPECT_EQ(h.driver.processor()->GetCounter(), 2u);
  EXPECT_EQ(h.interrupts.deliveries(), (std::vector<TestInterrupts::Delivery>{{0, 2}, {0, 2}}));
}

// A guest clock that every sleep of the vertical-blank thread moves on by
// the time slept.
void SleepsMoveTheGuestClock(DriverHarness& h, std::atomic<uint64_t>& ticks) {
  // One million ticks a second makes a tick a microsecond, so the time slept can be added as it
  // is. The source must be set before the attach, which starts the thread that uses it. The
  // counter is held by reference and is destroyed before the harness in the tests below, so they
  // detach the title first.
  h.driver.SetGuestTimeSource({[&] { return ticks.load(); }, 1'000'000, [&](uint64_t us) {
                                 ticks += us;
                                 std::this_thread::yield();
                               }});
}

TEST(XenosGraphicsDriver, TheVsyncThreadRunsOnTheGuestClockUntilDetach) {
  DriverHarness h;
  std::atomic<uint64_t> ticks{0};
  SleepsMoveTheGuestClock(h, ticks);
  ASSERT_TRUE(h.Attach());
  ASSERT_TRUE(Eventually([&] { return h.interrupts.deliveries().size() >= 3; }));
  h.driver.DetachTitle();
  const size_t delivered = h.interrupts.deliveries().size();
  // Fake sleeps take almost no real time, so a thread still running would deliver more blanks
  // within these 10 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(h.interrupts.deliveries().size(), delivered) << "the thread ended with the title";
}

TEST(XenosGraphicsDriver, AttachingAgainDetachesTheTitleFirst) {
  DriverHarness h;
  std::atomic<uint64_t> ticks{0};
  SleepsMoveTheGuestClock(h, ticks);
  ASSERT_TRUE(h.Attach());
  ASSERT_TRUE(Eventually([&] { return !h.interrupts.deliveries().empty(); }));
  ASSERT_TRUE(h.Attach());
  // Deliveries beyond this count come after the second attach. The count standing still after one
  // detach then shows that the thread of the first title is gone too.
  const size_t before = h.interrupts.deliveries().size();
  ASSERT_TRUE(Eventually([&] { return h.interrupts.deliveries().size() > before; })) << "a new thread runs";
  h.driver.DetachTitle();
  const size_t delivered = h.interrupts.deliveries().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(h.interrupts.deliveries().size(), delivered) << "no thread outlives the detach";
}

// Vertical blank cadence on a fake guest clock.

class VblankTest : public ::testing::Test {
 protected:
  // Ticks per second. It divides evenly by 60 and by 1000, giving periods of 100,000 and 6,000
  // ticks, so the tests can stop one tick short of a blank.
  static constexpr uint64_t F = 6'000'000;
  // The function reads the member declared after it, which works because it is called only once a
  // timer exists.
  GuestTimeSource time{[this] { return now; }, F, [](uint64_t) {}};
  uint64_t now = 1'000'000;
  std::atomic<bool> running{true};
  int blanks = 0;
  std::function<void()> raise = [this] { ++blanks; };
};

TEST_F(VblankTest, PeriodsFollowTheTitleRateOrTheHostSettings) {
  VerticalBlankTimer timer(time, 60.0f);
  EXPECT_EQ(timer.PeriodTicks(nullptr), F / 60);
  GraphicsSettings host;
  EXPECT_EQ(timer.PeriodTicks(&host), F / 60) << "host rate 0 follows the title";
  // Host rates are kept between 1 and 1000 Hz: 5000 counts as 1000, a period of 6,000 ticks, and
  // 0.5 counts as 1, a period of 6,000,000.
  host.rate_hz = 5000.0;
  EXPECT_EQ(timer.PeriodTicks(&host), F / 1000);
  host.rate_hz = 0.5;
  EXPECT_EQ(timer.PeriodTicks(&host), F);
  // The rate is still 0.5 here, so the short period shows that vertical sync off overrides it.
  host.vsync = false;
  EXPECT_EQ(timer.PeriodTicks(&host), F / 1000) << "every millisecond with vertical sync off";
  EXPECT_EQ(VerticalBlankTimer(time, 0.0f).PeriodTicks(nullptr), F) << "refresh at least 1 Hz";
}

TEST_F(VblankTest, OneBlankPerPeriodAndTheSleepUntilTheNext) {
  VerticalBlankTimer timer(time, 60.0f);
  const uint64_t p = F / 60;
  // The first pass finds nothing due. 100,000 ticks are 16,666.67 microseconds, and the result is
  // rounded down.
  EXPECT_EQ(timer.Pass(nullptr, running, raise), 16666u) << "a whole period, in microseconds";
  EXPECT_EQ(blanks, 0);
  // One tick short of the period raises nothing; the blank comes on the exact tick, and a full
  // period is then left to sleep.
  now += p - 1;
  timer.Pass(nullptr, running, raise);
  EXPECT_EQ(blanks, 0);
  now += 1;
  EXPECT_EQ(timer.Pass(nullptr, running, raise), 16666u);
  EXPECT_EQ(blanks, 1);
  // Half a period is 50,000 ticks, so the sleep is the remaining 8,333 microseconds.
  now += p / 2;
  EXPECT_EQ(timer.Pass(nullptr, running, raise), 8333u);
  EXPECT_EQ(blanks, 1);
}

TEST_F(VblankTest, AStallCatchesUpFourBlanksAndDropsTheRest) {
  VerticalBlankTimer timer(time, 60.0f);
  timer.Pass(nullptr, running, raise);
  now += F / 10;  // 100 ms: six periods
  timer.Pass(nullptr, running, raise);
  EXPECT_EQ(blanks, 4);
  // The last tick jumps to the present, so the two blanks beyond the limit of four are dropped and
  // not owed. One more period then raises one blank, making five.
  EXPECT_EQ(timer.last_tick(), now);
  now += F / 60;
  timer.Pass(nullptr, running, raise);
  EXPECT_EQ(blanks, 5);
}

TEST_F(VblankTest, ARateChangeRaisesAtMostOneBlankAtOnce) {
  VerticalBlankTimer timer(time, 60.0f);
  GraphicsSettings host;
  host.rate_hz = 60.0;
  timer.Pass(&host, running, raise);
  // Stops at 99,990 of 100,000 ticks, so nothing is due yet at 60 Hz.
  now += F / 60 - 10;
  timer.Pass(&host, running, raise);
  EXPECT_EQ(blanks, 0);
  host.rate_hz = 30.0;
  // By now 299,990 ticks have passed since the last blank, more than the new period of 200,000.
  // One blank is raised and the count starts again from the present; carrying the surplus over
  // would bring the next blank too early for the checks below.
  now += F / 30;  // well past one 30 Hz period since the last blank
  timer.Pass(&host, running, raise);
  EXPECT_EQ(blanks, 1);
  now += F / 30 - 1;
  timer.Pass(&host, running, raise);
  EXPECT_EQ(blanks, 1);
  now += 1;
  timer.Pass(&host, running, raise);
  EXPECT_EQ(blanks, 2);
}

TEST_F(VblankTest, SleepsAreCappedAndAClearedFlagRaisesNothing) {
  VerticalBlankTimer timer(time, 1.0f);
  // A whole period at 1 Hz is 1,000,000 microseconds, but a sleep is at most 50,000. A thread that
  // sleeps as told therefore looks at the flag and the settings again within 50 ms.
  EXPECT_EQ(timer.Pass(nullptr, running, raise), 50'000u);
  now += F * 2;
  // Two periods are due, yet a cleared flag stops even those blanks.
  running = false;
  timer.Pass(nullptr, running, raise);
  EXPECT_EQ(blanks, 0);
}

// Pipeline precompile tracker on a fake clock.

class TrackerTest : public ::testing::Test {
 protected:
  // Counts nanoseconds, and is atomic because waiting threads read it while the test moves it on.
  std::atomic<int64_t> now{1'000'000'000};
  PipelinePrecompileTracker tracker{[this] { return now.load(); }};
  std::vector<PipelinePrecompileProgress> seen;
  std::mutex seen_lock;
  // Collects notifications for as long as the returned guard lives. The lock is needed because a
  // notification may come from another thread than the one that reads the list.
  UniqueGuard Record() {
    return tracker.Subscribe([this](const PipelinePrecompileProgress& p) {
      std::lock_guard lock(seen_lock);
      seen.push_back(p);
    });
  }
};

TEST_F(TrackerTest, PhasesAndThrottledNotifications) {
  EXPECT_EQ(tracker.Get().elapsed_ms, 0.0);
  auto guard = Record();
  {
    // The string dies at the end of this block, so the label read afterwards must not refer to it.
    std::string label = "fbo.vk";
    tracker.BeginTranslating(label);
  }
  EXPECT_EQ(tracker.GetLabel(), "fbo.vk") << "the label is a copy";
  now += 5'000'000;
  // A change of phase is always notified, even 5 ms after the last one; only the counts in between
  // are thinned.
  tracker.BeginCreating(3);
  now += 1'000'000;
  tracker.CountPipeline(false);  // 1 ms after the last notification: thinned
  now += 60'000'000;
  tracker.CountPipeline(true);   // 60 ms: notified
  now += 1'000'000;
  tracker.CountPipeline(false);  // the last: finishes
  tracker.CountPipeline(false);  // after the end: nothing more
  // Of six calls four are heard: both phase changes, the count at 66 ms, and the end at 67 ms
  // although it follows 1 ms later. The count at 6 ms and the one after the end are silent.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].phase, PipelinePrecompileProgress::kTranslating);
  EXPECT_EQ(seen[1].phase, PipelinePrecompileProgress::kCreating);
  EXPECT_EQ(seen[2].done, 2u);
  EXPECT_EQ(seen[3].phase, PipelinePrecompileProgress::kFinished);
  const auto final = tracker.Get();
  EXPECT_EQ(final.done, 3u) << "never above the total";
  EXPECT_EQ(final.failed, 1u);
  EXPECT_DOUBLE_EQ(final.elapsed_ms, 67.0);
}

TEST_F(TrackerTest, CreatingNothingFinishesAtOnce) {
  // Asks for a hold, which finishing with nothing to create must withdraw, or a title would wait
  // for pipelines that never come.
  tracker.Reset(true, 0);
  auto guard = Record();
  tracker.BeginCreating(0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].phase, PipelinePrecompileProgress::kFinished);
  EXPECT_FALSE(tracker.IsHoldRequested());
}

TEST_F(TrackerTest, ACallbackMayUnsubscribeItself) {
  // Declared first so that the callback can reset the guard it is subscribed through. This needs a
  // tracker that does not wait for the running callback to end; the second phase change must then
  // reach nobody.
  UniqueGuard guard;
  int calls = 0;
  guard = tracker.Subscribe([&](const PipelinePrecompileProgress&) {
    ++calls;
    guard.Reset();
  });
  tracker.BeginTranslating("x");
  tracker.BeginCreating(2);
  EXPECT_EQ(calls, 1);
}

TEST_F(TrackerTest, TheHoldEndsAtItsTimeoutAndStaysRequested) {
  tracker.Reset(true, 2);
  auto waiter = std::async(std::launch::async, [&] { return tracker.WaitForTitleStart(std::stop_token()); });
  // The hold must have begun before the clock moves, or the timeout of 2 seconds would be counted
  // from a later moment.
  ASSERT_TRUE(Eventually([&] { return tracker.Get().holding; }));
  now += 1'000'000'000;
  // The timeout runs on the fake clock, so moving it wakes nobody; waiters have to be told to look
  // again. At 1 second the hold goes on, and at 2.5 seconds it ends.
  tracker.WakeWaiters();
  EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  now += 1'500'000'000;
  tracker.WakeWaiters();
  // A timeout lets the title start and so returns true, although the hold stays requested.
  EXPECT_TRUE(waiter.get());
  EXPECT_TRUE(tracker.IsHoldRequested());
  EXPECT_FALSE(tracker.Get().holding);
}

TEST_F(TrackerTest, AStopCancelsTheStartAndAReleaseLetsItGo) {
  // A timeout of 0 does not end the hold at once: both waits below keep holding until they are
  // stopped or released.
  tracker.Reset(true, 0);
  std::stop_source stop;
  auto cancelled = std::async(std::launch::async, [&] { return tracker.WaitForTitleStart(stop.get_token()); });
  ASSERT_TRUE(Eventually([&] { return tracker.Get().holding; }));
  stop.request_stop();
  tracker.WakeWaiters();
  // False tells the caller not to start the title. The cancelled wait leaves the request in place,
  // which is why a second wait holds again.
  EXPECT_FALSE(cancelled.get());

  auto guard = Record();
  auto released = std::async(std::launch::async, [&] { return tracker.WaitForTitleStart(std::stop_token()); });
  ASSERT_TRUE(Eventually([&] { return tracker.Get().holding; }));
  tracker.ReleaseHold();
  EXPECT_TRUE(released.get());
  // The notification may have been added by a different thread, so the list is read under its
  // lock.
  std::lock_guard lock(seen_lock);
  ASSERT_FALSE(seen.empty());
  EXPECT_FALSE(seen.back().holding);
}

TEST_F(TrackerTest, DetachReleasesAHeldTitle) {
  DriverHarness h;
  h.interrupts.keep_threads = {"GPU VSync"};
  h.driver.cache_folder = "/tmp/cache";
  ASSERT_TRUE(h.registry.SetText(kLayerPlayer, "gpu.xenos.precompile_hold_title", "true"));
  ASSERT_TRUE(h.Attach());
  auto waiter = std::async(std::launch::async, [&] { return h.driver.WaitForTitleStart(std::stop_token()); });
  ASSERT_TRUE(Eventually([&] { return h.driver.GetPipelinePrecompileProgress().holding; }));
  // Without a release here, a thread waiting to start the title would wait on after the title is
  // gone. The wait returns true, as for any release.
  h.driver.DetachTitle();
  EXPECT_TRUE(waiter.get());
}

}  // namespace
}  // namespace qel::gpu
