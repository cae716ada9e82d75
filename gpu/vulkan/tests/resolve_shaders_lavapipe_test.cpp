// The resolve copy and EDRAM clear shaders on lavapipe, against references
// computed here: EDRAM samples addressed tile by tile, decoded and encoded
// texel by texel, and placed with the core's tiled addressing.

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/core/formats.h"
#include "gpu/core/texture_layout.h"
#include "gpu/vulkan/builtin_shaders.h"
#include "gpu/vulkan/testing/storage_compute_rig.h"
#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {
namespace {

using xenos::ColorRenderTargetFormat;

// Runs the resolve, clear and host depth store shaders and compares whole buffers with results
// worked out on the CPU. For a copy, RunCopy fills the EDRAM with random words, finds each source
// sample through EdramWord, converts it with Decode and Encode or moves its raw bits, applies
// SwapTexel and places it at its tiled offset. It then packs the same parameters into push
// constants and dispatches the shader. Destinations start as kFill, so stray writes show up as
// well as wrong ones. The push constant layouts here must match those the shaders unpack.
constexpr uint32_t kEdramWords = 2048 * 1280;

// Samples are addressed in tiles of 80 x 16 32-bit or 40 x 16 64-bit samples;
// depth tiles keep their two halves exchanged.
uint32_t EdramWord(uint32_t x, uint32_t y, uint32_t base, uint32_t pitch, bool bpp64, bool depth, uint32_t kx = 1,
                   uint32_t ky = 1) {
  // The scale factors widen the tile itself. A 64-bit tile has half the columns but two words per
  // sample, so both kinds take 1280 words: 80 * 16 or 40 * 16 * 2.
  const uint32_t tw = (bpp64 ? 40 : 80) * kx;
  const uint32_t th = 16 * ky;
  uint32_t ix = x % tw;
  // For an unscaled 32-bit tile, column 0 moves to 40 and column 40 to 0.
  if (depth) ix = (ix + tw / 2) % tw;
  const uint32_t tile = base + (y / th) * pitch + x / tw;
  // With base 3, pitch 4 and the 32-bit colour sample at 8, 8 this is 3 * 1280 + 8 * 80 + 8 =
  // 4488. The modulo wraps tiles past the end to the start of the EDRAM. A 64-bit sample gets the
  // index of its low word, which is even, so the high word at index + 1 is still inside the
  // buffer.
  return (tile * 1280 * kx * ky + ((y % th) * tw + ix) * (bpp64 ? 2 : 1)) % (kEdramWords * kx * ky);
}

float Half(uint32_t bits) { return float(std::bit_cast<_Float16>(uint16_t(bits))); }
uint32_t HalfBits(float value) { return std::bit_cast<uint16_t>(_Float16(value)); }
// Full scale is 32, not 1: 1024 decodes to about 1.00003. The cast to int16_t drops the upper
// half, so callers may pass a whole word.
float Snorm16(uint32_t bits) { return std::max(float(int16_t(bits)) * (32.0f / 32767.0f), -1.0f); }
// Clamps first, so negative values encode as 0, then rounds halves up: 0.5 at 255 is 127.5 + 0.5 =
// 128.
uint32_t Unorm(float v, float max_value) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * max_value + 0.5f); }

// Channels a format lacks stay 0, alpha included, and are encoded as 0 when the destination has
// them.
struct Rgba {
  float c[4] = {};
};

// hi matters for the two-word formats only; for the others callers may pass 0 or whatever word
// follows.
Rgba Decode(ColorRenderTargetFormat format, uint32_t lo, uint32_t hi) {
  Rgba r;
  switch (format) {
    case ColorRenderTargetFormat::k_8_8_8_8:
    // Gamma is decoded like plain 8_8_8_8 with no curve, so the copy is expected to carry the
    // stored values over unchanged.
    case ColorRenderTargetFormat::k_8_8_8_8_GAMMA:
      for (int i = 0; i < 4; ++i) r.c[i] = float((lo >> (8 * i)) & 0xFF) / 255.0f;
      break;
    case ColorRenderTargetFormat::k_2_10_10_10:
    case ColorRenderTargetFormat::k_2_10_10_10_AS_10_10_10_10:
      for (int i = 0; i < 3; ++i) r.c[i] = float((lo >> (10 * i)) & 0x3FF) / 1023.0f;
      r.c[3] = float(lo >> 30) / 3.0f;
      break;
    case ColorRenderTargetFormat::k_2_10_10_10_FLOAT:
    case ColorRenderTargetFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      // The shifted word isn't masked as in the case above, so this counts on Decode7e3 looking at
      // the low ten bits alone.
      for (int i = 0; i < 3; ++i) r.c[i] = xenos::Decode7e3(lo >> (10 * i));
      r.c[3] = float(lo >> 30) / 3.0f;
      break;
    case ColorRenderTargetFormat::k_16_16:
      r.c[0] = Snorm16(lo);
      r.c[1] = Snorm16(lo >> 16);
      break;
    case ColorRenderTargetFormat::k_16_16_FLOAT:
      r.c[0] = Half(lo & 0xFFFF);
      r.c[1] = Half(lo >> 16);
      break;
    case ColorRenderTargetFormat::k_16_16_16_16:
      r = {{Snorm16(lo), Snorm16(lo >> 16), Snorm16(hi), Snorm16(hi >> 16)}};
      break;
    case ColorRenderTargetFormat::k_16_16_16_16_FLOAT:
      r = {{Half(lo & 0xFFFF), Half(lo >> 16), Half(hi & 0xFFFF), Half(hi >> 16)}};
      break;
    case ColorRenderTargetFormat::k_32_32_FLOAT:
      r.c[0] = std::bit_cast<float>(lo);
      r.c[1] = std::bit_cast<float>(hi);
      break;
    default:
      r.c[0] = std::bit_cast<float>(lo);
      break;
  }
  return r;
}

// The encoded texel as little-endian words (one word for 8 and 16 bits).
std::vector<uint32_t> Encode(uint32_t texel_bytes, uint32_t format, const Rgba& v) {
  const float* c = v.c;
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  switch (texel_bytes) {
    case 1:
      return {Unorm(c[0], 255)};
    case 2:
      switch (format) {
        // Packs from the low bit up, red first. The single alpha bit becomes 1 from 0.5 upwards.
        case 3:
          return {Unorm(c[0], 31) | Unorm(c[1], 31) << 5 | Unorm(c[2], 31) << 10 | Unorm(c[3], 1) << 15};
        case 4:
          return {Unorm(c[0], 31) | Unorm(c[1], 63) << 5 | Unorm(c[2], 31) << 11};
        case 5:
          return {Unorm(c[0], 31) | Unorm(c[1], 31) << 5 | Unorm(c[2], 63) << 10};
        case 10:
          return {Unorm(c[0], 255) | Unorm(c[1], 255) << 8};
        case 15:
          return {Unorm(c[0], 15) | Unorm(c[1], 15) << 4 | Unorm(c[2], 15) << 8 | Unorm(c[3], 15) << 12};
        case 24:
          return {Unorm(c[0], 65535)};
        // Reached by format 30 in the case table, a single half float. The defaults of the larger
        // sizes likewise take the raw 32-bit float formats, such as 36 and 37.
        default:
          return {HalfBits(c[0])};
      }
    case 4:
      switch (format) {
        case 6:
        case 14:
        case 50:
          return {Unorm(c[0], 255) | Unorm(c[1], 255) << 8 | Unorm(c[2], 255) << 16 | Unorm(c[3], 255) << 24};
        case 7:
        case 54:
          return {Unorm(c[0], 1023) | Unorm(c[1], 1023) << 10 | Unorm(c[2], 1023) << 20 | Unorm(c[3], 3) << 30};
        case 16:
        case 55:
          return {Unorm(c[0], 2047) | Unorm(c[1], 2047) << 11 | Unorm(c[2], 1023) << 22};
        case 17:
        case 56:
          return {Unorm(c[0], 1023) | Unorm(c[1], 2047) << 10 | Unorm(c[2], 2047) << 21};
        case 25:
          return {Unorm(c[0], 65535) | Unorm(c[1], 65535) << 16};
        case 31:
          return {HalfBits(c[0]) | HalfBits(c[1]) << 16};
        default:
          return {bits(c[0])};
      }
    case 8:
      switch (format) {
        case 26:
          return {Unorm(c[0], 65535) | Unorm(c[1], 65535) << 16, Unorm(c[2], 65535) | Unorm(c[3], 65535) << 16};
        case 32:
          return {HalfBits(c[0]) | HalfBits(c[1]) << 16, HalfBits(c[2]) | HalfBits(c[3]) << 16};
        default:
          return {bits(c[0]), bits(c[1])};
      }
    default:
      return {bits(c[0]), bits(c[1]), bits(c[2]), bits(c[3])};
  }
}

// For 0x11223344, mode 1 gives 0x22114433, mode 2 gives 0x44332211 and mode 3 gives 0x33441122.
uint32_t SwapWord(uint32_t v, uint32_t mode) {
  switch (mode) {
    case 1:
      return ((v & 0x00FF00FF) << 8) | ((v >> 8) & 0x00FF00FF);
    case 2:
      return std::byteswap(v);
    case 3:
      return (v << 16) | (v >> 16);
    default:
      return v;
  }
}

// Endian swaps of whole texels: 4 and 5 reorder the words of 64- and 128-bit
// texels first, then swap bytes as 2.
void SwapTexel(std::vector<uint32_t>& words, uint32_t endian, uint32_t texel_bytes, bool full) {
  // Single bytes have nothing to swap. In the converting shaders a 16-bit texel reacts to endian 1
  // alone, which the 6_5_5 case checks by asking for endian 2 and expecting no change.
  if (texel_bytes == 1 || (texel_bytes == 2 && full && endian != 1)) return;
  uint32_t mode = endian;
  if (endian >= 4) {
    // Exchanging the words and then swapping the bytes in each reverses all 8 bytes. For 16 bytes,
    // endian 4 reverses each 8-byte half and endian 5 the whole texel.
    if (texel_bytes == 8 && endian == 4) std::swap(words[0], words[1]);
    if (texel_bytes == 16 && endian == 4) {
      std::swap(words[0], words[1]);
      std::swap(words[2], words[3]);
    }
    if (texel_bytes == 16 && endian == 5) std::reverse(words.begin(), words.end());
    // Texels under 8 bytes are left as they are for endian 4 and 5.
    mode = texel_bytes >= 8 ? 2 : 0;
  }
  for (uint32_t& w : words) w = SwapWord(w, mode);
}

// Rows fill this by position, and the defaulted members at the end let a row stop after the last
// value it cares about. A new member therefore belongs at the end, or the existing rows shift.
struct CopyCase {
  const char* name;
  // Index into kTexelBytes and kRun as well as the shader choice. 0 to 3 move raw bits, with 2 and
  // 3 for 64-bit samples; 4 to 8 decode and encode, for texels of 1 to 16 bytes.
  uint32_t shader;
  ColorRenderTargetFormat source;
  bool depth;
  uint32_t msaa;  // 0, 1, 2
  uint32_t dest_format;
  uint32_t endian = 0;
  bool swap = false;
  // Power of two applied to the decoded value, so 1 doubles it. The reference for the raw shaders
  // ignores it.
  int bias = 0;
  // 0 to 3 take that one sample. In the converting shaders from 5 up, 4 and 5 average two samples
  // and 6 and 7 average four.
  uint32_t select = 0;
  bool is_3d = false;
  uint32_t slice = 0;
};

// Bytes per destination texel, by shader index.
constexpr uint32_t kTexelBytes[] = {4, 4, 8, 8, 1, 2, 4, 8, 16};
// Texels across that one invocation handles, by shader index; used to size the dispatch.
constexpr uint32_t kRun[] = {8, 8, 4, 4, 8, 4, 4, 4, 2};
constexpr uint32_t kWidth = 16, kHeight = 16;
// The source origin is in units of 8 pixels, so the copy starts at pixel 8, 8 and its 16 rows
// reach past the first 16-row tile at 1x.
constexpr uint32_t kEdramBase = 3, kEdramPitch = 4, kSrcX8 = 1, kSrcY8 = 1;
constexpr uint32_t kDestPitch = 64, kDestHeight = 64, kDestDepth = 8, kDestX8 = 1, kDestY8 = 2;

// Formats with two EDRAM words per sample. RunCopy asks this for the converting shaders; the raw
// ones have the size fixed by their index.
bool Is64(ColorRenderTargetFormat f) {
  return f == ColorRenderTargetFormat::k_16_16_16_16 || f == ColorRenderTargetFormat::k_16_16_16_16_FLOAT ||
         f == ColorRenderTargetFormat::k_32_32_FLOAT;
}

// EDRAM words whose decoded values stay away from rounding ties.
uint32_t RandomWord(ColorRenderTargetFormat f, std::mt19937& random) {
  switch (f) {
    case ColorRenderTargetFormat::k_16_16:
    case ColorRenderTargetFormat::k_16_16_16_16: {
      // Within 300 the decoded size stays below 0.3, since 300 * 32 / 32767 is about 0.293. The
      // casts to uint16_t keep the sign bits of a negative low half out of the high half.
      std::uniform_int_distribution<int> d(-300, 300);
      return uint16_t(d(random)) | uint32_t(uint16_t(d(random))) << 16;
    }
    case ColorRenderTargetFormat::k_16_16_FLOAT:
    case ColorRenderTargetFormat::k_16_16_16_16_FLOAT:
    case ColorRenderTargetFormat::k_32_FLOAT:
    case ColorRenderTargetFormat::k_32_32_FLOAT: {
      // Small multiples of 1/8: exact in halves, in sums and in the averages.
      std::uniform_int_distribution<int> d(-64, 64);
      if (f == ColorRenderTargetFormat::k_32_FLOAT || f == ColorRenderTargetFormat::k_32_32_FLOAT) {
        return std::bit_cast<uint32_t>(float(d(random)) / 8.0f);
      }
      return HalfBits(float(d(random)) / 8.0f) | HalfBits(float(d(random)) / 8.0f) << 16;
    }
    default:
      return uint32_t(random());
  }
}

struct CopyRun {
  std::vector<uint32_t> actual;
  std::vector<uint32_t> expected;
  std::string error;
  bool ok = false;
};

// Marks destination bytes that nothing wrote. The bounds test also finds the written span by
// looking for it.
constexpr uint32_t kFill = 0xCDCDCDCD;

// Works out the expected destination and runs the shader on the same EDRAM contents. A nonzero
// bound_bytes limits the bound range of the destination, and the reference then drops the stores
// that don't fit.
CopyRun RunCopy(const VulkanLogicalDevice& device, const CopyCase& c, uint32_t bound_bytes = 0) {
  CopyRun run;
  // Seeded from the case, so a failure repeats and a second run with a bound reads the same EDRAM
  // as the first.
  std::mt19937 random(c.shader * 131 + c.endian * 7 + c.select);
  const bool b64 = c.shader == 2 || c.shader == 3 || (c.shader >= 4 && Is64(c.source));
  const bool fast = c.shader < 4;
  const uint32_t bytes = kTexelBytes[c.shader];
  // Log2 of the texel size, the form the tiled offset functions take: 4 bytes give 2.
  const uint32_t b = uint32_t(std::countr_zero(bytes));
  std::vector<uint32_t> edram(kEdramWords);
  for (uint32_t& w : edram) w = RandomWord(c.source, random);
  const uint32_t dest_size = kDestPitch * kDestHeight * (c.is_3d ? kDestDepth : 1) * bytes;
  std::vector<uint32_t> dest(dest_size / 4, kFill);
  run.expected = dest;
  auto* expected_bytes = reinterpret_cast<uint8_t*>(run.expected.data());

  // 2x doubles the rows alone, 4x both directions.
  const uint32_t sx = c.msaa == 2, sy = c.msaa != 0;
  // The sample to start from: select 5 starts at sample 2, the right-hand column, while 4, 6 and 7
  // start at sample 0.
  const uint32_t sample = c.select <= 3 ? c.select : (c.select == 5 ? 2 : 0);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // Bit 1 of the sample is its column and bit 0 its row. At 4x, pixel 0, 0 of the copy with
      // sample 3 reads sample position (0 + 8) * 2 + 1 = 17 in both directions.
      const uint32_t px = ((x + 8 * kSrcX8) << sx) + ((sample >> 1) & 1);
      const uint32_t py = ((y + 8 * kSrcY8) << sy) + (sample & 1);
      const uint32_t word = EdramWord(px, py, kEdramBase, kEdramPitch, b64, c.depth && c.shader <= 1);
      std::vector<uint32_t> texel;
      if (fast) {
        uint32_t lo = edram[word], hi = b64 ? edram[word + 1] : 0;
        // Red and blue trade places in the raw bits, following the layout of the source format:
        // 0x11223344 becomes 0x11443322 for 8_8_8_8. The 10-bit mask keeps green and the two alpha
        // bits, and in the 64-bit formats red and blue are the low halves of the two words.
        if (c.swap) {
          const uint32_t f = uint32_t(c.source);
          if (f <= 1) lo = (lo & 0xFF00FF00) | ((lo >> 16) & 0xFF) | ((lo & 0xFF) << 16);
          if (f == 2 || f == 3 || f == 10 || f == 12) lo = (lo & 0xC00FFC00) | ((lo >> 20) & 0x3FF) | ((lo & 0x3FF) << 20);
          if (f == 5 || f == 7) {
            const uint32_t t = lo & 0xFFFF;
            lo = (lo & 0xFFFF0000) | (hi & 0xFFFF);
            hi = (hi & 0xFFFF0000) | t;
          }
        }
        texel = b64 ? std::vector<uint32_t>{lo, hi} : std::vector<uint32_t>{lo};
      } else if (c.shader == 4) {
        Rgba v = Decode(c.source, edram[word], b64 ? edram[word + 1] : 0);
        // One channel is stored, blue instead of red when swapping. The 16_16 formats have no
        // blue, so they keep red.
        float channel = c.swap ? v.c[2] : v.c[0];
        if (c.source == ColorRenderTargetFormat::k_16_16 || c.source == ColorRenderTargetFormat::k_16_16_FLOAT) {
          channel = v.c[0];
        }
        texel = {Unorm(channel * std::ldexp(1.0f, c.bias), 255)};
      } else {
        // The averages step to neighbouring words directly, so the index is wrapped here instead
        // of in EdramWord.
        auto decode = [&](uint32_t w) { return Decode(c.source, edram[w % kEdramWords], edram[(w + 1) % kEdramWords]); };
        Rgba v = decode(word);
        // Words to the sample on the right. The sample below is 80 words on for both sizes, as a
        // tile row is 80 * 1 or 40 * 2 words.
        const uint32_t column = b64 ? 2 : 1;
        if (c.select >= 6) {
          const Rgba r = decode(word + 80), d = decode(word + column), rd = decode(word + 80 + column);
          for (int i = 0; i < 4; ++i) v.c[i] = (v.c[i] + r.c[i] + d.c[i] + rd.c[i]) * 0.25f;
        } else if (c.select >= 4) {
          const Rgba r = decode(word + 80);
          for (int i = 0; i < 4; ++i) v.c[i] = (v.c[i] + r.c[i]) * 0.5f;
        }
        // The order matters: average, scale, exchange red and blue, and then encode, where
        // clamping and rounding happen.
        for (float& f : v.c) f *= std::ldexp(1.0f, c.bias);
        if (c.swap) std::swap(v.c[0], v.c[2]);
        texel = Encode(bytes, c.dest_format, v);
      }
      // Swapping comes after encoding since it works on the finished texel.
      SwapTexel(texel, c.endian, bytes, !fast);
      const uint32_t dx = x + 8 * kDestX8, dy = y + 8 * kDestY8;
      const uint32_t offset = c.is_3d ? xenos::TiledOffset3D(dx, dy, c.slice, kDestPitch, kDestHeight, b)
                                      : xenos::TiledOffset2D(dx, dy, kDestPitch, b);
      // Stores go in whole pieces: one that would leave the range is dropped.
      const uint32_t piece = (c.shader == 4 || c.shader == 5) ? 8 : 16;
      if (bound_bytes && (offset & ~(piece - 1)) + piece > bound_bytes) continue;
      std::memcpy(expected_bytes + offset, texel.data(), bytes);
    }
  }

  // The base starts at bit 13 and the format at bit 24, leaving 11 bits, just enough for the last
  // tile, 2047.
  const uint32_t w0 = kEdramPitch | c.msaa << 10 | uint32_t(c.depth) << 12 | kEdramBase << 13 |
                      uint32_t(c.source) << 24 | uint32_t(b64) << 28;
  // The row origin has a single bit, with the width starting at bit 5, so kSrcY8 can't go above 1.
  const uint32_t w1 = kSrcX8 | kSrcY8 << 4 | (kWidth / 8) << 5;
  // The slice has three bits, matching kDestDepth of 8, and the bias is cut to six bits of two's
  // complement so a negative one doesn't spill into the swap flag.
  const uint32_t w2 = c.endian | uint32_t(c.is_3d) << 3 | c.slice << 4 | c.dest_format << 7 |
                      (uint32_t(c.bias) & 0x3F) << 16 | uint32_t(c.swap) << 24;
  const uint32_t w3 = (kDestPitch / 32) | (kDestHeight / 32) << 10 | kDestX8 << 20 | kDestY8 << 24 | c.select << 28;
  const uint32_t push[] = {w0, w1, w2, w3, 0};
  // edram and dest are moved from here on. The second value of a buffer is its bound size, with 0
  // for the whole buffer.
  std::vector<testing::StorageBufferContents> buffers = {{std::move(edram), 0}, {std::move(dest), bound_bytes}};
  // A group spans 8 invocations across and 8 rows down. A width of 16 gives one group across for
  // each shader: 16 / 8 = 2 or 16 / 2 = 8 invocations, both rounded up to one group.
  const uint32_t groups_x = (kWidth / kRun[c.shader] + 7) / 8;
  run.ok = testing::RunStorageCompute(device, builtin_shaders::ResolveCopyCs(c.shader, false), buffers, push,
                                      groups_x, kHeight / 8, &run.error);
  // The run leaves the buffer contents in the same vector, so this picks up what the shader wrote.
  run.actual = std::move(buffers[1].words);
  return run;
}

// Without a device the tests return early and count as passed, so a pass on such a machine says
// nothing about the shaders.
class ResolveShadersLavapipeTest : public testing::LavapipeTest {};

TEST_F(ResolveShadersLavapipeTest, CopiesMatchTheReferenceEncoder) {
  if (!device_) return;
  using F = ColorRenderTargetFormat;
  const CopyCase cases[] = {
      {"fast 32bpp 1x", 0, F::k_8_8_8_8, false, 0, 6},
      {"fast 32bpp endian 1", 0, F::k_8_8_8_8, false, 0, 6, 1},
      {"fast 32bpp endian 2", 0, F::k_8_8_8_8, false, 0, 6, 2},
      {"fast 32bpp endian 3", 0, F::k_8_8_8_8, false, 0, 6, 3},
      {"fast 32bpp red/blue", 0, F::k_8_8_8_8, false, 0, 6, 0, true},
      {"fast 32bpp 10-bit red/blue", 0, F::k_2_10_10_10, false, 0, 7, 0, true},
      {"fast 32bpp 2x sample 1", 0, F::k_8_8_8_8, false, 1, 6, 0, false, 0, 1},
      {"fast 32bpp depth k_24_8", 0, F::k_8_8_8_8, true, 0, 22},
      {"fast 32bpp depth 2x k_24_8_FLOAT", 0, F::k_8_8_8_8, true, 1, 23, 2},
      {"fast 32bpp 4x sample 3", 1, F::k_8_8_8_8, false, 2, 6, 0, false, 0, 3},
      {"fast 32bpp 4x select 5", 1, F::k_8_8_8_8, false, 2, 6, 0, false, 0, 5},
      {"fast 64bpp", 2, F::k_16_16_16_16, false, 0, 26, 0, true},
      {"fast 64bpp endian 4", 2, F::k_32_32_FLOAT, false, 0, 37, 4},
      {"fast 64bpp 4x sample 2", 3, F::k_16_16_16_16_FLOAT, false, 2, 32, 2, false, 0, 2},
      {"full 8bpp", 4, F::k_8_8_8_8, false, 0, 2},
      {"full 8bpp blue", 4, F::k_2_10_10_10, false, 0, 2, 0, true},
      {"full 8bpp 64bpp blue", 4, F::k_16_16_16_16_FLOAT, false, 0, 2, 0, true},
      {"full 16bpp 1_5_5_5", 5, F::k_8_8_8_8, false, 0, 3},
      {"full 16bpp 5_6_5 endian 1", 5, F::k_8_8_8_8, false, 0, 4, 1},
      {"full 16bpp 6_5_5 endian 2 ignored", 5, F::k_2_10_10_10, false, 0, 5, 2},
      {"full 16bpp 8_8", 5, F::k_8_8_8_8, false, 0, 10},
      {"full 16bpp 4_4_4_4", 5, F::k_8_8_8_8, false, 0, 15},
      {"full 16bpp 16", 5, F::k_16_16, false, 0, 24},
      {"full 16bpp 16_FLOAT", 5, F::k_16_16_FLOAT, false, 0, 30},
      {"full 32bpp 8_8_8_8 bias 1", 6, F::k_8_8_8_8, false, 0, 6, 0, false, 1},
      {"full 32bpp 8_8_8_8 bias 2 swap", 6, F::k_8_8_8_8_GAMMA, false, 0, 6, 2, true, 2},
      {"full 32bpp 2_10_10_10 from float", 6, F::k_2_10_10_10_FLOAT, false, 0, 7},
      {"full 32bpp 10_11_11", 6, F::k_2_10_10_10, false, 0, 16, 3},
      {"full 32bpp 11_11_10", 6, F::k_2_10_10_10_AS_10_10_10_10, false, 0, 17},
      {"full 32bpp 16_16", 6, F::k_16_16, false, 0, 25},
      {"full 32bpp 16_16_FLOAT", 6, F::k_16_16_FLOAT, false, 0, 31, 1},
      {"full 32bpp 32_FLOAT select 4", 6, F::k_32_FLOAT, false, 1, 36, 0, false, 0, 4},
      {"full 32bpp 32_FLOAT 4x select 6", 6, F::k_32_FLOAT, false, 2, 36, 0, false, 0, 6},
      {"full 64bpp 16_16_16_16", 7, F::k_16_16_16_16, false, 0, 26, 4},
      {"full 64bpp 16_16_16_16_FLOAT", 7, F::k_16_16_16_16_FLOAT, false, 0, 32, 0, true},
      {"full 64bpp 32_32_FLOAT 4x select 7", 7, F::k_32_32_FLOAT, false, 2, 37, 0, false, 0, 7},
      {"full 128bpp", 8, F::k_32_32_FLOAT, false, 0, 38, 5},
      {"full 128bpp endian 4", 8, F::k_32_FLOAT, false, 0, 38, 4},
      {"full 32bpp 3D slice 5", 6, F::k_8_8_8_8, false, 0, 6, 0, false, 0, 0, true, 5},
      {"fast 32bpp 3D slice 2", 0, F::k_8_8_8_8, false, 0, 6, 2, false, 0, 0, true, 2},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CopyRun run = RunCopy(*device_, c);
    ASSERT_TRUE(run.ok) << run.error;
    size_t mismatches = 0;
    for (size_t i = 0; i < run.expected.size(); ++i) {
      // Counts the differences but prints the first four only; the counter moves just for words
      // that differ.
      if (run.actual[i] != run.expected[i] && mismatches++ < 4) {
        ADD_FAILURE() << "word " << i << ": 0x" << std::hex << run.actual[i] << " expected 0x" << run.expected[i];
      }
    }
    EXPECT_EQ(mismatches, 0u);
  }
  // Checked once after the loop, so a message here may come from any of the cases.
  EXPECT_TRUE(log_.DebugMessages().empty());
}

TEST_F(ResolveShadersLavapipeTest, StoresOutsideTheBoundRangeAreDropped) {
  if (!device_) return;
  // One case for each store size, 16 bytes for shader 6 and 8 bytes for shader 4.
  for (const CopyCase& c : {CopyCase{"full 32bpp", 6, ColorRenderTargetFormat::k_8_8_8_8, false, 0, 6},
                            CopyCase{"full 8bpp", 4, ColorRenderTargetFormat::k_8_8_8_8, false, 0, 2}}) {
    SCOPED_TRACE(c.name);
    // The bound range ends halfway through the written bytes, inside a store.
    const CopyRun whole = RunCopy(*device_, c);
    ASSERT_TRUE(whole.ok) << whole.error;
    // Narrows down to the written words: last ends one past the final one and first at the
    // earliest.
    size_t last = whole.expected.size();
    while (last > 0 && whole.expected[last - 1] == kFill) --last;
    size_t first = 0;
    while (first < last && whole.expected[first] == kFill) ++first;
    // The middle word index times 4, rounded down to 16 and moved 4 bytes into a store. With words
    // 1000 to 2000 written that is 6000, then 6004, so a store at 6000 crosses the bound whether
    // it has 8 or 16 bytes.
    const uint32_t bound = (uint32_t((first + last) * 2) & ~15u) + 4;
    const CopyRun run = RunCopy(*device_, c, bound);
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.actual, run.expected);
    // Something below the bound was written, nothing in or after the store
    // that crosses it.
    const uint32_t kept = (bound & ~15u) / 4;
    // Guards against passing because the shader wrote nothing at all.
    EXPECT_NE(std::vector<uint32_t>(run.actual.begin(), run.actual.begin() + kept),
              std::vector<uint32_t>(kept, kFill));
    EXPECT_EQ(std::vector<uint32_t>(run.actual.begin() + kept, run.actual.end()),
              std::vector<uint32_t>(run.actual.size() - kept, kFill));
  }
}

TEST_F(ResolveShadersLavapipeTest, ClearsFillTheRectangleOnly) {
  if (!device_) return;
  struct ClearCase {
    const char* name;
    bool bpp64;
    bool depth;
    uint32_t msaa;
  };
  for (const ClearCase& c : {ClearCase{"32bpp colour", false, false, 0}, ClearCase{"32bpp depth 4x", false, true, 2},
                             ClearCase{"64bpp 2x", true, false, 1}}) {
    SCOPED_TRACE(c.name);
    const uint32_t base = 2047, pitch = 3;  // the rectangle wraps past the last tile
    // As in RunCopy, the loops below run over samples, so the rectangle and its origin are both
    // shifted.
    const uint32_t sx = c.msaa == 2, sy = c.msaa != 0;
    std::vector<uint32_t> expected(kEdramWords, 0);
    for (uint32_t y = 0; y < (kHeight << sy); ++y) {
      for (uint32_t x = 0; x < (kWidth << sx); ++x) {
        const uint32_t word =
            EdramWord(x + ((8 * kSrcX8) << sx), y + ((8 * kSrcY8) << sy), base, pitch, c.bpp64, c.depth);
        expected[word] = 0x11223344;
        // The second clear value is expected for 64-bit samples alone; for 32-bit ones the
        // neighbouring word is another sample.
        if (c.bpp64) expected[word + 1] = 0x55667788;
      }
    }
    // The two clear values come first, followed by words laid out like the copy's first two.
    // Format and sample size are left out because the shader is picked by size.
    const uint32_t push[] = {0x11223344, 0x55667788,
                             pitch | c.msaa << 10 | uint32_t(c.depth) << 12 | base << 13,
                             kSrcX8 | kSrcY8 << 4 | (kWidth / 8) << 5};
    std::vector<testing::StorageBufferContents> buffers = {{std::vector<uint32_t>(kEdramWords, 0), 0}};
    std::string error;
    ASSERT_TRUE(testing::RunStorageCompute(*device_, builtin_shaders::EdramClearCs(c.bpp64, false), buffers, push,
                                           (((kWidth / 8) << sx) + 7) / 8, (kHeight / 8) << sy, &error))
        << error;
    // Compares the entire EDRAM, so a word changed outside the rectangle fails as well.
    EXPECT_TRUE(buffers[0].words == expected);
  }
  EXPECT_TRUE(log_.DebugMessages().empty());
}

// Scale 2 x 2: each guest unit of 16 bytes lands at 4 times its guest offset
// as four host units, by host column group and then host row.
TEST_F(ResolveShadersLavapipeTest, ScaledCopyWritesTheScaledLayout) {
  if (!device_) return;
  const uint32_t kx = 2, ky = 2, base = 5, pitch = 2;
  std::mt19937 random(7);
  std::vector<uint32_t> edram(kEdramWords * kx * ky);
  for (uint32_t& w : edram) w = random();
  const uint32_t dest_bytes = kDestPitch * kDestHeight * 4 * kx * ky;
  std::vector<uint32_t> expected(dest_bytes / 4, kFill);
  for (uint32_t y = 0; y < kHeight * ky; ++y) {
    for (uint32_t x = 0; x < kWidth * kx; ++x) {
      // Origins are given in guest pixels and multiplied by the scale, as the loops run over host
      // pixels.
      const uint32_t word = EdramWord(x + 8 * kSrcX8 * kx, y + 8 * kSrcY8 * ky, base, pitch, false, false, kx, ky);
      const uint32_t hx = x + 8 * kDestX8 * kx, hy = y + 8 * kDestY8 * ky;
      // Four host pixels of 4 bytes make one 16-byte unit; kx neighbouring units across and ky
      // rows share a guest unit.
      const uint32_t q = hx / 4;
      const uint32_t guest = xenos::TiledOffset2D((q / kx) * 4, hy / ky, kDestPitch, 2);
      // For host pixel 22, 33 the unit is 5, so the guest pixel is 8, 16 and the column within the
      // guest unit is 1. The address is the guest offset * 4 + ((1 * 2 + 1) * 4 + 2) * 4, or 56
      // bytes into the scaled block.
      const uint32_t address = guest * kx * ky + (((q % kx) * ky + hy % ky) * 4 + hx % 4) * 4;
      expected[address / 4] = edram[word];
    }
  }
  // The scale factors sit in the second word at bits 16 and 19, which the unscaled copies leave at
  // 0.
  const uint32_t push[] = {pitch | base << 13, kSrcX8 | kSrcY8 << 4 | (kWidth / 8) << 5 | kx << 16 | ky << 19, 6 << 7,
                           (kDestPitch / 32) | (kDestHeight / 32) << 10 | kDestX8 << 20 | kDestY8 << 24};
  std::vector<testing::StorageBufferContents> buffers = {{std::move(edram), 0},
                                                         {std::vector<uint32_t>(dest_bytes / 4, kFill), 0}};
  std::string error;
  ASSERT_TRUE(testing::RunStorageCompute(*device_, builtin_shaders::ResolveCopyCs(0, true), buffers, push,
                                         (kWidth * kx / 8 + 7) / 8, kHeight * ky / 8, &error))
      << error;
  EXPECT_TRUE(buffers[1].words == expected);
  EXPECT_TRUE(log_.DebugMessages().empty());
}


// A 1x depth target of 2 x 1 tiles (pitch 2) with distinct depths: the store
// leaves each sample's float bits at its slot, tile 0 being the target's first.
TEST_F(ResolveShadersLavapipeTest, HostDepthStoreWritesSampleSlots) {
  if (!device_) return;
  const DeviceFunctions& f = device_->functions;
  const VkDevice d = device_->device;
  testing::Cleanup cleanup;
  // Two tiles of 80 x 16 samples side by side.
  constexpr uint32_t kTargetWidth = 160, kTargetHeight = 16;
  auto image_info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  image_info.imageType = VK_IMAGE_TYPE_2D;
  image_info.format = VK_FORMAT_D32_SFLOAT;
  image_info.extent = {kTargetWidth, kTargetHeight, 1};
  image_info.mipLevels = 1;
  image_info.arrayLayers = 1;
  image_info.samples = VK_SAMPLE_COUNT_1_BIT;
  image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
  image_info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  auto image = CreateImageWithMemory(*device_, image_info, MemoryPurpose::kDeviceLocal);
  ASSERT_TRUE(image);
  cleanup.Add([&] {
    f.vkDestroyImage(d, image->object, nullptr);
    f.vkFreeMemory(d, image->memory, nullptr);
  });
  auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view_info.image = image->object;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = VK_FORMAT_D32_SFLOAT;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  ASSERT_EQ(f.vkCreateImageView(d, &view_info, nullptr, &view), VK_SUCCESS);
  cleanup.Add([&] { f.vkDestroyImageView(d, view, nullptr); });

  std::vector<float> depths(kTargetWidth * kTargetHeight);
  // Gives i + 1 over 2561, distinct values strictly between 0 and 1, so a sample stored in the
  // wrong slot can't match by chance.
  for (uint32_t i = 0; i < depths.size(); ++i) depths[i] = float(i + 1) / float(depths.size() + 1);
  auto upload = CreateBufferWithMemory(*device_, depths.size() * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                       MemoryPurpose::kUpload);
  ASSERT_TRUE(upload);
  cleanup.Add([&] {
    f.vkDestroyBuffer(d, upload->object, nullptr);
    f.vkFreeMemory(d, upload->memory, nullptr);
  });
  void* mapped = nullptr;
  ASSERT_EQ(f.vkMapMemory(d, upload->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
  std::memcpy(mapped, depths.data(), depths.size() * 4);
  // Needed where the memory isn't host coherent, and done before unmapping because a flushed range
  // has to be mapped.
  FlushMappedRange(*device_, upload->memory, upload->memory_type, 0, upload->allocation_size, VK_WHOLE_SIZE);
  f.vkUnmapMemory(d, upload->memory);
  // Readback memory lets the test fill the buffer and read the result through a mapping, with no
  // copy commands.
  auto edram = CreateBufferWithMemory(*device_, kEdramWords * 4, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                      MemoryPurpose::kReadback);
  ASSERT_TRUE(edram);
  cleanup.Add([&] {
    f.vkDestroyBuffer(d, edram->object, nullptr);
    f.vkFreeMemory(d, edram->memory, nullptr);
  });

  // Both use binding 0, but each goes into a descriptor set layout of its own: set 0 is the EDRAM
  // buffer, set 1 the depth image.
  const VkDescriptorSetLayoutBinding bindings[2] = {
      {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
      {0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
  VkDescriptorSetLayout set_layouts[2] = {};
  for (int i = 0; i < 2; ++i) {
    auto info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    info.bindingCount = 1;
    info.pBindings = &bindings[i];
    ASSERT_EQ(f.vkCreateDescriptorSetLayout(d, &info, nullptr, &set_layouts[i]), VK_SUCCESS);
    // i is captured by value because the loop variable is gone when the cleanup runs.
    cleanup.Add([&, i] { f.vkDestroyDescriptorSetLayout(d, set_layouts[i], nullptr); });
  }
  const VkPushConstantRange push_range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 8};
  auto layout_info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layout_info.setLayoutCount = 2;
  layout_info.pSetLayouts = set_layouts;
  layout_info.pushConstantRangeCount = 1;
  layout_info.pPushConstantRanges = &push_range;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  ASSERT_EQ(f.vkCreatePipelineLayout(d, &layout_info, nullptr, &layout), VK_SUCCESS);
  cleanup.Add([&] { f.vkDestroyPipelineLayout(d, layout, nullptr); });
  const auto code = builtin_shaders::HostDepthStoreCs(0);
  const VkPipeline pipeline = MakeComputePipelineFromSpirv(*device_, layout, code.data(), code.size_bytes());
  ASSERT_NE(pipeline, VK_NULL_HANDLE);
  cleanup.Add([&] { f.vkDestroyPipeline(d, pipeline, nullptr); });
  const VkDescriptorPoolSize pool_sizes[2] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1},
                                              {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1}};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = 2;
  pool_info.poolSizeCount = 2;
  pool_info.pPoolSizes = pool_sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  ASSERT_EQ(f.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
  cleanup.Add([&] { f.vkDestroyDescriptorPool(d, pool, nullptr); });
  VkDescriptorSet sets[2];
  auto alloc = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  alloc.descriptorPool = pool;
  alloc.descriptorSetCount = 2;
  alloc.pSetLayouts = set_layouts;
  ASSERT_EQ(f.vkAllocateDescriptorSets(d, &alloc, sets), VK_SUCCESS);
  const VkDescriptorBufferInfo buffer_info{edram->object, 0, VK_WHOLE_SIZE};
  // A sampled image descriptor needs no sampler. The layout named here must be the one the second
  // barrier leaves the image in before the dispatch.
  const VkDescriptorImageInfo image_descriptor{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet writes[2];
  for (int i = 0; i < 2; ++i) {
    writes[i] = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    writes[i].dstSet = sets[i];
    writes[i].descriptorCount = 1;
    writes[i].descriptorType = bindings[i].descriptorType;
  }
  writes[0].pBufferInfo = &buffer_info;
  writes[1].pImageInfo = &image_descriptor;
  f.vkUpdateDescriptorSets(d, 2, writes, 0, nullptr);

  ASSERT_EQ(f.vkMapMemory(d, edram->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
  // Makes each word kFill, so slots outside the rectangle can be checked for staying untouched.
  std::memset(mapped, 0xCD, kEdramWords * 4);
  FlushMappedRange(*device_, edram->memory, edram->memory_type, 0, edram->allocation_size, VK_WHOLE_SIZE);
  f.vkUnmapMemory(d, edram->memory);
  // The rectangle x 8 .. 152, y 0 .. 16; pitch 2 tiles, scale 1.
  const uint32_t push[2] = {1u | (0u << 10) | ((144u / 8 - 1) << 20), 2u | (1u << 10) | (1u << 13)};
  std::string error;
  ASSERT_TRUE(testing::SubmitAndWait(
      *device_,
      [&](VkCommandBuffer cmd) {
        auto barrier = MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image->object;
        barrier.subresourceRange = view_info.subresourceRange;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                               0, nullptr, 1, &barrier);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
        region.imageExtent = image_info.extent;
        f.vkCmdCopyBufferToImage(cmd, upload->object, image->object, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                                 &region);
        // The same barrier struct is reused: the upload has to finish and the layout has to change
        // before the shader samples the image.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                               nullptr, 0, nullptr, 1, &barrier);
        f.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
        f.vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 2, sets, 0, nullptr);
        f.vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), push);
        // Rounds 144 columns up to three groups of 64 and splits 16 rows into two groups of 8.
        f.vkCmdDispatch(cmd, (144 + 63) / 64, 16 / 8, 1);
        // Waiting for the submission isn't enough for the host to see shader writes; they must
        // also be made available to host reads.
        auto fill = MakeStruct<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
        fill.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        fill.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        f.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &fill, 0,
                               nullptr, 0, nullptr);
      },
      &error))
      << error;
  ASSERT_EQ(f.vkMapMemory(d, edram->memory, 0, VK_WHOLE_SIZE, 0, &mapped), VK_SUCCESS);
  const VkMappedMemoryRange range =
      MappedRangeToFlush(edram->memory, 0, edram->allocation_size, VK_WHOLE_SIZE, device_->nonCoherentAtomSize);
  // Drops stale cached data where the memory isn't coherent, so it has to come before the first
  // read.
  f.vkInvalidateMappedMemoryRanges(d, 1, &range);
  const auto* words = static_cast<const uint32_t*>(mapped);
  size_t mismatches = 0;
  for (uint32_t y = 0; y < kTargetHeight; ++y) {
    for (uint32_t x = 0; x < kTargetWidth; ++x) {
      // Pixel 80, 1 is in the second tile at 1280 + 80 + 0 = 1360. Unlike EdramWord with depth
      // set, the tile halves aren't exchanged here.
      const uint32_t index = (x / 80) * 1280 + y * 80 + x % 80;
      // Columns 0 to 7 and 152 to 159 are outside the rectangle and must keep the fill.
      const uint32_t expected = x >= 8 && x < 152 ? std::bit_cast<uint32_t>(depths[y * kTargetWidth + x]) : kFill;
      if (words[index] != expected && mismatches++ < 4) ADD_FAILURE() << x << ", " << y;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // The first word after the two tiles must be untouched too.
  EXPECT_EQ(words[2 * 1280], kFill);
  f.vkUnmapMemory(d, edram->memory);
  EXPECT_TRUE(log_.DebugMessages().empty());
}

}  // namespace
}  // namespace qel::gpu::vulkan
