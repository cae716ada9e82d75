#pragma once

// The presenter: puts the guest's video output on the host window. The
// guest-output thread publishes finished frames into a mailbox of three
// images; the presenter plans how a frame is scaled and sharpened onto the
// surface, paints it with the overlay layers and presents. A back end
// subclasses it for the surface connection, the images and the present.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace qel::gpu {

class XenosGraphicsDriverBase;

// A window surface the presenter can connect to.
class Surface {
 public:
  // Surface types, one bit each in the back ends' supported type masks.
  enum Type : uint32_t {
    kTypeXlibWindow = 0,
    kTypeWin32Window = 2,
    kTypeXcbWindow = 3,
    kTypeWaylandSurface = 4,
    // A window nothing can present to.
    kTypeNone = 0xFFFFFFFFu,
  };
  static constexpr uint32_t TypeBit(uint32_t type) { return type < 32 ? 1u << type : 0u; }

  virtual ~Surface() = default;
  virtual uint32_t GetType() const = 0;
  // The current size; false when it cannot be known.
  virtual bool GetSize(uint32_t& width, uint32_t& height) const = 0;
};

// What the presenter needs of its host (the window side).
class IPresentationHost {
 public:
  virtual ~IPresentationHost() = default;
  // Asks for a paint on the UI thread (may be called from any thread).
  virtual void RequestPaint() = 0;
  // The presenter leaves this host.
  virtual void OnPresenterDetached() = 0;
};

// The back end's context of one paint; overlays read the target's size.
class OverlayDrawContext {
 public:
  OverlayDrawContext(uint32_t width, uint32_t height) : render_target_width(width), render_target_height(height) {}
  virtual ~OverlayDrawContext() = default;
  uint32_t render_target_width;
  uint32_t render_target_height;
};

// Something drawn over the guest output on the UI thread.
class IOverlayLayer {
 public:
  virtual ~IOverlayLayer() = default;
  virtual void Draw(OverlayDrawContext& context) = 0;
};

// The back end's view of a guest output image being written.
class GuestOutputRefreshContext {
 public:
  virtual ~GuestOutputRefreshContext() = default;
};

// The display output the UI thread paces its paints with. On Windows this is
// the monitor's output and its vertical blank; elsewhere a steady clock.
class UITickOutput {
 public:
  virtual ~UITickOutput() = default;
  // Blocks until the next vertical blank; false when the output is gone.
  virtual bool WaitForVerticalBlank() = 0;
};

// Finds the output a surface's window is shown on.
class UITickOutputSource {
 public:
  virtual ~UITickOutputSource() = default;
  // The output of `surface` (null surface or unknown monitor: null). May
  // return the same object again while the monitor is unchanged.
  virtual std::shared_ptr<UITickOutput> GetOutputForSurface(const Surface* surface) = 0;
};

// A clock the steady-clock ticks sleep on; tests put a fake in.
class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual uint64_t NowNs() = 0;
  virtual void SleepUntilNs(uint64_t time_ns) = 0;
  // The process's steady clock.
  static TickClock& Steady();
};

// Vertical blanks at a fixed interval on a clock, counted from its creation.
class SteadyUITickOutput final : public UITickOutput {
 public:
  SteadyUITickOutput(uint64_t interval_ns, TickClock& clock);
  bool WaitForVerticalBlank() override;

 private:
  uint64_t interval_ns_;
  TickClock& clock_;
  uint64_t start_ns_;
  uint64_t last_tick_ = 0;
};

// A display's vertical blanks until its wait fails once (wine's DXGI, for
// one, has no vertical-blank wait), then a fallback's for good: the blanks
// come from one of the two, never from both.
class UITickOutputWithFallback final : public UITickOutput {
 public:
  UITickOutputWithFallback(std::shared_ptr<UITickOutput> display, std::shared_ptr<UITickOutput> fallback)
      : display_(std::move(display)), fallback_(std::move(fallback)) {}
  bool WaitForVerticalBlank() override;
  bool fell_back() const { return fell_back_; }

 private:
  std::shared_ptr<UITickOutput> display_;
  std::shared_ptr<UITickOutput> fallback_;
  bool fell_back_ = false;
};

// One steady output for every attached surface: a monitor counts as known
// once a surface is there.
class SteadyUITickOutputSource final : public UITickOutputSource {
 public:
  explicit SteadyUITickOutputSource(uint64_t interval_ns, TickClock& clock = TickClock::Steady())
      : interval_ns_(interval_ns), clock_(clock) {}
  std::shared_ptr<UITickOutput> GetOutputForSurface(const Surface* surface) override;

 private:
  uint64_t interval_ns_;
  TickClock& clock_;
  std::shared_ptr<UITickOutput> output_;
};

// The host's source: on Windows the DXGI output of the window's monitor with
// a steady clock at that monitor's refresh rate as its fallback, and the
// steady clock at `interval_ns` wherever DXGI reports no output; elsewhere
// the steady clock.
std::unique_ptr<UITickOutputSource> CreateHostUITickOutputSource(uint64_t interval_ns);

class Presenter {
 public:
  enum class PaintMode : uint32_t {
    kNone = 0,
    kUIThreadOnRequest = 1,
    kGuestOutputThreadImmediately = 2,
  };
  enum class SurfacePaintConnectionState : uint32_t {
    kUnconnectedRetryAtStateChange = 0,
    kUnconnectedSurfaceReportedUnusable = 1,
    kConnectedPaintable = 2,
    kConnectedPotentiallyRecoverable = 3,
  };
  enum class SurfacePaintConnectResult : uint32_t {
    kSuccess = 0,
    kSuccessUnpresented = 1,
    kFailure = 2,
    kFailureSurfaceUnusable = 3,
  };
  enum class PaintResult : uint32_t {
    kPresented = 0,
    kPresentedSuboptimal = 1,
    kNotPresented = 2,
    kNotPresentedConnectionOutdated = 3,
    kGpuLostExternally = 4,
    kGpuLostResponsible = 5,
  };
  enum class GuestOutputPaintEffect : uint32_t {
    kBilinear = 0,
    kBilinearDither = 1,
    kCasSharpen = 2,
    kCasSharpenDither = 3,
    kCasResample = 4,
    kCasResampleDither = 5,
    kFsrEasu = 6,
    kFsrRcas = 7,
    kFsrRcasDither = 8,
  };
  static constexpr bool CanGuestOutputPaintEffectBeIntermediate(GuestOutputPaintEffect effect) {
    const auto value = static_cast<uint32_t>(effect);
    return value == 2 || value == 4 || value == 6 || value == 7 || value > 8;
  }
  static constexpr bool CanGuestOutputPaintEffectBeFinal(GuestOutputPaintEffect effect) {
    return effect != GuestOutputPaintEffect::kFsrEasu;
  }

  static constexpr uint32_t kGuestOutputMailboxSize = 3;
  static constexpr uint32_t kMaxGuestOutputPaintEffects = 6;
  static constexpr uint64_t kRefreshIntervalNs = 16'666'667;

  struct GuestOutputProperties {
    uint32_t frontbuffer_width = 0;
    uint32_t frontbuffer_height = 0;
    uint32_t screen_width = 0;
    uint32_t screen_height = 0;
    bool is_8bpc = false;
    bool IsActive() const { return frontbuffer_width && frontbuffer_height && screen_width && screen_height; }
  };

  struct GuestOutputPaintConfig {
    enum class Effect : uint8_t { kBilinear = 0, kCas = 1, kFsr = 2 };
    bool allow_overscan_cutoff = false;
    Effect effect = Effect::kBilinear;
    float cas_additional_sharpness = 0.0f;
    uint32_t fsr_max_upsampling_passes = 1;
    float fsr_sharpness_reduction = 0.0f;
    bool dither = false;
  };

  struct GuestOutputPaintFlow {
    struct Rect {
      uint32_t x, y, width, height;
      bool operator==(const Rect&) const = default;
    };
    GuestOutputProperties properties;
    uint64_t effect_count = 0;
    std::array<GuestOutputPaintEffect, kMaxGuestOutputPaintEffects> effects{};
    std::array<std::array<uint32_t, 2>, kMaxGuestOutputPaintEffects> effect_output_sizes{};
    int32_t output_x = 0;
    int32_t output_y = 0;
    uint64_t letterbox_clear_rectangle_count = 0;
    std::array<Rect, 4> letterbox_clear_rectangles{};
  };

  // Called on the UI thread: (this presenter is responsible, loss seen on the UI thread).
  using HostGpuLossCallback = std::move_only_function<void(bool is_responsible, bool statically_from_ui_thread)>;
  using GuestOutputRefresher = std::move_only_function<bool(GuestOutputRefreshContext& context)>;

  virtual ~Presenter();

  // A loss callback that logs, flushes the log and ends the process.
  static void FatalErrorHostGPULossCallback(bool is_responsible, bool statically_from_ui_thread);

  // Surface types the back end can present to (Surface::TypeBit mask).
  virtual uint32_t GetSupportedSurfaceTypes() const = 0;

  // UI thread. Attaches a host and surface (null: detach); whether a surface is attached.
  virtual bool Attach(IPresentationHost* host, Surface* surface);
  virtual void OnSurfaceMonitorUpdate(bool force);
  virtual void OnSurfaceResize();
  virtual void Paint(bool force);
  virtual void RequestOverlayPaint();
  virtual void AddOverlayLayer(IOverlayLayer* layer, uint64_t z_order = 0);
  virtual void RemoveOverlayLayer(IOverlayLayer* layer);

  // Guest-output thread: publishes a frame. Whether a valid output was published.
  bool RefreshGuestOutput(uint32_t frontbuffer_width, uint32_t frontbuffer_height, uint32_t screen_width,
                          uint32_t screen_height, GuestOutputRefresher refresher);

  // The newest output for the back end's paint: `index` -1 when there is
  // nothing to show. The caller keeps the lock while it reads the image.
  std::unique_lock<std::mutex> ConsumeGuestOutput(int32_t& index, GuestOutputProperties* properties,
                                                  GuestOutputPaintConfig* config);

  // The surface size the presenter is connected with (0 when unconnected).
  GuestOutputPaintFlow GetGuestOutputPaintFlow(const GuestOutputProperties& properties, uint32_t host_rt_width,
                                               uint32_t host_rt_height, uint32_t max_texture_width,
                                               uint32_t max_texture_height,
                                               const GuestOutputPaintConfig& config) const;
  static float CalculateCasPostSetupSharpness(float sharpness) { return -1.0f / (8.0f - 3.0f * sharpness); }

  // Called by the back end's paint: draws the overlay layers in z-order.
  void ExecuteOverlayLayersFromUIThread(OverlayDrawContext& context);

  bool GetPaintConnectionVsync() const { return paint_connection_vsync_; }
  bool IsSurfaceOnMonitorFromUIThread() const { return surface_ && monitor_known_; }
  static bool IsConnectedSurfacePaintConnectionState(SurfacePaintConnectionState state) {
    return state == SurfacePaintConnectionState::kConnectedPaintable ||
           state == SurfacePaintConnectionState::kConnectedPotentiallyRecoverable;
  }

  PaintMode GetPaintModeFromUIThread() const { return paint_mode_; }
  SurfacePaintConnectionState GetConnectionStateFromUIThread() const { return connection_state_; }
  size_t GetOverlayLayerCount() const { return overlay_layers_.size(); }

 protected:
  Presenter(HostGpuLossCallback host_gpu_loss_callback, const XenosGraphicsDriverBase& driver,
            std::unique_ptr<UITickOutputSource> tick_source = nullptr);

  // Reads the paint configuration and starts the UI tick thread.
  bool InitializeCommonSurfaceIndependent();

  // The back end's operations.
  virtual SurfacePaintConnectResult ConnectOrReconnectPaintingToSurfaceFromUIThread(
      Surface& surface, uint32_t width, uint32_t height, bool was_paintable, bool& forces_ui_thread_paint) = 0;
  virtual void DisconnectPaintingFromSurfaceFromUIThreadImpl() = 0;
  virtual bool RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t frontbuffer_width,
                                      uint32_t frontbuffer_height, GuestOutputRefresher& refresher,
                                      bool& is_8bpc) = 0;
  virtual PaintResult PaintAndPresentImpl(bool execute_overlays) = 0;

  // Waits for the next UI tick (forced ticks return at once).
  void WaitForUITickFromUIThread();

  const XenosGraphicsDriverBase& driver() const { return driver_; }

 private:
  struct OverlayLayer {
    IOverlayLayer* layer;
    uint64_t last_draw_paint_counter;
  };
  using OverlayLayers = std::multimap<uint64_t, OverlayLayer>;

  bool DriverVsync() const;
  GuestOutputPaintConfig ReadPaintConfig() const;
  PaintResult PaintAndPresent(bool execute_overlays);
  void SetPaintModeFromUIThread(PaintMode mode);
  PaintMode GetDesiredPaintModeFromUIThread(bool is_connected) const;
  // Returns whether the connection asks for a paint.
  bool UpdateSurfacePaintConnectionFromUIThread();
  void DisconnectPaintingFromSurfaceFromUIThread(SurfacePaintConnectionState new_state);
  void UpdateSurfaceMonitorFromUIThread(bool force);
  void HandleOverlaysChangeFromUIThread();
  void RequestPaintOrFrame(bool force_tick);
  void UpdateUITicksNeededFromUIThread();
  bool AreUITicksNeededFromUIThread() const;
  void UITickThread();

  HostGpuLossCallback host_gpu_loss_callback_;
  const XenosGraphicsDriverBase& driver_;

  IPresentationHost* host_ = nullptr;
  Surface* surface_ = nullptr;
  std::mutex paint_mode_mutex_;
  PaintMode paint_mode_ = PaintMode::kNone;
  SurfacePaintConnectionState connection_state_ = SurfacePaintConnectionState::kUnconnectedRetryAtStateChange;
  bool paint_connection_vsync_ = true;
  bool present_succeeded_since_connect_ = false;
  bool connection_forces_ui_thread_paint_ = false;
  uint32_t surface_width_ = 0;
  uint32_t surface_height_ = 0;

  mutable std::mutex config_mutex_;
  GuestOutputPaintConfig config_;

  std::mutex mailbox_mutex_;
  std::array<GuestOutputProperties, kGuestOutputMailboxSize> guest_output_properties_{};
  // Bits 0-1: the slot the painter reads; bits 2-3: the newest published slot.
  std::atomic<uint32_t> mailbox_state_{0};
  uint32_t producer_index_ = 1;
  bool guest_output_active_ = false;

  const uint64_t refresh_interval_ns_ = kRefreshIntervalNs;
  std::mutex pacing_mutex_;
  std::condition_variable pacing_cv_;
  bool new_guest_output_ = false;
  std::chrono::steady_clock::time_point last_ui_paint_time_{};

  OverlayLayers overlay_layers_;
  uint64_t paint_counter_ = 0;
  OverlayLayers::iterator walk_cursor_;
  bool walking_layers_ = false;
  bool is_painting_ = false;
  bool overlay_change_during_paint_ = false;

  std::unique_ptr<UITickOutputSource> tick_source_;
  // The UI thread's view: the surface's monitor has an output.
  bool monitor_known_ = false;
  std::mutex tick_mutex_;
  std::condition_variable ticks_needed_cv_;
  std::condition_variable tick_happened_cv_;
  std::shared_ptr<UITickOutput> tick_output_;
  std::thread tick_thread_;
  bool tick_thread_stop_ = false;
  bool ticks_needed_ = false;
  uint64_t vblank_counter_ = 0;
  uint64_t last_waited_vblank_ = 0;
  bool forced_tick_ = false;

  std::atomic<bool> paint_requested_{false};
};

}  // namespace qel::gpu
