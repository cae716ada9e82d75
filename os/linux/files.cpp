/*
 * These functions open, move, query and flush files through Linux system calls, reporting failure
 * through errno where they return a stream or a bool and through std::error_code elsewhere.
 * Streams are opened on descriptors that are checked or given their permissions first, and error
 * paths save errno before cleaning up, because close and unlink may overwrite it. Moves rename
 * first and fall back to a copy only between two file systems, then sync the target's folder.
 * TakeFault is asked before the create, permission, flush and move steps it covers, so an injected
 * error takes the same path as one from the system.
 */
#include "os/files.h"

#include "os/detail/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvale::os {

namespace fs = std::filesystem;

namespace detail {

void SetErrorNumber(int error) { errno = error; }

// Reads errno as it stands, so it must come straight after the failed call, before another call
// can change it.
std::error_code LastError() { return {errno, std::generic_category()}; }

// Sets the mode of an open descriptor and returns false, with errno set, only for errors the
// caller must treat as failure. An injected fault skips fchmod but passes the same test below, so
// an injected EPERM is tolerated like a real one.
bool TakePermissions(int fd, unsigned mode) {
  int error = TakeFault(FileStep::kPermissions);
  if (error == 0 && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) error = errno;
  // The file made is the caller's own: EPERM is the file system's refusal
  // (FAT and exFAT), EOPNOTSUPP or ENOSYS its lack of permissions (some
  // shares; a FUSE file system without them).
  if (error == 0 || error == EPERM || error == EOPNOTSUPP || error == ENOSYS) return true;
  errno = error;
  return false;
}

// Makes the temporary in the target's own folder, so that a later rename over the target stays
// within one file system. `temporary` is assigned only on success; on failure nothing is left for
// the caller to remove.
std::FILE* CreateTemporaryBeside(const fs::path& path, fs::path& temporary) {
  if (const int error = TakeFault(FileStep::kCreate)) {
    errno = error;
    return nullptr;
  }
  // mkostemp writes the six characters it picks over the X's, so the name must be a writable
  // string: "a.json" becomes "a.json.tmp-" and six characters. It fails rather than open a name
  // that exists.
  std::string name = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Keep the old file's permissions; a new file is readable by everyone.
  struct stat old_status {};
  // stat follows a link at `path`, so the mode is that of the file the link leads to. The mask
  // 07777 keeps the set-id and sticky bits along with the nine permission bits.
  const mode_t mode = ::stat(path.c_str(), &old_status) == 0 ? (old_status.st_mode & 07777) : 0644;
  std::FILE* file = TakePermissions(fd, mode) ? ::fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    ::unlink(name.c_str());
    errno = error;
    return nullptr;
  }
  temporary = std::move(name);
  return file;
}

}  // namespace detail

// Syncing a folder makes its entries durable, such as a rename just done in it; syncing a file
// alone does not promise that. An empty path means the current folder, which is what parent_path()
// gives for a bare name like "a.txt".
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
  // O_TRUNC empties a ".moving" file left by an earlier move that was cut short, so its old bytes
  // cannot trail after the new ones.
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
    // write may take fewer bytes than asked: with got = 100 and a first put of 60, the next round
    // writes the 40 bytes from offset 60.
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        break;
      }
      done += put;
    }
    // The break in the write loop leaves only that loop; this one stops the copying.
    if (error != 0) break;
  }
  // The data must be on disk before the rename, or a crash could leave `to` naming a file whose
  // contents never arrived. close is checked too, since some file systems report a failed write
  // only there; the first error is the one kept.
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
  // Modes starting with 'r', "r+" among them, create nothing and so do not use up a create fault.
  if (mode[0] != 'r') {
    if (const int error = detail::TakeFault(FileStep::kCreate)) {
      errno = error;
      return nullptr;
    }
  }
  std::FILE* file = std::fopen(path.c_str(), mode);
  if (file == nullptr) return nullptr;
  struct stat info {};
  // fopen with "r" succeeds on a folder and only the reads fail, so a folder is refused here.
  // errno is set after fclose, which may change it.
  if (::fstat(::fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(file);
    errno = EISDIR;
    return nullptr;
  }
  return file;
}

std::FILE* OpenOwnFile(const fs::path& path) {
  // Without O_TRUNC, a file already there keeps its contents until fchmod below has succeeded. The
  // 0600 given here applies only to a file this call creates.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return nullptr;
  // One that was there keeps its mode otherwise; it is emptied only once it
  // is the user's alone (one the user may not make so is left as it was).
  std::FILE* file = ::fchmod(fd, 0600) == 0 && ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, "wb") : nullptr;
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

std::error_code MakeOwnFolder(const fs::path& path) {
  // Trying mkdir first leaves no gap between a check and the creation. Only EEXIST leads on to the
  // checks, which accept a folder already there if it is no link and belongs to the effective
  // user.
  if (::mkdir(path.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return detail::LastError();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return detail::LastError();
  if (S_ISLNK(info.st_mode)) return std::make_error_code(std::errc::too_many_symbolic_link_levels);
  if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (info.st_uid != ::geteuid()) return std::make_error_code(std::errc::permission_denied);
  // The user's alone, and the user's to write in.
  return ::chmod(path.c_str(), 0700) == 0 ? std::error_code() : detail::LastError();
}

std::FILE* OpenRegularFile(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_NOCTTY
  // keeps a terminal from becoming the controlling one. The kind is then checked on the
  // descriptor, so the path cannot change between check and use.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  }
  std::FILE* file = error == 0 ? ::fdopen(fd, "rb") : nullptr;
  if (file == nullptr) {
    if (error == 0) error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

// The order matters: fflush hands the stream's buffer to the kernel, and fsync then forces the
// kernel's copy to disk. fsync alone would miss bytes still in the buffer.
bool FlushFileToDisk(std::FILE* file) {
  if (file == nullptr) return false;
  if (std::fflush(file) != 0) return false;
  if (int error = detail::TakeFault(FileStep::kFlush)) {
    errno = error;
    return false;
  }
  return ::fsync(::fileno(file)) == 0;
}

// Starts write-out without waiting for it, so a later FlushFileToDisk has less left to do. Offset
// 0 with length 0 means the whole file. It promises nothing about durability and reports no
// failure.
void StartWritingToDisk(std::FILE* file) {
  if (file == nullptr || std::fflush(file) != 0) return;
  ::sync_file_range(::fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::error_code MoveFileReplacing(const fs::path& from, const fs::path& to) {
  if (int error = detail::TakeFault(FileStep::kMove)) return {error, std::generic_category()};
  if (::rename(from.c_str(), to.c_str()) == 0) {
    (void)SyncFolder(to.parent_path());
    return {};
  }
  // EXDEV means the two paths are on different file systems, the one failure a copy can get round.
  if (errno != EXDEV) return {errno, std::generic_category()};
  return CopyOver(from, to);
}

std::error_code MoveFileNoReplace(const fs::path& from, const fs::path& to) {
  // The check for an existing `to` and the rename are one step in the kernel, so a file that
  // appears at the last moment is not overwritten (EEXIST). There is no copy between file systems
  // here; EXDEV goes back to the caller.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return {errno, std::generic_category()};
  }
  SyncFolder(to.parent_path());
  return {};
}

std::expected<FileInfo, std::error_code> QueryFile(const fs::path& path) {
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  FileInfo result;
  result.folder = S_ISDIR(info.st_mode);
  result.read_only = (info.st_mode & S_IWUSR) == 0;
  result.size = result.folder ? 0 : static_cast<uint64_t>(info.st_size);
  // Ticks are 100 ns units counted from 1601. A time of 0 s and 250 ns after 1970 gives
  // 11644473600 * 10,000,000 + 2 = 116444736000000002.
  result.last_write_ticks = (static_cast<int64_t>(info.st_mtim.tv_sec) + kSecondsFrom1601To1970) * 10'000'000 +
                            static_cast<int64_t>(info.st_mtim.tv_nsec) / 100;
  return result;
}

fs::file_status LinkStatus(const fs::path& path, std::error_code& error) { return fs::symlink_status(path, error); }

// The part of the path that exists has its links resolved; the rest is only made normal as text,
// so a path that does not exist yet is no error.
fs::path RealPath(const fs::path& path, std::error_code& error) { return fs::weakly_canonical(path, error); }

std::expected<SharedReadFile, std::error_code> SharedReadFile::Open(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  struct stat info {};
  std::error_code error;
  if (::fstat(fd, &info) != 0) {
    error = {errno, std::generic_category()};
  } else if (S_ISDIR(info.st_mode)) {
    error = std::make_error_code(std::errc::is_a_directory);
  } else if (!S_ISREG(info.st_mode)) {
    error = std::make_error_code(std::errc::invalid_argument);
  }
  if (error) {
    ::close(fd);
    return std::unexpected(error);
  }
  return SharedReadFile(fd);
}

void SharedReadFile::Close() {
  // exchange marks the handle closed as it is taken, so a second Close does nothing and cannot
  // close a descriptor number reused since.
  if (handle_ != kClosed) ::close(static_cast<int>(std::exchange(handle_, kClosed)));
}

// pread takes its own offset and leaves the descriptor's position alone, so calls do not disturb
// each other. A result below `count` means the file ended: offset 6 and count 8 in a 10-byte file
// reads 4 bytes, then 0, and returns 4. An error returns -1 even after some bytes were read.
int64_t SharedReadFile::ReadAt(uint64_t offset, void* out, uint64_t count) const {
  if (handle_ == kClosed) return -1;
  auto* bytes = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(static_cast<int>(handle_), bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

std::optional<uint64_t> SharedReadFile::Size() const {
  struct stat info {};
  if (handle_ == kClosed || ::fstat(static_cast<int>(handle_), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

NoRoom NoRoomIn(const std::error_code& error) {
  // Error numbers, as the C library and the C++ library's files give them.
  if (error.category() != std::generic_category() && error.category() != std::system_category()) return NoRoom::kNone;
  if (error.value() == ENOSPC) return NoRoom::kDriveFull;
  if (error.value() == EDQUOT) return NoRoom::kQuotaUsedUp;
  return NoRoom::kNone;
}

std::expected<uint64_t, std::error_code> FreeSpace(const fs::path& path) {
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) {
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4,096,000. Both are widened first so the product is computed in 64 bits.
  return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
}

}  // namespace corvale::os
