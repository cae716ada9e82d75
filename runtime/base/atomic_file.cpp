#include "runtime/base/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qel {
namespace detail {
namespace {

std::mutex g_ops_lock;
FileWriteOps g_ops = SystemFileWriteOps();

}  // namespace

FileWriteOps SystemFileWriteOps() { return FileWriteOps{::write, ::fsync, ::rename}; }

FileWriteOps SetFileWriteOps(const FileWriteOps& ops) {
  std::lock_guard lock(g_ops_lock);
  FileWriteOps previous = g_ops;
  g_ops = ops;
  return previous;
}

}  // namespace detail

namespace {

std::unexpected<Error> SystemError(std::string_view what, const std::filesystem::path& path, int error) {
  return MakeError(kErrorIo, fmt::format("cannot {} {}: {}", what, path.string(), std::strerror(error)),
                   static_cast<uint32_t>(error));
}

}  // namespace

Expected<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view contents) {
  detail::FileWriteOps ops;
  {
    std::lock_guard lock(detail::g_ops_lock);
    ops = detail::g_ops;
  }

  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return SystemError("create the folder of", path, ec.value());
  }

  std::string temp = path.string() + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return SystemError("create a temporary file for", path, errno);
  auto fail = [&](std::string_view what, int error) {
    ::unlink(temp.c_str());
    return SystemError(what, path, error);
  };

  // Keep the old file's permissions; a new file is readable by everyone.
  struct stat old_status {};
  const mode_t mode = ::stat(path.c_str(), &old_status) == 0 ? (old_status.st_mode & 07777) : 0644;
  if (::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("set the permissions of", error);
  }

  size_t written = 0;
  while (written < contents.size()) {
    const ssize_t n = ops.write(fd, contents.data() + written, contents.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::close(fd);
      return fail("write", error);
    }
    written += static_cast<size_t>(n);
  }
  if (ops.fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail("flush", error);
  }
  if (::close(fd) != 0) return fail("close", errno);
  if (ops.rename(temp.c_str(), path.c_str()) != 0) return fail("replace", errno);

  // Make the rename itself durable; the new file is in place either way.
  const int folder_fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    (void)::fsync(folder_fd);
    ::close(folder_fd);
  }
  return {};
}

}  // namespace qel
