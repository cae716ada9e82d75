#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace corvale::launcher {

// An exclusive lock on the first byte of a lock file, held through one open
// file description (on Windows one handle) for as long as it is kept. It
// conflicts with every other opening of the file, this process's included,
// and goes when the handle is closed or the process ends, however it ends.
// The file is written only by WriteFileLockNote; the handle is not passed on
// to programs that this process starts.
// A file descriptor; on Windows the file's handle.
#if defined(_WIN32)
using FileLockHandle = intptr_t;
#else
using FileLockHandle = int;
#endif
inline constexpr FileLockHandle kNoFileLock = -1;

// Takes the lock without waiting: at once when `handle` already holds it;
// otherwise creates the lock file's folder and the file as needed (a link in
// the file's place is refused), opens it and locks its first byte, keeping
// the open file in `handle`. The error says why not: IsLockHeldElsewhere for
// another holder, else the system's reason the folder couldn't be made or the
// file couldn't be opened.
std::error_code TryTakeFileLock(FileLockHandle& handle, const std::filesystem::path& path);

// Whether TryTakeFileLock failed because another opening holds the lock.
bool IsLockHeldElsewhere(const std::error_code& error);

// Closes a held handle, which drops the lock; the file stays. Never fails.
void ReleaseFileLock(FileLockHandle& handle) noexcept;

// The lock's holder may leave a short note (its process id) after the locked
// byte, which other processes can read while the lock is held (on Windows the
// locked byte itself can't be read). The note is written over the old one at
// the same place: notes of one length replace each other whole.
std::error_code WriteFileLockNote(FileLockHandle handle, std::string_view note);
// The `size` bytes of the note of the lock file at `path`; none when it can't
// be read or is shorter.
std::optional<std::string> ReadFileLockNote(const std::filesystem::path& path, size_t size);

// A lock held while the object lives (or until Release).
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoFileLock; }
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      Release();
      handle_ = other.handle_;
      other.handle_ = kNoFileLock;
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  std::error_code TryTake(const std::filesystem::path& path) { return TryTakeFileLock(handle_, path); }
  bool Held() const { return handle_ != kNoFileLock; }
  FileLockHandle Handle() const { return handle_; }
  void Release() noexcept { ReleaseFileLock(handle_); }

 private:
  FileLockHandle handle_ = kNoFileLock;
};

}  // namespace corvale::launcher
