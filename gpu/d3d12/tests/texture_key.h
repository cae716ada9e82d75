#pragma once
// Texture keys for the texture cache's tests.

#include <cstdint>

#include "gpu/core/texture_cache.h"

namespace qel::gpu::d3d12::testing {

// A tiled texture at base page 0x100 (mips at page 0x800 when it has some).
inline TextureKey MakeTextureKey(xenos::DataDimension dimension, xenos::TextureFormat format, uint32_t width,
                                 uint32_t height, uint32_t depth = 1, uint32_t mip_max_level = 0,
                                 bool packed_mips = false) {
  TextureKey key;
  key.base_page = 0x100;
  key.mip_page = mip_max_level ? 0x800 : 0;
  key.dimension = uint32_t(dimension);
  key.format = uint32_t(format);
  key.width_minus_1 = width - 1;
  key.height_minus_1 = height - 1;
  key.depth_or_array_size_minus_1 = depth - 1;
  key.pitch = (width + 31) / 32;
  key.tiled = 1;
  key.packed_mips = packed_mips;
  key.mip_max_level = mip_max_level;
  key.is_valid = 1;
  return key;
}

}  // namespace qel::gpu::d3d12::testing
