// Fuzzes texture fetch constants and guest texture layouts: the layout of a
// fetch constant's sizes and mips stays inside its records, and for small
// tiled textures the data extent of the base level covers every block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gpu/core/texture_layout.h"

namespace {

using namespace qel::xenos;

uint32_t Word(const uint8_t* data, size_t size, size_t index) {
  uint32_t w = 0;
  for (size_t k = 0; k < 4; ++k) w = w << 8 | (4 * index + k < size ? data[4 * index + k] : 0);
  return w;
}

// Every block of the base level's extent lies inside its slice data extent.
void CheckExtent(const GuestTextureLayout& layout, DataDimension dimension, uint32_t pitch, TextureFormat format) {
  const GuestTextureLayout::Level& base = layout.base;
  if (base.extent_x_blocks == 0) return;
  const TextureFormatInfo& info = GetTextureFormatInfo(format);
  const uint32_t bytes = info.bytes_per_block();
  const uint32_t b = bytes > 1 ? static_cast<uint32_t>(31 - __builtin_clz(bytes)) : 0;
  const uint32_t width_blocks = (pitch * 32 + info.block_width - 1) / info.block_width;
  const uint32_t depth = dimension == DataDimension::k3D ? base.extent_z : 1;
  if (uint64_t{base.extent_x_blocks} * base.extent_y_blocks * depth > 4096) return;
  for (uint32_t z = 0; z < depth; ++z) {
    for (uint32_t y = 0; y < base.extent_y_blocks; ++y) {
      for (uint32_t x = 0; x < base.extent_x_blocks; ++x) {
        const uint32_t offset = dimension == DataDimension::k3D
                                    ? TiledOffset3D(x, y, z, width_blocks, base.extent_y_blocks, b)
                                    : TiledOffset2D(x, y, width_blocks, b);
        if (uint64_t{offset} + (1u << b) > base.slice_data_extent_bytes) __builtin_trap();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TextureFetchConstant fetch;
  for (size_t i = 0; i < 6; ++i) fetch.words[i] = Word(data, size, i);
  uint32_t width = 0, height = 0, depth = 0, base_page = 0, mip_page = 0, min_level = 0, max_level = 0;
  GetFetchConstantSizeAndMips(fetch, &width, &height, &depth, &base_page, &mip_page, &min_level, &max_level);
  ClampMode cx, cy, cz;
  GetFetchClampModes(fetch, cx, cy, cz);
  (void)GetSwizzledTextureSigns(fetch);

  // A layout of the fetch constant's own sizes, and one of small sizes from
  // the next words, whose extent is checked block by block.
  const uint32_t params = Word(data, size, 6);
  const auto format = static_cast<TextureFormat>(params & 0x3F);
  const bool tiled = params & 0x40;
  const bool packed = params & 0x80;
  const bool has_base = params & 0x100;
  const uint32_t pitch = (params >> 9) & 0x1FF;
  const auto dimension = static_cast<DataDimension>((params >> 18) & 3);
  (void)ComputeGuestTextureLayout(fetch.dimension(), pitch, width + 1, height + 1, depth + 1, tiled, format, packed,
                                  has_base, max_level);
  // Any sizes at all, as a caller other than the fetch constant may pass.
  (void)ComputeGuestTextureLayout(dimension, Word(data, size, 8), Word(data, size, 9), Word(data, size, 10),
                                  Word(data, size, 11), tiled, format, packed, has_base, params >> 20);
  const uint32_t small = Word(data, size, 7);
  const uint32_t small_width = (small & 0x7F) + 1, small_height = ((small >> 7) & 0x7F) + 1;
  const uint32_t small_depth = ((small >> 14) & 0xF) + 1;
  const uint32_t small_pitch = std::max<uint32_t>((small >> 18) & 0xF, (small_width + 31) / 32);
  const GuestTextureLayout layout = ComputeGuestTextureLayout(dimension, small_pitch, small_width, small_height,
                                                              small_depth, true, format, false, true, 0);
  if (dimension == DataDimension::k2DOrStacked || dimension == DataDimension::k3D) {
    CheckExtent(layout, dimension, small_pitch, format);
  }
  uint32_t x = 0, y = 0, z = 0;
  (void)GetPackedMipTailOffset(small_width, small_height, small_depth, format, (small >> 22) & 0x1F, x, y, z);
  return 0;
}
