/*
 * Finds the layout record and byte offset of a storage level, with both lookups folding mip levels
 * onto entry 0 when the packed tail starts at level 0.
 */
#include "gpu/core/texture_load_constants.h"

#include <algorithm>

namespace qel::gpu {

const xenos::GuestTextureLayout::Level& GetStorageLevelRecord(const xenos::GuestTextureLayout& layout,
                                                              uint32_t level) {
  if (level == 0) return layout.base;
  if (layout.packed_level == 0) return layout.mips[0];
  // Levels past the array share its last entry.
  return layout.mips[std::min(level, xenos::GuestTextureLayout::kMaxLevels - 1)];
}

uint32_t GetStorageLevelGuestOffset(const xenos::GuestTextureLayout& layout, uint32_t level) {
  if (level == 0) return 0;
  return layout.mip_offsets_bytes[layout.packed_level == 0 ? 0 : std::min(level, xenos::GuestTextureLayout::kMaxLevels - 1)];
}

}  // namespace qel::gpu
