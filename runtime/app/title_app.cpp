/*
 * Drives one title at a time over a guest image: LaunchTitle builds the runtime and marks the
 * title as running, OnRun has no code to start and ends it, and EndTitle reports the end through
 * OnTitleExit, which asks for shutdown. The flag title_running_ joins them: OnRun, OnStop and a
 * new launch may each call EndTitle, and the end is still reported once.
 */
#include "runtime/app/title_app.h"

#include "runtime/base/log.h"

namespace qel::app {

TitleApp::TitleApp(std::string_view name, const ppc::PPCImage& image) : App(name), image_(image) {}

TitleApp::~TitleApp() = default;

AppSysRequirements TitleApp::GetRequirements() const { return {.graphics = true, .input = true, .audio = true}; }

Expected<void> TitleApp::LaunchTitle() {
  if (!IsInitialized()) return MakeError(kErrorFailed, fmt::format("app: {} is not initialised", GetName()));
  if (runtime_) {
    EndTitle(kernel::TitleExitReason::kTerminated);
    runtime_.reset();
  }
  kernel::TitleRuntime::Config config;
  config.graphics_driver = GetGraphicsDriver();
  auto runtime = kernel::TitleRuntime::Create(image_, config);
  if (!runtime) return std::unexpected(std::move(runtime.error()));
  runtime_ = std::move(*runtime);
  if (Expected<void> launched = OnTitleLaunch(*runtime_); !launched) return launched;
  // Set last, once OnTitleLaunch has succeeded. After a failed launch runtime_ stays set, but the
  // title does not count as running, so EndTitle does nothing.
  title_running_.store(true, std::memory_order_release);
  return {};
}

Expected<void> TitleApp::OnTitleLaunch(kernel::TitleRuntime&) { return InjectedFailure(BaseOperation::kTitleLaunch); }

void TitleApp::OnRun() {
  if (!IsTitleRunning()) return;
  // This runtime does not load the player's title executable, so the title
  // has no code to start: it ends at once.
  QEL_LOG(log::Core(), log::kInfo, "app: {}: no title code to run; the title ends", GetName());
  EndTitle(kernel::TitleExitReason::kExited);
}

void TitleApp::EndTitle(kernel::TitleExitReason reason) {
  // Tests and clears the flag in one step, so of two threads that arrive together one reads true
  // and goes on.
  if (!title_running_.exchange(false, std::memory_order_acq_rel)) return;
  OnTitleExit(reason);
}

void TitleApp::OnTitleExit(kernel::TitleExitReason reason) {
  QEL_LOG(log::Core(), log::kInfo, "app: {}: the title ended (reason {})", GetName(), static_cast<uint32_t>(reason));
  RequestShutdown(0);
}

void TitleApp::ReportError(std::string_view message) {
  QEL_LOG(log::Core(), log::kError, "app: {}: {}", GetName(), message);
}

platform::CrashReporterOptions TitleApp::GetCrashOptions() { return {.enabled = false, .product = GetName()}; }

void TitleApp::OnStop() { EndTitle(kernel::TitleExitReason::kTerminated); }

void TitleApp::OnRelease() {
  runtime_.reset();
  App::OnRelease();
}

}  // namespace qel::app
