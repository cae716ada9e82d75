// The wizard's pages, members of WizardDialog. Texts from files, paths, the
// probe and the job are filled in with fmt and drawn unformatted.

#include <imgui.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/dialogs/item_log.h"
#include "launcher/log.h"
#include "launcher/sources/drives.h"
#include "launcher/wizard/wizard_dialog.h"
#include "launcher/wizard/wizard_text.h"
#include "runtime/app/imgui_shim.h"

namespace corvale::launcher {

namespace {

const ImVec4 kSuccessColour(0.55f, 0.9f, 0.55f, 1.0f);

// Where a search that found nothing looked: "A", "A and B", "A, B and C".
void DrawSearchFoundNothing(const std::vector<std::filesystem::path>& folders) {
  if (folders.empty()) {
    DrawWrappedTextIfAny(
        "There was no Downloads, Desktop or Documents folder to look in for your game file. Choose it yourself below.");
    return;
  }
  std::string places;
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i > 0) places += i + 1 == folders.size() ? " and " : ", ";
    places += WideToUtf8(folders[i]);
  }
  DrawWrappedTextIfAny(fmt::format("No game file turned up in {}. Choose it yourself below.", places));
}

// Whether two paths name one file: the same file on the disk, or, where
// that can't be told, the same path once "." and ".." are taken out.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

void DrawDimmedText(std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
  // Broken into lines first, each then put in its reading order: ImGui's own
  // wrap of a line already turned round would start it with its end.
  DrawWrappedTextIfAny(text);
  ImGui::PopStyleColor();
}

void DrawSuccessText(std::string_view text) {
  if (text.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, kSuccessColour);
  DrawWrappedTextIfAny(text);
  ImGui::PopStyleColor();
}

std::string FileNameOf(const std::filesystem::path& path) { return WideToUtf8(path.filename()); }

void DrawFileList(std::string_view name, const std::vector<std::string>& entries) {
  if (entries.empty()) return;
  const std::string heading = fmt::format("{} ({}):", name, entries.size());
  ImGui::TextUnformatted(heading.c_str());
  LogLastItem(heading);
  const std::string id(name);
  qel::ui::imgui_shim::BeginChild(id.c_str(), ImVec2(0.0f, 110.0f * GetUiScale()),
                                  qel::ui::imgui_shim::kChildFlagsBorder, 0);
  // A long name goes on over lines of its own.
  for (const std::string& entry : entries) DrawWrappedTextIfAny(entry);
  qel::ui::imgui_shim::EndChild();
}

void WizardDialog::DrawPreflightPage() {
  const bool blocking = model_.HasBlockingIssue();
  DrawSectionHeading(blocking ? ThisPlatformTexts().attention_heading : "Before we start");
  for (size_t i = 0; i < model_.preflight_issues.size(); ++i) {
    const PreflightIssue& issue = model_.preflight_issues[i];
    DrawWarningTextIfAny(issue.title);
    DrawWrappedTextIfAny(issue.text);
    ImGui::PushID(static_cast<int>(i));
    if (!issue.link.empty() && LinkButton(issue.link_label)) {
      request_text_ = issue.link;
      request_ = WizardRequest::OpenLink;
    }
    if (!issue.link.empty()) DrawUnopenedLink(WizardRequest::OpenLink, issue.link);
    // A finding that the program can mend itself offers it first.
    if (issue.action != PreflightAction::kNone && PrimaryButton(issue.action_label, true)) {
      model_.TakePreflightAction(issue.action);
    }
    ImGui::PopID();
    ImGui::Spacing();
  }
  if (blocking) {
    const bool mend_offered = std::any_of(model_.preflight_issues.begin(), model_.preflight_issues.end(),
                                          [](const PreflightIssue& issue) { return issue.action != PreflightAction::kNone; });
    DrawWrappedTextIfAny("The game probably won't run properly until this is fixed.");
    // The page's own Quit; the footer has none here.
    if (mend_offered ? Button("Quit", true) : PrimaryButton("Quit", true)) quit_requested_ = true;
    ImGui::SameLine();
    if (Button("Try anyway", true)) model_.AcceptPreflight();
  } else if (PrimaryButton("Continue", true)) {
    model_.AcceptPreflight();
  }
}

void WizardDialog::DrawWelcomePage() {
  DrawSectionHeading("Let's set up Corvale");
  DrawWrappedTextIfAny(
      ThisPlatformTexts().game_file_needed);
  ImGui::Spacing();
  if (!model_.notice_title.empty()) {
    DrawWarningTextIfAny(model_.notice_title);
    DrawWrappedTextIfAny(model_.notice_text);
    ImGui::Spacing();
  }
  if (model_.installed_copy_stands && model_.previous_record) {
    DrawSuccessText(fmt::format("Your game is already installed in {}", WideToUtf8(model_.previous_record->game_path)));
    DrawWrappedTextIfAny("Choose a game file below to install it again, or play it as it is.");
    if (PrimaryButton("Play the installed game", true)) model_.KeepInstalledCopy();
    ImGui::Spacing();
  }
  if (model_.disc_in_drive) {
    const DiscInDrive& disc = *model_.disc_in_drive;
    DrawWarningTextIfAny(DiscInDriveHeadline(disc));
    DrawWrappedTextIfAny(DiscInDriveAdvice(disc));
    if (disc.disc_kind == DiscKind::MountedImage && !disc.image_path.empty() &&
        (!model_.found_file || *model_.found_file != disc.image_path)) {
      DrawDimmedText(fmt::format("It's {}", WideToUtf8(disc.image_path)));
      if (PrimaryButton("Use this file##mounted", true)) model_.PickSource(disc.image_path);
    }
    ImGui::Spacing();
  }
  // The notice came from checking the found file itself (picked, dropped or
  // typed, in whatever spelling of its path): it is said once.
  const bool notice_of_the_found_file =
      !model_.notice_title.empty() && model_.found_file && SameFile(model_.source_path, *model_.found_file);
  if (notice_of_the_found_file) {
    // Its notice says what the check found of it.
  } else if (model_.found_file && !model_.found_file_damage.empty()) {
    // The game's disc image, but damaged: it is named, with what to do, and
    // not offered for installing.
    DrawWarningTextIfAny(fmt::format("We found your game file {}, but it's damaged.", FileNameOf(*model_.found_file)));
    DrawDimmedText(fmt::format("in your {} folder", FileNameOf(model_.found_file->parent_path())));
    DrawWrappedTextIfAny(model_.found_file_damage);
    ImGui::Spacing();
  } else if (model_.found_file) {
    DrawSuccessText(fmt::format("We found your game: {}", FileNameOf(*model_.found_file)));
    DrawDimmedText(fmt::format("in your {} folder", FileNameOf(model_.found_file->parent_path())));
    if (PrimaryButton("Use this file", true)) model_.UseFoundFile();
    ImGui::Spacing();
    DrawWrappedTextIfAny("Not the right one?");
  } else if (model_.IsSearching()) {
    DrawDimmedText("Looking for your game file in Downloads, Desktop and Documents...");
  } else if (model_.search_found_nothing) {
    DrawSearchFoundNothing(model_.searched_folders);
  }
  if (PrimaryButton("Find my game file...", true)) request_ = WizardRequest::PickGameFile;
  DrawWrappedTextIfAny(ThisPlatformTexts().drag_hint);
  ImGui::Spacing();
  if (LinkButton("How do I get my game file?")) request_ = WizardRequest::OpenHelpPage;
  DrawUnopenedLink(WizardRequest::OpenHelpPage, {});
  if (CollapsingSection("More options", welcome_more_open_)) {
    if (Button("My game is a folder of files...", true)) request_ = WizardRequest::PickGameFolder;
    DrawTypedPath("Or enter the path of your game file or folder:", 1);
  }
}

void WizardDialog::DrawCheckingPage() {
  DrawSectionHeading("Checking your game file");
  DrawWrappedTextIfAny(fmt::format("Looking at {}...", FileNameOf(model_.source_path)));
  qel::ui::imgui_shim::ProgressBar(-static_cast<float>(ImGui::GetTime()), ImVec2(-1.0f, 0.0f), "");
  LogLastItem("progress");
  ImGui::Spacing();
  // A file that won't open (on a network drive that stopped answering) holds
  // the check up for as long as it likes: after a while the page says so,
  // and Back lets it go.
  if (model_.ProbeIsSlow(MonotonicNs())) {
    const std::string waits = fmt::format("{} isn't answering.", FileNameOf(model_.source_path));
    if (logged_slow_probe_generation_ != model_.page_generation) {
      logged_slow_probe_generation_ = model_.page_generation;
      QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the checking page says {}", waits);
    }
    DrawWarningTextIfAny(waits);
    DrawWrappedTextIfAny(model_.UnansweredFileAdvice() + " Back stops waiting for it.");
    ImGui::Spacing();
  }
  if (Button("Back", true)) model_.BackToStart();
}

void WizardDialog::DrawReadyPage() {
  // Played where it is, the game is checked, not installed.
  DrawSectionHeading(model_.mode == InstallMode::Copy ? "Ready to install" : "Ready to play");
  const bool image = model_.probe && model_.probe->is_disc_image;
  DrawSuccessText(image ? fmt::format("Your game file is good: {}", FileNameOf(model_.source_path))
                        : std::string("Your game folder is good."));
  ImGui::Spacing();
  const TargetStatus* status = model_.PeekTargetStatus();
  const bool copy = model_.mode == InstallMode::Copy;
  bool installable = false;
  if (!copy) {
    DrawWrappedTextIfAny("We'll check every file first. Nothing is copied.");
    ImGui::Spacing();
    installable = status && model_.CanStartInstall(*status);
  } else if (status) {
    DrawWrappedTextIfAny(fmt::format("It will be installed to {}", WideToUtf8(status->target)));
    if (status->sizes_known) {
      // Units of 10^9 bytes, as drives are sold, or finer ones where the
      // need and the free space would read alike.
      const std::optional<SizeUnit> unit = UnitToTellApart(status->needed_bytes, status->free_bytes);
      const auto size = [&](uint64_t bytes) { return unit ? DriveSizeTextIn(*unit, bytes) : DriveSizeText(bytes); };
      // The game's size, and apart from it what of it the folder lacks (a
      // copy made again where it is lacks nothing).
      const PlatformTexts& texts = ThisPlatformTexts();
      const std::string_view line = status->write_bytes == status->game_bytes ? texts.space_line
                                    : status->write_bytes == 0               ? texts.space_line_all_there
                                                                             : texts.space_line_partly_there;
      DrawWrappedTextIfAny(fmt::format(fmt::runtime(line), fmt::arg("game", size(status->game_bytes)),
                                       fmt::arg("write", size(status->write_bytes)),
                                       fmt::arg("reserve", size(status->needed_bytes - status->write_bytes)),
                                       fmt::arg("free", size(status->free_bytes))));
      if (!status->enough_space) {
        DrawWarningTextIfAny(
            "There isn't enough free space on this drive. Free some up and press \"Check again\", or press \"Change "
            "where it goes\" and pick another drive.");
        if (Button("Check again", true)) ++model_.target_check_generation;
      }
    }
    DrawWarningTextIfAny(status->note);
    if (status->root_missing && Button("Check again", true)) ++model_.target_check_generation;
    ImGui::Spacing();
    installable = model_.CanStartInstall(*status);
  } else {
    DrawDimmedText("Checking the space on your drive...");
    ImGui::Spacing();
  }
  const char* const way_on = copy ? "Install" : "Check and continue";
  // The log says when the way on can first be taken on this showing of the
  // page (the drive's space known); the focus is on it from the next frame.
  if (installable && logged_installable_generation_ != model_.page_generation) {
    logged_installable_generation_ = model_.page_generation;
    QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the ready page offers {}", way_on);
  }
  if (PrimaryButton(way_on, installable)) model_.StartInstall();
  ImGui::SameLine();
  if (Button("Back", true)) model_.BackToStart();
  if (copy && Button("Change where it goes...", true)) request_ = WizardRequest::PickInstallFolder;
  if (CollapsingSection("More options", ready_more_open_)) {
    const auto choice = [&](const char* label, InstallMode choice_mode) {
      if (RadioChoice(label, model_.mode == choice_mode)) model_.SetInstallMode(choice_mode);
    };
    if (image) {
      choice("Install (recommended)", InstallMode::Copy);
      choice("Play straight from the .iso file (uses no extra space, but the file must stay where it is)",
             InstallMode::PlayFromImage);
    } else {
      choice("Use the folder where it is (recommended)", InstallMode::UseFolderInPlace);
      choice("Copy it to a new place", InstallMode::Copy);
    }
    if (model_.mode == InstallMode::Copy) DrawTypedPath("Or type where to install:", 3);
  }
}

void WizardDialog::DrawWorkingPage() {
  if (!model_.job) return;
  const InstallJob& job = *model_.job;
  const bool copying = !model_.recheck_record && model_.mode == InstallMode::Copy;
  DrawSectionHeading(!copying ? "Checking your game files..." : model_.repair ? "Repairing..." : "Installing...");
  DrawWrappedTextIfAny(copying ? "You can leave it running. Large files on a hard disk can take a few minutes."
                               : "Every file is checked against the original disc. Large files on a hard disk can "
                                 "take a few minutes.");
  // Each counter is read once; the fraction clamps a frame's mixed values.
  const uint64_t bytes_done = job.BytesDone();
  const uint64_t bytes_total = job.BytesTotal();
  const uint64_t files_done = job.FilesDone();
  const uint64_t files_total = job.FilesTotal();
  const double fraction = InstallProgressFraction(bytes_done, bytes_total, files_done, files_total);
  DrawLargeProgressBar(static_cast<float>(fraction), true);
  DrawDimmedText(fmt::format("{} of {} {}", FormatMegabytes(bytes_done), FormatMegabytes(bytes_total),
                             copying ? "copied" : "checked"));
  const std::string what = DescribeGameFile(job.CurrentFile());
  const uint64_t n = std::min(files_done + 1, files_total);
  if (!what.empty()) {
    DrawDimmedText(fmt::format("{} {}: file {} of {}", copying ? "Copying" : "Checking", what, FormatCount(n),
                               FormatCount(files_total)));
  } else {
    DrawDimmedText(fmt::format("File {} of {}", FormatCount(n), FormatCount(files_total)));
  }
  const std::string left = install_time_left_.Update(model_.job_runs, fraction);
  DrawWrappedTextIfAny(left.empty() ? std::string("Working out how long this will take...") : left);
  ImGui::Spacing();
  if (confirm_cancel_) {
    DrawWrappedTextIfAny("Stop now? What's been copied so far is kept, so you can carry on later.");
    if (Button("Stop", true)) {
      model_.CancelJob();
      confirm_cancel_ = false;
    }
    ImGui::SameLine();
    if (Button("Keep going", true)) confirm_cancel_ = false;
  } else if (Button("Cancel", true)) {
    confirm_cancel_ = true;
  }
}

DamagedPageWords WizardDialog::DamagedPageSays() const {
  const std::vector<std::string>& different = model_.job_result.mismatched;
  const std::vector<std::string>& absent = model_.job_result.missing;
  const size_t count = different.size() + absent.size();
  const bool one = count == 1;
  if (model_.repair && !model_.recheck_record) {
    // A repair puts in only what matches the original disc: all it found is
    // the source's own damage, and the copy is as it was.
    const bool image = model_.probe && model_.probe->is_disc_image;
    const std::string source = image ? FileNameOf(model_.source_path) : WideToUtf8(model_.source_path);
    std::string what;
    if (one) {
      what = different.empty() ? fmt::format("The file {} isn't in {}", absent.front(), source)
                               : fmt::format("The file {} in {} doesn't match the original disc", different.front(), source);
    } else {
      what = fmt::format("{} files in {} {}", FormatCount(count), source,
                         absent.empty() ? "don't match the original disc" : "don't match the original disc or aren't there");
    }
    DamagedPageWords words{
        image ? "Your disc image is damaged" : "Your game folder is damaged",
        fmt::format("{}, so {} copied: your installed game is as it was before the repair. {}", what,
                    one ? "it wasn't" : "they weren't",
                    image ? "Make a new copy of your disc, then choose the new file to repair the game from it."
                          : "Copy the game's files from your disc again, then choose the new folder to repair the "
                            "game from it."),
        image ? "Choose another file..." : "Choose another folder..."};
    words.choose_another = true;
    words.folder = !image;
    return words;
  }
  // The same file came out different twice from one disc image: the image is
  // what is damaged, and copying from it again would only lead back here.
  const std::vector<std::string>& twice = model_.damaged_in_image;
  if (twice.empty()) {
    // An installed copy is mended from what it was installed from, when that
    // is still there and the copy's folder can be changed; a new copy of the
    // disc is advice only where there is no such mend.
    const bool mend = !model_.repair_source.empty();
    // What a check of an earlier start found, where the player left it: said
    // as that check's finding, and checked again where it can't be mended.
    const bool earlier = model_.damage_from_record;
    DamagedPageWords words{"Some of the game files are damaged",
                           fmt::format("{}, {} the original disc. The game might still work, but it could crash or "
                                       "look wrong in places.{}",
                                       earlier ? "When your game was last checked" : "In your copy",
                                       earlier ? (one ? std::string("one file didn't match")
                                                      : fmt::format("{} files didn't match", FormatCount(count)))
                                               : (one ? std::string("one file doesn't match")
                                                      : fmt::format("{} files don't match", FormatCount(count))),
                                       mend ? "" : " Making a new copy of your disc usually fixes this."),
                           earlier ? "Check again" : "Try again"};
    if (mend) {
      words.repair = fmt::format("{} be copied again from {}, which the game was installed from.",
                                 one ? "It can" : "They can", FileNameOf(model_.repair_source));
      words.way_on = "Repair";
    } else if (!model_.game_folder_unwritable.empty() && model_.recheck_record) {
      words.repair = fmt::format(
          "The game's folder {} can't be changed ({}), so {} be copied again. Check that the drive isn't "
          "read-only and that you can change the folder, then press Try again.",
          WideToUtf8(model_.recheck_record->game_path), model_.game_folder_unwritable, one ? "it can't" : "they can't");
    }
    return words;
  }
  DamagedPageWords words{
      "Your disc image is damaged",
      fmt::format("{} came out different from the original disc twice, copied from {} both times: the damage is in "
                  "the disc image itself, so copying from it again won't help. Make a new copy of your disc, then "
                  "choose the new file.",
                  twice.size() == 1 ? fmt::format("The file {}", twice.front())
                                    : fmt::format("{} files", FormatCount(twice.size())),
                  FileNameOf(model_.source_path)),
      "Choose another file..."};
  words.choose_another = true;
  return words;
}

void WizardDialog::DrawDamagedPage() {
  const DamagedPageWords words = DamagedPageSays();
  DrawSectionHeading(words.heading);
  DrawWrappedTextIfAny(words.text);
  if (model_.repair_source.empty()) {
    DrawWarningTextIfAny(words.repair);
  } else {
    DrawWrappedTextIfAny(words.repair);
  }
  if (CollapsingSection("Show which files", show_files_open_)) {
    DrawFileList("Different", model_.job_result.mismatched);
    DrawFileList("Missing", model_.job_result.missing);
  }
  ImGui::Spacing();
  if (PrimaryButton(words.way_on, true)) {
    if (words.choose_another) {
      model_.BackToStart();
      request_ = words.folder ? WizardRequest::PickGameFolder : WizardRequest::PickGameFile;
    } else if (!model_.repair_source.empty()) {
      model_.RepairFromSource();
    } else {
      model_.Resume();
    }
  }
  ImGui::SameLine();
  // A check or a repair of an installed copy installs nothing, and neither
  // does a check of a copy played where it is: the copy is played as it is.
  if (Button(model_.recheck_record || model_.repair || model_.mode != InstallMode::Copy ? "Play anyway" : "Install anyway",
             true)) {
    model_.InstallAnyway();
  }
  ImGui::SameLine();
  if (Button("Back", true)) model_.BackToStart();
}

void WizardDialog::DrawStoppedPage() {
  DrawSectionHeading(model_.repair ? "The repair stopped" : "Installing stopped");
  DrawWarningTextIfAny(model_.job_result.message);
  // A record that couldn't be written stopped an install whose files are all
  // in place: its message says so, and what "Try again" does.
  if (!model_.record_unsaved) {
    DrawWrappedTextIfAny("What's been copied so far is kept. \"Try again\" carries on from where it stopped.");
  }
  ImGui::Spacing();
  if (PrimaryButton("Try again", true)) model_.Resume();
  ImGui::SameLine();
  if (Button("Back", true)) model_.BackToStart();
}

void WizardDialog::DrawPausedPage() {
  if (model_.recheck_record) {
    DrawSectionHeading("Checking is paused");
    DrawWrappedTextIfAny("Your game is still installed; nothing was changed.");
    if (PrimaryButton("Carry on checking", true)) model_.Resume();
    ImGui::SameLine();
    if (Button("Back to the game", true)) model_.BackToGame();
    return;
  }
  DrawSectionHeading(model_.repair ? "The repair is paused" : "Installing is paused");
  DrawWrappedTextIfAny("What's been copied so far is kept.");
  if (model_.start_over_pending) return DrawStartOverQuestion();
  if (PrimaryButton("Carry on", true)) model_.Resume();
  ImGui::SameLine();
  if (Button("Start over", true)) model_.AskStartOver();
  ImGui::SameLine();
  if (Button("Quit", true)) quit_requested_ = true;
}

void WizardDialog::DrawUnfinishedPage() {
  DrawSectionHeading(model_.repair ? "Finish the repair?" : "Finish installing?");
  DrawWrappedTextIfAny(fmt::format("Last time, {} from {} didn't finish.",
                                   model_.repair ? "repairing your game" : "installing", FileNameOf(model_.source_path)));
  if (model_.start_over_pending) return DrawStartOverQuestion();
  if (PrimaryButton("Carry on", true)) model_.Resume();
  ImGui::SameLine();
  if (Button("Start over", true)) model_.AskStartOver();
  ImGui::SameLine();
  if (Button("Use a different file", true)) model_.BackToStart();
}

void WizardDialog::DrawStartOverQuestion() {
  DrawWarningTextIfAny(model_.repair ? "Start the repair again from the beginning? Your installed game stays where it "
                                       "is; its files are replaced one by one as they're copied again."
                                     : "Delete everything copied so far and start again from the beginning?");
  if (FocusedButton(model_.repair ? "Yes, start again" : "Yes, delete and start over")) model_.StartOver();
  ImGui::SameLine();
  if (PrimaryButton("No, keep it", true)) model_.KeepProgress();
}

void WizardDialog::DrawShaderPrepPage() {
  DrawSectionHeading("Preparing the graphics");
  DrawWrappedTextIfAny("Getting the game's shaders ready, so nothing pops in later.");
  const ShaderPrepJob* job = model_.shader_job.get();
  const uint64_t total = job ? job->Total() : 0;
  const bool known = total > 0;
  const float fraction = known ? static_cast<float>(static_cast<double>(job->Done()) / static_cast<double>(total)) : 0;
  DrawLargeProgressBar(fraction, known);
  if (known) {
    const std::string left = prep_time_left_.Update(model_.shader_runs, fraction);
    if (!left.empty()) DrawDimmedText(left);
  }
  const int64_t now = MonotonicNs();
  if (model_.ShaderPrepIsSlow(now)) {
    ImGui::Spacing();
    DrawWrappedTextIfAny(
        "This is taking longer than it should. You can skip it: the game then prepares the graphics while you play, "
        "and tries again next time.");
    if (Button("Skip", true)) model_.SkipShaderPrep(now);
  }
  if (model_.QuitPlacement() == 2) {
    ImGui::Spacing();
    if (Button("Quit", true)) quit_requested_ = true;
  }
}

void WizardDialog::DrawDonePage() {
  // After a recheck that found damage the player chose to keep ("Install
  // anyway"), the files are not fine: the page says so once, in the warning.
  const bool damage_kept = model_.job_result.override_accepted != 0;
  // Played where it is (from the file or folder the player chose), not
  // installed: a check of an installed copy is said as such.
  const bool in_place = !model_.recheck_record && model_.mode != InstallMode::Copy;
  DrawSectionHeading(model_.recheck_record && !damage_kept ? "Your game files are fine" : "All set!");
  if (damage_kept && (model_.recheck_record || model_.repair)) {
    // Nothing was installed: the copy stays as it is.
    DrawWarningTextIfAny(
        "Your game is kept as it is, with some files damaged. If it misbehaves, make a new copy of your disc and "
        "repair the game from that.");
  } else if (damage_kept && in_place) {
    DrawWarningTextIfAny(
        "The game plays from your copy as it is, with some files damaged. If it misbehaves, make a new copy of your "
        "disc and choose that.");
  } else if (damage_kept) {
    DrawWarningTextIfAny(
        "Installed, but some files were damaged. If the game misbehaves, make a new copy of your disc and install "
        "again.");
  } else if (in_place) {
    // Nothing was installed: the game plays from the player's own copy.
    DrawSuccessText(model_.mode == InstallMode::PlayFromImage
                        ? "Every file checked out. The game plays straight from your game file, so keep it where it is."
                        : "Every file checked out. The game plays from your game folder, so keep it where it is.");
  } else {
    DrawSuccessText(model_.recheck_record ? "Every file checked out."
                    : model_.repair       ? "Your game is repaired and every file checked out."
                                          : "The game is installed and every file checked out.");
  }
  if (!model_.shader_summary.empty()) DrawDimmedText(model_.shader_summary);
  ImGui::Spacing();
  if (model_.can_update) {
    const bool clicked =
        ImGui::Checkbox("Check for updates when the game starts (recommended)", &model_.check_for_updates);
    LogLastItem("Check for updates when the game starts (recommended)");
    if (!clicked && TakeLatchedClick(false, false)) model_.check_for_updates = !model_.check_for_updates;
  } else {
    DrawDimmedText("This build of the game can't update itself. Get new versions from where you got this one.");
  }
  DrawSourceRemoval();
  if (model_.removal_state == SourceRemovalState::Removing ||
      model_.removal_state == SourceRemovalState::AskDeleteForGood) {
    return;
  }
  ImGui::Spacing();
  if (PrimaryButton("Play", true)) finish_message_ = model_.Finish();
  DrawWarningTextIfAny(finish_message_);
}

void WizardDialog::DrawSourceRemoval() {
  const std::optional<RemovalOffer> offer = model_.SourceRemovalOffer();
  if (!offer) {
    DrawWrappedTextIfAny(model_.SourceKeptNote());
    return;
  }
  switch (model_.removal_state) {
    case SourceRemovalState::Offer: {
      const bool clicked = ImGui::Checkbox("Delete my game file to free up space", &model_.remove_source);
      LogLastItem("Delete my game file to free up space");
      if (!clicked && TakeLatchedClick(false, true)) model_.remove_source = !model_.remove_source;
      // Lines up with the checkbox's label.
      const float indent = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x;
      ImGui::Indent(indent);
      DrawDimmedText(fmt::format("{}, {}. You'll need it again if you ever reinstall or repair the game.",
                                 offer->file_name, DriveSizeText(offer->size)));
      if (model_.remove_source) DrawDimmedText(ThisPlatformTexts().removal_note);
      ImGui::Unindent(indent);
      break;
    }
    case SourceRemovalState::Removing:
      ImGui::Spacing();
      DrawWrappedTextIfAny(fmt::format(fmt::runtime(ThisPlatformTexts().removing), offer->file_name));
      break;
    case SourceRemovalState::AskDeleteForGood:
      ImGui::Spacing();
      DrawWarningTextIfAny(fmt::format(fmt::runtime(ThisPlatformTexts().ask_delete_for_good), offer->file_name));
      ImGui::Spacing();
      if (PrimaryButton("Keep it", true)) model_.AnswerDeleteForGood(false);
      ImGui::SameLine();
      if (FocusedButton("Delete it for good")) model_.AnswerDeleteForGood(true);
      break;
    case SourceRemovalState::Reported:
      ImGui::Spacing();
      DrawWarningTextIfAny(model_.removal_message);
      break;
  }
}

}  // namespace corvale::launcher
