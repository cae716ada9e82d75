// Folder handles on Windows: the handle keeps the folder itself from being
// renamed or removed while it is held, and names below it are joined to its
// full path. Every component is checked before it is used: a reparse point
// (a symbolic link or a junction) is refused as a link (ELOOP), and files are
// opened without following one. Errors are POSIX error numbers, as on Linux.
#include "os/folder_handle.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
// FolderHandle::CreateFile is this class's own, not the system's macro.
#undef CreateFile

#include <cerrno>
#include <string>
#include <utility>

#include "os/detail/files.h"
#include "os/files.h"
#include "os/windows/detail.h"

namespace corvale::os {

namespace fs = std::filesystem;

namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return EINVAL;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
  }
}

std::error_code Code(int error) { return {error, std::generic_category()}; }
std::error_code LastError() { return Code(ErrnoOf(::GetLastError())); }

// A single name: not empty, no separator, no drive or stream colon, no zero.
bool Usable(std::string_view name) {
  return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos &&
         name != "." && name != "..";
}

fs::path Join(const fs::path& folder, std::string_view name) {
  std::wstring wide;
  detail::Utf8ToUtf16(name, wide);
  return folder / wide;
}

// The entry's attributes without following a link; INVALID_FILE_ATTRIBUTES
// when it cannot be read.
DWORD Attributes(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

HANDLE OpenFolderHandle(const fs::path& path, bool follow) {
  return ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// A stream over a handle just opened; null (errno set) when the open failed.
std::FILE* StreamOf(HANDLE handle, int flags, const char* mode) {
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(::GetLastError());
    return nullptr;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, mode);
  if (file == nullptr) {
    const int error = errno;
    ::_close(fd);
    errno = error;
  }
  return file;
}

}  // namespace

FolderHandle::FolderHandle(FolderHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)), path_(std::move(other.path_)) {}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, kClosed);
    path_ = std::move(other.path_);
  }
  return *this;
}

FolderHandle::~FolderHandle() {
  if (handle_ != kClosed) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::expected<FolderHandle, std::error_code> FolderHandle::Open(const fs::path& path) {
  const fs::path folder = path.empty() ? fs::path(L".") : path;
  HANDLE handle = OpenFolderHandle(folder, true);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ::CloseHandle(handle);
    return std::unexpected(Code(ENOTDIR));
  }
  // The folder's own full name, links in `path` resolved.
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
  if (length >= final_path.size()) {
    final_path.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
  }
  fs::path full;
  if (length != 0 && length < final_path.size()) {
    final_path.resize(length);
    full = final_path;
  } else {
    std::error_code ec;
    full = fs::absolute(folder, ec);
  }
  return FolderHandle(reinterpret_cast<intptr_t>(handle), std::move(full));
}

std::expected<FolderHandle, std::error_code> FolderHandle::OpenFolder(std::string_view relative, bool create) const {
  if (handle_ == kClosed) return std::unexpected(Code(EBADF));
  fs::path current = path_;
  HANDLE held = OpenFolderHandle(current, true);
  if (held == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  FolderHandle walked(reinterpret_cast<intptr_t>(held), current);
  while (!relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string_view name = relative.substr(0, slash);
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (!Usable(name)) return std::unexpected(Code(EINVAL));
    const fs::path next = Join(walked.path_, name);
    if (create && ::CreateDirectoryW(next.c_str(), nullptr)) {
      // A folder made while a create fails goes again.
      if (std::error_code fault = detail::TakeFileFault(FileStep::kCreate)) {
        ::RemoveDirectoryW(next.c_str());
        return std::unexpected(fault);
      }
    } else if (create && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::unexpected(LastError());
    }
    const DWORD attributes = Attributes(next);
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(LastError());
    if (IsLink(attributes)) return std::unexpected(Code(ELOOP));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::unexpected(Code(ENOTDIR));
    HANDLE handle = OpenFolderHandle(next, false);
    if (handle == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
    walked = FolderHandle(reinterpret_cast<intptr_t>(handle), next);
  }
  return walked;
}

std::expected<EntryStatus, std::error_code> FolderHandle::Status(std::string_view name) const {
  if (!Usable(name)) return std::unexpected(Code(EINVAL));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Join(path_, name).c_str(), GetFileExInfoStandard, &data)) {
    return std::unexpected(LastError());
  }
  EntryStatus status;
  status.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  status.is_folder = !status.is_link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  status.is_file = !status.is_link && !status.is_folder;
  status.size = status.is_file ? (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow : 0;
  return status;
}

std::expected<std::vector<std::string>, std::error_code> FolderHandle::Names() const {
  if (!IsOpen()) return std::unexpected(Code(EBADF));
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((path_ / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return std::unexpected(LastError());
  std::vector<std::string> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::u8string text = fs::path(name).u8string();
    names.emplace_back(text.begin(), text.end());
  } while (::FindNextFileW(search, &found));
  const DWORD error = ::GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return std::unexpected(Code(ErrnoOf(error)));
  return names;
}

// A new file takes the permissions that the folder gives the files made in
// it, as one written by its path does: `replacing` is only checked.
std::FILE* FolderHandle::CreateNewFile(std::string_view name, std::error_code& error,
                                       std::optional<std::string_view> replacing) const {
  if (!Usable(name) || (replacing && !Usable(*replacing))) {
    error = Code(EINVAL);
    return nullptr;
  }
  if (std::error_code fault = detail::TakeFileFault(FileStep::kCreate)) {
    // The error number alone, as for any failure of this class.
    detail::SetErrorNumber(fault.value());
    error = fault;
    return nullptr;
  }
  HANDLE handle = ::CreateFileW(Join(path_, name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  std::FILE* file = StreamOf(handle, _O_WRONLY, "wb");
  error = file == nullptr ? Code(errno) : std::error_code();
  return file;
}

std::FILE* FolderHandle::CreateFile(std::string_view name) const {
  if (Usable(name)) {
    // A link under the name is removed, never written through.
    if (!::DeleteFileW(Join(path_, name).c_str())) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        errno = ErrnoOf(error);
        return nullptr;
      }
    }
  }
  std::error_code error;
  std::FILE* file = CreateNewFile(name, error);
  if (file == nullptr) errno = error.value();
  return file;
}

std::FILE* FolderHandle::AppendFile(std::string_view name) const {
  if (!Usable(name)) {
    errno = EINVAL;
    return nullptr;
  }
  const fs::path path = Join(path_, name);
  if (IsLink(Attributes(path))) {
    errno = ELOOP;
    return nullptr;
  }
  HANDLE handle = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return StreamOf(handle, _O_WRONLY | _O_APPEND, "ab");
}

std::error_code FolderHandle::Rename(std::string_view from, std::string_view to) const {
  if (!Usable(from) || !Usable(to)) return Code(EINVAL);
  if (std::error_code fault = detail::TakeFileFault(FileStep::kMove)) return fault;
  if (!::MoveFileExW(Join(path_, from).c_str(), Join(path_, to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return LastError();
  }
  return {};
}

std::error_code FolderHandle::RemoveFile(std::string_view name) const {
  if (!Usable(name)) return Code(EINVAL);
  const fs::path path = Join(path_, name);
  const DWORD attributes = Attributes(path);
  // A link to a folder is a folder entry: it goes as one, its target stays.
  const bool folder_link = IsLink(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!(folder_link ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str()))) return LastError();
  return {};
}

std::error_code FolderHandle::RemoveFolder(std::string_view name) const {
  if (!Usable(name)) return Code(EINVAL);
  if (!::RemoveDirectoryW(Join(path_, name).c_str())) return LastError();
  return {};
}

std::error_code FolderHandle::SyncFile(std::string_view name) const {
  if (!Usable(name)) return Code(EINVAL);
  const fs::path path = Join(path_, name);
  const DWORD attributes = Attributes(path);
  if (IsLink(attributes)) return Code(ELOOP);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return Code(EISDIR);
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  std::error_code result;
  if (std::error_code fault = detail::TakeFileFault(FileStep::kFlush)) {
    result = fault;
  } else if (!::FlushFileBuffers(handle)) {
    result = LastError();
  }
  ::CloseHandle(handle);
  return result;
}

// Windows flushes a whole volume only for administrators; the entries of a
// folder are kept by the file system's own journal, and each file the
// launcher keeps is forced to disk by SyncFile.
std::error_code FolderHandle::SyncFileSystem() const {
  if (std::error_code fault = detail::TakeFileFault(FileStep::kFlush)) return fault;
  return {};
}

}  // namespace corvale::os
