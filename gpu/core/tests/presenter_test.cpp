/*
 * Drives a Presenter through fakes to pin down slot use, connection states, the painting thread,
 * overlay order, UI ticks and paint flows. Tests queue back end results, call Attach, Paint or a
 * refresh, and compare the fakes' logs with exact sequences. Attaching leaves a paint request
 * pending, so tests that expect an exact number of requests first take it with Paint(false) and
 * then zero the host's counter. Three slots rotate between the producer and the painter, which
 * makes the recorded slot numbers predictable.
 */
#include "gpu/core/presenter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <limits>
#include <thread>

#include "gpu/core/tests/presenter_fakes.h"

namespace qel::gpu::testing {
namespace {

using Mode = Presenter::PaintMode;
using State = Presenter::SurfacePaintConnectionState;
using Connect = Presenter::SurfacePaintConnectResult;
using Result = Presenter::PaintResult;
using Effect = Presenter::GuestOutputPaintEffect;

// The settings are in place before the driver and presenter are built, and the presenter goes
// before the driver it was given. The destructor then clears the static settings pointer, which
// would otherwise dangle into a destroyed fixture.
class PresenterTest : public ::testing::Test {
 protected:
  PresenterTest() {
    XenosGraphicsDriverBase::SetGraphicsSettings(&graphics);
    harness = std::make_unique<DriverHarness>();
    presenter = std::make_unique<FakePresenter>(harness->driver);
  }
  ~PresenterTest() override {
    presenter.reset();
    harness.reset();
    XenosGraphicsDriverBase::SetGraphicsSettings(nullptr);
  }
  bool Publish(uint32_t width = 1280, uint32_t height = 720) {
    return presenter->RefreshGuestOutput(width, height, width, height, [](GuestOutputRefreshContext&) { return true; });
  }
  // Starts from -2, neither a slot nor the -1 of an empty output, so an index that was never
  // written would show. The lock ends on return, but the painter keeps its slot until the next
  // consume.
  int32_t Consume(Presenter::GuestOutputProperties* properties = nullptr) {
    int32_t index = -2;
    auto lock = presenter->ConsumeGuestOutput(index, properties, nullptr);
    return index;
  }
  void Set(const char* name, const char* value) {
    ASSERT_TRUE(harness->registry.SetText(kLayerPlayer, std::string("gpu.xenos.") + name, value)) << name;
  }

  GraphicsSettings graphics;
  std::unique_ptr<DriverHarness> harness;
  FakeHost host;
  FakeSurface surface{Surface::kTypeXlibWindow, 1280, 720};
  std::unique_ptr<FakePresenter> presenter;
};

TEST_F(PresenterTest, PublishingWhileThePainterHoldsASlotNeverWritesThatSlot) {
  EXPECT_EQ(Consume(), -1) << "the painter holds the empty slot 0";
  EXPECT_TRUE(Publish());
  EXPECT_TRUE(Publish());
  EXPECT_TRUE(Publish());
  EXPECT_EQ(presenter->refreshed_slots, (std::vector<uint32_t>{1, 2, 1}));

  Presenter::GuestOutputProperties properties;
  EXPECT_EQ(Consume(&properties), 1) << "the newest output";
  EXPECT_EQ(properties.frontbuffer_width, 1280u);
  EXPECT_TRUE(properties.is_8bpc);
  // While the painter kept slot 0, the producer alternated between 1 and 2. Consuming slot 1 gave
  // 0 back, so the producer fills 2, which it already had in hand, and then 0, the newest from
  // here on.
  EXPECT_TRUE(Publish());
  EXPECT_TRUE(Publish());
  EXPECT_EQ(presenter->refreshed_slots, (std::vector<uint32_t>{1, 2, 1, 2, 0}));

  // A refresh that fails leaves the previous output published.
  EXPECT_FALSE(presenter->RefreshGuestOutput(64, 64, 64, 64, [](GuestOutputRefreshContext&) { return false; }));
  EXPECT_EQ(Consume(&properties), 0);
  EXPECT_EQ(properties.frontbuffer_width, 1280u);
}

TEST_F(PresenterTest, AnInvalidOutputAfterAValidOnePublishesOnce) {
  EXPECT_FALSE(Publish(0, 0)) << "nothing was shown: nothing to take back";
  EXPECT_TRUE(presenter->refreshed_slots.empty());
  EXPECT_TRUE(Publish());
  // A screen width of 0 alone makes the output invalid, though the front buffer is full size. The
  // call returns false and yet publishes an empty slot, so false does not mean that nothing
  // changed.
  EXPECT_FALSE(presenter->RefreshGuestOutput(1280, 720, 0, 720, [](GuestOutputRefreshContext&) { return true; }));
  EXPECT_EQ(Consume(), -1) << "the empty output replaces the last frame";
  EXPECT_FALSE(presenter->RefreshGuestOutput(1280, 720, 0, 720, [](GuestOutputRefreshContext&) { return true; }));
  // The painter now holds slot 2 and the producer slot 1. Had the second invalid output been
  // published too, it would have used up slot 1 and this frame would land in slot 0.
  EXPECT_TRUE(Publish());
  // Slot 1, then the empty slot 2; the second invalid output published
  // nothing, so the producer is back on slot 1.
  EXPECT_EQ(presenter->refreshed_slots, (std::vector<uint32_t>{1, 1}));
}

TEST(PresenterConnection, ConnectResultsGiveTheirStatesAndModes) {
  struct Row {
    Connect result;
    State state;
    Mode mode;
    bool paint_requested;
    size_t connects_after_resize;
  };
  const Row rows[] = {
      {Connect::kSuccess, State::kConnectedPaintable, Mode::kGuestOutputThreadImmediately, true, 2},
      {Connect::kSuccessUnpresented, State::kConnectedPaintable, Mode::kGuestOutputThreadImmediately, true, 2},
      {Connect::kFailure, State::kUnconnectedRetryAtStateChange, Mode::kNone, false, 2},
      {Connect::kFailureSurfaceUnusable, State::kUnconnectedSurfaceReportedUnusable, Mode::kNone, false, 1},
  };
  DriverHarness harness;
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.result));
    FakeHost host;
    FakeSurface surface(Surface::kTypeXlibWindow, 1280, 720);
    FakePresenter presenter(harness.driver);
    // The queued result covers Attach; a connect after the resize finds the queue empty and
    // succeeds.
    presenter.connect_results = {row.result};
    EXPECT_TRUE(presenter.Attach(&host, &surface));
    EXPECT_EQ(presenter.GetConnectionStateFromUIThread(), row.state);
    EXPECT_EQ(presenter.GetPaintModeFromUIThread(), row.mode);
    EXPECT_EQ(host.paint_requests > 0, row.paint_requested);
    presenter.OnSurfaceResize();
    EXPECT_EQ(presenter.connects.size(), row.connects_after_resize) << "an unusable surface is not retried";
  }
}

TEST(PresenterConnection, SurfacesWithoutSizeOrSupportedTypeAreNotConnected) {
  DriverHarness harness;
  FakeHost host;
  FakeSurface empty(Surface::kTypeXlibWindow, 0, 0);
  FakeSurface wayland(Surface::kTypeWaylandSurface, 640, 480);
  FakeSurface none(Surface::kTypeNone, 640, 480);
  FakePresenter presenter(harness.driver);
  EXPECT_TRUE(presenter.Attach(&host, &empty));
  // Attach returned true although nothing is connected, so only the state tells. A zero size can
  // change and keeps the retry state, unlike an unsupported type.
  EXPECT_EQ(presenter.GetConnectionStateFromUIThread(), State::kUnconnectedRetryAtStateChange);
  for (FakeSurface* surface : {&wayland, &none}) {
    EXPECT_TRUE(presenter.Attach(&host, surface));
    EXPECT_EQ(presenter.GetConnectionStateFromUIThread(), State::kUnconnectedSurfaceReportedUnusable);
    EXPECT_EQ(presenter.GetPaintModeFromUIThread(), Mode::kNone);
  }
  EXPECT_TRUE(presenter.connects.empty()) << "the back end never sees a surface it cannot present to";
  EXPECT_FALSE(presenter.Attach(nullptr, nullptr));
  // Attaching the same host again with another surface does not detach it; only the null attach
  // does, hence 1.
  EXPECT_EQ(host.detached, 1);
}

TEST_F(PresenterTest, UIThreadPaintResults) {
  struct Row {
    Result result;
    State state;
    Mode mode;
    std::vector<std::pair<bool, bool>> losses;
    bool recovery_requested;
  };
  const Row rows[] = {
      {Result::kPresented, State::kConnectedPaintable, Mode::kGuestOutputThreadImmediately, {}, false},
      {Result::kPresentedSuboptimal, State::kConnectedPaintable, Mode::kGuestOutputThreadImmediately, {}, false},
      {Result::kNotPresented, State::kConnectedPaintable, Mode::kGuestOutputThreadImmediately, {}, false},
      {Result::kNotPresentedConnectionOutdated, State::kConnectedPotentiallyRecoverable, Mode::kNone, {}, true},
      {Result::kGpuLostExternally, State::kConnectedPaintable, Mode::kGuestOutputThreadImmediately, {{false, true}},
       false},
      {Result::kGpuLostResponsible, State::kConnectedPaintable, Mode::kGuestOutputThreadImmediately, {{true, true}},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.result));
    FakeHost fresh_host;
    presenter = std::make_unique<FakePresenter>(harness->driver);
    ASSERT_TRUE(presenter->Attach(&fresh_host, &surface));
    // The first paint must not present: after a kPresented on the same connection,
    // kPresentedSuboptimal calls for recovery, while its row here expects the connection to stay
    // paintable.
    presenter->paint_results = {Result::kNotPresented, row.result};
    presenter->Paint(false);  // takes the connection's request
    fresh_host.paint_requests = 0;
    presenter->Paint(true);
    EXPECT_EQ(presenter->paints.size(), 2u);
    EXPECT_EQ(presenter->GetConnectionStateFromUIThread(), row.state);
    EXPECT_EQ(presenter->GetPaintModeFromUIThread(), row.mode);
    EXPECT_EQ(presenter->losses, row.losses);
    EXPECT_EQ(fresh_host.paint_requests == 1, row.recovery_requested);
    if (row.recovery_requested) {
      // An unforced paint is enough, as the recovery left a request pending. It reconnects first,
      // then paints.
      presenter->Paint(false);
      EXPECT_EQ(presenter->connects.size(), 2u) << "recovery reconnects";
      EXPECT_EQ(presenter->GetConnectionStateFromUIThread(), State::kConnectedPaintable);
      EXPECT_EQ(presenter->paints.size(), 3u);
    }
    // The presenter is a fixture member and would outlive fresh_host, which it is attached to, so
    // it is destroyed before this pass ends.
    presenter.reset();
  }
}

TEST_F(PresenterTest, SuboptimalAfterASuccessNeedsRecovery) {
  ASSERT_TRUE(presenter->Attach(&host, &surface));
  // The earlier success is what makes the suboptimal result count. Without one, as in
  // UIThreadPaintResults, the state stays kConnectedPaintable.
  presenter->paint_results = {Result::kPresented, Result::kPresentedSuboptimal};
  presenter->Paint(true);
  presenter->Paint(true);
  EXPECT_EQ(presenter->GetConnectionStateFromUIThread(), State::kConnectedPotentiallyRecoverable);
}

TEST_F(PresenterTest, GuestOutputThreadPaintsInModeTwoAndReportsLosses) {
  ASSERT_TRUE(presenter->Attach(&host, &surface));
  presenter->Paint(false);  // takes the connection's request
  ASSERT_EQ(presenter->GetPaintModeFromUIThread(), Mode::kGuestOutputThreadImmediately);
  EXPECT_TRUE(Publish());
  EXPECT_EQ(presenter->paints, (std::vector<bool>{false, false})) << "painted at once, without overlays";
  EXPECT_EQ(presenter->consumed, (std::vector<int32_t>{-1, 1}));

  presenter->paint_results = {Result::kGpuLostExternally, Result::kGpuLostResponsible};
  Publish();
  Publish();
  EXPECT_EQ(presenter->losses, (std::vector<std::pair<bool, bool>>{{false, false}, {true, false}}));

  presenter->paint_results = {Result::kNotPresentedConnectionOutdated};
  host.paint_requests = 0;
  // The publishing call does not reconnect by itself: it marks the connection recoverable and
  // leaves the reconnect to a paint on the UI thread.
  Publish();
  EXPECT_EQ(presenter->GetConnectionStateFromUIThread(), State::kConnectedPotentiallyRecoverable);
  EXPECT_EQ(host.paint_requests, 1) << "a paint is requested for recovery";
}

TEST_F(PresenterTest, AVsyncChangeReconnectsBeforeTheNextPaint) {
  ASSERT_TRUE(presenter->Attach(&host, &surface));
  presenter->Paint(false);
  EXPECT_TRUE(presenter->GetPaintConnectionVsync());
  // The connection keeps the vsync value it was made with, so the live setting now differs from
  // it. The publish notices this and skips its paint; the next Paint(false) reconnects and only
  // then paints.
  graphics.vsync = false;
  host.paint_requests = 0;
  Publish();
  EXPECT_EQ(presenter->paints.size(), 1u) << "no present with a stale vsync setting";
  EXPECT_EQ(presenter->GetConnectionStateFromUIThread(), State::kConnectedPotentiallyRecoverable);
  EXPECT_EQ(host.paint_requests, 1);
  presenter->Paint(false);
  EXPECT_EQ(presenter->connects.size(), 2u);
  EXPECT_FALSE(presenter->GetPaintConnectionVsync());
  EXPECT_EQ(presenter->paints.size(), 2u);
  EXPECT_EQ(presenter->GetConnectionStateFromUIThread(), State::kConnectedPaintable);
}

TEST_F(PresenterTest, ResizeReconnectsAndAZeroSizeDisconnects) {
  ASSERT_TRUE(presenter->Attach(&host, &surface));
  surface.width = 800;
  presenter->OnSurfaceResize();
  ASSERT_EQ(presenter->connects.size(), 2u);
  EXPECT_EQ(presenter->connects[1].width, 800u);
  EXPECT_TRUE(presenter->connects[1].was_paintable);
  EXPECT_EQ(presenter->GetPaintModeFromUIThread(), Mode::kGuestOutputThreadImmediately);
  surface.width = 0;
  presenter->OnSurfaceResize();
  // A zero size is not offered to the back end but drops the connection. The state left behind is
  // one from which a later resize connects again.
  EXPECT_EQ(presenter->disconnects, 1);
  EXPECT_EQ(presenter->GetConnectionStateFromUIThread(), State::kUnconnectedRetryAtStateChange);
  EXPECT_EQ(presenter->GetPaintModeFromUIThread(), Mode::kNone);
}

TEST_F(PresenterTest, OverlayLayersDrawInZOrderAndOnceWhileChanging) {
  std::vector<std::string> log;
  RecordingLayer a("a", log), b("b", log), c("c", log), d("d", log), e("e", log);
  ASSERT_TRUE(presenter->Attach(&host, &surface));
  presenter->AddOverlayLayer(&b, 5);
  presenter->AddOverlayLayer(&a, 1);
  presenter->AddOverlayLayer(&c, 5);
  presenter->AddOverlayLayer(&d, 1);
  EXPECT_EQ(presenter->GetPaintModeFromUIThread(), Mode::kUIThreadOnRequest) << "overlays paint on the UI thread";
  presenter->Paint(true);
  // Ascending z-order, with ties in the order of adding: a and d at 1, then b and c at 5.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "d", "b", "c"}));

  log.clear();
  presenter->AddOverlayLayer(&a, 5);  // after the equal z-orders
  presenter->AddOverlayLayer(&a, 5);  // unchanged
  presenter->Paint(true);
  EXPECT_EQ(log, (std::vector<std::string>{"d", "b", "c", "a"}));

  log.clear();
  // Runs inside the walk, when d (1) and b (5) are done and c and a (5) remain. A layer draws once
  // per paint, so d is not repeated at 9. Layer c is gone before its turn, and e, added at 0, is
  // still drawn in this paint, after a. The next paint follows the settled order: e 0, b 5, a 5, d
  // 9.
  b.on_draw = [&] {
    presenter->AddOverlayLayer(&e, 0);  // behind the walk
    presenter->RemoveOverlayLayer(&c);  // next in the walk
    presenter->AddOverlayLayer(&d, 9);  // already drawn, moved ahead
  };
  presenter->Paint(true);
  EXPECT_EQ(log, (std::vector<std::string>{"d", "b", "a", "e"}));
  b.on_draw = nullptr;
  log.clear();
  presenter->Paint(true);
  EXPECT_EQ(log, (std::vector<std::string>{"e", "b", "a", "d"}));

  // Every layer removed during a paint: the paint mode goes back to the
  // guest-output thread and a paint is requested to show the frame bare.
  presenter->Paint(false);  // takes any outstanding request
  // Layer e is at 0 and draws first, so all the layers, e included, are removed from inside e's
  // own Draw, with three others still waiting in the walk.
  e.on_draw = [&] {
    for (RecordingLayer* layer : {&a, &b, &d, &e}) presenter->RemoveOverlayLayer(layer);
  };
  host.paint_requests = 0;
  presenter->Paint(true);
  EXPECT_EQ(presenter->GetOverlayLayerCount(), 0u);
  EXPECT_EQ(presenter->GetPaintModeFromUIThread(), Mode::kGuestOutputThreadImmediately);
  EXPECT_EQ(host.paint_requests, 1);
}

TEST_F(PresenterTest, GuestPublishingAndUIPaintingTogether) {
  presenter = std::make_unique<FakePresenter>(harness->driver, std::make_unique<SteadyUITickOutputSource>(1'000'000));
  ASSERT_TRUE(presenter->InitializeCommonSurfaceIndependent());
  std::vector<std::string> log;
  RecordingLayer layer("ui", log);
  ASSERT_TRUE(presenter->Attach(&host, &surface));
  // With a layer present, painting is left to the UI thread, so the log, which has no lock, is
  // touched by this thread alone.
  presenter->AddOverlayLayer(&layer);
  std::atomic<bool> done{false};
  std::thread guest([&] {
    for (uint32_t i = 0; i < 400; ++i) Publish(640 + i % 3, 360);
    done = true;
  });
  int paints = 0;
  // Goes on for at least 20 calls even if the guest thread finishes early. Forced and unforced
  // calls alternate, so this counter may exceed the paints recorded.
  while (!done || paints < 20) {
    presenter->Paint(paints % 2 == 0);
    ++paints;
  }
  guest.join();
  {
    std::lock_guard lock(presenter->record_lock);
    for (int32_t index : presenter->consumed) EXPECT_TRUE(index >= -1 && index <= 2);
    EXPECT_EQ(log.size(), presenter->paints.size());
  }
  // The presenter belongs to the fixture and outlives this local layer, so its pointer has to be
  // taken out first.
  presenter->RemoveOverlayLayer(&layer);
}

// ---- UI ticks -------------------------------------------------------------------

class FakeClock final : public TickClock {
 public:
  uint64_t NowNs() override { return now; }
  // Jumps to the requested time without blocking and never moves back, so a deadline already past
  // leaves the clock alone.
  void SleepUntilNs(uint64_t time) override {
    sleeps.push_back(time);
    now = std::max(now, time);
  }
  uint64_t now = 1000;
  std::vector<uint64_t> sleeps;
};

TEST(UITicks, SteadyTicksFollowTheRefreshInterval) {
  FakeClock clock;
  SteadyUITickOutputSource source(Presenter::kRefreshIntervalNs, clock);
  FakeSurface surface(Surface::kTypeXlibWindow, 1, 1);
  EXPECT_EQ(source.GetOutputForSurface(nullptr), nullptr);
  auto output = source.GetOutputForSurface(&surface);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(source.GetOutputForSurface(&surface), output) << "one output while the monitor is the same";
  constexpr uint64_t kI = 16'666'667;
  EXPECT_TRUE(output->WaitForVerticalBlank());
  EXPECT_TRUE(output->WaitForVerticalBlank());
  // After two waits the clock stands at 1000 + 2 kI, and 3.5 intervals more put it at 1000 + 5.5
  // kI, past blanks 3, 4 and 5. The next deadline is 1000 + 6 kI: the blanks stay on their
  // original grid.
  clock.now += kI * 7 / 2;  // a late waiter skips the blanks it missed
  EXPECT_TRUE(output->WaitForVerticalBlank());
  EXPECT_EQ(clock.sleeps, (std::vector<uint64_t>{1000 + kI, 1000 + 2 * kI, 1000 + 6 * kI}));
}

// A display output that answers its first `good` waits, then fails.
class FailingOutput final : public UITickOutput {
 public:
  explicit FailingOutput(int good) : good_(good) {}
  // The failing call is counted too: with good = 1, the first call compares 1 <= 1 and the second
  // 2 <= 1.
  bool WaitForVerticalBlank() override { return ++waits <= good_; }
  int waits = 0;

 private:
  int good_;
};

TEST(UITicks, TheFallbackTakesOverForGoodOnceTheDisplaysWaitFails) {
  for (const int good : {0, 1, 3}) {
    SCOPED_TRACE(good);
    auto display = std::make_shared<FailingOutput>(good);
    FakeClock clock;
    auto fallback = std::make_shared<SteadyUITickOutput>(1000, clock);
    UITickOutputWithFallback output(display, fallback);
    for (int i = 0; i < good; ++i) EXPECT_TRUE(output.WaitForVerticalBlank());
    EXPECT_TRUE(clock.sleeps.empty()) << "the display's blanks alone while it answers";
    EXPECT_FALSE(output.fell_back());
    // The first of these asks the display once more, gets false and waits on the clock within the
    // same call, so the caller still sees true. With good = 3 that makes 4 display waits and 3
    // sleeps.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(output.WaitForVerticalBlank());
    EXPECT_TRUE(output.fell_back());
    // One failed wait, then the clock's blanks alone.
    EXPECT_EQ(display->waits, good + 1);
    EXPECT_EQ(clock.sleeps.size(), 3u);
  }
}

// An output whose blanks come only when the test lets them.
class GateOutput final : public UITickOutput {
 public:
  bool WaitForVerticalBlank() override {
    std::unique_lock lock(mutex);
    // A release made before anyone waits stays in the count and is not lost. Once open is set,
    // waits pass without using up the count.
    cv.wait(lock, [&] { return open || released > 0; });
    if (!open) --released;
    return true;
  }
  void Release(bool open_for_good) {
    {
      std::lock_guard lock(mutex);
      ++released;
      open = open || open_for_good;
    }
    cv.notify_all();
  }
  std::mutex mutex;
  std::condition_variable cv;
  int released = 0;
  bool open = false;
};

class GateSource final : public UITickOutputSource {
 public:
  std::shared_ptr<UITickOutput> GetOutputForSurface(const Surface* surface) override {
    return surface ? output : nullptr;
  }
  std::shared_ptr<GateOutput> output = std::make_shared<GateOutput>();
};

TEST_F(PresenterTest, ForcedTicksReturnAtOnceAndOthersWaitForABlank) {
  auto source = std::make_unique<GateSource>();
  std::shared_ptr<GateOutput> gate = source->output;
  presenter = std::make_unique<FakePresenter>(harness->driver, std::move(source));
  ASSERT_TRUE(presenter->InitializeCommonSurfaceIndependent());
  std::vector<std::string> log;
  RecordingLayer layer("ui", log);
  ASSERT_TRUE(presenter->Attach(&host, &surface));  // its paint request forces a tick
  presenter->AddOverlayLayer(&layer);
  presenter->WaitForUITickFromUIThread();  // no blank has come: returns only because forced

  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    presenter->WaitForUITickFromUIThread();
    returned = true;
  });
  gate->Release(false);
  waiter.join();
  EXPECT_TRUE(returned);
  // Opens the gate for good, so nothing can still be blocked in it when the presenter is destroyed
  // below.
  gate->Release(true);
  presenter->RemoveOverlayLayer(&layer);
  presenter.reset();
}

// ---- paint flow ---------------------------------------------------------------------

struct FlowRow {
  const char* name;
  uint32_t surface_w, surface_h;
  // The screen size sets the shape of the painted area. In the last two rows the 4:3 front buffer
  // would fill the surface, yet nothing is painted because the screen's sides are kHuge and 1.
  uint32_t fb_w, fb_h, screen_w, screen_h;
  std::vector<std::pair<const char*, const char*>> settings;
  // Passes in order with their output sizes, the last being the size on the surface. FSR at most
  // doubles per pass, so 640x360 reaches 2560x1440 through 1280x720; limited to one pass, it
  // leaves the rest to a bilinear pass.
  std::vector<std::tuple<Effect, uint32_t, uint32_t>> effects;
  // Top left corner of the image, negative when its sides are cut off. In the safe area row 90
  // percent of the width must stay visible: 1024 / 0.9 gives 1138 and 1138 * 9 / 16 gives 640, so
  // x is (1024 - 1138) / 2 = -57 and y is (768 - 640) / 2 = 64.
  int32_t x, y;
  // Borders the image leaves uncovered. At 1024x576 on 1024x768, (768 - 576) / 2 = 96 rows remain
  // above and below, the lower bar starting at 96 + 576 = 672.
  std::vector<Presenter::GuestOutputPaintFlow::Rect> clears;
};

TEST_F(PresenterTest, PaintFlows) {
  // Multiplied by a surface size this overflows 32 bits, so the huge rows catch arithmetic that is
  // too narrow. The square one must still give 768x768 with 128 columns at each side. At kHuge to
  // 1 the scaled height rounds to 0, which leaves no effect and a clear of the whole surface.
  constexpr uint32_t kHuge = std::numeric_limits<uint32_t>::max();
  const FlowRow rows[] = {
      {"16:9 on 4:3 letterboxed", 1024, 768, 1280, 720, 1280, 720, {}, {{Effect::kBilinear, 1024, 576}}, 0, 96,
       {{0, 0, 1024, 96}, {0, 672, 1024, 96}}},
      {"16:9 on 4:3 stretched", 1024, 768, 1280, 720, 1280, 720, {{"present_letterbox", "false"}},
       {{Effect::kBilinear, 1024, 768}}, 0, 0, {}},
      {"4:3 on 16:9 pillarboxed", 1280, 720, 640, 480, 640, 480, {}, {{Effect::kBilinear, 960, 720}}, 160, 0,
       {{0, 0, 160, 720}, {1120, 0, 160, 720}}},
      {"fsr 640x360 at 2560x1440", 2560, 1440, 640, 360, 640, 360, {{"present_effect", "fsr"}},
       {{Effect::kFsrEasu, 1280, 720}, {Effect::kFsrEasu, 2560, 1440}, {Effect::kFsrRcas, 2560, 1440}}, 0, 0, {}},
      {"fsr one pass, dithered", 2560, 1440, 640, 360, 640, 360,
       {{"present_effect", "fsr"}, {"present_fsr_max_upsampling_passes", "1"}, {"present_dither", "true"}},
       {{Effect::kFsrEasu, 1280, 720}, {Effect::kFsrRcas, 1280, 720}, {Effect::kBilinearDither, 2560, 1440}}, 0, 0,
       {}},
      {"fsr without upscaling is cas", 1280, 720, 1280, 720, 1280, 720, {{"present_effect", "fsr"}},
       {{Effect::kCasSharpen, 1280, 720}}, 0, 0, {}},
      {"cas resamples, dithered", 1920, 1080, 1280, 720, 1280, 720,
       {{"present_effect", "cas"}, {"present_dither", "true"}}, {{Effect::kCasResampleDither, 1920, 1080}}, 0, 0, {}},
      {"dither leaves a 1:1 8-bit copy", 1280, 720, 1280, 720, 1280, 720, {{"present_dither", "true"}},
       {{Effect::kBilinear, 1280, 720}}, 0, 0, {}},
      {"dither on a scaled copy", 1920, 1080, 1280, 720, 1280, 720, {{"present_dither", "true"}},
       {{Effect::kBilinearDither, 1920, 1080}}, 0, 0, {}},
      {"safe area cut off", 1024, 768, 1280, 720, 1280, 720,
       {{"present_allow_overscan_cutoff", "true"}, {"present_safe_area_x", "90"}},
       {{Effect::kBilinear, 1138, 640}}, -57, 64, {{0, 0, 1024, 64}, {0, 704, 1024, 64}}},
      {"huge square guest", 1024, 768, kHuge, kHuge, kHuge, kHuge, {}, {{Effect::kBilinear, 768, 768}}, 128, 0,
       {{0, 0, 128, 768}, {896, 0, 128, 768}}},
      {"huge wide screen", 1024, 768, 640, 480, kHuge, 1, {}, {}, 0, 0, {{0, 0, 1024, 768}}},
      {"huge tall screen", 1024, 768, 640, 480, 1, kHuge, {}, {}, 0, 0, {{0, 0, 1024, 768}}},
  };
  for (const FlowRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Settings written for one row would stay in its registry, so each row gets a new harness.
    harness = std::make_unique<DriverHarness>();
    presenter = std::make_unique<FakePresenter>(harness->driver);
    for (const auto& [name, value] : row.settings) Set(name, value);
    FakeSurface row_surface(Surface::kTypeXlibWindow, row.surface_w, row.surface_h);
    FakeHost row_host;
    ASSERT_TRUE(presenter->Attach(&row_host, &row_surface));
    Presenter::GuestOutputPaintConfig config;
    {
      int32_t index;
      auto lock = presenter->ConsumeGuestOutput(index, nullptr, &config);
    }
    // The last field is is_8bpc. With it true, the 1:1 copy keeps kBilinear despite the dither
    // setting, while the scaled copy gets kBilinearDither.
    const Presenter::GuestOutputProperties properties{row.fb_w, row.fb_h, row.screen_w, row.screen_h, true};
    const auto flow =
        presenter->GetGuestOutputPaintFlow(properties, row.surface_w, row.surface_h, 16384, 16384, config);
    std::vector<std::tuple<Effect, uint32_t, uint32_t>> effects;
    for (uint64_t i = 0; i < flow.effect_count; ++i) {
      effects.emplace_back(flow.effects[i], flow.effect_output_sizes[i][0], flow.effect_output_sizes[i][1]);
    }
    EXPECT_EQ(effects, row.effects);
    if (!row.effects.empty()) {
      EXPECT_EQ(flow.output_x, row.x);
      EXPECT_EQ(flow.output_y, row.y);
    }
    EXPECT_EQ(std::vector<Presenter::GuestOutputPaintFlow::Rect>(
                  flow.letterbox_clear_rectangles.begin(),
                  flow.letterbox_clear_rectangles.begin() + flow.letterbox_clear_rectangle_count),
              row.clears);
    presenter.reset();
  }
}

TEST_F(PresenterTest, NothingToPaintWithoutSizes) {
  Presenter::GuestOutputPaintConfig config;
  const Presenter::GuestOutputProperties properties{1280, 720, 1280, 720, true};
  // The sizes passed in are valid, but without an attached surface the flow stays empty.
  auto flow = presenter->GetGuestOutputPaintFlow(properties, 1280, 720, 16384, 16384, config);
  EXPECT_EQ(flow.effect_count, 0u) << "no surface size known yet";
  ASSERT_TRUE(presenter->Attach(&host, &surface));
  // A front buffer width of 0 gives no image, but with the surface known the flow still clears all
  // of it.
  flow = presenter->GetGuestOutputPaintFlow({0, 720, 1280, 720, true}, 1280, 720, 16384, 16384, config);
  EXPECT_EQ(flow.effect_count, 0u);
  ASSERT_EQ(flow.letterbox_clear_rectangle_count, 1u);
  EXPECT_EQ(flow.letterbox_clear_rectangles[0], (Presenter::GuestOutputPaintFlow::Rect{0, 0, 1280, 720}));
}

TEST(PresenterCas, PostSetupSharpness) {
  // Both ends fit -1 / (8 - 3 * sharpness): -1 / 8 at 0 and -1 / 5 at 1. EXPECT_EQ leaves no room
  // for rounding differences.
  EXPECT_EQ(Presenter::CalculateCasPostSetupSharpness(0.0f), -0.125f);
  EXPECT_EQ(Presenter::CalculateCasPostSetupSharpness(1.0f), -0.2f);
}

}  // namespace
}  // namespace qel::gpu::testing
