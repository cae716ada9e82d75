#pragma once

// The autoplay harness in the running program: at title launch it runs the
// script that corvale.autoplay names on a worker thread, feeding a virtual
// pad to the title through the pad-filter chain, keyboard and mouse events
// through the UI thread into the input system, watching the log for
// wait_for, changing settings, taking screenshots and quitting.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/error.h"
#include "runtime/base/log.h"
#include "runtime/kernel/title_runtime.h"
#include "title/autoplay/runner.h"
#include "title/hooks/pad_filters.h"

namespace corvale::autoplay {

// Keeps both systems and the base folder of screenshots (they go to its
// "autoplay" subfolder), replacing any earlier ones.
void Init(qel::hid::IInputSystem& input, qel::ui::IUISystem& ui, std::filesystem::path screenshot_base);
// Starts the script that corvale.autoplay names, if any. Always succeeds: an
// unreadable script or one with errors is logged and leaves the harness off.
qel::Expected<void> Start(qel::kernel::TitleRuntime& runtime);
// Stops the runner (joined unless this is the runner itself), clears the
// active flag and removes the log sink. Safe to call at any time, twice too.
void Stop();
// The harness runs a script (and stays so after its quit, until Stop).
bool IsActive();

// The pad filter: counts the title's reads of user 0 while active and merges
// the injected pad into them.
void AutoplayPadFilter(uint32_t user_index, PadState& state, bool& connected);

// The log sink that feeds wait_for: it keeps the latest lines that are not
// the harness's own.
class WaitSink final : public qel::log::ILogSink {
 public:
  void Write(const qel::log::LogMessage& message) override;
  void Flush() override {}
};

// Only the first bytes of a log line are searched: the standard library's
// regular expressions recurse per character.
inline constexpr size_t kWaitForSearchBytes = 4096;
inline constexpr size_t kLogRingLines = 1024;

// A stop request for the backends' waits. Request sets the flag, then takes
// the lock of each kind of wait the harness has and notifies it; every wait
// checks the flag under its lock, so none sleeps past the request. (A wait on
// a stop token would register a stop callback, whose teardown in some
// standard libraries can lose its wake-up and leave the stopper waiting for
// good.)
class StopRequest {
 public:
  void Request();
  bool Requested() const { return requested_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> requested_{false};
};

// The Backend of the running program. Its waits end early when `stop` is
// requested; `stop` outlives the backend.
class EngineBackend final : public Backend {
 public:
  explicit EngineBackend(const StopRequest& stop) : stop_(stop) {}

  void SetPad(const PadState& pad) override;
  uint64_t PadReads() override;
  bool WaitForPadReads(uint64_t target) override;
  void Key(const std::string& name, bool down) override;
  void MouseMove(double dx, double dy) override;
  void MouseButton(const std::string& name, bool down) override;
  bool Screenshot(const std::string& name) override;
  void Marker(const std::string& text) override;
  bool WaitFor(const std::string& regex, int64_t timeout_ms) override;
  bool Sleep(int64_t ms) override;
  bool StopRequested() override;
  bool SetSetting(const std::string& key, const std::string& value) override;
  void Quit() override;
  void Report(const std::string& message) override;

 private:
  const StopRequest& stop_;
};

// One input event on its way to the UI thread: run there, it hands the
// event to the input system's window entry unless the harness went inactive.
struct InputEventTask {
  qel::ui::UIEvent event;
  void operator()() const;
};

// The swap hook: `r4` holds the guest address of the front buffer's texture
// fetch constant. Serves a waiting screenshot request on its fourth swap.
void OnSwap(const uint64_t* r4);
// Makes OnSwap the routine of the graphics library's swap site (guest/kit's
// hook sites), which hands it the slot of r4.
void InstallSwapSite();

// For the screenshot capture: the title's guest memory while active (null
// before the first start), and where screenshots go.
qel::kernel::GuestMemory* GuestMemoryView();
std::filesystem::path ScreenshotFolder();
// Asks the swap hook for a picture and writes it as <name>.png.
bool CaptureScreenshot(const std::string& name, const StopRequest& stop);
// Wakes a capture's wait, to check its stop request again.
void WakeCapture();

}  // namespace corvale::autoplay
