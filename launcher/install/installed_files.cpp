/*
 * Cleans up or flushes an install folder by walking the disc manifest, so a file the manifest
 * doesn't list is left alone. The walks open the root once as a folder handle and reach each file
 * through a place opened relative to it. Removal ignores the answers of the single deletions and
 * looks at the disk again afterwards, which gives the count it returns. That count decides whether
 * the journal and marker may go.
 */
#include "launcher/install/installed_files.h"

#include <cerrno>
#include <expected>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "launcher/common/file_lock.h"
#include "launcher/common/text.h"
#include "launcher/install/install_folder.h"
#include "launcher/install/journal.h"
#include "os/folder_handle.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

using Place = std::expected<InstalledPlace, std::error_code>;

// ENOTDIR counts as absent too: when a parent in the path is a plain file, nothing can exist below
// it.
bool IsNotFound(const std::error_code& error) { return error.value() == ENOENT || error.value() == ENOTDIR; }

// Whether `name` in the place is still there: anything but a not-found answer
// counts, so a folder that is a link, or one that can't be read, keeps its
// files counted.
bool StillPresent(const Place& place, std::string_view name) {
  // Without a place the error alone decides, and `name` is not used. An unreadable folder
  // therefore counts both the file and its partial file as present.
  if (!place) return !IsNotFound(place.error());
  std::expected<os::EntryStatus, std::error_code> status = place->folder.Status(name);
  return status || !IsNotFound(status.error());
}

// Passes a failed root on as the place's own error, so a missing install folder makes every file
// count as gone, while an unreadable one makes every file count as left.
Place OpenPlace(const std::expected<os::FolderHandle, std::error_code>& root, std::string_view relative) {
  if (!root) return std::unexpected(root.error());
  return OpenInstalledPlace(*root, relative, false);
}

std::string PartialName(const std::string& name) { return name + std::string(kPartialSuffix); }

}  // namespace

uint64_t RemoveInstalledFiles(const fs::path& folder, const DiscManifest& manifest) {
  const fs::path root_path = folder.lexically_normal();
  const std::expected<os::FolderHandle, std::error_code> root = os::FolderHandle::Open(root_path);
  uint64_t left = 0;
  // A parent sorts before its children in this order, which the reverse walk at the end relies on.
  std::set<fs::path> folders;  // relative to the root, compared element by element
  for (const ManifestFile& file : manifest.Files()) {
    if (!JoinGameRelativePath(root_path, file.path)) continue;
    const Place place = OpenPlace(root, file.path);
    const std::string name = place ? place->name : std::string();
    if (place) {
      (void)place->folder.RemoveFile(name);
      (void)place->folder.RemoveFile(PartialName(name));
    }
    left += StillPresent(place, name) ? 1 : 0;
    left += StillPresent(place, PartialName(name)) ? 1 : 0;
    // Collects every folder above the file: "a/b/c.bin" adds "a/b" and "a", then stops at the
    // empty path.
    for (fs::path up = fs::path(file.path).parent_path(); !up.empty(); up = up.parent_path()) folders.insert(up);
  }
  // While any game file remains, the journal and marker stay, so the folder can still be
  // recognised as an install.
  if (left == 0) {
    const Place top = OpenPlace(root, kInstallJournalName);
    if (top) {
      (void)top->folder.RemoveFile(kInstallJournalName);
      (void)top->folder.RemoveFile(kInstallMarkerName);
      // The install lock goes too, unless a job of another copy holds it.
      FileLock lock;
      // The lock file is not part of the count below, so one held by another job doesn't make the
      // removal look incomplete.
      if (!IsLockHeldElsewhere(lock.TryTake(JoinWidePath(root_path, kInstallLockName)))) {
        (void)top->folder.RemoveFile(kInstallLockName);
      }
    }
    left = (StillPresent(top, kInstallJournalName) ? 1 : 0) + (StillPresent(top, kInstallMarkerName) ? 1 : 0);
  }
  if (root) {
    // Deepest folders come first, "a/b" before "a", because a folder can only go once its
    // subfolders have.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      if (auto parent = root->OpenFolder(it->parent_path().string(), false)) {
        (void)parent->RemoveFolder(it->filename().string());
      }
    }
  }
  return left;
}

// Finished game files and the marker stay. With the journal gone, ReadInstallJournal gives an
// empty journal, so a later install finds no progress to resume.
void RemovePartialFiles(const fs::path& folder, const DiscManifest& manifest) {
  const std::expected<os::FolderHandle, std::error_code> root = os::FolderHandle::Open(folder);
  if (!root) return;
  for (const ManifestFile& file : manifest.Files()) {
    if (!JoinGameRelativePath(folder, file.path)) continue;
    if (const Place place = OpenInstalledPlace(*root, file.path, false)) {
      (void)place->folder.RemoveFile(PartialName(place->name));
    }
  }
  (void)root->RemoveFile(kInstallJournalName);
}

std::string FlushInstalledFiles(const fs::path& folder, const DiscManifest& manifest) {
  const std::expected<os::FolderHandle, std::error_code> root = os::FolderHandle::Open(folder);
  for (const ManifestFile& file : manifest.Files()) {
    // Tested before the name, so a skipped path can't cause a failure.
    if (manifest.IsSkipped(file.path)) continue;
    if (!JoinGameRelativePath(folder, file.path)) return fmt::format("{} has an unusable name", file.path);
    const Place place = OpenPlace(root, file.path);
    // SyncFile's answer is true on failure. A root that didn't open also ends here, reported under
    // the first file that isn't skipped.
    if (!place || place->folder.SyncFile(place->name)) return fmt::format("{} couldn't be saved to the disk", file.path);
  }
  return {};
}

}  // namespace corvale::launcher
