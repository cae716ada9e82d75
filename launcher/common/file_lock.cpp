#include "launcher/common/file_lock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <fstream>

namespace corvale::launcher {

namespace fs = std::filesystem;

std::error_code TryTakeFileLock(FileLockHandle& handle, const fs::path& path) {
  if (handle != kNoFileLock) return {};
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    // A folder that can't be made (a read-only drive, no rights) is the
    // reason, not the open's "no such file" that would follow.
    std::error_code made;
    fs::create_directories(parent, made);
    std::error_code ignored;
    if (made && !fs::exists(parent, ignored)) return made;
  }
#if defined(_WIN32)
  // A byte-range lock of the opened handle: it conflicts with every other
  // handle of the file, this process's included, and goes with the handle.
  // The handle is not inheritable; a reparse point is opened, not followed.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {static_cast<int>(::GetLastError()), std::system_category()};
  OVERLAPPED first_byte{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte) == 0) {
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    return {static_cast<int>(error), std::system_category()};
  }
  handle = reinterpret_cast<FileLockHandle>(file);
  return {};
#else
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return {errno, std::generic_category()};
  // A lock of the open file description, not of the process: it conflicts with
  // every other opening of the file, this process's included, and goes with
  // the last descriptor of this opening.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const int error = errno;
    ::close(fd);
    // Another holder answers either way; an open's EACCES means no access.
    return {error == EACCES ? EAGAIN : error, std::generic_category()};
  }
  handle = fd;
  return {};
#endif
}

bool IsLockHeldElsewhere(const std::error_code& error) {
#if defined(_WIN32)
  return error.category() == std::system_category() && error.value() == ERROR_LOCK_VIOLATION;
#else
  return error.category() == std::generic_category() && error.value() == EAGAIN;
#endif
}

std::error_code WriteFileLockNote(FileLockHandle handle, std::string_view note) {
  if (handle == kNoFileLock) return std::make_error_code(std::errc::bad_file_descriptor);
#if defined(_WIN32)
  OVERLAPPED after_the_lock{};
  after_the_lock.Offset = 1;
  DWORD written = 0;
  if (::WriteFile(reinterpret_cast<HANDLE>(handle), note.data(), static_cast<DWORD>(note.size()), &written,
                  &after_the_lock) == 0) {
    return {static_cast<int>(::GetLastError()), std::system_category()};
  }
  if (written != note.size()) return std::make_error_code(std::errc::io_error);
#else
  ssize_t written;
  do {
    written = ::pwrite(handle, note.data(), note.size(), 1);
  } while (written < 0 && errno == EINTR);
  if (written < 0) return {errno, std::generic_category()};
  if (static_cast<size_t>(written) != note.size()) return std::make_error_code(std::errc::io_error);
#endif
  return {};
}

std::optional<std::string> ReadFileLockNote(const fs::path& path, size_t size) {
  std::ifstream file(path, std::ios::binary);
  if (!file.seekg(1)) return std::nullopt;
  std::string note(size, '\0');
  if (!file.read(note.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return note;
}

void ReleaseFileLock(FileLockHandle& handle) noexcept {
  if (handle == kNoFileLock) return;
#if defined(_WIN32)
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
#else
  ::close(handle);
#endif
  handle = kNoFileLock;
}

}  // namespace corvale::launcher
