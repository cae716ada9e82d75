#include "launcher/wizard/wizard_dialog.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/dialogs/item_log.h"
#include "launcher/log.h"
#include "launcher/sources/drives.h"
#include "launcher/wizard/typed_path.h"
#include "launcher/wizard/wizard_text.h"

namespace corvale::launcher {

namespace {

// ImGui's word of a typed-path field's new length: the field's text (its
// user data) takes it, and lends ImGui its storage, grown where it must be.
int FollowTheText(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    std::string& text = *static_cast<std::string*>(data->UserData);
    text.resize(static_cast<size_t>(data->BufTextLen));
    data->Buf = text.data();
  }
  return 0;
}

}  // namespace

WizardDialog::WizardDialog(WizardModel& model) : model_(model) {}

void WizardDialog::OnUIEvent(const qel::ui::UIEvent& event) {
  if (event.kind != qel::ui::kUIFileDrop) return;
  std::lock_guard lock(mutex);
  dropped_path_ = Utf8ToWide(event.path);
}

WizardRequest WizardDialog::TakeRequest() {
  std::lock_guard lock(mutex);
  return std::exchange(request_, WizardRequest::None);
}

std::string WizardDialog::TakeRequestText() {
  std::lock_guard lock(mutex);
  return std::exchange(request_text_, std::string());
}

void WizardDialog::SetReportMessage(std::string text) {
  std::lock_guard lock(mutex);
  report_message_ = std::move(text);
  report_ticket_ = model_.GetTicket();
}

void WizardDialog::SetLogNote(std::string text) {
  std::lock_guard lock(mutex);
  if (!text.empty()) QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: every page says of the log: {}", text);
  log_note_ = std::move(text);
}

void WizardDialog::ShowClosingNotice(std::string heading, std::string text) {
  std::lock_guard lock(mutex);
  QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the closing notice says: {} {}", heading, text);
  closing_notice_ = ClosingNotice{std::move(heading), std::move(text)};
}

bool WizardDialog::ClosingNoticeShown() {
  std::lock_guard lock(mutex);
  return closing_notice_.has_value();
}

bool WizardDialog::DrawClosingNotice(ImGuiIO& io) {
  const DrawnFrame this_frame = BeginFrame(io);
  // Its OK, the one control, takes the focus.
  BeginLauncherPanel(io, "##corvale_wizard");
  DrawSectionHeading(closing_notice_->heading);
  DrawWarningTextIfAny(closing_notice_->text);
  ImGui::Spacing();
  if (PrimaryButton("OK", true)) closing_notice_.reset();
  EndLauncherPanel();
  return closing_notice_.has_value();
}

void WizardDialog::BeginPicker(WizardRequest kind) {
  std::lock_guard lock(mutex);
  picker_kind_ = static_cast<int32_t>(kind);
  picker_.Start(picker_kind_, model_.GetTicket(), MonotonicNs());
  stop_picker_requested_ = false;
  picker_window_exists_ = false;
  picker_window_is_desktops_ = false;
}

bool WizardDialog::TickPicker(bool window_exists, bool window_is_desktops) {
  std::lock_guard lock(mutex);
  picker_window_exists_ = window_exists;
  picker_window_is_desktops_ = window_is_desktops;
  picker_.Observe(window_exists, MonotonicNs());
  return picker_.IsOpen();
}

bool WizardDialog::TakeShowPickerRequest() {
  std::lock_guard lock(mutex);
  return std::exchange(show_picker_requested_, false);
}

bool WizardDialog::TakeStopPickerRequest() {
  std::lock_guard lock(mutex);
  return std::exchange(stop_picker_requested_, false);
}

std::string_view WizardDialog::TypedPathText(int kind) const {
  return typed_path_[kind == 3 ? 1 : 0];
}

void WizardDialog::LinkNotOpened(WizardRequest request, std::string link) {
  std::lock_guard lock(mutex);
  QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the page shows the address {}, which no browser opened", link);
  unopened_link_ = UnopenedLink{model_.GetTicket(), request, std::move(link)};
}

bool WizardDialog::QuitRequested() {
  std::lock_guard lock(mutex);
  return quit_requested_;
}

bool WizardDialog::DeliverPickerResult(WizardRequest kind, const std::filesystem::path& path) {
  std::lock_guard lock(mutex);
  const std::optional<WizardTicket> ticket = picker_.Take(static_cast<int32_t>(kind));
  if (path.empty()) return false;  // cancelled
  if (ticket) {
    const bool taken = kind == WizardRequest::PickInstallFolder ? model_.SetTargetForTicket(*ticket, path)
                                                                : model_.PickSourceForTicket(*ticket, path);
    if (taken) return true;
  }
  QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: dropped a file choice made after the wizard moved on");
  return false;
}

void WizardDialog::PickerUnavailable(WizardRequest kind) {
  std::lock_guard lock(mutex);
  picker_.Clear();
  no_picker_ticket_ = model_.GetTicket();
  no_picker_kind_ = static_cast<int32_t>(kind);
}

bool WizardDialog::Draw(ImGuiIO& io) {
  std::lock_guard lock(mutex);
  if (closing_notice_) return DrawClosingNotice(io);
  const DrawnFrame this_frame = BeginFrame(io);
  model_.Poll();

  const bool picker_open = picker_.IsOpen();
  if (dropped_path_ && !picker_open) {
    const std::filesystem::path dropped = std::move(*dropped_path_);
    dropped_path_.reset();
    if (model_.page == WizardPage::Ready) model_.BackToStart();
    if (model_.page == WizardPage::Welcome || model_.page == WizardPage::Unfinished) model_.PickSource(dropped);
  }
  if (quit_requested_ || model_.finished) return false;
  // The game file or folder typed in was found: its path has served.
  if (model_.page == WizardPage::Ready) typed_path_[0].clear();
  // A path entered with Return that the check refused: the field, where the
  // player corrects it under the page's word of it, takes typing again.
  if (typed_source_entered_ && model_.page != WizardPage::Checking) {
    if (model_.page == WizardPage::Welcome && welcome_more_open_ && !model_.notice_title.empty() &&
        model_.source_path == *typed_source_entered_) {
      typed_path_retake_kind_ = 1;
    }
    typed_source_entered_.reset();
  }

  LogPage();
  const uint64_t page_key = static_cast<uint64_t>(model_.page) << 48 ^ model_.page_generation;
  SetPageKey(page_key);
  BeginLauncherPanel(io, "##corvale_wizard", page_key);
  if (picker_.IsOpen()) {
    DrawPickerNotice();
  } else if (no_picker_ticket_) {
    DrawNoPickerNotice();
  }
  latch_blocked = picker_.IsOpen();
  ImGui::BeginDisabled(latch_blocked);
  DrawPage();
  ImGui::EndDisabled();
  latch_blocked = false;
  DrawFooter();
  EndLauncherPanel();
  return !(quit_requested_ || model_.finished);
}

void WizardDialog::LogPage() {
  const auto page = static_cast<uint32_t>(model_.page);
  const bool found = model_.found_file.has_value();
  // A notice that changes while the page stays (a typed path checked
  // between two frames) is logged too.
  if (!page_logged_ || page != logged_page_ || found != logged_found_ || model_.notice_title != logged_notice_) {
    page_logged_ = true;
    logged_page_ = page;
    logged_found_ = found;
    logged_notice_ = model_.notice_title;
    QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: page {}{}{}{}", page, found ? ", game file found" : "",
            model_.notice_title.empty() ? "" : ", notice: ", model_.notice_title);
  }
  // A search's end without a game file (one found shows on the page's line).
  if (model_.searches_ended != logged_searches_ended_) {
    logged_searches_ended_ = model_.searches_ended;
    if (model_.search_found_nothing) {
      std::vector<std::string> places;
      for (const std::filesystem::path& folder : model_.searched_folders) places.push_back(WideToUtf8(folder));
      QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the search found no game file in {}",
              places.empty() ? std::string("no folder") : fmt::format("{}", fmt::join(places, ", ")));
    }
  }
  // And why a game file found is not offered for installing.
  const std::string found_damage = model_.found_file ? model_.found_file_damage : std::string();
  if (found_damage != logged_found_damage_) {
    logged_found_damage_ = found_damage;
    if (!found_damage.empty()) {
      QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the game file found is damaged: {}", found_damage);
    }
  }
  // The log keeps what each showing of the damaged files page says.
  if (model_.page == WizardPage::Damaged && model_.page_generation != logged_damaged_generation_) {
    logged_damaged_generation_ = model_.page_generation;
    const DamagedPageWords words = DamagedPageSays();
    QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the damaged files page says: {}. {}{}{}", words.heading,
            words.text, words.repair.empty() ? "" : " ", words.repair);
    for (const auto& [name, list] : {std::pair{"different", &model_.job_result.mismatched},
                                     std::pair{"missing", &model_.job_result.missing}}) {
      if (!list->empty()) {
        QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the damaged files page lists as {}: {}", name,
                fmt::join(*list, ", "));
      }
    }
    QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the damaged files page offers {}", words.way_on);
  }
  const std::filesystem::path drive = model_.disc_in_drive ? model_.disc_in_drive->root : std::filesystem::path();
  if (drive != logged_drive_) {
    logged_drive_ = drive;
    if (model_.disc_in_drive) {
      const DiscInDrive& disc = *model_.disc_in_drive;
      QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: {} in {} (label \"{}\"{}{})",
              disc.disc_kind == DiscKind::MountedImage ? "the game's image is mounted"
                                                       : "an Xbox 360 disc the drive can't read is",
              DriveDisplayName(disc.root), disc.label, disc.image_path.empty() ? "" : ", from ",
              WideToUtf8(disc.image_path));
    }
  }
}

void WizardDialog::DrawPage() {
  switch (model_.page) {
    case WizardPage::Preflight:
      return DrawPreflightPage();
    case WizardPage::Welcome:
      return DrawWelcomePage();
    case WizardPage::Checking:
      return DrawCheckingPage();
    case WizardPage::Ready:
      return DrawReadyPage();
    case WizardPage::Working:
      return DrawWorkingPage();
    case WizardPage::Damaged:
      return DrawDamagedPage();
    case WizardPage::Stopped:
      return DrawStoppedPage();
    case WizardPage::Paused:
      return DrawPausedPage();
    case WizardPage::Unfinished:
      return DrawUnfinishedPage();
    case WizardPage::ShaderPrep:
      return DrawShaderPrepPage();
    case WizardPage::Done:
      return DrawDonePage();
  }
}

bool WizardDialog::PrimaryButton(std::string_view label, bool enabled) {
  const float scale = GetUiScale();
  const std::string text = LabelAsRead(label);
  ImGui::SetWindowFontScale(1.4f * scale);
  ImGui::BeginDisabled(!enabled);
  const float width = MainButtonWidth(text);
  KeepInsideTheColumn(width);
  const bool pressed = ImGui::Button(text.c_str(), ImVec2(width, 52.0f * scale));
  LogLastItem(label, enabled);
  // The first primary button of a page is the one its focus starts on.
  if (enabled) MarkPrimary();
  const bool fired = enabled && TakeLatchedClick(pressed, false);
  ImGui::EndDisabled();
  ImGui::SetWindowFontScale(GetBodyTextScale());
  return fired;
}

bool WizardDialog::LinkButton(std::string_view label, bool enabled) {
  const std::string text = LabelAsRead(label);
  ImGui::BeginDisabled(!enabled);
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.55f, 0.75f, 1.0f, 1.0f));
  KeepInsideTheColumn(ImGui::CalcTextSize(text.c_str(), nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2.0f);
  const bool pressed = ImGui::Button(text.c_str());
  ImGui::PopStyleColor(2);
  LogLastItem(label, enabled);
  const bool fired = enabled && TakeLatchedClick(pressed, false);
  ImGui::EndDisabled();
  return fired;
}

void WizardDialog::DrawTypedPath(std::string_view label, int kind) {
  const float scale = GetUiScale();
  DrawDimmedText(label);
  ImGui::PushID(kind);
  ImGui::SetNextItemWidth(-120.0f * scale);
  // The text grows with what is typed or pasted: no path is cut short.
  std::string& buffer = typed_path_[kind == 3 ? 1 : 0];
  const bool entered = ImGui::InputText("##typed_path", buffer.data(), buffer.capacity() + 1,
                                        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackResize,
                                        FollowTheText, &buffer);
  const bool active = ImGui::IsItemActive();
  LogLastItem(fmt::format("typed path {}", kind));
  bool submit = entered;
  if (!submit && enter_this_frame && !latch_blocked && (typed_path_was_active_ || active)) {
    submit = true;
    enter_this_frame = false;
  }
  if (submit) LogPressed(fmt::format("Enter in \"typed path {}\"", kind));
  typed_path_was_active_ = active;
  // The focus moving onto the field lets it take typing at once, and so
  // does its Return on a page that stays.
  const std::string_view text = buffer;
  TextFieldControl(text, std::exchange(typed_path_retake_kind_, 0) == kind);
  ImGui::SameLine();
  const bool use_pressed = ImGui::Button("Use", ImVec2(110.0f * scale, 0.0f));
  LogLastItem("Use");  // first: the focus order names a control by the label logged last
  const bool use = TakeLatchedClick(use_pressed, false);
  ImGui::PopID();

  // The last refusal stays under the field it answered until the next try.
  if (typed_path_error_kind_ == kind) DrawWarningTextIfAny(typed_path_error_);
  // Return lets go of the keyboard: where the page stays (nothing typed, a
  // path refused, the install folder taken), the field takes typing again.
  if (submit) typed_path_retake_kind_ = kind;
  if ((submit || use) && !text.empty()) {
    const TypedPath typed = ReadTypedPath(text);
    typed_path_error_ = typed.error;
    typed_path_error_kind_ = kind;
    if (!typed.error.empty()) return;
    const std::filesystem::path& path = typed.path;
    picker_.Clear();
    if (kind == 3) {
      model_.SetTypedTarget(path);
      buffer.clear();
    } else {
      typed_path_retake_kind_ = 0;
      // The path stays in the field: when the check refuses it, the player
      // corrects it there. It goes once the game is found (Ready).
      model_.PickSource(path);
      if (submit) typed_source_entered_ = path;
    }
    typed_path_was_active_ = false;
    ImGui::ClearActiveID();
  }
}

void WizardDialog::DrawPickerNotice() {
  if (picker_.PickerMissing()) {
    const bool folder = picker_kind_ == static_cast<int32_t>(WizardRequest::PickInstallFolder);
    DrawWarningTextIfAny("The file window didn't open.");
    ImGui::PushID("no_window");
    DrawTypedPath(folder ? "Enter the folder to install to:" : "Enter the path of your game file or folder:",
                  folder ? 3 : 1);
    ImGui::PopID();
  } else {
    // The window of "Change where it goes..." and of "My game is a folder of
    // files..." chooses a folder.
    const bool folder = picker_kind_ == static_cast<int32_t>(WizardRequest::PickInstallFolder) ||
                        picker_kind_ == static_cast<int32_t>(WizardRequest::PickGameFolder);
    DrawWarningTextIfAny(folder ? "A folder window is open. Choose the folder there, or close it."
                                : "A file window is open. Choose your file there, or close it.");
    if (!picker_window_is_desktops_) {
      if (Button("Show it", true)) show_picker_requested_ = true;
      ImGui::SameLine();
    }
  }
  if (Button("Close it", true)) {
    // The picker counts as closed at once; the main flow closes its window
    // only when there is one.
    picker_.Clear();
    stop_picker_requested_ = picker_window_exists_;
  }
  ImGui::Spacing();
  ImGui::Separator();
}

void WizardDialog::DrawNoPickerNotice() {
  if (!(model_.GetTicket() == *no_picker_ticket_)) {
    no_picker_ticket_.reset();
    return;
  }
  DrawWarningTextIfAny(ThisPlatformTexts().no_file_window);
  ImGui::PushID("no_picker");
  DrawTypedPath(no_picker_kind_ == static_cast<int32_t>(WizardRequest::PickInstallFolder)
                    ? "Enter the folder to install to:"
                    : "Enter the path of your game file or folder:",
                no_picker_kind_ == static_cast<int32_t>(WizardRequest::PickInstallFolder) ? 3 : 1);
  ImGui::PopID();
  ImGui::Spacing();
  ImGui::Separator();
}

void WizardDialog::DrawUnopenedLink(WizardRequest request, std::string_view link) {
  if (unopened_link_ && !(unopened_link_->ticket == model_.GetTicket())) unopened_link_.reset();
  if (!unopened_link_ || unopened_link_->request != request ||
      (request == WizardRequest::OpenLink && unopened_link_->link != link)) {
    return;
  }
  UnopenedLink& shown = *unopened_link_;
  DrawWarningTextIfAny(ThisPlatformTexts().link_not_opened);
  ImGui::PushID("unopened_link");
  // Read only, the column's width, so that the whole address shows: it can
  // be selected and copied (Ctrl+C), not changed.
  ImGui::SetNextItemWidth(-FLT_MIN);
  (void)ImGui::InputText("##address", shown.link.data(), shown.link.size() + 1,
                         ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_AutoSelectAll);
  LogLastItem("address " + shown.link);
  (void)TextFieldControl(shown.link);
  if (Button("Copy the address", true)) {
    ImGui::SetClipboardText(shown.link.c_str());
    shown.copied = true;
  }
  ImGui::PopID();
  if (shown.copied) DrawDimmedText("The address is copied: paste it into a web browser's address bar.");
}

void WizardDialog::DrawFooter() {
  const bool picker_open = picker_.IsOpen();
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::PushID("footer");  // a page may have its own "Quit"
  if (LinkButton("Report a problem", !picker_open)) request_ = WizardRequest::ReportProblem;
  if (model_.QuitPlacement() == 1 || picker_open) {
    ImGui::SameLine();
    if (LinkButton("Quit")) quit_requested_ = true;
  }
  ImGui::PopID();
  DrawWarningTextIfAny(log_note_);
  // The message answers the page it was asked on; the next page starts
  // without it.
  if (!(report_ticket_ == model_.GetTicket())) report_message_.clear();
  DrawWrappedTextIfAny(report_message_);
}

}  // namespace corvale::launcher
