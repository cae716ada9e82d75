#pragma once

// Key capture for the Key bindings page: the model asks for a key, the UI
// thread starts a capture of the input system, a watcher thread keeps it
// polled, and the key's name (or none) goes back to the model.

#include <optional>
#include <string>

#include "title/settings_menu/settings_menu.h"

namespace corvale::settings_menu {

// How long a capture waits for a key, in seconds.
inline constexpr double kCaptureLimitSeconds = 10.0;

// The model entered its capture: posts BeginCapture and starts the watcher
// (one at most). A watcher that cannot start is logged and the capture ends
// without a name. Menu lock held.
void StartCapture();
// On the UI thread; takes the menu lock.
void BeginCapture();
// The watcher thread: every 50 ms posts a locked PollCapture to the UI
// thread, until the menu closes or the model stops capturing.
void CaptureThreadMain();
// Menu lock held: polls the running capture and finishes it with the key's
// name, or without one on a cancel, an input that cannot be bound or the
// time limit. A model that left its capture by itself drops the capture.
void PollCapture();

// For tests: how the watcher is started (null: a detached std::thread);
// returns the one before. It may throw std::system_error.
using WatcherStarter = void (*)(void (*main)());
WatcherStarter SetWatcherStarterForTesting(WatcherStarter starter);

}  // namespace corvale::settings_menu
