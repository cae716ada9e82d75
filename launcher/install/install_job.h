#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "launcher/common/file_lock.h"
#include "launcher/install/journal.h"
#include "launcher/install/manifest.h"
#include "launcher/sources/game_source.h"
#include "os/folder_handle.h"

namespace corvale::launcher {

// What the creator of an install job hands it.
struct InstallJobSpec {
  GameSource* source = nullptr;           // borrowed; must outlive the job
  const DiscManifest* manifest = nullptr;  // borrowed; must outlive the job
  std::filesystem::path target;           // the install folder; empty when verifying only
  uint32_t verify_only = 0;               // non-zero: read and test, write nothing
  // One line naming the source ("folder", "image:..."): a journal is resumed
  // only for the same one.
  std::string source_identity;
  // Bytes the install folder's drive must keep free beyond the game's files.
  uint64_t reserve_bytes = 0;
  // Replaces the drive's free-space query when set (tests).
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> free_space;
  // Called on the job thread after each file copied or verified.
  std::function<void()> on_file_done;
  // Files in the install folder that a check has just found matching (paths
  // compared ASCII letter case ignored): a copy takes each one that is in
  // place with its size as done, like a resumed journal's record, so that a
  // repair copies only what is damaged or missing.
  std::vector<std::string> checked_in_place;
  // The install folder holds an installed copy of the game, which this copy
  // mends: a file copied that does not match is never put in place (what is
  // there stays), and a run that ends without every file matching (damaged,
  // stopped or failed) puts back the marker it took away. The copy is never
  // left worse than the run found it.
  bool repair = false;
};

enum class InstallJobState : uint32_t {
  kIdle = 0,
  kRunning = 1,
  kDamaged = 2,    // every file processed, some mismatched or missing; waits for the player
  kDone = 3,       // every file matched or the player accepted the damage; marker written
  kCancelled = 4,
  kFailed = 5,     // the result's message says why
};

struct InstallResult {
  InstallJobState state = InstallJobState::kIdle;  // filled in by Snapshot
  std::string message;                             // set when the job failed
  std::vector<std::string> mismatched;             // as the source spells them, in processing order
  std::vector<std::string> missing;                // as the manifest spells them, in manifest order
  uint64_t extra_files = 0;                        // listed, neither in the manifest nor skipped
  uint64_t files = 0;                              // taken when a run reached its end
  uint64_t bytes = 0;
  uint8_t resumed = 0;
  uint8_t override_accepted = 0;
};

// Copies a game source into an install folder, or only reads it, testing
// every file against the disc manifest by size and XXH3-128. Runs on a thread
// of its own; the state and the four counters may be read at any time.
// In copy mode a journal in the install folder lets a stopped install resume,
// and the marker is written when every file matched.
class InstallJob {
 public:
  // A copy moves the files in pieces of 1 MiB. The page cache takes a write in
  // pages as large as the write: with pieces of 4 MiB, beside a build one
  // install in four spent three times its CPU time in the kernel getting and
  // clearing large pages for its writes. A piece this size also stays in the
  // processor's cache between its read, its hash and its write.
  static constexpr uint64_t kBufferBytes = 1u << 20;
  // A check only hashes what it reads: pieces that stay in the processor's
  // cache between the read and the hash are faster than large ones.
  static constexpr uint64_t kVerifyReadBytes = 256u << 10;

  explicit InstallJob(InstallJobSpec spec);
  // Stops a running job and waits for its thread. Must not run on the job's
  // own thread (from on_file_done or free_space): that ends the process.
  ~InstallJob();
  InstallJob(const InstallJob&) = delete;
  InstallJob& operator=(const InstallJob&) = delete;

  // Idle only: starts the job's thread. When no thread can be made the job
  // ends Failed with a message, so a started job always reaches an end state.
  void Start();
  // Sets the cancel flag; gives its previous value.
  bool RequestCancel();
  // Done, Cancelled or Failed.
  bool IsFinished() const;
  // Waits for the job thread; when the job is then Damaged, writes the marker
  // with override 1 and ends Done (Failed when the marker can't be written).
  void AcceptWithProblems();

  InstallJobState State() const { return state_.load(std::memory_order_acquire); }
  uint64_t BytesDone() const { return bytes_done_.load(std::memory_order_relaxed); }
  uint64_t BytesTotal() const { return bytes_total_.load(std::memory_order_relaxed); }
  uint64_t FilesDone() const { return files_done_.load(std::memory_order_relaxed); }
  uint64_t FilesTotal() const { return files_total_.load(std::memory_order_relaxed); }
  std::string CurrentFile() const;
  InstallResult Snapshot() const;

  // The sizes a copy job counts with in the install folder.
  struct SpaceNeed {
    uint64_t game = 0;      // the game's files, in place or not
    uint64_t to_write = 0;  // those not yet in place: what the copy writes
    uint64_t largest = 0;   // room for the largest file's copy beside an older one
    // The space the install folder's drive must have for this job (before
    // the reserve): the files not yet in place plus the largest file.
    uint64_t Needed() const { return to_write + largest; }
  };
  // Nothing for a check-only job.
  SpaceNeed NeededSpace() const;
  // Free bytes for the user on the volume of `path` or of its nearest existing
  // ancestor; nothing when unknown.
  std::optional<uint64_t> FreeSpaceAt(const std::filesystem::path& path) const;
  // The same for any path, asked of `query` in place of the drive when set.
  static std::optional<uint64_t> FreeSpaceAt(
      const std::filesystem::path& path, const std::function<std::optional<uint64_t>(const std::filesystem::path&)>& query);

 private:
  class Journal;

  void Run();
  void RunSteps();
  void Fail(std::string message);
  bool CopyOrVerifyFile(const SourceFile& file, const ManifestFile* listed, bool& match);
  bool WriteMarker(bool override_accepted);
  // A repair's run that ends short of Done: the marker it took away goes
  // back, as it was.
  void PutBackMarker();
  // Forces the game files moved into place since the last call to disk, so
  // that no journal record or marker reaches the disk before its file.
  std::error_code SyncMovedFiles();
  // A failure to save the game files with the system's `error`: a full drive
  // or a used-up quota in the player's words, else what to check.
  std::string NotSavedMessage(const std::error_code& error) const;
  bool Cancelled() const { return cancel_.load(std::memory_order_acquire) != 0; }
  void SetState(InstallJobState state) { state_.store(state, std::memory_order_release); }
  bool VerifyOnly() const { return verify_only_ != 0; }

  GameSource* source_;
  const DiscManifest* manifest_;
  std::filesystem::path target_;
  uint32_t verify_only_;
  std::string source_identity_;
  uint64_t reserve_bytes_;
  std::function<std::optional<uint64_t>(const std::filesystem::path&)> free_space_;
  std::function<void()> on_file_done_;
  std::vector<std::string> checked_in_place_;
  bool repair_;

  std::thread thread_;
  std::atomic<InstallJobState> state_{InstallJobState::kIdle};
  std::atomic<uint8_t> cancel_{0};
  std::atomic<uint64_t> bytes_done_{0};
  std::atomic<uint64_t> bytes_total_{0};
  std::atomic<uint64_t> files_done_{0};
  std::atomic<uint64_t> files_total_{0};
  mutable std::mutex mutex_;
  std::string current_file_;
  InstallResult result_;
  std::vector<uint8_t> buffer_;

  // Job thread only (and AcceptWithProblems once it has ended).
  os::FolderHandle root_;     // the install folder, held open for the run
  FileLock target_lock_;      // the install folder's lock, held until the job goes
  std::unique_ptr<Journal> journal_;
  bool files_moved_ = false;  // game files moved into place since the last sync
  std::optional<InstallMarker> taken_marker_;  // a repair's, until it is written again or put back
};

}  // namespace corvale::launcher
