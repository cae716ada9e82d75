/*
 * Takes finished guest frames and shows them, with overlay layers, on a window surface that the UI
 * thread manages. A frame is published through an atomic mailbox and then painted either at once
 * by the thread that delivered it or later by the UI thread; paint_mode_ decides which. Paint
 * results feed back into the connection state, which tells the UI thread when to reconnect. A
 * separate tick thread counts vertical blanks to pace paints with overlays. Where
 * paint_mode_mutex_ and tick_mutex_ are both held, paint_mode_mutex_ is taken first.
 */
#include "gpu/core/presenter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "gpu/core/gpu_log.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "runtime/base/platform.h"

namespace qel::gpu {

namespace {

// Both methods count nanoseconds from the steady clock's own epoch, so a value from NowNs plus an
// interval can be handed straight to SleepUntilNs.
class SteadyTickClock final : public TickClock {
 public:
  uint64_t NowNs() override {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
  }
  void SleepUntilNs(uint64_t time_ns) override {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(time_ns)));
  }
};

using Wide = __int128;

// Sizes and offsets of the output rectangle: guest sizes come from guest
// registers, so every product is taken in 128 bits and the results are held
// within 32 bits (far beyond any surface).
int64_t Saturate(Wide value) {
  // The bound fits in int64_t with room to spare, so later sums such as x + w cannot overflow.
  constexpr Wide kMax = std::numeric_limits<int32_t>::max();
  return static_cast<int64_t>(std::clamp(value, -kMax, kMax));
}

// a / b rounded by adding half the divisor (a >= 0, b > 0).
Wide RoundedDivide(Wide a, Wide b) { return (a + b / 2) / b; }

// a / b rounded half away from zero (b > 0).
Wide RoundedDivideSigned(Wide a, Wide b) { return a < 0 ? -RoundedDivide(-a, b) : RoundedDivide(a, b); }

}  // namespace

TickClock& TickClock::Steady() {
  // One instance serves the whole process; the language makes its first construction thread-safe.
  static SteadyTickClock clock;
  return clock;
}

// A zero interval becomes 1 ns because WaitForVerticalBlank divides by it. The construction time
// is the origin of all tick boundaries.
SteadyUITickOutput::SteadyUITickOutput(uint64_t interval_ns, TickClock& clock)
    : interval_ns_(interval_ns ? interval_ns : 1), clock_(clock), start_ns_(clock.NowNs()) {}

bool SteadyUITickOutput::WaitForVerticalBlank() {
  // The next interval boundary after now (a late waiter skips the blanks it
  // missed, as a display would).
  const uint64_t now = clock_.NowNs();
  const uint64_t elapsed = now - start_ns_;
  // With a 16 ms interval and 40 ms elapsed, 40 / 16 + 1 gives tick 3, so the sleep ends at 48 ms.
  uint64_t tick = elapsed / interval_ns_ + 1;
  // A caller that comes back before the boundary it last waited for would compute the same tick
  // again. Moving on by one keeps two waits from reporting the same blank.
  if (tick <= last_tick_) tick = last_tick_ + 1;
  last_tick_ = tick;
  clock_.SleepUntilNs(start_ns_ + tick * interval_ns_);
  return true;
}

// The switch to the fallback is one-way: the first failure of the display releases it for good.
// The same call then waits on the fallback, so the caller sees no failed wait because of the
// change.
bool UITickOutputWithFallback::WaitForVerticalBlank() {
  if (!fell_back_) {
    if (display_->WaitForVerticalBlank()) return true;
    fell_back_ = true;
    display_.reset();
  }
  return fallback_->WaitForVerticalBlank();
}

#ifndef _WIN32
// Where _WIN32 is not defined, ticks come from the steady clock alone and do not follow a real
// display.
std::unique_ptr<UITickOutputSource> CreateHostUITickOutputSource(uint64_t interval_ns) {
  return std::make_unique<SteadyUITickOutputSource>(interval_ns);
}
#endif

// Every surface gets the same output, created on first use, so moving between monitors looks like
// no change to UpdateSurfaceMonitorFromUIThread. A null surface gets no output.
std::shared_ptr<UITickOutput> SteadyUITickOutputSource::GetOutputForSurface(const Surface* surface) {
  if (!surface) return nullptr;
  if (!output_) output_ = std::make_shared<SteadyUITickOutput>(interval_ns_, clock_);
  return output_;
}

Presenter::Presenter(HostGpuLossCallback host_gpu_loss_callback, const XenosGraphicsDriverBase& driver,
                     std::unique_ptr<UITickOutputSource> tick_source)
    : host_gpu_loss_callback_(std::move(host_gpu_loss_callback)),
      driver_(driver),
      tick_source_(tick_source ? std::move(tick_source)
                               : CreateHostUITickOutputSource(kRefreshIntervalNs)) {}

Presenter::~Presenter() {
  if (tick_thread_.joinable()) {
    {
      // The flag is set under the mutex so that the tick thread cannot test it, miss the
      // notification and then sleep for good.
      std::lock_guard lock(tick_mutex_);
      tick_thread_stop_ = true;
    }
    ticks_needed_cv_.notify_all();
    tick_happened_cv_.notify_all();
    // A thread cannot join itself, so a destructor that runs on the tick thread detaches it
    // instead. In the other case the join lasts until a blank wait in progress returns.
    if (tick_thread_.get_id() != std::this_thread::get_id()) {
      tick_thread_.join();
    } else {
      tick_thread_.detach();
    }
  }
  if (host_) host_->OnPresenterDetached();
}

void Presenter::FatalErrorHostGPULossCallback(bool, bool) {
  // Level 6: written whatever the category's level.
  QEL_LOG(g_log, log::kOff, "Graphics device lost (probably due to an internal error)");
  // abort need not flush open streams, so the message above could be lost without this.
  std::fflush(nullptr);
  std::abort();
}

bool Presenter::InitializeCommonSurfaceIndependent() {
  {
    std::lock_guard lock(config_mutex_);
    config_ = ReadPaintConfig();
  }
  // A repeated call rereads the configuration but does not start a second thread.
  if (!tick_thread_.joinable()) {
    tick_thread_ = std::thread([this] {
      // Listed among the runtime's threads and ready for a crash report.
      platform::RegisterCurrentThread("DXGI UI Tick");
      platform::PrepareThreadForCrash();
      platform::SetCurrentThreadName("DXGI UI Tick");
      UITickThread();
    });
  }
  return true;
}

bool Presenter::DriverVsync() const { return driver_.IsVSyncEnabled(); }

// Turns the driver settings into values the paint code can use without further checks. An unknown
// effect name means bilinear, and numbers are held to their ranges: 0 upsampling passes become 1,
// and 9 become 4.
Presenter::GuestOutputPaintConfig Presenter::ReadPaintConfig() const {
  GuestOutputPaintConfig config;
  config.allow_overscan_cutoff = driver_.present_allow_overscan_cutoff.Get();
  const std::string effect = driver_.present_effect.Get();
  config.effect = effect == "cas"   ? GuestOutputPaintConfig::Effect::kCas
                  : effect == "fsr" ? GuestOutputPaintConfig::Effect::kFsr
                                    : GuestOutputPaintConfig::Effect::kBilinear;
  const double sharpness = driver_.present_cas_sharpness.Get();
  // NaN is tested separately because its comparisons are all false, so std::clamp would hand it
  // back unchanged.
  config.cas_additional_sharpness = std::isnan(sharpness) ? 0.0f : static_cast<float>(std::clamp(sharpness, 0.0, 1.0));
  config.fsr_max_upsampling_passes =
      static_cast<uint32_t>(std::clamp(driver_.present_fsr_max_upsampling_passes.Get(), int32_t{1}, int32_t{4}));
  const double reduction = driver_.present_fsr_sharpness_reduction.Get();
  config.fsr_sharpness_reduction = std::isnan(reduction) ? 0.0f : static_cast<float>(std::clamp(reduction, 0.0, 2.0));
  config.dither = driver_.present_dither.Get();
  return config;
}

// ---- guest output mailbox -------------------------------------------------

bool Presenter::RefreshGuestOutput(uint32_t frontbuffer_width, uint32_t frontbuffer_height, uint32_t screen_width,
                                   uint32_t screen_height, GuestOutputRefresher refresher) {
  const uint32_t producer = producer_index_;
  GuestOutputProperties& properties = guest_output_properties_[producer];
  properties = {frontbuffer_width, frontbuffer_height, screen_width, screen_height, false};
  const bool valid = properties.IsActive();
  if (valid) {
    bool is_8bpc = false;
    // On failure the slot has been overwritten but not published, so the painter keeps the
    // previous frame and the producer reuses this slot next time.
    if (!RefreshGuestOutputImpl(producer, frontbuffer_width, frontbuffer_height, refresher, is_8bpc)) return false;
    properties.is_8bpc = is_8bpc;
    guest_output_active_ = true;
  } else {
    if (!guest_output_active_) return false;
    // Published once, so that the painter stops showing the last frame.
    guest_output_active_ = false;
  }

  // Bits 0-1 of the state hold the slot being read and bits 2-3 the newest published slot. The
  // loop replaces the published index and keeps whatever reading index the consumer has set
  // meanwhile; a frame published but never read is simply superseded.
  uint32_t state = mailbox_state_.load(std::memory_order_acquire);
  uint32_t reading;
  while (true) {
    reading = state & 3;
    if (mailbox_state_.compare_exchange_weak(state, (producer << 2) | reading, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
      break;
    }
  }
  // The next slot must be neither the one just published nor the one being read. As reading ^ 3
  // equals 3 - reading, the expression gives the third of the slots 0, 1 and 2: producer 0 and
  // reading 2 give 1. If both indices are equal, the following slot is free.
  producer_index_ = reading == producer ? (producer + 1) % kGuestOutputMailboxSize : (reading ^ 3) - producer;

  {
    // This wakes a UI thread paint that is waiting in Paint for a newer frame.
    std::lock_guard lock(pacing_mutex_);
    new_guest_output_ = true;
  }
  pacing_cv_.notify_all();

  PaintResult result = PaintResult::kNotPresented;
  {
    // Holding the mutex through the paint means the UI thread cannot change the mode or finish
    // disconnecting until this paint is done.
    std::lock_guard lock(paint_mode_mutex_);
    if (paint_mode_ == PaintMode::kGuestOutputThreadImmediately &&
        connection_state_ == SurfacePaintConnectionState::kConnectedPaintable) {
      result = PaintAndPresent(false);
    }
    // This thread cannot reconnect a surface itself, so an outdated connection, perhaps found by
    // the paint just above, is passed to the UI thread as a paint request.
    if (connection_state_ == SurfacePaintConnectionState::kConnectedPotentiallyRecoverable ||
        paint_mode_ == PaintMode::kUIThreadOnRequest) {
      RequestPaintOrFrame(true);
    }
  }
  // The callback runs after paint_mode_mutex_ is released, so it may call methods that take that
  // mutex.
  if (result == PaintResult::kGpuLostExternally || result == PaintResult::kGpuLostResponsible) {
    host_gpu_loss_callback_(result == PaintResult::kGpuLostResponsible, false);
  }
  return valid;
}

// Makes the newest published slot the one being read. The returned lock keeps other consumers from
// moving the reading index, so the slot stays out of the producer's reach for as long as the
// caller holds it. An index of -1 means there is no guest image to show; the properties are filled
// in even then.
std::unique_lock<std::mutex> Presenter::ConsumeGuestOutput(int32_t& index, GuestOutputProperties* properties,
                                                           GuestOutputPaintConfig* config) {
  if (config) {
    std::lock_guard lock(config_mutex_);
    config_ = ReadPaintConfig();
    *config = config_;
  }
  std::unique_lock lock(mailbox_mutex_);
  uint32_t state = mailbox_state_.load(std::memory_order_acquire);
  uint32_t next;
  do {
    // The published index is copied into the reading bits and stays in place, so consuming again
    // with no new frame yields the same slot. State 0b0110 (published 1, reading 2) becomes
    // 0b0101.
    next = ((state >> 2) & 3) | (state & ~3u);
  } while (!mailbox_state_.compare_exchange_weak(state, next, std::memory_order_acq_rel, std::memory_order_acquire));
  const GuestOutputProperties& slot = guest_output_properties_[next & 3];
  if (properties) *properties = slot;
  index = slot.IsActive() ? static_cast<int32_t>(next & 3) : -1;
  return lock;
}

// ---- painting ---------------------------------------------------------------

// Callers hold the paint mode mutex.
Presenter::PaintResult Presenter::PaintAndPresent(bool execute_overlays) {
  // The vsync setting is fixed when the surface is connected, so a change since then calls for a
  // reconnection before anything more is presented.
  if (DriverVsync() != paint_connection_vsync_) {
    connection_state_ = SurfacePaintConnectionState::kConnectedPotentiallyRecoverable;
    return PaintResult::kNotPresentedConnectionOutdated;
  }
  const PaintResult result = PaintAndPresentImpl(execute_overlays);
  switch (result) {
    case PaintResult::kNotPresentedConnectionOutdated:
      connection_state_ = SurfacePaintConnectionState::kConnectedPotentiallyRecoverable;
      break;
    case PaintResult::kPresentedSuboptimal:
      // A suboptimal result leads to a reconnection only if a fully successful present came first.
      // A surface that is suboptimal from the start would otherwise be reconnected after every
      // paint.
      if (present_succeeded_since_connect_) {
        connection_state_ = SurfacePaintConnectionState::kConnectedPotentiallyRecoverable;
      }
      break;
    case PaintResult::kPresented:
      present_succeeded_since_connect_ = true;
      break;
    default:
      break;
  }
  return result;
}

// Paints on the UI thread: takes painting over from the guest output thread, repairs the
// connection, waits for pacing, presents, and then picks the mode for the time until the next
// paint. Without layers, force or a pending request it only updates the mode.
void Presenter::Paint(bool force) {
  if (!IsSurfaceOnMonitorFromUIThread()) return;
  is_painting_ = true;
  overlay_change_during_paint_ = false;
  // The flag is cleared before painting, so a request that arrives during the paint is kept and
  // leads to another one.
  const bool requested = paint_requested_.exchange(false, std::memory_order_acq_rel);
  const bool had_layers = !overlay_layers_.empty();
  PaintResult result = PaintResult::kNotPresented;

  if (had_layers || force || requested) {
    // Once this returns, the guest output thread has finished any paint in progress and starts no
    // new one, so the connection can be replaced.
    if (paint_mode_ == PaintMode::kGuestOutputThreadImmediately) SetPaintModeFromUIThread(PaintMode::kUIThreadOnRequest);
    if ((connection_state_ == SurfacePaintConnectionState::kConnectedPaintable &&
         DriverVsync() != paint_connection_vsync_) ||
        connection_state_ == SurfacePaintConnectionState::kConnectedPotentiallyRecoverable) {
      // A paint follows at once, so the connection's own request is not needed.
      UpdateSurfacePaintConnectionFromUIThread();
    }
    const bool was_paintable = connection_state_ == SurfacePaintConnectionState::kConnectedPaintable;
    if (was_paintable) {
      // Reconnecting may have chosen immediate painting again, which would let both threads paint.
      if (paint_mode_ != PaintMode::kUIThreadOnRequest) SetPaintModeFromUIThread(PaintMode::kUIThreadOnRequest);
      {
        std::unique_lock lock(pacing_mutex_);
        if (!force) {
          // Waits for a new guest frame, but at most one refresh interval after the previous UI
          // paint, so overlays keep moving when the guest stalls. A forced paint skips this wait.
          pacing_cv_.wait_until(lock, last_ui_paint_time_ + std::chrono::nanoseconds(refresh_interval_ns_),
                                [this] { return new_guest_output_; });
        }
        new_guest_output_ = false;
        last_ui_paint_time_ = std::chrono::steady_clock::now();
      }
      // The tick wait comes before paint_mode_mutex_ is taken, so the guest output thread is not
      // held up for a whole refresh.
      WaitForUITickFromUIThread();
      std::lock_guard lock(paint_mode_mutex_);
      result = PaintAndPresent(!overlay_layers_.empty());
    }
    if (!was_paintable || connection_state_ != SurfacePaintConnectionState::kConnectedPaintable) {
      // No thread may paint until the connection is restored. If it is potentially recoverable,
      // the request further down brings another paint that reconnects.
      SetPaintModeFromUIThread(PaintMode::kNone);
    }
  }

  if (paint_mode_ != PaintMode::kNone) SetPaintModeFromUIThread(GetDesiredPaintModeFromUIThread(true));

  is_painting_ = false;
  if (result == PaintResult::kGpuLostExternally || result == PaintResult::kGpuLostResponsible) {
    host_gpu_loss_callback_(result == PaintResult::kGpuLostResponsible, true);
    return;
  }
  // One more paint is also needed when the last layer disappeared during this one, because its
  // image may still be on screen.
  const bool recovery_needed = connection_state_ == SurfacePaintConnectionState::kConnectedPotentiallyRecoverable ||
                               (had_layers && overlay_layers_.empty());
  if (overlay_change_during_paint_ && paint_mode_ != PaintMode::kNone) {
    // Layers that were both added and removed within this paint leave nothing to redraw.
    if (overlay_layers_.empty() && !recovery_needed) return;
    RequestPaintOrFrame(recovery_needed);
  } else if (recovery_needed) {
    RequestPaintOrFrame(true);
  }
}

// Requests merge until Paint clears the flag, so the host is asked once. RefreshGuestOutput calls
// this with paint_mode_mutex_ held, so the host's RequestPaint must not call Paint directly on the
// same thread: it would lock that mutex twice.
void Presenter::RequestPaintOrFrame(bool force_tick) {
  if (paint_requested_.exchange(true, std::memory_order_acq_rel)) return;
  if (force_tick) {
    {
      std::lock_guard lock(tick_mutex_);
      forced_tick_ = true;
    }
    tick_happened_cv_.notify_all();
  }
  if (host_) host_->RequestPaint();
}

void Presenter::SetPaintModeFromUIThread(PaintMode mode) {
  {
    std::lock_guard lock(paint_mode_mutex_);
    paint_mode_ = mode;
  }
  // This comes after the mutex is released, and it is needed because the mode is one of the inputs
  // that decide whether ticks are wanted.
  UpdateUITicksNeededFromUIThread();
}

Presenter::PaintMode Presenter::GetDesiredPaintModeFromUIThread(bool is_connected) const {
  if (!is_connected) return PaintMode::kNone;
  return connection_forces_ui_thread_paint_ || !overlay_layers_.empty() ? PaintMode::kUIThreadOnRequest
                                                                        : PaintMode::kGuestOutputThreadImmediately;
}

// ---- surface ------------------------------------------------------------------

bool Presenter::UpdateSurfacePaintConnectionFromUIThread() {
  bool request_paint = false;
  // A surface reported unusable is not tried again; the state is left only when Attach replaces
  // the surface.
  if (connection_state_ != SurfacePaintConnectionState::kUnconnectedSurfaceReportedUnusable) {
    uint32_t width = 0, height = 0;
    if (surface_ && surface_->GetSize(width, height) && width && height) {
      const bool was_paintable = connection_state_ == SurfacePaintConnectionState::kConnectedPaintable;
      SurfacePaintConnectResult connect = SurfacePaintConnectResult::kFailureSurfaceUnusable;
      bool forces_ui_thread_paint = false;
      // A window kind the back end cannot present to is never handed to it.
      if (GetSupportedSurfaceTypes() & Surface::TypeBit(surface_->GetType())) {
        paint_connection_vsync_ = DriverVsync();
        connect = ConnectOrReconnectPaintingToSurfaceFromUIThread(*surface_, width, height, was_paintable,
                                                                   forces_ui_thread_paint);
      }
      std::lock_guard lock(paint_mode_mutex_);
      switch (connect) {
        case SurfacePaintConnectResult::kSuccess:
        case SurfacePaintConnectResult::kSuccessUnpresented:
          // An existing connection that was renewed and still shows its image needs no new paint.
          request_paint = connect == SurfacePaintConnectResult::kSuccessUnpresented || !was_paintable;
          connection_state_ = SurfacePaintConnectionState::kConnectedPaintable;
          connection_forces_ui_thread_paint_ = forces_ui_thread_paint;
          present_succeeded_since_connect_ = false;
          surface_width_ = width;
          surface_height_ = height;
          break;
        case SurfacePaintConnectResult::kFailure:
          connection_state_ = SurfacePaintConnectionState::kUnconnectedRetryAtStateChange;
          break;
        case SurfacePaintConnectResult::kFailureSurfaceUnusable:
          connection_state_ = SurfacePaintConnectionState::kUnconnectedSurfaceReportedUnusable;
          break;
      }
    } else if (IsConnectedSurfacePaintConnectionState(connection_state_)) {
      DisconnectPaintingFromSurfaceFromUIThread(SurfacePaintConnectionState::kUnconnectedRetryAtStateChange);
    }
  }
  SetPaintModeFromUIThread(
      GetDesiredPaintModeFromUIThread(connection_state_ == SurfacePaintConnectionState::kConnectedPaintable));
  return request_paint;
}

void Presenter::DisconnectPaintingFromSurfaceFromUIThread(SurfacePaintConnectionState new_state) {
  if (IsConnectedSurfacePaintConnectionState(connection_state_)) DisconnectPaintingFromSurfaceFromUIThreadImpl();
  std::lock_guard lock(paint_mode_mutex_);
  connection_state_ = new_state;
  surface_width_ = 0;
  surface_height_ = 0;
}

bool Presenter::Attach(IPresentationHost* host, Surface* surface) {
  if (host == host_ && surface == surface_) return surface_ != nullptr;
  if (surface_ && surface != surface_) {
    // Painting stops before the connection is taken down, so the guest output thread cannot
    // present to a surface that is going away.
    SetPaintModeFromUIThread(PaintMode::kNone);
    DisconnectPaintingFromSurfaceFromUIThread(SurfacePaintConnectionState::kUnconnectedRetryAtStateChange);
    surface_ = nullptr;
    UpdateSurfaceMonitorFromUIThread(false);
  }
  if (host != host_) {
    IPresentationHost* old_host = host_;
    {
      // The guest output thread calls the host while holding this mutex, so after the swap it can
      // no longer be using the old host, which is told only then.
      std::lock_guard lock(paint_mode_mutex_);
      host_ = host;
    }
    if (old_host) old_host->OnPresenterDetached();
  }
  if (surface && surface != surface_) {
    surface_ = surface;
    UpdateSurfaceMonitorFromUIThread(true);
    if (UpdateSurfacePaintConnectionFromUIThread()) RequestPaintOrFrame(true);
  }
  return surface_ != nullptr;
}

void Presenter::OnSurfaceResize() {
  if (paint_mode_ == PaintMode::kGuestOutputThreadImmediately) SetPaintModeFromUIThread(PaintMode::kUIThreadOnRequest);
  if (UpdateSurfacePaintConnectionFromUIThread()) RequestPaintOrFrame(true);
}

void Presenter::OnSurfaceMonitorUpdate(bool force) { UpdateSurfaceMonitorFromUIThread(force); }

// Fetches the tick output for the current surface and stores it if it changed, or in any case when
// forced.
void Presenter::UpdateSurfaceMonitorFromUIThread(bool force) {
  std::shared_ptr<UITickOutput> output = tick_source_ ? tick_source_->GetOutputForSurface(surface_) : nullptr;
  if (!force && (output != nullptr) == monitor_known_) {
    std::lock_guard lock(tick_mutex_);
    if (output == tick_output_) return;
  }
  monitor_known_ = output != nullptr;
  bool wake = false;
  {
    std::lock_guard lock(tick_mutex_);
    // The tick thread sleeps for want of an output only if there was none. A replaced output needs
    // no wake, since the thread picks up the new one on its next round.
    wake = !tick_output_ && ticks_needed_ && !tick_thread_stop_ && output;
    tick_output_ = std::move(output);
  }
  if (wake) ticks_needed_cv_.notify_all();
}

// ---- UI ticks -----------------------------------------------------------------

bool Presenter::AreUITicksNeededFromUIThread() const {
  return !overlay_layers_.empty() && paint_mode_ != PaintMode::kNone && !connection_forces_ui_thread_paint_;
}

void Presenter::UpdateUITicksNeededFromUIThread() {
  const bool needed = AreUITicksNeededFromUIThread();
  {
    std::lock_guard lock(tick_mutex_);
    if (ticks_needed_ == needed) return;
    ticks_needed_ = needed;
  }
  ticks_needed_cv_.notify_all();
  tick_happened_cv_.notify_all();
}

void Presenter::UITickThread() {
  std::unique_lock lock(tick_mutex_);
  while (!tick_thread_stop_) {
    if (ticks_needed_ && tick_output_) {
      // The local reference keeps the output alive if the UI thread replaces it during the
      // unlocked wait. Holding the mutex there would block the UI thread for up to a refresh.
      std::shared_ptr<UITickOutput> output = tick_output_;
      lock.unlock();
      const bool ok = output->WaitForVerticalBlank();
      lock.lock();
      if (!ok) {
        // Only the output that failed is dropped; one installed during the wait stays.
        if (tick_output_ == output) tick_output_.reset();
      } else {
        ++vblank_counter_;
      }
      output.reset();
      // Failures are announced too, so that a UI thread waiting for a blank sees that the output
      // is gone and goes on.
      tick_happened_cv_.notify_all();
    } else {
      ticks_needed_cv_.wait(lock);
    }
  }
}

void Presenter::WaitForUITickFromUIThread() {
  if (!AreUITicksNeededFromUIThread()) return;
  std::unique_lock lock(tick_mutex_);
  if (forced_tick_) {
    forced_tick_ = false;
    return;
  }
  const bool thread_running = tick_thread_.joinable();
  // Besides a new blank, every condition under which no blank may come ends the wait; otherwise
  // the UI thread could hang.
  tick_happened_cv_.wait(lock, [&] {
    return vblank_counter_ > last_waited_vblank_ || forced_tick_ || !ticks_needed_ || tick_thread_stop_ ||
           !tick_output_ || !thread_running;
  });
  forced_tick_ = false;
  // Advances by at most one blank, so a late UI thread can catch up: with the counter at 10 and 7
  // last waited for, this becomes 8, and the next two waits return at once. Waking without a new
  // blank leaves it unchanged.
  last_waited_vblank_ = std::min(vblank_counter_, last_waited_vblank_ + 1);
}

// ---- overlay layers -------------------------------------------------------------

void Presenter::AddOverlayLayer(IOverlayLayer* layer, uint64_t z_order) {
  if (!layer) return;
  // A new layer draws at the next walk.
  uint64_t last_drawn = paint_counter_ - 1;
  for (auto it = overlay_layers_.begin(); it != overlay_layers_.end(); ++it) {
    if (it->second.layer != layer) continue;
    if (it->first == z_order) return;
    last_drawn = it->second.last_draw_paint_counter;
    // Erasing the entry would invalidate a cursor that points to it, as happens when the layer
    // being drawn moves the one due next.
    if (walking_layers_ && walk_cursor_ == it) ++walk_cursor_;
    overlay_layers_.erase(it);
    break;
  }
  // A multimap inserts after the entries of equal key.
  overlay_layers_.insert({z_order, OverlayLayer{layer, last_drawn}});
  HandleOverlaysChangeFromUIThread();
}

void Presenter::RemoveOverlayLayer(IOverlayLayer* layer) {
  for (auto it = overlay_layers_.begin(); it != overlay_layers_.end(); ++it) {
    if (it->second.layer != layer) continue;
    if (walking_layers_ && walk_cursor_ == it) ++walk_cursor_;
    overlay_layers_.erase(it);
    HandleOverlaysChangeFromUIThread();
    return;
  }
}

void Presenter::HandleOverlaysChangeFromUIThread() {
  // Paint chooses the mode and sends any request once it has finished, so a change made during it
  // is only noted here.
  if (is_painting_) {
    overlay_change_during_paint_ = true;
    return;
  }
  if (paint_mode_ != PaintMode::kNone) {
    SetPaintModeFromUIThread(GetDesiredPaintModeFromUIThread(true));
    // This also follows the removal of the last layer, so that its image is cleared.
    RequestPaintOrFrame(true);
  } else {
    UpdateUITicksNeededFromUIThread();
  }
}

void Presenter::RequestOverlayPaint() {
  if (is_painting_) {
    overlay_change_during_paint_ = true;
    return;
  }
  if (!overlay_layers_.empty() && paint_mode_ != PaintMode::kNone) RequestPaintOrFrame(true);
}

// Draws each layer once in ascending z order, so higher ones come out on top. If the layer at 20
// adds one at 5 while drawing, the second pass draws the new one and a third finds nothing left.
void Presenter::ExecuteOverlayLayersFromUIThread(OverlayDrawContext& context) {
  walking_layers_ = true;
  // Passes repeat while a pass drew something, so that a layer added behind
  // the cursor during the walk still draws once.
  bool drew = true;
  while (drew) {
    drew = false;
    walk_cursor_ = overlay_layers_.begin();
    while (walk_cursor_ != overlay_layers_.end()) {
      OverlayLayer& entry = walk_cursor_->second;
      IOverlayLayer* layer = entry.layer;
      const bool draw = entry.last_draw_paint_counter != paint_counter_;
      // The mark is set before Draw because the entry may no longer exist afterwards.
      if (draw) entry.last_draw_paint_counter = paint_counter_;
      // The cursor moves on first: the layer may remove itself while drawing.
      ++walk_cursor_;
      if (draw) {
        drew = true;
        layer->Draw(context);
      }
    }
  }
  walking_layers_ = false;
  // Raising the counter makes every remaining layer due again at the next walk.
  ++paint_counter_;
}

// ---- paint flow -----------------------------------------------------------------

Presenter::GuestOutputPaintFlow Presenter::GetGuestOutputPaintFlow(
    const GuestOutputProperties& properties, uint32_t host_rt_width, uint32_t host_rt_height,
    uint32_t max_texture_width, uint32_t max_texture_height, const GuestOutputPaintConfig& config) const {
  GuestOutputPaintFlow flow;
  flow.properties = properties;
  // Until an output rectangle is found, the result is a clear of the whole target with no effects;
  // the early returns rely on this.
  flow.letterbox_clear_rectangle_count = 1;
  flow.letterbox_clear_rectangles[0] = {0, 0, host_rt_width, host_rt_height};
  const Wide surface_w = surface_width_, surface_h = surface_height_;
  if (!properties.IsActive() || !host_rt_width || !host_rt_height || !surface_w || !surface_h) return flow;

  const Wide screen_w = properties.screen_width, screen_h = properties.screen_height;
  const bool keep_aspect = driver_.present_letterbox.Get();
  auto overscan = [&](int32_t safe_area) -> Wide {
    // A setting outside 1 to 99 counts as 100, which allows no overflow.
    return config.allow_overscan_cutoff && safe_area >= 1 && safe_area <= 99 ? safe_area : 100;
  };
  // One axis fills the surface and the other follows the screen's aspect; a
  // side that overflows by more than the safe area allows is cut back to the
  // surface, keeping the aspect when letterboxing.
  struct Span {
    int64_t offset, size;
  };
  auto fit = [&](Wide fill_surface, Wide fit_surface, Wide fill_screen, Wide fit_screen, int32_t safe_area,
                 Span& fill, Span& fitted) {
    fitted.size = Saturate(RoundedDivide(fill_surface * fit_screen, fill_screen));
    const Wide o = overscan(safe_area);
    fill = {0, static_cast<int64_t>(fill_surface)};
    // On a 1920x1200 surface with a 16:9 screen, the height is filled and the width comes to 2133.
    // At safe area 100 it is cut to 1920 and the height drops to 1080 at offset 60. At 90 the test
    // is 192000 < 191970, which fails, so the width stays 2133 at offset -106 and the sides are
    // cut off.
    if (fit_surface * 100 < Wide{fitted.size} * o) {
      fitted.size = Saturate(RoundedDivide(fit_surface * 100, o));
      if (keep_aspect) {
        fill.size = Saturate(RoundedDivide(fill_screen * fit_surface * 100, fit_screen * o));
        fill.offset = (static_cast<int64_t>(fill_surface) - fill.size) / 2;
      }
    }
    fitted.offset = (static_cast<int64_t>(fit_surface) - fitted.size) / 2;
  };
  Span span_x, span_y;
  // The axis to fill is chosen so that the other one matches or overflows the surface, which is
  // the only case fit has to correct. The safe area used belongs to the overflowing axis.
  if (surface_h * screen_w < surface_w * screen_h) {
    fit(surface_w, surface_h, screen_w, screen_h, driver_.present_safe_area_y.Get(), span_x, span_y);
  } else {
    fit(surface_h, surface_w, screen_h, screen_w, driver_.present_safe_area_x.Get(), span_y, span_x);
  }
  int64_t x = span_x.offset, w = span_x.size, y = span_y.offset, h = span_y.size;

  const int64_t rt_w = host_rt_width, rt_h = host_rt_height;
  // The rectangle was worked out in surface pixels and is scaled here to a render target of
  // another size: -106 on a width of 1920 becomes -53 on 960.
  if (Wide{rt_w} != surface_w) {
    x = Saturate(RoundedDivideSigned(Wide{x} * rt_w, surface_w));
    w = Saturate(RoundedDivide(Wide{w} * rt_w, surface_w));
  }
  if (Wide{rt_h} != surface_h) {
    y = Saturate(RoundedDivideSigned(Wide{y} * rt_h, surface_h));
    h = Saturate(RoundedDivide(Wide{h} * rt_h, surface_h));
  }

  // An image that starts within a pixel of the corner and falls short on both axes is stretched
  // over the whole target. The warning is written once per process.
  if (x >= 0 && x <= 1 && y >= 0 && y <= 1 && w < rt_w && h < rt_h) {
    static std::once_flag logged;
    std::call_once(logged, [&] {
      QEL_LOG(g_ui_log, log::kWarning,
              "Presenter: expanding guest output from {}x{} to host render target {}x{} to avoid top left only "
              "presentation",
              w, h, rt_w, rt_h);
    });
    w = rt_w;
    h = rt_h;
  }

  // With nothing visible inside the target, the full clear prepared at the start is returned.
  if (w <= 0 || h <= 0 || x >= rt_w || y >= rt_h || x + w <= 0 || y + h <= 0) return flow;

  flow.output_x = static_cast<int32_t>(x);
  flow.output_y = static_cast<int32_t>(y);
  const uint32_t out_w = static_cast<uint32_t>(w), out_h = static_cast<uint32_t>(h);
  auto append = [&](GuestOutputPaintEffect effect, uint32_t width, uint32_t height) {
    flow.effects[flow.effect_count] = effect;
    flow.effect_output_sizes[flow.effect_count] = {width, height};
    ++flow.effect_count;
  };
  uint32_t size_w = properties.frontbuffer_width, size_h = properties.frontbuffer_height;
  bool cas = config.effect == GuestOutputPaintConfig::Effect::kCas;
  if (config.effect == GuestOutputPaintConfig::Effect::kFsr) {
    const uint32_t target_w = std::min(max_texture_width, out_w), target_h = std::min(max_texture_height, out_h);
    uint32_t passes = 0;
    // Each pass at most doubles a side. From 1280x720 to 3840x2160 the sizes are 2560x1440 and
    // then 3840x2160, followed by one sharpening pass. With a limit of one pass it stops at
    // 2560x1440, and bilinear scaling does the rest.
    while ((size_w < target_w || size_h < target_h) && passes < config.fsr_max_upsampling_passes) {
      size_w = static_cast<uint32_t>(std::min<uint64_t>(target_w, uint64_t{size_w} * 2));
      size_h = static_cast<uint32_t>(std::min<uint64_t>(target_h, uint64_t{size_h} * 2));
      append(GuestOutputPaintEffect::kFsrEasu, size_w, size_h);
      ++passes;
    }
    if (passes) {
      append(GuestOutputPaintEffect::kFsrRcas, size_w, size_h);
    } else {
      // An image that needs no upsampling in either direction is handled by CAS instead.
      cas = true;
    }
  }
  if (cas) {
    // CAS also scales by at most two: 1280x720 reaches 1920x1080 directly, but for 3840x2160 it
    // stops at 2560x1440.
    const uint32_t cas_w = static_cast<uint32_t>(std::min<uint64_t>(out_w, uint64_t{size_w} * 2));
    const uint32_t cas_h = static_cast<uint32_t>(std::min<uint64_t>(out_h, uint64_t{size_h} * 2));
    append(cas_w != size_w || cas_h != size_h ? GuestOutputPaintEffect::kCasResample
                                              : GuestOutputPaintEffect::kCasSharpen,
           cas_w, cas_h);
  }
  if (!flow.effect_count) {
    append(GuestOutputPaintEffect::kBilinear, out_w, out_h);
  } else {
    auto& last = flow.effect_output_sizes[flow.effect_count - 1];
    if (last[0] != out_w || last[1] != out_h) {
      // An effect that does not reach the output size writes to an intermediate image, so its size
      // must respect the texture limits before the bilinear pass finishes the job.
      last = {std::min(last[0], max_texture_width), std::min(last[1], max_texture_height)};
      append(GuestOutputPaintEffect::kBilinear, out_w, out_h);
    }
  }

  if (config.dither) {
    GuestOutputPaintEffect& last = flow.effects[flow.effect_count - 1];
    switch (last) {
      case GuestOutputPaintEffect::kBilinear:
        // A lone bilinear pass at the source's own size with 8 bits per channel copies pixels as
        // they are, so it gets no dither.
        if (flow.effect_count > 1 || !properties.is_8bpc || out_w != properties.frontbuffer_width ||
            out_h != properties.frontbuffer_height) {
          last = GuestOutputPaintEffect::kBilinearDither;
        }
        break;
      case GuestOutputPaintEffect::kCasSharpen:
        last = GuestOutputPaintEffect::kCasSharpenDither;
        break;
      case GuestOutputPaintEffect::kCasResample:
        last = GuestOutputPaintEffect::kCasResampleDither;
        break;
      case GuestOutputPaintEffect::kFsrRcas:
        last = GuestOutputPaintEffect::kFsrRcasDither;
        break;
      default:
        break;
    }
  }

  flow.letterbox_clear_rectangle_count = 0;
  // Each right or bottom edge is clamped from the already clamped left or top edge, so a size
  // cannot go negative. Empty bands are dropped.
  auto clear = [&](int64_t left, int64_t top, int64_t right, int64_t bottom) {
    left = std::clamp<int64_t>(left, 0, rt_w);
    right = std::clamp<int64_t>(right, left, rt_w);
    top = std::clamp<int64_t>(top, 0, rt_h);
    bottom = std::clamp<int64_t>(bottom, top, rt_h);
    if (right == left || bottom == top) return;
    flow.letterbox_clear_rectangles[flow.letterbox_clear_rectangle_count++] = {
        static_cast<uint32_t>(left), static_cast<uint32_t>(top), static_cast<uint32_t>(right - left),
        static_cast<uint32_t>(bottom - top)};
  };
  // The bands do not overlap: top and bottom take the full width, left and right only the rows of
  // the image. An image at y 60 and 1080 high on a 1920x1200 target gives two bands of 1920x60, at
  // y 0 and 1140.
  if (y > 0) clear(0, 0, rt_w, y);
  if (x > 0) clear(0, y, x, y + h);
  if (x + w < rt_w) clear(x + w, y, rt_w, y + h);
  if (y + h < rt_h) clear(0, y + h, rt_w, rt_h);
  return flow;
}

}  // namespace qel::gpu
