#include "os/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

namespace corvale::os {

namespace fs = std::filesystem;

struct FaultAccess {
  static std::atomic<ScopedFileFault*> active;

  // The error number to fail `step` with, or 0 when no fault covers it.
  static int Take(FileStep step) {
    for (ScopedFileFault* fault = active.load(std::memory_order_acquire); fault != nullptr;
         fault = fault->previous_) {
      if (fault->step_ == step) {
        ++fault->hits_;
        return fault->error_;
      }
    }
    return 0;
  }
};

std::atomic<ScopedFileFault*> FaultAccess::active{nullptr};

ScopedFileFault::ScopedFileFault(FileStep step, int error)
    : step_(step), error_(error), previous_(FaultAccess::active.load(std::memory_order_acquire)) {
  FaultAccess::active.store(this, std::memory_order_release);
}

ScopedFileFault::~ScopedFileFault() { FaultAccess::active.store(previous_, std::memory_order_release); }

std::error_code detail::TakeFileFault(FileStep step) {
  if (int error = FaultAccess::Take(step)) return {error, std::generic_category()};
  return {};
}

std::error_code SyncFolder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {errno, std::generic_category()};
  std::error_code result;
  if (::fsync(fd) != 0) result = {errno, std::generic_category()};
  ::close(fd);
  return result;
}

namespace {

// Copies `from` beside `to` and renames the copy over it: the slow path of a
// move between two file systems.
std::error_code CopyOver(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return {errno, std::generic_category()};
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    int error = errno != 0 ? errno : EINVAL;
    ::close(in);
    return {error, std::generic_category()};
  }
  fs::path temporary = to;
  temporary += ".moving";
  int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 0777);
  if (out < 0) {
    int error = errno;
    ::close(in);
    return {error, std::generic_category()};
  }
  std::vector<char> buffer(1 << 20);
  int error = 0;
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += put;
    }
    if (error != 0) break;
  }
  if (error == 0 && ::fsync(out) != 0) error = errno;
  if (::close(out) != 0 && error == 0) error = errno;
  ::close(in);
  if (error == 0 && ::rename(temporary.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return {error, std::generic_category()};
  }
  (void)SyncFolder(to.parent_path());
  ::unlink(from.c_str());
  return {};
}

}  // namespace

std::FILE* OpenFile(const fs::path& path, const char* mode) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return nullptr;
  struct stat info {};
  if (::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

bool WriteFile(std::FILE* file, const void* data, size_t size) {
  if (file == nullptr) return false;
  if (int error = FaultAccess::Take(FileStep::kWrite)) {
    std::fwrite(data, 1, size / 2, file);
    errno = error;
    return false;
  }
  return std::fwrite(data, 1, size, file) == size;
}

bool FlushFileToDisk(std::FILE* file) {
  if (file == nullptr) return false;
  if (std::fflush(file) != 0) return false;
  if (int error = FaultAccess::Take(FileStep::kFlush)) {
    errno = error;
    return false;
  }
  return ::fsync(::fileno(file)) == 0;
}

void StartWritingToDisk(std::FILE* file) {
  if (file == nullptr || std::fflush(file) != 0) return;
  ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool CloseFile(std::FILE* file) {
  if (file == nullptr) return true;
  bool closed = std::fclose(file) == 0;
  if (int error = FaultAccess::Take(FileStep::kClose)) {
    errno = error;
    return false;
  }
  return closed;
}

std::error_code MoveFileReplacing(const fs::path& from, const fs::path& to) {
  if (int error = FaultAccess::Take(FileStep::kMove)) return {error, std::generic_category()};
  if (::rename(from.c_str(), to.c_str()) == 0) {
    (void)SyncFolder(to.parent_path());
    return {};
  }
  if (errno != EXDEV) return {errno, std::generic_category()};
  return CopyOver(from, to);
}

std::expected<uint64_t, std::error_code> FreeSpace(const fs::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

}  // namespace corvale::os
