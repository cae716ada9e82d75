#pragma once

#include <cstdint>

#include "gpu/core/formats.h"

namespace qel::xenos {

enum class DataDimension : uint32_t {
  k1D = 0,
  k2DOrStacked = 1,
  k3D = 2,
  kCube = 3,
};

enum class ClampMode : uint32_t {
  kRepeat = 0,
  kMirroredRepeat = 1,
  kClampToEdge = 2,
  kMirrorClampToEdge = 3,
  kClampToHalfway = 4,
  kMirrorClampToHalfway = 5,
  kClampToBorder = 6,
  kMirrorClampToBorder = 7,
};

// A texture fetch constant: six consecutive registers of the fetch-constant
// range, word 0 first, in host order.
struct TextureFetchConstant {
  uint32_t words[6] = {};

  // Two bits per source component X, Y, Z, W.
  uint32_t signs() const { return (words[0] >> 2) & 0xFF; }
  ClampMode clamp_x() const { return static_cast<ClampMode>((words[0] >> 10) & 7); }
  ClampMode clamp_y() const { return static_cast<ClampMode>((words[0] >> 13) & 7); }
  ClampMode clamp_z() const { return static_cast<ClampMode>((words[0] >> 16) & 7); }
  bool stacked() const { return (words[1] >> 10) & 1; }
  // In 4 KiB pages.
  uint32_t base_page() const { return (words[1] >> 12) & 0x1FFFF; }
  // Laid out by dimension (see GetFetchConstantSizeAndMips).
  uint32_t size() const { return words[2]; }
  // Three bits per output component X, Y, Z, W: 0-3 select a source
  // component, 4 and up are constants.
  uint32_t swizzle() const { return (words[3] >> 1) & 0xFFF; }
  uint32_t mip_min_level() const { return (words[4] >> 2) & 0xF; }
  uint32_t mip_max_level() const { return (words[4] >> 6) & 0xF; }
  DataDimension dimension() const { return static_cast<DataDimension>((words[5] >> 9) & 3); }
  // In 4 KiB pages.
  uint32_t mip_page() const { return (words[5] >> 12) & 0x1FFFF; }
};

// Size (each minus one), pages and the mip range that a fetch constant really
// uses. Every output is optional.
void GetFetchConstantSizeAndMips(const TextureFetchConstant& fetch, uint32_t* width_minus_1,
                                 uint32_t* height_minus_1, uint32_t* depth_minus_1, uint32_t* base_page,
                                 uint32_t* mip_page, uint32_t* mip_min_level, uint32_t* mip_max_level);

// The clamp modes of the axes the dimension has; kClampToEdge for the others
// (all three for cube textures).
void GetFetchClampModes(const TextureFetchConstant& fetch, ClampMode& x, ClampMode& y, ClampMode& z);

// The signs of the output components after the swizzle, two bits each
// (X in bits 0-1 up to W in bits 6-7).
uint8_t GetSwizzledTextureSigns(const TextureFetchConstant& fetch);

// Where a mip level lies within the packed mip tail of a texture, in blocks
// (and slices). Levels whose smaller dimension is 16 texels or less share one
// tail; returns false, with zero offsets, for a level before the tail.
bool GetPackedMipTailOffset(uint32_t width, uint32_t height, uint32_t depth, TextureFormat format, uint32_t level,
                            uint32_t& x_blocks, uint32_t& y_blocks, uint32_t& z_slices);

// Byte offsets of blocks in the GPU's tiled layout: 32x32-block tiles (32x16x4
// for 3D). Pitch and height are in blocks; `bytes_per_block_log2` is log2 of
// the bytes per block.
uint32_t TiledOffset2D(uint32_t x, uint32_t y, uint32_t pitch, uint32_t bytes_per_block_log2);
uint32_t TiledOffset3D(uint32_t x, uint32_t y, uint32_t z, uint32_t pitch, uint32_t height,
                       uint32_t bytes_per_block_log2);
// The end of the bytes that a region from the origin to the given right,
// bottom (and back) edges touches, bank padding included; 0 for an empty region.
uint32_t TiledAddressEnd2D(uint32_t right, uint32_t bottom, uint32_t pitch, uint32_t bytes_per_block_log2);
uint32_t TiledAddressEnd3D(uint32_t right, uint32_t bottom, uint32_t back, uint32_t pitch, uint32_t height,
                           uint32_t bytes_per_block_log2);

// Where a guest texture's levels lie in guest memory: the base level at its
// own address, the mip levels one after another from the mip address.
struct GuestTextureLayout {
  static constexpr uint32_t kMaxLevels = 14;

  struct Level {
    uint32_t row_pitch_bytes;
    uint32_t slice_height_blocks;
    uint32_t array_stride_bytes;
    uint32_t extent_x_blocks;
    uint32_t extent_y_blocks;
    uint32_t extent_z;
    uint32_t slice_data_extent_bytes;
    uint32_t level_data_extent_bytes;
    friend bool operator==(const Level&, const Level&) = default;
  };

  Level base;
  // When the packed tail starts at level 0, mips[0] stands for every mip level.
  Level mips[kMaxLevels];
  uint32_t mip_offsets_bytes[kMaxLevels];
  uint32_t mips_total_extent_bytes;
  uint32_t max_level;
  uint32_t packed_level;  // kNoPackedLevel without a packed tail
  uint32_t array_size;

  static constexpr uint32_t kNoPackedLevel = 0xFFFFFFFF;
  friend bool operator==(const GuestTextureLayout&, const GuestTextureLayout&) = default;
};

// The layout of a texture. `pitch` is in units of 32 texels; for 2D textures
// `depth_or_array_size` is the array size, for 3D the depth. A zero size, or
// one above 2^31, gives an all-zero layout. Byte counts that do not fit in 32 bits are held
// at 0xFFFFFFFF.
GuestTextureLayout ComputeGuestTextureLayout(DataDimension dimension, uint32_t pitch, uint32_t width, uint32_t height,
                                             uint32_t depth_or_array_size, bool tiled, TextureFormat format,
                                             bool has_packed_mips, bool has_base, uint32_t max_level);

}  // namespace qel::xenos
