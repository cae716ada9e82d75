#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "runtime/app/app.h"
#include "runtime/kernel/title_runtime.h"
#include "runtime/ppc/image.h"

namespace qel::app {

// An application that runs a title: it launches the title over its guest
// image (LaunchTitle, which calls OnTitleLaunch), runs it, and hears of its
// end (OnTitleExit). By default the end of the title ends the run.
class TitleApp : public App {
 public:
  TitleApp(std::string_view name, const ppc::PPCImage& image);
  ~TitleApp() override;

  const ppc::PPCImage& GetImage() const { return image_; }

  // Creates the title's runtime (guest memory with the image bound, kernel)
  // and calls OnTitleLaunch with it. Needs a successful Init. A title
  // launched earlier is ended and released first.
  Expected<void> LaunchTitle();
  // The launched title's runtime, or null.
  kernel::TitleRuntime* GetTitleRuntime() { return runtime_.get(); }
  bool IsTitleRunning() const { return title_running_.load(std::memory_order_acquire); }

  // Ends the running title on the calling thread: OnTitleExit runs once per
  // launch, whichever thread gets here first.
  void EndTitle(kernel::TitleExitReason reason);

 protected:
  AppSysRequirements GetRequirements() const override;
  void OnRun() override;
  void ReportError(std::string_view message) override;
  platform::CrashReporterOptions GetCrashOptions() override;
  void OnStop() override;
  void OnRelease() override;
  virtual Expected<void> OnTitleLaunch(kernel::TitleRuntime& runtime);
  virtual void OnTitleExit(kernel::TitleExitReason reason);

 private:
  const ppc::PPCImage& image_;
  std::unique_ptr<kernel::TitleRuntime> runtime_;
  std::atomic<bool> title_running_{false};
};

}  // namespace qel::app
