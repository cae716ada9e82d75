#pragma once

// The kernel's objects. Their state is guarded by the kernel lock.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "os/files.h"
#include "runtime/kernel/kernel.h"

namespace qel::kernel::detail {

class KernelObject {
 public:
  enum class Type { kEvent, kThread, kFile, kListener, kWritingFile, kFind };

  explicit KernelObject(Type type) : type_(type) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  Type type() const { return type_; }
  // Whether a wait can be satisfied by this object, whether it is now, and
  // what a satisfied wait does to it.
  virtual bool IsWaitable() const { return false; }
  virtual bool IsSignalled() const { return false; }
  virtual void Consume() {}

 private:
  const Type type_;
};

class Event final : public KernelObject {
 public:
  static constexpr Type kType = Type::kEvent;
  Event(bool manual_reset, bool signalled)
      : KernelObject(kType), manual_reset_(manual_reset), signalled_(signalled) {}

  bool IsWaitable() const override { return true; }
  bool IsSignalled() const override { return signalled_; }
  void Consume() override {
    if (!manual_reset_) signalled_ = false;
  }
  void Set() { signalled_ = true; }
  void Reset() { signalled_ = false; }

 private:
  const bool manual_reset_;
  bool signalled_;
};

class GuestThread final : public KernelObject {
 public:
  static constexpr Type kType = Type::kThread;
  GuestThread() : KernelObject(kType) {}

  bool IsWaitable() const override { return true; }
  bool IsSignalled() const override { return ended; }

  uint32_t id = 0;
  uint32_t routine = 0;
  uint32_t parameter = 0;
  uint32_t stack_base = 0;  // the block from the stack region: the guard, then the stack
  uint32_t stack_size = 0;
  uint32_t guard_size = 0;  // inaccessible bytes below the stack
  std::string name;         // how reports name the thread
  uint32_t thread_block = 0;
  uint32_t suspend_count = 0;
  int32_t priority = 0;
  uint32_t processor = 0;
  bool started = false;
  bool ended = false;
  uint32_t exit_code = 0;
  std::unique_ptr<ppc::PPCContext> context;
  std::thread host;
};

class File final : public KernelObject {
 public:
  static constexpr Type kType = Type::kFile;
  File(corvale::os::SharedReadFile host, std::string guest_path)
      : KernelObject(kType), host(std::move(host)), guest_path(std::move(guest_path)) {}

  const corvale::os::SharedReadFile host;
  const std::string guest_path;
  uint64_t position = 0;  // of reads without an overlapped record
};

// A file open for writing. Its bytes go to a temporary file beside the target,
// which replaces the target when the handle closes after writes that all
// succeeded; otherwise the target stays as it was.
class WritingFile final : public KernelObject {
 public:
  static constexpr Type kType = Type::kWritingFile;
  WritingFile(std::FILE* stream, std::filesystem::path temporary, std::filesystem::path target, std::string guest_path)
      : KernelObject(kType),
        stream(stream),
        temporary(std::move(temporary)),
        target(std::move(target)),
        guest_path(std::move(guest_path)) {}
  ~WritingFile() override { Discard(); }

  // Closes the stream and removes the temporary file (a write failed or the
  // commit did not happen).
  void Discard() {
    if (stream == nullptr) return;
    corvale::os::CloseFile(stream);
    stream = nullptr;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  }

  std::FILE* stream;
  const std::filesystem::path temporary;
  const std::filesystem::path target;
  const std::string guest_path;
  uint64_t written = 0;
  bool failed = false;
};

// An open file search: the names found, handed out in order.
class Find final : public KernelObject {
 public:
  static constexpr Type kType = Type::kFind;
  struct Entry {
    std::string name;
    uint32_t attributes = 0;
    uint64_t size = 0;
    int64_t last_write_ticks = 0;
  };
  explicit Find(std::vector<Entry> entries) : KernelObject(kType), entries(std::move(entries)) {}

  const std::vector<Entry> entries;
  size_t next = 0;
};

class Listener final : public KernelObject {
 public:
  static constexpr Type kType = Type::kListener;
  explicit Listener(uint64_t area_mask) : KernelObject(kType), area_mask(area_mask) {}

  const uint64_t area_mask;
  std::deque<std::pair<uint32_t, uint32_t>> pending;  // id, parameter
};

struct ReadRequest {
  std::shared_ptr<File> file;
  std::shared_ptr<Event> event;  // null when the record names none
  uint64_t offset;
  uint32_t buffer;
  uint32_t count;
  uint32_t overlapped;
};

}  // namespace qel::kernel::detail

namespace qel::kernel {

template <class T>
std::shared_ptr<T> Kernel::LookupLocked(uint32_t handle) {
  auto it = handles_.find(handle);
  if (it == handles_.end() || it->second->type() != T::kType) return nullptr;
  return std::static_pointer_cast<T>(it->second);
}

}  // namespace qel::kernel
