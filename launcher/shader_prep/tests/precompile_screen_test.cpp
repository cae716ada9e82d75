/*
 * Tests the screen shown while pipelines are created and the title's start is held: first its
 * separate functions, then the whole with its watcher thread. The fixture's Start hands the screen
 * a RecordingDriver, a CountingInput and a fake clock that the test moves by hand; the test then
 * drives the driver's tracker through its phases. A skip reaches the driver's ReleaseTitleHold,
 * which is counted and lets HeldTitle go on. The watcher acts on its own thread, so its effects on
 * the log, the screen's atomics and "warm.toml" are waited for, not checked at once.
 */
#include "launcher/shader_prep/screens/precompile_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "gpu/core/pipeline_precompile_tracker.h"
#include "gpu/core/xenos_settings.h"
#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/tests/dialog_harness.h"
#include "launcher/settings.h"
#include "launcher/shader_prep/preparation_record.h"
#include "launcher/updater/version.h"
#include "runtime/app/systems.h"
#include "runtime/app/window.h"
#include "runtime/base/testing/test_support.h"

namespace corvale::launcher {
namespace {

namespace fs = std::filesystem;
using Progress = qel::gpu::PipelinePrecompileProgress;
using testing::DialogHarness;

// The phase is a plain number, so a test can also pass one out of range.
Progress MakeProgress(uint8_t phase, uint32_t total, uint32_t done, double elapsed_ms, bool holding) {
  Progress progress;
  progress.phase = phase;
  progress.total = total;
  progress.done = done;
  progress.elapsed_ms = elapsed_ms;
  progress.holding = holding;
  return progress;
}

TEST(PrecompileScreenParts, TimeLeft) {
  struct Row {
    uint32_t total, done;
    double elapsed_ms;
    uint8_t phase;
    std::string text;
  };
  // The estimate is the elapsed time times what is left over what is done, rounded up to steps of
  // 5 s: 4000 * 80 / 20 = 16000 ms gives 20 s. In the row with 1000 it is 30000 * 980 / 20 = 1470
  // s, which is 24.5 min and shows as 25.
  const Row rows[] = {
      {100, 19, 4000, Progress::kCreating, ""},                   // too few done to tell
      {100, 20, 4000, Progress::kCreating, "About 20 s left"},    // 16000 ms: 4 steps
      {100, 20, 1, Progress::kCreating, "About 5 s left"},        // never below 5 s
      {100, 20, 28750, Progress::kCreating, "About 115 s left"},  // 115000 ms: 23 steps
      {100, 20, 28751, Progress::kCreating, "About 2 min left"},  // just above: 24 steps, 120 s
      {1000, 20, 30000, Progress::kCreating, "About 25 min left"},
      {20, 20, 4000, Progress::kCreating, ""},  // nothing left
      {100, 50, 4000, Progress::kTranslating, ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TimeLeftText(MakeProgress(row.phase, row.total, row.done, row.elapsed_ms, true)), row.text)
        << row.done << " of " << row.total << " after " << row.elapsed_ms;
  }
}

// The values after the progress are whether the reason is known, the milliseconds passed, and
// whether the title was held before.
TEST(PrecompileScreenParts, View) {
  // Finished: done and nothing else.
  PrecompileView view = ComputePrecompileView(MakeProgress(Progress::kFinished, 10, 10, 5, true), true, 0, true);
  EXPECT_TRUE(view.done);
  EXPECT_FALSE(view.visible);
  // Held: shows once the reason is known, or after 500 ms.
  EXPECT_FALSE(ComputePrecompileView(MakeProgress(Progress::kTranslating, 0, 0, 0, true), false, 499, false).visible);
  EXPECT_TRUE(ComputePrecompileView(MakeProgress(Progress::kTranslating, 0, 0, 0, true), false, 500, false).visible);
  EXPECT_TRUE(ComputePrecompileView(MakeProgress(Progress::kIdle, 0, 0, 0, true), true, 0, false).visible);
  view = ComputePrecompileView(MakeProgress(Progress::kCreating, 100, 20, 4000, true), true, 10, false);
  EXPECT_TRUE(view.has_fraction);
  EXPECT_FLOAT_EQ(view.fraction, 0.2f);
  EXPECT_EQ(view.count_text, "20 of 100");
  EXPECT_EQ(view.time_left_text, "About 20 s left");
  // A total of 0 gives no fraction, so nothing is divided by it.
  EXPECT_FALSE(ComputePrecompileView(MakeProgress(Progress::kCreating, 0, 0, 0, true), true, 10, false).has_fraction);
  // Not held: done once it was held, or 2000 ms in.
  EXPECT_FALSE(ComputePrecompileView(MakeProgress(Progress::kCreating, 9, 1, 0, false), true, 1999, false).done);
  EXPECT_TRUE(ComputePrecompileView(MakeProgress(Progress::kCreating, 9, 1, 0, false), true, 2000, false).done);
  EXPECT_TRUE(ComputePrecompileView(MakeProgress(Progress::kIdle, 0, 0, 0, false), false, 0, true).done);
  // The debug hold keeps it up from the start.
  view = ComputePrecompileView(MakeProgress(Progress::kFinished, 0, 0, 0, false), false, 0, false);
  // The arguments are the time passed and the length of the hold. At 2999 of 3000 ms a finished
  // view is turned back into a visible one; from 3000 on it stays done.
  ApplyScreenHold(view, 2999, 3000);
  EXPECT_TRUE(view.visible);
  EXPECT_FALSE(view.done);
  view = ComputePrecompileView(MakeProgress(Progress::kFinished, 0, 0, 0, false), false, 0, false);
  ApplyScreenHold(view, 3000, 3000);
  EXPECT_TRUE(view.done);
  // A length of 0 means no hold, so the view is left as it was.
  ApplyScreenHold(view, 0, 0);
  EXPECT_TRUE(view.done);
  // A state out of range reads as idle.
  EXPECT_EQ(NormalisedProgress(MakeProgress(7, 0, 0, 0, false)).phase, Progress::kIdle);
}

TEST(PrecompileScreenParts, PadEdgeOverdueStampAndReasons) {
  constexpr uint16_t kA = qel::hid::PadState::kButtonA;
  // The latch remembers that A was seen up while the screen showed. A press fires only with the
  // latch set, and firing clears it.
  bool latch = false;
  // Held since before the screen showed: no skip until released.
  EXPECT_FALSE(PadSkipEdge(latch, false, kA));
  EXPECT_FALSE(PadSkipEdge(latch, true, kA));
  EXPECT_FALSE(PadSkipEdge(latch, true, kA));
  // Another button alone counts as A being up and sets the latch. The next line then fires
  // although that button is still down.
  EXPECT_FALSE(PadSkipEdge(latch, true, 0x0010));
  EXPECT_TRUE(PadSkipEdge(latch, true, kA | 0x0010));
  EXPECT_FALSE(PadSkipEdge(latch, true, kA));  // once a press
  EXPECT_FALSE(PadSkipEdge(latch, true, 0));
  EXPECT_FALSE(PadSkipEdge(latch, false, 0));  // hidden: forgets the release
  EXPECT_FALSE(PadSkipEdge(latch, true, kA));

  // Overdue takes a hold, a phase that is still idle and 5000 ms together. Each of the three lines
  // that expect false lacks one of them.
  EXPECT_FALSE(CreationOverdue(MakeProgress(Progress::kIdle, 0, 0, 0, true), 4999));
  EXPECT_TRUE(CreationOverdue(MakeProgress(Progress::kIdle, 0, 0, 0, true), 5000));
  EXPECT_FALSE(CreationOverdue(MakeProgress(Progress::kIdle, 0, 0, 0, false), 9000));
  EXPECT_FALSE(CreationOverdue(MakeProgress(Progress::kTranslating, 0, 0, 0, true), 9000));

  EXPECT_TRUE(ShouldWriteWarmStamp(MakeProgress(Progress::kFinished, 5, 5, 0, false), 300));
  EXPECT_TRUE(ShouldWriteWarmStamp(MakeProgress(Progress::kFinished, 0, 0, 0, false), 0));
  // 300 usable pipelines were prepared but none was created, so this run must not pass for a warm
  // one. With 0 prepared, as in the line above, the same progress is stamped.
  EXPECT_FALSE(ShouldWriteWarmStamp(MakeProgress(Progress::kFinished, 0, 0, 0, false), 300));
  EXPECT_FALSE(ShouldWriteWarmStamp(MakeProgress(Progress::kCreating, 5, 5, 0, false), 0));

  const std::vector<std::string_view> texts = {"",
                                               "",
                                               "First launch",
                                               "Game updated",
                                               "New graphics card",
                                               "Graphics driver updated",
                                               "Graphics settings changed",
                                               ""};
  // Only reasons 1 to 5 have a text. The index is shifted by one so that -1 reads the first entry:
  // reason 1 reads texts[2], "First launch".
  for (LaunchReason reason = -1; reason <= 6; ++reason) EXPECT_EQ(LaunchReasonText(reason), texts[reason + 1]);
}

// A graphics driver that holds the title's start with the GPU core's own
// tracker and counts the releases.
class RecordingDriver final : public qel::gpu::IXenosGraphicsDriver {
 public:
  // The tracker runs on the test's clock, which makes times such as "6000 ms" in the log exact.
  explicit RecordingDriver(qel::gpu::PipelinePrecompileTracker::Clock clock) : tracker(std::move(clock)) {}
  std::string_view GetName() const override { return "recording"; }
  qel::Expected<> Initialize(qel::IDriverContext&) override { return {}; }
  void Shutdown() override {}
  void RenderOverlays(ImDrawData&) override {}
  qel::gpu::FrameStatus WaitForFrame(uint32_t) override { return {}; }
  void ResizeSurface(uint32_t, uint32_t) override {}
  bool BeginPresent() override { return false; }
  void EndPresent() override {}
  void InitializeRingBuffer(uint32_t, uint32_t) override {}
  void EnableReadPointerWriteBack(uint32_t, uint32_t) override {}
  uint32_t ReadRegister(uint32_t) override { return 0; }
  void WriteRegister(uint32_t, uint32_t) override {}
  Progress GetPipelinePrecompileProgress() override {
    // Lets a test wait until the watcher has looked at the progress again, see WaitForTwoMore. The
    // drawing reads the progress too, so such a wait draws no frames.
    ++progress_reads;
    return tracker.Get();
  }
  void ReleaseTitleHold() override {
    // Counted before the title is let go, so a test that has seen the title start also finds the
    // release counted.
    ++releases;
    tracker.ReleaseHold();
  }
  qel::gpu::DeviceInfo GetDeviceInfo() override { return device; }
  qel::gpu::StorageInfo GetStorageInfo() override {
    // These numbers come back in the log line of a cold launch. The label is taken from the
    // tracker at each call, so it is the kind that was given to BeginTranslating.
    return {.pipeline_storage_version = 0x20260228, .shader_storage_version = 0x20261017,
            .pipeline_record_size = 68, .label = tracker.GetLabel()};
  }
  bool IsShaderStorageAvailable() override { return true; }

  qel::gpu::PipelinePrecompileTracker tracker;
  // The stamp is compared with these values. The edits in TheNextLaunchTellsWhatChanged must
  // differ from them, or their rows would find nothing changed.
  qel::gpu::DeviceInfo device{.api_name = "test", .device_name = "Test GPU", .vendor_id = 0x10DE,
                              .device_id = 0x2204, .driver_version = "1.2.3"};
  std::atomic<int> releases{0};
  std::atomic<int> progress_reads{0};
};

// The input system as the screen's watcher reads it, counting its reads of
// pad 2, so that a test waits for the watcher to have seen a pad state.
class CountingInput final : public qel::hid::IInputSystem {
 public:
  explicit CountingInput(qel::hid::IInputSystem& input) : input_(input) {}
  qel::hid::InputSettings& GetSettings() override { return input_.GetSettings(); }
  bool IsKeyDown(uint16_t key) const override { return input_.IsKeyDown(key); }
  uint8_t GetModifiers() const override { return input_.GetModifiers(); }
  bool IsMouseButtonDown(uint32_t button) const override { return input_.IsMouseButtonDown(button); }
  qel::hid::MouseMotion TakeMouseMotion() override { return input_.TakeMouseMotion(); }
  void SetPointerMode(uint32_t mode) override { input_.SetPointerMode(mode); }
  uint32_t GetPointerMode() const override { return input_.GetPointerMode(); }
  qel::Expected<qel::hid::PadState> GetPadState(uint32_t user) override {
    qel::Expected<qel::hid::PadState> state = input_.GetPadState(user);
    // Counted after the state was read, so a count that a test has seen stands for a finished
    // read.
    if (user == 2) ++pad2_reads;
    return state;
  }
  std::unique_ptr<qel::hid::KeyBindingSet> CreateKeyBindingSet(
      std::string_view section, std::span<const qel::hid::KeyBindingRow> rows) override {
    return input_.CreateKeyBindingSet(section, rows);
  }
  std::unique_ptr<qel::hid::IInputCapture> BeginInputCapture(const qel::hid::InputCaptureOptions& options) override {
    return input_.BeginInputCapture(options);
  }
  std::string GetCapturedInputName(const qel::hid::CapturedInput& input) const override {
    return input_.GetCapturedInputName(input);
  }
  qel::Expected<void> SetVibration(uint32_t user, const qel::hid::PadVibration& vibration) override {
    return input_.SetVibration(user, vibration);
  }
  uint16_t GetKeyCode(std::string_view name) const override { return input_.GetKeyCode(name); }
  qel::hid::PointerPosition GetPointerPosition() const override { return input_.GetPointerPosition(); }
  void HandleWindowInputEvent(const qel::ui::UIEvent& event) override { input_.HandleWindowInputEvent(event); }

  std::atomic<int> pad2_reads{0};

 private:
  qel::hid::IInputSystem& input_;
};

// The title's main thread as the runtime runs it: waits in the hold.
class HeldTitle {
 public:
  // The constructor returns once the tracker reports the hold. It has no other way out, so the
  // tracker must be set to hold first, or the test hangs here.
  explicit HeldTitle(qel::gpu::PipelinePrecompileTracker& tracker)
      : tracker_(tracker), thread_([&tracker, this](std::stop_token stop) {
          tracker.WaitForTitleStart(stop);
          started_.store(true);
        }) {
    while (!tracker.Get().holding) std::this_thread::yield();
  }
  // Stops a title still held: the stop request, then the wake its wait needs.
  ~HeldTitle() {
    thread_.request_stop();
    tracker_.WakeWaiters();
  }
  HeldTitle(const HeldTitle&) = delete;
  HeldTitle& operator=(const HeldTitle&) = delete;
  bool started() const { return started_.load(); }

 private:
  qel::gpu::PipelinePrecompileTracker& tracker_;
  std::atomic<bool> started_{false};
  // Must stay the last member: the thread uses started_ as soon as it runs, and the jthread's
  // destructor joins it, which has to happen while started_ still exists.
  std::jthread thread_;
};

class PrecompileScreenTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { display_.Start(); }
  static void TearDownTestSuite() { display_.Stop(); }

  void SetUp() override {
    ASSERT_TRUE(registry->Register(xenos));
    graphics.AttachDriverForTesting(&driver);
  }
  void TearDown() override {
    // The screen goes first, because its watcher reads the driver that the next line detaches.
    ClosePrecompileScreen(std::move(screen));
    graphics.AttachDriverForTesting(nullptr);
    // These settings are one shared instance. A value left in them would reach the tests that
    // follow.
    PrecompileDebugSettings& debug = PrecompileDebugSettings::Instance();
    ASSERT_TRUE(debug.precompile_skip_after_ms.Reset());
    ASSERT_TRUE(debug.precompile_screen_hold_ms.Reset());
  }

  // A real window under the private X server; skips the test without one.
  bool OpenWindow() {
    // Missing() tells why there is no display, and the tests pass it on as the reason for the
    // skip.
    if (!display_.Missing().empty()) return false;
    harness = std::make_unique<DialogHarness>();
    return harness->ui.HasRenderer();
  }

  void Start() {
    PrecompileHost host;
    host.graphics = &graphics;
    host.input = &counting_input;
    // Tests that open no window run against a UI system without a renderer.
    host.ui = harness ? static_cast<qel::ui::IUISystem*>(&harness->ui) : &headless;
    host.cache_folder = cache;
    host.clock = [this] { return now.load(); };
    host.start_thread = start_thread;
    host.sleep_factor = sleep_factor;
    screen = StartPrecompileScreenWith(host);
  }

  // Polls (drawing frames when there is a window) until `done`, giving up
  // after a minute: a correct run never waits that long, a busy machine may
  // wait seconds.
  bool WaitFor(const std::function<bool()>& done, bool draw = true) {
    // Uses the real clock: `now` stands still between calls of Advance, so a limit measured on it
    // would never be reached.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (harness && draw) harness->Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Waits, drawing no frame (the drawing reads the progress too), for two
  // more reads of `reads` by the watcher: the second began after the call,
  // so the watcher has seen every state set before it. A skip ends the wait
  // early (the watcher reads no pad after one), for the caller to check.
  bool WaitForTwoMore(const std::atomic<int>& reads) {
    const int target = reads.load() + 2;
    // Only a skip logged after the call ends the wait. The Escape test calls this with one skip in
    // the log already.
    const int skips = log.Count(3, {"skipped by the"});
    return WaitFor([&] { return reads.load() >= target || log.Count(3, {"skipped by the"}) > skips; }, false);
  }
  bool Logged(int level, std::initializer_list<std::string_view> parts) {
    // Polls, as the line may come from the watcher. Lines written while a frame is drawn are
    // counted directly with log.Count.
    return WaitFor([&] { return log.Count(level, parts) > 0; });
  }
  std::vector<LoggedItem> Frame() {
    // Throws away what earlier frames recorded, so the result holds the items of this frame alone.
    items.Take();
    harness->Frame();
    return items.Take();
  }
  fs::path WarmPath() const { return cache / "shaders" / "warm.toml"; }
  // The clock counts nanoseconds: 6000 ms add 6'000'000'000.
  void Advance(int64_t ms) { now.fetch_add(ms * 1'000'000); }

  static inline testing::SuiteDisplay display_;
  qel::testing::TempFolder folder;
  fs::path cache = folder / "cache";
  qel::testing::ScopedSettingsRegistry registry;
  qel::gpu::XenosSettings xenos;
  qel::testing::LogCapture log;
  ItemLog items;
  // Read by both the tracker and the screen, so their times agree. It is atomic because the
  // watcher reads it while the test advances it.
  std::atomic<int64_t> now{1'000'000'000'000};
  RecordingDriver driver{[this] { return now.load(); }};
  qel::app::GraphicsSystem graphics;
  qel::app::InputSystem input;
  CountingInput counting_input{input};
  qel::app::UISystem headless;
  std::unique_ptr<DialogHarness> harness;
  std::function<std::jthread(std::function<void(std::stop_token)>)> start_thread;
  // Multiplies the watcher's sleeps: with 36'000'000 a sleep of 1 ms would last 10 hours.
  int64_t sleep_factor = 1;
  // Declared last and so destroyed first, before the driver, the input and the UI systems it works
  // with.
  std::unique_ptr<PrecompileScreen> screen;
};

TEST_F(PrecompileScreenTest, AColdLaunchShowsWithItsReasonAndTheButtonSkipsOnce) {
  if (!OpenWindow()) GTEST_SKIP() << display_.Missing();
  // The first argument asks for the hold. Tests with a HeldTitle need true, as its constructor
  // waits for the hold; the launches without a title pass false.
  driver.tracker.Reset(true, 0);
  HeldTitle title(driver.tracker);
  Start();
  ASSERT_TRUE(screen->dialog);
  EXPECT_TRUE(Frame().empty()) << "held, no reason yet and not 500 ms";

  driver.tracker.BeginTranslating("fbo.vk");
  // Reason 1 is "First launch": the cache folder is new and holds no "warm.toml".
  ASSERT_TRUE(WaitFor([&] { return screen->launch_reason.load() == 1; }));
  EXPECT_EQ(log.Count(3, {"precompile: First launch on Test GPU (driver 1.2.3), fbo.vk, scale 1x1; storage version "
                          "20260228, 68 bytes a record, shaders 20261017"}),
            1);
  std::vector<LoggedItem> shown = Frame();
  EXPECT_NE(ItemLog::Find(shown, "First launch"), nullptr);
  EXPECT_NE(ItemLog::Find(shown, "progress Preparing..."), nullptr);
  EXPECT_EQ(log.Count(3, {"precompile: screen shown (First launch)"}), 1);
  EXPECT_EQ(screen->visible.load(), 1);

  driver.tracker.BeginCreating(100);
  // The argument says whether the pipeline failed. With 30 of 100 done after 6000 ms, 6000 * 70 /
  // 30 = 14000 ms are left, which round up to "About 15 s left".
  for (int i = 0; i < 30; ++i) driver.tracker.CountPipeline(false);
  Advance(6000);
  Frame();
  items.Take();
  harness->Shoot(folder / "precompile-creating.png");
  shown = items.Take();
  EXPECT_NE(ItemLog::Find(shown, "progress 30%"), nullptr);
  EXPECT_NE(ItemLog::Find(shown, "30 of 100  \u00b7  About 15 s left"), nullptr);
  // At the smallest window the program allows, every label stands inside
  // the page's column.
  harness->Resize(qel::ui::kSmallestWindowWidth, qel::ui::kSmallestWindowHeight);
  ASSERT_EQ(harness->width, 640);
  Frame();
  items.Take();
  harness->Shoot(folder / "precompile-smallest.png");
  shown = items.Take();
  ASSERT_NE(ItemLog::Find(shown, "Skip (some objects may appear late)"), nullptr);
  // The column keeps 16 pixels free on either side of the 640, hence the limits 16 and 624. No
  // item may end below 480 either.
  for (const LoggedItem& item : shown) {
    EXPECT_GE(item.min_x, 16.0f) << item.label;
    EXPECT_LE(item.max_x, 624.0f) << item.label;
    EXPECT_LE(item.max_y, 480.0f) << item.label;
  }

  harness->ClickOn(shown, "Skip (some objects may appear late)");
  // The button acts while the harness handles the click, so the line is there at once. The title
  // wakes on its own thread and has to be waited for.
  EXPECT_EQ(log.Count(3, {"precompile: skipped by the button at 30 of 100 after 6000 ms"}), 1);
  ASSERT_TRUE(WaitFor([&] { return title.started(); }));
  EXPECT_TRUE(Frame().empty()) << "skipped: the screen is down";
  EXPECT_EQ(screen->visible.load(), 0);

  // Creation goes on after the skip; its end is logged and stamped.
  for (int i = 0; i < 70; ++i) driver.tracker.CountPipeline(i < 2);
  driver.tracker.Finish();
  ASSERT_TRUE(Logged(3, {"precompile: 100 pipelines created in 6000 ms, 2 failed"}));
  ASSERT_TRUE(Logged(4, {"precompile: 2 pipelines failed in the driver; their draws are skipped"}));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(WarmPath()); }));
  // Ends the watcher before the releases and the stamp are read. Neither the end of creation nor
  // the closing may release the title a second time, so the count stays 1.
  ClosePrecompileScreen(std::move(screen));
  EXPECT_EQ(driver.releases.load(), 1);
  Result<WarmRecord> warm = ReadWarmRecord(WarmPath());
  ASSERT_TRUE(warm) << warm.error();
  EXPECT_EQ(warm->render_path, "fbo.vk");
  EXPECT_EQ(warm->adapter, "Test GPU");
  EXPECT_EQ(warm->pipelines, 100u);
  EXPECT_EQ(warm->failed, 2u);
  EXPECT_EQ(warm->compile_ms, 6000u);
  EXPECT_EQ(warm->resolution_scale, "1x1");
  EXPECT_TRUE(warm->native_2x_msaa);
  EXPECT_EQ(warm->exe_version, BuiltInVersion().ToString());
  EXPECT_EQ(warm->at.size(), 20u);
}

TEST_F(PrecompileScreenTest, EscapeSkipsAsTheKeyboardAndALaterSourceDoesNothing) {
  if (!OpenWindow()) GTEST_SKIP() << display_.Missing();
  driver.tracker.Reset(true, 0);
  HeldTitle title(driver.tracker);
  Start();
  driver.tracker.BeginTranslating("fsi.vk");
  // Waits for the reason first, because without it the screen would stay hidden for 500 ms and
  // have no Escape to handle.
  ASSERT_TRUE(WaitFor([&] { return screen->launch_reason.load() == 1; }));
  Frame();
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_ESCAPE;
  key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
  DialogHarness::Push(key);
  Frame();
  EXPECT_EQ(log.Count(3, {"precompile: skipped by the keyboard at 0 of 0"}), 1);
  ASSERT_TRUE(WaitFor([&] { return title.started(); }));
  input.SetFakePad(0, qel::hid::PadState{.buttons = qel::hid::PadState::kButtonA});
  // Waits on the progress reads, since the watcher no longer reads the pads after a skip and a
  // wait for pad2_reads would run into its time limit.
  ASSERT_TRUE(WaitForTwoMore(driver.progress_reads)) << "a watcher pass with A held";
  EXPECT_EQ(log.Count(3, {"skipped by the"}), 1);
  EXPECT_EQ(driver.releases.load(), 1);
}

TEST_F(PrecompileScreenTest, AnAHeldBeforeTheScreenShowedFiresOnlyAfterARelease) {
  if (!OpenWindow()) GTEST_SKIP() << display_.Missing();
  // Set before Start, so the watcher's first look at the pad already finds A down.
  input.SetFakePad(2, qel::hid::PadState{.buttons = qel::hid::PadState::kButtonA});
  driver.tracker.Reset(true, 0);
  HeldTitle title(driver.tracker);
  Start();
  driver.tracker.BeginTranslating("fbo.vk");
  ASSERT_TRUE(WaitFor([&] { return screen->visible.load() == 1; }));
  ASSERT_TRUE(WaitForTwoMore(counting_input.pad2_reads)) << "the held A read while shown";
  EXPECT_EQ(log.Count(3, {"skipped by the"}), 0);
  input.SetFakePad(2, qel::hid::PadState{});
  // The release has to be read before A goes down again. Otherwise the watcher could see A held
  // all along and would never fire.
  ASSERT_TRUE(WaitForTwoMore(counting_input.pad2_reads)) << "the release read";
  input.SetFakePad(2, qel::hid::PadState{.buttons = qel::hid::PadState::kButtonA});
  ASSERT_TRUE(Logged(3, {"precompile: skipped by the pad at 0 of 0"}));
  ASSERT_TRUE(WaitFor([&] { return title.started(); }));
  EXPECT_EQ(driver.releases.load(), 1);
}

TEST_F(PrecompileScreenTest, WithoutAReasonItShowsAfterHalfASecondAndRepairsAnOverdueHold) {
  if (!OpenWindow()) GTEST_SKIP() << display_.Missing();
  driver.tracker.Reset(true, 0);
  HeldTitle title(driver.tracker);
  Start();
  Advance(499);
  EXPECT_TRUE(Frame().empty());
  Advance(1);
  items.Take();
  harness->Shoot(folder / "precompile-slow.png");
  const std::vector<LoggedItem> shown = items.Take();
  EXPECT_NE(ItemLog::Find(shown, "This is taking longer than usual."), nullptr);
  EXPECT_EQ(log.Count(3, {"precompile: screen shown (creation is slow)"}), 1);

  // 499 + 1 + 4500 makes the 5000 ms after which a hold with an idle tracker counts as overdue.
  // The watcher then releases the title itself.
  Advance(4500);
  ASSERT_TRUE(Logged(5, {"precompile: the title was held but pipeline creation never started; starting it"}));
  ASSERT_TRUE(WaitFor([&] { return title.started(); }));
  EXPECT_EQ(driver.releases.load(), 1);
  // Never held again, idle, no storage kind: the watcher gives up.
  ASSERT_TRUE(Logged(3, {"precompile: the runtime opened no pipeline storage, nothing to show"}));
  EXPECT_FALSE(fs::exists(WarmPath()));
}

TEST_F(PrecompileScreenTest, TheDebugTimerSkipsTheFirstHeldPass) {
  ASSERT_TRUE(PrecompileDebugSettings::Instance().precompile_skip_after_ms.SetText(qel::kLayerPlayer, "1"));
  driver.tracker.Reset(true, 0);
  HeldTitle title(driver.tracker);
  Start();
  // The clock stands still until here, so the timer of 1 ms can't fire before this step.
  Advance(1);
  ASSERT_TRUE(Logged(3, {"precompile: skipped by the debug timer at 0 of 0"}));
  ASSERT_TRUE(WaitFor([&] { return title.started(); }));
  EXPECT_EQ(driver.releases.load(), 1);
}

// Launch after launch over one cache folder: the first writes the stamp,
// each changed value then gives its reason.
TEST_F(PrecompileScreenTest, TheNextLaunchTellsWhatChanged) {
  auto launch = [&](std::string_view kind) {
    driver.tracker.Reset(false, 0);
    Start();
    driver.tracker.BeginTranslating(kind);
    EXPECT_TRUE(WaitFor([&] { return screen->launch_reason.load() != kReasonUnknown; }));
    const LaunchReason reason = screen->launch_reason.load();
    // The log keeps the lines of earlier launches, so the wait below asks for one more than there
    // were.
    const int finishes = log.Count(3, {"pipelines created"});
    driver.tracker.Finish();
    EXPECT_TRUE(WaitFor([&] { return log.Count(3, {"pipelines created"}) > finishes; }));
    // The next launch reads the stamp of this one, so closing must not return before the watcher
    // has written it.
    ClosePrecompileScreen(std::move(screen));
    return reason;
  };
  EXPECT_EQ(launch("fbo.vk"), 1);
  ASSERT_TRUE(fs::exists(WarmPath()));
  EXPECT_EQ(launch("fbo.vk"), 0);
  EXPECT_EQ(log.Count(3, {"precompile: warm on Test GPU"}), 1);

  const WarmRecord stamped = *ReadWarmRecord(WarmPath());
  struct Row {
    const char* change;
    std::function<void(WarmRecord&)> edit;
    LaunchReason reason;
  };
  // The numbers are those of LaunchReasonText: 2 for the game, 3 for the card, 4 for its driver, 5
  // for the settings. The card is told by its vendor and device ids, so another adapter name alone
  // still counts as warm, 0.
  const Row rows[] = {
      {"exe version", [](WarmRecord& r) { r.exe_version = "0.0.9"; }, 2},
      {"list hash", [](WarmRecord& r) { r.list_hash = "0123456789abcdef"; }, 2},
      {"vendor", [](WarmRecord& r) { r.vendor_id = 0x1002; }, 3},
      {"device", [](WarmRecord& r) { r.device_id = 1; }, 3},
      {"driver", [](WarmRecord& r) { r.driver_version = "1.2.2"; }, 4},
      {"render path", [](WarmRecord& r) { r.render_path = "fsi.vk"; }, 5},
      {"scale", [](WarmRecord& r) { r.resolution_scale = "2x2"; }, 5},
      {"msaa", [](WarmRecord& r) { r.native_2x_msaa = false; }, 5},
      {"adapter name only", [](WarmRecord& r) { r.adapter = "Other"; }, 0},
  };
  for (const Row& row : rows) {
    // Starts from the good stamp each time, so exactly one value differs. Writing it also replaces
    // the stamp the previous launch left.
    WarmRecord previous = stamped;
    row.edit(previous);
    ASSERT_TRUE(WriteWarmRecord(previous, WarmPath()));
    EXPECT_EQ(launch("fbo.vk"), row.reason) << row.change;
  }
  // A damaged record is reported and counts as a first launch.
  qel::testing::WriteFile(WarmPath(), "[warm\n");
  EXPECT_EQ(launch("fbo.vk"), 1);
  // The log covers all launches of this test, so a count of 1 also shows that none of the earlier
  // records was reported as damaged.
  EXPECT_EQ(log.Count(4, {"precompile: ", "warm.toml"}), 1);
}

TEST_F(PrecompileScreenTest, NoUsableStoredPipelineWritesNoStamp) {
  PreparationRecord prepared;
  prepared.list_hash = "00000000000000aa";
  // Set against the total of 0 below, this is what withholds the stamp. Without prepared pipelines
  // the same run would write one, as the launches in the test above do.
  prepared.pipelines_usable = 300;
  qel::testing::WriteFile(cache / "shaders" / "prepared.toml", prepared.ToToml());
  driver.tracker.Reset(false, 0);
  Start();
  driver.tracker.BeginTranslating("fbo.vk");
  driver.tracker.BeginCreating(0);
  driver.tracker.Finish();
  ASSERT_TRUE(Logged(4, {"precompile: no stored pipeline was usable although 300 were prepared; the next start is "
                         "treated as cold again"}));
  // Closed before the check, so a stamp written late by the watcher couldn't be missed.
  ClosePrecompileScreen(std::move(screen));
  EXPECT_FALSE(fs::exists(WarmPath()));
}

// The watcher's sleeps last hours: closing returns only when the stop wakes
// the one it is in (a stop that does not hangs the test).
TEST_F(PrecompileScreenTest, AStopWakesTheSleepingWatcher) {
  sleep_factor = 36'000'000;
  driver.tracker.Reset(false, 0);
  // Comes before Start so that the watcher's first pass finds it. A later pass would come only
  // after a sleep of hours.
  driver.tracker.BeginTranslating("fbo.vk");
  Start();
  ASSERT_TRUE(WaitFor([&] { return screen->launch_reason.load() == 1; }));
  // Stopping and then closing must work together, as the closing finds a watcher that was already
  // told to end.
  StopPrecompileWatcher(*screen);
  ClosePrecompileScreen(std::move(screen));
  EXPECT_EQ(log.Count(3, {"precompile: First launch on"}), 1);
}

TEST_F(PrecompileScreenTest, WithoutStorageOrAWatcherTheScreenIsInert) {
  ASSERT_TRUE(xenos.store_shaders.SetText(qel::kLayerPlayer, "false"));
  Start();
  EXPECT_FALSE(screen->dialog);
  EXPECT_FALSE(screen->watcher.joinable());
  EXPECT_EQ(log.Count(3, {"precompile: no pipeline storage for this launch, nothing to show"}), 1);
  // Both calls must also cope with a screen that never had a watcher or a dialog.
  StopPrecompileWatcher(*screen);
  ClosePrecompileScreen(std::move(screen));

  ASSERT_TRUE(xenos.store_shaders.SetText(qel::kLayerPlayer, "true"));
  // Stands in for a system that can't make another thread. The exception must end in a log line
  // and not leave Start.
  start_thread = [](std::function<void(std::stop_token)>) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  Start();
  EXPECT_FALSE(screen->dialog);
  EXPECT_FALSE(screen->watcher.joinable());
  // Without a watcher nothing would keep a dialog up to date, so none may stay behind in the UI
  // system.
  EXPECT_EQ(headless.GetDialogCount(), 0u);
  EXPECT_EQ(log.Count(5, {"precompile: the watcher couldn't start"}), 1);
}

}  // namespace
}  // namespace corvale::launcher
