/*
 * Runs a key capture across two threads: a watcher thread that only keeps time, and the UI thread,
 * where the capture is begun and polled. StartCapture posts BeginCapture and starts the watcher,
 * which posts PollCapture until the model leaves kCapturing or the menu closes. Finish is the
 * common way out, and hands the name or its absence to the model. The capture and the model are
 * touched under the menu lock.
 */
#include "title/settings_menu/capture.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "runtime/base/log.h"
#include "title/hooks/monotonic_clock.h"
#include "title/settings_menu/saving.h"

namespace corvale::settings_menu {
namespace {

std::atomic<WatcherStarter> g_starter{nullptr};

constexpr auto kWatchInterval = std::chrono::milliseconds(50);
// What the menu asks of the input system's capture: the cancel gesture's
// hold time in milliseconds and the pad buttons that end it (A and B).
constexpr qel::hid::InputCaptureOptions kCaptureOptions{800, 0x3000};

// Called with the menu lock held. The capture is dropped first, so none is left running when the
// result is carried out.
void Finish(MenuState& state, std::optional<std::string> name) {
  state.capture.reset();
  const ActionResult result = state.model.FinishCapture(name ? std::optional<std::string_view>(*name) : std::nullopt);
  CarryOut(result, name ? "capture" : "capture canceled");
}

}  // namespace

void StartCapture() {
  MenuState& state = GetMenuState();
  qel::ui::IUISystem* ui = state.ui.load();
  if (!ui) return;
  ui->PostToUIThread(&BeginCapture);
  // A watcher still running from an earlier capture serves this one too, so a second is not
  // started.
  if (state.capture_thread_running.exchange(true)) return;
  try {
    if (const WatcherStarter starter = g_starter.load()) {
      starter(&CaptureThreadMain);
    } else {
      std::thread(&CaptureThreadMain).detach();
    }
  } catch (const std::system_error& error) {
    // The flag is cleared, or later captures would find it set and go without a watcher. Finish
    // then takes the model out of kCapturing, so the BeginCapture already posted does nothing.
    state.capture_thread_running.store(false);
    QEL_LOG(qel::log::Core(), qel::log::kWarning, "settings_menu: cannot start the key capture ({}); canceled",
            error.what());
    Finish(state, std::nullopt);
  }
}

void BeginCapture() {
  MenuState& state = GetMenuState();
  std::lock_guard lock(state.lock);
  qel::hid::IInputSystem* input = state.input.load();
  // The player may have backed out between the post and this call, so the mode is tested again
  // under the lock.
  if (state.model.GetMode() != MenuMode::kCapturing || !input) return;
  state.capture.reset();
  state.capture = input->BeginInputCapture(kCaptureOptions);
  if (!state.capture) return Finish(state, std::nullopt);
  state.capture->Start();
  state.capture_start = MenuClock();
  QEL_LOG(qel::log::Core(), qel::log::kInfo, "settings_menu: capture started");
}

void CaptureThreadMain() {
  MenuState& state = GetMenuState();
  while (state.capture_thread_running.load()) {
    std::this_thread::sleep_for(kWatchInterval);
    if (!state.open.load()) break;
    if (qel::ui::IUISystem* ui = state.ui.load()) {
      ui->PostToUIThread([] {
        MenuState& posted = GetMenuState();
        std::lock_guard lock(posted.lock);
        PollCapture();
      });
    }
    std::lock_guard lock(state.lock);
    // Tested after the post, so a capture that has ended may get one more PollCapture, which finds
    // nothing to do.
    if (state.model.GetMode() != MenuMode::kCapturing) break;
  }
  state.capture_thread_running.store(false);
}

void PollCapture() {
  MenuState& state = GetMenuState();
  if (!state.capture) return;
  // Back during a capture has already returned the model to browsing; Finish would have nothing to
  // tell it.
  if (state.model.GetMode() != MenuMode::kCapturing) {
    state.capture.reset();
    return;
  }
  const std::optional<qel::hid::CapturedInput> input = state.capture->Poll(MonotonicNs());
  std::optional<std::string> name;
  if (input) {
    qel::hid::IInputSystem* system = state.input.load();
    // Other kinds of input, such as a pad button, leave the name empty and so end the capture as
    // canceled.
    if (system && (input->kind == qel::hid::BindingInput::kKindKey || input->kind == qel::hid::BindingInput::kKindWheel)) {
      name = system->GetCapturedInputName(*input);
    }
  } else if (!state.capture->HasEnded() && MenuClock() - state.capture_start <= kCaptureLimitSeconds) {
    return;
  }
  Finish(state, std::move(name));
}

WatcherStarter SetWatcherStarterForTesting(WatcherStarter starter) { return g_starter.exchange(starter); }

}  // namespace corvale::settings_menu
