#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "launcher/install/manifest.h"
#include "launcher/sources/game_source.h"

namespace corvale::launcher {

enum class ProbeVerdict : uint32_t {
  Found = 0,               // the game, its executable matching the manifest
  NotFound = 1,            // the path does not exist
  Unreadable = 2,          // the file, folder, image or executable can't be read
  Archive = 3,             // zip, 7z or RAR
  PlayStation3 = 4,        // a package, disc image or game files of that version
  VideoPartitionOnly = 5,  // an ISO 9660 image without the game
  NotXbox360Disc = 6,      // not a disc copy, or a lone executable
  OriginalXbox = 7,
  Xbox360Download = 8,
  NoGame = 9,        // a disc file system or folder without the game's executable
  OtherGame = 10,    // an executable of another title
  OtherVersion = 11, // this title, another size or hash
  Incomplete = 12,   // a disc image shorter than its file system needs
  Damaged = 13,      // this game's files, all of their sizes, but the executable's bytes changed
  DuplicateName = 14,  // one name twice in a folder (letter case ignored): which one is the game's can't be told
};

// The execution info of a game executable's header.
struct XexInfo {
  uint32_t title_id = 0;
  uint32_t media_id = 0;
  uint32_t exe_version = 0;
  bool found = false;
};

// What a chosen file or folder turned out to be, in words for the player.
struct ProbeResult {
  ProbeVerdict verdict = ProbeVerdict::NotFound;
  bool is_disc_image = false;  // with Found only
  std::string headline;
  std::string detail;  // empty with Found
  XexInfo xex;         // with Found, OtherVersion and OtherGame
  // This game's files, each with the disc's size, whose executable can't be
  // used (Damaged, or Unreadable for an executable that is empty or can't be
  // read): a copy of this game gone wrong, not some other disc.
  bool damaged_copy = false;
  std::unique_ptr<GameSource> game_source;  // with Found only
};

// Decides whether `path` (a file or a folder) holds the game of the manifest,
// and if not, what it is. Never throws for a bad file; the source that holds
// the game is handed over with Found.
ProbeResult ProbeSource(const std::filesystem::path& path, const DiscManifest& manifest);

// Checks an opened source against the manifest. Takes the source; it comes
// back inside the result with Found and is destroyed otherwise. `name`, the
// file or folder's name as the player knows it, is named in the headline of
// a damaged copy when it is given.
ProbeResult CheckSourceContents(std::unique_ptr<GameSource> source, const DiscManifest& manifest, bool is_disc_image,
                                std::string_view name = {});

// The execution info from a buffer that starts with an executable's header;
// not found for anything that is not a well-formed XEX2 header holding it.
XexInfo ReadXexInfo(std::span<const uint8_t> bytes);

}  // namespace corvale::launcher
