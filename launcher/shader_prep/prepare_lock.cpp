#include "launcher/shader_prep/prepare_lock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>

namespace corvale::launcher {

namespace fs = std::filesystem;

bool TryTakePrepareLock(PrepareLockHandle& handle, const fs::path& path) {
  if (handle != kNoPrepareLock) return true;
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    std::error_code ignored;
    fs::create_directories(parent, ignored);
  }
#if defined(_WIN32)
  // A byte-range lock of the opened handle: it conflicts with every other
  // handle of the file, this process's included, and goes with the handle.
  // The handle is not inheritable.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  OVERLAPPED first_byte{};
  if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &first_byte) == 0) {
    ::CloseHandle(file);
    return false;
  }
  handle = reinterpret_cast<PrepareLockHandle>(file);
  return true;
#else
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  // A lock of the open file description, not of the process: it conflicts with
  // every other opening of the file, this process's included, and goes with
  // the last descriptor of this opening.
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return false;
  }
  handle = fd;
  return true;
#endif
}

void ReleasePrepareLock(PrepareLockHandle& handle) noexcept {
  if (handle == kNoPrepareLock) return;
#if defined(_WIN32)
  ::CloseHandle(reinterpret_cast<HANDLE>(handle));
#else
  ::close(handle);
#endif
  handle = kNoPrepareLock;
}

}  // namespace corvale::launcher
