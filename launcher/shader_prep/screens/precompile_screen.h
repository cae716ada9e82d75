#pragma once

// The pipeline precompile screen: while the graphics driver holds the title's
// start to create its stored pipelines, a launcher screen shows the progress
// and a watcher thread works out why this launch is cold, lets the player (or
// a debug timer) skip the wait by releasing the hold, repairs a hold whose
// creation never started, logs the outcome and writes "warm.toml".

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "launcher/dialogs/latched_dialog.h"
#include "launcher/shader_prep/warm_record.h"
#include "runtime/app/app.h"
#include "runtime/app/graphics_system.h"
#include "runtime/app/systems.h"
#include "runtime/app/unique_guard.h"

namespace corvale::launcher {

// Why pipelines must be created on this launch: -1 not known yet, 0 warm,
// 1 first launch, 2 game updated, 3 new graphics card, 4 graphics driver
// updated, 5 graphics settings changed.
using LaunchReason = int32_t;
inline constexpr LaunchReason kReasonUnknown = -1;

// The text of reasons 1 to 5; empty for any other value.
std::string_view LaunchReasonText(LaunchReason reason);

// The first difference between the last warm launch and this one.
LaunchReason ClassifyLaunch(const std::optional<WarmRecord>& previous, const WarmRecord& current);

// What the screen shows of one progress record.
struct PrecompileView {
  bool visible = false;
  bool done = false;
  bool has_fraction = false;
  float fraction = 0.0f;
  std::string count_text;
  std::string time_left_text;
};

// The progress record with a state out of range read as idle.
qel::gpu::PipelinePrecompileProgress NormalisedProgress(qel::gpu::PipelinePrecompileProgress progress);
PrecompileView ComputePrecompileView(const qel::gpu::PipelinePrecompileProgress& progress, bool reason_known,
                                     double elapsed_ms, bool seen_held);
// Keeps the screen up for the debug hold time from the start.
void ApplyScreenHold(PrecompileView& view, double elapsed_ms, double screen_hold_ms);
// "About {} s left" / "About {} min left" in steps of 5 s; empty until 20
// pipelines are done.
std::string TimeLeftText(const qel::gpu::PipelinePrecompileProgress& progress);
// True once for an A press while the screen is visible; an A held since
// before it showed fires only after a release.
bool PadSkipEdge(bool& latch, bool visible, uint16_t buttons);
// Held for 5 s without creation starting.
bool CreationOverdue(const qel::gpu::PipelinePrecompileProgress& progress, double elapsed_ms);
// A finished creation whose count can stand as the warm stamp.
bool ShouldWriteWarmStamp(const qel::gpu::PipelinePrecompileProgress& progress, int32_t prepared_count);
// The setting's text; empty when the registry does not know the key.
std::string GetSettingText(std::string_view key);

struct PrecompileScreen;

// The steady clock in nanoseconds; tests give their own.
using PrecompileClock = std::function<int64_t()>;

class PrecompileDialog final : public LatchedDialog {
 public:
  PrecompileDialog(qel::gpu::IGraphicsSystem& graphics, const PrecompileScreen& screen,
                   std::atomic<uint8_t>* visible, int64_t start_ns, double screen_hold_ms, PrecompileClock clock);

  bool Draw(ImGuiIO& io) override;
  std::string_view GetName() const override { return "corvale_precompile"; }

  // Shared with the watcher: the side that sets it first performs the skip.
  std::atomic<bool> skip{false};

 private:
  qel::gpu::IGraphicsSystem& graphics_;
  const PrecompileScreen& screen_;
  std::atomic<uint8_t>* visible_;
  int64_t start_ns_;
  double screen_hold_ms_;
  PrecompileClock clock_;
  bool seen_held_ = false;
  bool shown_logged_ = false;
};

struct PrecompileScreen {
  std::atomic<LaunchReason> launch_reason{kReasonUnknown};
  std::atomic<uint8_t> visible{0};
  std::unique_ptr<PrecompileDialog> dialog;  // only when storage is in use
  qel::UniqueGuard listener_guard;
  qel::UniqueGuard dialog_guard;
  // The watcher's sleep between its looks. A stop wakes it by taking the lock
  // and notifying after request_stop: waiting with the stop token would
  // register a stop callback, whose teardown in some standard libraries can
  // lose its wake-up and leave the stopping thread waiting for good. Declared
  // before the watcher, which is joined first when the screen goes.
  std::mutex sleep_lock;
  std::condition_variable sleeper;
  std::jthread watcher;  // empty when storage is not in use
};

// What the screen works with; StartPrecompileScreen takes them from the app.
struct PrecompileHost {
  qel::gpu::IGraphicsSystem* graphics = nullptr;
  qel::hid::IInputSystem* input = nullptr;
  qel::ui::IUISystem* ui = nullptr;
  std::filesystem::path cache_folder;  // the runtime's resolved cache folder
  PrecompileClock clock;
  // Starts the watcher; throws std::system_error when no thread can be made.
  std::function<std::jthread(std::function<void(std::stop_token)>)> start_thread;
  // Multiplies the watcher's sleeps between its looks (10 to 100 ms): a test
  // makes them long, so that only the stop's wake-up ends one.
  int64_t sleep_factor = 1;
};

// Right after the title launch. Never fails: without storage, or when the
// watcher cannot start (logged), the screen is inert.
std::unique_ptr<PrecompileScreen> StartPrecompileScreen(qel::app::App& app);
std::unique_ptr<PrecompileScreen> StartPrecompileScreenWith(const PrecompileHost& host);
// After the run loop: asks the watcher to stop, without waiting.
void StopPrecompileWatcher(PrecompileScreen& screen);
// After the application shut down: stops and joins the watcher, then undoes
// the dialog's and the listener's registrations and frees the screen.
void ClosePrecompileScreen(std::unique_ptr<PrecompileScreen> screen);

}  // namespace corvale::launcher
