#pragma once

// The install wizard's window: one full-window dialog that draws the current
// page of a WizardModel and turns the player's clicks into model operations.
// What needs the main flow (file pickers, web pages, the problem report) is
// asked for through one pending request the main flow takes between frames.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/dialogs/latched_dialog.h"
#include "launcher/dialogs/progress_text.h"
#include "launcher/picker_request.h"
#include "launcher/wizard/wizard_model.h"

namespace corvale::launcher {

enum class WizardRequest : uint32_t {
  None = 0,
  PickGameFile = 1,       // "Find my game file..."
  PickGameFolder = 2,     // "My game is a folder of files..."
  PickInstallFolder = 3,  // "Change where it goes..."
  OpenHelpPage = 4,       // "How do I get my game file?"
  OpenLink = 5,           // a preflight finding's link; the link is the request text
  ReportProblem = 6,      // "Report a problem"; the main flow answers with SetReportMessage
};

// What the damaged files page says: its heading, its text and its primary
// button, the way on; and whether the copy can be repaired from what it was
// installed from (or why not), when that is known.
struct DamagedPageWords {
  std::string heading;
  std::string text;
  std::string way_on;
  std::string repair = {};
  // The way on is choosing another game file (or folder) to copy from.
  bool choose_another = false;
  bool folder = false;  // a folder, not a file
};

class WizardDialog final : public LatchedDialog {
 public:
  explicit WizardDialog(WizardModel& model);

  // Holds the mutex for the whole frame; false closes the dialog.
  bool Draw(ImGuiIO& io) override;
  void OnRemoved() override {}
  std::string_view GetName() const override { return "corvale_wizard"; }
  // A file dropped on the window waits here until a frame takes it.
  void OnUIEvent(const qel::ui::UIEvent& event) override;

  // The main flow's side, each under the mutex. It also holds `mutex` while
  // it reads the model between frames.
  WizardRequest TakeRequest();
  std::string TakeRequestText();
  void SetReportMessage(std::string text);
  // Said under "Report a problem" on every page: where this run's log is
  // when it is not where it belongs, or that none could be written.
  void SetLogNote(std::string text);
  // Once the wizard has ended (finished or quit): a notice said on its own
  // in place of the page, with OK, for what the end did that the player must
  // know (the settings file kept aside). The dialog stays up, drawing it,
  // until OK is pressed; ClosingNoticeShown is then false.
  void ShowClosingNotice(std::string heading, std::string text);
  bool ClosingNoticeShown();
  void BeginPicker(WizardRequest kind);
  // Whether the picker window exists now, and whether it is the desktop's
  // own (the portal's, which this program cannot raise); returns whether the
  // picker still counts as open.
  bool TickPicker(bool window_exists, bool window_is_desktops = false);
  bool TakeShowPickerRequest();
  bool TakeStopPickerRequest();
  // The picker's answer: applied when the page it was asked on still shows;
  // true when the model took it.
  bool DeliverPickerResult(WizardRequest kind, const std::filesystem::path& path);
  // No file window could open at all: the page says so and offers the typed
  // path in its place until the page changes.
  void PickerUnavailable(WizardRequest kind);
  // No web browser opened the page at `link` that `request` (OpenHelpPage,
  // or OpenLink of a finding's link) asked for: under the link, the page
  // says so and shows the address to copy, until the page changes.
  void LinkNotOpened(WizardRequest request, std::string link);
  bool QuitRequested();
  // What the typed-path field of `kind` (1 the game file or folder, 3 the
  // install folder) holds.
  std::string_view TypedPathText(int kind) const;

  std::mutex mutex;

 private:
  using PickerWatch = FilePickerRequest<WizardTicket>;

  // Controls.
  bool PrimaryButton(std::string_view label, bool enabled);
  bool LinkButton(std::string_view label, bool enabled = true);
  void DrawTypedPath(std::string_view label, int kind);
  void DrawPickerNotice();
  void DrawNoPickerNotice();
  // Under the link of `request` (and, for OpenLink, `link`) whose page no
  // browser opened: what happened, the address in a field it can be copied
  // from, and a button that copies it.
  void DrawUnopenedLink(WizardRequest request, std::string_view link);
  void DrawFooter();
  void LogPage();

  // Pages.
  void DrawPage();
  void DrawPreflightPage();
  void DrawWelcomePage();
  void DrawCheckingPage();
  void DrawReadyPage();
  void DrawWorkingPage();
  // What the damaged files page says, as drawn and logged.
  DamagedPageWords DamagedPageSays() const;
  void DrawDamagedPage();
  void DrawStoppedPage();
  void DrawPausedPage();
  void DrawUnfinishedPage();
  void DrawStartOverQuestion();
  void DrawShaderPrepPage();
  void DrawDonePage();
  void DrawSourceRemoval();

  WizardModel& model_;
  WizardRequest request_ = WizardRequest::None;
  std::string request_text_;
  std::optional<std::filesystem::path> dropped_path_;
  std::string report_message_;
  std::string log_note_;
  struct ClosingNotice {
    std::string heading;
    std::string text;
  };
  std::optional<ClosingNotice> closing_notice_;
  bool DrawClosingNotice(ImGuiIO& io);
  WizardTicket report_ticket_;  // the page the report message answers
  // The typed-path fields' texts: the game file or folder (kind 1) and the
  // install folder (kind 3).
  // What the typed-path fields hold (1 the game file or folder, 3 the
  // install folder), each as long as the player made it.
  std::string typed_path_[2];
  // Why the last typed path was refused, and the field it was typed into.
  std::string typed_path_error_;
  int typed_path_error_kind_ = 0;
  bool confirm_cancel_ = false;
  std::string finish_message_;
  bool quit_requested_ = false;
  PickerWatch picker_;
  int32_t picker_kind_ = 0;
  bool picker_window_exists_ = false;
  bool picker_window_is_desktops_ = false;
  bool show_picker_requested_ = false;
  bool stop_picker_requested_ = false;
  // The page a picker was found missing on; shown while it is the page.
  std::optional<WizardTicket> no_picker_ticket_;
  int32_t no_picker_kind_ = 0;
  // The page whose link no browser opened, the link and its address.
  struct UnopenedLink {
    WizardTicket ticket;
    WizardRequest request;
    std::string link;
    bool copied = false;
  };
  std::optional<UnopenedLink> unopened_link_;
  bool typed_path_was_active_ = false;
  // The field (its kind) whose Return on a page that stays let go of the
  // keyboard: it takes typing again in the next frame; 0 for none.
  int typed_path_retake_kind_ = 0;
  // The game file or folder entered with Return in a typed-path field, while
  // the check of it runs.
  std::optional<std::filesystem::path> typed_source_entered_;
  bool welcome_more_open_ = false;
  bool ready_more_open_ = false;
  bool show_files_open_ = false;
  uint32_t logged_page_ = 0;
  bool page_logged_ = false;
  bool logged_found_ = false;
  std::string logged_notice_;
  uint32_t logged_searches_ended_ = 0;
  std::filesystem::path logged_drive_;
  std::string logged_found_damage_;  // what the log said last of the found file's damage
  std::optional<uint64_t> logged_damaged_generation_;  // of the damaged files page logged last
  // Of the ready page whose way on was logged as offered last.
  std::optional<uint64_t> logged_installable_generation_;
  // Of the checking page whose wait on its file was logged last.
  std::optional<uint64_t> logged_slow_probe_generation_;
  TimeLeftTracker install_time_left_;
  TimeLeftTracker prep_time_left_;
};

// "{name} ({count}):" and a bordered, scrolling region with one line per
// entry, each drawn as it is; nothing for an empty list.
void DrawFileList(std::string_view name, const std::vector<std::string>& entries);

}  // namespace corvale::launcher
