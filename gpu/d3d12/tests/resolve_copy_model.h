#pragma once

// A model of the resolve copies: where each sample of a surface pixel lies
// in the EDRAM buffer, and the words or bytes a Fast or a Full copy shader
// writes for a destination pixel from them. The copy shader tests run it over
// known words; the draw-then-resolve tests over the EDRAM buffer read back.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qel::gpu::d3d12::resolve_model {

// The EDRAM word at a word index.
using EdramWords = std::function<uint32_t(uint32_t)>;

// The known words of the EDRAM buffer the copy shader tests fill.
inline uint32_t EdramWord(uint32_t index) {
  uint32_t v = index * 0x9E3779B1u;
  return v ^ (v >> 13) ^ (index << 7);
}

struct CopyCase {
  const char* name;
  bool is_64bpp;
  uint32_t msaa_samples;  // log2
  bool depth;
  uint32_t edram_format;
  uint32_t sample_select;
  uint32_t endian;
  bool swap;
  bool three_d;
  uint32_t slice;
};

inline uint32_t SwapBytes(uint32_t v, uint32_t endian) {
  if (endian == 1 || endian == 2) v = ((v & 0x00FF00FF) << 8) | ((v >> 8) & 0x00FF00FF);
  if (endian == 2 || endian == 3) v = (v << 16) | (v >> 16);
  return v;
}

// The index of the first EDRAM word of sample `s` of (scaled) surface pixel
// (px, py) of a surface at `base_tile`, `pitch_tiles` tiles a row (doubled
// for 64 bits a sample): the sample's row and column in the tiles, depth
// tiles with their two halves of 40 columns exchanged, wrapping at the end
// of the buffer.
inline uint32_t EdramSampleWord(bool is_64bpp, uint32_t msaa_samples, bool depth, uint32_t pitch_tiles,
                                uint32_t base_tile, uint32_t px, uint32_t py, uint32_t s, uint32_t sx = 1,
                                uint32_t sy = 1) {
  const uint32_t row = (msaa_samples ? 2 * py : py) + (s & 1);
  const uint32_t column = msaa_samples == 2 ? 2 * px + ((s >> 1) & 1) : px;
  const uint32_t tile_width = (is_64bpp ? 40 : 80) * sx, half = 40 * sx;
  const uint32_t tile = row / (16 * sy) * pitch_tiles + column / tile_width + base_tile;
  uint32_t cx = column % tile_width;
  if (!is_64bpp && depth) cx = cx >= half ? cx - half : cx + half;
  return (tile * 1280 * sx * sy + row % (16 * sy) * 80 * sx + cx * (is_64bpp ? 2 : 1)) % (2621440 * sx * sy);
}

// The words of destination pixel `i` (0-based in the rectangle) of row `y`.
// With a draw resolution scale sx x sy, `i` and `y` are scaled pixels.
inline void ModelPixel(const CopyCase& c, uint32_t pitch_tiles, uint32_t base_tile, uint32_t i, uint32_t y,
                       uint32_t words[2], uint32_t sx = 1, uint32_t sy = 1, const EdramWords& edram = EdramWord) {
  const uint32_t s = c.sample_select >= 4 ? (c.sample_select == 5 ? 2 : 0) : c.sample_select;
  const uint32_t word =
      EdramSampleWord(c.is_64bpp, c.msaa_samples, c.depth, pitch_tiles, base_tile, 8 * sx + i, y, s, sx, sy);
  words[0] = edram(word);
  words[1] = c.is_64bpp ? edram(word + 1) : 0;
  if (c.swap) {
    if (!c.is_64bpp && c.edram_format <= 1) {
      const uint32_t v = words[0];
      words[0] = (v & 0xFF00FF00) | ((v >> 16) & 0xFF) | ((v & 0xFF) << 16);
    } else if (!c.is_64bpp && (c.edram_format == 2 || c.edram_format == 3 || c.edram_format == 10 ||
                               c.edram_format == 12)) {
      const uint32_t v = words[0];
      words[0] = (v & 0xC00FFC00) | ((v >> 20) & 0x3FF) | ((v & 0x3FF) << 20);
    } else if (c.is_64bpp && (c.edram_format == 5 || c.edram_format == 7)) {
      const uint32_t a = words[0], b = words[1];
      words[0] = (a & 0xFFFF0000) | (b & 0xFFFF);
      words[1] = (b & 0xFFFF0000) | (a & 0xFFFF);
    }
  }
  uint32_t endian = c.endian;
  if (c.is_64bpp && endian == 4) {
    std::swap(words[0], words[1]);
    endian = 2;
  }
  words[0] = SwapBytes(words[0], endian);
  words[1] = SwapBytes(words[1], endian);
}

// The Full copies: a model of the unpacking, averaging, bias and packing.
struct FullCase {
  const char* name;
  uint32_t index;
  bool is_64bpp;
  uint32_t msaa_samples;  // log2
  uint32_t edram_format;
  uint32_t dest_format;
  uint32_t sample_select;
  int32_t bias;
  uint32_t endian;
  bool swap;
  bool three_d;
  uint32_t slice;
  bool float_dest;  // 32-bit floats (or 16-bit ones for the float formats)
};

inline float HalfToFloat(uint32_t h) {
  const uint32_t e = (h >> 10) & 31, m = h & 1023, sign = (h & 0x8000) << 16;
  if (e == 31) return std::bit_cast<float>(sign | 0x7F800000 | m << 13);
  if (e == 0) return std::bit_cast<float>(sign) + (h & 0x8000 ? -1.0f : 1.0f) * float(m) * (1.0f / 16777216.0f);
  return std::bit_cast<float>(sign | (e + 112) << 23 | m << 13);
}
// Exact for the halves the cases give (no rounding needed).
inline uint32_t FloatToHalf(float f) {
  const uint32_t b = std::bit_cast<uint32_t>(f), sign = (b >> 16) & 0x8000;
  if (std::isnan(f)) return sign | 0x7E00;
  const float a = std::fabs(f);
  if (a >= 65536.0f) return sign | 0x7C00;
  if (a < 1.0f / 16384.0f) return sign | uint32_t(a * 16777216.0f);
  const uint32_t e = ((b >> 23) & 255) - 112;
  return sign | e << 10 | ((b >> 13) & 1023);
}
inline float Decode7e3(uint32_t v) {
  const uint32_t e = (v >> 7) & 7, m = v & 127;
  if (!e) return float(m) * (1.0f / 512.0f);
  return std::bit_cast<float>((e + 124) << 23 | m << 16);
}
inline float DecodeSnorm16(uint32_t v) {
  return std::max(float(int16_t(v & 0xFFFF)) * (32.0f / 32767.0f), -1.0f);
}
inline uint32_t Unorm(float v, float maximum) {
  v = std::isnan(v) ? 0.0f : std::min(std::max(v, 0.0f), 1.0f);
  return uint32_t(v * maximum + 0.5f);
}

inline void UnpackSample(const FullCase& c, uint32_t w0, uint32_t w1, float out[4]) {
  const uint32_t f = c.edram_format;
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  if (c.index == 4 && c.swap) {
    if (c.is_64bpp) {
      w0 = w1;
    } else if (f <= 1) {
      w0 >>= 16;
    } else if (f == 2 || f == 3 || f == 10 || f == 12) {
      w0 >>= 20;
    }
  }
  if (f <= 1) {
    for (uint32_t i = 0; i < 4; ++i) out[i] = float((w0 >> (8 * i)) & 255) * (1.0f / 255.0f);
  } else if (f == 2 || f == 10) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = float((w0 >> (10 * i)) & 1023) * (1.0f / 1023.0f);
    out[3] = float(w0 >> 30) * (1.0f / 3.0f);
  } else if (f == 3 || f == 12) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = Decode7e3((w0 >> (10 * i)) & 1023);
    out[3] = float(w0 >> 30) * (1.0f / 3.0f);
  } else if (f == 4 || f == 5) {
    out[0] = DecodeSnorm16(w0);
    out[1] = DecodeSnorm16(w0 >> 16);
    if (f == 5) out[2] = DecodeSnorm16(w1), out[3] = DecodeSnorm16(w1 >> 16);
  } else if (f == 6 || f == 7) {
    out[0] = HalfToFloat(w0 & 0xFFFF);
    out[1] = HalfToFloat(w0 >> 16);
    if (f == 7) out[2] = HalfToFloat(w1 & 0xFFFF), out[3] = HalfToFloat(w1 >> 16);
  } else {
    out[0] = std::bit_cast<float>(w0);
    if (c.is_64bpp) out[1] = std::bit_cast<float>(w1);
  }
}

// The packed words of rectangle pixel (i, y), before the byte order.
inline void ModelFullPixel(const FullCase& c, uint32_t pitch_tiles, uint32_t base_tile, uint32_t i, uint32_t y,
                           uint32_t words[4], uint32_t sx = 1, uint32_t sy = 1, const EdramWords& edram = EdramWord) {
  const uint32_t s = c.sample_select;
  const uint32_t first = s < 4 ? s : (s == 5 ? 2 : 0), count = s < 4 ? 1 : (s >= 6 ? 4 : 2);
  float sum[4] = {};
  for (uint32_t j = first; j < first + count; ++j) {
    // A selection past the surface's samples (the core never gives one)
    // reads the next column below 4x, as the Full shaders do.
    const uint32_t px = 8 * sx + i + (c.msaa_samples == 2 ? 0 : (j >> 1) & 1);
    const uint32_t word = EdramSampleWord(c.is_64bpp, c.msaa_samples, false, pitch_tiles, base_tile, px, y, j, sx, sy);
    float v[4];
    UnpackSample(c, edram(word), edram((word + 1) % 2621440), v);
    for (uint32_t e = 0; e < 4; ++e) sum[e] += v[e];
  }
  const float factor = std::ldexp(1.0f, c.bias) * (count == 4 ? 0.25f : (count == 2 ? 0.5f : 1.0f));
  for (float& e : sum) e *= factor;
  if (c.swap && c.index != 4) std::swap(sum[0], sum[2]);
  const float* v = sum;
  const auto pack = [&](const float maxima[4], const uint32_t shifts[4]) {
    uint32_t r = 0;
    for (uint32_t e = 0; e < 4; ++e) r |= Unorm(v[e], maxima[e]) << shifts[e];
    return r;
  };
  words[0] = words[1] = words[2] = words[3] = 0;
  const uint32_t f = c.dest_format;
  switch (c.index) {
    case 4:
      words[0] = Unorm(v[0], 255.0f);
      break;
    case 5: {
      struct Row { uint32_t format; float maxima[4]; uint32_t shifts[4]; };
      static const Row rows[] = {{3, {31, 31, 31, 1}, {0, 5, 10, 15}},  {4, {31, 63, 31, 0}, {0, 5, 11, 0}},
                                 {5, {31, 31, 63, 0}, {0, 5, 10, 0}},   {10, {255, 255, 0, 0}, {0, 8, 0, 0}},
                                 {15, {15, 15, 15, 15}, {0, 4, 8, 12}}, {24, {65535, 0, 0, 0}, {0, 0, 0, 0}}};
      words[0] = FloatToHalf(v[0]);
      for (const Row& r : rows) if (r.format == f) words[0] = pack(r.maxima, r.shifts);
      break;
    }
    case 6: {
      const float m8[4] = {255, 255, 255, 255}, m10[4] = {1023, 1023, 1023, 3}, m11[4] = {2047, 2047, 1023, 0},
                  m11b[4] = {1023, 2047, 2047, 0}, m16[4] = {65535, 65535, 0, 0};
      const uint32_t s8[4] = {0, 8, 16, 24}, s10[4] = {0, 10, 20, 30}, s11[4] = {0, 11, 22, 0},
                     s11b[4] = {0, 10, 21, 0}, s16[4] = {0, 16, 0, 0};
      if (f == 6 || f == 14 || f == 50) words[0] = pack(m8, s8);
      else if (f == 7 || f == 54) words[0] = pack(m10, s10);
      else if (f == 16 || f == 55) words[0] = pack(m11, s11);
      else if (f == 17 || f == 56) words[0] = pack(m11b, s11b);
      else if (f == 25) words[0] = pack(m16, s16);
      else if (f == 31) words[0] = FloatToHalf(v[0]) | FloatToHalf(v[1]) << 16;
      else words[0] = std::bit_cast<uint32_t>(v[0]);
      break;
    }
    case 7:
      if (f == 26) {
        words[0] = Unorm(v[0], 65535) | Unorm(v[1], 65535) << 16;
        words[1] = Unorm(v[2], 65535) | Unorm(v[3], 65535) << 16;
      } else if (f == 32) {
        words[0] = FloatToHalf(v[0]) | FloatToHalf(v[1]) << 16;
        words[1] = FloatToHalf(v[2]) | FloatToHalf(v[3]) << 16;
      } else {
        words[0] = std::bit_cast<uint32_t>(v[0]);
        words[1] = std::bit_cast<uint32_t>(v[1]);
      }
      break;
    default:
      for (uint32_t e = 0; e < 4; ++e) words[e] = std::bit_cast<uint32_t>(v[e]);
      break;
  }
}

// The pixel's bytes in the destination's byte order.
inline std::vector<uint8_t> ModelFullBytes(const FullCase& c, const uint32_t words[4]) {
  const uint32_t bytes = 1u << (c.index - 4);
  uint32_t w[4] = {words[0], words[1], words[2], words[3]};
  uint32_t e = c.endian;
  if (c.index == 5) {
    if (e == 1) w[0] = ((w[0] & 0x00FF) << 8) | ((w[0] >> 8) & 0xFF);
  } else if (c.index >= 6) {
    if (c.index >= 7 && e == 4) std::swap(w[0], w[1]), std::swap(w[2], w[3]), e = 2;
    if (c.index == 8 && e == 5) std::swap(w[0], w[3]), std::swap(w[1], w[2]), e = 2;
    for (uint32_t& word : w) word = SwapBytes(word, e);
  }
  std::vector<uint8_t> out(bytes);
  std::memcpy(out.data(), w, bytes);
  return out;
}

// Floats match by value: any NaN for a NaN, and a zero where the model has
// a denormal (the GPU may flush them).
inline bool FloatWordsMatch(uint32_t got, uint32_t expected) {
  const float g = std::bit_cast<float>(got), x = std::bit_cast<float>(expected);
  if (std::isnan(x)) return std::isnan(g);
  if (std::fpclassify(x) == FP_SUBNORMAL || x == 0.0f) return g == 0.0f || got == expected;
  return got == expected;
}
inline bool HalfMatch(uint32_t got, uint32_t expected) {
  const bool got_nan = (got & 0x7C00) == 0x7C00 && (got & 0x3FF), expected_nan =
      (expected & 0x7C00) == 0x7C00 && (expected & 0x3FF);
  if (expected_nan) return got_nan;
  return got == expected || ((expected & 0x7FFF) == 0 && (got & 0x7FFF) == 0);
}

// Whether `got` holds a pixel's `expected` bytes: exactly, or for float
// destinations by value as FloatWordsMatch (HalfMatch for `halves`) says.
inline bool PixelBytesMatch(const uint8_t* got, const std::vector<uint8_t>& expected, bool float_dest, bool halves) {
  if (std::memcmp(got, expected.data(), expected.size()) == 0) return true;
  if (!float_dest) return false;
  const uint32_t size = halves ? 2 : 4;
  for (uint32_t o = 0; o < expected.size(); o += size) {
    uint32_t g = 0, e = 0;
    std::memcpy(&g, got + o, size);
    std::memcpy(&e, expected.data() + o, size);
    if (!(halves ? HalfMatch(g, e) : FloatWordsMatch(g, e))) return false;
  }
  return true;
}

// `count` bytes as hexadecimal digits, for failure messages.
inline std::string HexBytes(const uint8_t* bytes, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

}  // namespace qel::gpu::d3d12::resolve_model
