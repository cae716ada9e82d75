#include "launcher/wizard/target_status.h"

#include <fmt/format.h>

#include <system_error>

#include "launcher/common/platform_text.h"
#include "launcher/common/text.h"
#include "launcher/install/folders.h"
#include "launcher/install/install_job.h"
#include "launcher/install/journal.h"
#include "os/files.h"
#include "os/folders.h"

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
  // A link to nowhere (the path itself, as the path is there) is a folder
  // still to be made, where it leads.
  if (error || !FindDeadLinks(path).empty() || IsEmptyFolder(path) || HoldsInstall(path)) return path;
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

std::string UnwritableFolderNote(const fs::path& target, std::string_view why) {
  // The user folder is the advice, unless it is the folder that can't be
  // written (a read-only home) or there is none (a system user). No other
  // drive is asked for: most often it is only the folder's permissions.
  const std::optional<fs::path> home = os::GetKnownFolder(os::KnownFolder::kHome);
  std::error_code error;
  if (!home || home->empty() || !fs::is_directory(*home, error)) {
    return fmt::format("The game can't write to that folder ({}), and you have no user folder. Choose a folder you "
                       "can write to.",
                       why);
  }
  if (IsInsideOrSame(target, *home) && !CanWriteIn(*home)) {
    return fmt::format("The game can't write to your user folder {} ({}). Choose another folder that you can write "
                       "to, or make your user folder writable and start the game again.",
                       WideToUtf8(*home), why);
  }
  return fmt::format("The game can't write to that folder ({}). Choose one in your user folder, or another folder "
                     "you can write to.",
                     why);
}

TargetStatus CheckTargetFolder(const TargetQuery& query) {
  TargetStatus status;
  status.target = ResolveInstallFolder(query.target_folder);
  if (query.mode != InstallMode::Copy) return status;

  std::error_code error;
  const fs::file_status target_status = os::LinkStatus(status.target, error);
  // A link to nowhere on the way is a folder still to be made, where it
  // leads, when that can be made.
  const std::vector<DeadLink> dead = FindDeadLinks(status.target);
  const bool exists = fs::exists(target_status) && dead.empty();
  const std::string target_text = WideToUtf8(status.target);
  if (query.target_folder.empty()) {
    status.note = "Choose where to install the game.";
  } else if (const std::optional<fs::path> root = os::MissingRoot(status.target)) {
    // Nothing there can be asked of its room or written to.
    status.root_missing = true;
    status.note = fmt::format("{} isn't there: the drive or the computer it is on may not be connected. Connect it "
                              "and press \"Check again\", or press \"Change where it goes\" and pick another folder.",
                              WideToUtf8(*root));
  } else if (std::string cant = DeadLinksNote(dead); !cant.empty()) {
    status.note = std::move(cant);
  } else if (exists && !fs::is_directory(target_status)) {
    status.note = "That's a file, not a folder.";
  } else if (exists && !IsEmptyFolder(status.target) && !HoldsInstall(status.target)) {
    status.note = fmt::format("{} already has other files in it. Choose another folder.", target_text);
  } else if (!query.source_path.empty() &&
             (IsInsideOrSame(status.target, query.source_path) || IsInsideOrSame(query.source_path, status.target))) {
    status.note = "The install folder can't be inside the folder you're installing from.";
  } else if (target_text.size() > ThisPlatformTexts().max_install_path_bytes) {
    status.note = ThisPlatformTexts().path_too_long;
  } else if (const std::string why = WriteTestFailure(status.target); !why.empty()) {
    status.note = UnwritableFolderNote(status.target, why);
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
    const InstallJob::SpaceNeed space = job.NeededSpace();
    status.game_bytes = space.game;
    status.write_bytes = space.to_write;
    status.needed_bytes = space.Needed() + query.reserve_bytes;
    if (const std::optional<uint64_t> free = job.FreeSpaceAt(status.target)) {
      status.sizes_known = true;
      status.free_bytes = *free;
      status.enough_space = status.free_bytes >= status.needed_bytes;
    }
  }
  return status;
}

}  // namespace corvale::launcher
