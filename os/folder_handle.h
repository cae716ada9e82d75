#pragma once

#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "os/files.h"

namespace corvale::os {

// What a name in a folder is, read without following a link.
struct EntryStatus {
  bool is_file = false;    // a regular file
  bool is_folder = false;
  bool is_link = false;
  uint64_t size = 0;       // of a regular file
};

// A folder held open. Names below it are reached one component at a time and
// never through a symbolic link, so a link planted inside the folder (a
// sub-folder swapped for a link to somewhere else) cannot lead a write or a
// removal out of it. Movable, not copyable; closes the folder when destroyed.
//
// Relative paths are "/"-separated components; an empty path is the folder
// itself. A name is one name of the folder, never empty, ".", "..", or one
// with a separator ("/"; on Windows also "\\" and a drive's or a stream's
// ":"), which would lead elsewhere (std::errc::invalid_argument). Failures
// come back as error codes (ELOOP for a component that is a link, ENOTDIR for
// one that is no folder, ENOENT for one that is absent).
class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(FolderHandle&& other) noexcept;
  FolderHandle& operator=(FolderHandle&& other) noexcept;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle();

  // Opens a folder the caller chose; links in `path` itself are followed.
  static std::expected<FolderHandle, std::error_code> Open(const std::filesystem::path& path);

  // The folder at `relative` below this one, reached without following links.
  // With `create`, missing folders on the way are made.
  std::expected<FolderHandle, std::error_code> OpenFolder(std::string_view relative, bool create) const;

  // A name in this folder, read without following a link.
  std::expected<EntryStatus, std::error_code> Status(std::string_view name) const;

  // The names this folder holds (UTF-8, without "." and ".."), in no order.
  std::expected<std::vector<std::string>, std::error_code> Names() const;

  // A new empty file for writing ("wb"): a file already there under the name
  // is removed first, so neither a link nor a second name of another file is
  // ever written through. Null on failure, with errno set.
  std::FILE* CreateFile(std::string_view name) const;

  // Opens a file for appending ("ab"), creating it when absent; a link is
  // refused. Null on failure, with errno set.
  std::FILE* AppendFile(std::string_view name) const;

  // Renames `from` over `to`, both in this folder (a link under `to` is
  // replaced, not followed). Fails like a move when a ScopedFileFault covers
  // FileStep::kMove.
  std::error_code Rename(std::string_view from, std::string_view to) const;

  // Replaces the file `name` in this folder so that a reader sees either the
  // old file or the new one: the bytes go to a new temporary file of a name
  // no other file has (`name` with ".tmp-" and six characters after it),
  // forced to disk, closed and renamed over `name`. No link under either name
  // is followed. The new file keeps the old one's permissions where the
  // system has them. A name that is not one name of this folder (empty, ".",
  // "..", holding a separator) is refused (std::errc::invalid_argument) before
  // anything is written. On failure the old file is as it was and the
  // temporary file is gone; the failure names its step (os/files.h).
  std::optional<AtomicWriteFailure> WriteFileAtomically(std::string_view name, std::string_view bytes) const;

  // Removes a file (or a link itself), or an empty folder.
  std::error_code RemoveFile(std::string_view name) const;
  std::error_code RemoveFolder(std::string_view name) const;

  // Forces a regular file's data to disk; a link is refused.
  std::error_code SyncFile(std::string_view name) const;

  // Forces everything written on the folder's file system to disk.
  std::error_code SyncFileSystem() const;

 private:
  // A new file for writing under a name that nothing has: one that is there
  // (a file, a link) is an error (std::errc::file_exists), never replaced.
  // When it is to replace the file `replacing` of this folder, that must be
  // one name too, and the new file takes the permissions of the regular file
  // there (not of what a link there leads to) where the system has them
  // (one that refuses to change them keeps its own, as WriteTemporaryBeside
  // says). Null on failure, with `error` set.
  std::FILE* CreateNewFile(std::string_view name, std::error_code& error,
                           std::optional<std::string_view> replacing = std::nullopt) const;

 public:
#if defined(_WIN32)
  bool IsOpen() const { return handle_ != kClosed; }

 private:
  // A folder handle that keeps the folder from being renamed or removed, and
  // the folder's full path, which names below it are joined to.
  static constexpr intptr_t kClosed = -1;
  FolderHandle(intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}
  intptr_t handle_ = kClosed;
  std::filesystem::path path_;
#else
  bool IsOpen() const { return fd_ >= 0; }

 private:
  explicit FolderHandle(int fd) : fd_(fd) {}
  int fd_ = -1;
#endif
};

}  // namespace corvale::os
