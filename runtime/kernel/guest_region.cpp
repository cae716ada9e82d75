/*
 * Two maps under one lock hold the free ranges and the blocks handed out, both by start address.
 * Allocate moves a stretch from the free map to the used one; Free moves it back, joined to the
 * free ranges that touch it.
 */
#include "runtime/kernel/guest_region.h"

#include <bit>

namespace qel::kernel {

GuestRegion::GuestRegion(uint32_t base, uint32_t size) : base_(base), size_(size) {
  if (size != 0) free_.emplace(base, size);
}

uint32_t GuestRegion::Allocate(uint32_t size, uint32_t alignment) {
  if (alignment != 0 && !std::has_single_bit(alignment)) return 0;
  const uint64_t align = alignment < 16 ? 16 : alignment;
  // Rounds up to 16, so 0 gives 16 and 20 gives 32; in 64 bits a size near 4 GiB can't wrap to a
  // small length.
  const uint64_t length = (uint64_t{size == 0 ? 1u : size} + 15) & ~uint64_t{15};
  std::lock_guard lock(lock_);
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    const uint64_t start = it->first;
    const uint64_t end = start + it->second;
    const uint64_t at = (start + align - 1) & ~(align - 1);
    if (at + length > end) continue;
    // With 0x1010+0x200 free, 20 bytes aligned to 64 land at 0x1040 and leave 0x1010+0x30 and
    // 0x1060+0x1B0.
    free_.erase(it);
    if (at > start) free_.emplace(start, at - start);
    if (at + length < end) free_.emplace(at + length, end - (at + length));
    used_.emplace(static_cast<uint32_t>(at), static_cast<uint32_t>(length));
    return static_cast<uint32_t>(at);
  }
  return 0;
}

bool GuestRegion::Free(uint32_t address) {
  std::lock_guard lock(lock_);
  auto used = used_.find(address);
  if (used == used_.end()) return false;
  uint64_t start = used->first;
  uint64_t length = used->second;
  used_.erase(used);
  // Merge with the free ranges on either side.
  auto next = free_.lower_bound(start);
  if (next != free_.end() && next->first == start + length) {
    length += next->second;
    // erase returns the entry after the merged one, so the step back below still finds the range
    // before the block.
    next = free_.erase(next);
  }
  if (next != free_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == start) {
      start = previous->first;
      length += previous->second;
      free_.erase(previous);
    }
  }
  free_.emplace(start, length);
  return true;
}

uint32_t GuestRegion::BlockSize(uint32_t address) const {
  std::lock_guard lock(lock_);
  auto used = used_.find(address);
  return used == used_.end() ? 0 : used->second;
}

uint64_t GuestRegion::FreeBytes() const {
  std::lock_guard lock(lock_);
  uint64_t total = 0;
  for (const auto& [start, length] : free_) total += length;
  return total;
}

}  // namespace qel::kernel
