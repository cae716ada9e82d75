// The harness over a real application (headless UI, input stand-in), the
// pad-filter chain with a stand-in title thread reading pads at 60 Hz, the
// program's logger and guest memory of a title runtime. The harness's state
// lives for the process; CTest runs each test in a process of its own.

#include "title/autoplay/harness.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "guest/kit/hook_sites.h"
#include "runtime/app/app.h"
#include "runtime/app/testing/app_testing.h"
#include "runtime/base/testing/test_support.h"
#include "runtime/kernel/guest_services.h"
#include "title/corvale_settings.h"
#include "title/glyphs/sheet.h"

namespace corvale::autoplay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

qel::log::LogCategory g_title_log("autoplay-test", "the stand-in title's lines");

// Lines go through the program's own logger at info level, which is where wait_for looks for them.
// The text is passed as an argument, so braces in it are not taken for format fields.
void TitleLog(std::string_view text) { QEL_LOG(g_title_log, qel::log::kInfo, "{}", text); }

// The GPU section's readback setting, as the GPU core declares it.
class GpuSettings final : public qel::SettingOwner {
 public:
  // The setting starts at "fast". A capture turns it to "full" while it waits for a frame and puts
  // the old value back afterwards, so the screenshot tests read it to see whether a capture is
  // pending.
  GpuSettings() : qel::SettingOwner("gpu.xenos"), readback_resolve(*this, "readback_resolve", std::string("fast"), "") {}
  qel::Setting<std::string> readback_resolve;
};

// A title thread reading user 0's pad through the filter chain every 16 ms.
class TitleReader {
 public:
  TitleReader()
      : thread_([this](std::stop_token stop) {
          while (!stop.stop_requested()) {
            // The pad starts blank and unconnected on each turn, so whatever a read records was
            // put there by the filter chain.
            PadState state{};
            bool connected = false;
            RunPadFilters(0, state, connected);
            {
              // The filters run before the lock is taken; it covers only the list shared with
              // Reads().
              std::lock_guard lock(lock_);
              reads_.push_back({state, connected});
            }
            std::this_thread::sleep_for(16ms);
          }
        }) {}
  struct Read {
    PadState state;
    bool connected;
  };
  // Hands out a copy made under the lock, so a test can walk it while the thread goes on reading.
  std::vector<Read> Reads() {
    std::lock_guard lock(lock_);
    return reads_;
  }

 private:
  std::mutex lock_;
  std::vector<Read> reads_;
  // Declared last: the thread starts once the lock and the list exist, and the jthread's
  // destructor stops and joins it before they are destroyed.
  std::jthread thread_;
};

class HarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before app.Init, so that the application comes up headless.
    qel::app::testing::UseNoVideo();
    ASSERT_TRUE(registry->Register(GetSettings()));
    ASSERT_TRUE(registry->Register(gpu));
    ASSERT_TRUE(app.Init(qel::CLIArgList::FromArguments("corvale", {})));
    // The harness gets the application's input and UI and the folder under which it writes;
    // screenshots land in its "autoplay" subfolder. It only starts running at StartScript, which
    // needs the runtime made below.
    Init(app.GetInput(), app.GetUI(), folder.path());
    auto created = qel::kernel::TitleRuntime::Create(qel::app::testing::EmptyTestImage());
    ASSERT_TRUE(created);
    runtime = std::move(*created);
  }
  void TearDown() override {
    // The harness goes first, because its runner works with the input and UI that app.Shutdown
    // takes down.
    Stop();
    // These settings do not belong to the fixture. The script path comes from StartScript and fov
    // from a script's set command, and both would otherwise stay set.
    GetSettings().autoplay.Reset();
    GetSettings().fov.Reset();
    app.Shutdown();
  }
  // Starts a script from its text.
  void StartScript(std::string_view text) {
    qel::testing::WriteFile(folder / "script.txt", std::string(text));
    // The script is named the way a user would name it, through the command-line layer of the
    // autoplay setting; Start is given only the runtime.
    ASSERT_TRUE(GetSettings().autoplay.SetText(qel::kLayerCommandLine, (folder / "script.txt").string()));
    ASSERT_TRUE(Start(*runtime));
  }
  // Runs the application's frames (the UI thread is this one) until `done`.
  template <class F>
  bool PumpUntil(F done, std::chrono::milliseconds limit = 10s) {
    // The condition is tested before the first frame, so one that already holds runs no frame. The
    // result of RunFrame is ignored, which lets the tests go on pumping after a script's quit.
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > end) return false;
      app.RunFrame();
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  // Members are destroyed from the bottom up: the runtime and the application go before the log
  // capture and the temporary folder.
  qel::testing::TempFolder folder;
  qel::testing::ScopedSettingsRegistry registry;
  qel::testing::LogCapture log;
  GpuSettings gpu;
  qel::app::App app{"corvale"};
  std::unique_ptr<qel::kernel::TitleRuntime> runtime;
};

TEST_F(HarnessTest, AScriptDrivesPadKeysMouseLogWaitsSettingsAndQuit) {
  struct Listener : qel::ui::IUIEventListener {
    void OnUIEvent(const qel::ui::UIEvent& event) override {
      std::lock_guard lock(mutex);
      events.push_back(event);
    }
    std::mutex mutex;
    std::vector<qel::ui::UIEvent> events;
  } listener;
  // Declared after the listener, so the guard is destroyed while the listener still exists.
  qel::UniqueGuard listening = app.GetUI().AddListener(listener);

  TitleLog("level one loaded");  // before the start: never matches
  StartScript(
      "wait_for ^level one loaded$ 5\n"
      "press A 0.05\n"
      "hold RT\n"
      "stick L 1 0 0.05\n"
      "release all\n"
      "key Space 0.05\n"
      "key NoSuchKey 0\n"
      "mousemove 30 -10\n"
      "click RMB 0.05\n"
      "set corvale.fov 75\n"
      "marker done\n"
      "quit\n");
  // All twelve lines count, the one with the unknown key too: key names are looked up when the
  // command runs, not when the script is parsed.
  EXPECT_EQ(log.Count(qel::log::kInfo, {"autoplay: running", "(12 commands)"}), 1);
  // The chain is complete before the title first reads a pad.
  TitleReader title;
  // Some nine reads (150 / 16) pass in each of the two pauses while the script is still held by
  // its wait_for.
  std::this_thread::sleep_for(150ms);
  TitleLog("autoplay: level one loaded");  // the harness's own lines never match
  std::this_thread::sleep_for(150ms);
  // Taken before the awaited line is logged: an A at a lower index would mean that the script ran
  // ahead of its wait_for.
  const size_t reads_before_line = title.Reads().size();
  TitleLog("level one loaded");
  // Keys and mouse events are delivered on the UI thread, which is this one, so the frames have to
  // be pumped for the script to get to its quit.
  ASSERT_TRUE(PumpUntil([&] { return log.Count(qel::log::kInfo, {"autoplay: quit"}) == 1; }));
  EXPECT_TRUE(IsActive()) << "after quit the harness stays active until Stop";
  EXPECT_FALSE(app.RunFrame()) << "quit asks the application to shut down";

  // Each press is seen by two reads at least, none before the awaited line.
  const std::vector<TitleReader::Read> reads = title.Reads();
  // first_a stays at reads.size() if A is never seen, which would pass the order check below; the
  // count in a rules that case out.
  size_t a = 0, rt = 0, stick = 0, first_a = reads.size();
  for (size_t i = 0; i < reads.size(); ++i) {
    const PadState& s = reads[i].state;
    if (s.buttons & kPadA) {
      ++a;
      first_a = std::min(first_a, i);
      EXPECT_TRUE(reads[i].connected);
    }
    // Each comparison adds 0 or 1. RT is held from its hold command until "release all", so it
    // also shows in the reads that see the stick.
    rt += s.right_trigger == 255;
    stick += s.left_x == 32767 && s.left_y == 0;
  }
  EXPECT_GE(a, 2u);
  EXPECT_GE(rt, 2u);
  EXPECT_GE(stick, 2u);
  EXPECT_GE(first_a, reads_before_line);
  EXPECT_EQ(reads.back().state, PadState{}) << "the pad is cleared at the end";

  // Keys and the mouse came through the UI thread into the input stand-in.
  std::vector<std::pair<uint8_t, uint16_t>> seen;
  {
    std::lock_guard lock(listener.mutex);
    for (const qel::ui::UIEvent& e : listener.events) {
      // The comparison relies on the key kinds having lower values than the mouse kinds. A mouse
      // move carries neither, and shows up as button 0.
      seen.emplace_back(e.kind, e.kind <= qel::ui::kUIKeyUp ? e.key : e.button);
      if (e.kind == qel::ui::kUIMouseMove) {
        EXPECT_EQ(e.dx, 30.0f);
        EXPECT_EQ(e.dy, -10.0f);
        // The position equals the motion because this is the script's only move.
        EXPECT_EQ(e.x, 30.0f);
        EXPECT_EQ(e.y, -10.0f);
      }
    }
  }
  // The list is exact and in script order: Space is 0x20 and RMB is button 1. NoSuchKey leaves no
  // event, only the warnings counted below.
  EXPECT_EQ(seen, (std::vector<std::pair<uint8_t, uint16_t>>{{qel::ui::kUIKeyDown, 0x20},
                                                              {qel::ui::kUIKeyUp, 0x20},
                                                              {qel::ui::kUIMouseMove, 0},
                                                              {qel::ui::kUIMouseDown, 1},
                                                              {qel::ui::kUIMouseUp, 1}}));
  EXPECT_EQ(app.GetInput().TakeMouseMotion().dx, 30);
  EXPECT_FALSE(app.GetInput().IsMouseButtonDown(1));
  EXPECT_EQ(log.Count(qel::log::kWarning, {"autoplay: unknown key 'NoSuchKey'"}), 2) << "down and up";
  EXPECT_EQ(GetSettings().fov.Get(), 75);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"autoplay: MARKER done"}), 1);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"autoplay: wait_for '^level one loaded$' matched"}), 1);
  // The unknown key was warned about twice, yet it is not a failure of the run.
  ASSERT_TRUE(PumpUntil([&] { return log.Count(qel::log::kInfo, {"autoplay: finished, 0 failure(s)"}) == 1; }));
  Stop();
  EXPECT_FALSE(IsActive());
}

TEST_F(HarnessTest, WaitForSeesOnlyNewLinesOfOthers) {
  TitleLog("early line");
  // The hour-long wait keeps the harness active with its runner idle, so the backend built below
  // is the only one that waits for lines.
  StartScript("wait 3600\n");
  StopRequest stop;
  EngineBackend backend(stop);
  EXPECT_FALSE(backend.WaitFor("early", 50)) << "lines logged before the start never match";

  TitleLog("autoplay: own line");
  EXPECT_FALSE(backend.WaitFor("own", 50));

  TitleLog("pending one");  // logged while nothing waits
  EXPECT_TRUE(backend.WaitFor("pend+ing", 50));
  EXPECT_FALSE(backend.WaitFor("pending", 50)) << "a matched line is consumed";

  // A line that arrives during a wait that times out is gone for the next wait.
  std::jthread late([] {
    // 300 ms falls well inside the one-second wait below, which looks at the line, finds no match
    // and drops it.
    std::this_thread::sleep_for(300ms);
    TitleLog("late line");
  });
  const auto begun = Clock::now();
  EXPECT_FALSE(backend.WaitFor("never", 1000));
  // Ten milliseconds of slack for the timer.
  EXPECT_GE(Clock::now() - begun, 990ms);
  // Makes certain that the line has been logged before the next wait looks for it.
  late.join();
  EXPECT_FALSE(backend.WaitFor("late", 50));

  // Long lines are searched in their first bytes only, and never crash.
  TitleLog("needle" + std::string(100 * 1024, 'x'));
  // Everything after "needle" is x, so the pattern matches up to the end wherever the line is cut.
  EXPECT_TRUE(backend.WaitFor("needle(x|y)*$", 50));
  // Here "needle" begins at the first byte past the searched part.
  TitleLog(std::string(kWaitForSearchBytes, 'x') + "needle");
  EXPECT_FALSE(backend.WaitFor("needle", 50));

  // A pattern that does not parse gives false and a warning.
  EXPECT_FALSE(backend.WaitFor("(", 50));
  EXPECT_EQ(log.Count(qel::log::kWarning, {"autoplay: bad regex '('"}), 1);
}

TEST_F(HarnessTest, EveryWaitEndsAtAStopRequest) {
  StartScript("wait 3600\n");
  struct Case {
    const char* name;
    std::function<bool(EngineBackend&)> wait;
  };
  // Left alone, none of these would end within the second allowed below: two last an hour, the
  // read count is the largest there is, and a screenshot gives up after ten seconds.
  const Case cases[] = {
      {"sleep", [](EngineBackend& b) { return b.Sleep(3'600'000); }},
      {"wait_for", [](EngineBackend& b) { return b.WaitFor("never", 3'600'000); }},
      {"pad reads", [](EngineBackend& b) { return b.WaitForPadReads(~uint64_t{0}); }},
      {"screenshot", [](EngineBackend& b) { return b.Screenshot("never"); }},
  };
  for (const Case& c : cases) {
    // Each case needs a request of its own, since one that has been made stays made. The stopper
    // is declared after both objects it uses, so it is joined before they go.
    StopRequest stop;
    EngineBackend backend(stop);
    std::jthread stopper([&] {
      std::this_thread::sleep_for(100ms);
      stop.Request();
    });
    const auto begun = Clock::now();
    EXPECT_FALSE(c.wait(backend)) << c.name;
    EXPECT_LT(Clock::now() - begun, 1s) << c.name;
    EXPECT_TRUE(backend.StopRequested());
  }
  // A stopped capture logs the same text as one that ran out of time, although it ended after
  // about 100 ms.
  EXPECT_EQ(log.Count(qel::log::kWarning, {"autoplay: screenshot never failed: no frame presented within 10 s"}), 1);

  // Stop ends the runner's hour-long wait at once.
  const auto begun = Clock::now();
  Stop();
  EXPECT_LT(Clock::now() - begun, 1s);
  EXPECT_EQ(log.Count(qel::log::kInfo, {"autoplay: finished, 0 failure(s) (stopped)"}), 1);
  EXPECT_FALSE(IsActive());
  Stop();  // twice is fine
}

TEST_F(HarnessTest, ThePadFilterCountsReadsAndMergesTheInjectedPad) {
  PadState state{.buttons = kPadB, .left_trigger = 9, .right_trigger = 200, .left_x = 5, .left_y = 6, .right_x = 7,
                 .right_y = 8};
  bool connected = false;
  AutoplayPadFilter(0, state, connected);  // inactive: nothing at all
  StartScript("wait 3600\n");
  StopRequest stop;
  EngineBackend backend(stop);
  // No TitleReader runs in this test, so the count moves only with the direct filter calls below.
  const uint64_t reads = backend.PadReads();
  const PadState before = state;
  AutoplayPadFilter(0, state, connected);
  AutoplayPadFilter(1, state, connected);  // other users are not counted
  EXPECT_EQ(state, before);
  EXPECT_FALSE(connected) << "nothing injected: not even connected is set";
  EXPECT_EQ(backend.PadReads(), reads + 1);

  backend.SetPad({.buttons = kPadA, .left_trigger = 255, .right_trigger = 0, .left_x = 0, .left_y = -100,
                  .right_x = 0, .right_y = 0});
  AutoplayPadFilter(0, state, connected);
  EXPECT_TRUE(connected);
  // Buttons are combined. Of each trigger the larger value stays: 255 over 9, and 200 over 0. A
  // stick is taken as a pair: the injected (0, -100) replaces (5, 6) although its x is 0, while
  // the centred right stick leaves (7, 8) alone.
  EXPECT_EQ(state, (PadState{.buttons = kPadA | kPadB, .left_trigger = 255, .right_trigger = 200, .left_x = 0,
                             .left_y = -100, .right_x = 7, .right_y = 8}));
  // Already reached by the two calls for user 0, one before the injection and one after, so this
  // returns without a further read.
  EXPECT_TRUE(backend.WaitForPadReads(reads + 2));
}

// A tiled 1280 x 720 front buffer in guest memory, as the title swaps it.
class ScreenshotTest : public HarnessTest {
 protected:
  static constexpr uint32_t kWidth = 1280, kHeight = 720;

  void SetUp() override {
    HarnessTest::SetUp();
    qel::kernel::GuestMemory& memory = runtime->GetGuestMemory();
    // Tiled surfaces are laid out in blocks of 32 x 32 texels, so the 720 rows take the room of
    // 736 (23 * 32). A buffer of 720 rows would be too small for the offsets of the last ones.
    auto buffer = memory.Allocate(kWidth * 736 * 4, 4096, qel::kernel::kProtectReadWrite, 0xA0000000u);
    ASSERT_TRUE(buffer) << buffer.error().message;
    auto constant = memory.Allocate(4096, 4096, qel::kernel::kProtectReadWrite, 0xA0000000u);
    ASSERT_TRUE(constant) << constant.error().message;
    fetch = *constant;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // Each texel is written at its tiled offset, and the values wrap at 256: x = 300 gives 44.
        // The three channels follow different formulas, so swapped channels or a wrong untiling
        // show up in the PNG.
        uint8_t* p = memory.GetView(*buffer + glyphs::TiledTexelOffset(x, y, kWidth));
        p[0] = 0xFF;  // endian 2 with swizzle ZYXW: bytes 1-3 are red, green, blue
        p[1] = static_cast<uint8_t>(x);
        p[2] = static_cast<uint8_t>(y);
        p[3] = static_cast<uint8_t>(x ^ y);
      }
    }
    // Four selectors of three bits each, lowest first: 2, 1, 0, 3.
    constexpr uint32_t kSwizzleZYXW = 2 | 1 << 3 | 0 << 6 | 3 << 9;
    // The first word has the tiled bit and the pitch in units of 32 texels (1280 / 32 = 40). The
    // second has the address relative to 0xA0000000; the buffer is aligned to 4096, which leaves
    // the low bits free for endian 2 and format 6. The third holds the sizes less one, 1279 and
    // 719.
    const uint32_t words[6] = {0x80000000u | (kWidth / 32) << 22, (*buffer - 0xA0000000u) | 2u << 6 | 6u,
                               (kWidth - 1) | (kHeight - 1) << 13, kSwizzleZYXW << 1, 0, 0};
    for (uint32_t i = 0; i < 6; ++i) {
      uint8_t* p = memory.GetView(fetch + 4 * i);
      // The guest is big-endian, so the most significant byte goes first.
      for (int b = 0; b < 4; ++b) p[b] = static_cast<uint8_t>(words[i] >> (24 - 8 * b));
    }
    StartScript("wait 3600\n");
  }

  // Starts a capture on its own thread and waits until it asked for a frame.
  std::future<bool> Request(EngineBackend& backend) {
    // Screenshot blocks until a swap is served, and the swaps come from the test's thread, so it
    // needs a thread of its own.
    std::future<bool> taken = std::async(std::launch::async, [&backend] { return backend.Screenshot("title"); });
    while (gpu.readback_resolve.Get() != "full") std::this_thread::sleep_for(1ms);
    // The setting shows that the capture has begun; the pause gives its thread time to be waiting
    // before the test sends swaps.
    std::this_thread::sleep_for(50ms);
    return taken;
  }

  uint32_t fetch = 0;
};

TEST_F(ScreenshotTest, TheFourthSwapIsCapturedAsPng) {
  StopRequest stop;
  EngineBackend backend(stop);
  std::future<bool> taken = Request(backend);
  // The swaps reach the capture through the graphics library's swap site,
  // which the harness took when it started.
  alignas(16) guest::PPCContext ctx{};
  // The argument is the guest address of a fetch constant; 0 stands for none.
  auto swap = [&](uint32_t fetch_constant) { guest::CallHookSite(ctx, nullptr, guest::HookSiteName::kSwap, fetch_constant); };
  const uint64_t nothing = 0;
  for (int i = 0; i < 3; ++i) swap(0);  // skipped: a served one would fail
  // After three swaps the capture is still pending.
  EXPECT_EQ(gpu.readback_resolve.Get(), "full");
  swap(fetch);
  // Blocks until the capture is over, so the file is complete when it is read below.
  ASSERT_TRUE(taken.get());
  EXPECT_EQ(gpu.readback_resolve.Get(), "fast") << "restored after the capture";

  const std::filesystem::path file = folder / "autoplay" / "title.png";
  EXPECT_EQ(log.Count(qel::log::kInfo, {"autoplay: screenshot title (", "1280x720 pitch 1280 tiled format 6 endian 2",
                                        file.string()}),
            1);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.string().c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  // The expected values repeat the formulas of SetUp. ASSERT stops at the first wrong pixel, where
  // EXPECT could report 921,600 of them.
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t* px = pixels.data() + (y * kWidth + x) * 3;
      ASSERT_EQ(px[0], static_cast<uint8_t>(x)) << x << "," << y;
      ASSERT_EQ(px[1], static_cast<uint8_t>(y)) << x << "," << y;
      ASSERT_EQ(px[2], static_cast<uint8_t>(x ^ y)) << x << "," << y;
    }
  }

  // A fetch constant that is not there fails with its own text.
  gpu.readback_resolve.SetText(qel::kLayerPlayer, "full");
  taken = Request(backend);
  // Three swaps are skipped and the fourth is served, and that one has no fetch constant.
  for (int i = 0; i < 4; ++i) OnSwap(&nothing);
  EXPECT_FALSE(taken.get());
  EXPECT_EQ(log.Count(qel::log::kWarning, {"autoplay: screenshot title failed: no texture fetch constant at VdSwap"}),
            1);
}

TEST_F(ScreenshotTest, NoSwapWithinTenSecondsFailsAndTheNextRequestSkipsThreeAgain) {
  StopRequest stop;
  EngineBackend backend(stop);
  const auto begun = Clock::now();
  // Called on the test's own thread, so no swap can come and the full ten seconds pass.
  EXPECT_FALSE(backend.Screenshot("title"));
  EXPECT_GE(Clock::now() - begun, 10s);
  EXPECT_EQ(log.Count(qel::log::kWarning, {"autoplay: screenshot title failed: no frame presented within 10 s"}), 1);
  // The setting is restored after a failure too.
  EXPECT_EQ(gpu.readback_resolve.Get(), "fast");

  std::future<bool> taken = Request(backend);
  const uint64_t nothing = 0;
  // OnSwap takes a pointer to a 64-bit argument, so the 32-bit guest address is widened into a
  // local first.
  const uint64_t front = fetch;
  for (int i = 0; i < 3; ++i) OnSwap(&nothing);
  OnSwap(&front);
  EXPECT_TRUE(taken.get());
}

}  // namespace
}  // namespace corvale::autoplay
