#include "os/files.h"

#include "os/detail/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

namespace corvale::os {

namespace fs = std::filesystem;

namespace detail {

void SetErrorNumber(int error) {
  ::SetLastError(0);
  errno = error;
}

std::error_code LastError() {
  if (const DWORD error = ::GetLastError(); error != 0) {
    return {static_cast<int>(error), std::system_category()};
  }
  return {errno, std::generic_category()};
}

std::FILE* CreateTemporaryBeside(const fs::path& path, fs::path& temporary) {
  static std::atomic<uint32_t> counter{0};
  static constexpr wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint64_t seed = (static_cast<uint64_t>(::GetCurrentProcessId()) << 32) ^ ::GetTickCount64() ^
                    (static_cast<uint64_t>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
    std::wstring name = path.native() + L".tmp-";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      name += kLetters[(seed >> 33) % 36];
    }
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
      ::CloseHandle(handle);
      ::DeleteFileW(name.c_str());
      return nullptr;
    }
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
  return nullptr;
}

}  // namespace detail

std::FILE* OpenFile(const fs::path& path, const char* mode) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    detail::SetErrorNumber(EISDIR);
    return nullptr;
  }
  std::wstring wide_mode;
  for (const char* c = mode; *c != '\0'; ++c) wide_mode += static_cast<wchar_t>(*c);
  ::SetLastError(0);
  return ::_wfopen(path.c_str(), wide_mode.c_str());
}

std::FILE* OpenRegularFile(const fs::path& path) {
  std::FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return nullptr;
  const intptr_t handle = ::_get_osfhandle(::_fileno(file));
  if (handle == -1 || ::GetFileType(reinterpret_cast<HANDLE>(handle)) != FILE_TYPE_DISK) {
    std::fclose(file);
    detail::SetErrorNumber(EINVAL);
    return nullptr;
  }
  return file;
}

bool FlushFileToDisk(std::FILE* file) {
  if (file == nullptr) return false;
  if (std::fflush(file) != 0) return false;
  if (int error = detail::TakeFault(FileStep::kFlush)) {
    detail::SetErrorNumber(error);
    return false;
  }
  const intptr_t handle = ::_get_osfhandle(::_fileno(file));
  if (handle == -1) return false;
  return ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

std::error_code MoveFileReplacing(const fs::path& from, const fs::path& to) {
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

std::error_code MoveFileNoReplace(const fs::path& from, const fs::path& to) {
  if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0) return {};
  return {static_cast<int>(::GetLastError()), std::system_category()};
}

namespace {

// The file or folder itself, opened with no access asked: that follows links,
// as a query of attributes would not.
HANDLE OpenForQuery(const fs::path& path) {
  return ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::expected<uint64_t, std::error_code> FileSize(const fs::path& path) {
  HANDLE file = OpenForQuery(path);
  if (file == INVALID_HANDLE_VALUE) {
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  LARGE_INTEGER size{};
  BY_HANDLE_FILE_INFORMATION info{};
  const bool folder = ::GetFileInformationByHandle(file, &info) != 0 &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const bool ok = folder || ::GetFileSizeEx(file, &size) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(file);
  if (!ok) return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
  return folder ? 0 : static_cast<uint64_t>(size.QuadPart);
}

int64_t LastWriteTicks(const fs::path& path) {
  if (path.empty()) return 0;
  HANDLE file = OpenForQuery(path);
  if (file == INVALID_HANDLE_VALUE) return 0;
  FILETIME written{};
  const bool ok = ::GetFileTime(file, nullptr, nullptr, &written) != 0;
  ::CloseHandle(file);
  if (!ok) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
}

std::expected<uint64_t, std::error_code> FreeSpace(const fs::path& path) {
  ULARGE_INTEGER available{};
  if (::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr) == 0) {
    return std::unexpected(std::error_code(static_cast<int>(::GetLastError()), std::system_category()));
  }
  return static_cast<uint64_t>(available.QuadPart);
}

}  // namespace corvale::os
