#pragma once

// Where a Copy install goes, whether that folder can take it, and the status
// the Ready page shows for it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/install/manifest.h"
#include "launcher/sources/game_source.h"

namespace corvale::launcher {

// How the game is to be played; the numbers equal those of InstallKind.
enum class InstallMode : uint32_t {
  Copy = 0,              // copy the game files into the install folder
  UseFolderInPlace = 1,  // play from the chosen folder
  PlayFromImage = 2,     // play from the chosen disc image
};

using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::filesystem::path&)>;

// The question a target status answers.
struct TargetQuery {
  const DiscManifest* manifest = nullptr;
  GameSource* source = nullptr;  // the probe's source, borrowed; null without a probe
  std::filesystem::path source_path;
  std::filesystem::path target_folder;  // as the player chose it
  InstallMode mode = InstallMode::Copy;
  std::string source_identity;
  uint64_t reserve_bytes = 0;
  FreeSpaceQuery free_space_override;
  uint64_t generation = 0;
};

// Same source object, equal folders (element by element), mode and generation.
bool SameQuestion(const TargetQuery& a, const TargetQuery& b);

struct TargetStatus {
  std::filesystem::path target;  // the install folder after ResolveInstallFolder
  std::string note;              // why the folder can't be used; empty when it can
  uint64_t needed_bytes = 0;     // reserve and room for the largest file's copy included
  uint64_t game_bytes = 0;       // the game's size, in the folder already or not
  uint64_t write_bytes = 0;      // what the install writes: the game's files not in the folder yet
  uint64_t free_bytes = 0;
  bool sizes_known = false;
  bool enough_space = true;
  // The note names a drive or a share that isn't there, which may be there
  // once it is connected: the page offers to check again.
  bool root_missing = false;
};

// The folder itself when it can't be read (missing), is empty or holds an
// install; otherwise its subfolder "Corvale".
std::filesystem::path ResolveInstallFolder(const std::filesystem::path& path);
// A real directory (no link) with no entries but the install lock; one that
// can't be listed counts as empty.
bool IsEmptyFolder(const std::filesystem::path& path);
// The folder holds the install marker or a usable install journal.
bool HoldsInstall(const std::filesystem::path& path);
// `a` is `b` or lies inside it, both made weakly canonical first.
bool IsInsideOrSame(const std::filesystem::path& a, const std::filesystem::path& b);
// The note for a target the write test refused (`why`, the system's reason):
// it advises the user folder, unless that is the folder that can't be
// written or the user has none.
std::string UnwritableFolderNote(const std::filesystem::path& target, std::string_view why);
// The status for a query; never fails as a whole (problems are the note).
TargetStatus CheckTargetFolder(const TargetQuery& query);

}  // namespace corvale::launcher
