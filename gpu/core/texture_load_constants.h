#pragma once
// What every back end's texture load shaders share: their root or push
// constants, and where a stored level (the base, a mip level, or a packed
// tail) lies in a guest layout.

#include <cstdint>

#include "gpu/core/texture_layout.h"

namespace qel::gpu {

// The constants of the load shaders (40 bytes).
struct TextureLoadConstants {
  // Bit 0 tiled, bit 1 3D, bits 2-3 endianness, bits 4-6 and 7-9 the scale.
  uint32_t is_tiled_3d_endian_scale = 0;
  uint32_t guest_offset = 0;
  // In blocks when tiled, in bytes when linear.
  uint32_t guest_pitch_aligned = 0;
  uint32_t guest_z_stride_block_rows_aligned = 0;
  uint32_t size_blocks[3] = {};
  uint32_t host_offset = 0;
  uint32_t host_pitch = 0;
  uint32_t height_texels = 0;
};
static_assert(sizeof(TextureLoadConstants) == 40);

// The guest record of a storage level: the base, a mip level, or the mips
// region of a texture whose packed tail starts at level 0.
const xenos::GuestTextureLayout::Level& GetStorageLevelRecord(const xenos::GuestTextureLayout& layout,
                                                              uint32_t level);
// The guest offset of a storage level within its binding (the mips binding
// above level 0), unscaled.
uint32_t GetStorageLevelGuestOffset(const xenos::GuestTextureLayout& layout, uint32_t level);

}  // namespace qel::gpu
