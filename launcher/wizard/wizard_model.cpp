#include "launcher/wizard/wizard_model.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/install/installed_files.h"
#include "launcher/sources/disc_image_source.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

const DiscImageSource* AsDiscImage(const std::optional<ProbeResult>& probe) {
  if (!probe || !probe->game_source) return nullptr;
  return dynamic_cast<const DiscImageSource*>(probe->game_source.get());
}

// Whether a disc image (`image`) or a folder can be played so: a copy of
// either, an image where it is, a folder where it is.
bool ModeFits(InstallMode mode, bool image) {
  return mode == InstallMode::Copy || (mode == InstallMode::PlayFromImage && image) ||
         (mode == InstallMode::UseFolderInPlace && !image);
}

}  // namespace

int64_t WizardModel::SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

WizardModel::WizardModel(const DiscManifest& manifest_in, LauncherPaths paths_in, std::optional<InstallRecord> previous,
                         const InstallCheck& check)
    : manifest(manifest_in), paths(std::move(paths_in)), remover(SystemIsoRemover()) {
  target_folder = DefaultGameFolder(paths);
  if (previous && previous->kind == InstallKind::kCopy && !previous->game_path.empty()) {
    target_folder = previous->game_path;
  }
  previous_record = std::move(previous);
  switch (check.health) {
    case InstallHealth::kGameMissing:
      notice_title = "The game files can't be found.";
      notice_text = check.message + " Choose them again, or install from your disc again.";
      break;
    case InstallHealth::kNeedsChecking:
      notice_title = "The installed game files need checking.";
      notice_text = check.message + " Choose your disc image or folder to install again.";
      if (check.recorded_damage && previous_record) {
        // The last check's findings, where the player left them: a repair
        // where one can mend them, a check again, or play as it is. Back
        // leads to Welcome and its notice.
        recheck_record = previous_record;
        recheck_damage_recorded = true;
        job_result.mismatched = previous_record->mismatched;
        job_result.missing = previous_record->missing;
        NoteRepairFromTheRecord();
        SetPage(WizardPage::Damaged);
        damage_from_record = true;
      }
      break;
    case InstallHealth::kInterrupted:
      if (previous_record && previous_record->kind == InstallKind::kCopy) {
        target_folder = previous_record->game_path;
        source_path = previous_record->source;
        repair = previous_record->files != 0;
        SetPage(WizardPage::Unfinished);
      }
      break;
    case InstallHealth::kHealthy:
      installed_copy_stands = previous_record.has_value();
      break;
    default:
      break;
  }
}

WizardModel::~WizardModel() {
  // The members then end in reverse order: every task handle waits for its
  // task (the search stops before its next candidate), the shader job is
  // asked to stop and the install job is cancelled and joined before the
  // probe's source goes. A probe still running is let go.
  if (job) job->RequestCancel();
  search_cancel.store(true);
}

void WizardModel::SetPage(WizardPage new_page) {
  if (new_page == page) return;
  page = new_page;
  ++page_generation;
}

// Set-up ----------------------------------------------------------------------

void WizardModel::SetPreflightIssues(std::vector<PreflightIssue> issues) {
  preflight_issues = std::move(issues);
  if (preflight_issues.empty() || page == WizardPage::Preflight) return;
  // Shown before whatever page the wizard starts on, which follows it.
  page_after_preflight = page;
  SetPage(WizardPage::Preflight);
}

void WizardModel::StartSearch(std::vector<fs::path> folders, fs::path recorded) {
  searched_folders = folders;
  search_found_nothing = false;
  search_task = Task<std::optional<FoundDiscImage>>::Start(
      [folders = std::move(folders), recorded = std::move(recorded), &manifest = manifest, cancel = &search_cancel,
       probe = search_prober] { return SearchForDiscImage(folders, manifest, cancel, recorded, probe); },
      [](const std::string&) { return std::optional<FoundDiscImage>(); });
}

void WizardModel::CheckDiscDrives(std::function<std::vector<OpticalVolume>()> enumerator) {
  drive_enumerator = std::move(enumerator);
  if (drive_task.Exists()) {
    drive_recheck = true;
    return;
  }
  drive_task = Task<std::optional<DiscInDrive>>::Start([enumerator = drive_enumerator] { return CheckDrives(enumerator); },
                                                       [](const std::string&) { return std::optional<DiscInDrive>(); });
}

void WizardModel::CheckInstalledCopy(const InstallRecord& record) {
  // Whatever the check finds, the copy is no longer one to keep unasked.
  installed_copy_stands = false;
  recheck_record = record;
  SetPage(WizardPage::Welcome);
  PickSource(record.game_path);
}

// Per frame -------------------------------------------------------------------

void WizardModel::Poll() {
  if (install_requested) TryStartInstall();
  if (search_task.IsReady()) {
    std::optional<FoundDiscImage> found = search_task.Take();
    found_file.reset();
    found_file_damage.clear();
    if (found) {
      found_file = std::move(found->path);
      found_file_damage = std::move(found->damage);
    }
    search_found_nothing = !found_file;
    ++searches_ended;
  }
  if (removal_task.IsReady()) CollectRemoval(removal_task.Take());
  // The image offered for removal is looked at again about once a second:
  // one that goes while the page shows is no longer offered.
  // (Not while it is being removed: its going is the removal's.)
  if (removal_state == SourceRemovalState::Offer && SteadyNowNs() - source_looked_ns >= kSourceLookNs) {
    LookAtSource();
  }
  if (drive_task.IsReady()) {
    disc_in_drive = drive_task.Take();
    if (drive_recheck) {
      drive_recheck = false;
      CheckDiscDrives(std::move(drive_enumerator));
    }
  }
  if (page == WizardPage::Checking && probe_task.IsReady()) {
    CollectProbe(probe_task.Take());
    return;
  }
  if (page == WizardPage::Working && job && (job->IsFinished() || job->State() == InstallJobState::kDamaged)) {
    CollectJobResult();
  }
  if (page == WizardPage::ShaderPrep && shader_job && shader_job->IsFinished()) FinishShaderPrep(shader_job->Result());
}

void WizardModel::CollectProbe(ProbeResult result) {
  if (result.verdict != ProbeVerdict::Found) {
    ShowSourceProblem(std::move(result.headline), std::move(result.detail));
    return;
  }
  probe = std::move(result);
  source_stamp.reset();
  if (const DiscImageSource* image = AsDiscImage(probe)) {
    std::error_code error;
    const fs::path absolute = fs::absolute(source_path, error);
    if (!error) source_stamp = SourceStamp{absolute, image->ImageSize(), image->RootFingerprint(), LastWriteTicks(absolute)};
  }
  const bool is_image = probe->is_disc_image;
  mode = is_image ? InstallMode::Copy : InstallMode::UseFolderInPlace;
  if (chosen_mode.has_value() && ModeFits(chosen_mode.value(), is_image)) mode = chosen_mode.value();
  if (repair_after_probe) {
    // From here on the wizard repairs the copy as an install does; the
    // record of the repair replaces the one that noted the damage.
    repair_after_probe = false;
    recheck_record.reset();
    recheck_damage_recorded = false;
    mode = InstallMode::Copy;
    repair = true;
    NoteStandingRecord(ResolveInstallFolder(target_folder));
    WritePendingRecord();
    StartJob();
  } else if (recheck_record) {
    mode = is_image ? InstallMode::PlayFromImage : InstallMode::UseFolderInPlace;
    StartJob();
  } else if (resume_after_probe) {
    resume_after_probe = false;
    mode = InstallMode::Copy;
    StartJob();
  } else {
    SetPage(WizardPage::Ready);
  }
}

// Observers -------------------------------------------------------------------

bool WizardModel::HasBlockingIssue() const {
  return std::any_of(preflight_issues.begin(), preflight_issues.end(),
                     [](const PreflightIssue& issue) { return issue.severity == 2; });
}

bool WizardModel::IsSearching() const { return search_task.IsRunning(); }

bool WizardModel::ProbeIsSlow(int64_t now_ns) const {
  // The page is Checking only while its check runs: the next Poll takes an
  // ended one.
  return page == WizardPage::Checking && now_ns - probe_started_ns >= kSlowProbeNs;
}

std::string WizardModel::UnansweredFileAdvice() const {
  return fmt::format(
      "It's in {}: if that's a network share or a drive that has stopped answering, check that it's connected and "
      "choose the file again, or copy the file onto this computer and choose the copy.",
      WideToUtf8(source_path.parent_path()));
}

uint32_t WizardModel::QuitPlacement() const {
  switch (page) {
    case WizardPage::Preflight:
      return HasBlockingIssue() ? 2 : 1;
    case WizardPage::Working:
      // The way out of a running job is Cancel, which leads to Paused.
      return 0;
    case WizardPage::Paused:
      return recheck_record || start_over_pending ? 1 : 2;
    case WizardPage::ShaderPrep:
      return 2;
    default:
      return 1;
  }
}

// Player operations -----------------------------------------------------------

void WizardModel::AcceptPreflight() {
  if (page != WizardPage::Preflight) return;
  preflight_accepted = true;
  if (preflight_only) {
    // The findings were all there was to show: the install stands as it was.
    final_record = previous_record;
    finished = true;
    return;
  }
  SetPage(page_after_preflight);
}

void WizardModel::TakePreflightAction(PreflightAction action) {
  if (page != WizardPage::Preflight || action == PreflightAction::kNone) return;
  chosen_action = action;
  final_record.reset();
  finished = true;
}

void WizardModel::PickSource(const fs::path& path) {
  if (page != WizardPage::Welcome && page != WizardPage::Unfinished) return;
  DropSourceState();
  StartProbe(path);
}

void WizardModel::StartProbe(const fs::path& path) {
  source_path = path;
  notice_title.clear();
  notice_text.clear();
  if (!probe_manifest) probe_manifest = std::make_shared<const DiscManifest>(manifest);
  probe_task = Task<ProbeResult>::StartLetGo(
      [path, manifest = probe_manifest, prober = prober] { return prober(path, *manifest); },
      [](std::string text) { return ProbeNotStarted(std::move(text)); });
  probe_started_ns = SteadyNowNs();
  SetPage(WizardPage::Checking);
}

void WizardModel::UseFoundFile() {
  if (found_file) PickSource(fs::path(*found_file));
}

bool WizardModel::PickSourceForTicket(const WizardTicket& ticket, const fs::path& path) {
  if (ticket != GetTicket() || (page != WizardPage::Welcome && page != WizardPage::Unfinished)) return false;
  PickSource(path);
  return true;
}

void WizardModel::SetInstallMode(InstallMode new_mode) {
  if (!probe) return;
  install_requested = false;
  if (!ModeFits(new_mode, probe->is_disc_image)) return;
  mode = new_mode;
  chosen_mode = new_mode;
}

bool WizardModel::SetTypedTarget(const fs::path& path) {
  if (page != WizardPage::Ready) return false;
  install_requested = false;
  target_folder = path;
  return true;
}

bool WizardModel::SetTargetForTicket(const WizardTicket& ticket, const fs::path& path) {
  if (page != WizardPage::Ready || ticket.page != WizardPage::Ready || ticket.generation != page_generation) return false;
  install_requested = false;
  target_folder = path;
  return true;
}

void WizardModel::StartInstall() {
  if (page != WizardPage::Ready) return;
  ++target_check_generation;
  install_requested = true;
  TryStartInstall();
}

void WizardModel::BackToStart() {
  if (page != WizardPage::Ready && page != WizardPage::Damaged && page != WizardPage::Stopped &&
      page != WizardPage::Paused && page != WizardPage::Unfinished && page != WizardPage::Checking) {
    return;
  }
  // A check that waits (a file that won't open) is let go: its result, if
  // it ever comes, is collected only on the checking page, and the next
  // check's handle replaces its handle without waiting. What it was to lead
  // to goes with it.
  const bool let_go = probe_task.IsRunning();
  resume_after_probe = false;
  repair_after_probe = false;
  job.reset();
  DropSourceState();
  recheck_record.reset();
  damage_from_record = false;  // it needs the record
  record_unsaved = false;
  SetPage(WizardPage::Welcome);
  if (let_go) {
    notice_title = fmt::format("{} wasn't checked.", WideToUtf8(source_path.filename()));
    notice_text = "The check was let go when you pressed Back: the file hadn't answered. " + UnansweredFileAdvice();
  }
}

void WizardModel::CancelJob() {
  if (page == WizardPage::Working && job) job->RequestCancel();
}

void WizardModel::InstallAnyway() {
  if (page != WizardPage::Damaged) return;
  if (!job) {
    // The damage a check of an earlier start found (damage_from_record: the
    // one Damaged page that no job of this start made): accepted as it
    // stands.
    job_result.override_accepted = 1;
    OnJobSucceeded();
    return;
  }
  job->AcceptWithProblems();
  job_result = job->Snapshot();
  if (job_result.state == InstallJobState::kDone) {
    OnJobSucceeded();
  } else {
    SetPage(WizardPage::Stopped);
  }
}

void WizardModel::Resume() {
  if (page == WizardPage::Unfinished) {
    resume_after_probe = true;
    PickSource(fs::path(source_path));
    return;
  }
  if (page == WizardPage::Stopped && record_unsaved) {
    // Every file is in place: only the record is written again.
    OnJobSucceeded();
    return;
  }
  if (damage_from_record) {
    // The copy is checked again, as the check that found the damage did.
    const InstallRecord record = *recheck_record;
    CheckInstalledCopy(record);
    return;
  }
  if ((page == WizardPage::Damaged || page == WizardPage::Stopped || page == WizardPage::Paused) && probe) StartJob();
}

void WizardModel::AskStartOver() {
  if (page == WizardPage::Paused || page == WizardPage::Unfinished) start_over_pending = true;
}

void WizardModel::KeepProgress() { start_over_pending = false; }

void WizardModel::StartOver() {
  if (!start_over_pending) return;
  start_over_pending = false;
  if (recheck_record) {
    job.reset();
    final_record = recheck_record;
    finished = true;
    return;
  }
  if (mode == InstallMode::Copy) {
    const fs::path folder = page == WizardPage::Unfinished ? target_folder : ResolveInstallFolder(target_folder);
    job.reset();
    if (repair) {
      // An earlier complete install stays; only the unfinished copies go.
      RemovePartialFiles(folder, manifest);
      ++target_check_generation;
      DropSourceState();
      SetPage(WizardPage::Welcome);
      return;
    }
    RemoveInstalledFiles(folder, manifest);
  }
  std::error_code ignored;
  fs::remove(InstallRecordPath(paths), ignored);
  job.reset();
  DropSourceState();
  SetPage(WizardPage::Welcome);
}

void WizardModel::KeepInstalledCopy() {
  if (page != WizardPage::Welcome || !installed_copy_stands || !previous_record) return;
  final_record = previous_record;
  finished = true;
}

void WizardModel::RepairFromSource() {
  if (page != WizardPage::Damaged || !recheck_record || repair_source.empty()) return;
  // Every manifest file the check neither found different nor missing is in
  // place and matches: only the others are copied again.
  std::set<std::string> damaged;
  for (const std::vector<std::string>* list : {&job_result.mismatched, &job_result.missing}) {
    for (const std::string& path : *list) damaged.insert(ToLowerAscii(path));
  }
  std::vector<std::string> in_place;
  for (const ManifestFile& file : manifest.Files()) {
    if (!manifest.IsSkipped(file.path) && !damaged.contains(ToLowerAscii(file.path))) in_place.push_back(file.path);
  }
  target_folder = recheck_record->game_path;
  job.reset();
  job_result = InstallResult{};
  DropSourceState();
  repair_in_place = std::move(in_place);
  repair_after_probe = true;
  StartProbe(fs::path(repair_source));
}

void WizardModel::BackToGame() {
  if (!recheck_record) return;
  job.reset();
  final_record = recheck_record;
  finished = true;
}

// Private steps ---------------------------------------------------------------

void WizardModel::DropSourceState() {
  // The status task reads the probe's source: it ends before the source goes.
  status_task.Reset();
  pending_query.reset();
  status.reset();
  status_query.reset();
  probe.reset();
  repair_in_place.clear();
}

void WizardModel::ShowSourceProblem(std::string title, std::string text) {
  notice_title = std::move(title);
  notice_text = std::move(text);
  DropSourceState();
  resume_after_probe = false;
  repair_after_probe = false;
  recheck_record.reset();
  SetPage(WizardPage::Welcome);
}

void WizardModel::StartJob() {
  ++job_runs;
  // What this job finds is its own.
  damage_from_record = false;
  InstallJobSpec spec;
  spec.source = probe && probe->game_source ? probe->game_source.get() : nullptr;
  spec.manifest = &manifest;
  spec.target = mode == InstallMode::Copy ? ResolveInstallFolder(target_folder) : fs::path();
  spec.verify_only = mode != InstallMode::Copy ? 1 : 0;
  spec.source_identity = SourceIdentity();
  spec.reserve_bytes = reserve_bytes;
  spec.free_space = free_space_override;
  if (mode == InstallMode::Copy) {
    spec.checked_in_place = repair_in_place;
    spec.repair = repair;
  }
  job.reset();
  if (spec.source == nullptr) {
    // Only reachable once the source was let go, when a job succeeded; the
    // page stays, nothing is started.
    return;
  }
  job = std::make_unique<InstallJob>(std::move(spec));
  job_result = InstallResult{};
  record_unsaved = false;
  job->Start();
  SetPage(WizardPage::Working);
}

void WizardModel::CollectJobResult() {
  ++target_check_generation;
  job_result = job->Snapshot();
  if (job_result.state != InstallJobState::kDone) PutBackRepairedRecord();
  switch (job_result.state) {
    case InstallJobState::kDamaged:
      if (recheck_record) RecordRecheckDamage();
      NoteRepairFromTheRecord();
      NoteDamageFromTheImage();
      SetPage(WizardPage::Damaged);
      break;
    case InstallJobState::kCancelled:
      SetPage(WizardPage::Paused);
      break;
    case InstallJobState::kDone:
      OnJobSucceeded();
      break;
    default:
      SetPage(WizardPage::Stopped);
      break;
  }
}

void WizardModel::NoteRepairFromTheRecord() {
  repair_source.clear();
  game_folder_unwritable.clear();
  // Only a check of a copy (not a repair or an install, which copy from
  // their source already) offers one; only a copy has a source apart from
  // itself to be mended from.
  if (!recheck_record || recheck_record->kind != InstallKind::kCopy) return;
  const fs::path& game = recheck_record->game_path;
  const fs::path& source = recheck_record->source;
  game_folder_unwritable = WriteTestFailure(game);
  std::error_code error;
  if (!game_folder_unwritable.empty() || source.empty() || !fs::exists(source, error) || error) return;
  if (fs::equivalent(source, game, error) || error) return;
  repair_source = source;
}

void WizardModel::NoteDamageFromTheImage() {
  damaged_in_image.clear();
  const std::string identity = probe && probe->is_disc_image && !recheck_record ? SourceIdentity() : std::string();
  if (!identity.empty() && identity == mismatched_source) {
    for (const std::string& path : job_result.mismatched) {
      if (std::find(mismatched_before.begin(), mismatched_before.end(), path) != mismatched_before.end()) {
        damaged_in_image.push_back(path);
      }
    }
  }
  mismatched_before = identity.empty() ? std::vector<std::string>() : job_result.mismatched;
  mismatched_source = identity;
}

}  // namespace corvale::launcher
