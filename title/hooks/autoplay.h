#pragma once

// The autoplay test harness. A least form: at launch it reads the script that
// corvale.autoplay names, counts its commands (every line that is neither
// blank nor a '#' comment), puts its pad filter at the front of the chain and
// starts a runner thread; the runner runs no commands yet and waits to be
// stopped.

#include <cstdint>
#include <filesystem>

#include "runtime/app/systems.h"
#include "runtime/app/ui_system.h"
#include "runtime/base/error.h"
#include "runtime/kernel/title_runtime.h"

namespace corvale::autoplay {

// Keeps both systems and the application's log folder (screenshots go to its
// "autoplay" subfolder), replacing any earlier ones.
void Init(qel::hid::IInputSystem& input, qel::ui::IUISystem& ui, std::filesystem::path log_folder);
// Starts the script that corvale.autoplay names, if any. Succeeds on every
// path; problems are logged and leave the harness off.
qel::Expected<void> OnTitleLaunch(qel::kernel::TitleRuntime& runtime);
// Stops a running script and waits for its runner to end (on the runner
// itself: releases it without waiting). Nothing to do when none runs.
void Stop();
bool IsRunning();

}  // namespace corvale::autoplay
