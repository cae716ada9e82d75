#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "runtime/base/utility.h"

namespace qel::kernel {

// A range of guest addresses handed out in blocks: first fit, blocks rounded
// to 16 bytes, free neighbours merged again. Only addresses are managed; the
// bytes of a block are whatever the guest memory holds. Thread-safe.
class GuestRegion : NonCopyable {
 public:
  // The range must not contain address 0, which stands for "no block".
  GuestRegion(uint32_t base, uint32_t size);

  uint32_t base() const { return base_; }
  uint32_t size() const { return size_; }

  // A block of at least `size` bytes (0 counts as 1) at a multiple of
  // `alignment` (a power of two; smaller than 16 means 16), or 0 when the
  // alignment is not a power of two or nothing fits.
  uint32_t Allocate(uint32_t size, uint32_t alignment);
  // Releases a block by the address Allocate returned. False, and nothing
  // changes, for any other address.
  bool Free(uint32_t address);
  // Bytes of the block at `address` (rounded size), 0 when none starts there.
  uint32_t BlockSize(uint32_t address) const;
  uint64_t FreeBytes() const;

 private:
  const uint32_t base_;
  const uint32_t size_;
  mutable std::mutex lock_;
  std::map<uint64_t, uint64_t> free_;  // start -> length
  std::map<uint32_t, uint32_t> used_;  // start -> length
};

}  // namespace qel::kernel
