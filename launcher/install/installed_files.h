#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "launcher/install/manifest.h"

namespace corvale::launcher {

// Operations on an install folder as a whole, guided by the disc manifest so
// that they touch only the game's own files. Files are reached without
// following links: a folder inside the install folder that is a link is never
// entered, and what lies behind it counts as still present.

// Removes the manifest's files and their ".partial" files, then (only when
// none is left) the journal and the marker, then the emptied folders below
// the install folder (never the install folder itself). Gives how many of
// those files, or of journal and marker, are still present.
uint64_t RemoveInstalledFiles(const std::filesystem::path& folder, const DiscManifest& manifest);

// Removes only the ".partial" files and the journal.
void RemovePartialFiles(const std::filesystem::path& folder, const DiscManifest& manifest);

// Forces every installed game file (skip prefixes left out) to disk. Empty
// when all were; else the first failure: "{} has an unusable name" or "{}
// couldn't be saved to the disk" (the manifest path).
std::string FlushInstalledFiles(const std::filesystem::path& folder, const DiscManifest& manifest);

}  // namespace corvale::launcher
