#pragma once

// The screen of the shader preparation at start-up: why the player waits,
// the progress with a time-left estimate, Skip once it takes unusually long,
// and Quit. It only draws and records the player's choices; the start-up
// step acts on them.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "launcher/dialogs/latched_dialog.h"
#include "launcher/dialogs/progress_text.h"
#include "launcher/shader_prep/shader_prep_job.h"

namespace corvale::launcher {

class ShaderPrepDialog final : public LatchedDialog {
 public:
  // The monotonic clock in nanoseconds; tests give their own.
  using Clock = std::function<int64_t()>;
  // Skip shows from this long after the start on.
  static constexpr int64_t kSkipAfterNs = 10'000'000'000;

  ShaderPrepDialog(const ShaderPrepJob& job, int64_t started_at, Clock clock = MonotonicNs);

  // Holds the lock for the whole draw.
  bool Draw(ImGuiIO& io) override;
  void OnRemoved() override { closed_.exchange(true); }
  std::string_view GetName() const override { return "corvale_shaders"; }

  // Each gives its flag once, clearing it.
  bool TakeSkipRequest();
  bool TakeQuitRequest();
  // The next Draw returns false without drawing.
  void Finish();
  // For tests of the start-up step: records the presses the buttons record.
  void RecordChoiceForTesting(bool skip, bool quit);
  // The UI system has taken the dialog down; no lock.
  bool closed() const { return closed_.load(); }

 private:
  const ShaderPrepJob* job_;
  int64_t started_at_;
  Clock clock_;
  TimeLeftTracker time_left_;
  std::mutex lock_;
  bool skip_requested_ = false;
  bool quit_requested_ = false;
  bool finished_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace corvale::launcher
