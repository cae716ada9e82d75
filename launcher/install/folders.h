#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "launcher/common/result.h"
#include "launcher/paths.h"
#include "os/folders.h"

namespace corvale::launcher {

// Whether anything exists at the path (its status can be read; links followed).
bool Exists(const std::filesystem::path& path);

// The launcher's folders before the settings-file rule of BuildLauncherPaths:
// with a "portable.txt" (file or folder) in `exe_folder` both folders are
// `exe_folder`; otherwise the roaming and the local application-data folders
// joined with "CorvalePC", left empty when the system cannot supply one.
LauncherPaths ResolveDataFolders(const std::filesystem::path& exe_folder);

// One of the player's own folders (Downloads, Desktop, Documents, home) where
// the system names it (on Linux the XDG user-dirs settings, else the folder
// of that name in the home folder) and only when it is there as a folder.
std::optional<std::filesystem::path> PlayerFolder(os::KnownFolder folder);

// Where a problem report goes: the player's Desktop; on Linux without one
// the home folder; else the temporary folder.
std::filesystem::path ProblemReportFolder();

// Whether a file can be created in the folder, or in its nearest existing
// ancestor when the folder does not exist yet. Creates and deletes
// ".corvale-write-test" there. Every error gives false.
bool CanWriteIn(const std::filesystem::path& path);
// The same test, with the system's reason when it fails ("Read-only file
// system"); empty when a file can be created.
std::string WriteTestFailure(const std::filesystem::path& path);

// A link to nowhere on the way to a folder that is to be: a link (on Windows
// a junction or another reparse point too) whose destination isn't there, or
// one of links that lead round in a loop.
struct DeadLink {
  // The link: as the folder's path names it, up to a ".." or a link to
  // nowhere before it; past that, where it really is.
  std::filesystem::path link;
  // Where the link leads as the system follows it (os::FollowLinks): the
  // first name on the way that isn't there, with the rest of the link's text
  // after it; empty when that can't be read or the links loop.
  std::filesystem::path leads_to;
  // The links lead round in a loop, or through more than the system follows.
  bool loops = false;
  // The folder that is to hold its destination is one the install makes on
  // the way to the folder (the link leads into a folder of that way).
  bool holder_made = false;
};
// Every link to nowhere on the way to `folder`, in the order the system meets
// them, each once, as the system meets them once the install has made the
// folders it makes: a name that isn't there is made, and a link that leads
// into a folder made before it leads somewhere. Past one the walk goes on as
// the system would once its destination is made (so that a second one beyond
// a ".." is found before the install makes anything); none past a loop, nor
// past a file, where the system stops (the install then fails there). Empty
// when there is none.
std::vector<DeadLink> FindDeadLinks(const std::filesystem::path& folder);
// A link to nowhere leads where it says: an install through it makes its
// destination, when the folder that is to hold that is there (or is one the
// install makes on the way) and the user can write in it. Otherwise what is there and what to do, for the player
// ("... is a link to ..., which isn't there, ...", "... is a link that leads
// round in a loop ..."); empty when the destination can be made.
std::string DeadLinkNote(const DeadLink& dead);
// The notes of every one of them, one after the other; empty when each
// destination can be made.
std::string DeadLinksNote(const std::vector<DeadLink>& dead);
// Makes `folder` as an install does, through the links to nowhere on the
// way (each of which FindDeadLinks names and DeadLinkNote lets it make): the
// folders the walk makes, in the order the system meets them, a link's
// destination among them. Nothing is made where the system stops on the way
// (past a file: std::errc::not_a_directory; in a loop of links:
// std::errc::too_many_symbolic_link_levels), and when a folder can't be
// made, those made before it are taken back; the system's error.
std::error_code MakeFolderThroughLinks(const std::filesystem::path& folder);

// Whether the program is installed into a prefix on Linux: its folder is
// PREFIX/bin and its plug-ins are in PREFIX/lib/corvale. Such a folder is the
// prefix's, not the program's own. Always false on Windows.
bool IsInstalledIntoPrefix(const std::filesystem::path& exe_folder);

// Where a copy install goes by default: "game" beside the executable when that
// folder is the program's own (portable, or not installed into a prefix) and
// can be written, else "game" in the data folder.
std::filesystem::path DefaultGameFolder(const LauncherPaths& paths);

// The updater's work folder in a program folder, and its journal.
std::filesystem::path UpdateWorkFolder(const std::filesystem::path& folder);   // folder/.update
std::filesystem::path UpdateJournalPath(const std::filesystem::path& folder);  // folder/.update/journal.toml

// Where a program file goes instead of being deleted: the first free name
// "{name}-{n}", n from 0 to 999, in folder/.update/discard (made when missing).
// "too many discarded files" when all are taken.
Result<std::filesystem::path> FreeDiscardPath(const std::filesystem::path& folder, const std::filesystem::path& file);

// Moves a program file out of the way instead of deleting it: to its
// FreeDiscardPath. "too many discarded files" when all names are taken;
// "can't move '{}' aside: {}" when the move fails. The file stays where it was
// on failure.
Result<void> MoveAside(const std::filesystem::path& folder, const std::filesystem::path& file);

// A UTC time stamp of whole seconds (truncated), such as 2024-05-01T12:00:00Z.
std::string UtcStampNow();
std::string UtcStamp(std::chrono::system_clock::time_point time);

// The file's last-write time (links followed) in 100-nanosecond ticks since
// 1601-01-01 UTC; 0 when it cannot be read. Compared for equality only.
int64_t LastWriteTicks(const std::filesystem::path& path);

}  // namespace corvale::launcher
