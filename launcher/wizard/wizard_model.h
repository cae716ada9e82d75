#pragma once

// Everything the install wizard knows and decides. The dialog draws the model
// and calls its operations; every operation, Poll included, runs on the UI
// thread under the dialog's mutex. Slow work runs on the model's background
// tasks, the install job and the shader preparation job.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/install/install_job.h"
#include "launcher/install/install_record.h"
#include "launcher/install/manifest.h"
#include "launcher/paths.h"
#include "launcher/removal/source_removal.h"
#include "launcher/shader_prep/shader_prep_job.h"
#include "launcher/shaders.h"
#include "launcher/sources/drives.h"
#include "launcher/sources/image_search.h"
#include "launcher/sources/probe.h"
#include "launcher/sources/source_stamp.h"
#include "launcher/wizard/target_status.h"
#include "launcher/wizard/tasks.h"

namespace corvale::launcher {

enum class WizardPage : uint32_t {
  Preflight = 0,
  Welcome = 1,
  Checking = 2,
  Ready = 3,
  Working = 4,
  Damaged = 5,
  Stopped = 6,
  Paused = 7,
  Unfinished = 8,
  ShaderPrep = 9,
  Done = 10,
};

enum class SourceRemovalState : uint32_t {
  Offer = 0,             // nothing under way
  Removing = 1,          // the removal task runs
  AskDeleteForGood = 2,  // the Trash can't take the image; the player is asked
  Reported = 3,          // the removal ended with a message to show
};

// The page and its generation when a file picker was opened; a picked path is
// applied only while they still match.
struct WizardTicket {
  WizardPage page = WizardPage::Welcome;
  uint64_t generation = 0;
  friend bool operator==(const WizardTicket&, const WizardTicket&) = default;
};

// What a finding's own button does, where it has one.
enum class PreflightAction : uint32_t {
  kNone = 0,
  kUseVulkan = 1,  // keep the Vulkan graphics driver in the settings and start again with it
};

// One finding of the system check.
struct PreflightIssue {
  uint32_t severity = 1;  // 1 a warning, 2 blocking
  std::string title;
  std::string text;
  std::string link;  // may be empty
  std::string link_label;
  PreflightAction action = PreflightAction::kNone;
  std::string action_label = {};  // the button's, with an action
};

struct RemovalOffer {
  std::string file_name;  // of the disc image
  uint64_t size = 0;      // its size when it was checked
};

class WizardModel {
 public:
  static constexpr uint64_t kReserveBytes = 1ull << 30;
  // The ShaderPrep page offers skipping from this long on.
  static constexpr int64_t kSlowShaderPrepNs = 10'000'000'000;
  // How often Done looks at the image it offers to remove.
  static constexpr int64_t kSourceLookNs = 1'000'000'000;
  // A check of a game file that has run this long waits on its file (a
  // network share or a drive that stopped answering): the page says so.
  static constexpr int64_t kSlowProbeNs = 5'000'000'000;

  WizardModel(const DiscManifest& manifest, LauncherPaths paths, std::optional<InstallRecord> previous,
              const InstallCheck& check);
  // Cancels the job and the search, then waits for every task but the
  // probe, which is let go.
  ~WizardModel();
  WizardModel(const WizardModel&) = delete;
  WizardModel& operator=(const WizardModel&) = delete;

  // Set-up.
  // Findings shown first: the Preflight page comes before the page the
  // wizard would start on, which AcceptPreflight then shows (with
  // `preflight_only`, AcceptPreflight finishes the wizard with the previous
  // record instead). Nothing for no findings.
  void SetPreflightIssues(std::vector<PreflightIssue> issues);
  // Looks for the game's disc image in `folders`, and first at `recorded`
  // (what an install record names) when it is a file.
  void StartSearch(std::vector<std::filesystem::path> folders, std::filesystem::path recorded = {});
  void CheckDiscDrives(std::function<std::vector<OpticalVolume>()> enumerator);
  void CheckInstalledCopy(const InstallRecord& record);

  // Once per frame.
  void Poll();

  // Observers.
  bool HasBlockingIssue() const;
  bool IsSearching() const;
  WizardTicket GetTicket() const { return {page, page_generation}; }
  // Where the page's Quit is: 0 none (a running job's way out is Cancel), 1
  // in the footer, 2 on the page itself (the footer then has none).
  uint32_t QuitPlacement() const;
  bool ShaderPrepIsSlow(int64_t now_ns) const;
  // On Checking: the check has run for kSlowProbeNs by `now_ns` and waits
  // still (a check that ended leaves the page at the next Poll).
  bool ProbeIsSlow(int64_t now_ns) const;
  // Where the file being checked is and what to try when it doesn't answer.
  std::string UnansweredFileAdvice() const;
  std::string SourceIdentity() const;
  const TargetStatus* PeekTargetStatus() const;
  bool CanStartInstall(const TargetStatus& status) const;
  std::optional<RemovalOffer> SourceRemovalOffer() const;
  // Said in place of the offer when the image's folder can't be written:
  // that the file stays, and the real reason. Empty otherwise.
  std::string SourceKeptNote() const;
  InstallRecord BuildInstallRecord() const;

  // The player's operations; each does nothing outside its pages.
  void AcceptPreflight();
  // The player pressed a finding's own button: the wizard ends with that
  // action to take (`chosen_action`), and no record.
  void TakePreflightAction(PreflightAction action);
  void PickSource(const std::filesystem::path& path);
  void UseFoundFile();
  bool PickSourceForTicket(const WizardTicket& ticket, const std::filesystem::path& path);
  void SetInstallMode(InstallMode new_mode);
  bool SetTypedTarget(const std::filesystem::path& path);
  bool SetTargetForTicket(const WizardTicket& ticket, const std::filesystem::path& path);
  void StartInstall();
  // Back to Welcome; from a check that waits, which is let go, with a
  // notice that says so.
  void BackToStart();
  void CancelJob();
  void InstallAnyway();
  void Resume();
  void AskStartOver();
  void KeepProgress();
  void StartOver();
  void BackToGame();
  // On Welcome, opened on an installed copy that stands: the wizard ends
  // with that copy's record, changing nothing.
  void KeepInstalledCopy();
  // Damaged, while checking an installed copy that `repair_source` can mend:
  // checks that source again and copies from it what the check found damaged
  // or missing into the copy's folder, verified as an install is.
  void RepairFromSource();
  void SkipShaderPrep(int64_t now_ns);
  std::string Finish();
  void AnswerDeleteForGood(bool delete_for_good);

  // The steady clock now, in nanoseconds.
  static int64_t SteadyNowNs();

  // Members, in the order they are made (and the reverse of their ending).
  const DiscManifest& manifest;
  LauncherPaths paths;
  WizardPage page = WizardPage::Welcome;
  uint64_t page_generation = 0;
  std::string notice_title;
  std::string notice_text;
  std::filesystem::path source_path;
  // What checks a chosen game file or folder (ProbeSource; tests put their
  // own in), and the copy of the manifest it checks against: the probe is let
  // go by Back and Quit, and may end after the model and the process's
  // manifest.
  std::function<ProbeResult(const std::filesystem::path&, const DiscManifest&)> prober = ProbeSource;
  std::shared_ptr<const DiscManifest> probe_manifest;
  // Let go, never waited for: a file that won't open (a stalled network
  // drive) holds up no page, and neither Back nor Quit waits for it.
  Task<ProbeResult> probe_task;
  int64_t probe_started_ns = 0;  // SteadyNowNs when the check started
  std::optional<ProbeResult> probe;
  InstallMode mode = InstallMode::Copy;
  // The way to play the player chose on Ready: each game file or folder
  // checked after it that allows it starts with it (Back keeps it).
  std::optional<InstallMode> chosen_mode;
  std::filesystem::path target_folder;
  std::unique_ptr<InstallJob> job;
  InstallResult job_result;
  bool resume_after_probe = false;
  bool start_over_pending = false;
  FreeSpaceQuery free_space_override;
  uint64_t reserve_bytes = kReserveBytes;
  std::optional<InstallRecord> recheck_record;
  mutable std::optional<TargetQuery> status_query;
  mutable std::optional<TargetStatus> status;
  mutable std::optional<TargetQuery> pending_query;
  mutable Task<TargetStatus> status_task;
  uint64_t target_check_generation = 0;
  bool repair = false;
  bool install_requested = false;
  std::function<std::optional<ShaderPrepPlan>(const InstallRecord&)> shader_planner;
  std::unique_ptr<ShaderPrepJob> shader_job;
  int64_t shader_prep_started_ns = 0;
  bool shader_prep_ran = false;
  std::string shader_summary;
  ShaderPrepResult shader_result;
  bool check_for_updates = true;
  // The build can update itself (it has a release key); without, the Done
  // page offers no update check and says why.
  bool can_update = true;
  bool finished = false;
  std::optional<InstallRecord> final_record;
  std::optional<InstallRecord> previous_record;
  // The wizard was opened on an install that stands (the player asked for
  // it): Welcome says where it is and offers to play it as it is.
  bool installed_copy_stands = false;
  std::vector<PreflightIssue> preflight_issues;
  WizardPage page_after_preflight = WizardPage::Welcome;
  bool preflight_only = false;      // the wizard shows the findings and nothing else
  bool preflight_accepted = false;  // the player went past the findings ("Continue" or "Try anyway")
  PreflightAction chosen_action = PreflightAction::kNone;
  std::atomic<bool> search_cancel{false};
  // What checks each file the search finds (ProbeSource; tests put their own
  // in).
  SourceProber search_prober = ProbeSource;
  Task<std::optional<FoundDiscImage>> search_task;
  std::optional<std::filesystem::path> found_file;
  // The found file is the game's, but damaged: why, and what to do (empty
  // when it holds the game).
  std::string found_file_damage;
  std::vector<std::filesystem::path> searched_folders;  // where the last search looked
  bool search_found_nothing = false;                     // the last search ended without a game file
  uint32_t searches_ended = 0;                           // how many searches have ended
  std::function<std::vector<OpticalVolume>()> drive_enumerator;
  Task<std::optional<DiscInDrive>> drive_task;
  bool drive_recheck = false;
  std::optional<DiscInDrive> disc_in_drive;
  std::optional<SourceStamp> source_stamp;
  bool remove_source = false;
  SourceRemovalState removal_state = SourceRemovalState::Offer;
  std::string removal_message;
  IsoRemover remover;
  Task<RecycleResult> removal_task;
  uint64_t job_runs = 0;
  uint64_t shader_runs = 0;
  // The install record could not be written when the job ended: the page is
  // Stopped with why, and "Try again" writes the record again (the files stay).
  bool record_unsaved = false;
  // Why the disc image's folder can't be written, so that the image can't be
  // removed from it (the system's reason); empty when it can. Tested once the
  // copy is done.
  std::string source_folder_unwritable;
  // Why the disc image is no longer the file the copy was made from, by the
  // cheap checks (QuickCheckSourceStamp: gone, another size, written since),
  // so that it is not offered for removal; empty while it is. Looked at when
  // the copy is done, about once a second while no removal runs, and at
  // Play.
  std::string source_changed;
  int64_t source_looked_ns = 0;
  // A check of the installed copy found damage and the record on disk says so
  // (unaccepted); set until a record that settles it is written.
  bool recheck_damage_recorded = false;
  // The Damaged page shows what a check of an earlier start found, as the
  // record lists it (the wizard was left there): no job of this start found
  // it. Its "Play anyway" accepts it, and its way on checks the copy again
  // where no repair is offered. Cleared when a job starts or Back leaves the
  // page (a page of the system's findings may come before it).
  bool damage_from_record = false;
  // The files that came out different in two runs in a row from one disc
  // image: the image itself is damaged, and copying from it again cannot
  // mend them (empty otherwise). Set when a run ends Damaged.
  std::vector<std::string> damaged_in_image;
  // The files the last run from a disc image found different, and that
  // image's identity.
  std::vector<std::string> mismatched_before;
  std::string mismatched_source;
  // A check of an installed copy found damage: what the copy was installed
  // from when it is still there and the copy's folder can be changed (empty
  // otherwise), and why that folder can't be changed (the system's reason;
  // empty when it can). Set when such a check ends Damaged.
  std::filesystem::path repair_source;
  std::string game_folder_unwritable;
  // A repair waits for the check of its source, then starts at once.
  bool repair_after_probe = false;
  // The files a check found matching in the copy being repaired: its job
  // takes them as done.
  std::vector<std::string> repair_in_place;
  // The record that stood for the copy a repair mends (with the damage a
  // check found in it): written back when the repair ends short of Done,
  // since the job then leaves the copy as it was. None unless a repair runs
  // on the copy the install record names.
  std::optional<InstallRecord> repaired_record;

 private:
  void SetPage(WizardPage new_page);
  // Checks the game file or folder at `path` on a task; page Checking.
  void StartProbe(const std::filesystem::path& path);
  void DropSourceState();
  void ShowSourceProblem(std::string title, std::string text);
  TargetQuery MakeTargetQuery() const;
  void TryStartInstall();
  // Writes the record of the Copy install about to start: an unfinished
  // one, or the repair of the copy already there (`repair`).
  void WritePendingRecord();
  // Before a repair's pending record: keeps the record on disk when it is
  // the copy's in `folder` (`repaired_record`).
  void NoteStandingRecord(const std::filesystem::path& folder);
  void StartJob();
  void CollectJobResult();
  // Fills `damaged_in_image` from this run's findings and the last run's.
  void NoteDamageFromTheImage();
  void OnJobSucceeded();
  // Writes the record; on failure the text for the player (what failed and
  // what to do, then press `again`), else empty.
  std::string WriteRecord(const InstallRecord& record, std::string_view again) const;
  // The record a check of the installed copy ends with: its findings, and
  // problems accepted before or now.
  InstallRecord RecheckOutcome() const;
  // Writes down damage a check of the installed copy found, unless the
  // player accepted all of it before.
  void RecordRecheckDamage();
  // The installed copy's record with the damage `result` found in it, not
  // accepted.
  InstallRecord RecordWithDamage(const InstallRecord& installed, const InstallResult& result) const;
  // A repair ended short of Done: the record that stood goes back.
  void PutBackRepairedRecord();
  // Fills `repair_source` and `game_folder_unwritable` after a job found
  // damage: empty unless it was a check of an installed copy.
  void NoteRepairFromTheRecord();
  void FinishShaderPrep(ShaderPrepResult result);
  void CollectProbe(ProbeResult result);
  void CollectRemoval(const RecycleResult& result);
  // Everything an offer to remove the image asks but a writable folder.
  bool CleanCopyFromImage() const;
  // Looks at the image again (`source_changed`).
  void LookAtSource();
};

}  // namespace corvale::launcher
