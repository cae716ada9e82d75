#pragma once

// What the shared file code (common/files.cpp) and each system's file code
// share. Not for use outside os/.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "os/files.h"

namespace corvale::os::detail {

// The error number to fail `step` with, or 0 when no fault covers it.
int TakeFault(FileStep step);

// Sets the thread's error state to an error number (on Windows the system's
// last error is cleared, so that the number is what LastErrorText names).
void SetErrorNumber(int error);

// The calling thread's error after a failed C runtime or system call.
std::error_code LastError();

#if !defined(_WIN32)
// Gives the file just made on the descriptor `fd` the permissions `mode`.
// A file system that keeps permissions of its own (FAT and exFAT refuse a
// change with EPERM; some shares and FUSE file systems have none: EOPNOTSUPP,
// ENOSYS) leaves them as it gives them, and the write goes on; false, with
// errno set, when the change failed otherwise.
bool TakePermissions(int fd, unsigned mode);
#endif

// A new, empty file beside `path` with a name no other file has, open for
// writing, with `path`'s permissions where it exists. Null on failure (the
// thread's error state says why).
std::FILE* CreateTemporaryBeside(const std::filesystem::path& path, std::filesystem::path& temporary);

// ".tmp-" and six letters or digits, different at each call: what a
// temporary file's name ends in.
std::string TemporarySuffix();

// Writes `bytes` to a temporary file just made, forces them to disk and
// closes it (the file is closed either way); the step that failed, if any.
std::optional<AtomicWriteFailure> FinishTemporary(std::FILE* file, std::string_view bytes);

// Windows' rules for the roots that the C++ library there doesn't read,
// over text alone: the same on every system, so that they can be tried on
// any (SplitRoot, IsFullPath and PathFromFolder take them on Windows).
//
// Where the root of `text` ends when it is a path on a share
// ("\\\\server\\share\\"; a third separator starts a share whose server's name
// is empty) or in the long or the device namespace ("\\\\?\\C:\\",
// "\\\\.\\UNC\\server\\share\\"): past its prefix and the separators after it,
// either separator counting. 0 for any other path.
size_t WindowsPrefixRootEnd(std::wstring_view text);

// `path` from `folder` where either one's root is such a prefix: the path's
// own root when it has one, else the folder's, as it is written, whatever is
// joined to it (a path from the root folder, "\\a", is from the folder's
// root). The names after it are made normal: doubled separators and "."
// dropped, ".." taking the name before it away and none above the root,
// joined by backslashes; a path that ends in a separator, "." or ".." keeps a
// separator at its end. None where neither root is such a prefix or the
// path names its own drive ("C:..."): the C++ library's reading holds there.
std::optional<std::wstring> WindowsPrefixPathFromFolder(std::wstring_view folder, std::wstring_view path);

}  // namespace corvale::os::detail
