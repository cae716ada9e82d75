#pragma once

// Host services of the runtime base that the plug-ins call: files written
// whole, dynamic libraries, threads with a stack size and a name, the
// runtime's list of threads and their crash preparation, events, fences and
// waits, sleeps, yields and memory barriers, the sections of the loaded
// modules, the processor count, and the append-only storage files.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"

namespace qel::platform {

// Writes a whole file (created or replaced). The error names the file.
Expected<> WriteHostFile(const std::filesystem::path& path, std::span<const std::byte> bytes);
Expected<> WriteHostFile(const std::filesystem::path& path, std::string_view text);

// A shared library opened by path, with symbol lookup.
class DynamicLibrary : NonCopyable {
 public:
  enum class SymbolResolution {
    kLazy,
    kImmediate,
  };

  DynamicLibrary() = default;
  ~DynamicLibrary() { Close(); }

  // Opens the library the path names (a bare name is searched for as the
  // system loader does). False on failure, with GetLastError telling why.
  bool Load(const std::filesystem::path& path, SymbolResolution resolution = SymbolResolution::kLazy);
  // Takes a library the process has already loaded, without loading it.
  bool Attach(const std::filesystem::path& path);
  void Close();
  bool IsLoaded() const { return handle_ != nullptr; }

  // The address of an exported symbol, or null.
  void* GetRawSymbol(const char* name) const;
  // An export by its ordinal on Windows; elsewhere libraries export no
  // ordinals and the ordinal is looked up under the symbol name the caller
  // gives for it.
  void* GetRawSymbol(uint32_t ordinal, const char* symbol_name) const;

  const std::string& GetLastError() const { return last_error_; }

 private:
  void* handle_ = nullptr;
  mutable std::string last_error_;
};

enum class WaitResult {
  kSuccess,
  kUserCallback,
  kTimeout,
  kAbandoned,
  kFailed,
};

inline constexpr std::chrono::milliseconds kInfiniteWait = std::chrono::milliseconds::max();

// Something a thread can wait for: an event, or a thread's end.
class WaitHandle : NonCopyable {
 public:
  virtual ~WaitHandle() = default;
  virtual WaitResult WaitFor(std::chrono::milliseconds timeout) = 0;
};

// Waits until the handle is signalled or the time-out passes. There are no
// asynchronous calls to deliver here, so an alertable wait is an ordinary one.
WaitResult Wait(WaitHandle* handle, bool is_alertable, std::chrono::milliseconds timeout = kInfiniteWait);

class Event : public WaitHandle {
 public:
  // Stays signalled until Reset.
  static std::unique_ptr<Event> CreateManualResetEvent(bool initial_state);
  // Lets one waiter through per Set.
  static std::unique_ptr<Event> CreateAutoResetEvent(bool initial_state);

  virtual void Set() = 0;
  virtual void Reset() = 0;
};

class Thread : public WaitHandle {
 public:
  struct CreationParameters {
    // 0: the system's default.
    size_t stack_size = 0;
  };

  // Starts a thread running `body`; null when the system refuses one. The
  // destructor waits for the thread to end.
  static std::unique_ptr<Thread> Create(CreationParameters parameters, std::function<void()> body);

  // Names the thread (the system keeps the first 15 bytes).
  virtual void SetName(std::string_view name) = 0;
};

// Names the calling thread (the system keeps the first 15 bytes).
void SetCurrentThreadName(std::string_view name);

// Adds the calling thread to the runtime's list of threads under `name`; it
// leaves the list when it ends. Registering again renames it.
void RegisterCurrentThread(std::string_view name);
// The names of the registered threads that still run, in the order they
// registered.
std::vector<std::string> RegisteredThreadNames();

// Gives the calling thread what a crash report needs from it: a stack of its
// own for the fault handlers (POSIX: an alternate signal stack, unless the
// thread has one; Windows: a stack guarantee), so that a thread that runs its
// stack out is still reported. Freed when the thread ends. False when the
// system refuses.
bool PrepareThreadForCrash();

// One thread waits until another signals. The signaller may still be inside
// Signal when the waiter returns and destroys the fence; a fence is ready for
// the next signal once its wait returned.
class Fence : NonCopyable {
 public:
  void Signal();
  void Wait();

 private:
  std::atomic<uint32_t> signalled_{0};
};

// The load address of the image header of the module (the program or a
// library) whose image holds `address`; null when no module holds it.
const void* ImageBaseOf(const void* address);
// The section `name` of the module whose image header is loaded at
// `image_base`, as it lies in memory; empty when the module has no loaded
// section of that name or the base is not a module's. (The system's section
// table keeps 8 bytes of a name on Windows: longer names never match there.)
std::span<const std::byte> FindImageSection(const void* image_base, std::string_view name);

// Sleeps the calling thread for at least `duration` of the steady clock; a
// duration of zero or less returns at once.
void SleepFor(std::chrono::microseconds duration);
// Offers the processor to another thread that is ready to run; returns at
// once when there is none.
void MaybeYield();
// A full memory barrier: the loads and stores before it are seen by every
// other thread before those after it.
void SyncMemory();

// The number of logical processors, 0 when it cannot be told.
uint32_t GetLogicalProcessorCount();

// A storage file: read from the start, appended at the end.
class StorageFile : NonCopyable {
 public:
  StorageFile() = default;
  ~StorageFile() { Close(); }
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

 private:
  friend bool OpenStorageFile(StorageFile&, const std::filesystem::path&);
  friend size_t ReadStorageFile(StorageFile&, void*, size_t);
  friend bool AppendStorageFile(StorageFile&, const void*, size_t);
  friend bool ResetStorageFile(StorageFile&, const std::filesystem::path&, uint64_t);
  int fd_ = -1;
  // Reads keep their own position: appends move the file's.
  uint64_t read_offset_ = 0;
};

// Opens the file for reading from its start and appending, creating it when
// missing. A file already open in the stream is closed first.
bool OpenStorageFile(StorageFile& stream, const std::filesystem::path& path);
// Reads up to `size` bytes from the current read position; returns how many.
size_t ReadStorageFile(StorageFile& stream, void* buffer, size_t size);
// Appends the bytes at the end of the file.
bool AppendStorageFile(StorageFile& stream, const void* data, size_t size);
// Cuts the file to `size` bytes and leaves it open for appending (opening the
// path when the stream is not open).
bool ResetStorageFile(StorageFile& stream, const std::filesystem::path& path, uint64_t size);

}  // namespace qel::platform
