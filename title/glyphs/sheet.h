#pragma once

// The button-prompt sheets in guest memory: the tiled texel layout of 2D
// textures with 32-bit texels, conversion between tiled guest bytes and host
// images, the mip chain of the keyboard-and-mouse sheet and the fetch-constant
// operations that recognise, derive and tell apart the two sheets' constants.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace corvale::glyphs {

// A host RGBA image: rows top to bottom, 4 bytes per pixel, alpha in byte 3.
// Guest texels hold the same 4 bytes reversed. A new image is transparent black.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  Image() = default;
  Image(int32_t w, int32_t h);
  uint8_t* At(int32_t x, int32_t y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* At(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
};

using FetchWords = std::array<uint32_t, 6>;

inline constexpr uint32_t kKbmSheetBytes = 0x155000;
inline constexpr uint32_t kKbmMipOffset = 0x100000;

// Byte offset of texel (x, y) in a tiled surface of 4-byte texels whose pitch
// is a multiple of 32.
uint32_t TiledTexelOffset(uint32_t x, uint32_t y, uint32_t pitch);

// An n x n image from tiled guest bytes of pitch n; texels not wholly inside
// the span stay transparent black.
Image DetileSheet(std::span<const uint8_t> span, int32_t n);
Image ReadGameSheet(std::span<const uint8_t> span);  // 256 x 256, first 0x40000 bytes
Image ReadKbmSheet(std::span<const uint8_t> span);   // 512 x 512, first 0x100000 bytes

// Writes the image tiled into the span (pitch = width, at least 32); texels
// that would not lie wholly inside the span are skipped.
void TileImage(const Image& image, std::span<uint8_t> span);

// Half the size, alpha-weighted colours.
Image HalveImage(const Image& image);

// The 0x155000-byte keyboard-and-mouse texture: the 512 x 512 image as level 0
// and four halvings as levels 1 to 4.
std::vector<uint8_t> BuildSheetTexture(const Image& image);

bool IsGameSheetConstant(const FetchWords& words);
FetchWords MakeKbmConstant(const FetchWords& game, uint32_t address);
// 0 the game's sheet, 1 the keyboard-and-mouse sheet, 2 neither.
int WhoseConstant(const FetchWords& current, const FetchWords& game, const FetchWords& kbm);

}  // namespace corvale::glyphs
