/*
 * Converts between tiled guest texels and linear host images, and builds and recognises the fetch
 * constants that describe them. Reading and writing share TiledTexelOffset and the same byte
 * reversal, so they undo each other. BuildSheetTexture halves its image step by step and tiles
 * each level into one buffer, whose layout must agree with the mip address that MakeKbmConstant
 * writes. The functions keep no state.
 */
#include "title/glyphs/sheet.h"

#include <algorithm>

namespace corvale::glyphs {

// The pixel count uses the clamped members, not the parameters; this relies on width and height
// being declared before pixels.
Image::Image(int32_t w, int32_t h)
    : width(std::max(w, 0)), height(std::max(h, 0)), pixels(static_cast<size_t>(width) * height * 4) {}

uint32_t TiledTexelOffset(uint32_t x, uint32_t y, uint32_t pitch) {
  // Tiles are 32 x 32 texels, or 4096 bytes, stored row by row; the rest places a texel inside its
  // tile. In every second band of 8 rows the four 8-texel columns are rotated by two. For x = 37,
  // y = 3, pitch = 256: 4096 + 256 + 0 + 32 + 16 + 4 = 4404.
  const uint32_t macro = (((y >> 5) * (pitch >> 5)) & 0xFFFFF) + (x >> 5);
  return macro * 4096 + (((y >> 1) & 15) << 8) + (((((y >> 3) & 1) * 2 + (x >> 3)) & 3) << 6) +
         (((x >> 2) & 1) << 5) + ((y & 1) << 4) + ((x & 3) << 2);
}

Image DetileSheet(std::span<const uint8_t> span, int32_t n) {
  Image image(n, n);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint64_t offset = TiledTexelOffset(x, y, static_cast<uint32_t>(n));
      if (offset + 4 > span.size()) {
        continue;
      }
      uint8_t* p = image.At(x, y);
      for (int i = 0; i < 4; ++i) {
        p[i] = span[offset + 3 - i];
      }
    }
  }
  return image;
}

Image ReadGameSheet(std::span<const uint8_t> span) {
  return DetileSheet(span.first(std::min<size_t>(span.size(), 0x40000)), 256);
}

Image ReadKbmSheet(std::span<const uint8_t> span) {
  return DetileSheet(span.first(std::min<size_t>(span.size(), 0x100000)), 512);
}

void TileImage(const Image& image, std::span<uint8_t> span) {
  if (image.width <= 0 || image.height <= 0) {
    return;
  }
  const uint32_t pitch = image.width <= 32 ? 32 : static_cast<uint32_t>(image.width);
  for (int32_t y = 0; y < image.height; ++y) {
    for (int32_t x = 0; x < image.width; ++x) {
      const uint64_t offset = TiledTexelOffset(x, y, pitch);
      if (offset + 4 > span.size()) {
        continue;
      }
      const uint8_t* p = image.At(x, y);
      for (int i = 0; i < 4; ++i) {
        span[offset + 3 - i] = p[i];
      }
    }
  }
}

Image HalveImage(const Image& src) {
  Image dst(src.width / 2, src.height / 2);
  for (int32_t j = 0; j < dst.height; ++j) {
    for (int32_t i = 0; i < dst.width; ++i) {
      const uint8_t* s[4] = {src.At(2 * i, 2 * j), src.At(2 * i + 1, 2 * j), src.At(2 * i, 2 * j + 1),
                             src.At(2 * i + 1, 2 * j + 1)};
      double a[4];
      double sum = 0;
      for (int k = 0; k < 4; ++k) {
        a[k] = s[k][3] / 255.0;
        sum += a[k];
      }
      uint8_t* d = dst.At(i, j);
      d[3] = static_cast<uint8_t>(std::clamp(static_cast<int>(sum / 4 * 255 + 0.5), 0, 255));
      if (sum > 0) {
        for (int c = 0; c < 3; ++c) {
          // Weighting by alpha keeps invisible texels from darkening edges: one opaque texel of
          // red 200 beside three transparent ones gives alpha 64 and red 200, not 50.
          const double v = (a[0] * s[0][c] + a[1] * s[1][c] + a[2] * s[2][c] + a[3] * s[3][c]) / sum;
          d[c] = v > 255 ? 255 : v < 0 ? 0 : static_cast<uint8_t>(static_cast<int>(v + 0.5));
        }
      }
    }
  }
  return dst;
}

std::vector<uint8_t> BuildSheetTexture(const Image& image) {
  // Sides 512, 256, 128, 64 and 32 at 4 bytes per texel, packed without gaps. Level 1 must start
  // at kKbmMipOffset, and the last level ends at kKbmSheetBytes.
  static constexpr uint32_t kLevelOffsets[5] = {0x000000, 0x100000, 0x140000, 0x150000, 0x154000};
  static constexpr uint32_t kLevelBytes[5] = {0x100000, 0x40000, 0x10000, 0x4000, 0x1000};
  std::vector<uint8_t> texture(kKbmSheetBytes);
  Image level = image;
  for (int n = 0; n < 5; ++n) {
    if (n > 0) {
      level = HalveImage(level);
    }
    TileImage(level, std::span(texture).subspan(kLevelOffsets[n], kLevelBytes[n]));
  }
  return texture;
}

bool IsGameSheetConstant(const FetchWords& w) {
  return (w[0] & 0x80000003) == 0x80000002 && (w[1] & 0x3F) == 6 && w[1] >= 0x1000 && (w[2] & 0x1FFF) == 255 &&
         (w[2] & 0x3FFE000) == 0x1FE000;
}

FetchWords MakeKbmConstant(const FetchWords& game, uint32_t address) {
  const uint32_t base = address & 0xFFFFF000;
  FetchWords w = game;
  w[0] = (w[0] & 0x803FFFFF) | 0x04000000;
  w[1] = (w[1] & 0x00000FFF) | base;
  // Both size fields hold the side minus one: 511 in the low 13 bits and 511 << 13 above them.
  w[2] = (w[2] & 0xFC000000) | 0x003FE1FF;
  w[4] = (w[4] & 0xFFFFFC3F) | 0x100;
  w[5] = (w[5] & 0x7FF) | (base + kKbmMipOffset);
  return w;
}

int WhoseConstant(const FetchWords& current, const FetchWords& game, const FetchWords& kbm) {
  // The extra test keeps a saved constant that was never filled from matching zeroed guest words.
  if (current == game && IsGameSheetConstant(game)) {
    return 0;
  }
  if (current == kbm && kbm != FetchWords{}) {
    return 1;
  }
  return 2;
}

}  // namespace corvale::glyphs
