#include "launcher/wizard/target_status.h"

#include <fmt/format.h>

#include <system_error>

#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/install/install_job.h"
#include "launcher/install/journal.h"
#include "os/files.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

namespace {

// Element by element, as path::compare does (repeated separators ignored).
bool SamePath(const fs::path& a, const fs::path& b) { return a.compare(b) == 0; }

fs::path WeaklyCanonical(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path : canonical;
}

}  // namespace

bool SameQuestion(const TargetQuery& a, const TargetQuery& b) {
  return a.source == b.source && SamePath(a.target_folder, b.target_folder) && a.mode == b.mode &&
         a.generation == b.generation;
}

fs::path ResolveInstallFolder(const fs::path& path) {
  std::error_code error;
  (void)os::LinkStatus(path, error);
  if (error || IsEmptyFolder(path) || HoldsInstall(path)) return path;
  return JoinWidePath(path, "Corvale");
}

bool IsEmptyFolder(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = os::LinkStatus(path, error);
  if (error || !fs::is_directory(status)) return false;
  fs::directory_iterator it(path, error);
  if (error) return true;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // The install lock that a job stopped before its first file leaves is
    // the installer's own, not the player's.
    if (it->path().filename() != fs::path(kInstallLockName)) return false;
  }
  return true;
}

bool HoldsInstall(const fs::path& path) {
  return HasInstallMarker(path) || ReadInstallJournalSummary(path).valid;
}

bool IsInsideOrSame(const fs::path& a, const fs::path& b) {
  const fs::path inner = WeaklyCanonical(a);
  const fs::path outer = WeaklyCanonical(b);
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    // A trailing separator gives an empty last element; it names no folder.
    if (o->empty() && std::next(o) == outer.end()) break;
    if (i == inner.end() || o->compare(*i) != 0) return false;
  }
  return true;
}

TargetStatus CheckTargetFolder(const TargetQuery& query) {
  TargetStatus status;
  status.target = ResolveInstallFolder(query.target_folder);
  if (query.mode != InstallMode::Copy) return status;

  std::error_code error;
  const fs::file_status target_status = os::LinkStatus(status.target, error);
  const bool exists = !error && fs::exists(target_status);
  const std::string target_text = WideToUtf8(status.target);
  if (query.target_folder.empty()) {
    status.note = "Choose where to install the game.";
  } else if (exists && !fs::is_directory(target_status)) {
    status.note = "That's a file, not a folder.";
  } else if (exists && !IsEmptyFolder(status.target) && !HoldsInstall(status.target)) {
    status.note = fmt::format("{} already has other files in it. Choose another folder.", target_text);
  } else if (!query.source_path.empty() &&
             (IsInsideOrSame(status.target, query.source_path) || IsInsideOrSame(query.source_path, status.target))) {
    status.note = "The install folder can't be inside the folder you're installing from.";
  } else if (target_text.size() > ThisPlatformTexts().max_install_path_bytes) {
    status.note = ThisPlatformTexts().path_too_long;
  } else if (!CanWriteIn(status.target)) {
    status.note = "The game can't write to that folder. Choose one in your user folder or on another drive.";
  }

  if (query.source != nullptr && query.manifest != nullptr) {
    InstallJobSpec spec;
    spec.source = query.source;
    spec.manifest = query.manifest;
    spec.target = status.target;
    spec.source_identity = query.source_identity;
    spec.reserve_bytes = query.reserve_bytes;
    spec.free_space = query.free_space_override;
    const InstallJob job(std::move(spec));
    status.game_bytes = job.BytesNeeded();
    status.needed_bytes = status.game_bytes + query.reserve_bytes;
    if (const std::optional<uint64_t> free = job.FreeSpaceAt(status.target)) {
      status.sizes_known = true;
      status.free_bytes = *free;
      status.enough_space = status.free_bytes >= status.needed_bytes;
    }
  }
  return status;
}

}  // namespace corvale::launcher
