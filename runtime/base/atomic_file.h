#pragma once

// Writing a file that must not be lost: the new contents go to a temporary
// file beside it, which is flushed to the disk and then renamed over the old
// file. A crash or a full disk leaves either the old file or the new one.
// The work is the OS seam's (os/files.h); its ScopedFileFault makes a step fail
// in tests.

#include <filesystem>
#include <string_view>

#include "os/files.h"
#include "runtime/base/error.h"

namespace qel {

// Writes `contents` to `path`, making its folder only when `folder` says so.
// On failure the old file is as it was and no temporary file is left behind:
// "cannot <step> <path>: <reason>" (see os::AtomicWriteStepText), with the
// system's error number as the detail.
Expected<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view contents,
                                   corvale::os::MissingFolder folder);

}  // namespace qel
