#pragma once

// Writing a file that must not be lost: the new contents go to a temporary
// file beside it, which is flushed to the disk and then renamed over the old
// file. A crash or a full disk leaves either the old file or the new one.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include <sys/types.h>

#include "runtime/base/error.h"

namespace qel {

// Writes `contents` to `path`, creating its folder when needed. On failure
// the old file is as it was and no temporary file is left behind; the error's
// detail is the system error number.
Expected<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view contents);

namespace detail {

// The system calls that WriteFileAtomically makes once the temporary file is
// open. Tests replace them to make a step fail.
struct FileWriteOps {
  ssize_t (*write)(int fd, const void* data, size_t size);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};

// The system's own calls.
FileWriteOps SystemFileWriteOps();
// Replaces the calls and returns the ones in use before.
FileWriteOps SetFileWriteOps(const FileWriteOps& ops);

}  // namespace detail
}  // namespace qel
