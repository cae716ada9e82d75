/*
 * Reads and writes files through C streams and turns failures into messages for people, with the
 * system's error beside them on the writing side. The reader remembers where its stream stands, so
 * a read that starts where the last one ended goes straight to fread; when the position is
 * unknown, the next read seeks first. ReadFileCapped and ReadTextFileLimited are built on that
 * reader. The atomic writes leave the work to the os layer and share one function that words the
 * step that failed.
 */
#include "launcher/common/files.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "launcher/common/text.h"
#include "os/files.h"
#include "os/system.h"

namespace corvale::launcher {

namespace fs = std::filesystem;

// The source is left like a default-constructed reader, so its destructor finds no file to close.
FileReader::FileReader(FileReader&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      position_(std::exchange(other.position_, -1)) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  // Without this test a self-move would close the file and then take over the emptied members.
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, nullptr);
    size_ = std::exchange(other.size_, 0);
    position_ = std::exchange(other.position_, -1);
  }
  return *this;
}

Result<void> FileReader::Open(const fs::path& path) {
  Close();
  // This size is the bound ReadAt checks for as long as the file stays open; bytes added later are
  // out of its reach, though ReadUpTo can get at them.
  const std::expected<uint64_t, std::error_code> size = os::FileSize(path);  // links followed
  if (!size) return Fail(fmt::format("can't read '{}': {}", WideToUtf8(path), size.error().message()));
  std::FILE* file = os::OpenFile(path, "rb");
  if (file == nullptr) {
    return Fail(fmt::format("can't open '{}': {}", WideToUtf8(path), LastSystemErrorText()));
  }
  file_ = file;
  size_ = static_cast<int64_t>(*size);
  position_ = 0;
  return {};
}

bool FileReader::ReadAt(uint64_t offset, void* buffer, uint64_t count) {
  if (file_ == nullptr) return false;
  const uint64_t size = static_cast<uint64_t>(size_);
  // Subtracting after the first test can't wrap, while offset + count could. With a size of 100,
  // offset 90 and count 20 give 10 < 20 and are refused; offset 100 with count 0 passes.
  if (offset > size || size - offset < count) return false;
  if (count == 0) return true;
  if (position_ < 0 || static_cast<uint64_t>(position_) != offset) {
    if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
      position_ = -1;
      return false;
    }
    position_ = static_cast<int64_t>(offset);
  }
  size_t got = std::fread(buffer, 1, count, file_);
  position_ += static_cast<int64_t>(got);
  return got == count;
}

int64_t FileReader::ReadUpTo(uint64_t offset, void* buffer, uint64_t count) {
  if (file_ == nullptr) return -1;
  if (position_ < 0 || static_cast<uint64_t>(position_) != offset) {
    if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) {
      position_ = -1;
      return -1;
    }
    position_ = static_cast<int64_t>(offset);
  }
  const size_t got = count == 0 ? 0 : std::fread(buffer, 1, count, file_);
  position_ += static_cast<int64_t>(got);
  // A short count means either the end of the file or an error, and the stream's error flag tells
  // them apart. It is cleared so that a later read isn't judged by it, and the position is dropped
  // because it can't be relied on after an error.
  if (got < count && std::ferror(file_)) {
    std::clearerr(file_);
    position_ = -1;
    return -1;
  }
  return static_cast<int64_t>(got);
}

void FileReader::Close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  size_ = 0;
  position_ = -1;
}

FileWriter::FileWriter(FileWriter&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

FileWriter& FileWriter::operator=(FileWriter&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

WriteResult<void> FileWriter::Create(const fs::path& path) {
  Close();
  file_ = os::OpenFile(path, "wb");
  if (file_ == nullptr) {
    // Taken before the message is built, since the calls made for that could change the system's
    // last error.
    const std::error_code error = os::LastFileError();
    return Fail(fmt::format("can't create '{}': {}", WideToUtf8(path), LastSystemErrorText()), error);
  }
  return {};
}

WriteResult<void> FileWriter::OpenAppend(const fs::path& path) {
  Close();
  file_ = os::OpenFile(path, "ab");
  if (file_ == nullptr) {
    const std::error_code error = os::LastFileError();
    return Fail(fmt::format("can't open '{}': {}", WideToUtf8(path), LastSystemErrorText()), error);
  }
  return {};
}

bool FileWriter::Write(const void* data, uint64_t count) {
  if (file_ == nullptr) return false;
  return os::WriteFile(file_, data, count);
}

bool FileWriter::Flush() {
  if (file_ == nullptr) return false;
  return os::FlushFileToDisk(file_);
}

bool FileWriter::Close() {
  if (file_ == nullptr) return true;
  // The member is emptied before the close, so even a failed close leaves the writer closed and
  // the stream isn't closed a second time by the destructor.
  return os::CloseFile(std::exchange(file_, nullptr));
}

Result<std::vector<uint8_t>> ReadFileCapped(const fs::path& path, uint64_t max_bytes) {
  // Reads in pieces of this size once the reported size has been read.
  constexpr uint64_t kPiece = 64u << 10;
  FileReader reader;
  if (Result<void> opened = reader.Open(path); !opened) return Fail(std::move(opened.error()));
  const uint64_t reported = static_cast<uint64_t>(reader.Size());
  if (reported > max_bytes) return Fail(fmt::format("'{}' is too large", WideToUtf8(path)));
  // The file may hold more (or less) than it reported: read to its end, one
  // byte past the cap at most, to tell a file of exactly the cap from a
  // larger one.
  std::vector<uint8_t> bytes;
  uint64_t filled = 0;
  while (true) {
    // The subtraction can't wrap, because a count above the cap has already returned. Under a
    // large cap, a file that reports 0 is read in 64 KiB pieces, and one that reports 10 is asked
    // for those 10 bytes first.
    uint64_t want = std::min(max_bytes - filled, filled < reported ? reported - filled : kPiece);
    if (want == 0) want = 1;  // at the cap: one byte more says the file is larger
    bytes.resize(filled + want);
    const int64_t got = reader.ReadUpTo(filled, bytes.data() + filled, want);
    if (got < 0) return Fail(fmt::format("can't read '{}'", WideToUtf8(path)));
    filled += static_cast<uint64_t>(got);
    // With a cap of 10 and 10 bytes read, the next want is 1: a file that ends there gives 0 and
    // the loop stops, while an 11th byte makes filled 11 and fails here.
    if (filled > max_bytes) return Fail(fmt::format("'{}' is too large", WideToUtf8(path)));
    if (static_cast<uint64_t>(got) < want) break;
  }
  // Drops the tail that the last, short read left unfilled.
  bytes.resize(filled);
  return bytes;
}

Result<std::string> ReadTextFileLimited(const fs::path& path, uint64_t max_bytes) {
  Result<std::vector<uint8_t>> bytes = ReadFileCapped(path, max_bytes);
  if (!bytes) return Fail(std::move(bytes.error()));
  return std::string(bytes->begin(), bytes->end());
}

// Named the file (its folder, when that couldn't be made).
std::string AtomicWriteFailureText(const os::AtomicWriteFailure& failed, const fs::path& path) {
  const std::string reason = failed.error.message();
  switch (failed.step) {
    case os::AtomicWriteStep::kMakeFolder:
      return fmt::format("can't create the folder '{}': {}", WideToUtf8(path.parent_path()), reason);
    case os::AtomicWriteStep::kCreateTemporary:
      return fmt::format("can't create a temporary file for '{}': {}", WideToUtf8(path), reason);
    case os::AtomicWriteStep::kReplace:
      return fmt::format("can't replace '{}': {}", WideToUtf8(path), reason);
    case os::AtomicWriteStep::kWrite:
    case os::AtomicWriteStep::kFlush:
    case os::AtomicWriteStep::kClose:
      break;
  }
  return fmt::format("can't write '{}': {}", WideToUtf8(path), reason);
}

WriteResult<fs::path> WriteTemporaryFile(const fs::path& path, std::string_view bytes, os::MissingFolder folder) {
  std::expected<fs::path, os::AtomicWriteFailure> temporary = os::WriteTemporaryBeside(path, bytes, folder);
  if (!temporary) return Fail(AtomicWriteFailureText(temporary.error(), path), temporary.error().error);
  return std::move(*temporary);
}

WriteResult<void> WriteFileAtomic(const fs::path& path, std::string_view bytes, os::MissingFolder folder) {
  if (const std::optional<os::AtomicWriteFailure> failed = os::WriteFileAtomically(path, bytes, folder)) {
    return Fail(AtomicWriteFailureText(*failed, path), failed->error);
  }
  return {};
}

// The write goes through the open folder alone; a wrong folder_path would misname the file in the
// message but not redirect the write.
WriteResult<void> WriteFileAtomicIn(const os::FolderHandle& folder, const fs::path& folder_path, std::string_view name,
                                    std::string_view bytes) {
  if (const std::optional<os::AtomicWriteFailure> failed = folder.WriteFileAtomically(name, bytes)) {
    return Fail(AtomicWriteFailureText(*failed, JoinWidePath(folder_path, Utf8ToWide(name))), failed->error);
  }
  return {};
}

}  // namespace corvale::launcher
