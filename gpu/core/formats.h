#pragma once

#include <cstdint>

namespace qel::xenos {

// Texture formats: six bits, 0 to 63.
enum class TextureFormat : uint32_t {
  k_1_REVERSE = 0,
  k_1 = 1,
  k_8 = 2,
  k_1_5_5_5 = 3,
  k_5_6_5 = 4,
  k_6_5_5 = 5,
  k_8_8_8_8 = 6,
  k_2_10_10_10 = 7,
  k_8_A = 8,
  k_8_B = 9,
  k_8_8 = 10,
  k_Cr_Y1_Cb_Y0_REP = 11,
  k_Y1_Cr_Y0_Cb_REP = 12,
  k_16_16_EDRAM = 13,
  k_8_8_8_8_A = 14,
  k_4_4_4_4 = 15,
  k_10_11_11 = 16,
  k_11_11_10 = 17,
  k_DXT1 = 18,
  k_DXT2_3 = 19,
  k_DXT4_5 = 20,
  k_16_16_16_16_EDRAM = 21,
  k_24_8 = 22,
  k_24_8_FLOAT = 23,
  k_16 = 24,
  k_16_16 = 25,
  k_16_16_16_16 = 26,
  k_16_EXPAND = 27,
  k_16_16_EXPAND = 28,
  k_16_16_16_16_EXPAND = 29,
  k_16_FLOAT = 30,
  k_16_16_FLOAT = 31,
  k_16_16_16_16_FLOAT = 32,
  k_32 = 33,
  k_32_32 = 34,
  k_32_32_32_32 = 35,
  k_32_FLOAT = 36,
  k_32_32_FLOAT = 37,
  k_32_32_32_32_FLOAT = 38,
  k_32_AS_8 = 39,
  k_32_AS_8_8 = 40,
  k_16_MPEG = 41,
  k_16_16_MPEG = 42,
  k_8_INTERLACED = 43,
  k_32_AS_8_INTERLACED = 44,
  k_32_AS_8_8_INTERLACED = 45,
  k_16_INTERLACED = 46,
  k_16_MPEG_INTERLACED = 47,
  k_16_16_MPEG_INTERLACED = 48,
  k_DXN = 49,
  k_8_8_8_8_AS_16_16_16_16 = 50,
  k_DXT1_AS_16_16_16_16 = 51,
  k_DXT2_3_AS_16_16_16_16 = 52,
  k_DXT4_5_AS_16_16_16_16 = 53,
  k_2_10_10_10_AS_16_16_16_16 = 54,
  k_10_11_11_AS_16_16_16_16 = 55,
  k_11_11_10_AS_16_16_16_16 = 56,
  k_32_32_32_FLOAT = 57,
  k_DXT3A = 58,
  k_DXT5A = 59,
  k_CTX1 = 60,
  k_DXT3A_AS_1_1_1_1 = 61,
  k_8_8_8_8_GAMMA_EDRAM = 62,
  k_2_10_10_10_FLOAT_EDRAM = 63,
};
inline constexpr uint32_t kTextureFormatCount = 64;

enum class FormatKind : uint32_t {
  kColor = 0,     // uncompressed, usable as a resolve or memory-export destination
  kNonColor = 1,  // uncompressed, not usable as such
  kBlock = 2,     // block-compressed or packed in blocks
};

struct TextureFormatInfo {
  TextureFormat format;
  const char* name;
  FormatKind kind;
  uint32_t block_width;
  uint32_t block_height;
  uint32_t bits_per_texel;
  // Channel widths, first channel first; where they differ they run opposite
  // to the format's name (k_6_5_5 holds 5, 5, 6).
  uint8_t channel_bits[4];
  // Set where fixed-point channel widths are given.
  uint8_t fixed_point;

  uint32_t bytes_per_block() const { return block_width * block_height * bits_per_texel / 8; }
};

// The record of a format (0 to 63; larger values are a caller error).
const TextureFormatInfo& GetTextureFormatInfo(TextureFormat format);

// Colour render-target formats (four bits).
enum class ColorRenderTargetFormat : uint32_t {
  k_8_8_8_8 = 0,
  k_8_8_8_8_GAMMA = 1,
  k_2_10_10_10 = 2,
  k_2_10_10_10_FLOAT = 3,
  k_16_16 = 4,
  k_16_16_16_16 = 5,
  k_16_16_FLOAT = 6,
  k_16_16_16_16_FLOAT = 7,
  k_2_10_10_10_AS_10_10_10_10 = 10,
  k_2_10_10_10_FLOAT_AS_16_16_16_16 = 12,
  k_32_FLOAT = 14,
  k_32_32_FLOAT = 15,
};

// Depth render-target formats (one bit).
enum class DepthRenderTargetFormat : uint32_t {
  kD24S8 = 0,   // 24-bit unsigned normalized depth
  kD24FS8 = 1,  // 24-bit float depth
};

// "kUnknown" for values without a format.
const char* GetColorRenderTargetFormatName(ColorRenderTargetFormat format);
const char* GetDepthRenderTargetFormatName(DepthRenderTargetFormat format);
// Components of a colour format: 0 for values without a format.
uint32_t GetColorRenderTargetFormatComponentCount(ColorRenderTargetFormat format);
// Whether a colour format takes 64 bits per pixel.
constexpr bool IsColorRenderTargetFormat64bpp(ColorRenderTargetFormat format) {
  const uint32_t value = static_cast<uint32_t>(format);
  return value == 15 || (value & 0xD) == 5;
}

// The GPU's small float formats.
//
// Float24 depth: a 4-bit exponent biased by 15 and a 20-bit mantissa, no sign;
// the largest encoding is 0xFFFFFF. Encoding takes values below or at 0 (and
// NaN) to 0 and values from just under 2 up to 0xFFFFFF; with `round` the three
// dropped bits round half to even, otherwise they are cut off.
uint32_t EncodeDepthFloat24(float value, bool round);
float DecodeDepthFloat24(uint32_t value);  // the low 24 bits

// 7e3: a 3-bit exponent (bits 7-9) and a 7-bit mantissa, as render targets
// of the k_2_10_10_10_FLOAT formats hold colours.
float Decode7e3(uint32_t value);  // the low 10 bits

// The piecewise-linear gamma curve, in single precision: linear values in
// steps of 1/255 to gamma values in steps of 1/1023 and back. Inputs are
// clamped to [0, 1] (NaN to 0).
float EncodePWLGamma(float linear);
float DecodePWLGamma(float gamma);

}  // namespace qel::xenos
