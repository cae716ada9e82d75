/*
 * Draws the preparation screen from the job's counters and turns button presses into flags. Draw
 * and the flag methods take the same lock, so a press is seen whole by whichever caller collects
 * it. Nothing here stops the job: the launch loop takes the requests and acts on them. After
 * Finish the next Draw returns false, and OnRemoved then marks the dialog closed for that loop.
 */
#include "launcher/shader_prep/screens/shader_prep_dialog.h"

#include <imgui.h>

#include <string>
#include <utility>

#include <fmt/format.h>

#include "launcher/dialogs/item_log.h"
#include "runtime/app/imgui_shim.h"

namespace corvale::launcher {

ShaderPrepDialog::ShaderPrepDialog(const ShaderPrepJob& job, int64_t started_at, Clock clock)
    : job_(&job), started_at_(started_at), clock_(clock), time_left_(std::move(clock)) {}

bool ShaderPrepDialog::Draw(ImGuiIO& io) {
  std::lock_guard lock(lock_);
  const DrawnFrame this_frame = BeginFrame(io);
  if (finished_) return false;
  BeginLauncherPanel(io, "##corvale_shaders");
  DrawSectionHeading("Preparing the graphics");
  DrawWrappedTextIfAny("The game was updated, so its shaders are being prepared again.");

  const uint64_t total = job_->Total();
  const uint64_t done = job_->Done();
  const float fraction =
      total == 0 ? 0.0f : static_cast<float>(static_cast<double>(done) / static_cast<double>(total));
  DrawLargeProgressBar(fraction, total != 0);  // moving while the work is not counted yet
  if (total != 0) {
    const std::string left = time_left_.Update(1, fraction);
    if (!left.empty()) {
      ImGui::TextDisabled("%s", left.c_str());
      LogLastItem(left);
    }
  }
  if (clock_() - started_at_ >= kSkipAfterNs) {
    ImGui::Spacing();
    DrawWrappedTextIfAny(
        "This is taking longer than it should. You can skip it: the game then prepares the graphics while you play, "
        "and tries again next time.");
    if (Button("Skip", true)) skip_requested_ = true;
  }
  ImGui::Spacing();
  ImGui::Separator();
  if (Button("Quit", true)) quit_requested_ = true;
  EndLauncherPanel();
  return true;
}

bool ShaderPrepDialog::TakeSkipRequest() {
  std::lock_guard lock(lock_);
  return std::exchange(skip_requested_, false);
}

bool ShaderPrepDialog::TakeQuitRequest() {
  std::lock_guard lock(lock_);
  return std::exchange(quit_requested_, false);
}

void ShaderPrepDialog::RecordChoiceForTesting(bool skip, bool quit) {
  std::lock_guard lock(lock_);
  // A choice already pending is kept, even when the new call passes false.
  skip_requested_ = skip_requested_ || skip;
  quit_requested_ = quit_requested_ || quit;
}

void ShaderPrepDialog::Finish() {
  std::lock_guard lock(lock_);
  finished_ = true;
}

}  // namespace corvale::launcher
