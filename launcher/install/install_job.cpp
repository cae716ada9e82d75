#include "launcher/install/install_job.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "launcher/common/files.h"
#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/install/hash.h"
#include "launcher/install/install_folder.h"
#include "launcher/install/journal.h"
#include "os/files.h"
#include "runtime/base/atomic_file.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// A journal flush is due after this long, or after this many bytes of
// recorded files.
constexpr int64_t kJournalFlushNanoseconds = 1'999'999'999;
constexpr uint64_t kJournalFlushBytes = 256u << 20;
// A failed write with at most this much free space left means the drive is full.
constexpr uint64_t kDriveFullBytes = (64u << 20) - 1;

int64_t MonotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool IsLinkOrNotFolder(const std::error_code& error) { return error.value() == ELOOP || error.value() == ENOTDIR; }

std::string UnusableName(std::string_view path) {
  return fmt::format("A file in your game copy has an unusable name ({}). Make a new copy of the disc.", path);
}

// What a create, write, close or move of the install's files into `target`
// that failed for want of `room` says, in the player's words, else
// `otherwise`.
std::string NoRoomOr(const fs::path& target, os::NoRoom room, std::string otherwise) {
  const std::optional<qel::NoRoomWords> words = qel::WordsForNoRoom(room);
  if (!words) return otherwise;
  return fmt::format("The game files couldn't be saved to {}: {}. {} (or choose another place to install), then "
                     "press Try again.",
                     WideToUtf8(target), words->happened, words->remedy);
}

// The same of the system's `error`: a drive with no room left, or a quota
// used up, whatever free space the drive reports (quotas, used-up files and
// some file systems fail with room left).
std::string NoRoomOr(const fs::path& target, const std::error_code& error, std::string otherwise) {
  return NoRoomOr(target, os::NoRoomIn(error), std::move(otherwise));
}

// A file of the install into `target` that couldn't be made or opened
// (`verb`) with the system's `error`.
std::string CreateFailure(const fs::path& target, std::string_view verb, const fs::path& path,
                          const std::error_code& error) {
  return NoRoomOr(target, error, fmt::format("can't {} '{}': {}", verb, WideToUtf8(path), error.message()));
}

}  // namespace

// The install journal as the job writes it. Records wait in memory and reach
// the file only once `files_on_disk` has forced the files they name to disk,
// so that after a power loss no record vouches for a file that is not there.
// Write and flush errors are not reported: at worst a resume copies a file
// again.
class InstallJob::Journal {
 public:
  explicit Journal(std::function<bool()> files_on_disk) : files_on_disk_(std::move(files_on_disk)) {}
  ~Journal() { Close(); }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // The journal `path` in the install folder `target`, held as `root`.
  Result<void> Create(const os::FolderHandle& root, const fs::path& target, const fs::path& path,
                      std::string_view header) {
    file_ = root.CreateFile(kInstallJournalName);
    if (file_ == nullptr) return launcher::Fail(CreateFailure(target, "create", path, os::LastFileError()));
    os::WriteFile(file_, header.data(), header.size());
    os::FlushFileToDisk(file_);
    return {};
  }

  Result<void> Append(const os::FolderHandle& root, const fs::path& target, const fs::path& path) {
    file_ = root.AppendFile(kInstallJournalName);
    if (file_ == nullptr) return launcher::Fail(CreateFailure(target, "open", path, os::LastFileError()));
    return {};
  }

  void Record(char letter, std::string_view path) {
    fmt::format_to(std::back_inserter(pending_), "{} {}\n", letter, path);
  }

  // Writes the waiting records and forces the journal to disk.
  void Flush() {
    if (WritePending()) os::FlushFileToDisk(file_);
  }

  // Writes the waiting records (without forcing them to disk) and closes.
  void Close() {
    if (file_ == nullptr) return;
    WritePending();
    os::CloseFile(std::exchange(file_, nullptr));
  }

 private:
  bool WritePending() {
    if (file_ == nullptr || !files_on_disk_()) return false;
    if (!pending_.empty()) os::WriteFile(file_, pending_.data(), pending_.size());
    pending_.clear();
    return true;
  }

  std::function<bool()> files_on_disk_;
  std::FILE* file_ = nullptr;
  std::string pending_;
};

InstallJob::InstallJob(InstallJobSpec spec)
    : source_(spec.source),
      manifest_(spec.manifest),
      target_(std::move(spec.target)),
      verify_only_(spec.verify_only),
      source_identity_(std::move(spec.source_identity)),
      reserve_bytes_(spec.reserve_bytes),
      free_space_(std::move(spec.free_space)),
      on_file_done_(std::move(spec.on_file_done)),
      checked_in_place_(std::move(spec.checked_in_place)),
      repair_(spec.repair) {}

InstallJob::~InstallJob() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // The thread would wait for itself, and the run would go on over a job
    // that is gone.
    std::fputs("launcher: an install job was destroyed on its own thread\n", stderr);
    std::abort();
  }
  cancel_.store(1, std::memory_order_release);
  thread_.join();
}

void InstallJob::Start() {
  if (State() != InstallJobState::kIdle) return;
  SetState(InstallJobState::kRunning);
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& error) {
    Fail(fmt::format("The install couldn't start ({}). Close some other programs, then press Try again.",
                     error.code().message()));
  }
}

bool InstallJob::RequestCancel() { return cancel_.exchange(1, std::memory_order_acq_rel) != 0; }

bool InstallJob::IsFinished() const {
  const InstallJobState state = State();
  return state == InstallJobState::kDone || state == InstallJobState::kCancelled || state == InstallJobState::kFailed;
}

std::string InstallJob::CurrentFile() const {
  std::lock_guard lock(mutex_);
  return current_file_;
}

InstallResult InstallJob::Snapshot() const {
  std::lock_guard lock(mutex_);
  InstallResult copy = result_;
  copy.state = State();
  return copy;
}

void InstallJob::AcceptWithProblems() {
  if (thread_.joinable()) thread_.join();
  if (State() != InstallJobState::kDamaged) return;
  if (WriteMarker(true)) SetState(InstallJobState::kDone);
}

void InstallJob::Fail(std::string message) {
  {
    std::lock_guard lock(mutex_);
    result_.message = std::move(message);
  }
  // The journal keeps the records so far, and is closed before anyone can see
  // the job has ended.
  journal_.reset();
  PutBackMarker();
  SetState(InstallJobState::kFailed);
}

std::optional<uint64_t> InstallJob::FreeSpaceAt(const fs::path& path) const { return FreeSpaceAt(path, free_space_); }

std::optional<uint64_t> InstallJob::FreeSpaceAt(
    const fs::path& path, const std::function<std::optional<uint64_t>(const fs::path&)>& query) {
  // The names on the way, never above the path's root: on Windows a share
  // that isn't there is asked of as itself (and gives nothing), never of
  // the working folder's drive, whose root "\\" its parent would be.
  fs::path existing = os::SplitRoot(path).root;
  for (const fs::path& at : os::PathsOnTheWay(path)) {
    std::error_code ec;
    if (!fs::exists(at, ec)) break;
    existing = at;
  }
  if (query) return query(existing);
  std::expected<uint64_t, std::error_code> free = os::FreeSpace(existing);
  if (!free) return std::nullopt;
  return *free;
}

InstallJob::SpaceNeed InstallJob::NeededSpace() const {
  SpaceNeed need;
  if (VerifyOnly()) return need;
  std::expected<os::FolderHandle, std::error_code> root = os::FolderHandle::Open(target_);
  for (const SourceFile& file : source_->Files()) {
    const ManifestFile* listed = manifest_->IsSkipped(file.path) ? nullptr : manifest_->Find(file.path);
    if (listed == nullptr || !JoinGameRelativePath(target_, listed->path)) continue;
    need.game += file.size;
    need.largest = std::max(need.largest, file.size);
    if (!root || !IsInPlace(*root, listed->path, file.size)) need.to_write += file.size;
  }
  return need;
}

std::error_code InstallJob::SyncMovedFiles() {
  if (!files_moved_) return {};
  if (std::error_code error = root_.SyncFileSystem()) return error;
  files_moved_ = false;
  return {};
}

std::string InstallJob::NotSavedMessage(const std::error_code& error) const {
  return NoRoomOr(target_, error,
                  fmt::format("The game files couldn't be saved to {} ({}). Check that the drive is connected, "
                              "then press Try again.",
                              WideToUtf8(target_), error.message()));
}

void InstallJob::Run() {
  try {
    RunSteps();
  } catch (const std::exception& error) {
    // Only allocation can throw here; the run ends like any other failure.
    Fail(fmt::format("The install stopped ({}). Close some other programs, then press Try again.", error.what()));
  }
}

void InstallJob::RunSteps() {
  buffer_.assign(kBufferBytes, 0);
  const DiscManifest& manifest = *manifest_;

  std::vector<const SourceFile*> work;
  std::unordered_set<std::string> seen;
  uint64_t extra = 0;
  for (const SourceFile& file : source_->Files()) {
    if (manifest.IsSkipped(file.path)) continue;
    if (manifest.Find(file.path) == nullptr) {
      ++extra;
      continue;
    }
    seen.insert(ToLowerAscii(file.path));
    work.push_back(&file);
  }
  // The game's executable goes last, so that a game whose files were not all
  // copied never looks complete.
  std::stable_partition(work.begin(), work.end(),
                        [&](const SourceFile* file) { return !StringEquals(file->path, manifest.entry); });
  {
    std::lock_guard lock(mutex_);
    result_.extra_files += extra;
    for (const ManifestFile& file : manifest.Files()) {
      if (!seen.contains(ToLowerAscii(file.path))) result_.missing.push_back(file.path);
    }
  }
  uint64_t total = 0;
  for (const SourceFile* file : work) total += file->size;
  bytes_total_.store(total, std::memory_order_relaxed);
  files_total_.store(work.size(), std::memory_order_relaxed);

  journal_ = std::make_unique<Journal>([this] { return !SyncMovedFiles(); });
  Journal& journal = *journal_;
  InstallJournal resumed;
  if (!VerifyOnly()) {
    const SpaceNeed space = NeededSpace();
    const uint64_t need = space.Needed() + reserve_bytes_;
    if (std::optional<uint64_t> available = FreeSpaceAt(target_); available && *available < need) {
      // The sizes in a unit that shows the shortfall, even of a few bytes.
      // The game is what the copy writes; the room for the largest file's
      // copy is part of what stays free beside it.
      const std::optional<SizeUnit> unit = UnitToTellApart(need, *available);
      const auto size = [&](uint64_t bytes) { return unit ? DriveSizeTextIn(*unit, bytes) : DriveSizeText(bytes); };
      return Fail(fmt::format(fmt::runtime(ThisPlatformTexts().no_space_to_install), fmt::arg("needed", size(need)),
                              fmt::arg("game", size(space.to_write)), fmt::arg("reserve", size(need - space.to_write)),
                              fmt::arg("free", size(*available))));
    }
    // A link to nowhere leads where it says, when that can be made; else the
    // player is told what is there, of every such link on the way, before
    // anything is made.
    const std::vector<DeadLink> dead = FindDeadLinks(target_);
    if (const std::string note = DeadLinksNote(dead); !note.empty()) return Fail(note + " Then press Try again.");
    const std::error_code ec = MakeFolderThroughLinks(target_);
    std::expected<os::FolderHandle, std::error_code> root =
        ec ? std::expected<os::FolderHandle, std::error_code>(std::unexpected(ec)) : os::FolderHandle::Open(target_);
    if (ec || !root) {
      const std::error_code error = ec ? ec : root.error();
      return Fail(
          NoRoomOr(target_, error, fmt::format("Couldn't create '{}': {}", WideToUtf8(target_), error.message())));
    }
    root_ = std::move(*root);
    if (std::error_code locked = target_lock_.TryTake(JoinWidePath(target_, kInstallLockName)); locked) {
      if (!IsLockHeldElsewhere(locked)) return Fail(NotSavedMessage(locked));
      return Fail(fmt::format("Another copy of the game's installer is installing into {} right now. Let it finish, "
                              "or close it, then press Try again here.",
                              WideToUtf8(target_)));
    }
    if (repair_) taken_marker_ = ReadInstallMarker(target_);
    (void)root_.RemoveFile(kInstallMarkerName);

    const fs::path journal_path = JoinWidePath(target_, kInstallJournalName);
    resumed = ReadInstallJournal(target_);
    if (resumed.header_ok && resumed.manifest_id == manifest.id && resumed.source == source_identity_) {
      {
        std::lock_guard lock(mutex_);
        result_.resumed = 1;
      }
      if (Result<void> opened = journal.Append(root_, target_, journal_path); !opened) {
        return Fail(std::move(opened.error()));
      }
    } else {
      resumed = InstallJournal();
      if (Result<void> created =
              journal.Create(root_, target_, journal_path, InstallJournalHeader(manifest.id, source_identity_));
          !created) {
        return Fail(std::move(created.error()));
      }
    }
    // Files a check has just found matching count as done; their records
    // let a repair that stops resume without copying them either.
    for (const std::string& path : checked_in_place_) {
      if (resumed.done.insert(ToLowerAscii(path)).second) journal.Record('D', path);
    }
  }

  int64_t last_flush = MonotonicNanoseconds();
  uint64_t recorded = 0;
  for (const SourceFile* file : work) {
    if (Cancelled()) break;
    {
      std::lock_guard lock(mutex_);
      current_file_ = file->path;
    }
    const ManifestFile* listed = manifest.Find(file->path);
    if (!VerifyOnly() && resumed.done.contains(ToLowerAscii(file->path)) &&
        JoinGameRelativePath(target_, listed->path) && IsInPlace(root_, listed->path, file->size)) {
      bytes_done_.fetch_add(file->size, std::memory_order_relaxed);
      files_done_.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    bool match = false;
    if (!CopyOrVerifyFile(*file, listed, match)) {
      if (Cancelled() && State() == InstallJobState::kRunning) break;
      return;  // already failed; the journal keeps what it holds
    }
    if (!match) {
      if (StringEquals(file->path, manifest.entry)) {
        // The executable that failed its check is in place now: a mismatch
        // record keeps a retry from taking a done record of an earlier copy
        // of the same path (a source listing it twice) for this one.
        if (!VerifyOnly()) journal.Record('M', file->path);
        return Fail(fmt::format("{} changed while installing. Check the disc image or folder.", file->path));
      }
      std::lock_guard lock(mutex_);
      result_.mismatched.push_back(file->path);
    }
    if (!VerifyOnly()) {
      journal.Record(match ? 'D' : 'M', file->path);
      recorded += file->size;
      const int64_t now = MonotonicNanoseconds();
      if (now - last_flush > kJournalFlushNanoseconds || recorded >= kJournalFlushBytes) {
        journal.Flush();
        last_flush = now;
        recorded = 0;
      }
    }
    files_done_.fetch_add(1, std::memory_order_relaxed);
    if (on_file_done_) on_file_done_();
  }

  if (!VerifyOnly()) journal.Flush();
  journal_.reset();
  if (Cancelled()) {
    PutBackMarker();
    return SetState(InstallJobState::kCancelled);
  }
  // Copies an earlier install left under other spellings of these names go.
  if (!VerifyOnly()) RemoveOtherSpellings(root_, manifest);
  bool damaged = false;
  {
    std::lock_guard lock(mutex_);
    result_.files = files_done_.load(std::memory_order_relaxed);
    result_.bytes = bytes_done_.load(std::memory_order_relaxed);
    damaged = !result_.mismatched.empty() || !result_.missing.empty();
  }
  if (damaged) {
    PutBackMarker();
    return SetState(InstallJobState::kDamaged);
  }
  if (WriteMarker(false)) SetState(InstallJobState::kDone);
}

bool InstallJob::WriteMarker(bool override_accepted) {
  {
    std::lock_guard lock(mutex_);
    result_.override_accepted = override_accepted ? 1 : 0;
  }
  if (VerifyOnly()) return true;
  // The marker says every file is in place: it must not reach the disk first.
  if (std::error_code error = SyncMovedFiles()) {
    Fail(NotSavedMessage(error));
    return false;
  }
  const std::string text = InstallMarkerText(manifest_->id, files_done_.load(std::memory_order_relaxed),
                                             bytes_done_.load(std::memory_order_relaxed), override_accepted);
  if (const std::optional<os::AtomicWriteFailure> failed = root_.WriteFileAtomically(kInstallMarkerName, text)) {
    Fail(NoRoomOr(target_, failed->error, AtomicWriteFailureText(*failed, JoinWidePath(target_, kInstallMarkerName))));
    return false;
  }
  (void)root_.RemoveFile(kInstallJournalName);
  taken_marker_.reset();
  return true;
}

void InstallJob::PutBackMarker() {
  if (!taken_marker_ || !root_.IsOpen()) return;
  const InstallMarker marker = *std::exchange(taken_marker_, std::nullopt);
  // The files it vouches for again reach the disk before it does; a marker
  // that can't be written leaves the copy to be finished, as any stopped
  // install is.
  if (SyncMovedFiles()) return;
  (void)WriteFileAtomicIn(root_, target_, kInstallMarkerName,
                          InstallMarkerText(marker.manifest_id, marker.files, marker.bytes, marker.override_accepted));
}

bool InstallJob::CopyOrVerifyFile(const SourceFile& file, const ManifestFile* listed, bool& match) {
  match = false;
  const bool copy = !VerifyOnly();
  std::optional<InstalledPlace> place;
  fs::path installed;
  fs::path partial;
  std::string partial_name;
  std::FILE* out = nullptr;
  // Every exit before the final move leaves no trace of this call.
  const auto discard = [&] {
    if (out != nullptr) os::CloseFile(std::exchange(out, nullptr));
    if (place) (void)place->folder.RemoveFile(partial_name);
  };

  if (copy) {
    // The disc's file system holds names without regard to letter case: a
    // file goes in under the manifest's spelling of its name, which is what
    // the game and the install's checks look for.
    const std::string_view name = listed != nullptr ? std::string_view(listed->path) : std::string_view(file.path);
    std::optional<fs::path> joined = JoinGameRelativePath(target_, name);
    if (!joined) {
      Fail(UnusableName(name));
      return false;
    }
    installed = std::move(*joined);
    partial = installed;
    partial += kPartialSuffix;
    std::expected<InstalledPlace, std::error_code> opened = OpenInstalledPlace(root_, name, true);
    if (!opened) {
      // A folder on the way that is a link (or a file) would lead the copy
      // out of the install folder.
      Fail(IsLinkOrNotFolder(opened.error()) ? UnusableName(name)
                                             : CreateFailure(target_, "create", partial, opened.error()));
      return false;
    }
    place = std::move(*opened);
    partial_name = place->name + std::string(kPartialSuffix);
    out = place->folder.CreateFile(partial_name);
    if (out == nullptr) {
      Fail(CreateFailure(target_, "create", partial, os::LastFileError()));
      return false;
    }
  }

  Xxh128Stream digest = Xxh128Stream::Create();
  const uint64_t piece = copy ? kBufferBytes : kVerifyReadBytes;
  for (uint64_t offset = 0; offset < file.size;) {
    if (Cancelled()) {
      discard();
      return false;
    }
    const uint64_t count = std::min<uint64_t>(file.size - offset, piece);
    if (!source_->ReadAt(file, offset, buffer_.data(), count)) {
      discard();
      Fail(source_->IsDiscImage()
               ? "Part of your game file couldn't be read. If it's on a USB drive, check it's still connected. "
                 "Otherwise the file may be damaged: copy it again from where you made it."
               : "Some game files couldn't be read. Check the folder is still there, then press Try again.");
      return false;
    }
    digest.Update(buffer_.data(), count);
    if (copy && !os::WriteFile(out, buffer_.data(), count)) {
      const std::error_code error = os::LastFileError();
      discard();
      // Another error with the drive all but full (a file too large for
      // what is left) is the drive's room too.
      const std::optional<uint64_t> available = FreeSpaceAt(target_);
      Fail(os::NoRoomIn(error) == os::NoRoom::kNone && available && *available <= kDriveFullBytes
               ? NoRoomOr(target_, os::NoRoom::kDriveFull, {})
               : NotSavedMessage(error));
      return false;
    }
    bytes_done_.fetch_add(count, std::memory_order_relaxed);
    offset += count;
  }

  match = listed != nullptr && listed->size == file.size && listed->Accepts(digest.Digest());
  if (copy && repair_ && !match) {
    // What the source holds is no better than what is there: it stays out.
    discard();
    return true;
  }
  if (copy) {
    os::StartWritingToDisk(out);
    if (!os::CloseFile(std::exchange(out, nullptr))) {
      const std::error_code error = os::LastFileError();
      discard();
      Fail(NoRoomOr(target_, error, fmt::format("Couldn't write '{}': {}", WideToUtf8(installed), error.message())));
      return false;
    }
    if (std::error_code moved = place->folder.Rename(partial_name, place->name)) {
      discard();
      Fail(NoRoomOr(target_, moved, fmt::format("Couldn't finish '{}': {}", WideToUtf8(installed), moved.message())));
      return false;
    }
    files_moved_ = true;
  }
  return true;
}

}  // namespace corvale::launcher
