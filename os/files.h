#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <system_error>

namespace corvale::os {

// File streams as the launcher uses them. Each call leaves errno set when it
// fails, so the caller can name the reason right after it.

// Opens a file with a C stream mode ("rb", "wb", "ab"...). A folder is refused
// (errno EISDIR) for every mode. Null on failure.
std::FILE* OpenFile(const std::filesystem::path& path, const char* mode);

// Writes all `size` bytes to the stream's buffer; false when fewer were taken.
bool WriteFile(std::FILE* file, const void* data, size_t size);

// Writes the stream's buffer out and forces the file's data to disk.
bool FlushFileToDisk(std::FILE* file);

// Writes the stream's buffer out and asks the system to start writing the
// file's data to disk now, without waiting for it; a later flush to disk then
// finds less to wait for. Errors are left to that later flush.
void StartWritingToDisk(std::FILE* file);

// Closes the stream; false when the close reported an error (the stream is
// gone either way).
bool CloseFile(std::FILE* file);

// Moves a file over another, replacing it. Within one file system this is one
// rename; across file systems the file is copied beside the target, forced to
// disk and renamed over it, and then the source is removed. The folder of the
// target is flushed afterwards so that the new name survives a crash.
std::error_code MoveFileReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces a folder's entries (names created, renamed or removed in it) to disk.
std::error_code SyncFolder(const std::filesystem::path& folder);

// Bytes free to the current user on the volume that holds `path`.
std::expected<uint64_t, std::error_code> FreeSpace(const std::filesystem::path& path);

// A test seam: while one of these lives, every file operation of its step fails
// with its error number, as a full disk or a failing device would make it fail.
// A failing write still writes half of its bytes first; a failing close still
// closes the stream; a failing move leaves both files as they were.
enum class FileStep : uint8_t {
  kWrite = 0,
  kFlush = 1,
  kClose = 2,
  kMove = 3,
};

class ScopedFileFault {
 public:
  ScopedFileFault(FileStep step, int error);
  ~ScopedFileFault();
  ScopedFileFault(const ScopedFileFault&) = delete;
  ScopedFileFault& operator=(const ScopedFileFault&) = delete;

  // How many operations have failed through this fault.
  int Hits() const { return hits_; }

 private:
  friend struct FaultAccess;
  FileStep step_;
  int error_;
  int hits_ = 0;
  ScopedFileFault* previous_;
};

namespace detail {
// The error a live ScopedFileFault gives `step`, counted as a hit; none when no
// fault covers it. For other file code of this folder.
std::error_code TakeFileFault(FileStep step);
}  // namespace detail

}  // namespace corvale::os
