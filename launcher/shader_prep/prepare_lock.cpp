#include "launcher/shader_prep/prepare_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace corvale::launcher {

namespace fs = std::filesystem;

bool TryTakePrepareLock(PrepareLockHandle& handle, const fs::path& path) {
  if (handle != kNoPrepareLock) return true;
  if (fs::path parent = path.parent_path(); !parent.empty()) {
    std::error_code ignored;
    fs::create_directories(parent, ignored);
  }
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
}

void ReleasePrepareLock(PrepareLockHandle& handle) noexcept {
  if (handle == kNoPrepareLock) return;
  ::close(handle);
  handle = kNoPrepareLock;
}

}  // namespace corvale::launcher
