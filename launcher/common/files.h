#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/common/result.h"
#include "os/files.h"
#include "os/folder_handle.h"

namespace corvale::launcher {

// A file open for reading at absolute offsets. Sequential reads do not seek.
// Movable, not copyable; closes its file when destroyed.
class FileReader {
 public:
  FileReader() = default;
  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() { Close(); }

  // Closes any open file, takes the file's size (links followed) and opens it.
  // "can't read '{}': {}" when the size cannot be read, "can't open '{}': {}"
  // when the file cannot be opened (a folder cannot).
  Result<void> Open(const std::filesystem::path& path);

  // Reads `count` bytes at `offset`; false when no file is open, when the range
  // does not lie inside the file, or when fewer bytes could be read. A count of
  // 0 inside the file succeeds.
  bool ReadAt(uint64_t offset, void* buffer, uint64_t count);

  // Reads up to `count` bytes at `offset`, also past the size the file had at
  // Open (files such as those of /proc report 0 and still hold text). The
  // number of bytes read: fewer than `count` at the end of the file; -1 when
  // no file is open or the read failed.
  int64_t ReadUpTo(uint64_t offset, void* buffer, uint64_t count);

  void Close();

  bool IsOpen() const { return file_ != nullptr; }
  // The file's size when it was opened; 0 when closed.
  int64_t Size() const { return size_; }
  // The stream's position; -1 when unknown.
  int64_t Position() const { return position_; }

 private:
  std::FILE* file_ = nullptr;
  int64_t size_ = 0;
  int64_t position_ = -1;
};

// A file open for writing raw bytes. Closes its file (ignoring the result) when
// destroyed.
class FileWriter {
 public:
  FileWriter() = default;
  FileWriter(FileWriter&& other) noexcept;
  FileWriter& operator=(FileWriter&& other) noexcept;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;
  ~FileWriter() { Close(); }

  // Creates the file or empties it: "can't create '{}': {}" on failure.
  WriteResult<void> Create(const std::filesystem::path& path);
  // Opens the file for appending, creating it when absent: "can't open '{}': {}".
  WriteResult<void> OpenAppend(const std::filesystem::path& path);

  // True when all bytes went to the stream; false when not, or when closed.
  bool Write(const void* data, uint64_t count);
  // Writes the stream's buffer out and forces the data to disk.
  bool Flush();
  // True when already closed or when closing succeeded; closed afterwards.
  bool Close();

  bool IsOpen() const { return file_ != nullptr; }

 private:
  std::FILE* file_ = nullptr;
};

// Reads a whole file of at most `max_bytes` bytes, to its end: the size the
// file system reports is checked before anything is allocated, but not
// trusted otherwise (files of /proc report 0). More than `max_bytes`: "'{}' is
// too large". Other messages: those of FileReader::Open, and "can't read '{}'"
// for a failed read.
Result<std::vector<uint8_t>> ReadFileCapped(const std::filesystem::path& path, uint64_t max_bytes);

// The same bytes as text, unconverted.
Result<std::string> ReadTextFileLimited(const std::filesystem::path& path, uint64_t max_bytes);

// The atomic writes of os/files.h in the launcher's words. `folder` says
// whether a folder that isn't there is made (kMake) or fails the write. On
// failure the old file is untouched and no temporary file is left: "can't
// create the folder '{}': {}" (naming the folder), "can't create a temporary
// file for '{}': {}", "can't write '{}': {}" (a failed write, flush or close)
// or "can't replace '{}': {}" (naming the path), with the system's reason,
// and the system's error beside it.

// The first half of a replace (os::WriteTemporaryBeside): the bytes in a new
// temporary file beside the path, forced to disk and closed; its path.
WriteResult<std::filesystem::path> WriteTemporaryFile(const std::filesystem::path& path, std::string_view bytes,
                                                      os::MissingFolder folder);

// Replaces a file's contents so that a reader sees either the old file or the
// new one, never a mix (os::WriteFileAtomically).
WriteResult<void> WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes,
                                  os::MissingFolder folder);

// The same for the file `name` in a folder held open (`folder_path` names it in
// messages): the temporary file and the move stay inside that folder, and no
// link under either name is followed (os::FolderHandle::WriteFileAtomically).
WriteResult<void> WriteFileAtomicIn(const os::FolderHandle& folder, const std::filesystem::path& folder_path,
                                    std::string_view name, std::string_view bytes);

// The failure of an atomic write of `path`, in those words.
std::string AtomicWriteFailureText(const os::AtomicWriteFailure& failed, const std::filesystem::path& path);

}  // namespace corvale::launcher
