#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvale::os {

// The player's folders that the launcher works with.
enum class KnownFolder : uint32_t {
  kRoamingAppData = 0,  // per-user settings that follow the player
  kLocalAppData = 1,    // per-user data that stays on this machine
  kDownloads = 2,
  kDesktop = 3,
  kDocuments = 4,
  kHome = 5,  // the user's own folder (the profile folder on Windows)
};

// Where a known folder is for the current user, or nothing when the system
// cannot say (no home folder). The folder is not created and may not exist.
//
// On Linux: roaming is $XDG_CONFIG_HOME (default ~/.config), local is
// $XDG_DATA_HOME (default ~/.local/share), and Downloads, Desktop and Documents
// come from the user-dirs configuration ($XDG_CONFIG_HOME/user-dirs.dirs), each
// defaulting to the folder of that name in the home folder; kHome is the home
// folder itself. The home folder is
// $HOME, else the user's entry in the password database. Environment values that
// are empty or not absolute are ignored, as the base-directory rules say.
std::optional<std::filesystem::path> GetKnownFolder(KnownFolder folder);

// A test seam: while one of these lives, GetKnownFolder(folder) gives `path`
// in place of what the system says (nothing for an empty path), on every
// system. The one made last for a folder counts. Tests on Windows, whose
// known folders no environment variable moves, put them in a test's folder
// with it.
class ScopedKnownFolder {
 public:
  ScopedKnownFolder(KnownFolder folder, std::filesystem::path path);
  ~ScopedKnownFolder();
  ScopedKnownFolder(const ScopedKnownFolder&) = delete;
  ScopedKnownFolder& operator=(const ScopedKnownFolder&) = delete;

 private:
  friend struct KnownFolderAccess;
  KnownFolder folder_;
  std::filesystem::path path_;
  ScopedKnownFolder* previous_;
};

// The running executable's path; empty when it cannot be found.
std::filesystem::path GetExecutablePath();

// The folder that holds the running executable; empty when it cannot be found.
std::filesystem::path GetExecutableFolder();

}  // namespace corvale::os
