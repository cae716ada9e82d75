// The POSIX side of the host services: files written whole, dynamic
// libraries, storage files, sleeps, yields and memory barriers.
#include "runtime/base/platform.h"
#include "runtime/base/library_file.h"

#include <dlfcn.h>
#include <elf.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <fstream>
#include <vector>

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
  // A file named by its path is checked first: one cut short would open and
  // end the process where it is first used. A bare name is the system's.
  if (path.has_parent_path()) {
    if (Expected<> whole = CheckLibraryFile(path); !whole) {
      last_error_ = whole.error().message;
      return false;
    }
  }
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

// Sleeps, yields and memory barriers. A sleep waits for a deadline on the
// monotonic clock (the steady clock's), so a signal that interrupts it does
// not cut it short.

void SleepFor(std::chrono::microseconds duration) {
  if (duration.count() <= 0) return;
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  const int64_t nanoseconds = int64_t{deadline.tv_nsec} + (duration.count() % 1000000) * 1000;
  deadline.tv_sec += static_cast<time_t>(duration.count() / 1000000 + nanoseconds / 1000000000);
  deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void MaybeYield() { ::sched_yield(); }

void SyncMemory() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// Crash preparation: an alternate signal stack of the thread's own, given
// back when the thread ends.

namespace {

constexpr size_t kCrashStackSize = 64 * 1024;

struct CrashStack {
  void* stack = nullptr;
  ~CrashStack() {
    if (stack == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
    std::free(stack);
  }
};
thread_local CrashStack t_crash_stack;

}  // namespace

bool PrepareThreadForCrash() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0) return false;
  if ((current.ss_flags & SS_DISABLE) == 0) return true;  // the thread has one already
  void* stack = std::malloc(kCrashStackSize);
  if (stack == nullptr) return false;
  stack_t mine{};
  mine.ss_sp = stack;
  mine.ss_size = kCrashStackSize;
  if (::sigaltstack(&mine, nullptr) != 0) {
    std::free(stack);
    return false;
  }
  t_crash_stack.stack = stack;
  return true;
}

// Sections: the loader maps segments, not the section table, so the table is
// read from the module's file and its addresses moved by the module's load
// offset.

namespace {

struct LoadedModule {
  const void* base = nullptr;
  uintptr_t bias = 0;
  std::string file;
  bool found = false;
};

// The segment that maps the start of the file holds the ELF header.
int MatchModule(dl_phdr_info* info, size_t, void* data) {
  auto* wanted = static_cast<LoadedModule*>(data);
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || segment.p_offset != 0) continue;
    if (reinterpret_cast<const void*>(info->dlpi_addr + segment.p_vaddr) != wanted->base) return 0;
    wanted->bias = info->dlpi_addr;
    wanted->file = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "/proc/self/exe";
    wanted->found = true;
    return 1;
  }
  return 0;
}

template <class T>
bool ReadAt(std::ifstream& file, uint64_t offset, T* out, size_t count = 1) {
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(sizeof(T) * count));
  return static_cast<bool>(file);
}

}  // namespace

const void* ImageBaseOf(const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

std::span<const std::byte> FindImageSection(const void* image_base, std::string_view name) {
  LoadedModule module;
  module.base = image_base;
  if (image_base == nullptr || ::dl_iterate_phdr(&MatchModule, &module) == 0 || !module.found) return {};
  std::ifstream file(module.file, std::ios::binary);
  ElfW(Ehdr) header{};
  if (!ReadAt(file, 0, &header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shstrndx >= header.e_shnum) {
    return {};
  }
  std::vector<ElfW(Shdr)> sections(header.e_shnum);
  if (!ReadAt(file, header.e_shoff, sections.data(), sections.size())) return {};
  const ElfW(Shdr)& names = sections[header.e_shstrndx];
  if (names.sh_size > (1u << 24)) return {};
  std::vector<char> text(names.sh_size + 1, '\0');
  if (!ReadAt(file, names.sh_offset, text.data(), names.sh_size)) return {};
  for (const ElfW(Shdr)& section : sections) {
    if (section.sh_name >= names.sh_size || (section.sh_flags & SHF_ALLOC) == 0) continue;
    if (std::string_view(text.data() + section.sh_name) != name) continue;
    return {reinterpret_cast<const std::byte*>(module.bias + section.sh_addr), static_cast<size_t>(section.sh_size)};
  }
  return {};
}

}  // namespace qel::platform
