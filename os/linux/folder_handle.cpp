/*
 * Each operation works relative to the descriptor in fd_ through the *at system calls, so it stays
 * with the opened folder even if that folder is renamed meanwhile. A name passes Usable before it
 * reaches the system, and the opens that take one use O_NOFOLLOW. OpenFolder walks a path by
 * opening one component at a time from the last. CreateFile removes what has the name and relies
 * on CreateNewFile for the rest, while StreamOf turns descriptors into streams and closes those it
 * cannot wrap.
 */
#include "os/folder_handle.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "os/detail/files.h"
#include "os/files.h"

namespace corvale::os {

namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

// One name of the folder: a '/' would lead the system through the names
// before it (and through a link among them), "." and ".." to the folder
// itself and the one above it. Names reach the system as zero-terminated
// strings; one with a zero byte inside would name something else.
bool Usable(std::string_view name) {
  // The length 2 is needed: without it the view would end at the zero byte and only '/' would be
  // looked for. Only exactly "." and ".." are refused, so ".config" and "..." pass.
  return !name.empty() && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos && name != "." &&
         name != "..";
}

// A stream over a descriptor just opened; null (errno kept) when the open
// failed or no stream could be made.
std::FILE* StreamOf(int fd, const char* mode) {
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

// The source is left at -1, so only one handle ever closes the descriptor.
FolderHandle::FolderHandle(FolderHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  // Without this check a self-move would close the descriptor and then store its number again as
  // if it were open.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<FolderHandle, std::error_code> FolderHandle::Open(const fs::path& path) {
  int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(LastError());
  return FolderHandle(fd);
}

// Walks "a/b" by opening "a" from a duplicate of fd_, then "b" from "a". An empty path returns the
// duplicate itself. One trailing slash is accepted, since nothing is left after it, but "/a" and
// "a//b" contain an empty name and give EINVAL. With `create`, folders made for earlier components
// stay when a later one fails.
std::expected<FolderHandle, std::error_code> FolderHandle::OpenFolder(std::string_view relative, bool create) const {
  if (fd_ < 0) return std::unexpected(std::error_code(EBADF, std::generic_category()));
  // `walked` closes what it holds, so it gets a descriptor of its own; sharing fd_ would close
  // this folder at the first step.
  int current = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (current < 0) return std::unexpected(LastError());
  FolderHandle walked(current);
  while (!relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string name(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (!Usable(name)) return std::unexpected(std::error_code(EINVAL, std::generic_category()));
    // EEXIST is let through because the open below decides whether what is there is a folder. A
    // create fault is taken only when mkdirat really made one, so existing folders do not use it
    // up.
    if (create && ::mkdirat(walked.fd_, name.c_str(), 0777) == 0) {
      // A folder made while a create fails goes again.
      if (std::error_code fault = detail::TakeFileFault(FileStep::kCreate)) {
        ::unlinkat(walked.fd_, name.c_str(), AT_REMOVEDIR);
        return std::unexpected(fault);
      }
    } else if (create && errno != EEXIST) {
      return std::unexpected(LastError());
    }
    // O_PATH: a folder is passed through with search permission alone.
    int next = ::openat(walked.fd_, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      std::error_code error = LastError();
      // A link opened with O_DIRECTORY | O_NOFOLLOW may also report ENOTDIR;
      // callers are told it is a link.
      struct stat info {};
      if (::fstatat(walked.fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        error = std::error_code(ELOOP, std::generic_category());
      }
      return std::unexpected(error);
    }
    // The assignment closes the parent's descriptor, so only the folder reached last stays open.
    walked = FolderHandle(next);
  }
  return walked;
}

std::expected<EntryStatus, std::error_code> FolderHandle::Status(std::string_view name) const {
  if (!Usable(name)) return std::unexpected(std::error_code(EINVAL, std::generic_category()));
  struct stat info {};
  // A string_view need not end in a zero byte, so the name is copied to a string, which lives
  // until the call returns.
  if (::fstatat(fd_, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(LastError());
  }
  EntryStatus status;
  status.is_file = S_ISREG(info.st_mode);
  status.is_folder = S_ISDIR(info.st_mode);
  status.is_link = S_ISLNK(info.st_mode);
  status.size = status.is_file ? static_cast<uint64_t>(info.st_size) : 0;
  return status;
}

std::expected<std::vector<std::string>, std::error_code> FolderHandle::Names() const {
  // A folder reached for searching only is opened again for reading.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(LastError());
  // On success the stream owns fd and closedir closes it; only when fdopendir fails must it be
  // closed by hand. Being a fresh open, it has its own read position, so each call lists from the
  // start.
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    const std::error_code error = LastError();
    ::close(fd);
    return std::unexpected(error);
  }
  std::vector<std::string> names;
  errno = 0;
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // therefore zeroed before each call, as storing a name may change it.
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  // Read before closedir, which may change errno. A value of 0 makes an empty error code, meaning
  // the whole folder was listed.
  const std::error_code error = LastError();
  ::closedir(folder);
  if (error) return std::unexpected(error);
  return names;
}

std::FILE* FolderHandle::CreateNewFile(std::string_view name, std::error_code& error,
                                       std::optional<std::string_view> replacing) const {
  if (!Usable(name) || (replacing && !Usable(*replacing))) {
    error = {EINVAL, std::generic_category()};
    return nullptr;
  }
  if (std::error_code fault = detail::TakeFileFault(FileStep::kCreate)) {
    error = fault;
    return nullptr;
  }
  const std::string path(name);
  // O_EXCL fails with EEXIST if anything has the name, a link included. So from here on the file
  // is surely the one made by this call, and removing it on failure cannot take away another's.
  int fd = ::openat(fd_, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  // The permissions of the file it replaces (a link there is no file).
  struct stat old {};
  // When nothing, or no regular file, has the replaced name, the new file keeps the mode it was
  // created with: 0666 less the umask. A mode taken over is set through the descriptor, which the
  // umask does not narrow.
  if (fd >= 0 && replacing && ::fstatat(fd_, std::string(*replacing).c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(old.st_mode) && !detail::TakePermissions(fd, old.st_mode & 07777)) {
    const int failed = errno;
    ::close(fd);
    ::unlinkat(fd_, path.c_str(), 0);
    errno = failed;
    // With fd at -1, StreamOf returns null and leaves errno alone, so the saved error reaches
    // `error` below.
    fd = -1;
  }
  std::FILE* file = StreamOf(fd, "wb");
  error = file == nullptr ? LastError() : std::error_code();
  return file;
}

std::FILE* FolderHandle::CreateFile(std::string_view name) const {
  // A name that is not usable skips the removal and is refused with EINVAL by CreateNewFile. A
  // missing file is fine, but a folder under the name makes unlinkat fail and is left there. Once
  // the old file is removed, a failed create does not bring it back.
  if (Usable(name) && ::unlinkat(fd_, std::string(name).c_str(), 0) != 0 && errno != ENOENT) return nullptr;
  std::error_code error;
  std::FILE* file = CreateNewFile(name, error);
  // Callers of CreateFile learn the cause from errno, while CreateNewFile reports it in `error`.
  if (file == nullptr) errno = error.value();
  return file;
}

std::FILE* FolderHandle::AppendFile(std::string_view name) const {
  if (!Usable(name)) {
    errno = EINVAL;
    return nullptr;
  }
  // O_APPEND moves each write to the file's current end, even if another writer has made it
  // longer. O_NOFOLLOW makes a link under the name fail with ELOOP.
  return StreamOf(::openat(fd_, std::string(name).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666),
                  "ab");
}

std::error_code FolderHandle::Rename(std::string_view from, std::string_view to) const {
  if (!Usable(from) || !Usable(to)) return {EINVAL, std::generic_category()};
  // Taken before renameat, so an injected failure leaves both names as they were.
  if (std::error_code fault = detail::TakeFileFault(FileStep::kMove)) return fault;
  if (::renameat(fd_, std::string(from).c_str(), fd_, std::string(to).c_str()) != 0) return LastError();
  return {};
}

std::error_code FolderHandle::RemoveFile(std::string_view name) const {
  if (!Usable(name)) return {EINVAL, std::generic_category()};
  if (::unlinkat(fd_, std::string(name).c_str(), 0) != 0) return LastError();
  return {};
}

std::error_code FolderHandle::RemoveFolder(std::string_view name) const {
  if (!Usable(name)) return {EINVAL, std::generic_category()};
  if (::unlinkat(fd_, std::string(name).c_str(), AT_REMOVEDIR) != 0) return LastError();
  return {};
}

std::error_code FolderHandle::SyncFile(std::string_view name) const {
  if (!Usable(name)) return {EINVAL, std::generic_category()};
  // Reading access is enough for fsync, so a file the user may not write can be synced too.
  int fd = ::openat(fd_, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return LastError();
  std::error_code result;
  struct stat info {};
  // The kind is checked on the open descriptor, and a flush fault is taken only for a regular
  // file. Each branch just sets `result`, so the single close below serves them all.
  if (::fstat(fd, &info) != 0) {
    result = LastError();
  } else if (!S_ISREG(info.st_mode)) {
    result = {EISDIR, std::generic_category()};
  } else if (std::error_code fault = detail::TakeFileFault(FileStep::kFlush)) {
    result = fault;
  } else if (::fsync(fd) != 0) {
    result = LastError();
  }
  ::close(fd);
  return result;
}

// One call covers all files written on that file system, where SyncFile handles a single one.
std::error_code FolderHandle::SyncFileSystem() const {
  if (std::error_code fault = detail::TakeFileFault(FileStep::kFlush)) return fault;
  if (::syncfs(fd_) != 0) return LastError();
  return {};
}

}  // namespace corvale::os
