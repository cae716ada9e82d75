/*
 * Opens, flushes, moves, queries and reads files through Win32 calls and the C runtime, behind the
 * portable interface of os/. Errors come from two places, the system's last-error code and errno;
 * LastError looks at the first before the second, so code that reports through errno has to clear
 * the other. A file made by CreateTemporaryBeside is written, flushed with FlushFileToDisk,
 * closed, and then moved over its target with MoveFileReplacing. The close must come before the
 * move, because the temporary is opened without sharing deletion. TakeFault can hand the create,
 * flush and replacing-move steps an error number, which is then reported as if the step had
 * failed.
 */
#include "os/files.h"

#include "os/detail/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace corvale::os {

namespace fs = std::filesystem;

namespace detail {

// Zeroing the system code first makes LastError fall through to errno; a code left by an earlier
// call would otherwise hide the number set here.
void SetErrorNumber(int error) {
  ::SetLastError(0);
  errno = error;
}

// Call it straight after the failure, since later system or runtime calls may overwrite either
// value. A nonzero system code wins, and errno counts only when that code is 0.
std::error_code LastError() {
  if (const DWORD error = ::GetLastError(); error != 0) {
    return {static_cast<int>(error), std::system_category()};
  }
  return {errno, std::generic_category()};
}

// Returns an open binary stream and sets `temporary` only on success. The suffix is appended to
// the full path, not joined as a new component, so the file lands in the target's own folder and a
// later move stays within one volume.
std::FILE* CreateTemporaryBeside(const fs::path& path, fs::path& temporary) {
  if (const int error = TakeFault(FileStep::kCreate)) {
    SetErrorNumber(error);
    return nullptr;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = TemporarySuffix();  // ASCII alone
    std::wstring name = path.native() + std::wstring(suffix.begin(), suffix.end());
    // CREATE_NEW fails if the name exists, so the check and the creation are one step and no other
    // file is ever truncated. While the stream is open, others may read the file but not write,
    // rename or delete it.
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      // Only a taken name is worth another suffix; a missing folder or denied access would fail
      // the same way again.
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(handle);
      ::DeleteFileW(name.c_str());
      return nullptr;
    }
    // Ownership climbs from handle to descriptor to stream. Once the descriptor exists, _close
    // also closes the handle, so CloseHandle must not be called as well.
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
      ::_close(fd);
      ::DeleteFileW(name.c_str());
      return nullptr;
    }
    temporary = fs::path(std::move(name));
    return file;
  }
  ::SetLastError(ERROR_FILE_EXISTS);
  // All 100 names were taken, and LastError will report that the file exists.
  return nullptr;
}

}  // namespace detail

std::FILE* OpenFile(const fs::path& path, const char* mode) {
  // Modes that start with 'w' or 'a' may create the file and so can take a create fault; "rb" and
  // "r+b" never do.
  if (mode[0] != 'r') {
    if (const int error = detail::TakeFault(FileStep::kCreate)) {
      detail::SetErrorNumber(error);
      return nullptr;
    }
  }
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Windows refuses to open a folder this way with a plain access error, so folders are told apart
  // first and reported as EISDIR. A path whose attributes cannot be read goes on, as the open may
  // create it or give the real reason.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    detail::SetErrorNumber(EISDIR);
    return nullptr;
  }
  if (std::string_view(mode) == "rb") {
    // Read as on Linux: others may write the file meanwhile, and delete or
    // rename it too (a disc image the player deletes while the game is
    // copied from it), which the C library's streams would refuse them.
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(handle);
      return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "rb");
    if (file == nullptr) ::_close(fd);
    return file;
  }
  std::wstring wide_mode;
  // Mode strings are plain ASCII, so widening them character by character is exact.
  for (const char* c = mode; *c != '\0'; ++c) wide_mode += static_cast<wchar_t>(*c);
  ::SetLastError(0);
  return ::_wfopen(path.c_str(), wide_mode.c_str());
}

std::FILE* OpenOwnFile(const fs::path& path) { return OpenFile(path, "wb"); }

std::error_code MakeOwnFolder(const fs::path& path) {
  std::error_code error;
  // A folder that was just created returns here with a clear error, and a real failure returns its
  // code. Only a path that already existed goes on to the next check.
  if (fs::create_directory(path, error) || error) return error;
  // symlink_status does not follow links, so an existing link to a folder is refused as not a
  // directory, while a real folder gives the cleared error, meaning success.
  return fs::is_directory(fs::symlink_status(path, error)) || error ? error
                                                                     : std::make_error_code(std::errc::not_a_directory);
}

std::FILE* OpenRegularFile(const fs::path& path) {
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return nullptr;
  const intptr_t handle = ::_get_osfhandle(::_fileno(file));
  // Names can also open pipes, consoles or devices such as NUL; only disk files pass.
  if (handle == -1 || ::GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK) {
    std::fclose(file);
    // Set after fclose, which may itself change errno.
    detail::SetErrorNumber(EINVAL);
    return nullptr;
  }
  return file;
}

bool FlushFileToDisk(std::FILE* file) {
  if (file == nullptr) return false;
  // The stream's own buffer must reach the system first, since FlushFileBuffers knows nothing of
  // bytes still held by the C runtime.
  if (std::fflush(file) != 0) return false;
  if (int error = detail::TakeFault(FileStep::kFlush)) {
    detail::SetErrorNumber(error);
    return false;
  }
  const intptr_t handle = ::_get_osfhandle(::_fileno(file));
  if (handle == -1) return false;
  return ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

// Windows has no call that starts writing a file's data without waiting for
// it: the stream's buffer goes to the system, and the later flush does the rest.
void StartWritingToDisk(std::FILE* file) {
  if (file != nullptr) std::fflush(file);
}

// A folder's entries need no flush of their own here: every move of this seam
// is write-through, and the file system journals its names. The folder must
// still be there.
std::error_code SyncFolder(const fs::path& folder) {
  // An empty path, as parent_path gives for a bare file name, stands for the current folder.
  const DWORD attributes = ::GetFileAttributesW(folder.empty() ? L"." : folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return {static_cast<int>(::GetLastError()), std::system_category()};
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::make_error_code(std::errc::not_a_directory);
  return {};
}

std::error_code MoveFileReplacing(const fs::path& from, const fs::path& to) {
  // The fault is an errno number and so carries the generic category, unlike the system codes
  // returned below.
  if (int error = detail::TakeFault(FileStep::kMove)) return {error, std::generic_category()};
  // One rename within a volume; across volumes Windows copies the file and
  // removes the source. Write-through: the call returns once the move (and
  // any copy) is on the disk.
  if (::MoveFileExW(from.c_str(), to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH) != 0) {
    return {};
  }
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

// Without the replace flag an existing target makes the move fail, and without the copy flag so
// does a move to another volume.
std::error_code MoveFileNoReplace(const fs::path& from, const fs::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return {};
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

namespace {

// The file or folder itself, opened with no access asked: that follows links,
// as a query of attributes would not.
HANDLE OpenForQuery(const fs::path& path) {
  // Backup semantics are required to open a folder at all. Asking for no access lets the query
  // succeed even while another program holds the file without sharing it.
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::expected<FileInfo, std::error_code> QueryFile(const fs::path& path) {
  HANDLE file = OpenForQuery(path);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = ::GetFileInformationByHandle(file, &info) != 0;
  // Saved before CloseHandle, which may change the last error.
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!ok) return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
  FileInfo result;
  result.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. The cast must come
  // before the shift, or the high half would be lost.
  result.size = result.folder ? 0 : (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  // Ticks are the raw FILETIME value, in steps of 100 nanoseconds since 1601, not Unix time.
  result.last_write_ticks = static_cast<int64_t>(
      (static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
  return result;
}

fs::file_status LinkStatus(const fs::path& path, std::error_code& error) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // Any reparse point counts as a link here, junctions included, whatever the standard library
  // would call it.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error.clear();
    return fs::file_status(fs::file_type::symlink);
  }
  return fs::symlink_status(path, error);
}

// Works for paths that do not exist yet: the existing part is resolved through its links and the
// missing tail is put back as written.
fs::path RealPath(const fs::path& path, std::error_code& error) {
  error.clear();
  fs::path existing = fs::absolute(path, error);
  if (error) return {};
  // The longest leading part that exists, opened through its links.
  fs::path rest;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (;;) {
    handle = OpenForQuery(existing);
    if (handle != INVALID_HANDLE_VALUE) break;
    const DWORD failure = ::GetLastError();
    // Only "not found" means the path should be shortened; access denied, for one, ends the search
    // with an error.
    if (failure != ERROR_FILE_NOT_FOUND && failure != ERROR_PATH_NOT_FOUND) {
      error.assign(static_cast<int>(failure), std::system_category());
      return {};
    }
    // Even the root cannot be opened, as with an absent drive: the path is only tidied as text and
    // no error is set.
    if (!existing.has_relative_path()) return fs::absolute(path).lexically_normal();
    // With only C:\a existing, C:\a\b\c first makes `rest` c, then b\c, and leaves `existing` at
    // C:\a.
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = ::GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success the length leaves out the terminator and is below the buffer size; when the
    // buffer is too small it is the size needed, so the loop grows the buffer and asks again.
    if (length == 0 || length < name.size()) break;
    name.resize(length + 1);
  }
  const DWORD failure = ::GetLastError();
  ::CloseHandle(handle);
  if (length == 0) {
    error.assign(static_cast<int>(failure), std::system_category());
    return {};
  }
  name.resize(length);
  // The system's own long form: "\\?\C:\..." or "\\?\UNC\server\...".
  if (name.starts_with(L"\\\\?\\UNC\\")) {
    // \\?\UNC\server\share becomes \\server\share. This prefix is tested first because it also
    // begins with the shorter one below.
    name = L"\\\\" + name.substr(8);
  } else if (name.starts_with(L"\\\\?\\")) {
    name = name.substr(4);
  }
  fs::path real(name);
  if (!rest.empty()) real /= rest;
  return real.lexically_normal();
}

std::expected<SharedReadFile, std::error_code> SharedReadFile::Open(const fs::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  // Others may delete or rename the file while it is held, but not open it for writing, unlike the
  // "rb" path of OpenFile. A file already open for writing elsewhere cannot be opened here.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  // From here the object owns the handle, and Close releases it.
  return SharedReadFile(reinterpret_cast<intptr_t>(file));
}

void SharedReadFile::Close() {
  // The member is reset as the handle is taken out, so a second Close does nothing.
  if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kClosed)));
}

// Returns the bytes read, fewer than `count` when the file ends first and 0 from its end on. A
// failure gives -1 even if earlier parts were read.
int64_t SharedReadFile::ReadAt(uint64_t offset, void* out, uint64_t count) const {
  if (handle_ == kClosed) return -1;
  auto* bytes = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  while (done < count) {
    // The position is given with each read, so threads do not share one.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    // Offset 0x100000010 is split into low 0x10 and high 1.
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    // ReadFile takes a 32-bit length, so large reads go in parts of at most 1 GiB: 2.5 GiB takes
    // at least three calls.
    const DWORD part = count - done > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count - done);
    DWORD got = 0;
    if (::ReadFile(reinterpret_cast<HANDLE>(handle_), bytes + done, part, &got, &at) == 0) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<int64_t>(done);
}

std::optional<uint64_t> SharedReadFile::Size() const {
  LARGE_INTEGER size{};
  // No value means closed or failed, which keeps an empty file's size of 0 distinct.
  if (handle_ == kClosed || ::GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size) == 0) return std::nullopt;
  return static_cast<uint64_t>(size.QuadPart);
}

NoRoom NoRoomIn(const std::error_code& error) {
  // The category is checked first because the same number means different things in Windows codes
  // and in errno.
  if (error.category() == std::system_category()) {
    return error.value() == ERROR_DISK_FULL || error.value() == ERROR_HANDLE_DISK_FULL ? NoRoom::kDriveFull
                                                                                      : NoRoom::kNone;
  }
  // The C runtime's error number for a full disk (it has none for a quota).
  return error.category() == std::generic_category() && error.value() == ENOSPC ? NoRoom::kDriveFull : NoRoom::kNone;
}

std::expected<uint64_t, std::error_code> FreeSpace(const fs::path& path) {
  ULARGE_INTEGER available{};
  // The first result is what the calling user may still use, which under a quota can be less than
  // the drive's free total.
  if (::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr) == 0) {
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  return static_cast<uint64_t>(available.QuadPart);
}

}  // namespace corvale::os
