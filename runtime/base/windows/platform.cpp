// The Windows side of the host services: files written whole, dynamic
// libraries, storage files, sleeps, yields and memory barriers. Paths reach
// the system as UTF-16.
#include "runtime/base/platform.h"
#include "runtime/base/library_file.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "os/system.h"
#include "runtime/base/thread_local.h"

namespace qel::platform {

namespace {

// The system's message for the calling thread's last error, in UTF-8.
std::string LastSystemErrorText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out;
  if (length != 0 && text) {
    int end = static_cast<int>(length);
    while (end > 0 && (text[end - 1] == L'\n' || text[end - 1] == L'\r' || text[end - 1] == L'.')) --end;
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, end, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes > 0 ? bytes : 0));
    if (bytes > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, end, out.data(), bytes, nullptr, nullptr);
  }
  if (text) ::LocalFree(text);
  if (out.empty()) out = fmt::format("system error {}", error);
  return out;
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

// Files.

Expected<> WriteHostFile(const std::filesystem::path& path, std::span<const std::byte> bytes) {
  int fd = -1;
  if (::_wsopen_s(&fd, path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0) {
    const int error = errno;
    return MakeError(kErrorIo, fmt::format("cannot create '{}': {}", PathText(path), corvale::os::ErrorText(error)),
                     uint32_t(error));
  }
  size_t written = 0;
  while (written < bytes.size()) {
    const unsigned piece = static_cast<unsigned>(std::min<size_t>(bytes.size() - written, 1u << 30));
    const int n = ::_write(fd, bytes.data() + written, piece);
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      ::_close(fd);
      return MakeError(kErrorIo, fmt::format("cannot write '{}': {}", PathText(path), corvale::os::ErrorText(error)),
                       uint32_t(error));
    }
    written += size_t(n);
  }
  if (::_close(fd) != 0) {
    const int error = errno;
    return MakeError(kErrorIo, fmt::format("cannot write '{}': {}", PathText(path), corvale::os::ErrorText(error)),
                     uint32_t(error));
  }
  return {};
}

Expected<> WriteHostFile(const std::filesystem::path& path, std::string_view text) {
  return WriteHostFile(path, std::as_bytes(std::span(text.data(), text.size())));
}

// Dynamic libraries. A library named by a path has the DLLs it imports looked
// for in its own folder first (the runtime base library beside a plug-in).

bool DynamicLibrary::Load(const std::filesystem::path& path, SymbolResolution) {
  Close();
  // A file named by its path is checked first: one cut short would open and
  // end the process where it is first used. A bare name is the system's.
  if (path.has_parent_path()) {
    if (Expected<> whole = CheckLibraryFile(path); !whole) {
      last_error_ = whole.error().message;
      return false;
    }
  }
  const DWORD flags = path.has_parent_path() ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  const std::filesystem::path native = path.has_parent_path() ? std::filesystem::absolute(path) : path;
  std::filesystem::path preferred = native;
  HMODULE module = ::LoadLibraryExW(preferred.make_preferred().c_str(), nullptr, flags);
  if (!module) {
    last_error_ = fmt::format("cannot load {}: {}", PathText(path), LastSystemErrorText(::GetLastError()));
    return false;
  }
  handle_ = module;
  last_error_.clear();
  return true;
}

bool DynamicLibrary::Attach(const std::filesystem::path& path) {
  Close();
  HMODULE module = nullptr;
  std::filesystem::path native = path;
  if (!::GetModuleHandleExW(0, native.make_preferred().c_str(), &module) || !module) {
    last_error_ = PathText(path) + " is not loaded";
    return false;
  }
  handle_ = module;
  last_error_.clear();
  return true;
}

void DynamicLibrary::Close() {
  if (handle_) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

void* DynamicLibrary::GetRawSymbol(const char* name) const {
  if (!handle_ || !name) return nullptr;
  void* address = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
  if (!address) last_error_ = std::string("no symbol ") + name;
  return address;
}

void* DynamicLibrary::GetRawSymbol(uint32_t ordinal, const char* symbol_name) const {
  if (!handle_) return nullptr;
  void* address = reinterpret_cast<void*>(
      ::GetProcAddress(static_cast<HMODULE>(handle_), reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal & 0xFFFF))));
  if (!address) last_error_ = fmt::format("no export with ordinal {} ({})", ordinal, symbol_name ? symbol_name : "");
  return address;
}

// Storage files: C runtime descriptors in binary mode. Reads seek to their own
// position; appends go to the end whatever the position.

void StorageFile::Close() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
}

bool OpenStorageFile(StorageFile& stream, const std::filesystem::path& path) {
  stream.Close();
  int fd = -1;
  if (::_wsopen_s(&fd, path.c_str(), _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0) {
    fd = -1;
  }
  stream.fd_ = fd;
  stream.read_offset_ = 0;
  return stream.fd_ >= 0;
}

size_t ReadStorageFile(StorageFile& stream, void* buffer, size_t size) {
  if (stream.fd_ < 0) return 0;
  if (::_lseeki64(stream.fd_, static_cast<__int64>(stream.read_offset_), SEEK_SET) < 0) return 0;
  size_t done = 0;
  while (done < size) {
    const unsigned piece = static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30));
    const int n = ::_read(stream.fd_, static_cast<std::byte*>(buffer) + done, piece);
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
    const unsigned piece = static_cast<unsigned>(std::min<size_t>(size - done, 1u << 30));
    const int n = ::_write(stream.fd_, static_cast<const std::byte*>(data) + done, piece);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool ResetStorageFile(StorageFile& stream, const std::filesystem::path& path, uint64_t size) {
  if (stream.fd_ < 0 && !OpenStorageFile(stream, path)) return false;
  if (::_chsize_s(stream.fd_, static_cast<__int64>(size)) != 0) return false;
  stream.read_offset_ = size;
  return true;
}

// Sleeps, yields and memory barriers. A sleep waits on a high-resolution
// timer of the thread's own (whole milliseconds where the system has none)
// until the steady clock has passed the deadline: a timer that fires early
// is waited on again for the rest.

namespace {

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

struct SleepTimer {
  HANDLE handle = ::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  ~SleepTimer() {
    if (handle != nullptr) ::CloseHandle(handle);
  }
};
constinit ThreadLocal<SleepTimer> t_sleep_timer;

// Waits about `rest`, never much less unless the timer fails.
void WaitAbout(std::chrono::nanoseconds rest) {
  if (HANDLE timer = t_sleep_timer.Get().handle) {
    LARGE_INTEGER due{};
    due.QuadPart = -static_cast<LONGLONG>((rest.count() + 99) / 100);  // relative, in 100 ns units
    if (::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE) &&
        ::WaitForSingleObject(timer, INFINITE) == WAIT_OBJECT_0) {
      return;
    }
  }
  ::Sleep(static_cast<DWORD>(std::min<int64_t>((rest.count() + 999999) / 1000000, INFINITE - 1)));
}

}  // namespace

void SleepFor(std::chrono::microseconds duration) {
  if (duration.count() <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
    WaitAbout(deadline - now);
  }
}

void MaybeYield() { ::SwitchToThread(); }

void SyncMemory() { ::MemoryBarrier(); }

// Crash preparation: room on the thread's own stack that the system keeps
// for the exception handlers when the stack overflows.
bool PrepareThreadForCrash() {
  ULONG guarantee = 64 * 1024;
  return ::SetThreadStackGuarantee(&guarantee) != 0;
}

// Sections, from the section table that the loader maps with the image.
const void* ImageBaseOf(const void* address) {
  HMODULE module = nullptr;
  if (address == nullptr ||
      !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
    return nullptr;
  }
  return module;
}

std::span<const std::byte> FindImageSection(const void* image_base, std::string_view name) {
  if (image_base == nullptr || name.empty() || name.size() > IMAGE_SIZEOF_SHORT_NAME) return {};
  const auto* base = static_cast<const std::byte*>(image_base);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return {};
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const char* raw = reinterpret_cast<const char*>(section->Name);
    if (std::string_view(raw, ::strnlen(raw, IMAGE_SIZEOF_SHORT_NAME)) != name) continue;
    return {base + section->VirtualAddress, static_cast<size_t>(section->Misc.VirtualSize)};
  }
  return {};
}

}  // namespace qel::platform
