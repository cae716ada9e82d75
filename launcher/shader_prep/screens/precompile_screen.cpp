/*
 * Shows a progress panel while the runtime holds the title to create stored pipelines, and records
 * the conditions a finished creation was made under. The start code gathers this launch's identity
 * and sets up two readers of the same progress: a dialog that draws the panel, and a watcher
 * thread that classifies the launch, polls the pads and writes the warm record. They talk through
 * atomics: the watcher publishes the launch reason, the dialog publishes its visibility, and
 * either may set the skip flag. The watcher points into the screen and its dialog, so closing
 * joins it before destroying them.
 */
#include "launcher/shader_prep/screens/precompile_screen.h"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/dialogs/item_log.h"
#include "launcher/dialogs/progress_text.h"
#include "launcher/install/folders.h"
#include "launcher/log.h"
#include "launcher/settings.h"
#include "launcher/updater/version.h"
#include "runtime/app/imgui_shim.h"
#include "runtime/base/paths.h"
#include "runtime/base/settings.h"

namespace corvale::launcher {

namespace fs = std::filesystem;
namespace shim = qel::ui::imgui_shim;
using Progress = qel::gpu::PipelinePrecompileProgress;

namespace {

// A hold without a launch reason to show gets the panel only after this long, so a quick warm
// start passes without it unless a screen hold is set.
constexpr double kShowHeldAfterMs = 500.0;
// Shared by both sides: the dialog counts as done, and the watcher may quit, when no hold has
// begun by this time.
constexpr double kGiveUpAfterMs = 2000.0;
constexpr double kOverdueAfterMs = 5000.0;

double ElapsedMs(const PrecompileClock& clock, int64_t start_ns) {
  return static_cast<double>(clock() - start_ns) / 1e6;
}

// The one skip of the hold, by whichever source sets the shared flag first.
void Skip(std::atomic<bool>& flag, qel::gpu::IGraphicsSystem& graphics, std::string_view source,
          const Progress& progress) {
  if (flag.exchange(true)) return;
  QEL_LOG(g_launcher_log, qel::log::kInfo, "precompile: skipped by the {} at {} of {} after {:.0f} ms", source,
          progress.done, progress.total, progress.elapsed_ms);
  graphics.ReleaseTitleHold();
}

std::string_view ReasonOrSlow(LaunchReason reason, std::string_view slow) {
  const std::string_view text = LaunchReasonText(reason);
  return text.empty() ? slow : text;
}

// The watcher's own state, owned by its thread.
struct PrecompileWatch {
  // These pointers are borrowed. Several reach into the PrecompileScreen, and `skip` into its
  // dialog, so the thread must have ended before either is destroyed.
  qel::gpu::IGraphicsSystem* graphics;
  qel::hid::IInputSystem* input;
  std::atomic<LaunchReason>* launch_reason;
  std::atomic<uint8_t>* visible;
  std::atomic<bool>* skip;
  std::mutex* sleep_lock;
  std::condition_variable* sleeper;
  int64_t start_ns;
  PrecompileClock clock;
  // Complete except for `render_path`, which the watcher fills in once the runtime reports its
  // storage label, and the result fields, which are set at the finish.
  WarmRecord current;
  std::optional<WarmRecord> previous;
  fs::path warm_path;
  int32_t prepared_count;
  int32_t skip_after_ms;
  int64_t sleep_factor;
};

void HandleFinish(PrecompileWatch& w, const Progress& progress) {
  QEL_LOG(g_launcher_log, qel::log::kInfo, "precompile: {} pipelines created in {:.0f} ms, {} failed",
          progress.total, progress.elapsed_ms, progress.failed);
  if (progress.failed != 0) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "precompile: {} pipelines failed in the driver; their draws are skipped",
            progress.failed);
  }
  // ClassifyLaunch compares this path, so a record saved without it would make a later launch with
  // a known path look like a change of graphics settings.
  if (w.current.render_path.empty()) {
    QEL_LOG(g_launcher_log, qel::log::kWarning,
            "precompile: creation ended before the storage kind was known; no warm stamp");
  } else if (ShouldWriteWarmStamp(progress, w.prepared_count)) {
    w.current.pipelines = progress.total;
    w.current.failed = progress.failed;
    w.current.compile_ms = static_cast<uint32_t>(progress.elapsed_ms);
    w.current.at = UtcStampNow();
    if (WriteResult<void> written = WriteWarmRecord(w.current, w.warm_path); !written) {
      QEL_LOG(g_launcher_log, qel::log::kWarning, "precompile: can't write {}: {}", WideToUtf8(w.warm_path),
              written.error().message);
    }
  } else {
    QEL_LOG(g_launcher_log, qel::log::kWarning,
            "precompile: no stored pipeline was usable although {} were prepared; the next start is treated as cold "
            "again",
            w.prepared_count);
  }
}

void PrecompileWatcher(const std::stop_token& stop, PrecompileWatch& w) {
  bool finish_handled = false;
  bool timer_fired = false;
  bool overdue_fired = false;
  bool pad_latch = false;
  while (!stop.stop_requested()) {
    // One snapshot serves the whole pass, so the decisions below agree on phase, hold and counts.
    const Progress progress = NormalisedProgress(w.graphics->GetPipelinePrecompileProgress());
    const double elapsed = ElapsedMs(w.clock, w.start_ns);
    // Asked again on each pass until the storage has a label; publishing the reason ends these
    // queries.
    if (w.launch_reason->load() == kReasonUnknown) {
      const qel::gpu::StorageInfo info = w.graphics->GetStorageInfo();
      if (!info.label.empty()) {
        w.current.render_path = info.label;
        const LaunchReason reason = ClassifyLaunch(w.previous, w.current);
        // The line goes out before the reason is published, so whoever sees
        // the reason also finds it logged.
        QEL_LOG(g_launcher_log, qel::log::kInfo,
                "precompile: {} on {} (driver {}), {}, scale {}; storage version {:08X}, {} bytes a record, shaders "
                "{:08X}",
                ReasonOrSlow(reason, "warm"), w.current.adapter,
                w.current.driver_version.empty() ? "unknown" : w.current.driver_version, info.label,
                w.current.resolution_scale, info.pipeline_storage_version, info.pipeline_record_size,
                info.shader_storage_version);
        w.launch_reason->store(reason);
      } else if (!progress.holding && progress.phase == Progress::kIdle && elapsed >= kGiveUpAfterMs) {
        QEL_LOG(g_launcher_log, qel::log::kInfo, "precompile: the runtime opened no pipeline storage, nothing to show");
        break;
      }
    }
    // Zero or a negative setting turns the timer off. The latch is set only when it fires, so a
    // hold that begins after the limit is still skipped.
    if (w.skip_after_ms > 0 && !timer_fired && progress.holding && elapsed >= w.skip_after_ms) {
      timer_fired = true;
      Skip(*w.skip, *w.graphics, "debug timer", progress);
    }
    const bool visible = w.visible->load() != 0;
    uint16_t buttons = 0;
    if (visible && !w.skip->load()) {
      // The buttons of all four users are merged, so any pad can skip; a failed read adds nothing.
      for (uint32_t user = 0; user < 4; ++user) {
        if (qel::Expected<qel::hid::PadState> pad = w.input->GetPadState(user)) buttons |= pad->buttons;
      }
    }
    // The input system has no operations around a pad skip; nothing to call before and after.
    if (PadSkipEdge(pad_latch, visible, buttons)) Skip(*w.skip, *w.graphics, "pad", progress);
    if (!overdue_fired && CreationOverdue(progress, elapsed)) {
      overdue_fired = true;
      QEL_LOG(g_launcher_log, qel::log::kError,
              "precompile: the title was held but pipeline creation never started; starting it");
      // Releases the hold directly instead of through Skip, so the skip flag stays clear and the
      // dialog isn't closed by this.
      w.graphics->ReleaseTitleHold();
    }
    if (!finish_handled && progress.phase == Progress::kFinished) {
      // The finished phase can be seen on many passes, but the result must be logged and stored
      // once.
      finish_handled = true;
      HandleFinish(w, progress);
    }
    // While the panel is still up after the finish, as under a screen hold, the thread stays so
    // that a pad can still dismiss it.
    if (finish_handled && w.visible->load() == 0) break;
    // Polls every 10 ms until the reason is known, then every 30 ms while visible and 100 ms while
    // hidden; a factor of 2 makes the visible interval 60 ms.
    const int64_t sleep_ms = (w.launch_reason->load() == kReasonUnknown ? 10 : visible ? 30 : 100) * w.sleep_factor;
    std::unique_lock lock(*w.sleep_lock);
    // A stop request doesn't wake this kind of condition variable by itself; StopPrecompileWatcher
    // must also notify, or the stop is noticed only at the timeout.
    w.sleeper->wait_for(lock, std::chrono::milliseconds(sleep_ms), [&stop] { return stop.stop_requested(); });
  }
}

int64_t SteadyNs() { return MonotonicNs(); }

}  // namespace

std::string_view LaunchReasonText(LaunchReason reason) {
  switch (reason) {
    case 1:
      return "First launch";
    case 2:
      return "Game updated";
    case 3:
      return "New graphics card";
    case 4:
      return "Graphics driver updated";
    case 5:
      return "Graphics settings changed";
    default:
      return {};
  }
}

// The first difference found wins, so the order is the priority: a new card with a new driver
// gives 3, not 4, and a changed game gives 2 whatever else changed. 0 means a warm start.
LaunchReason ClassifyLaunch(const std::optional<WarmRecord>& previous, const WarmRecord& current) {
  if (!previous) return 1;
  if (previous->exe_version != current.exe_version || previous->list_hash != current.list_hash) return 2;
  if (previous->vendor_id != current.vendor_id || previous->device_id != current.device_id) return 3;
  if (previous->driver_version != current.driver_version) return 4;
  if (previous->render_path != current.render_path || previous->resolution_scale != current.resolution_scale ||
      previous->native_2x_msaa != current.native_2x_msaa) {
    return 5;
  }
  return 0;
}

Progress NormalisedProgress(Progress progress) {
  // A phase beyond the known ones is treated as idle; the hold flag and the counts are left as
  // they came.
  if (progress.phase > Progress::kFinished) progress.phase = Progress::kIdle;
  return progress;
}

// A finish outranks a hold. While held, the panel appears at once for a known reason, otherwise
// after the delay. The fraction needs a nonzero total, which also prevents a division by zero: 30
// of 120 gives 0.25 and "30 of 120".
PrecompileView ComputePrecompileView(const Progress& progress, bool reason_known, double elapsed_ms, bool seen_held) {
  PrecompileView view;
  if (progress.phase == Progress::kFinished) {
    view.done = true;
  } else if (progress.holding) {
    view.visible = reason_known || elapsed_ms >= kShowHeldAfterMs;
    view.has_fraction = progress.phase == Progress::kCreating && progress.total != 0;
    if (view.has_fraction) {
      view.fraction = std::min(1.0f, static_cast<float>(progress.done) / static_cast<float>(progress.total));
      view.count_text = fmt::format("{} of {}", progress.done, progress.total);
      view.time_left_text = TimeLeftText(progress);
    }
  } else {
    // Without a hold, either one has already come and gone or none came in time. Until one of
    // these is true the view is neither visible nor done, and the dialog keeps waiting.
    view.done = seen_held || elapsed_ms >= kGiveUpAfterMs;
  }
  return view;
}

// Must run after the view is computed, since it overrides it: with a hold of 3000 ms, a creation
// that finishes at 800 ms stays on screen until 3000. Zero or less changes nothing. A skip still
// closes the panel, because Draw tests that flag separately.
void ApplyScreenHold(PrecompileView& view, double elapsed_ms, double screen_hold_ms) {
  if (screen_hold_ms > 0.0 && elapsed_ms < screen_hold_ms) {
    view.visible = true;
    view.done = false;
  }
}

std::string TimeLeftText(const Progress& progress) {
  // Fewer than 20 finished pipelines give no estimate. The test also rules out a division by zero
  // below and an unsigned wrap in `total - done`.
  if (progress.phase != Progress::kCreating || progress.done < 20 || progress.total <= progress.done) return {};
  const double remaining =
      static_cast<double>(progress.total - progress.done) * (progress.elapsed_ms / static_cast<double>(progress.done));
  // Rounded up to steps of five seconds: 50 of 200 done in 10,000 ms leaves 150 at 200 ms each, so
  // 30,000 ms, 6 steps and "About 30 s left".
  const int64_t steps = static_cast<int64_t>(std::ceil(remaining / 5000.0));
  const int64_t seconds = std::max<int64_t>(5 * steps, 5);
  // Seconds are used up to 115; 24 steps are 120 s and read as 2 min, while 125 s round up to 3
  // min.
  if (steps > 23) return fmt::format("About {} min left", (seconds + 59) / 60);
  return fmt::format("About {} s left", seconds);
}

// Reports a press only after the button was seen released while the panel was visible, so a button
// held since before it appeared doesn't skip. Held, released, pressed, still held gives false,
// false, true, false.
bool PadSkipEdge(bool& latch, bool visible, uint16_t buttons) {
  if (!visible) {
    latch = false;
    return false;
  }
  if ((buttons & qel::hid::PadState::kButtonA) == 0) {
    latch = true;
    return false;
  }
  return std::exchange(latch, false);
}

bool CreationOverdue(const Progress& progress, double elapsed_ms) {
  return progress.phase == Progress::kIdle && progress.holding && elapsed_ms >= kOverdueAfterMs;
}

bool ShouldWriteWarmStamp(const Progress& progress, int32_t prepared_count) {
  // A finish with no pipelines is stamped only if none were prepared: 0 created with 40 prepared
  // gives no stamp, 0 with 0 does. Failed pipelines don't prevent it.
  return progress.phase == Progress::kFinished && (progress.total != 0 || prepared_count == 0);
}

std::string GetSettingText(std::string_view key) {
  qel::Expected<qel::SettingBase*> setting = qel::GetSettingsRegistry().Find(key);
  // An unknown key reads as empty text. The callers compare with "false", so a missing setting
  // counts as switched on.
  return setting && *setting ? (*setting)->GetText() : std::string();
}

PrecompileDialog::PrecompileDialog(qel::gpu::IGraphicsSystem& graphics, const PrecompileScreen& screen,
                                   std::atomic<uint8_t>* visible, int64_t start_ns, double screen_hold_ms,
                                   PrecompileClock clock)
    : graphics_(graphics),
      screen_(screen),
      visible_(visible),
      start_ns_(start_ns),
      screen_hold_ms_(screen_hold_ms),
      clock_(std::move(clock)) {}

bool PrecompileDialog::Draw(ImGuiIO& io) {
  const Progress progress = NormalisedProgress(graphics_.GetPipelinePrecompileProgress());
  // Remembered across frames, because the view must tell a hold that has ended from one that
  // hasn't begun.
  seen_held_ = seen_held_ || progress.holding;
  LaunchReason reason = screen_.launch_reason.load();
  // Until the watcher has classified the launch, it is treated like a warm one: the panel waits
  // for the delay and shows the general text.
  if (reason == kReasonUnknown) reason = 0;
  const double elapsed = ElapsedMs(clock_, start_ns_);
  PrecompileView view = ComputePrecompileView(progress, reason != 0, elapsed, seen_held_);
  ApplyScreenHold(view, elapsed, screen_hold_ms_);
  const DrawnFrame this_frame = BeginFrame(io);
  if (view.done || skip.load()) {
    // The watcher waits for this zero after it has handled the finish; without it the thread would
    // poll on until it is told to stop.
    visible_->exchange(0);
    return false;
  }
  visible_->exchange(view.visible ? 1 : 0);
  if (!view.visible) return true;
  if (!std::exchange(shown_logged_, true)) {
    QEL_LOG(g_launcher_log, qel::log::kInfo, "precompile: screen shown ({})", ReasonOrSlow(reason, "creation is slow"));
  }

  BeginLauncherPanel(io, "##precompile");
  DrawSectionHeading("Optimising shaders for your graphics card");
  DrawWrappedTextIfAny(ReasonOrSlow(reason, "This is taking longer than usual."));
  DrawWrappedTextIfAny(
      "Your graphics driver is preparing the game's shaders, so nothing pops in while you play. It only takes this "
      "long the first time, and after an update or a driver change.");
  ImGui::Spacing();
  ImGui::SetWindowFontScale(GetUiScale() * 1.4f);
  const ImVec2 size(-1.0f, 40.0f * GetUiScale());
  if (view.has_fraction) {
    const std::string overlay = fmt::format("{:.0f}%", view.fraction * 100.0f);
    shim::ProgressBar(view.fraction, size, overlay.c_str());
    LogLastItem("progress " + overlay);
  } else {
    // Dear ImGui takes a negative fraction as an indeterminate bar and animates it from the
    // changing time.
    shim::ProgressBar(-static_cast<float>(ImGui::GetTime()), size, "Preparing...");
    LogLastItem("progress Preparing...");
  }
  ImGui::SetWindowFontScale(GetBodyTextScale());
  if (view.has_fraction) {
    const char* separator = view.time_left_text.empty() ? "" : "  \u00b7  ";
    ImGui::TextDisabled("%s%s%s", view.count_text.c_str(), separator, view.time_left_text.c_str());
    LogLastItem(view.count_text + separator + view.time_left_text);
  }
  ImGui::Spacing();
  const bool button = Button("Skip (some objects may appear late)", true);
  ImGui::SetItemDefaultFocus();
  const bool enter = enter_this_frame && !latch_blocked;
  if (button || enter || shim::IsKeyPressed(shim::Key::kEscape, false) ||
      shim::IsKeyPressed(shim::Key::kGamepadFaceDown, true)) {
    // Only sets the flag and releases the hold; this frame is still drawn to its end so the panel
    // is closed properly, and the next Draw returns false.
    Skip(skip, graphics_, button ? "button" : "keyboard", progress);
  }
  EndLauncherPanel();
  return true;
}

std::unique_ptr<PrecompileScreen> StartPrecompileScreen(qel::app::App& app) {
  PrecompileHost host;
  host.graphics = &app.GetGraphics();
  host.input = &app.GetInput();
  host.ui = &app.GetUI();
  host.cache_folder = qel::GetPathSettings().cache_folder.GetResolved();
  return StartPrecompileScreenWith(host);
}

std::unique_ptr<PrecompileScreen> StartPrecompileScreenWith(const PrecompileHost& host) {
  auto screen = std::make_unique<PrecompileScreen>();
  // The dialog and the watcher get the same clock and start time, so their time limits are
  // measured from one point.
  const PrecompileClock clock = host.clock ? host.clock : PrecompileClock(SteadyNs);
  const int64_t start_ns = clock();
  qel::gpu::IGraphicsSystem& graphics = *host.graphics;
  if (!graphics.IsShaderStorageAvailable() || host.cache_folder.empty() ||
      GetSettingText("gpu.xenos.store_shaders") == "false") {
    QEL_LOG(g_launcher_log, qel::log::kInfo, "precompile: no pipeline storage for this launch, nothing to show");
    // The caller still gets a screen, without dialog or thread; ClosePrecompileScreen accepts it
    // like a full one.
    return screen;
  }
  const fs::path folder = JoinWidePath(host.cache_folder, "shaders");
  const fs::path warm_path = JoinWidePath(folder, "warm.toml");
  const PreparedSummary prepared = ReadPreparedSummary(JoinWidePath(folder, "prepared.toml"));

  WarmRecord current;
  const qel::gpu::DeviceInfo device = graphics.GetDeviceInfo();
  current.adapter = device.device_name;
  current.vendor_id = device.vendor_id;
  current.device_id = device.device_id;
  current.driver_version = device.driver_version;
  qel::gpu::GraphicsSettings& settings = graphics.GetSettings();
  current.resolution_scale =
      fmt::format("{}x{}", settings.resolution_scale_x.load(), settings.resolution_scale_y.load());
  current.native_2x_msaa = GetSettingText("gpu.xenos.native_2x_msaa") != "false";
  current.exe_version = BuiltInVersion().ToString();
  current.list_hash = prepared.list_hash;

  std::optional<WarmRecord> previous;
  std::error_code ec;
  // The error code overload keeps a failed query from throwing. A missing or unreadable record
  // leaves `previous` empty, which classifies as a first launch.
  if (fs::exists(fs::status(warm_path, ec))) {
    if (Result<WarmRecord> read = ReadWarmRecord(warm_path)) {
      previous = std::move(*read);
    } else {
      QEL_LOG(g_launcher_log, qel::log::kWarning, "precompile: {}", read.error());
    }
  }

  PrecompileDebugSettings& debug = PrecompileDebugSettings::Instance();
  // Created before the watcher, which needs the address of the dialog's skip flag.
  screen->dialog = std::make_unique<PrecompileDialog>(graphics, *screen, &screen->visible, start_ns,
                                                      debug.precompile_screen_hold_ms.Get(), clock);
  screen->listener_guard = host.ui->AddListener(static_cast<qel::ui::IUIEventListener&>(*screen->dialog));
  screen->dialog_guard = host.ui->AddDialog(static_cast<qel::ui::IDialog&>(*screen->dialog));

  auto watch = std::make_unique<PrecompileWatch>(PrecompileWatch{
      .graphics = &graphics,
      .input = host.input,
      .launch_reason = &screen->launch_reason,
      .visible = &screen->visible,
      .skip = &screen->dialog->skip,
      .sleep_lock = &screen->sleep_lock,
      .sleeper = &screen->sleeper,
      .start_ns = start_ns,
      .clock = clock,
      .current = current,
      .previous = previous,
      .warm_path = warm_path,
      .prepared_count = static_cast<int32_t>(prepared.pipelines_usable),
      .skip_after_ms = debug.precompile_skip_after_ms.Get(),
      .sleep_factor = host.sleep_factor,
  });
  try {
    // The body owns the watch; a thread that never starts frees it with the body.
    auto body = [watch = std::shared_ptr<PrecompileWatch>(std::move(watch))](std::stop_token stop) {
      PrecompileWatcher(stop, *watch);
    };
    screen->watcher = host.start_thread ? host.start_thread(std::move(body)) : std::jthread(std::move(body));
  } catch (const std::system_error& error) {
    // Launch on without the screen: it never holds the title itself.
    QEL_LOG(g_launcher_log, qel::log::kError, "precompile: the watcher couldn't start ({}); no screen this launch",
            error.what());
    // Both registrations refer to the dialog, so they are dropped before it is destroyed.
    screen->dialog_guard.Reset();
    screen->listener_guard.Reset();
    screen->dialog.reset();
  }
  return screen;
}

// Only asks the thread to stop and wakes it, without joining; it does nothing when no thread was
// started.
void StopPrecompileWatcher(PrecompileScreen& screen) {
  if (!screen.watcher.joinable()) return;
  screen.watcher.request_stop();
  // Taking the lock waits out a watcher between its check of the token and
  // its wait; one inside the wait wakes at the notify.
  { const std::lock_guard hold(screen.sleep_lock); }
  screen.sleeper.notify_all();
}

void ClosePrecompileScreen(std::unique_ptr<PrecompileScreen> screen) {
  if (!screen) return;
  if (screen->watcher.joinable()) {
    StopPrecompileWatcher(*screen);
    // The join must come first: until it returns, the watcher may still use the skip flag, the
    // mutex and the atomics that are destroyed below.
    screen->watcher.join();
  }
  screen->dialog_guard.Reset();
  screen->listener_guard.Reset();
  screen.reset();
}

}  // namespace corvale::launcher
