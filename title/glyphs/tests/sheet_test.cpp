/*
 * Checks the texel arithmetic of the glyph sheets: where a texel lands in tiled memory, how images
 * are tiled and read back, how the smaller levels are made and packed, and how the six fetch
 * constant words of a sheet are recognised and rewritten. The offset function is compared with
 * known values and with the GPU core's layout, and the tiling tests then use it as their
 * reference.
 */
#include "title/glyphs/sheet.h"

#include <gtest/gtest.h>

#include <set>

#include "gpu/core/texture_layout.h"

namespace corvale::glyphs {
namespace {

// Derives each byte from its index so that a texel read from the wrong place tends to differ. i *
// 13 alone would repeat every 256 bytes; i / 4 changes with the texel and i / 1024 with the row at
// width 256.
Image Pattern(int32_t w, int32_t h) {
  Image image(w, h);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    image.pixels[i] = static_cast<uint8_t>(i * 13 + i / 4 + i / 1024);
  }
  return image;
}

TEST(SheetTest, TiledOffsetsOfKnownTexels) {
  struct Case {
    uint32_t x, y, pitch, offset;
  };
  // In these cases a tile is 32 x 32 texels, 4096 bytes, and a row of tiles holds pitch / 32 of
  // them. (33, 33) at pitch 512 lies in tile 1 * 16 + 1 = 17, and its place (1, 1) inside the tile
  // adds 16 + 4.
  const Case cases[] = {
      {0, 0, 256, 0},          {1, 0, 256, 4},         {3, 0, 256, 12},       {4, 0, 256, 32},
      {0, 1, 256, 16},         {8, 0, 256, 64},        {16, 0, 256, 128},     {24, 0, 256, 192},
      {0, 8, 256, 128 + 1024}, {8, 8, 256, 192 + 1024}, {24, 8, 256, 64 + 1024}, {0, 2, 256, 256},
      {31, 31, 256, 3964}, {32, 0, 256, 4096},     {0, 32, 256, 8 * 4096}, {33, 33, 512, 17 * 4096 + 16 + 4},
      {0, 32, 32, 4096},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TiledTexelOffset(c.x, c.y, c.pitch), c.offset) << c.x << "," << c.y << " pitch " << c.pitch;
  }
  // Every texel of a 64 x 64 surface gets its own 4-byte slot.
  std::set<uint32_t> seen;
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t offset = TiledTexelOffset(x, y, 64);
      EXPECT_EQ(offset % 4, 0u);
      EXPECT_LT(offset, 64u * 64 * 4);
      seen.insert(offset);
    }
  }
  // 4096 different offsets, all multiples of 4 below 16384, leave no slot unused.
  EXPECT_EQ(seen.size(), 64u * 64);

  // The GPU core's general tiled layout agrees for 4-byte texels.
  for (uint32_t pitch : {32u, 256u, 512u, 1280u}) {
    // Steps of 3 and 5 share no factor with the tile size of 32, so from pitch 256 up the samples
    // reach every row and column position within a tile.
    for (uint32_t y = 0; y < 300; y += 3) {
      for (uint32_t x = 0; x < pitch; x += 5) {
        ASSERT_EQ(TiledTexelOffset(x, y, pitch), qel::xenos::TiledOffset2D(x, y, pitch, 2)) << x << "," << y;
      }
    }
  }
}

TEST(SheetTest, TileAndDetileRoundTripWithReversedBytes) {
  const Image image = Pattern(256, 256);
  std::vector<uint8_t> bytes(0x40000);
  TileImage(image, bytes);
  // The round trip below would also pass if neither direction reversed the bytes, so one texel is
  // checked in its raw form.
  const uint32_t at = TiledTexelOffset(5, 9, 256);
  EXPECT_EQ(bytes[at], image.At(5, 9)[3]);  // the guest's first byte is alpha
  EXPECT_EQ(bytes[at + 3], image.At(5, 9)[0]);
  EXPECT_EQ(ReadGameSheet(bytes).pixels, image.pixels);

  const Image big = Pattern(512, 512);
  std::vector<uint8_t> level0(0x100000 + 100, 0xEE);
  TileImage(big, level0);
  EXPECT_EQ(ReadKbmSheet(level0).pixels, big.pixels);  // the bytes past level 0 are not read
}

TEST(SheetTest, ShortSpansReadAndWriteOnlyInsideThem) {
  const Image image = Pattern(256, 256);
  std::vector<uint8_t> full(0x40000);
  TileImage(image, full);

  // A span ending in the middle of a texel: that texel and the ones past it stay zero.
  const size_t cut = 0x8000 + 2;
  // 0x8000 bytes are eight tiles, which is rows 0 to 31 at pitch 256. The 2 bytes after them cut
  // into texel (0, 32), whose offset is exactly 0x8000.
  const Image part = DetileSheet(std::span(full).first(cut), 256);
  for (int32_t y = 0; y < 256; ++y) {
    for (int32_t x = 0; x < 256; ++x) {
      const bool inside = TiledTexelOffset(x, y, 256) + 4 <= cut;
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(part.At(x, y)[i], inside ? image.At(x, y)[i] : 0) << x << "," << y;
      }
    }
  }

  // The writer also skips a texel that does not fit whole, so even the last 2 bytes inside the
  // span keep 0xAB, like the 64 guard bytes behind it.
  std::vector<uint8_t> guarded(cut + 64, 0xAB);
  TileImage(image, std::span(guarded).first(cut));
  EXPECT_TRUE(std::equal(guarded.begin(), guarded.begin() + 0x8000, full.begin()));
  for (size_t i = 0x8000; i < guarded.size(); ++i) {
    ASSERT_EQ(guarded[i], 0xAB) << i;
  }

  // Empty images write nothing; small ones use pitch 32.
  std::vector<uint8_t> untouched(4096, 0x11);
  TileImage(Image(0, 5), untouched);
  TileImage(Image(5, 0), untouched);
  EXPECT_EQ(untouched, std::vector<uint8_t>(4096, 0x11));
  // 40 rows reach into a second tile, hence 2 * 4096 bytes. The red byte is the last of the
  // texel's four.
  const Image small = Pattern(8, 40);
  std::vector<uint8_t> tiles(2 * 4096);
  TileImage(small, tiles);
  EXPECT_EQ(tiles[TiledTexelOffset(3, 35, 32) + 3], small.At(3, 35)[0]);
}

TEST(SheetTest, HalvingWeighsColoursByAlpha) {
  struct Case {
    std::array<std::array<uint8_t, 4>, 4> texels;
    std::array<uint8_t, 4> expected;
  };
  // Clear texels carry no colour weight: one opaque red among three clear ones stays 255 red, with
  // alpha 255 / 4 = 63.75 rounded to 64. Opaque red and blue share the weight, 127.5 rounded to
  // 128. With no alpha at all the colours become zero too.
  const Case cases[] = {
      {{{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, {0, 0, 0, 0}},
      {{{{90, 80, 70, 0}, {1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}}}, {0, 0, 0, 0}},
      {{{{255, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, {255, 0, 0, 64}},
      {{{{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}}}, {128, 0, 128, 128}},
      {{{{200, 100, 0, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}}}, {200, 100, 0, 255}},
  };
  for (const Case& c : cases) {
    Image block(2, 2);
    for (int k = 0; k < 4; ++k) {
      // k runs along the row first: k = 2 is texel (0, 1).
      std::copy(c.texels[k].begin(), c.texels[k].end(), block.At(k % 2, k / 2));
    }
    const Image half = HalveImage(block);
    ASSERT_EQ(half.width, 1);
    EXPECT_EQ(std::vector<uint8_t>(half.pixels.begin(), half.pixels.end()),
              std::vector<uint8_t>(c.expected.begin(), c.expected.end()));
  }
  // Odd sizes round down, so 5 x 3 becomes 2 x 1.
  EXPECT_EQ(HalveImage(Image(5, 3)).width, 2);
  EXPECT_EQ(HalveImage(Image(5, 3)).height, 1);
}

TEST(SheetTest, SheetTextureHoldsEveryLevel) {
  Image image(512, 512);
  for (int32_t y = 0; y < 512; ++y) {
    for (int32_t x = 0; x < 512; ++x) {
      uint8_t* p = image.At(x, y);
      // Red fills the left half and blue the top half. The edge at 256 halves to a whole texel
      // border at each level, so the corner checks below hold down to 32 x 32.
      p[0] = static_cast<uint8_t>(x < 256 ? 255 : 0);
      p[2] = static_cast<uint8_t>(y < 256 ? 255 : 0);
      p[3] = 255;
    }
  }
  const std::vector<uint8_t> texture = BuildSheetTexture(image);
  ASSERT_EQ(texture.size(), 0x155000u);
  EXPECT_EQ(ReadKbmSheet(texture).pixels, image.pixels);
  // Each level follows the one before without a gap: 0x100000 + 256 * 256 * 4 = 0x140000, and the
  // 32 x 32 level at 0x154000 takes 0x1000 bytes, which ends at 0x155000.
  const uint32_t offsets[] = {0x100000, 0x140000, 0x150000, 0x154000};
  int32_t n = 256;
  Image expected = image;
  for (uint32_t offset : offsets) {
    expected = HalveImage(expected);
    ASSERT_EQ(expected.width, n);
    EXPECT_EQ(DetileSheet(std::span(texture).subspan(offset), n).pixels, expected.pixels) << n;
    EXPECT_EQ(expected.At(0, 0)[0], 255);
    EXPECT_EQ(expected.At(n - 1, n - 1)[0], 0);
    n /= 2;
  }
}

TEST(SheetTest, FetchConstants) {
  // The 8 is the pitch in units of 32 texels, for 256. Word 2 holds width and height less one: 255
  // | 255 << 13.
  const FetchWords game = {0x80000002u | (8u << 22), 0x12345000u | 0x46, 0x1FE000u | 255, 0x00000AAAu,
                           0x00000FC0u, 0xABCDE800u};
  EXPECT_TRUE(IsGameSheetConstant(game));
  for (int word : {0, 1, 2}) {
    FetchWords other = game;
    other[word] ^= word == 0 ? 0x80000000u : word == 1 ? 0x1u : 0x2000u;
    EXPECT_FALSE(IsGameSheetConstant(other)) << word;
  }
  FetchWords no_base = game;
  no_base[1] = 0x06;
  EXPECT_FALSE(IsGameSheetConstant(no_base));

  // The address is cut to its 4 KB page, 0x40123000, and the low 12 bits, 0x46, come from the
  // game's word. Word 5 lies 0x100000 further on, where the 256 x 256 level starts. Word 2 becomes
  // 511 | 511 << 13.
  const FetchWords kbm = MakeKbmConstant(game, 0x40123ABCu);
  EXPECT_EQ(kbm[0], 0x80000002u | (16u << 22));
  EXPECT_EQ(kbm[1], 0x40123000u | 0x46);
  EXPECT_EQ(kbm[2], 0x003FE1FFu);
  EXPECT_EQ(kbm[3], game[3]);
  EXPECT_EQ(kbm[4], 0x00000D00u);
  EXPECT_EQ(kbm[5], 0x40223000u);

  EXPECT_EQ(WhoseConstant(game, game, kbm), 0);
  EXPECT_EQ(WhoseConstant(kbm, game, kbm), 1);
  // Matching the remembered game constant is not enough: without a base address it counts as
  // neither sheet.
  EXPECT_EQ(WhoseConstant(no_base, no_base, kbm), 2);
  const FetchWords zero{};
  EXPECT_EQ(WhoseConstant(zero, game, zero), 2);  // no sheet built yet
  FetchWords changed = game;
  changed[4] ^= 1;
  EXPECT_EQ(WhoseConstant(changed, game, kbm), 2);
}

}  // namespace
}  // namespace corvale::glyphs
