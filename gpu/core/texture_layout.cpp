/*
 * Turns a texture fetch constant into sizes, mip range, clamp modes and signs, and works out where
 * a texture's levels lie in guest memory. ComputeGuestTextureLayout walks the stored levels, asks
 * GetPackedMipTailOffset where small levels sit inside a shared tail, and measures the bytes
 * touched with the 64-bit tiled end templates. Those ends must stay in step with TiledOffset2D and
 * TiledOffset3D, which place single blocks by the same bit layout. Nothing is kept between calls.
 */
#include "gpu/core/texture_layout.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace qel::xenos {
namespace {

// 0 for sizes 0 and 1.
uint32_t CeilLog2(uint32_t value) { return value <= 1 ? 0 : static_cast<uint32_t>(std::bit_width(value - 1)); }
// Callers pass at least 1.
uint32_t FloorLog2(uint32_t value) { return static_cast<uint32_t>(std::bit_width(value)) - 1; }

uint32_t DivideRoundUp(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

uint32_t Saturate(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// The tiled end computations, in 32-bit arithmetic for the interface and in
// 64-bit arithmetic for layouts, which must not wrap.
template <class T>
T TiledAddressEnd2DIn(T right, T bottom, T pitch, T b) {
  // An empty region must leave here: right - 1 and bottom - 1 are unsigned and would wrap.
  if (right == 0 || bottom == 0) return 0;
  const T pitch_tiles = (pitch + 31) >> 5;
  // c is the index of the region's last tile at an eighth of its byte size; the next line spreads
  // it as TiledOffset2D does. With b = 2, pitch 64, right 64 and bottom 32, the index is 1, c is
  // 512, d is 4096 and the end is 4096 + 4096 = 8192.
  const T c = (((right - 1) >> 5) + ((bottom - 1) >> 5) * pitch_tiles) << (b + 7);
  const T d = ((c & 0x1C0) << 2) + ((c & 0x3F) | ((c >> 9) << 12));
  // One- and two-byte tiles hold less than 4 KiB, yet their rows 16 to 31 still land 2048 bytes
  // further on. The highest one-byte block of a tile is at 2559, so its end is 2560 and not 1024.
  if (b == 0) return d + 2560;
  if (b == 1) return d + 3072;
  return d + (T{1024} << b);
}

template <class T>
T TiledAddressEnd3DIn(T right, T bottom, T back, T pitch, T height, T b) {
  if (right == 0 || bottom == 0 || back == 0) return 0;
  const T q = pitch + 31;
  const T height_tiles = (height + 31) >> 5;
  // The bottom edge is rounded down to the first of two rows of 16-block-high tiles, so what the
  // returns add has to cover the second row of the pair.
  const T e = ((q >> 5) * (height_tiles * 2 * ((back - 1) >> 2) + ((bottom - 1) >> 5) * 2) + ((right - 1) >> 5))
              << (b + 6);
  // The masks are built from T so that the 64-bit form keeps its high bits. An odd group of four
  // slices makes k odd in TiledOffset3D at x = 0, y = 0, which sets address bits 11 and 7: 2048 +
  // 128 = 2176.
  const T d = ((e & ~T{0x7F}) << 5) | ((e << 2) & 0x3C) | (((e & 0x70) << 4) + (((back - 1) & 4) ? 2176 : 0));
  if (b == 0) {
    // For one-byte blocks the sum above falls short of the region's last
    // blocks when the pitch is an odd number of tiles. Every block of tile t
    // (tiles of 32 x 16 x 4 blocks, counted along rows, then rows of tiles,
    // then groups of 4 slices) lies in the 4 KiB page t / 2, so the page after
    // the last tile's is an end that covers them all; the larger end holds.
    const T last_tile =
        (q >> 5) * (height_tiles * 2 * ((back - 1) >> 2) + ((bottom - 1) >> 4)) + ((right - 1) >> 5);
    return std::max<T>(d + ((((q >> 6) << 12) | ((q & 0x20) << 5)) + 3072), ((last_tile >> 1) + 1) << 12);
  }
  // Adds a whole row of tiles, for the second row of the pair, and one more tile of 32 * 16 * 4 =
  // 2048 blocks. For a pitch of 64, q is 95 and the sum is 4096 + 2048 blocks.
  return d + ((((q << 6) & ~T{0x7FF}) + 2048) << b);
}

}  // namespace

// The size word is split by dimension, the mip range is cut to the levels that size allows, and
// then the pages that the range leaves out are cleared.
void GetFetchConstantSizeAndMips(const TextureFetchConstant& fetch, uint32_t* width_minus_1,
                                 uint32_t* height_minus_1, uint32_t* depth_minus_1, uint32_t* base_page,
                                 uint32_t* mip_page, uint32_t* mip_min_level, uint32_t* mip_max_level) {
  const uint32_t size = fetch.size();
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  switch (fetch.dimension()) {
    case DataDimension::k1D:
      width = size & 0xFFFFFF;
      break;
    case DataDimension::k2DOrStacked:
      width = size & 0x1FFF;
      height = (size >> 13) & 0x1FFF;
      // Bits 26-31 count layers only when the stacked bit is set; a plain 2D texture reports 0,
      // meaning one layer.
      depth = fetch.stacked() ? size >> 26 : 0;
      break;
    case DataDimension::k3D:
      width = size & 0x7FF;
      height = (size >> 11) & 0x7FF;
      depth = size >> 22;
      break;
    case DataDimension::kCube:
      width = size & 0x1FFF;
      height = (size >> 13) & 0x1FFF;
      depth = 5;
      break;
  }

  uint32_t base = fetch.base_page();
  uint32_t mips = fetch.mip_page();
  uint32_t lowest = 0;
  uint32_t highest = 0;
  if (mips != 0) {
    uint32_t largest_size = std::max(width, height);
    if (fetch.dimension() == DataDimension::k3D) largest_size = std::max(largest_size, depth);
    // The sizes are minus one: a 256 x 64 texture has 255 here, and FloorLog2(256) makes level 8
    // its last.
    const uint32_t largest_level = FloorLog2(largest_size + 1);
    lowest = std::min(largest_level, fetch.mip_min_level());
    highest = std::max(lowest, std::min(largest_level, fetch.mip_max_level()));
    if (highest == 0) {
      mips = 0;
      lowest = 0;
    } else {
      // Without a base address the base level cannot be sampled.
      if (lowest == 0 && base == 0) lowest = 1;
      // highest is at least 1 here, so raising lowest to 1 keeps the range valid. A range that
      // starts above level 0 never touches the base, so its page is dropped.
      if (lowest != 0) base = 0;
    }
  }

  if (width_minus_1) *width_minus_1 = width;
  if (height_minus_1) *height_minus_1 = height;
  if (depth_minus_1) *depth_minus_1 = depth;
  if (base_page) *base_page = base;
  if (mip_page) *mip_page = mips;
  if (mip_min_level) *mip_min_level = lowest;
  if (mip_max_level) *mip_max_level = highest;
}

// The cases run from three axes down to one and fall through, so a dimension adds its own axis to
// those of the dimensions below it.
void GetFetchClampModes(const TextureFetchConstant& fetch, ClampMode& x, ClampMode& y, ClampMode& z) {
  x = y = z = ClampMode::kClampToEdge;
  switch (fetch.dimension()) {
    case DataDimension::k3D:
      z = fetch.clamp_z();
      [[fallthrough]];
    case DataDimension::k2DOrStacked:
      y = fetch.clamp_y();
      [[fallthrough]];
    case DataDimension::k1D:
      x = fetch.clamp_x();
      break;
    case DataDimension::kCube:
      break;
  }
}

// A selected output takes the two sign bits of its source; constants wait until the loop has shown
// whether the selected signs are all 1. With swizzle X, X, X, constant and sign 1 for X, the loop
// gives 0x15, and W then adds 0x40 to make 0x55.
uint8_t GetSwizzledTextureSigns(const TextureFetchConstant& fetch) {
  const uint32_t signs = fetch.signs();
  const uint32_t swizzle = fetch.swizzle();
  uint32_t result = 0;
  uint32_t constant_mask = 0;  // bit i: output component i is a constant
  bool any_selected = false;
  bool all_selected_are_1 = true;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t select = (swizzle >> (3 * i)) & 7;
    if (select >= 4) {
      constant_mask |= 1u << i;
      continue;
    }
    const uint32_t sign = (signs >> (2 * select)) & 3;
    any_selected = true;
    all_selected_are_1 = all_selected_are_1 && sign == 1;
    result |= sign << (2 * i);
  }
  // Constants follow the selected components when those are all sign 1, and
  // the stored signs when every component is a constant.
  const bool constants_are_1 = any_selected ? all_selected_are_1 : signs == 0x55;
  if (constants_are_1) {
    for (uint32_t i = 0; i < 4; ++i) {
      if (constant_mask & (1u << i)) result |= 1u << (2 * i);
    }
  }
  return static_cast<uint8_t>(result);
}

// Offsets are found in texels and turned into blocks at the end. For 256 x 64 the smaller log2 is
// 6, so the tail starts at level 2: levels 2, 3 and 4 lie at y = 16, 8 and 4, and levels 5 and 6
// at x = 32 and 16.
bool GetPackedMipTailOffset(uint32_t width, uint32_t height, uint32_t depth, TextureFormat format, uint32_t level,
                            uint32_t& x_blocks, uint32_t& y_blocks, uint32_t& z_slices) {
  x_blocks = y_blocks = z_slices = 0;
  const uint32_t width_log2 = CeilLog2(width);
  const uint32_t height_log2 = CeilLog2(height);
  const uint32_t smaller_log2 = std::min(width_log2, height_log2);
  if (uint64_t{level} + 4 < smaller_log2) return false;
  const uint32_t tail_level = smaller_log2 > 4 ? smaller_log2 - 4 : 0;
  const uint32_t d = level - tail_level;

  uint32_t x = 0;
  uint32_t y = 0;
  if (d <= 2) {
    // The first three levels of the tail sit side by side across the long axis.
    const uint32_t offset = 16u >> d;
    if (width_log2 > height_log2) {
      y = offset;
    } else {
      x = offset;
    }
  } else {
    const uint32_t shift = d - 2;
    // A level far beyond the chain would shift by 32 or more, which is undefined for a 32-bit
    // value, so it gets 0.
    const uint32_t m = shift < 32 ? (1u << (width_log2 - tail_level)) >> shift : 0;
    const uint32_t n = shift < 32 ? (1u << (height_log2 - tail_level)) >> shift : 0;
    // The smaller levels follow one another along the long axis.
    uint32_t along;
    if (width_log2 <= height_log2) {
      along = y = n;
    } else {
      along = x = m;
    }
    // The long axis still gives 4 at its own last level, so only later levels, which a deeper 3D
    // texture has, come here and move on by slices too. In 16 x 16 x 128, level 5 goes to slice 8
    // and level 6 to slice 4.
    if (along <= 3) {
      const uint32_t depth_log2 = CeilLog2(depth);
      z_slices = d + 1 >= depth_log2 ? 4 : (depth_log2 - d) * 4;
    }
  }
  const TextureFormatInfo& info = GetTextureFormatInfo(format);
  x_blocks = x / info.block_width;
  y_blocks = y / info.block_height;
  return true;
}

uint32_t TiledOffset2D(uint32_t x, uint32_t y, uint32_t pitch, uint32_t b) {
  const uint32_t pitch_tiles = (pitch + 31) >> 5;
  const uint32_t macro = ((x >> 5) + (y >> 5) * pitch_tiles) << (b + 7);
  const uint32_t micro = ((((y >> 1) & 7) << 3) | (x & 7)) << b;
  // What lies above the low 16 bytes moves up one bit to make room for bit 0 of y at bit 4.
  const uint32_t c = macro + ((micro >> 4) << 5) + (micro & 0xF) + ((y & 1) << 4);
  // Bits 0-5 of c stay, bits 6-8 move to 8-10 and the rest start at 12. The gaps take y bit 4
  // (address bit 11) and x >> 3 mixed with y bit 3 (bits 6-7). With b = 2, block (8, 16) lies at
  // 2048 + 64 = 2112.
  return ((c & ~0x1FFu) << 3) + ((c & 0x1C0) << 2) + (c & 0x3F) + ((y & 0x10) << 7) +
         (((((y >> 2) & 2) + (x >> 3)) & 3) << 6);
}

uint32_t TiledOffset3D(uint32_t x, uint32_t y, uint32_t z, uint32_t pitch, uint32_t height, uint32_t b) {
  const uint32_t pitch_tiles = (pitch + 31) >> 5;
  const uint32_t height_tiles = (height + 31) >> 5;
  const uint32_t s = b + 6;
  const uint32_t micro = ((((y >> 1) & 3) << 3) | (x & 7)) << b;
  // Tiles are 16 blocks high here, so a group of four slices holds height_tiles * 2 rows of them.
  // With pitch and height 32 and b = 2, slice 4 starts at tile row 2: macro is 512, e is 2048, and
  // the address is 16384 plus 2176 from k.
  const uint32_t macro = ((((y >> 4) + height_tiles * 2 * (z >> 2)) * pitch_tiles + (x >> 5)) << s) & 0xFFFFFFF;
  const uint32_t e = ((macro * 2 + (micro & 0x7FFFFFF0)) * 2) + ((z & 3) << s) + ((y & 1) << 4) + (micro & 0xF);
  const uint32_t k = (y >> 3) + (z >> 2);
  return ((((e >> 3) & 0x38) | ((k & 1) << 6) | ((k * 4 + ((x >> 2) & 6)) & 6)) << 5) | ((e >> 9) << 12) |
         (e & 0x3F);
}

uint32_t TiledAddressEnd2D(uint32_t right, uint32_t bottom, uint32_t pitch, uint32_t b) {
  return TiledAddressEnd2DIn<uint32_t>(right, bottom, pitch, b);
}

uint32_t TiledAddressEnd3D(uint32_t right, uint32_t bottom, uint32_t back, uint32_t pitch, uint32_t height,
                           uint32_t b) {
  return TiledAddressEnd3DIn<uint32_t>(right, bottom, back, pitch, height, b);
}

// Two sizes are tracked for a level: the padded one gives pitch and strides, and the level's own
// one gives the extent touched. Sums stay in 64 bits and are cut to 32 only when stored.
GuestTextureLayout ComputeGuestTextureLayout(DataDimension dimension, uint32_t pitch, uint32_t width, uint32_t height,
                                             uint32_t depth_or_array_size, bool tiled, TextureFormat format,
                                             bool has_packed_mips, bool has_base, uint32_t max_level) {
  GuestTextureLayout layout{};
  uint32_t depth = 1;
  uint32_t array_size = 1;
  switch (dimension) {
    case DataDimension::k1D:
      height = 1;
      break;
    case DataDimension::k2DOrStacked:
      array_size = depth_or_array_size;
      break;
    case DataDimension::k3D:
      depth = depth_or_array_size;
      break;
    case DataDimension::kCube:
      array_size = 6;
      break;
  }
  if (width == 0 || height == 0 || depth == 0 || array_size == 0) return layout;
  // No fetch constant encodes a size above 2^31, and the mip sizes round up
  // to a power of two that a word could not hold.
  constexpr uint32_t kLargestSize = uint32_t{1} << 31;
  if (width > kLargestSize || height > kLargestSize || depth > kLargestSize || array_size > kLargestSize) {
    return layout;
  }
  layout.array_size = array_size;

  const TextureFormatInfo& info = GetTextureFormatInfo(format);
  const uint32_t bytes_per_block = info.bytes_per_block();
  // Formats of less than a byte per block have no meaningful tiling; keep the
  // shifts below defined for them.
  const uint32_t bytes_per_block_log2 = bytes_per_block ? FloorLog2(bytes_per_block) : 0;

  const uint32_t smaller_log2 = std::min(CeilLog2(width), CeilLog2(height));
  // The level records hold kMaxLevels levels, whatever the sizes and the
  // fetch constant ask for.
  layout.max_level = std::min({FloorLog2(std::max({width, height, depth})), max_level,
                               GuestTextureLayout::kMaxLevels - 1});
  layout.packed_level =
      has_packed_mips ? (smaller_log2 > 4 ? smaller_log2 - 4 : 0) : GuestTextureLayout::kNoPackedLevel;
  const bool tail_at_base = layout.packed_level == 0;

  const uint32_t first_level = has_base ? 0 : 1;
  // Levels inside the tail share the record of its first level. kNoPackedLevel is the largest
  // word, so without a tail the minimum is max_level.
  uint32_t last_level = std::min(layout.packed_level, layout.max_level);
  if (tail_at_base && layout.max_level > 0) last_level = 1;  // mips[0] then stands for every mip level

  auto own_width_blocks = [&](uint32_t level) { return std::max(DivideRoundUp(width >> level, info.block_width), 1u); };
  auto own_height_blocks = [&](uint32_t level) {
    return std::max(DivideRoundUp(height >> level, info.block_height), 1u);
  };
  auto own_depth = [&](uint32_t level) { return std::max(depth >> level, 1u); };

  uint64_t mip_offset = 0;
  uint64_t mips_total = 0;
  for (uint32_t level = first_level; level <= last_level; ++level) {
    const uint32_t record_index = tail_at_base ? 0 : level;
    GuestTextureLayout::Level& record = level == 0 ? layout.base : layout.mips[record_index];

    // Sizes the pitch and the stride come from.
    uint32_t level_width;
    uint32_t level_height;
    uint32_t level_depth;
    if (level == 0) {
      level_width = pitch * 32;
      level_height = height;
      level_depth = depth;
    } else {
      // A mip's pitch comes from the width rounded up to a power of two, not from the caller's
      // pitch: a width of 100 makes level 1 64 texels wide for the pitch, though it holds 50.
      level_width = std::max(std::bit_ceil(width) >> record_index, 1u);
      level_height = std::max(std::bit_ceil(height) >> record_index, 1u);
      level_depth = std::max(std::bit_ceil(depth) >> record_index, 1u);
    }
    const uint32_t width_blocks = DivideRoundUp(level_width, info.block_width);
    const uint32_t height_blocks = DivideRoundUp(level_height, info.block_height);
    uint64_t row_pitch = AlignUp(width_blocks, 32) * bytes_per_block;
    // Linear mip rows start on 256-byte boundaries, so 64 one-byte blocks take 256 bytes; the base
    // is not padded this way.
    if (!tiled && level != 0) row_pitch = AlignUp(row_pitch, 256);
    const uint64_t slice_height = dimension == DataDimension::k1D ? 1 : AlignUp(height_blocks, 32);
    const uint64_t slices = dimension == DataDimension::k3D ? AlignUp(level_depth, 4) : 1;
    const uint64_t array_stride = AlignUp(row_pitch * slice_height * slices, 4096);

    // Extents: a record that holds the packed tail covers every level in it.
    uint32_t held_first = level;
    uint32_t held_last = level;
    bool holds_tail = false;
    if (has_packed_mips) {
      if (tail_at_base) {
        holds_tail = true;
        // With the tail at level 0, the base record covers level 0 alone, at its place in the
        // tail, and mips[0] covers level 0 through the last.
        held_first = 0;
        held_last = level == 0 ? 0 : layout.max_level;
      } else if (level == layout.packed_level) {
        holds_tail = true;
        held_last = layout.max_level;
      }
    }
    uint32_t extent_x = 0;
    uint32_t extent_y = 0;
    uint32_t extent_z = 0;
    for (uint32_t held = held_first; held <= held_last; ++held) {
      uint32_t x = 0;
      uint32_t y = 0;
      uint32_t z = 0;
      if (holds_tail) GetPackedMipTailOffset(width, height, depth, format, held, x, y, z);
      extent_x = std::max(extent_x, x + own_width_blocks(held));
      extent_y = std::max(extent_y, y + own_height_blocks(held));
      extent_z = std::max(extent_z, z + own_depth(held));
    }

    uint64_t slice_extent;
    if (tiled) {
      slice_extent = dimension == DataDimension::k3D
                         ? TiledAddressEnd3DIn<uint64_t>(extent_x, extent_y, extent_z, width_blocks, extent_y,
                                                         bytes_per_block_log2)
                         : TiledAddressEnd2DIn<uint64_t>(extent_x, extent_y, width_blocks, bytes_per_block_log2);
    } else {
      // The last row counts only up to its last used block: three rows of ten four-byte blocks at
      // a pitch of 256 end at 2 * 256 + 40 = 552.
      slice_extent = slice_height * row_pitch * (extent_z - 1) + uint64_t{bytes_per_block} * extent_x +
                     uint64_t{extent_y - 1} * row_pitch;
    }
    const uint64_t level_extent = slice_extent + uint64_t{array_size - 1} * array_stride;

    record.row_pitch_bytes = Saturate(row_pitch);
    record.slice_height_blocks = Saturate(slice_height);
    record.array_stride_bytes = Saturate(array_stride);
    record.extent_x_blocks = extent_x;
    record.extent_y_blocks = extent_y;
    record.extent_z = extent_z;
    record.slice_data_extent_bytes = Saturate(slice_extent);
    record.level_data_extent_bytes = Saturate(level_extent);

    if (level != 0) {
      layout.mip_offsets_bytes[record_index] = Saturate(mip_offset);
      // The total ends at the last byte touched, while the next level starts after the full
      // strides of the whole array.
      mips_total = std::max(mips_total, mip_offset + level_extent);
      mip_offset += array_size * array_stride;
    }
  }
  layout.mips_total_extent_bytes = Saturate(mips_total);
  return layout;
}

}  // namespace qel::xenos
