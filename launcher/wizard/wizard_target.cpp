// The model's side of the install folder: the status it keeps current off the
// UI thread, and the gate between the player's Install and a started job.

#include <fmt/format.h>

#include "launcher/install/journal.h"
#include "launcher/sources/disc_image_source.h"
#include "launcher/wizard/wizard_model.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

// Empty until there is a probe. An image of size 4096 with root fingerprint 7 gives
// "image:4096:7"; all other sources share the word "folder", so this text alone can't tell two of
// them apart.
std::string WizardModel::SourceIdentity() const {
  if (!probe) return {};
  if (const auto* image = dynamic_cast<const DiscImageSource*>(probe->game_source.get())) {
    return fmt::format("image:{}:{}", image->ImageSize(), image->RootFingerprint());
  }
  return "folder";
}

// The manifest and the game source go in as bare pointers, and the background check keeps a copy
// of the query: both must outlive a running check.
TargetQuery WizardModel::MakeTargetQuery() const {
  return TargetQuery{&manifest,
                     probe ? probe->game_source.get() : nullptr,
                     source_path,
                     target_folder,
                     mode,
                     SourceIdentity(),
                     reserve_bytes,
                     free_space_override,
                     target_check_generation};
}

// Null means no answer yet, so ask again on a later call. The pointer leads into `status`, which a
// later call may replace.
const TargetStatus* WizardModel::PeekTargetStatus() const {
  TargetQuery query = MakeTargetQuery();
  if (status && status_query && SameQuestion(*status_query, query)) return &*status;
  // A finished check is filed under the question it answered, so a late answer for folder A is
  // never returned for folder B.
  if (status_task.IsReady()) {
    status = status_task.Take();
    status_query = std::move(pending_query);
    pending_query.reset();
    if (status_query && SameQuestion(*status_query, query)) return &*status;
  }
  if (!status_task.Exists()) {
    // Copied first because one argument below moves `query` away; the other reads `pending_query`,
    // as the order in which arguments are evaluated isn't fixed.
    pending_query = query;
    status_task = Task<TargetStatus>::Start(
        [query = std::move(query)] { return CheckTargetFolder(query); },
        [query = *pending_query](std::string text) { return StatusNotStarted(query, std::move(text)); });
  }
  return nullptr;
}

bool WizardModel::CanStartInstall(const TargetStatus& target_status) const {
  return page == WizardPage::Ready && probe && target_status.note.empty() && target_status.enough_space;
}

void WizardModel::TryStartInstall() {
  if (!install_requested) return;
  if (page != WizardPage::Ready) {
    install_requested = false;
    return;
  }
  const TargetStatus* answer = PeekTargetStatus();
  // The request stays set, so the next call tries again.
  if (answer == nullptr) return;
  // Dropped before the gate: a refused start needs a new request.
  install_requested = false;
  if (!CanStartInstall(*answer)) return;
  if (mode == InstallMode::Copy) {
    const fs::path folder = ResolveInstallFolder(target_folder);
    const bool marker = HasInstallMarker(folder);
    // A path that can't be made weakly canonical is no evidence of the
    // earlier install's folder.
    bool earlier_folder = false;
    // Zero files is what WritePendingRecord leaves for a first copy that never finished, which is
    // no install to repair.
    if (previous_record && previous_record->kind == InstallKind::kCopy && previous_record->files != 0) {
      std::error_code error;
      const fs::path here = fs::weakly_canonical(folder, error);
      std::error_code previous_error;
      const fs::path there = fs::weakly_canonical(previous_record->game_path, previous_error);
      earlier_folder = !error && !previous_error && here.compare(there) == 0;
    }
    repair = marker || earlier_folder;
    // Must come before WritePendingRecord, which writes to the same path that this reads the
    // standing record from.
    NoteStandingRecord(folder);
    WritePendingRecord();
  }
  StartJob();
}

void WizardModel::NoteStandingRecord(const fs::path& folder) {
  repaired_record.reset();
  if (!repair) return;
  Result<InstallRecord> standing = ReadInstallRecord(InstallRecordPath(paths));
  if (!standing || standing->kind != InstallKind::kCopy) return;
  std::error_code error;
  const fs::path here = fs::weakly_canonical(folder, error);
  std::error_code standing_error;
  const fs::path there = fs::weakly_canonical(standing->game_path, standing_error);
  if (!error && !standing_error && here.compare(there) == 0) repaired_record = std::move(*standing);
}

void WizardModel::WritePendingRecord() {
  InstallRecord pending = BuildInstallRecord();
  if (repair) {
    // At least 1, so that an interrupted repair still counts as an earlier install: 0 becomes 1,
    // 240 stays 240.
    pending.files = previous_record ? std::max<int64_t>(previous_record->files, 1) : 1;
    pending.bytes = previous_record ? previous_record->bytes : 0;
  } else {
    pending.files = 0;
    pending.bytes = 0;
  }
  (void)pending.WriteInstallRecord(InstallRecordPath(paths));
}

}  // namespace corvale::launcher
