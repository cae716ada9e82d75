// What the model does after a job ended well: the shader preparation, the
// install record written at Play, and the removal of the disc image.

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <system_error>

#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/log.h"
#include "launcher/wizard/wizard_model.h"
#include "os/files.h"
#include "runtime/base/atomic_file.h"
#include "runtime/base/log.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotTheInstalledFile = "it isn't the file the game was installed from: ";
constexpr std::string_view kCouldNotDelete =
    "Your game file couldn't be deleted ({}), so it's still there. The game is installed; you can delete the file "
    "yourself.";

fs::path AbsoluteOrAsGiven(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute;
}

// Whether XDG_CONFIG_HOME, the folder the desktop names for programs'
// settings, names `path` (never on Windows, which has no such variable).
bool IsNamedByConfigHome(const fs::path& path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  const char* home = std::getenv("XDG_CONFIG_HOME");
  std::error_code error;
  return home != nullptr && fs::equivalent(fs::path(home), path, error);
#endif
}

}  // namespace

std::string WizardModel::WriteRecord(const InstallRecord& record, std::string_view again) const {
  const fs::path path = InstallRecordPath(paths);
  const WriteResult<void> written = record.WriteInstallRecord(path);
  if (written) return {};
  const std::string& reason = written.error().message;
  QEL_LOG(g_launcher_log, qel::log::kError, "wizard: the install record couldn't be written: {}", reason);
  const std::string folder = WideToUtf8(path.parent_path());
  // The drive with no room left, or the player's quota of it used up:
  // whatever room the drive reports, the write's own error says so.
  if (const std::optional<qel::NoRoomWords> room = qel::WordsForNoRoom(os::NoRoomIn(written.error().error))) {
    return fmt::format(
        "The game's files are all in place, but the record of the install couldn't be saved in {}: {}. {}, then "
        "press {}.",
        folder, room->happened, room->remedy, again);
  }
  // A file where the folder, or one above it, must be (XDG_CONFIG_HOME naming
  // a file): no folder there can be written to until that file goes.
  for (fs::path at = path.parent_path(); !at.empty(); at = at.parent_path()) {
    std::error_code error;
    const fs::file_status status = fs::status(at, error);
    if (fs::is_directory(status)) break;
    if (fs::exists(status)) {
      return fmt::format(
          "The game's files are all in place, but the record of the install couldn't be saved in {} ({}): {} is a "
          "file, where a folder must be. Move or rename that file{}, then press {}.",
          folder, reason, WideToUtf8(at),
          IsNamedByConfigHome(at) ? ", or have XDG_CONFIG_HOME name a folder" : "", again);
    }
  }
  return fmt::format(
      "The game's files are all in place, but the record of the install couldn't be saved in {} ({}). Check that "
      "the folder can be written to, then press {}.",
      folder, reason, again);
}

void WizardModel::OnJobSucceeded() {
  // The job has read all it needs of the source, and nothing after it reads
  // the source again: no handle of it stays open while the pages wait, so a
  // file the player deletes from here on is gone at once, its space freed
  // (on Windows an open file can't go before it is closed). A status check
  // still reading it ends first.
  status_task.Reset();
  pending_query.reset();
  if (probe) probe->game_source.reset();
  record_unsaved = false;
  // The image can be removed only from a folder that can be changed: on a
  // read-only drive it is never offered, and the page says why.
  source_folder_unwritable.clear();
  if (mode == InstallMode::Copy && source_stamp && !recheck_record) {
    source_folder_unwritable = WriteTestFailure(source_stamp->path.parent_path());
  }
  // The image may have gone, or changed, while it was copied from (the copy
  // read the file it had open): such a file is not offered for removal.
  LookAtSource();
  const InstallRecord record = recheck_record ? *recheck_record : BuildInstallRecord();
  if (recheck_record && recheck_damage_recorded) {
    // The damage written down earlier is settled (a clean check, or accepted):
    // the record says so now, not only at Play; a failure here leaves the
    // damage recorded, which only makes the next start ask again.
    if (WriteRecord(RecheckOutcome(), "Play").empty()) recheck_damage_recorded = false;
  }
  if (!recheck_record) {
    // Without its record the install is not there at the next start: a
    // record that can't be written stops the install, its files kept.
    if (std::string failed = WriteRecord(record, "Try again"); !failed.empty()) {
      job_result.message = std::move(failed);
      record_unsaved = true;
      SetPage(WizardPage::Stopped);
      return;
    }
  }
  if (shader_planner) {
    if (std::optional<ShaderPrepPlan> plan = shader_planner(record)) {
      shader_job = std::make_unique<ShaderPrepJob>(std::move(*plan));
      shader_prep_ran = true;
      ++shader_runs;
      shader_summary.clear();
      shader_prep_started_ns = SteadyNowNs();
      shader_job->Start();
      SetPage(WizardPage::ShaderPrep);
      return;
    }
  }
  SetPage(WizardPage::Done);
}

void WizardModel::FinishShaderPrep(ShaderPrepResult result) {
  shader_summary = result.Summary();
  shader_result = std::move(result);
  SetPage(WizardPage::Done);
}

bool WizardModel::ShaderPrepIsSlow(int64_t now_ns) const {
  return page == WizardPage::ShaderPrep && now_ns - shader_prep_started_ns >= kSlowShaderPrepNs;
}

void WizardModel::SkipShaderPrep(int64_t now_ns) {
  if (!ShaderPrepIsSlow(now_ns)) return;
  if (shader_job) shader_job->Cancel();
  ShaderPrepResult skipped;
  skipped.state = ShaderPrepState::kSkipped;
  FinishShaderPrep(std::move(skipped));
}

InstallRecord WizardModel::RecheckOutcome() const {
  InstallRecord record = *recheck_record;
  record.mismatched = job_result.mismatched;
  record.missing = job_result.missing;
  // A check writes no marker: problems accepted at the install (or at an
  // earlier check) stay accepted, so the record keeps agreeing with the
  // marker.
  record.override_accepted = record.override_accepted || job_result.override_accepted != 0;
  return record;
}

void WizardModel::RecordRecheckDamage() {
  const InstallRecord& installed = *recheck_record;
  if (installed.override_accepted) {
    // Damage the player accepted before is no news: only files beyond it are.
    std::set<std::string_view> accepted(installed.mismatched.begin(), installed.mismatched.end());
    accepted.insert(installed.missing.begin(), installed.missing.end());
    const auto known = [&](const std::vector<std::string>& files) {
      return std::all_of(files.begin(), files.end(), [&](const std::string& file) { return accepted.contains(file); });
    };
    if (known(job_result.mismatched) && known(job_result.missing)) return;
  }
  // Until the player repairs the copy or accepts the damage, the record says
  // what was found, so that a start after the wizard was quit asks again
  // instead of playing the damaged copy.
  if (WriteRecord(RecordWithDamage(installed, job_result), "Try again").empty()) recheck_damage_recorded = true;
}

InstallRecord WizardModel::RecordWithDamage(const InstallRecord& installed, const InstallResult& result) const {
  InstallRecord record = installed;
  record.mismatched = result.mismatched;
  record.missing = result.missing;
  record.override_accepted = false;
  return record;
}

void WizardModel::PutBackRepairedRecord() {
  if (!repair || !repaired_record) return;
  // What the repair could not mend is still damaged; a repair that stopped
  // or failed mended nothing the record need know of.
  const InstallRecord record = job_result.state == InstallJobState::kDamaged
                                   ? RecordWithDamage(*repaired_record, job_result)
                                   : *repaired_record;
  (void)WriteRecord(record, "Try again");
}

InstallRecord WizardModel::BuildInstallRecord() const {
  return RecordOfInstall(static_cast<InstallKind>(mode),
                         AbsoluteOrAsGiven(mode == InstallMode::Copy ? ResolveInstallFolder(target_folder) : source_path),
                         AbsoluteOrAsGiven(source_path), manifest.id, job_result);
}

std::string WizardModel::Finish() {
  if (page != WizardPage::Done) return "The installation isn't finished.";
  if (recheck_record) {
    InstallRecord record = RecheckOutcome();
    if (std::string failed = WriteRecord(record, "Play"); !failed.empty()) return failed;
    final_record = std::move(record);
    finished = true;
    return {};
  }
  if (removal_state != SourceRemovalState::Offer) {
    if (removal_state == SourceRemovalState::Reported) finished = true;
    return {};
  }
  InstallRecord record = BuildInstallRecord();
  if (std::string failed = WriteRecord(record, "Play"); !failed.empty()) return failed;
  final_record = std::move(record);
  // What went since the page last looked is not removed either: Play plays.
  if (remove_source) {
    LookAtSource();
    if (!source_changed.empty()) {
      QEL_LOG(g_launcher_log, qel::log::kInfo, "wizard: the game file {} is left alone: {}",
              WideToUtf8(source_stamp->path), source_changed);
    }
  }
  if (remove_source && SourceRemovalOffer()) {
    // No handle of the image is open while it is moved or deleted: the
    // source went when the job succeeded.
    removal_state = SourceRemovalState::Removing;
    removal_task = Task<RecycleResult>::Start(
        [stamp = *source_stamp, recycle = remover.recycle, game_path = final_record->game_path, &manifest = manifest] {
          return RemoveSourceImage(stamp, recycle, game_path, manifest);
        },
        [](std::string text) { return RemovalNotStarted(std::move(text)); });
    return {};
  }
  finished = true;
  return {};
}

bool WizardModel::CleanCopyFromImage() const {
  if (page != WizardPage::Done || recheck_record || mode != InstallMode::Copy || !source_stamp || !probe ||
      !probe->is_disc_image) {
    return false;
  }
  const InstallResult& result = job_result;
  return result.state == InstallJobState::kDone && !result.resumed && !result.override_accepted &&
         result.mismatched.empty() && result.missing.empty() && result.files != 0;
}

void WizardModel::LookAtSource() {
  source_looked_ns = SteadyNowNs();
  source_changed = source_stamp ? QuickCheckSourceStamp(*source_stamp) : std::string();
}

std::optional<RemovalOffer> WizardModel::SourceRemovalOffer() const {
  if (!CleanCopyFromImage() || !source_folder_unwritable.empty() || !source_changed.empty()) return std::nullopt;
  return RemovalOffer{WideToUtf8(source_stamp->path.filename()), source_stamp->size};
}

std::string WizardModel::SourceKeptNote() const {
  if (!CleanCopyFromImage()) return {};
  const std::string file = WideToUtf8(source_stamp->path.filename());
  if (source_changed == kStampedFileGone) {
    return fmt::format("Your game file {} isn't where it was any more, so there is nothing to delete.", file);
  }
  if (!source_changed.empty()) {
    return fmt::format("The game doesn't offer to delete your game file {}: {}, so it isn't the file the game was "
                       "installed from.",
                       file, source_changed);
  }
  if (source_folder_unwritable.empty()) return {};
  return fmt::format("Your game file {} stays where it is: the folder it's in can't be changed ({}).", file,
                     source_folder_unwritable);
}

void WizardModel::CollectRemoval(const RecycleResult& result) {
  switch (result.outcome) {
    case RecycleOutcome::Recycled:
      removal_state = SourceRemovalState::Offer;
      finished = true;
      return;
    case RecycleOutcome::NotRecyclable:
      removal_state = SourceRemovalState::AskDeleteForGood;
      return;
    case RecycleOutcome::Failed:
      break;
  }
  removal_state = SourceRemovalState::Reported;
  std::error_code error;
  const bool still_there = source_stamp && fs::exists(fs::status(source_stamp->path, error)) && !error;
  if (result.install_unsaved) {
    removal_message = fmt::format(
        "Your game file was kept, because the installed game couldn't all be saved to the disk ({}). Check that the "
        "drive is working. If the game has trouble starting, use \"Open the install wizard\" in PC Settings to repair "
        "it.",
        result.detail);
  } else if (result.attempted && still_there) {
    removal_message = fmt::format(fmt::runtime(kCouldNotDelete), result.detail);
  } else if (result.attempted) {
    removal_message = fmt::format(fmt::runtime(ThisPlatformTexts().gone_not_to_bin), result.detail);
  } else {
    removal_message = fmt::format("Your game file was left alone: {}. The game is installed.", result.detail);
  }
}

void WizardModel::AnswerDeleteForGood(bool delete_for_good) {
  if (removal_state != SourceRemovalState::AskDeleteForGood) return;
  if (!delete_for_good) {
    removal_state = SourceRemovalState::Offer;
    finished = true;
    return;
  }
  const SourceStamp stamp = source_stamp.value_or(SourceStamp{});
  std::string text;
  if (std::string reason = CheckSourceStamp(stamp); !reason.empty()) {
    text = std::string(kNotTheInstalledFile) + reason;
  } else if (remover.delete_for_good) {
    text = remover.delete_for_good(stamp.path);
  }
  if (text.empty()) {
    removal_state = SourceRemovalState::Offer;
    finished = true;
    return;
  }
  removal_state = SourceRemovalState::Reported;
  removal_message = fmt::format(fmt::runtime(kCouldNotDelete), text);
}

}  // namespace corvale::launcher
