/*
 * Describes texture and render-target formats from constant tables and converts single values of
 * the GPU's small float and gamma encodings. The lookups index their tables by the enumeration
 * value, so the order of the entries is part of their meaning. The float conversions work on the
 * bits of an IEEE single: they shift the fields into place and move the exponent bias by adding or
 * subtracting a constant. No function changes shared state, so calls may come in any order.
 */
#include "gpu/core/formats.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qel::xenos {
namespace {

using F = TextureFormat;
using enum FormatKind;

// Bits are per texel: a 4x4 k_DXT1 block of 4-bit texels is 8 bytes.
// k_32_AS_8_8_INTERLACED keeps its 1x1 block, unlike k_32_AS_8_8.
constexpr TextureFormatInfo kTextureFormats[kTextureFormatCount] = {
    {F::k_1_REVERSE, "k_1_REVERSE", kNonColor, 1, 1, 1, {0, 0, 0, 0}, 0},
    {F::k_1, "k_1", kNonColor, 1, 1, 1, {0, 0, 0, 0}, 0},
    {F::k_8, "k_8", kColor, 1, 1, 8, {8, 0, 0, 0}, 1},
    {F::k_1_5_5_5, "k_1_5_5_5", kColor, 1, 1, 16, {5, 5, 5, 1}, 1},
    {F::k_5_6_5, "k_5_6_5", kColor, 1, 1, 16, {5, 6, 5, 0}, 1},
    {F::k_6_5_5, "k_6_5_5", kColor, 1, 1, 16, {5, 5, 6, 0}, 1},
    {F::k_8_8_8_8, "k_8_8_8_8", kColor, 1, 1, 32, {8, 8, 8, 8}, 1},
    {F::k_2_10_10_10, "k_2_10_10_10", kColor, 1, 1, 32, {10, 10, 10, 2}, 1},
    {F::k_8_A, "k_8_A", kColor, 1, 1, 8, {8, 0, 0, 0}, 1},
    {F::k_8_B, "k_8_B", kColor, 1, 1, 8, {8, 0, 0, 0}, 1},
    {F::k_8_8, "k_8_8", kColor, 1, 1, 16, {8, 8, 0, 0}, 1},
    {F::k_Cr_Y1_Cb_Y0_REP, "k_Cr_Y1_Cb_Y0_REP", kBlock, 2, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_Y1_Cr_Y0_Cb_REP, "k_Y1_Cr_Y0_Cb_REP", kBlock, 2, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_16_16_EDRAM, "k_16_16_EDRAM", kNonColor, 1, 1, 32, {16, 16, 0, 0}, 1},
    {F::k_8_8_8_8_A, "k_8_8_8_8_A", kColor, 1, 1, 32, {8, 8, 8, 8}, 1},
    {F::k_4_4_4_4, "k_4_4_4_4", kColor, 1, 1, 16, {4, 4, 4, 4}, 1},
    {F::k_10_11_11, "k_10_11_11", kColor, 1, 1, 32, {11, 11, 10, 0}, 1},
    {F::k_11_11_10, "k_11_11_10", kColor, 1, 1, 32, {10, 11, 11, 0}, 1},
    {F::k_DXT1, "k_DXT1", kBlock, 4, 4, 4, {0, 0, 0, 0}, 0},
    {F::k_DXT2_3, "k_DXT2_3", kBlock, 4, 4, 8, {0, 0, 0, 0}, 0},
    {F::k_DXT4_5, "k_DXT4_5", kBlock, 4, 4, 8, {0, 0, 0, 0}, 0},
    {F::k_16_16_16_16_EDRAM, "k_16_16_16_16_EDRAM", kNonColor, 1, 1, 64, {16, 16, 16, 16}, 1},
    {F::k_24_8, "k_24_8", kNonColor, 1, 1, 32, {0, 0, 0, 0}, 0},
    {F::k_24_8_FLOAT, "k_24_8_FLOAT", kNonColor, 1, 1, 32, {0, 0, 0, 0}, 0},
    {F::k_16, "k_16", kColor, 1, 1, 16, {16, 0, 0, 0}, 1},
    {F::k_16_16, "k_16_16", kColor, 1, 1, 32, {16, 16, 0, 0}, 1},
    {F::k_16_16_16_16, "k_16_16_16_16", kColor, 1, 1, 64, {16, 16, 16, 16}, 1},
    {F::k_16_EXPAND, "k_16_EXPAND", kNonColor, 1, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_16_16_EXPAND, "k_16_16_EXPAND", kNonColor, 1, 1, 32, {0, 0, 0, 0}, 0},
    {F::k_16_16_16_16_EXPAND, "k_16_16_16_16_EXPAND", kNonColor, 1, 1, 64, {0, 0, 0, 0}, 0},
    {F::k_16_FLOAT, "k_16_FLOAT", kColor, 1, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_16_16_FLOAT, "k_16_16_FLOAT", kColor, 1, 1, 32, {0, 0, 0, 0}, 0},
    {F::k_16_16_16_16_FLOAT, "k_16_16_16_16_FLOAT", kColor, 1, 1, 64, {0, 0, 0, 0}, 0},
    {F::k_32, "k_32", kNonColor, 1, 1, 32, {0, 0, 0, 0}, 0},
    {F::k_32_32, "k_32_32", kNonColor, 1, 1, 64, {0, 0, 0, 0}, 0},
    {F::k_32_32_32_32, "k_32_32_32_32", kNonColor, 1, 1, 128, {0, 0, 0, 0}, 0},
    {F::k_32_FLOAT, "k_32_FLOAT", kColor, 1, 1, 32, {0, 0, 0, 0}, 0},
    {F::k_32_32_FLOAT, "k_32_32_FLOAT", kColor, 1, 1, 64, {0, 0, 0, 0}, 0},
    {F::k_32_32_32_32_FLOAT, "k_32_32_32_32_FLOAT", kColor, 1, 1, 128, {0, 0, 0, 0}, 0},
    {F::k_32_AS_8, "k_32_AS_8", kBlock, 4, 1, 8, {0, 0, 0, 0}, 0},
    {F::k_32_AS_8_8, "k_32_AS_8_8", kBlock, 2, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_16_MPEG, "k_16_MPEG", kNonColor, 1, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_16_16_MPEG, "k_16_16_MPEG", kNonColor, 1, 1, 32, {0, 0, 0, 0}, 0},
    {F::k_8_INTERLACED, "k_8_INTERLACED", kNonColor, 1, 1, 8, {0, 0, 0, 0}, 0},
    {F::k_32_AS_8_INTERLACED, "k_32_AS_8_INTERLACED", kBlock, 4, 1, 8, {0, 0, 0, 0}, 0},
    {F::k_32_AS_8_8_INTERLACED, "k_32_AS_8_8_INTERLACED", kBlock, 1, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_16_INTERLACED, "k_16_INTERLACED", kNonColor, 1, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_16_MPEG_INTERLACED, "k_16_MPEG_INTERLACED", kNonColor, 1, 1, 16, {0, 0, 0, 0}, 0},
    {F::k_16_16_MPEG_INTERLACED, "k_16_16_MPEG_INTERLACED", kNonColor, 1, 1, 32, {0, 0, 0, 0}, 0},
    {F::k_DXN, "k_DXN", kBlock, 4, 4, 8, {8, 8, 0, 0}, 1},
    {F::k_8_8_8_8_AS_16_16_16_16, "k_8_8_8_8_AS_16_16_16_16", kColor, 1, 1, 32, {8, 8, 8, 8}, 1},
    {F::k_DXT1_AS_16_16_16_16, "k_DXT1_AS_16_16_16_16", kBlock, 4, 4, 4, {0, 0, 0, 0}, 0},
    {F::k_DXT2_3_AS_16_16_16_16, "k_DXT2_3_AS_16_16_16_16", kBlock, 4, 4, 8, {0, 0, 0, 0}, 0},
    {F::k_DXT4_5_AS_16_16_16_16, "k_DXT4_5_AS_16_16_16_16", kBlock, 4, 4, 8, {0, 0, 0, 0}, 0},
    {F::k_2_10_10_10_AS_16_16_16_16, "k_2_10_10_10_AS_16_16_16_16", kColor, 1, 1, 32, {10, 10, 10, 2}, 1},
    {F::k_10_11_11_AS_16_16_16_16, "k_10_11_11_AS_16_16_16_16", kColor, 1, 1, 32, {11, 11, 10, 0}, 1},
    {F::k_11_11_10_AS_16_16_16_16, "k_11_11_10_AS_16_16_16_16", kColor, 1, 1, 32, {10, 11, 11, 0}, 1},
    {F::k_32_32_32_FLOAT, "k_32_32_32_FLOAT", kNonColor, 1, 1, 96, {0, 0, 0, 0}, 0},
    {F::k_DXT3A, "k_DXT3A", kBlock, 4, 4, 4, {8, 0, 0, 0}, 1},
    {F::k_DXT5A, "k_DXT5A", kBlock, 4, 4, 4, {8, 0, 0, 0}, 1},
    {F::k_CTX1, "k_CTX1", kBlock, 4, 4, 4, {8, 8, 0, 0}, 1},
    {F::k_DXT3A_AS_1_1_1_1, "k_DXT3A_AS_1_1_1_1", kBlock, 4, 4, 4, {0, 0, 0, 0}, 0},
    {F::k_8_8_8_8_GAMMA_EDRAM, "k_8_8_8_8_GAMMA_EDRAM", kNonColor, 1, 1, 32, {8, 8, 8, 8}, 1},
    {F::k_2_10_10_10_FLOAT_EDRAM, "k_2_10_10_10_FLOAT_EDRAM", kNonColor, 1, 1, 32, {0, 0, 0, 0}, 0},
};

// The lookup uses the format value as an index without comparing the stored format, so an entry
// out of place would silently describe another format. An entry left out at the end would be
// zero-filled and fail here too, as its format would read 0.
constexpr bool FormatsAreInValueOrder() {
  for (uint32_t i = 0; i < kTextureFormatCount; ++i) {
    if (static_cast<uint32_t>(kTextureFormats[i].format) != i) return false;
  }
  return true;
}
static_assert(FormatsAreInValueOrder());

constexpr const char* kColorRenderTargetFormatNames[16] = {
    "k_8_8_8_8",    "k_8_8_8_8_GAMMA", "k_2_10_10_10",          "k_2_10_10_10_FLOAT",
    "k_16_16",      "k_16_16_16_16",   "k_16_16_FLOAT",         "k_16_16_16_16_FLOAT",
    "kUnknown",     "kUnknown",        "k_2_10_10_10_AS_10_10_10_10", "kUnknown",
    "k_2_10_10_10_FLOAT_AS_16_16_16_16", "kUnknown", "k_32_FLOAT", "k_32_32_FLOAT",
};

// Indexed like the names above: the values called kUnknown there (8, 9, 11 and 13) have 0
// components here, so the two tables have to change together.
constexpr uint32_t kColorRenderTargetComponents[16] = {4, 4, 4, 4, 2, 4, 2, 4, 0, 0, 4, 0, 4, 0, 1, 2};

}  // namespace

// There is no range check: a value above 63 reads past the table. The reference is to static data
// and stays valid.
const TextureFormatInfo& GetTextureFormatInfo(TextureFormat format) {
  return kTextureFormats[static_cast<uint32_t>(format)];
}

// Values of 16 and up lie outside the table and get the same name as its holes.
const char* GetColorRenderTargetFormatName(ColorRenderTargetFormat format) {
  const uint32_t value = static_cast<uint32_t>(format);
  return value < 16 ? kColorRenderTargetFormatNames[value] : "kUnknown";
}

const char* GetDepthRenderTargetFormatName(DepthRenderTargetFormat format) {
  switch (format) {
    case DepthRenderTargetFormat::kD24S8: return "kD24S8";
    case DepthRenderTargetFormat::kD24FS8: return "kD24FS8";
  }
  // Reached by a value cast from an integer that matches neither enumerator.
  return "kUnknown";
}

uint32_t GetColorRenderTargetFormatComponentCount(ColorRenderTargetFormat format) {
  const uint32_t value = static_cast<uint32_t>(format);
  return value < 16 ? kColorRenderTargetComponents[value] : 0;
}

// Example: 1.0 is 0x3F800000; less 0x38000000 that is 0x07800000, and without its low three bits
// 0xF00000, which is exponent 15 and mantissa 0.
uint32_t EncodeDepthFloat24(float value, bool round) {
  // Not greater than 0 covers negative values, both zeros and NaN.
  if (!(value > 0.0f)) return 0;
  uint32_t bits = std::bit_cast<uint32_t>(value);
  // The limit also keeps rounding within 24 bits: 0x3FFFFFF7 still rounds to 0xFFFFFF, while
  // 0x3FFFFFFC would carry into bit 24.
  if (bits > 0x3FFFFFF7) return 0xFFFFFF;  // just under 2.0 and beyond
  if (bits > 0x387FFFFF) {
    bits -= 0x38000000;  // at least 2^-14: rebias the exponent from 127 to 15
  } else {
    // A denormal: the mantissa with its implicit 1, shifted into place.
    const uint32_t exponent = bits >> 23;
    // 2^-15 has exponent 112, so its mantissa shifts by 1 and ends as 0x80000. Tiny inputs would
    // ask for shifts up to 113, undefined for 32 bits; 24 already clears the whole 24-bit
    // mantissa.
    bits = ((bits & 0x7FFFFF) | 0x800000) >> std::min<uint32_t>(113 - exponent, 24);
  }
  // Adding 3 carries only when the dropped bits exceed 4. On an exact 4 the lowest kept bit
  // decides: an odd result gets 4 added and moves up to even, an even one stays.
  if (round) bits += 3 + ((bits >> 3) & 1);
  return bits >> 3;
}

float DecodeDepthFloat24(uint32_t value) {
  value &= 0xFFFFFF;
  if (value == 0) return 0.0f;
  uint32_t bits;
  if ((value >> 20) != 0) {
    // The reverse of the encoder's rebias: 0xF00000 becomes 0x07800000, then 0x3F800000, which is
    // 1.0.
    bits = (value << 3) + 0x38000000;
  } else {
    // Normalise the denormal mantissa; the exponent goes below the bias.
    const uint32_t zeros = static_cast<uint32_t>(std::countl_zero(value));
    // The leading 1 moves to bit 20, where the mask drops it because a single implies it. 12 -
    // zeros may wrap below 0, but the unsigned sum wraps back: value 1 has 31 zeros, giving
    // exponent 112 - 19 = 93, or 2^-34.
    bits = (((12 - zeros) << 23) | (((value << (zeros - 11)) & 0xFFFFF) << 3)) + 0x38000000;
  }
  return std::bit_cast<float>(bits);
}

float Decode7e3(uint32_t value) {
  value &= 0x3FF;
  // Zero must leave early, since the denormal path needs a set mantissa bit to normalise.
  if (value == 0) return 0.0f;
  const uint32_t exponent = value >> 7;
  const uint32_t mantissa = value & 0x7F;
  uint32_t bits;
  if (exponent != 0) {
    // The added constant raises the exponent by 124, from bias 3 to bias 127: 0x180 gives 1.0, and
    // the largest input, 0x3FF, gives 31.875.
    bits = ((exponent << 23) | (mantissa << 16)) + 0x3E000000;
  } else {
    const uint32_t zeros = static_cast<uint32_t>(std::countl_zero(mantissa));
    // As in the Float24 decoder, the leading 1 moves just above the mantissa, to bit 7, and is
    // masked off. Mantissa 0x40 has 25 leading zeros and gives 0.125, half of the smallest normal
    // value, 0.25.
    bits = (((25 - zeros) << 23) | (((mantissa << (zeros - 24)) & 0x7F) << 16)) + 0x3E000000;
  }
  return std::bit_cast<float>(bits);
}

namespace {

float ClampUnit(float x) {
  // The negated comparison is also true for NaN, which x <= 0 would let through.
  if (!(x > 0.0f)) return 0.0f;
  return x > 1.0f ? 1.0f : x;
}

}  // namespace

float EncodePWLGamma(float linear) {
  const float x = ClampUnit(linear);
  float scale;
  float bias;
  // The four segments have slopes of 1, 2, 4 and 8 gamma steps per linear step; each bias makes c
  // continue where the previous segment ended, at 64, 128 and 512.
  if (x < 64.0f / 255.0f) {
    scale = 1.0f / 1024.0f;
    bias = 0.0f;
  } else if (x < 96.0f / 255.0f) {
    scale = 1.0f / 512.0f;
    bias = -64.0f;
  } else if (x < 192.0f / 255.0f) {
    scale = 1.0f / 256.0f;
    bias = -256.0f;
  } else {
    scale = 1.0f / 128.0f;
    bias = -1024.0f;
  }
  // 261120 is 255 * 1024, so the first segment gives c = x * 255 and each later one doubles or
  // quadruples that slope as its scale grows.
  const float c = x * (261120.0f * scale) + bias;
  // The truncated term fills the low bits that the steeper segments leave empty, so that full
  // scale is reached: for 1.0, c is 2040 - 1024 = 1016, and adding trunc(7.94) = 7 gives 1023.
  return (std::trunc(scale * c) + c) * (1.0f / 1023.0f);
}

float DecodePWLGamma(float gamma) {
  const float x = ClampUnit(gamma);
  float multiplier;
  float offset;
  // The limits are the encoder's segment ends in gamma steps, and the multipliers divide by 1, 2,
  // 4 and 8 to undo its slopes.
  if (x < 64.0f / 1023.0f) {
    multiplier = 1023.0f;
    offset = 0.0f;
  } else if (x < 128.0f / 1023.0f) {
    multiplier = 511.5f;
    offset = 32.0f / 255.0f;
  } else if (x < 512.0f / 1023.0f) {
    multiplier = 255.75f;
    offset = 64.0f / 255.0f;
  } else {
    multiplier = 127.875f;
    offset = 128.0f / 255.0f;
  }
  // Truncation discards the low bits the encoder filled in: 1023 / 8 is cut to 127, and the offset
  // of 128 brings it to 255, which is 1.0.
  return std::trunc(x * multiplier) * (1.0f / 255.0f) + offset;
}

}  // namespace qel::xenos
