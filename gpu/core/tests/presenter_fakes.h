/*
 * Replaces the back end, surface and host around a Presenter, so tests can drive its paint and
 * refresh logic and read back what it did. FakePresenter's overrides log their arguments and take
 * connect and paint results from queues that a test fills beforehand, while FakeSurface and
 * FakeHost supply sizes and count callbacks. Paints and loss reports can come from a publishing
 * thread as well as the UI thread, so their records share record_lock. RecordingLayer logs overlay
 * draws and can change the layer list in mid-paint.
 */
#pragma once

// A presenter over a recording back end, a surface and a host for the
// presenter and presentation tests.

#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "gpu/core/presenter.h"
#include "gpu/core/tests/gpu_test_fixture.h"

namespace qel::gpu::testing {

class FakeSurface final : public Surface {
 public:
  FakeSurface(uint32_t type, uint32_t width, uint32_t height) : type(type), width(width), height(height) {}
  uint32_t GetType() const override { return type; }
  // Reports success even for 0x0, so an empty surface reaches the presenter as a size and not as a
  // failed query.
  bool GetSize(uint32_t& w, uint32_t& h) const override {
    w = width;
    h = height;
    return true;
  }
  uint32_t type, width, height;
};

class FakeHost final : public IPresentationHost {
 public:
  void RequestPaint() override { ++paint_requests; }
  void OnPresenterDetached() override { ++detached; }
  // Atomic because a publish on another thread can request a paint while the UI thread runs.
  std::atomic<int> paint_requests{0};
  int detached = 0;
};

class EmptyRefreshContext final : public GuestOutputRefreshContext {};

// The back end records every call; results come from queues (empty: success).
class FakePresenter final : public Presenter {
 public:
  using Presenter::ConnectOrReconnectPaintingToSurfaceFromUIThread;
  using Presenter::InitializeCommonSurfaceIndependent;
  using Presenter::WaitForUITickFromUIThread;

  // The callback captures this before the members below exist, so it must not run until they are
  // constructed.
  explicit FakePresenter(const XenosGraphicsDriverBase& driver, std::unique_ptr<UITickOutputSource> ticks = nullptr)
      : Presenter(
            [this](bool responsible, bool from_ui) {
              std::lock_guard lock(record_lock);
              losses.emplace_back(responsible, from_ui);
            },
            driver, std::move(ticks)) {}

  uint32_t GetSupportedSurfaceTypes() const override {
    return Surface::TypeBit(Surface::kTypeXlibWindow) | Surface::TypeBit(Surface::kTypeWin32Window);
  }

  SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(Surface&, uint32_t width, uint32_t height,
                                                                            bool was_paintable,
                                                                            bool& forces_ui) override {
    connects.push_back({width, height, was_paintable});
    forces_ui = forces_ui_thread_paint;
    if (connect_results.empty()) return SurfacePaintConnectResult::kSuccess;
    const SurfacePaintConnectResult result = connect_results.front();
    connect_results.pop_front();
    return result;
  }
  void DisconnectPaintingFromSurfaceFromUIThreadImpl() override { ++disconnects; }
  bool RefreshGuestOutputImpl(uint32_t index, uint32_t, uint32_t, GuestOutputRefresher& refresher,
                              bool& is_8bpc) override {
    refreshed_slots.push_back(index);
    is_8bpc = true;
    EmptyRefreshContext context;
    // The refresher's own result becomes the refresh result, so a test fails a refresh by
    // returning false from its lambda.
    return refresher(context);
  }
  PaintResult PaintAndPresentImpl(bool execute_overlays) override {
    int32_t index;
    GuestOutputProperties properties;
    {
      auto lock = ConsumeGuestOutput(index, &properties, nullptr);
    }
    PaintResult result = PaintResult::kPresented;
    {
      std::lock_guard lock(record_lock);
      paints.push_back(execute_overlays);
      consumed.push_back(index);
      if (!paint_results.empty()) {
        result = paint_results.front();
        paint_results.pop_front();
      }
    }
    // Runs outside record_lock, since a layer's hook may call back into the presenter and one
    // thread cannot lock a std::mutex twice.
    if (execute_overlays) {
      OverlayDrawContext context(overlay_width, overlay_height);
      ExecuteOverlayLayersFromUIThread(context);
    }
    return result;
  }

  struct Connect {
    uint32_t width, height;
    bool was_paintable;
  };
  bool forces_ui_thread_paint = false;
  std::deque<SurfacePaintConnectResult> connect_results;
  std::vector<Connect> connects;
  int disconnects = 0;
  std::vector<uint32_t> refreshed_slots;
  std::mutex record_lock;
  std::deque<PaintResult> paint_results;
  std::vector<bool> paints;
  std::vector<int32_t> consumed;
  std::vector<std::pair<bool, bool>> losses;
  uint32_t overlay_width = 640, overlay_height = 480;
};

// Records its draws into a shared log and runs a hook while drawing.
class RecordingLayer final : public IOverlayLayer {
 public:
  // Keeps a reference to the log, which must outlive the layer.
  RecordingLayer(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
  void Draw(OverlayDrawContext&) override {
    // Logged before the hook, so the draw is on record whatever the hook does to the layer list.
    log.push_back(name);
    if (on_draw) on_draw();
  }
  std::string name;
  std::vector<std::string>& log;
  std::function<void()> on_draw;
};

}  // namespace qel::gpu::testing
