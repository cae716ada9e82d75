/*
 * Runs an autoplay script on a thread of its own and connects its commands to the engine. Start
 * parses the script, ends an earlier run, installs the pad filter and log sink and then launches
 * the runner; Stop requests the end, joins the thread and removes the sink. Pad commands set
 * g_injected, which AutoplayPadFilter merges into the game's reads while counting them. Key and
 * mouse commands become events posted to the UI thread. Log lines reach WaitFor through WaitSink
 * and the ring, and StopRequest wakes the waits.
 */
#include "title/autoplay/harness.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/app/app.h"
#include "runtime/base/settings.h"
#include "title/autoplay/log_pattern.h"
#include "title/corvale_settings.h"

namespace corvale::autoplay {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kOwnPrefix = "autoplay:";
constexpr auto kPadReadPatience = std::chrono::seconds(10);
constexpr auto kPadReadPoll = std::chrono::milliseconds(2);

// Borrowed pointers, null until Init; users load them and do without the call when null.
std::atomic<qel::hid::IInputSystem*> g_input{nullptr};
std::atomic<qel::ui::IUISystem*> g_ui{nullptr};
std::mutex g_folder_lock;
std::filesystem::path g_screenshot_base;

std::atomic<qel::kernel::GuestMemory*> g_memory{nullptr};
std::atomic<bool> g_active{false};
// Keeps growing across runs, so a target makes sense only relative to an earlier PadReads().
std::atomic<uint64_t> g_pad_reads{0};
// The filter is added once and stays; between runs g_active makes it return at once.
bool g_filter_added = false;

std::mutex g_pad_lock;
PadState g_injected{};

// The ring of recent log lines. Nothing may log while holding g_log_lock:
// the sink takes it under the logger's own lock.
struct LogLine {
  uint64_t stamp = 0;
  std::string text;
};
std::mutex g_log_lock;
std::condition_variable g_log_changed;
std::deque<LogLine> g_ring;
// Highest stamp received so far. Lines with a stamp up to g_consumed no longer count for a wait.
uint64_t g_newest = 0;
uint64_t g_consumed = 0;

WaitSink g_sink;
// Declared after the ring, so that at exit the sink leaves the logger before
// the ring goes away.
std::mutex g_sink_lock;
std::unique_ptr<qel::log::LogSinkRegistration> g_sink_registration;

// The sleeps and pad-read polls of every backend.
std::mutex g_sleep_lock;
// Notified by a stop but not by pad reads, which is why WaitForPadReads has to poll.
std::condition_variable g_sleep_wake;

// The runner thread and its stop, which the thread shares: a runner that
// stops itself is detached and still reads it.
struct Runner {
  std::shared_ptr<StopRequest> stop = std::make_shared<StopRequest>();
  std::thread thread;
};
std::mutex g_runner_lock;
std::unique_ptr<Runner> g_runner;

// Moves the registration out under the lock and destroys it after the lock is released. A second
// call finds null and does nothing, which matters because both Quit and Stop call it.
void RemoveSink() {
  std::unique_ptr<qel::log::LogSinkRegistration> registration;
  {
    std::lock_guard lock(g_sink_lock);
    registration = std::move(g_sink_registration);
  }
}

void AddSink() {
  std::lock_guard lock(g_sink_lock);
  // The old registration goes first, so the sink is never in the logger twice and no line enters
  // the ring twice.
  g_sink_registration.reset();
  g_sink_registration.reset(new qel::log::LogSinkRegistration(qel::log::GetLogger().AddSink(g_sink)));
}

// now + ms, saturating at the clock's end; no wait for 0 or less.
Clock::time_point Deadline(Clock::time_point now, int64_t ms) {
  // Comparing with the room left before adding keeps a huge `ms` from overflowing the time point.
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
  if (ms >= room.count()) return Clock::time_point::max();
  return now + std::chrono::milliseconds(std::max<int64_t>(ms, 0));
}

void Post(const qel::ui::UIEvent& event) {
  if (qel::ui::IUISystem* ui = g_ui.load()) ui->PostToUIThread(InputEventTask{event});
}

// Whether a line after the consumed mark holds a match of `pattern`.
bool ScanRing(const LogPattern& pattern) {
  // The caller must hold g_log_lock. Only the first kWaitForSearchBytes of a line are searched,
  // which bounds the time spent under the lock.
  for (const LogLine& line : g_ring) {
    if (line.stamp <= g_consumed) continue;
    if (pattern.Search(std::string_view(line.text.data(), std::min(line.text.size(), kWaitForSearchBytes)))) {
      return true;
    }
  }
  return false;
}

void RunnerMain(const StopRequest& stop, const std::vector<Command>& commands) {
  EngineBackend backend(stop);
  const uint64_t result = RunScript(commands, backend);
  // The cast keeps the low 32 bits as the failure count; the stop and quit flags are tested on the
  // full value.
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: finished, {} failure(s){}", static_cast<uint32_t>(result),
          (result & kRunStopped) != 0 ? " (stopped)" : "");
  {
    // Clears the pad so that a script ending with a button held doesn't leave it pressed.
    std::lock_guard lock(g_pad_lock);
    g_injected = {};
  }
  // After quit the flag stays until Stop, so the events the script posted
  // are still delivered.
  if ((result & kRunQuit) == 0) g_active.store(false);
}

std::optional<std::string> ReadScript(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An empty file is treated like one that can't be read.
  if (in.bad() || text.empty()) return std::nullopt;
  return text;
}

}  // namespace

void Init(qel::hid::IInputSystem& input, qel::ui::IUISystem& ui, std::filesystem::path screenshot_base) {
  g_input.store(&input);
  g_ui.store(&ui);
  std::lock_guard lock(g_folder_lock);
  g_screenshot_base = std::move(screenshot_base);
}

// Script problems are logged and still return success, so a bad script doesn't keep the title from
// starting.
qel::Expected<void> Start(qel::kernel::TitleRuntime& runtime) {
  const std::string setting = GetSettings().autoplay.Get();
  if (setting.empty()) return {};
  const std::optional<std::string> text = ReadScript(setting);
  if (!text) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "autoplay: cannot read the script {}", setting);
    return {};
  }
  ParseResult parsed = ParseScript(*text);
  for (const std::string& error : parsed.errors) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "autoplay: {}: {}", setting, error);
  }
  // One bad line refuses the whole script, and an earlier run is then left as it was.
  if (!parsed.errors.empty()) {
    QEL_LOG(qel::log::Core(), qel::log::kError, "autoplay: not running {} ({} errors)", setting,
            parsed.errors.size());
    return {};
  }

  // Ends the previous run before its shared state is reused. It has to come before g_runner_lock
  // is taken below, because Stop locks that mutex itself.
  Stop();
  g_memory.store(&runtime.GetGuestMemory());
  InstallSwapSite();
  if (!g_filter_added) {
    AddPadFilter(&AutoplayPadFilter, true);
    g_filter_added = true;
  }
  AddSink();
  {
    std::lock_guard lock(g_log_lock);
    // Marks what is already in the ring as consumed, so the first wait_for can't match a line from
    // before this run.
    g_consumed = g_newest;
  }
  // Set before the thread exists: a very short script clears the flag at its end, and setting it
  // afterwards would leave it on.
  g_active.store(true);
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: running {} ({} commands)", setting, parsed.commands.size());
  std::lock_guard lock(g_runner_lock);
  // Kept only once its thread runs: a thread that can't start throws here.
  auto runner = std::make_unique<Runner>();
  // The thread owns its commands and a share of the stop, so neither depends on the Runner object
  // staying alive.
  runner->thread = std::thread([stop = runner->stop, commands = std::move(parsed.commands)] {
    RunnerMain(*stop, commands);
  });
  g_runner = std::move(runner);
  return {};
}

void Stop() {
  std::unique_ptr<Runner> runner;
  {
    std::lock_guard lock(g_runner_lock);
    // Taking the runner out under the lock gives it to one caller only, so two Stops can't join
    // the same thread; the join itself happens unlocked.
    runner = std::move(g_runner);
  }
  if (runner) {
    runner->stop->Request();
    // A thread can't join itself, so a Stop that arrives on the runner thread detaches it and lets
    // it run out.
    if (runner->thread.get_id() == std::this_thread::get_id()) {
      runner->thread.detach();
    } else {
      runner->thread.join();
    }
  }
  g_active.store(false);
  RemoveSink();
}

bool IsActive() { return g_active.load(); }

void AutoplayPadFilter(uint32_t user_index, PadState& state, bool& connected) {
  // Only the first user is driven, and reads count only while a script is active.
  if (user_index != 0 || !g_active.load()) return;
  g_pad_reads.fetch_add(1);
  PadState injected;
  {
    std::lock_guard lock(g_pad_lock);
    injected = g_injected;
  }
  // A neutral injected pad changes nothing, not even `connected`, so a real pad works as usual.
  if (injected == PadState{}) return;
  connected = true;
  // Buttons add up and the stronger trigger wins. A stick is replaced as a pair, so the direction
  // never mixes the script's x with the player's y.
  state.buttons = static_cast<uint16_t>(state.buttons | injected.buttons);
  state.left_trigger = std::max(state.left_trigger, injected.left_trigger);
  state.right_trigger = std::max(state.right_trigger, injected.right_trigger);
  if (injected.left_x != 0 || injected.left_y != 0) {
    state.left_x = injected.left_x;
    state.left_y = injected.left_y;
  }
  if (injected.right_x != 0 || injected.right_y != 0) {
    state.right_x = injected.right_x;
    state.right_y = injected.right_y;
  }
}

void WaitSink::Write(const qel::log::LogMessage& message) {
  // Autoplay's own lines are dropped, because the line announcing a wait_for contains its pattern
  // and could match itself.
  if (message.text.starts_with(kOwnPrefix)) return;
  {
    std::lock_guard lock(g_log_lock);
    // max keeps the mark from going back if a line arrives with an older stamp.
    g_newest = std::max(g_newest, message.stamp);
    g_ring.push_back({message.stamp, std::string(message.text)});
    if (g_ring.size() > kLogRingLines) g_ring.pop_front();
  }
  g_log_changed.notify_all();
}

void StopRequest::Request() {
  requested_.store(true, std::memory_order_release);
  // Taking each lock waits out a wait between its check of the flag and its
  // sleep; one already asleep wakes at the notify.
  { const std::lock_guard hold(g_log_lock); }
  g_log_changed.notify_all();
  { const std::lock_guard hold(g_sleep_lock); }
  g_sleep_wake.notify_all();
  WakeCapture();
}

void InputEventTask::operator()() const {
  // Checked when the UI thread runs the task, not when it was posted, so events left over after a
  // stop are dropped.
  if (!g_active.load()) return;
  if (qel::hid::IInputSystem* input = g_input.load()) input->HandleWindowInputEvent(event);
}

void EngineBackend::SetPad(const PadState& pad) {
  std::lock_guard lock(g_pad_lock);
  g_injected = pad;
}

uint64_t EngineBackend::PadReads() { return g_pad_reads.load(); }

// Returns false only for a stop. When the patience runs out it warns and returns true, so the
// script goes on.
bool EngineBackend::WaitForPadReads(uint64_t target) {
  if (g_pad_reads.load() >= target) return true;
  const Clock::time_point begun = Clock::now();
  std::unique_lock hold(g_sleep_lock);
  while (true) {
    if (stop_.Requested()) return false;
    if (Clock::now() - begun >= kPadReadPatience) {
      hold.unlock();  // the sleeps' lock is no logging's
      QEL_LOG(qel::log::Core(), qel::log::kWarning, "autoplay: the game did not read the pad for {} s",
              std::chrono::duration_cast<std::chrono::seconds>(kPadReadPatience).count());
      return true;
    }
    // Sleeps at most 2 ms at a time, as no pad read notifies, and then compares the count again.
    g_sleep_wake.wait_for(hold, kPadReadPoll, [this] { return stop_.Requested(); });
    if (g_pad_reads.load() >= target) return true;
  }
}

void EngineBackend::Key(const std::string& name, bool down) {
  qel::hid::IInputSystem* input = g_input.load();
  // Code 0 means the name is unknown, and a missing input system ends in the same warning.
  const uint16_t code = input ? input->GetKeyCode(name) : 0;
  if (code == 0) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "autoplay: unknown key '{}'", name);
    return;
  }
  qel::ui::UIEvent event;
  event.kind = down ? qel::ui::kUIKeyDown : qel::ui::kUIKeyUp;
  event.key = code;
  Post(event);
}

void EngineBackend::MouseMove(double dx, double dy) {
  qel::hid::IInputSystem* input = g_input.load();
  const qel::hid::PointerPosition at = input ? input->GetPointerPosition() : qel::hid::PointerPosition{};
  qel::ui::UIEvent event;
  event.kind = qel::ui::kUIMouseMove;
  // The event carries the new absolute position, the current one plus the offset, as well as the
  // offset itself.
  event.x = at.x + static_cast<float>(dx);
  event.y = at.y + static_cast<float>(dy);
  event.dx = static_cast<float>(dx);
  event.dy = static_cast<float>(dy);
  Post(event);
}

void EngineBackend::MouseButton(const std::string& name, bool down) {
  static constexpr std::string_view kNames[] = {"LMB", "RMB", "MMB", "Mouse4", "Mouse5"};
  const auto* found = std::find(std::begin(kNames), std::end(kNames), name);
  if (found == std::end(kNames)) return;
  qel::ui::UIEvent event;
  event.kind = down ? qel::ui::kUIMouseDown : qel::ui::kUIMouseUp;
  // The index in kNames is the button number: LMB is 0, MMB 2, Mouse5 4. Other names are ignored
  // without a message.
  event.button = static_cast<uint8_t>(found - std::begin(kNames));
  if (qel::hid::IInputSystem* input = g_input.load()) {
    const qel::hid::PointerPosition at = input->GetPointerPosition();
    event.x = at.x;
    event.y = at.y;
  }
  Post(event);
}

bool EngineBackend::Screenshot(const std::string& name) { return CaptureScreenshot(name, stop_); }

void EngineBackend::Marker(const std::string& text) {
  // Carries autoplay's own prefix, so a marker can't satisfy a wait_for.
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: MARKER {}", text);
}

bool EngineBackend::WaitFor(const std::string& regex, int64_t timeout_ms) {
  const std::expected<LogPattern, std::string> expression = LogPattern::Parse(regex);
  if (!expression) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "autoplay: bad regex '{}': {}", regex, expression.error());
    return false;
  }
  // Logged before g_log_lock is taken, since the sink needs that lock to handle the line.
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: wait_for '{}' ({} s)", regex,
          static_cast<double>(timeout_ms) / 1000.0);
  bool matched = false;
  {
    std::unique_lock lock(g_log_lock);
    const Clock::time_point deadline = Deadline(Clock::now(), timeout_ms);
    uint64_t seen = g_newest;
    // The first scan comes before any wait, so a line that arrived since the last wait matches at
    // once, even with a timeout of 0.
    matched = ScanRing(*expression);
    while (!matched && !stop_.Requested() && Clock::now() < deadline) {
      // `seen` was read under the same lock as the scan, so a line arriving in between can't be
      // missed; the lock is released only while waiting.
      g_log_changed.wait_until(lock, deadline, [&] { return g_newest != seen || stop_.Requested(); });
      seen = g_newest;
      matched = ScanRing(*expression);
    }
    // Consumes everything received, on a match and on a time-out alike. If the match had stamp 5
    // and the newest line has 8, the next wait looks only at stamps above 8.
    g_consumed = g_newest;
  }
  if (matched) QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: wait_for '{}' matched", regex);
  return matched;
}

// Returns false when a stop was requested, before or during the sleep. Zero or negative times
// don't sleep but still report a stop.
bool EngineBackend::Sleep(int64_t ms) {
  if (ms > 0 && !stop_.Requested()) {
    std::unique_lock hold(g_sleep_lock);
    g_sleep_wake.wait_until(hold, Deadline(Clock::now(), ms), [this] { return stop_.Requested(); });
  }
  return !stop_.Requested();
}

bool EngineBackend::StopRequested() { return stop_.Requested(); }

bool EngineBackend::SetSetting(const std::string& key, const std::string& value) {
  // The command line's layer: the script's value wins over the settings
  // file and is not written into it.
  qel::SettingsRegistry& registry = qel::GetSettingsRegistry();
  // The registry keeps texts of keys nobody declares for a later owner; a
  // script that names one has a typo.
  qel::Expected<void> set;
  if (qel::Expected<qel::SettingBase*> found = registry.Find(key); !found) {
    set = std::unexpected(found.error());
  } else {
    set = registry.SetText(qel::kLayerCommandLine, key, value);
  }
  // Both an undeclared key and a value the registry refuses end here, with the reason in the
  // warning.
  if (!set) {
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "autoplay: cannot set {} to '{}': {}", key, value,
            set.error().message);
    return false;
  }
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: set {} = {}", key, value);
  return true;
}

void EngineBackend::Quit() {
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "autoplay: quit");
  // Takes the sink out before the shutdown is requested, so later lines no longer reach the ring.
  // g_active stays set until Stop.
  RemoveSink();
  qel::app::RequestShutdown(0);
}

void EngineBackend::Report(const std::string& message) {
  QEL_LOG(qel::log::Core(), qel::log::kWarning, "autoplay: {}", message);
}

// Null before the first Start that gets past parsing. Stop doesn't clear it, so the pointer is
// good only as long as that runtime's memory exists.
qel::kernel::GuestMemory* GuestMemoryView() { return g_memory.load(); }

std::filesystem::path ScreenshotFolder() {
  // Init may replace the base on another thread, so the path is built under the lock and returned
  // by value. The folder isn't created here.
  std::lock_guard lock(g_folder_lock);
  return g_screenshot_base / "autoplay";
}

}  // namespace corvale::autoplay
