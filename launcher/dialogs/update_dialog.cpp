/*
 * Keeps one set of texts, counts and a current view under a mutex, and draws whichever view is
 * current on each frame. The owner's setters fill in a view's fields and switch to it; Draw takes
 * the same lock, picks the matching page and stores a pressed button in `choice_`, which the owner
 * polls with TakeChoice. Closing takes two steps: Close raises a flag that makes the next Draw
 * return false, and OnRemoved then sets the atomic that closed() reads.
 */
#include "launcher/dialogs/update_dialog.h"

#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "launcher/dialogs/item_log.h"
#include "launcher/updater/version.h"
#include "runtime/app/imgui_shim.h"

namespace corvale::launcher {

namespace shim = qel::ui::imgui_shim;

namespace {

// A line drawn as it is read, in the disabled text colour when `disabled`.
void Line(const std::string& text, bool disabled) {
  // The push and the pop below test the same flag, so ImGui's style stack stays balanced.
  if (disabled) ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  DrawTextAsRead(text, text);
  if (disabled) ImGui::PopStyleColor();
}

void DisabledLine(const std::string& text) { Line(text, true); }

}  // namespace

bool UpdateDialog::Draw(ImGuiIO& io) {
  std::lock_guard lock(lock_);
  // The mutex isn't recursive, so nothing called from here may use a setter, TakeChoice or Close;
  // the page methods and Choose touch the fields without locking again.
  const DrawnFrame this_frame = BeginFrame(io);
  // Leaves before the panel is begun, so there is no EndLauncherPanel to match.
  if (close_requested_) return false;
  BeginLauncherPanel(io, "##corvale_update");
  switch (view_) {
    case UpdateDialogView::kOffer:
      DrawOffer();
      break;
    case UpdateDialogView::kProgress:
      DrawProgress();
      break;
    case UpdateDialogView::kFailure:
      DrawFailure();
      break;
    case UpdateDialogView::kFailedStart:
      DrawFailedStart();
      break;
    case UpdateDialogView::kMessage:
      DrawMessage();
      break;
  }
  EndLauncherPanel();
  return true;
}

void UpdateDialog::OnRemoved() { closed_.store(true); }

bool UpdateDialog::AnswerButton(std::string_view label) {
  const float scale = GetUiScale();
  const std::string text = LabelAsRead(label);
  // Set ahead of the measuring and the button, so that both work in the larger type; the body
  // scale is put back below for whatever text follows.
  ImGui::SetWindowFontScale(1.4f * scale);
  const float width = MainButtonWidth(text);
  // Has to come before the button is placed: a row that has run out of width continues on the next
  // line.
  KeepInsideTheColumn(width);
  const bool pressed = ImGui::Button(text.c_str(), ImVec2(width, 52.0f * scale));
  // Refers to ImGui's last item, so no other item may come between the button and this call.
  LogLastItem(label);
  ImGui::SetWindowFontScale(GetBodyTextScale());
  return TakeLatchedClick(pressed, false);
}

// Runs for each button on every frame, so an unpressed one must leave the stored choice alone. A
// second press before a poll replaces the first: "Go back" and then "Keep" yields kKeep.
void UpdateDialog::Choose(bool pressed, UpdateChoice choice) {
  if (pressed) choice_ = choice;
}

// Button labels carry fixed ids after "###", so that texts from records and
// the feed never make the ids (and two buttons never share one).
void UpdateDialog::DrawOffer() {
  DrawSectionHeading(fmt::format("Version {} is available", version_));
  Line(fmt::format("You have version {}.", BuiltInVersion().ToString()), false);
  if (!notes_.empty()) {
    ImGui::Spacing();
    DisabledLine("What's new");
    // At most 40% of the window's height, so that the page's answers stand
    // in the smallest window too; its own scroll bar shows the rest.
    const float notes_height = std::min(220.0f * GetUiScale(), 0.4f * ImGui::GetIO().DisplaySize.y);
    // At UI scale 1 in a window 480 high, the height is min(220, 192) = 192. EndChild is called
    // whatever BeginChild returns, as ImGui requires.
    shim::BeginChild("##notes", ImVec2(0.0f, notes_height), shim::kChildFlagsBorder, 0);
    DrawWrappedTextIfAny(notes_);  // the feed's notes, as they are
    shim::EndChild();
  }
  DrawWrappedTextIfAny(can_update_ ? "Updating downloads the new version, then restarts the game. Your saves, "
                                     "settings and game files are not touched."
                                   : "This copy is installed somewhere the game can't write to, so the download "
                                     "page will open instead.");
  ImGui::Spacing();
  // Both labels share one id and one choice; the owner, who passed `can_update`, has to tell the
  // two cases apart.
  Choose(AnswerButton(can_update_ ? "Update###update" : "Open the download page###update"), UpdateChoice::kUpdate);
  ImGui::SameLine(0.0f, -1.0f);
  Choose(AnswerButton("Later###later"), UpdateChoice::kLater);
  ImGui::SameLine(0.0f, -1.0f);
  Choose(AnswerButton("Skip this version###skip"), UpdateChoice::kSkip);
}

void UpdateDialog::DrawProgress() {
  DrawSectionHeading("Updating");
  float fraction = 0.0f;
  std::string overlay;
  // A total of 0 means the size isn't known, which also keeps the division from zero. With 50 of
  // 200 bytes the fraction is 0.25 and the overlay "25%".
  if (total_bytes_ > 0) {
    fraction = static_cast<float>(static_cast<double>(done_bytes_) / static_cast<double>(total_bytes_));
    overlay = fmt::format("{:.0f}%", 100.0f * fraction);
  } else {
    fraction = -static_cast<float>(ImGui::GetTime());  // the moving bar while the size is open
  }
  // An empty overlay is passed as "", not null, since ImGui writes its own percentage for null.
  shim::ProgressBar(fraction, ImVec2(-1.0f, 28.0f * GetUiScale()), overlay.c_str());
  LogLastItem("progress " + overlay);
  DrawWrappedTextIfAny(status_);
  if (total_bytes_ > 0) {
    DisabledLine(fmt::format("{} of {}", FormatMegabytes(done_bytes_), FormatMegabytes(total_bytes_)));
    // An empty result means there is no estimate yet, and the line is left out.
    const std::string left = time_left_.Update(1, fraction);
    if (!left.empty()) DisabledLine(left);
  }
  // No buttons: a download is only stopped by closing the program.
}

void UpdateDialog::DrawFailure() {
  DrawSectionHeading("The update didn't work");
  DrawWarningTextIfAny(error_);
  DrawWrappedTextIfAny("Nothing was changed. The game will start with your current version.");
  Choose(AnswerButton("Continue###continue"), UpdateChoice::kAcknowledge);
}

void UpdateDialog::DrawFailedStart() {
  DrawSectionHeading(fmt::format("Version {} didn't start properly", version_));
  DrawWrappedTextIfAny(fmt::format(
      "It failed to start more than once since it was installed. You can go back to version {}, which you were "
      "using before. Saves and settings are kept either way.",
      previous_version_));
  Choose(AnswerButton(fmt::format("Go back to {}###go_back", previous_version_)), UpdateChoice::kGoBack);
  ImGui::SameLine(0.0f, -1.0f);
  Choose(AnswerButton(fmt::format("Keep {}###keep", version_)), UpdateChoice::kKeep);
}

void UpdateDialog::DrawMessage() {
  DrawSectionHeading(title_);
  DrawWrappedTextIfAny(message_);
  Choose(AnswerButton("OK###ok"), UpdateChoice::kAcknowledge);
}

void UpdateDialog::ShowOffer(std::string version, std::string notes, bool can_update) {
  std::lock_guard lock(lock_);
  view_ = UpdateDialogView::kOffer;
  version_ = std::move(version);
  notes_ = std::move(notes);
  can_update_ = can_update;
}

void UpdateDialog::ShowProgress(std::string status, uint64_t done_bytes, uint64_t total_bytes) {
  std::lock_guard lock(lock_);
  view_ = UpdateDialogView::kProgress;
  status_ = std::move(status);
  done_bytes_ = done_bytes;
  total_bytes_ = total_bytes;
}

void UpdateDialog::ShowFailure(std::string error) {
  std::lock_guard lock(lock_);
  view_ = UpdateDialogView::kFailure;
  error_ = std::move(error);
}

void UpdateDialog::ShowFailedStart(std::string previous_version, std::string version) {
  std::lock_guard lock(lock_);
  view_ = UpdateDialogView::kFailedStart;
  previous_version_ = std::move(previous_version);
  // The offer page reads this same field, so the two views overwrite each other's version.
  version_ = std::move(version);
}

// These two fields are also what shows before any setter is called: an empty heading and an OK
// button.
void UpdateDialog::ShowMessage(std::string title, std::string message) {
  std::lock_guard lock(lock_);
  view_ = UpdateDialogView::kMessage;
  title_ = std::move(title);
  message_ = std::move(message);
}

UpdateChoice UpdateDialog::TakeChoice() {
  std::lock_guard lock(lock_);
  // Reading and resetting under one lock means a press is neither reported twice nor lost between
  // the two.
  return std::exchange(choice_, UpdateChoice::kNone);
}

void UpdateDialog::Close() {
  std::lock_guard lock(lock_);
  // Nothing clears this flag, so a later setter doesn't bring the dialog back.
  close_requested_ = true;
}

}  // namespace corvale::launcher
