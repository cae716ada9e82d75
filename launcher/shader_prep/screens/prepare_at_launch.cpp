/*
 * Runs the shader preparation before the title starts and keeps the application alive meanwhile.
 * The work happens on the job's own thread, while the calling thread loops over application
 * frames, polls the job and picks up the player's choices from the dialog. The dialog listens from
 * the beginning but is shown once the wait passes a second, so a short preparation never claims
 * the window. The loop ends when the job finishes, the player skips, or the player quits or frames
 * stop.
 */
#include "launcher/shader_prep/screens/prepare_at_launch.h"

#include <string_view>

#include "launcher/log.h"
#include "launcher/updater/version.h"
#include "runtime/app/unique_guard.h"

namespace corvale::launcher {

namespace {

constexpr int64_t kShowAfterNs = 1'000'000'000;
// Bounds the wait for the dialog's removal, so that a screen that is never taken down can't hold
// up the launch.
constexpr int kMostClosingFrames = 100;

}  // namespace

std::optional<ShaderPrepPlan> MakeShaderPrepPlan(const PrepareLockHandle& lock,
                                                 const std::optional<ShaderBackend>& backend,
                                                 const ShaderPaths& folders, const InstallRecord& record) {
  if (lock == kNoPrepareLock || !backend) return std::nullopt;
  ShaderPrepPlan plan;
  plan.data_dir = folders.source;
  plan.cache_dir = folders.cache;
  plan.source_kind = record.kind;
  plan.game_path = record.game_path;
  plan.game_manifest = record.manifest_id;
  plan.backend = *backend;
  // The version goes into the record that is compared with the one left by the last preparation.
  plan.exe_version = BuiltInVersion().ToString();
  return plan;
}

bool PrepareShadersAtLaunch(qel::app::App& app, LauncherWindow& window, const ShaderPrepPlan& plan) {
  return PrepareShadersAtLaunchWith(LaunchPrepHost{.ui = &app.GetUI(),
                                                   .run_frame = [&app](ShaderPrepDialog&) { return app.RunFrame(); },
                                                   .claim_window = [&window] { window.TakeOver(); },
                                                   .clock = MonotonicNs},
                                    plan);
}

bool PrepareShadersAtLaunchWith(const LaunchPrepHost& host, const ShaderPrepPlan& plan) {
  if (!ShaderPreparationNeeded(plan)) return true;
  QEL_LOG(g_launcher_log, qel::log::kInfo,
          "launcher: shaders: the cache was prepared for another version; preparing it");
  ShaderPrepJob job(plan);
  job.Start();
  // Declared after the job, which it points to, and before the two guards, which refer to it.
  ShaderPrepDialog dialog(job, host.clock(), host.clock);
  qel::UniqueGuard listener = host.ui->AddListener(static_cast<qel::ui::IUIEventListener&>(dialog));
  qel::UniqueGuard shown_guard;
  bool shown = false;
  const int64_t t0 = host.clock();
  bool result = true;
  while (true) {
    // Tested before a frame runs, so a job that is already done costs none.
    if (job.IsFinished()) break;
    if (!host.run_frame(dialog) || dialog.TakeQuitRequest()) {
      result = false;
      break;
    }
    if (!shown && host.clock() - t0 >= kShowAfterNs) {
      host.claim_window();
      shown_guard = host.ui->AddDialog(static_cast<qel::ui::IDialog&>(dialog));
      shown = true;
    }
    if (dialog.TakeSkipRequest()) break;
  }
  // Asked again because the job may finish during the very frame in which the player skips or
  // quits; its real outcome is then logged.
  if (job.IsFinished()) {
    LogShaderPrepResult(job.Result());
  } else {
    // Cancelling doesn't wait: the thread shares ownership of its state and may outlive this
    // function.
    job.Cancel();
    QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: shaders: skipped; preparing again next start");
  }
  dialog.Finish();
  // After a quit no more frames are run; a dialog that was never shown has nothing to close.
  if (result && shown) {
    for (int frame = 0; frame < kMostClosingFrames && !dialog.closed(); ++frame) {
      if (!host.run_frame(dialog)) break;
    }
  }
  shown_guard.Reset();
  listener.Reset();
  return result;
}

void LogShaderPrepResult(const ShaderPrepResult& result) {
  for (const std::string& note : result.notes) QEL_LOG(g_launcher_log, qel::log::kInfo, "launcher: {}", note);
  if (result.state == ShaderPrepState::kFailed) {
    QEL_LOG(g_launcher_log, qel::log::kWarning, "launcher: shaders: preparing failed: {}", result.message);
  }
  const std::string_view word = result.state == ShaderPrepState::kPrepared  ? "prepared"
                                : result.state == ShaderPrepState::kSkipped ? "skipped"
                                                                            : "not prepared";
  QEL_LOG(g_launcher_log, qel::log::kInfo,
          "launcher: shaders: {} ({} rebuilt, {} dropped, {} lists merged, {} refused, {} pipelines added)", word,
          result.rebuilt, result.dropped, result.lists_merged, result.lists_refused, result.pipelines_added);
}

}  // namespace corvale::launcher
