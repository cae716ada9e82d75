/*
 * Reserves the guest's 4 GiB space plus its guard as one host mapping, and changes page protection
 * inside it. The public protection calls differ only in the host flag they pass to Protect, which
 * rounds the range to host pages and reports a system failure as an error.
 */
#include "runtime/ppc/guest_memory.h"

#include <cerrno>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "os/memory.h"

namespace qel::ppc {

namespace {

#if defined(_WIN32)
constexpr int kReadOnly = PAGE_READONLY;
constexpr int kNoAccess = PAGE_NOACCESS;
constexpr int kReadWrite = PAGE_READWRITE;
#else
constexpr int kReadOnly = PROT_READ;
constexpr int kNoAccess = PROT_NONE;
constexpr int kReadWrite = PROT_READ | PROT_WRITE;
#endif

}  // namespace

Expected<std::unique_ptr<GuestMemory>> GuestMemory::Create() {
#if defined(_WIN32)
  // Committed whole: guest code reaches every address without asking, and
  // the system hands out zeroed pages only when they are first touched.
  void* base = ::VirtualAlloc(nullptr, kSpaceSize + kGuardSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (!base) {
    const DWORD error = ::GetLastError();
    return MakeError(kErrorFailed, "cannot reserve the guest address space: system error " + std::to_string(error),
                     static_cast<uint32_t>(error));
  }
#else
  // MAP_NORESERVE keeps the system from setting swap space aside for the whole 4 GiB, of which a
  // title touches only a part.
  void* base = mmap(nullptr, kSpaceSize + kGuardSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) {
    // Saved at once, since building the message may itself change errno.
    const int error = errno;
    return MakeError(kErrorFailed, std::string("cannot reserve the guest address space: ") + std::strerror(error),
                     static_cast<uint32_t>(error));
  }
#endif
  return std::unique_ptr<GuestMemory>(new GuestMemory(static_cast<uint8_t*>(base)));
}

GuestMemory::~GuestMemory() {
#if defined(_WIN32)
  ::VirtualFree(base_, 0, MEM_RELEASE);
#else
  // The length has to match the one mapped, guard included, or the tail would stay mapped.
  munmap(base_, kSpaceSize + kGuardSize);
#endif
}

Expected<> GuestMemory::Protect(uint32_t address, uint64_t size, int protection) {
  const uint64_t page = corvale::os::PageSize();
  // With 4 KiB pages, address 0x1800 and size 0x1000 give begin 0x1000 and end 0x3000, so two
  // whole pages change. Data that shares the first or last page gets the new protection as well.
  const uint64_t begin = address & ~(page - 1);
  const uint64_t end = (uint64_t{address} + size + page - 1) & ~(page - 1);
  // Without this test an empty range at 0x1800 would still round out to the page 0x1000-0x2000 and
  // change it.
  if (size == 0) return {};
  // The sum is made in 64 bits, so a range that ends exactly at 4 GiB yields 0x100000000 and is
  // accepted, while the guard behind it keeps its protection.
  if (end > kSpaceSize) return MakeError(kErrorInvalidArgument, "protected range leaves the guest space");
#if defined(_WIN32)
  DWORD previous = 0;
  if (!::VirtualProtect(base_ + begin, end - begin, static_cast<DWORD>(protection), &previous)) {
    const DWORD error = ::GetLastError();
    return MakeError(kErrorFailed, "cannot change guest page protection: system error " + std::to_string(error),
                     static_cast<uint32_t>(error));
  }
#else
  if (mprotect(base_ + begin, end - begin, protection) != 0) {
    const int error = errno;
    return MakeError(kErrorFailed, std::string("cannot change guest page protection: ") + std::strerror(error),
                     static_cast<uint32_t>(error));
  }
#endif
  return {};
}

Expected<> GuestMemory::ProtectReadOnly(uint32_t address, uint64_t size) { return Protect(address, size, kReadOnly); }

Expected<> GuestMemory::ProtectNoAccess(uint32_t address, uint64_t size) { return Protect(address, size, kNoAccess); }

Expected<> GuestMemory::Unprotect(uint32_t address, uint64_t size) { return Protect(address, size, kReadWrite); }

}  // namespace qel::ppc
