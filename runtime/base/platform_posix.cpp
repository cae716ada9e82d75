// The POSIX side of the host services: files written whole, dynamic
// libraries and storage files.
#include "runtime/base/platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <fmt/format.h>

namespace qel::platform {

namespace {

std::string SystemErrorText(int error) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may not be in the buffer.
  return ::strerror_r(error, buffer, sizeof(buffer));
}

}  // namespace

// Files.

Expected<> WriteHostFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    int error = errno;
    return MakeError(kErrorIo, fmt::format("cannot create '{}': {}", path.string(), SystemErrorText(error)),
                     uint32_t(error));
  }
  size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      return MakeError(kErrorIo, fmt::format("cannot write '{}': {}", path.string(), SystemErrorText(error)),
                       uint32_t(error));
    }
    written += size_t(n);
  }
  if (::close(fd) != 0) {
    int error = errno;
    return MakeError(kErrorIo, fmt::format("cannot write '{}': {}", path.string(), SystemErrorText(error)),
                     uint32_t(error));
  }
  return {};
}

Expected<> WriteHostFile(const std::filesystem::path& path, std::string_view text) {
  return WriteHostFile(path, std::as_bytes(std::span(text.data(), text.size())));
}

// Dynamic libraries.

bool DynamicLibrary::Load(const std::filesystem::path& path, SymbolResolution resolution) {
  Close();
  ::dlerror();
  handle_ = ::dlopen(path.c_str(), (resolution == SymbolResolution::kLazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
  if (!handle_) {
    const char* error = ::dlerror();
    last_error_ = error ? error : "cannot load " + path.string();
    return false;
  }
  last_error_.clear();
  return true;
}

bool DynamicLibrary::Attach(const std::filesystem::path& path) {
  Close();
  ::dlerror();
  handle_ = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle_) {
    const char* error = ::dlerror();
    last_error_ = error ? error : path.string() + " is not loaded";
    return false;
  }
  last_error_.clear();
  return true;
}

void DynamicLibrary::Close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

void* DynamicLibrary::GetRawSymbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  ::dlerror();
  void* address = ::dlsym(handle_, name);
  if (!address) {
    const char* error = ::dlerror();
    last_error_ = error ? error : std::string("no symbol ") + name;
  }
  return address;
}

void* DynamicLibrary::GetRawSymbol(uint32_t, const char* symbol_name) const { return GetRawSymbol(symbol_name); }

// Storage files.

void StorageFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool OpenStorageFile(StorageFile& stream, const std::filesystem::path& path) {
  stream.Close();
  stream.fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  stream.read_offset_ = 0;
  return stream.fd_ >= 0;
}

size_t ReadStorageFile(StorageFile& stream, void* buffer, size_t size) {
  if (stream.fd_ < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(stream.fd_, static_cast<std::byte*>(buffer) + done, size - done,
                        off_t(stream.read_offset_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
    stream.read_offset_ += uint64_t(n);
  }
  return done;
}

bool AppendStorageFile(StorageFile& stream, const void* data, size_t size) {
  if (stream.fd_ < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(stream.fd_, static_cast<const std::byte*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool ResetStorageFile(StorageFile& stream, const std::filesystem::path& path, uint64_t size) {
  if (stream.fd_ < 0 && !OpenStorageFile(stream, path)) return false;
  if (::ftruncate(stream.fd_, off_t(size)) != 0) return false;
  stream.read_offset_ = size;
  return true;
}

}  // namespace qel::platform
