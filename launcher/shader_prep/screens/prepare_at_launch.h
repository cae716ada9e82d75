#pragma once

// The shader preparation at launch: the plan of this launch, the job run
// before the title with its screen, and the log of its outcome.

#include <cstdint>
#include <functional>
#include <optional>

#include "launcher/install/install_record.h"
#include "launcher/shader_prep/prepare_lock.h"
#include "launcher/shader_prep/screens/shader_prep_dialog.h"
#include "launcher/shader_prep/shader_prep_job.h"
#include "launcher/shaders.h"
#include "runtime/app/app.h"
#include "title/window_placement.h"

namespace corvale::launcher {

// No plan unless this copy holds the preparation lock and the driver keeps
// shader storage; otherwise the plan of `record` for the program's version.
std::optional<ShaderPrepPlan> MakeShaderPrepPlan(const PrepareLockHandle& lock,
                                                 const std::optional<ShaderBackend>& backend,
                                                 const ShaderPaths& folders, const InstallRecord& record);

// Prepares the shader cache when it was prepared for something else, showing
// the preparation screen once the work takes longer than a second. False
// only when the player quit (or the application stopped running frames);
// true otherwise, also after a skip.
bool PrepareShadersAtLaunch(qel::app::App& app, LauncherWindow& window, const ShaderPrepPlan& plan);

// What PrepareShadersAtLaunch needs of the application, the window and the clock.
struct LaunchPrepHost {
  qel::ui::IUISystem* ui = nullptr;
  // One application frame; false when the application is to end.
  std::function<bool(ShaderPrepDialog&)> run_frame;
  // Makes the window ready for a launcher screen.
  std::function<void()> claim_window;
  ShaderPrepDialog::Clock clock;
};
bool PrepareShadersAtLaunchWith(const LaunchPrepHost& host, const ShaderPrepPlan& plan);

// The notes, a failure and the summary line of a finished preparation.
void LogShaderPrepResult(const ShaderPrepResult& result);

}  // namespace corvale::launcher
