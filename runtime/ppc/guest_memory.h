#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "runtime/base/error.h"
#include "runtime/base/utility.h"

namespace qel::ppc {

// The guest's 32-bit address space: 4 GiB of host address space reserved at a
// page-aligned base, followed by a guard so that an access that starts at the
// top of the space and runs past it stays inside the reservation. Pages are
// backed on first touch and read as zero until written.
class GuestMemory : NonCopyable {
 public:
  static constexpr uint64_t kSpaceSize = uint64_t{1} << 32;
  static constexpr uint64_t kGuardSize = 64 * 1024;

  static Expected<std::unique_ptr<GuestMemory>> Create();
  ~GuestMemory();

  uint8_t* base() const { return base_; }
  uint8_t* Translate(uint32_t address) const { return base_ + address; }

  // Makes [address, address + size) read-only; the range is widened to whole
  // host pages. Writing there afterwards faults instead of changing it.
  Expected<> ProtectReadOnly(uint32_t address, uint64_t size);
  // Makes a range neither readable nor writable (a guard): any access faults.
  Expected<> ProtectNoAccess(uint32_t address, uint64_t size);
  // Makes a range writable again.
  Expected<> Unprotect(uint32_t address, uint64_t size);

 private:
  explicit GuestMemory(uint8_t* base) : base_(base) {}
  Expected<> Protect(uint32_t address, uint64_t size, int protection);

  uint8_t* base_;
};

}  // namespace qel::ppc
