#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "launcher/install/manifest.h"
#include "launcher/paths.h"

namespace corvale::launcher {

// The "delete-game-files" action: removes the copy of the game that the
// install wizard made, as the install record names it, and nothing else.
struct DeleteGameFilesResult {
  // The exit status: 0 deleted; 10 no usable install record; 11 the game is
  // the player's own folder or disc image; 12 the folder is not an install
  // this game made; 13 some files could not be deleted; 14 the game is
  // running (kDeleteRefusedWhileRunning).
  int32_t code = 10;
  std::filesystem::path game_path;  // the folder the record names
  uint64_t failed_count = 0;        // files still present after the removal
  std::string message;              // the one-line report
};

inline constexpr int32_t kDeleteRefusedWhileRunning = 14;

DeleteGameFilesResult DeleteGameFiles(const LauncherPaths& paths, const DiscManifest& manifest);

// The action as the program runs it: with the launcher's folders and the
// built-in manifest, writes "corvale: {message}" to standard error and gives
// the exit status. When `game_runs` (a copy of the game runs on this home, as
// process `holder` when known) nothing is deleted.
int RunDeleteGameFiles(bool game_runs = false, std::optional<int> holder = std::nullopt);

}  // namespace corvale::launcher
