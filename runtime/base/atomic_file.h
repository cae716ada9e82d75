#pragma once

// Writing a file that must not be lost: the new contents go to a temporary
// file beside it, which is flushed to the disk and then renamed over the old
// file. A crash or a full disk leaves either the old file or the new one.
// The work is the OS seam's (os/files.h); its ScopedFileFault makes a step fail
// in tests.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "os/files.h"
#include "runtime/base/error.h"

namespace qel {

// Writes `contents` to `path`, making its folder only when `folder` says so.
// On failure the old file is as it was and no temporary file is left behind:
// AtomicWriteFailureText, with the system's error number as the detail.
Expected<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                   corvale::os::MissingFolder folder);

// An atomic write's failure of `path`: "cannot <step> <path>: <reason>" (see
// os::AtomicWriteStepText).
std::string AtomicWriteFailureText(const corvale::os::AtomicWriteFailure& failed, const std::filesystem::path& path);

// A write that failed for want of room (os::NoRoomIn), in the player's
// words: what happened, to follow a colon after what couldn't be saved, and
// what to do, to start the sentence after it. Nothing for os::NoRoom::kNone.
struct NoRoomWords {
  std::string_view happened;  // "the drive is full", ...
  std::string_view remedy;    // "Free up some space on it", ...
};
std::optional<NoRoomWords> WordsForNoRoom(corvale::os::NoRoom room);

}  // namespace qel
