#include "runtime/ppc/guest_memory.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace qel::ppc {

Expected<std::unique_ptr<GuestMemory>> GuestMemory::Create() {
  void* base = mmap(nullptr, kSpaceSize + kGuardSize, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (base == MAP_FAILED) {
    const int error = errno;
    return MakeError(kErrorFailed, std::string("cannot reserve the guest address space: ") + std::strerror(error),
                     static_cast<uint32_t>(error));
  }
  return std::unique_ptr<GuestMemory>(new GuestMemory(static_cast<uint8_t*>(base)));
}

GuestMemory::~GuestMemory() { munmap(base_, kSpaceSize + kGuardSize); }

Expected<> GuestMemory::Protect(uint32_t address, uint64_t size, int protection) {
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  const uint64_t begin = address & ~(page - 1);
  const uint64_t end = (uint64_t{address} + size + page - 1) & ~(page - 1);
  if (size == 0) return {};
  if (end > kSpaceSize) return MakeError(kErrorInvalidArgument, "protected range leaves the guest space");
  if (mprotect(base_ + begin, end - begin, protection) != 0) {
    const int error = errno;
    return MakeError(kErrorFailed, std::string("cannot change guest page protection: ") + std::strerror(error),
                     static_cast<uint32_t>(error));
  }
  return {};
}

Expected<> GuestMemory::ProtectReadOnly(uint32_t address, uint64_t size) { return Protect(address, size, PROT_READ); }

Expected<> GuestMemory::ProtectNoAccess(uint32_t address, uint64_t size) { return Protect(address, size, PROT_NONE); }

Expected<> GuestMemory::Unprotect(uint32_t address, uint64_t size) {
  return Protect(address, size, PROT_READ | PROT_WRITE);
}

}  // namespace qel::ppc
