#pragma once

// The launcher's screen for what the updater says at start-up: the offer of
// a new version, download progress, a failed update, the question after a
// new version failed to start, and short notices. Its owner switches views
// and polls the player's answer from any thread; the UI thread draws it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "launcher/dialogs/latched_dialog.h"
#include "launcher/dialogs/progress_text.h"

namespace corvale::launcher {

enum class UpdateDialogView : int32_t {
  kOffer = 0,
  kProgress = 1,
  kFailure = 2,
  kFailedStart = 3,
  kMessage = 4,
};

// What the buttons store.
enum class UpdateChoice : int32_t {
  kNone = 0,
  kUpdate = 1,  // "Update" or "Open the download page"
  kLater = 2,
  kSkip = 3,    // "Skip this version"
  kGoBack = 4,
  kKeep = 5,
  kAcknowledge = 6,  // "Continue" or "OK"
};

class UpdateDialog final : public LatchedDialog {
 public:
  // Holds the dialog's lock for the whole draw.
  bool Draw(ImGuiIO& io) override;
  // The UI system has taken the dialog down.
  void OnRemoved() override;
  std::string_view GetName() const override { return "corvale_update"; }

  // Each setter switches to its view and replaces that view's texts; the
  // choice is left alone.
  void ShowOffer(std::string version, std::string notes, bool can_update);
  void ShowProgress(std::string status, uint64_t done_bytes, uint64_t total_bytes);
  void ShowFailure(std::string error);
  void ShowFailedStart(std::string previous_version, std::string version);
  void ShowMessage(std::string title, std::string message);
  // The last button pressed, once; kNone until the next press.
  UpdateChoice TakeChoice();
  // The next Draw returns false without drawing.
  void Close();
  // Set once the UI system has taken the dialog down; no lock.
  bool closed() const { return closed_.load(); }

 private:
  // One of the page's answers, as large as the main button of any other
  // page, its label in that button's type.
  bool AnswerButton(std::string_view label);
  void DrawOffer();
  void DrawProgress();
  void DrawFailure();
  void DrawFailedStart();
  void DrawMessage();
  void Choose(bool pressed, UpdateChoice choice);

  std::mutex lock_;
  UpdateDialogView view_ = UpdateDialogView::kMessage;
  UpdateChoice choice_ = UpdateChoice::kNone;
  std::string title_;
  std::string message_;
  std::string version_;
  std::string previous_version_;
  std::string notes_;
  std::string status_;
  std::string error_;
  bool can_update_ = true;
  uint64_t done_bytes_ = 0;
  uint64_t total_bytes_ = 0;
  TimeLeftTracker time_left_;
  bool close_requested_ = false;
  std::atomic<bool> closed_{false};
};

}  // namespace corvale::launcher
