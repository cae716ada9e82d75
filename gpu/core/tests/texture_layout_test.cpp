/*
 * Checks the arithmetic that turns a texture fetch constant into sizes, mip ranges and sign bits,
 * and that places tiled blocks, packed mip tails and whole guest textures in memory. Most tests
 * are tables of inputs with expected numbers, and each row carries enough text or coordinates to
 * identify it when it fails. The fetch constant tests build their input words with MakeFetch and
 * the size helpers. The tiled address tests build on each other: first a few known offsets, then
 * proof that blocks fill whole tiles without overlap, then region ends compared with the offsets
 * themselves. The layout tests at the end combine these parts and cover empty, oversized and
 * saturating inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gpu/core/texture_layout.h"

namespace qel::xenos {
namespace {

using F = TextureFormat;
using D = DataDimension;

// Holds a fetch constant in plain fields, with the page numbers and mip levels already separate.
// The level fields are four bits wide in the packed word, so 15 is the largest level a case can
// ask for.
struct FetchFields {
  D dimension;
  // The same 32 bits mean different things per dimension, so the value has to come from the helper
  // that matches it: Size2D for 2D and cube, Size3D for 3D, and a bare width minus one for 1D.
  uint32_t size;  // word 2 as laid out for the dimension
  bool stacked;
  uint32_t base_page;
  uint32_t mip_page;
  uint32_t min_level;
  uint32_t max_level;
};

// Packs by shift and OR without masking, so a value too wide for its field would spill into the
// next one. For example, levels 0 and 15 give word 4 the value 15 << 6 = 960. Words 0 and 3 are
// left to the tests that need them.
TextureFetchConstant MakeFetch(const FetchFields& f) {
  TextureFetchConstant fetch;
  fetch.words[1] = (uint32_t{f.stacked} << 10) | (f.base_page << 12);
  fetch.words[2] = f.size;
  fetch.words[4] = (f.min_level << 2) | (f.max_level << 6);
  fetch.words[5] = (static_cast<uint32_t>(f.dimension) << 9) | (f.mip_page << 12);
  return fetch;
}

// Sizes are stored minus one: 13 bits of width, 13 of height and 6 of layers, so up to 8192 x 8192
// x 64. A size of 0 must not be passed, since the subtraction would wrap and set bits across the
// other fields.
constexpr uint32_t Size2D(uint32_t width, uint32_t height, uint32_t layers = 1) {
  return (width - 1) | (height - 1) << 13 | (layers - 1) << 26;
}
// The 3D form trades width and height bits for depth: 11, 11 and 10 bits, so up to 2048 x 2048 x
// 1024.
constexpr uint32_t Size3D(uint32_t width, uint32_t height, uint32_t depth) {
  return (width - 1) | (height - 1) << 11 | (depth - 1) << 22;
}

TEST(FetchConstant, SizeAndMipRange) {
  struct Case {
    const char* what;
    FetchFields fetch;
    // The expected depth_minus_1 serves three meanings: layers of a stacked texture, slices of a
    // 3D one and faces of a cube, where it is 5 whatever the size word says.
    uint32_t width_minus_1, height_minus_1, depth_minus_1, base_page, mip_page, min_level, max_level;
  };
  // The highest level is limited by the largest dimension: 1280 allows floor(log2(1280)) = 10, so
  // a request for 15 becomes 10. A 4x4 texture allows 2, so levels 7 to 9 both become 2. When the
  // lowest level ends above 0 the base page is reported as 0, and when no mips remain the mip page
  // is reported as 0. A highest level below the lowest is raised to it, as 5 to 2 becomes 5 to 5.
  const Case cases[] = {
      {"2D with base and mips", {D::k2DOrStacked, Size2D(1280, 720), false, 0x100, 0x200, 0, 15},
       1279, 719, 0, 0x100, 0x200, 0, 10},
      {"no mip address: no mips, base kept", {D::k2DOrStacked, Size2D(1280, 720), false, 0x100, 0, 3, 5},
       1279, 719, 0, 0x100, 0, 0, 0},
      {"no base address: from level 1", {D::k2DOrStacked, Size2D(256, 256), false, 0, 0x300, 0, 8},
       255, 255, 0, 0, 0x300, 1, 8},
      {"lowest level above 0: base unused", {D::k2DOrStacked, Size2D(256, 256), false, 0x100, 0x300, 2, 4},
       255, 255, 0, 0, 0x300, 2, 4},
      {"1x1 has no mips", {D::k2DOrStacked, Size2D(1, 1), false, 0x100, 0x300, 0, 4}, 0, 0, 0, 0x100, 0, 0, 0},
      {"levels beyond the size", {D::k2DOrStacked, Size2D(4, 4), false, 0x100, 0x300, 7, 9},
       3, 3, 0, 0, 0x300, 2, 2},
      {"highest below lowest", {D::k2DOrStacked, Size2D(64, 64), false, 0x100, 0x300, 5, 2},
       63, 63, 0, 0, 0x300, 5, 5},
      {"stacked layers", {D::k2DOrStacked, Size2D(64, 32, 8), true, 0x100, 0, 0, 0}, 63, 31, 7, 0x100, 0, 0, 0},
      {"layers ignored unless stacked", {D::k2DOrStacked, Size2D(64, 32, 8), false, 0x100, 0, 0, 0},
       63, 31, 0, 0x100, 0, 0, 0},
      {"3D depth counts for mips", {D::k3D, Size3D(4, 4, 256), false, 1, 2, 0, 15}, 3, 3, 255, 1, 2, 0, 8},
      {"cube has six faces", {D::kCube, Size2D(128, 128, 64), false, 1, 2, 0, 15}, 127, 127, 5, 1, 2, 0, 7},
      {"1D width has 24 bits", {D::k1D, 999 | 0xFF000000, false, 1, 2, 0, 15}, 999, 0, 0, 1, 2, 0, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t out[7];
    GetFetchConstantSizeAndMips(MakeFetch(c.fetch), &out[0], &out[1], &out[2], &out[3], &out[4], &out[5], &out[6]);
    const uint32_t expected[7] = {c.width_minus_1, c.height_minus_1, c.depth_minus_1, c.base_page,
                                  c.mip_page,      c.min_level,      c.max_level};
    // Comparing the seven outputs as vectors lets one failure print them together, which shows how
    // a wrong level range also changed a page.
    EXPECT_EQ(std::vector<uint32_t>(out, out + 7), std::vector<uint32_t>(expected, expected + 7));
  }
  // Every output is optional.
  uint32_t max_level = 0;
  // Six null outputs leave the highest level to be worked out alone, so it must not depend on the
  // caller having asked for the lowest level or the pages.
  GetFetchConstantSizeAndMips(MakeFetch(cases[0].fetch), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              &max_level);
  EXPECT_EQ(max_level, 10u);
}

TEST(FetchConstant, ClampModesOfTheAxesTheDimensionHas) {
  using C = ClampMode;
  struct Case {
    D dimension;
    C x, y, z;
  };
  // An axis the dimension lacks must report clamp to edge even though its field holds something
  // else. The cube row expects that on all three axes, so its stored modes are ignored altogether.
  const Case cases[] = {
      {D::k1D, C::kMirroredRepeat, C::kClampToEdge, C::kClampToEdge},
      {D::k2DOrStacked, C::kMirroredRepeat, C::kMirrorClampToEdge, C::kClampToEdge},
      {D::k3D, C::kMirroredRepeat, C::kMirrorClampToEdge, C::kClampToBorder},
      {D::kCube, C::kClampToEdge, C::kClampToEdge, C::kClampToEdge},
  };
  for (const Case& c : cases) {
    TextureFetchConstant fetch = MakeFetch({c.dimension, 0, false, 0, 0, 0, 0});
    // The three modes are 3-bit fields at bits 10, 13 and 16. They get different values, 1, 3 and
    // 6, so an axis read from the wrong field shows up.
    fetch.words[0] = 1u << 10 | 3u << 13 | 6u << 16;
    C x, y, z;
    GetFetchClampModes(fetch, x, y, z);
    EXPECT_EQ(x, c.x) << static_cast<int>(c.dimension);
    EXPECT_EQ(y, c.y) << static_cast<int>(c.dimension);
    EXPECT_EQ(z, c.z) << static_cast<int>(c.dimension);
  }
}

TEST(FetchConstant, SwizzledSigns) {
  // Signs: 2 bits per source component, X first. Swizzle: 3 bits per output
  // component, X first; 4 and up are constants.
  auto swizzle = [](uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return x | y << 3 | z << 6 | w << 9; };
  struct Case {
    const char* what;
    uint32_t signs;
    uint32_t swizzle;
    uint8_t expected;
  };
  // In the reversed row the stored signs are X=1, Y=0, Z=2, W=3. Output X selects W and gets 3, Y
  // selects Z and gets 2, Z selects Y and gets 0, and W selects X and gets 1, which packs to
  // 0b01'00'10'11. A constant output has no source sign, so it becomes 1 only when the selected
  // components all have sign 1. If no component is selected, the four stored signs decide instead.
  const Case cases[] = {
      {"identity", 0b11'10'00'01, swizzle(0, 1, 2, 3), 0b11'10'00'01},
      {"reversed", 0b11'10'00'01, swizzle(3, 2, 1, 0), 0b01'00'10'11},
      {"constants follow selected sign 1", 0b00'00'00'01, swizzle(0, 4, 5, 0), 0b01'01'01'01},
      {"constants stay 0 otherwise", 0b00'00'00'10, swizzle(0, 4, 5, 0), 0b10'00'00'10},
      {"constants stay 0 with mixed selected signs", 0b00'00'10'01, swizzle(0, 1, 6, 7), 0b00'00'10'01},
      {"all constants, all stored signs 1", 0b01'01'01'01, swizzle(4, 5, 6, 7), 0b01'01'01'01},
      {"all constants, stored signs mixed", 0b01'01'01'11, swizzle(4, 5, 6, 7), 0},
  };
  for (const Case& c : cases) {
    TextureFetchConstant fetch;
    // The eight sign bits start at bit 2, just below the clamp fields, and the twelve swizzle bits
    // start at bit 1 of word 3.
    fetch.words[0] = c.signs << 2;
    fetch.words[3] = c.swizzle << 1;
    EXPECT_EQ(GetSwizzledTextureSigns(fetch), c.expected) << c.what;
  }
}

TEST(TiledAddress, OffsetsOfKnownBlocks) {
  struct Case {
    // Here b is the base-2 logarithm of the block size in bytes, so b = 2 means 4-byte blocks; x,
    // y and pitch count blocks.
    uint32_t x, y, pitch, b, offset;
  };
  // A tile is 32 x 32 blocks, or 4096 bytes at 4 bytes each. That gives the last two rows: with a
  // pitch of 64 there are two tiles per row, so moving down one row of tiles skips 2 x 4096 = 8192
  // bytes.
  const Case cases[] = {
      {0, 0, 32, 2, 0},
      {1, 0, 32, 2, 4},       // neighbours in a row of 8 are adjacent
      {0, 1, 32, 2, 16},      // odd rows follow in the same 32 bytes
      {8, 0, 32, 2, 64},      // the next group of 8 columns moves to the next bank
      {32, 0, 64, 2, 4096},   // the next tile along the row
      {0, 32, 64, 2, 8192},   // the next row of tiles, two tiles on
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TiledOffset2D(c.x, c.y, c.pitch, c.b), c.offset) << c.x << "," << c.y << " b=" << c.b;
  }
  EXPECT_EQ(TiledOffset3D(0, 0, 0, 32, 32, 2), 0u);
}

// Every block of a whole number of tiles lands on its own block-sized slot
// inside the tiles' bytes.
TEST(TiledAddress, TilesAreFilledExactlyOnce) {
  for (uint32_t b = 0; b <= 4; ++b) {
    const uint32_t bytes = 1u << b;
    {
      const uint32_t pitch = 64, height = 64;
      // One counter per block-sized slot. There are as many slots as blocks, so if offsets stay in
      // range and no slot is hit twice, no slot can be left empty either.
      std::vector<int> hits(pitch * height);
      for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < pitch; ++x) {
          const uint32_t offset = TiledOffset2D(x, y, pitch, b);
          // Alignment is checked first because the division below would round a misaligned offset
          // down and hide it.
          ASSERT_EQ(offset % bytes, 0u);
          // This has to be an ASSERT: the next line indexes the vector, and going on with an
          // offset past the end would write outside it.
          ASSERT_LT(offset / bytes, hits.size()) << x << "," << y << " b=" << b;
          ++hits[offset / bytes];
        }
      }
      EXPECT_TRUE(std::ranges::all_of(hits, [](int n) { return n == 1; })) << "2D b=" << b;
    }
    {
      // In 3D the pattern is checked over 32 x 32 x 8 blocks, so the depth has to be a multiple of
      // 8 for the slots to fill completely.
      const uint32_t pitch = 32, height = 32, depth = 8;
      std::vector<int> hits(pitch * height * depth);
      for (uint32_t z = 0; z < depth; ++z) {
        for (uint32_t y = 0; y < height; ++y) {
          for (uint32_t x = 0; x < pitch; ++x) {
            const uint32_t offset = TiledOffset3D(x, y, z, pitch, height, b);
            ASSERT_EQ(offset % bytes, 0u);
            ASSERT_LT(offset / bytes, hits.size()) << x << "," << y << "," << z << " b=" << b;
            ++hits[offset / bytes];
          }
        }
      }
      EXPECT_TRUE(std::ranges::all_of(hits, [](int n) { return n == 1; })) << "3D b=" << b;
    }
  }
}

TEST(TiledAddress, EndOfRegions) {
  struct Case {
    // The right and bottom edges are exclusive block coordinates, so a region with either at 0 is
    // empty and ends at 0.
    uint32_t right, bottom, pitch, b, end;
  };
  // A single block already ends far past its own bytes because its region is padded: 2560 at one
  // byte per block. Whole tiles must gain nothing from this: 32 x 32 x 4 is exactly 4096.
  const Case cases[] = {
      {0, 16, 32, 2, 0},           // empty: no bank padding
      {16, 0, 32, 2, 0},
      {1, 1, 32, 0, 2560},         // bank padding by block size
      {1, 1, 32, 1, 3072},
      {1, 1, 32, 2, 4096},
      {32, 32, 32, 2, 4096},       // one whole tile
      {256, 256, 256, 2, 262144},  // exactly 256 x 256 x 4 bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TiledAddressEnd2D(c.right, c.bottom, c.pitch, c.b), c.end) << c.right << "x" << c.bottom;
  }
  EXPECT_EQ(TiledAddressEnd3D(0, 1, 1, 32, 32, 2), 0u);
  EXPECT_EQ(TiledAddressEnd3D(1, 1, 0, 32, 32, 2), 0u);

  // The end lies past every byte the region touches.
  for (uint32_t b = 0; b <= 4; ++b) {
    // The regions include widths, heights and pitches that are not multiples of 32, such as 17 x 5
    // with a pitch of 40, besides one that is exactly whole tiles.
    for (auto [right, bottom, pitch] : {std::tuple{17u, 5u, 40u}, {64u, 64u, 64u}, {70u, 33u, 96u}}) {
      uint32_t touched = 0;
      for (uint32_t y = 0; y < bottom; ++y) {
        for (uint32_t x = 0; x < right; ++x) touched = std::max(touched, TiledOffset2D(x, y, pitch, b) + (1u << b));
      }
      // The comparison is at least, not equal, because the end may include padding that no block
      // of the region touches.
      EXPECT_GE(TiledAddressEnd2D(right, bottom, pitch, b), touched) << right << "x" << bottom << " b=" << b;
    }
    for (auto [right, bottom, back, pitch, height] :
         {std::tuple{17u, 5u, 3u, 40u, 20u}, {32u, 32u, 8u, 32u, 32u}, {40u, 50u, 6u, 64u, 64u}}) {
      uint32_t touched = 0;
      for (uint32_t z = 0; z < back; ++z) {
        for (uint32_t y = 0; y < bottom; ++y) {
          for (uint32_t x = 0; x < right; ++x) {
            touched = std::max(touched, TiledOffset3D(x, y, z, pitch, height, b) + (1u << b));
          }
        }
      }
      EXPECT_GE(TiledAddressEnd3D(right, bottom, back, pitch, height, b), touched)
          << right << "x" << bottom << "x" << back << " b=" << b;
    }
  }
}

// For every region of every small layout and block size, the end is at
// least the end of the last byte of the region's largest block. The largest
// block end of every region at once comes from running maxima over x, y and z.
TEST(TiledAddress, TheEndCoversEveryBlockOfEveryRegion) {
  for (uint32_t b = 0; b <= 4; ++b) {
    const uint32_t bytes = 1u << b;
    for (uint32_t pitch : {32u, 64u, 96u, 224u}) {
      for (uint32_t height : {1u, 16u, 30u, 33u, 64u}) {
        {
          // Each entry holds the largest block end in the rectangle from (0, 0) to that block. The
          // rectangle is the union of the ones ending one column left and one row up, plus the
          // block itself, so three values are enough and no region has to be scanned again. The
          // loop order matters, since both neighbours must be filled in before they are read.
          std::vector<uint32_t> most(pitch * height);
          for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < pitch; ++x) {
              uint32_t m = TiledOffset2D(x, y, pitch, b) + bytes;
              if (x > 0) m = std::max(m, most[y * pitch + x - 1]);
              if (y > 0) m = std::max(m, most[(y - 1) * pitch + x]);
              most[y * pitch + x] = m;
              // The edges are exclusive, so the region whose last block is (x, y) has size x + 1
              // by y + 1.
              ASSERT_GE(TiledAddressEnd2D(x + 1, y + 1, pitch, b), m)
                  << "2D " << x + 1 << "x" << y + 1 << " pitch " << pitch << " b=" << b;
            }
          }
        }
        // Nine slices put the last one past the group of eight that the filling test treats as
        // whole, so regions that cross into the next group are covered too.
        const uint32_t depth = 9;
        std::vector<uint32_t> most(pitch * height * depth);
        // Returns a reference so that the same expression reads the neighbours and stores the new
        // maximum; x varies fastest, then y, then z.
        auto at = [&](uint32_t x, uint32_t y, uint32_t z) -> uint32_t& { return most[(z * height + y) * pitch + x]; };
        for (uint32_t z = 0; z < depth; ++z) {
          for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < pitch; ++x) {
              uint32_t m = TiledOffset3D(x, y, z, pitch, height, b) + bytes;
              if (x > 0) m = std::max(m, at(x - 1, y, z));
              if (y > 0) m = std::max(m, at(x, y - 1, z));
              if (z > 0) m = std::max(m, at(x, y, z - 1));
              at(x, y, z) = m;
              ASSERT_GE(TiledAddressEnd3D(x + 1, y + 1, z + 1, pitch, height, b), m)
                  << "3D " << x + 1 << "x" << y + 1 << "x" << z + 1 << " pitch " << pitch << " height " << height
                  << " b=" << b;
            }
          }
        }
      }
    }
  }
  // A 3D k_8 texture 128 x 30 x 1 with a pitch of 224: block (111, 29) ends
  // at 22,776, and the slice extent covers it.
  EXPECT_EQ(TiledOffset3D(111, 29, 0, 224, 30, 0) + 1, 22776u);
  // The pitch argument counts units of 32 texels, so 7 here is the 224 passed to TiledOffset3D
  // above.
  const GuestTextureLayout layout = ComputeGuestTextureLayout(D::k3D, 7, 128, 30, 1, true, F::k_8, false, true, 0);
  EXPECT_GE(layout.base.slice_data_extent_bytes, 22776u);
}

TEST(PackedMipTail, OffsetsOfLevels) {
  struct Case {
    const char* what;
    uint32_t width, height, depth;
    F format;
    uint32_t level;
    bool packed;
    uint32_t x, y, z;
  };
  // In the 2D rows the tail starts where the shorter side reaches 16 texels: 64 x 32 gets there at
  // level 1, which is 32 x 16. Offsets are in blocks, so 16 texels down in DXT1, with its 4x4
  // blocks, is y = 4.
  const Case cases[] = {
      {"16x16 tail at 0, level 0", 16, 16, 1, F::k_8_8_8_8, 0, true, 16, 0, 0},
      {"16x16 level 1", 16, 16, 1, F::k_8_8_8_8, 1, true, 8, 0, 0},
      {"16x16 level 2", 16, 16, 1, F::k_8_8_8_8, 2, true, 4, 0, 0},
      {"16x16 level 3 moves down", 16, 16, 1, F::k_8_8_8_8, 3, true, 0, 8, 0},
      {"16x16 level 4", 16, 16, 1, F::k_8_8_8_8, 4, true, 0, 4, 0},
      {"wide: before the tail", 64, 32, 1, F::k_DXT1, 0, false, 0, 0, 0},
      {"wide: tail at 1, in blocks", 64, 32, 1, F::k_DXT1, 1, true, 0, 4, 0},
      {"wide: level 4 moves across", 64, 32, 1, F::k_DXT1, 4, true, 4, 0, 0},
      {"wide: level 6", 64, 32, 1, F::k_DXT1, 6, true, 1, 0, 0},
      {"deep: small offset goes to a later slice", 4, 4, 64, F::k_8, 3, true, 0, 2, 12},
      {"deep: past the depth's levels", 4, 4, 64, F::k_8, 5, true, 0, 0, 4},
  };
  for (const Case& c : cases) {
    // Starting from 99, which no row expects, proves that the offsets are written even when the
    // level is not packed and the function returns false.
    uint32_t x = 99, y = 99, z = 99;
    EXPECT_EQ(GetPackedMipTailOffset(c.width, c.height, c.depth, c.format, c.level, x, y, z), c.packed) << c.what;
    EXPECT_EQ(x, c.x) << c.what;
    EXPECT_EQ(y, c.y) << c.what;
    EXPECT_EQ(z, c.z) << c.what;
  }
}

using Level = GuestTextureLayout::Level;

TEST(GuestTextureLayout, TiledTextureWithMipsAndAPackedTail) {
  // 256x256 32-bit texels: levels 0-3 on their own, levels 4-8 in the tail at 4.
  const GuestTextureLayout layout =
      ComputeGuestTextureLayout(D::k2DOrStacked, 8, 256, 256, 1, true, F::k_8_8_8_8, true, true, 15);
  // Level 15 was asked for, but 256 texels halve to 1 after 8 steps.
  EXPECT_EQ(layout.max_level, 8u);
  EXPECT_EQ(layout.packed_level, 4u);
  EXPECT_EQ(layout.array_size, 1u);
  // A row is 256 texels of 4 bytes, or 1024 bytes, and 256 such rows make 262144 bytes.
  EXPECT_EQ(layout.base, (Level{1024, 256, 262144, 256, 256, 1, 262144, 262144}));
  EXPECT_EQ(layout.mips[0], Level{});
  EXPECT_EQ(layout.mips[1], (Level{512, 128, 65536, 128, 128, 1, 65536, 65536}));
  EXPECT_EQ(layout.mips[2], (Level{256, 64, 16384, 64, 64, 1, 16384, 16384}));
  EXPECT_EQ(layout.mips[3], (Level{128, 32, 4096, 32, 32, 1, 4096, 4096}));
  // The tail covers level 4 (16x16) at x 16 beside levels 5 and 6.
  EXPECT_EQ(layout.mips[4], (Level{128, 32, 4096, 32, 16, 1, 4096, 4096}));
  // Levels inside the tail beyond its first have no record or offset of their own; they are found
  // through the record at packed_level.
  EXPECT_EQ(layout.mips[5], Level{});
  // Mip offsets count from the start of the mip data, not from the base, so level 1 is at 0. Each
  // next level follows the previous one: 65536, then + 16384 = 81920, then + 4096 = 86016. The
  // total adds the tail's 4096 bytes and gives 90112.
  const uint32_t offsets[5] = {0, 0, 65536, 81920, 86016};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(layout.mip_offsets_bytes[i], offsets[i]) << i;
  EXPECT_EQ(layout.mip_offsets_bytes[5], 0u);
  EXPECT_EQ(layout.mips_total_extent_bytes, 90112u);
}

TEST(GuestTextureLayout, SmallTextureSharesOneTailRecord) {
  // 16x16 DXT1: the tail starts at level 0, so every mip level is mips[0].
  const GuestTextureLayout layout =
      ComputeGuestTextureLayout(D::k2DOrStacked, 1, 16, 16, 1, true, F::k_DXT1, true, true, 4);
  EXPECT_EQ(layout.packed_level, 0u);
  EXPECT_EQ(layout.max_level, 4u);
  // The texture is 4 x 4 blocks, but level 0 sits 16 texels, or 4 blocks, into the tail, so the
  // extent is 8 blocks wide. Storage is still a full tile: 32 x 32 blocks of 8 bytes are 8192.
  const Level tail{256, 32, 8192, 8, 4, 1, 8192, 8192};
  EXPECT_EQ(layout.base, tail);
  EXPECT_EQ(layout.mips[0], tail);
  for (uint32_t i = 1; i < GuestTextureLayout::kMaxLevels; ++i) EXPECT_EQ(layout.mips[i], Level{}) << i;
  EXPECT_EQ(layout.mip_offsets_bytes[0], 0u);
  EXPECT_EQ(layout.mips_total_extent_bytes, 8192u);
}

TEST(GuestTextureLayout, LinearAndOtherDimensions) {
  struct Case {
    const char* what;
    D dimension;
    uint32_t pitch, width, height, depth_or_array_size;
    bool tiled;
    F format;
    bool packed, base;
    uint32_t max_level;
    Level expected_base;
    Level expected_mip1;
    uint32_t total;
  };
  // The 3D linear row shows how an extent differs from a stride. Rows are 32 x 4 = 128 bytes and
  // slices 32 rows, or 4096 bytes, so four slices span 16384. The data ends earlier, after 3
  // slices, 3 rows and 4 texels: 12288 + 384 + 16 = 12688. Cubes and arrays multiply one layer
  // instead, as 6 x 4096 = 24576. The first 1D row passes a height of 7 and a depth of 9 to show
  // that both are ignored.
  const Case cases[] = {
      {"1D linear, base only", D::k1D, 4, 100, 7, 9, false, F::k_8, false, true, 0,
       {128, 1, 4096, 100, 1, 1, 100, 100}, {}, 0},
      {"1D linear mip pitch rounds to 256", D::k1D, 4, 100, 1, 1, false, F::k_8, false, true, 1,
       {128, 1, 4096, 100, 1, 1, 100, 100}, {256, 1, 4096, 50, 1, 1, 50, 50}, 50},
      {"1D mips only", D::k1D, 4, 100, 1, 1, false, F::k_8, false, false, 1,
       {}, {256, 1, 4096, 50, 1, 1, 50, 50}, 50},
      {"3D linear", D::k3D, 1, 4, 4, 4, false, F::k_8_8_8_8, false, true, 0,
       {128, 32, 16384, 4, 4, 4, 12688, 12688}, {}, 0},
      {"cube: six faces", D::kCube, 1, 32, 32, 1, true, F::k_8_8_8_8, false, true, 0,
       {128, 32, 4096, 32, 32, 1, 4096, 24576}, {}, 0},
      {"2D array of 3", D::k2DOrStacked, 1, 32, 32, 3, true, F::k_8_8_8_8, false, true, 0,
       {128, 32, 4096, 32, 32, 1, 4096, 12288}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GuestTextureLayout layout = ComputeGuestTextureLayout(c.dimension, c.pitch, c.width, c.height,
                                                                c.depth_or_array_size, c.tiled, c.format, c.packed,
                                                                c.base, c.max_level);
    EXPECT_EQ(layout.packed_level, GuestTextureLayout::kNoPackedLevel);
    EXPECT_EQ(layout.base, c.expected_base);
    EXPECT_EQ(layout.mips[1], c.expected_mip1);
    EXPECT_EQ(layout.mips_total_extent_bytes, c.total);
  }
}

TEST(GuestTextureLayout, ZeroAndOversizedSizesGiveAnEmptyLayout) {
  const GuestTextureLayout empty{};
  // Mips and a packed tail are requested along with the zero size, so the whole layout, including
  // max_level and the offsets, has to stay at its defaults.
  EXPECT_EQ(ComputeGuestTextureLayout(D::k2DOrStacked, 1, 0, 32, 1, true, F::k_8, true, true, 5), empty);
  EXPECT_EQ(ComputeGuestTextureLayout(D::k2DOrStacked, 1, 32, 0, 1, true, F::k_8, true, true, 5), empty);
  EXPECT_EQ(ComputeGuestTextureLayout(D::k2DOrStacked, 1, 32, 32, 0, true, F::k_8, true, true, 5), empty);
  EXPECT_EQ(ComputeGuestTextureLayout(D::k3D, 1, 32, 32, 0, true, F::k_8, true, true, 5), empty);
  // Above 2^31 no mip size rounds up to a power of two in a word.
  constexpr uint32_t kOver = (1u << 31) + 1;
  EXPECT_EQ(ComputeGuestTextureLayout(D::k2DOrStacked, 1, kOver, 32, 1, true, F::k_8, false, true, 1), empty);
  EXPECT_EQ(ComputeGuestTextureLayout(D::k2DOrStacked, 1, 32, kOver, 1, true, F::k_8, false, true, 1), empty);
  EXPECT_EQ(ComputeGuestTextureLayout(D::k3D, 1, 32, 32, kOver, true, F::k_8, false, true, 1), empty);
  EXPECT_EQ(ComputeGuestTextureLayout(D::k2DOrStacked, 1, 32, 32, kOver, true, F::k_8, false, true, 1), empty);
  // Exactly 2^31 is already a power of two and still fits, so it marks the last accepted size; its
  // level 1 is 2^30 wide.
  const GuestTextureLayout largest =
      ComputeGuestTextureLayout(D::k1D, 1, 1u << 31, 1, 1, false, F::k_8, false, true, 1);
  EXPECT_EQ(largest.max_level, 1u);
  EXPECT_EQ(largest.mips[1].extent_x_blocks, 1u << 30);
}

TEST(GuestTextureLayout, LevelsAndSizesStayInRange) {
  // A 1D texture as wide as the fetch constant allows, asking for level 15:
  // there are records for 14 levels only.
  const GuestTextureLayout wide =
      ComputeGuestTextureLayout(D::k1D, 1u << 19, 1u << 24, 1, 1, false, F::k_8, false, true, 15);
  // The width of 2^24 would allow level 24 and the request is for 15, so the record count is the
  // limit that applies, giving level 13 with 2^24 >> 13 = 2048 blocks.
  EXPECT_EQ(wide.max_level, GuestTextureLayout::kMaxLevels - 1);
  EXPECT_EQ(wide.mips[13].extent_x_blocks, (1u << 24) >> 13);

  // 64 layers of 8192x8192 128-bit texels are 64 GiB: held at the 32-bit limit.
  const GuestTextureLayout huge =
      ComputeGuestTextureLayout(D::k2DOrStacked, 256, 8192, 8192, 64, true, F::k_32_32_32_32_FLOAT, false, true, 0);
  // One layer is 8192 x 8192 x 16 = 2^30 bytes and still fits. The 64 layers need 2^36, which
  // would wrap to 0 in 32 bits, so the sum has to saturate instead.
  EXPECT_EQ(huge.base.array_stride_bytes, 1u << 30);
  EXPECT_EQ(huge.base.level_data_extent_bytes, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qel::xenos
