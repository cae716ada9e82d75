#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "launcher/install/manifest.h"
#include "os/folder_handle.h"

namespace corvale::launcher {

// A game file's installed path: the install folder joined with the file's
// "/"-separated relative path; nothing when the path is unusable (empty, too
// long, a component that is no usable file name, or leaving the folder).
std::optional<std::filesystem::path> JoinGameRelativePath(const std::filesystem::path& folder,
                                                          std::string_view relative);

// The temporary name a game file is copied under: its name with ".partial".
inline constexpr std::string_view kPartialSuffix = ".partial";

// Where a game file lies below an opened install folder: the folder that holds
// it, reached without following links, and its own name.
struct InstalledPlace {
  os::FolderHandle folder;
  std::string name;
};

// Opens the folder of `relative` (a path JoinGameRelativePath accepted) below
// `root`, creating missing folders with `create`. A component that is a link
// fails with ELOOP and is never entered.
std::expected<InstalledPlace, std::error_code> OpenInstalledPlace(const os::FolderHandle& root,
                                                                  std::string_view relative, bool create);

// Whether the game file at `relative` below `root` is a regular file of `size`
// bytes, reached without following links.
bool IsInPlace(const os::FolderHandle& root, std::string_view relative, uint64_t size);

// Removes below `root` the files that spell a game file's path otherwise than
// the manifest does (letters in another case), which installs made before
// names followed the manifest left beside the manifest's own: on a file
// system that tells cases apart they are other files, which nothing reads. A
// file goes only where its folder lists the manifest's spelling too (where
// cases are not told apart the two names are one file), and only a regular
// file; a folder spelled otherwise goes once it is empty. Links are never
// followed; failures are let be.
void RemoveOtherSpellings(const os::FolderHandle& root, const DiscManifest& manifest);

}  // namespace corvale::launcher
