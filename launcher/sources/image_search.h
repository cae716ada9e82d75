#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "launcher/install/manifest.h"
#include "launcher/sources/probe.h"

namespace corvale::launcher {

// The player's Downloads, Desktop and Documents folders, in that order, as
// PlayerFolder finds them (on Linux the XDG user-dirs settings, else the
// folder of that name in the home folder); folders the system can't name or
// that are not there are left out, and a folder named twice is kept once.
std::vector<std::filesystem::path> DefaultSearchFolders();

// Large ".iso" files (ASCII letter case ignored) in the folders and their
// subfolders down to `max_depth` levels, newest first. Links are never
// followed; folders whose names begin with "$" or "." and the folders
// node_modules and AppData are not entered. At most `entry_budget` directory
// entries are examined in all, shared by every starting folder.
std::vector<std::filesystem::path> FindDiscImageCandidates(const std::vector<std::filesystem::path>& folders,
                                                           int32_t max_depth, uint64_t min_size,
                                                           uint64_t entry_budget);

// A disc image the search found.
struct FoundDiscImage {
  std::filesystem::path path;
  // Empty: the image holds the game. Otherwise it is the game's, but
  // damaged: the probe's words on what is wrong and what to do.
  std::string damage;
  friend bool operator==(const FoundDiscImage&, const FoundDiscImage&) = default;
};

// The first candidate that the probe finds to hold the game; when none does,
// the first that is the game's but damaged, so that the player hears of it;
// nothing when neither is there, or when `cancel` is set before a candidate
// is probed. `probe` checks each candidate (ProbeSource; tests put their own
// in).
using SourceProber = std::function<ProbeResult(const std::filesystem::path&, const DiscManifest&)>;
std::optional<FoundDiscImage> FirstUsableDiscImage(const std::vector<std::filesystem::path>& candidates,
                                                   const DiscManifest& manifest,
                                                   const std::atomic<bool>* cancel = nullptr,
                                                   const SourceProber& probe = ProbeSource);

}  // namespace corvale::launcher
