// The texture load shaders on vkd3d over lavapipe against a CPU decode of the
// guest texture: blocks found with the core's linear, 2D-tiled and 3D-tiled
// addressing, bytes swapped by the endian mode, texels converted from their
// formats' bit layouts.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "gpu/core/texture_cache.h"
#include "gpu/core/texture_layout.h"
#include "gpu/d3d12/d3d12_texture_load_shaders.h"
#include "gpu/d3d12/testing/d3d12_harness.h"
#include "gpu/d3d12/testing/descriptor_table_check.h"
#include "gpu/d3d12/testing/dxbc_oracle.h"

namespace qel::gpu::d3d12 {
namespace {

using testing::D3D12Harness;
using testing::RootParameter;

enum class Tiling { kLinear, k2D, k3D };

uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

uint32_t BlockLog2(uint32_t index) {
  switch (index) {
    case 0: return 0;
    case 1: case 5: case 6: case 8: case 9: return 1;
    case 3: case 26: case 30: case 31: case 33: case 34: return 3;
    case 27: case 28: case 29: return 4;
    case 4: return 4;
    default: return 2;
  }
}

// The guest word order of the endian modes: 1 swaps the bytes of each 16-bit
// half, 2 reverses the word, 3 swaps its halves. Shaders of 16-bit blocks
// take mode 1 only; the 8-bit copy never swaps.
uint32_t SwapWord(uint32_t v, uint32_t endian, uint32_t index) {
  if (index == 0) return v;
  if (BlockLog2(index) == 1 && endian != 1) return v;
  switch (endian) {
    case 1: return (v << 8 & 0xFF00FF00u) | (v >> 8 & 0x00FF00FFu);
    case 2: return std::byteswap(v);
    case 3: return std::rotl(v, 16);
    default: return v;
  }
}

uint16_t Widen(uint32_t v, uint32_t bits) { return uint16_t(bits == 10 ? v << 6 | v >> 4 : v << 5 | v >> 6); }
uint16_t WidenSigned(uint32_t v, uint32_t bits) {
  int32_t value = int32_t(v << (32 - bits)) >> (32 - bits);
  value = std::max(value, -(1 << (bits - 1)) + 1);
  const uint32_t m = uint32_t(std::abs(value));
  const uint32_t widened = bits == 10 ? (m << 6 | m >> 3) : (m << 5 | m >> 5);
  return uint16_t(value < 0 ? -int32_t(widened) : int32_t(widened));
}

// Texel i (row-major) of a DXT1 block as R8G8B8A8: two 5:6:5 colours (red
// at bit 11) and 2-bit indices; three colours and transparent black when
// the first colour is not above the second.
uint32_t DecodeDxt1(const uint8_t* in, uint32_t i, bool always_four = false) {
  const uint32_t c0 = in[0] | in[1] << 8, c1 = in[2] | in[3] << 8;
  const uint32_t index = (uint32_t(in[4 + i / 4]) >> (i % 4 * 2)) & 3;
  const bool four = always_four || c0 > c1;
  if (!four && index == 3) return 0;
  uint32_t texel = 0xFF000000u;
  const uint32_t shifts[3] = {11, 5, 0}, widths[3] = {5, 6, 5};
  for (uint32_t c = 0; c < 3; ++c) {
    auto channel = [&](uint32_t colour) {
      const uint32_t v = colour >> shifts[c] & ((1u << widths[c]) - 1);
      return widths[c] == 5 ? (v << 3 | v >> 2) : (v << 2 | v >> 4);
    };
    const uint32_t a = channel(c0), b = channel(c1);
    const uint32_t value = index == 0 ? a : index == 1 ? b : index == 2 ? (four ? (2 * a + b) / 3 : (a + b) / 2)
                                                                         : (a + 2 * b) / 3;
    texel |= value << (8 * c);
  }
  return texel;
}

// Texel i of an interpolated 8-byte block: a0, a1 and 3-bit indices from
// bit 16; six interpolated values when a0 > a1, else four, 0 and 255.
uint32_t DecodeInterpolated(const uint8_t* in, uint32_t i) {
  uint64_t bits = 0;
  for (uint32_t k = 0; k < 8; ++k) bits |= uint64_t(in[k]) << (8 * k);
  const uint32_t a0 = in[0], a1 = in[1], index = uint32_t(bits >> (16 + 3 * i)) & 7;
  if (index < 2) return index ? a1 : a0;
  const uint32_t step = index - 1;
  if (a0 > a1) return ((7 - step) * a0 + step * a1) / 7;
  if (index >= 6) return index == 6 ? 0 : 255;
  return ((5 - step) * a0 + step * a1) / 5;
}

bool IsBlockDecoder(uint32_t index) { return index >= 26 && index <= 34; }

// Host bytes of one guest block (`in`: its bytes after the swap); for the
// block decoders its 16 texels, row by row.
std::vector<uint8_t> Convert(uint32_t index, const uint8_t* in) {
  const uint32_t bytes = 1u << BlockLog2(index);
  std::vector<uint8_t> out(in, in + bytes);
  uint32_t v = 0;
  std::memcpy(&v, in, bytes > 4 ? 4 : bytes);
  auto put16 = [&](uint32_t value) { out.assign({uint8_t(value), uint8_t(value >> 8)}); };
  auto put32 = [&](uint32_t value) { out.assign({uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}); };
  switch (index) {
    case 5: {  // 1:5:5:5 (red from bit 0) into B5G5R5A1
      const uint32_t r = v & 31, g = v >> 5 & 31, b = v >> 10 & 31, a = v >> 15 & 1;
      put16(b | g << 5 | r << 10 | a << 15);
      break;
    }
    case 6: {  // 5:6:5 (red from bit 0) into B5G6R5
      const uint32_t r = v & 31, g = v >> 5 & 63, b = v >> 11 & 31;
      put16(b | g << 5 | r << 11);
      break;
    }
    case 8: {  // 6:5:5 (red 5, green 5, blue 6 from bit 0): green, blue, red
      const uint32_t r = v & 31, g = v >> 5 & 31, b = v >> 10 & 63;
      put16(g | b << 5 | r << 11);
      break;
    }
    case 9: {  // 4:4:4:4 (red from bit 0) into B4G4R4A4
      const uint32_t r = v & 15, g = v >> 4 & 15, b = v >> 8 & 15, a = v >> 12 & 15;
      put16(b | g << 4 | r << 8 | a << 12);
      break;
    }
    case 12: put32(in[0] | in[3] << 8 | in[2] << 16 | uint32_t(in[1]) << 24); break;
    case 14: put32(in[2] | in[1] << 8 | in[0] << 16 | uint32_t(in[3]) << 24); break;
    // 4:2:2 pairs decoded: Cr, Y, Cb of each texel, the unread fourth byte
    // 0xFF.
    case 13: out.assign({in[3], in[0], in[1], 0xFF, in[3], in[2], in[1], 0xFF}); break;
    case 15: out.assign({in[2], in[1], in[0], 0xFF, in[2], in[3], in[0], 0xFF}); break;
    case 16: case 17: case 18: case 19: {
      const bool low_10 = index <= 17;  // k_11_11_10: red has 10 bits
      const uint32_t bits[3] = {low_10 ? 10u : 11u, 11, low_10 ? 11u : 10u};
      const bool is_signed = index == 17 || index == 19;
      uint16_t c[4];
      uint32_t shift = 0;
      for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t field = v >> shift & ((1u << bits[i]) - 1);
        c[i] = is_signed ? WidenSigned(field, bits[i]) : Widen(field, bits[i]);
        shift += bits[i];
      }
      c[3] = is_signed ? 0x7FFF : 0xFFFF;
      out.resize(8);
      std::memcpy(out.data(), c, 8);
      break;
    }
    case 26:
      out.resize(64);
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t texel = DecodeDxt1(in, i);
        std::memcpy(&out[i * 4], &texel, 4);
      }
      break;
    case 27:
      // DXT2_3: 4-bit alphas (texel i at bit 4i) times 17, then a
      // four-colour block.
      out.resize(64);
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t alpha = (uint32_t(in[i / 2]) >> (i % 2 * 4) & 15) * 17;
        const uint32_t texel = (DecodeDxt1(in + 8, i, true) & 0xFFFFFF) | alpha << 24;
        std::memcpy(&out[i * 4], &texel, 4);
      }
      break;
    case 28: case 29: case 33: case 34:
      out.clear();
      for (uint32_t i = 0; i < 16; ++i) {
        uint32_t texel;
        if (index == 28) {
          texel = (DecodeDxt1(in + 8, i, true) & 0xFFFFFF) | DecodeInterpolated(in, i) << 24;
        } else if (index == 29) {
          texel = DecodeInterpolated(in, i) | DecodeInterpolated(in + 8, i) << 8;
        } else if (index == 33) {
          texel = DecodeInterpolated(in, i);
        } else {
          // CTX1: endpoints (R, G) = (byte 1, byte 0) and (byte 3, byte 2),
          // always four entries.
          const uint32_t e[2][2] = {{in[1], in[0]}, {in[3], in[2]}};
          const uint32_t n = (uint32_t(in[4 + i / 4]) >> (i % 4 * 2)) & 3;
          texel = 0;
          for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t a = e[0][c], b = e[1][c];
            const uint32_t v = n == 0 ? a : n == 1 ? b : n == 2 ? (2 * a + b) / 3 : (a + 2 * b) / 3;
            texel |= v << (8 * c);
          }
        }
        const uint32_t bytes = index == 28 ? 4 : index == 33 ? 1 : 2;
        for (uint32_t k = 0; k < bytes; ++k) out.push_back(uint8_t(texel >> (8 * k)));
      }
      break;
    case 30:
    case 31:
      // DXT3A: the 4-bit values times 17; as 1_1_1_1 each bit a whole
      // component: bit 0 alpha (B4G4R4A4 bits 12-15), bits 1-3 red, green,
      // blue (bits 0-3, 4-7, 8-11 of the host texel, which the format's
      // swizzle reads).
      out.clear();
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t n = uint32_t(in[i / 2]) >> (i % 2 * 4) & 15;
        if (index == 30) {
          out.push_back(uint8_t(n * 17));
        } else {
          const uint32_t texel = (n & 2 ? 0x000F : 0) | (n & 4 ? 0x00F0 : 0) | (n & 8 ? 0x0F00 : 0) | (n & 1 ? 0xF000 : 0);
          out.push_back(uint8_t(texel));
          out.push_back(uint8_t(texel >> 8));
        }
      }
      break;
    case 35: {
      const uint32_t d = v >> 8;
      put32(std::bit_cast<uint32_t>(float(double(d + (d >> 23)) / 16777216.0)));
      break;
    }
    case 36: {
      const uint32_t d = v >> 8, e = d >> 20, m = d & 0xFFFFF;
      const double value = e ? std::ldexp(1.0 + m / 1048576.0, int(e) - 15) : std::ldexp(double(m), -34);
      put32(std::bit_cast<uint32_t>(float(value)));
      break;
    }
    default: break;
  }
  return out;
}

struct Level {
  Tiling tiling = Tiling::kLinear;
  uint32_t endian = 0;
  uint32_t width = 1, height = 1, depth = 1;  // blocks, unscaled
  // Texel rows for the block decoders (0: 4 a block row).
  uint32_t height_texels = 0;
  uint32_t GetHeightTexels() const { return height_texels ? height_texels : height * 4; }
};

struct LoadResult {
  std::vector<uint8_t> host;
  uint32_t host_offset = 512, host_pitch = 0;
  uint32_t width = 0, height = 0;  // blocks, scaled
};

constexpr uint32_t kGuestOffset = 4096;

uint32_t GuestPitch(const Level& level, uint32_t b) {
  return level.tiling == Tiling::kLinear ? AlignUp(level.width << b, 256) : AlignUp(level.width, 32);
}
uint32_t GuestRows(const Level& level) { return AlignUp(level.height, 32); }

// The byte offset of block (x, y, z) from the level's start.
uint32_t GuestBlockOffset(const Level& level, uint32_t b, uint32_t x, uint32_t y, uint32_t z) {
  const uint32_t pitch = GuestPitch(level, b);
  switch (level.tiling) {
    case Tiling::kLinear: return (z * GuestRows(level) + y) * pitch + (x << b);
    case Tiling::k2D: return xenos::TiledOffset2D(x, y, pitch, b);
    case Tiling::k3D: return xenos::TiledOffset3D(x, y, z, pitch, GuestRows(level), b);
  }
  return 0;
}

uint32_t GuestSize(const Level& level, uint32_t b) {
  const uint32_t pitch = GuestPitch(level, b), rows = GuestRows(level);
  switch (level.tiling) {
    case Tiling::kLinear: return level.depth * rows * pitch + 64;
    case Tiling::k2D: return xenos::TiledAddressEnd2D(pitch, rows, pitch, b) + 64;
    case Tiling::k3D: return xenos::TiledAddressEnd3D(pitch, rows, AlignUp(level.depth, 4), pitch, rows, b) + 64;
  }
  return 0;
}

class TextureLoadShadersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto harness = D3D12Harness::Create();
    ASSERT_TRUE(harness.has_value()) << harness.error().message;
    harness_ = std::move(*harness).release();
  }
  static void TearDownTestSuite() {
    delete harness_;
    harness_ = nullptr;
  }

  // Runs shader `index` over `source` (the level at kGuestOffset, or the
  // scaled data from 0) and returns the scratch bytes.
  static std::optional<LoadResult> Run(uint32_t index, const Level& level, const std::vector<uint8_t>& source,
                                       uint32_t scale_x = 1, uint32_t scale_y = 1) {
    const bool scaled = scale_x > 1 || scale_y > 1;
    auto shader = BuildD3D12TextureLoadShader(index, scaled);
    EXPECT_TRUE(shader.has_value()) << (shader ? "" : shader.error().message);
    if (!shader) return std::nullopt;
    const TextureCache::LoadShaderInfo& info = TextureCache::GetLoadShaderInfo(index);
    const uint32_t b = BlockLog2(index);
    LoadResult result;
    result.width = level.width * scale_x;
    result.height = level.height * scale_y;
    // Block decoders write 4 texels a block along a row.
    const uint32_t blocks_per_row = AlignUp(result.width, 1u << info.guest_x_blocks_per_thread_log2) *
                                    (IsBlockDecoder(index) ? 4 : 1);
    result.host_pitch = AlignUp(blocks_per_row * info.bytes_per_guest_block, 256);
    const uint32_t host_rows = IsBlockDecoder(index) ? level.GetHeightTexels() + 4 : result.height;
    const uint32_t host_size = result.host_offset + level.depth * host_rows * result.host_pitch + 256;
    const uint32_t flags = (level.tiling != Tiling::kLinear ? 1u : 0u) | (level.tiling == Tiling::k3D ? 2u : 0u) |
                           level.endian << 2 | scale_x << 4 | scale_y << 7;
    const uint32_t guest_pitch = GuestPitch(level, b);
    std::vector<uint32_t> words((source.size() + 15) / 16 * 4, 0);
    std::memcpy(words.data(), source.data(), source.size());
    const std::vector<RootParameter> parameters = {
        {RootParameter::Type::kConstants, 0, 0,
         {flags, scaled ? 0 : kGuestOffset, guest_pitch, GuestRows(level), result.width, result.height, level.depth,
          result.host_offset, result.host_pitch, level.GetHeightTexels()}},
        {.type = RootParameter::Type::kTypedShaderResource, .data = words, .typed_components = index ? 4u : 2u},
        {.type = RootParameter::Type::kTypedUnorderedAccess,
         .data = std::vector<uint32_t>(host_size / 4, 0xCDCDCDCD),
         .typed_components = 4},
    };
    const uint32_t groups_x = (result.width + (4u << info.guest_x_blocks_per_thread_log2) - 1) >>
                              (info.guest_x_blocks_per_thread_log2 + 2);
    auto out = harness_->Dispatch(*shader, parameters, groups_x, (result.height + 31) / 32, level.depth);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
    if (!out) return std::nullopt;
    result.host.resize(host_size);
    std::memcpy(result.host.data(), (*out)[0].data(), host_size);
    return result;
  }

  // Random guest bytes of the level at kGuestOffset.
  static std::vector<uint8_t> RandomGuest(const Level& level, uint32_t b, uint32_t seed) {
    std::vector<uint8_t> guest(kGuestOffset + GuestSize(level, b));
    std::mt19937 random(seed);
    for (uint8_t& byte : guest) byte = uint8_t(random());
    return guest;
  }

  // Every host block of the load against the CPU decode of the guest.
  static void ExpectDecoded(uint32_t index, const Level& level, const std::vector<uint8_t>& guest,
                            const LoadResult& result) {
    const uint32_t b = BlockLog2(index), bytes = 1u << b;
    const uint32_t k = TextureCache::GetLoadShaderInfo(index).bytes_per_guest_block;
    std::vector<uint8_t> swapped(guest.size());
    for (size_t i = 0; i + 4 <= guest.size(); i += 4) {
      uint32_t word;
      std::memcpy(&word, &guest[i], 4);
      word = SwapWord(word, level.endian, index);
      std::memcpy(&swapped[i], &word, 4);
    }
    uint32_t mismatches = 0;
    for (uint32_t z = 0; z < level.depth; ++z) {
      for (uint32_t y = 0; y < level.height; ++y) {
        for (uint32_t x = 0; x < level.width; ++x) {
          const uint32_t address = kGuestOffset + GuestBlockOffset(level, b, x, y, z);
          const std::vector<uint8_t> expected = Convert(index, &swapped[address]);
          if (IsBlockDecoder(index)) {
            // Texel (4x + c, 4y + r) of the slice, rows from T on unwritten.
            const uint32_t t = level.GetHeightTexels();
            for (uint32_t r = 0; r < 4; ++r) {
              const size_t row = result.host_offset + size_t(z * t + 4 * y + r) * result.host_pitch + 4 * x * k;
              const std::vector<uint8_t> host(result.host.begin() + row, result.host.begin() + row + 4 * k);
              const std::vector<uint8_t> want = 4 * y + r < t ? std::vector<uint8_t>(expected.begin() + r * 4 * k,
                                                                                     expected.begin() + (r + 1) * 4 * k)
                                                              : std::vector<uint8_t>(4 * k, 0xCD);
              if (host != want && ++mismatches <= 4) {
                ADD_FAILURE() << "shader " << index << " block (" << x << ", " << y << ", " << z << ") row " << r
                              << ::testing::PrintToString(host) << " want " << ::testing::PrintToString(want)
                              << " block " << ::testing::PrintToString(std::vector<uint8_t>(&swapped[address], &swapped[address] + bytes));
              }
            }
            continue;
          }
          ASSERT_EQ(expected.size(), k);
          const uint8_t* host =
              &result.host[result.host_offset + (z * level.height + y) * result.host_pitch + x * k];
          if (std::memcmp(host, expected.data(), k) != 0 && ++mismatches <= 4) {
            ADD_FAILURE() << "shader " << index << " block (" << x << ", " << y << ", " << z << ") guest byte "
                          << address << " of " << bytes << " bytes";
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0u) << "shader " << index;
  }

  static D3D12Harness* harness_;
};

D3D12Harness* TextureLoadShadersTest::harness_ = nullptr;

TEST_F(TextureLoadShadersTest, EveryShaderPassesTheContainerOracle) {
  uint32_t shaders = 0;
  for (uint32_t index = 0; index < TextureCache::kLoadShaderCount; ++index) {
    for (bool scaled : {false, true}) {
      if (scaled ? !HasD3D12ScaledTextureLoadShader(index) : !HasD3D12TextureLoadShader(index)) continue;
      auto shader = BuildD3D12TextureLoadShader(index, scaled);
      ASSERT_TRUE(shader.has_value()) << index << ": " << shader.error().message;
      EXPECT_EQ(testing::CheckDXBCContainer(*shader), "") << index << (scaled ? " scaled" : "");
      ++shaders;
    }
  }
  EXPECT_GT(shaders, 0u);
  // Shaders without a scaled variant.
  EXPECT_FALSE(HasD3D12ScaledTextureLoadShader(12));
  EXPECT_FALSE(HasD3D12TextureLoadShader(7));
  EXPECT_FALSE(BuildD3D12TextureLoadShader(7, false).has_value());
}

// Each shader over odd sizes in each layout, the endian mode changing from
// case to case.
TEST_F(TextureLoadShadersTest, ShadersDecodeLinearAnd2DAnd3DTiledGuestBlocks) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  uint32_t seed = 1;
  for (uint32_t index = 0; index < TextureCache::kLoadShaderCount; ++index) {
    if (!HasD3D12TextureLoadShader(index)) continue;
    for (Tiling tiling : {Tiling::kLinear, Tiling::k2D, Tiling::k3D}) {
      Level level;
      level.tiling = tiling;
      level.endian = (index + uint32_t(tiling)) & 3;
      level.width = 37;
      level.height = 35;
      level.depth = tiling == Tiling::k2D ? 1 : 5;
      const std::vector<uint8_t> guest = RandomGuest(level, BlockLog2(index), seed++);
      auto result = Run(index, level, guest);
      ASSERT_TRUE(result);
      SCOPED_TRACE(::testing::Message() << "tiling " << int(tiling) << " endian " << level.endian);
      ExpectDecoded(index, level, guest, *result);
    }
  }
}

// Every endian mode on 8-, 16-, 32- and 128-bit blocks: 16-bit blocks only
// swap with mode 1, 32-bit ones have their bytes reversed with mode 2.
TEST_F(TextureLoadShadersTest, EndianModesByBlockSize) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  for (uint32_t index : {0u, 1u, 2u, 4u}) {
    for (uint32_t endian = 0; endian < 4; ++endian) {
      Level level;
      level.tiling = Tiling::k2D;
      level.endian = endian;
      level.width = 40;
      level.height = 3;
      const std::vector<uint8_t> guest = RandomGuest(level, BlockLog2(index), 100 + index * 4 + endian);
      auto result = Run(index, level, guest);
      ASSERT_TRUE(result);
      ExpectDecoded(index, level, guest, *result);
    }
  }
  // Endianness 2: a 16-bit texel is copied as it is, a 32-bit one reversed.
  Level level;
  level.endian = 2;
  level.width = 8;
  std::vector<uint8_t> guest(kGuestOffset + 256, 0);
  const uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(&guest[kGuestOffset], word, 4);
  auto copied16 = Run(1, level, guest);
  auto copied32 = Run(2, level, guest);
  ASSERT_TRUE(copied16 && copied32);
  EXPECT_EQ(std::vector<uint8_t>(copied16->host.begin() + 512, copied16->host.begin() + 516),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(std::vector<uint8_t>(copied32->host.begin() + 512, copied32->host.begin() + 516),
            (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
}

// Single texels of the conversions where the formula has an edge: signed
// fields at their most negative value, 24-bit depth at its top and middle,
// 20e4 denormals.
TEST_F(TextureLoadShadersTest, ConversionEdges) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  struct Case {
    uint32_t index, texel;
    std::vector<uint8_t> expected;
  };
  auto half = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return std::vector<uint8_t>{uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8),
                                uint8_t(c), uint8_t(c >> 8), uint8_t(d), uint8_t(d >> 8)};
  };
  auto float_bytes = [](float f) {
    const uint32_t v = std::bit_cast<uint32_t>(f);
    return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  };
  const std::vector<Case> cases = {
      // k_11_11_10 signed: red (10 bits) -512 counts as -511, green 1023
      // (11 bits), blue -1024 as -1023.
      {17, 0x200u | 1023u << 10 | 0x400u << 21,
       half(uint16_t(-int(511u << 6 | 511u >> 3)), uint16_t(1023u << 5 | 1023u >> 5),
            uint16_t(-int(1023u << 5 | 1023u >> 5)), 0x7FFF)},
      // k_10_11_11 unsigned: all ones.
      {18, 0xFFFFFFFFu, half(0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF)},
      // k_10_11_11 signed: red (11 bits) -1024 as -1023, blue (10 bits) -1.
      {19, 0x400u | 0x3FFu << 22, half(uint16_t(-int(1023u << 5 | 1023u >> 5)), 0, uint16_t(-int(1u << 6)), 0x7FFF)},
      {35, 0xFFFFFF00u, float_bytes(1.0f)},
      {35, 0x80000000u, float_bytes(0.5f + 0x1p-24f)},
      {35, 0, float_bytes(0.0f)},
      // 20e4: the smallest denormal, the largest denormal, 1.0, the largest.
      {36, 1u << 8, float_bytes(0x1p-34f)},
      {36, 0xFFFFFu << 8, float_bytes(float(std::ldexp(double(0xFFFFF), -34)))},
      {36, (15u << 20) << 8, float_bytes(1.0f)},
      {36, 0xFFFFFFFFu, float_bytes(float(std::ldexp(2.0 - 0x1p-20, 0)))},
  };
  for (const Case& c : cases) {
    Level level;
    level.width = 1;
    std::vector<uint8_t> guest(kGuestOffset + 256, 0);
    std::memcpy(&guest[kGuestOffset], &c.texel, 4);
    auto result = Run(c.index, level, guest);
    ASSERT_TRUE(result);
    EXPECT_EQ(std::vector<uint8_t>(result->host.begin() + 512, result->host.begin() + 512 + c.expected.size()),
              c.expected)
        << "shader " << c.index << " texel " << std::hex << c.texel;
  }
}

// DXT1 with two equal colours: index 2 is the colour, index 3 transparent
// black. A 30-row texture: the last block row writes texel rows 28 and 29
// only.
TEST_F(TextureLoadShadersTest, Dxt1EqualColoursAndTheLastRowsOfA30RowTexture) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  Level level;
  level.width = 1;
  level.height = 8;
  level.height_texels = 30;
  std::vector<uint8_t> guest(kGuestOffset + 4096, 0);
  // Colour 0xF800 (red) twice; texel indices 0, 1, 2, 3 repeated.
  const uint8_t block[8] = {0x00, 0xF8, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
  for (uint32_t y = 0; y < 8; ++y) std::memcpy(&guest[kGuestOffset + GuestBlockOffset(level, 3, 0, y, 0)], block, 8);
  auto result = Run(26, level, guest);
  ASSERT_TRUE(result);
  auto texel = [&](uint32_t x, uint32_t y) {
    uint32_t v;
    std::memcpy(&v, &result->host[result->host_offset + y * result->host_pitch + x * 4], 4);
    return v;
  };
  for (uint32_t y : {0u, 27u, 28u, 29u}) {
    EXPECT_EQ(texel(0, y), 0xFF0000FFu) << y;
    EXPECT_EQ(texel(1, y), 0xFF0000FFu) << y;
    EXPECT_EQ(texel(2, y), 0xFF0000FFu) << y;
    EXPECT_EQ(texel(3, y), 0u) << y;
  }
  // Rows 30 and 31 of the last block row stay unwritten.
  EXPECT_EQ(texel(0, 30), 0xCDCDCDCDu);
  EXPECT_EQ(texel(0, 31), 0xCDCDCDCDu);
}

// The scaled variants read every U-byte unit of the guest's tiled layout at
// offset a from a * sx * sy, sx * sy units of j host blocks of one host row,
// sub-column by sub-column.
TEST_F(TextureLoadShadersTest, ScaledVariantsReadTheScaledLayout) {
  if (const auto why = testing::WhyNoDescriptorTables()) GTEST_SKIP() << *why;
  // The 2 x 2 example: 32-bit blocks, host blocks 0-3 of row 0 from bytes
  // 0-15, of row 1 from 16-31, blocks 4-7 of row 0 from 32-47.
  {
    Level level;
    level.tiling = Tiling::k2D;
    level.width = 4;
    level.height = 1;
    std::vector<uint8_t> scaled(256 * 1024, 0);
    for (uint32_t i = 0; i < 12; ++i) {
      const uint32_t value = 0xA0000000u | i;
      std::memcpy(&scaled[i * 4], &value, 4);
    }
    auto result = Run(2, level, scaled, 2, 2);
    ASSERT_TRUE(result);
    auto host_word = [&](uint32_t x, uint32_t y) {
      uint32_t v;
      std::memcpy(&v, &result->host[result->host_offset + y * result->host_pitch + x * 4], 4);
      return v;
    };
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(host_word(x, 0), 0xA0000000u | x);
      EXPECT_EQ(host_word(x, 1), 0xA0000000u | (4 + x));
      EXPECT_EQ(host_word(4 + x, 0), 0xA0000000u | (8 + x));
    }
  }
  // Whole levels at 2 x 2 and 3 x 3, 2D and 3D, against the layout built
  // on the core's tiled offsets.
  uint32_t seed = 500;
  for (uint32_t index : {0u, 2u, 4u, 6u, 16u}) {
    for (uint32_t scale : {2u, 3u}) {
      for (Tiling tiling : {Tiling::k2D, Tiling::k3D}) {
        Level level;
        level.tiling = tiling;
        level.endian = index ? 1 : 0;
        level.width = 13;
        level.height = 7;
        level.depth = tiling == Tiling::k3D ? 2 : 1;
        const uint32_t b = BlockLog2(index), unit = index ? 16 : 8, j = unit >> b;
        // Guest units, each spread into scale x scale units.
        const std::vector<uint8_t> units = RandomGuest(level, b, seed++);
        const uint32_t area = scale * scale;
        std::vector<uint8_t> scaled_data((units.size() - kGuestOffset) * area + 64, 0);
        Level host_level = level;
        host_level.width = level.width * scale;
        host_level.height = level.height * scale;
        // Host block (x, y, z) and where the scaled data holds it.
        std::vector<std::pair<uint32_t, uint32_t>> blocks;
        for (uint32_t z = 0; z < level.depth; ++z) {
          for (uint32_t y = 0; y < host_level.height; ++y) {
            for (uint32_t x = 0; x < host_level.width; ++x) {
              const uint32_t u = x / j, gx = (u / scale) * j, gy = y / scale;
              const uint32_t a = GuestBlockOffset(level, b, gx, gy, z);
              const uint32_t at = a * area + unit * ((u % scale) * scale + y % scale) + (x % j) * (1u << b);
              // The data of the block: the guest bytes of block (gx + x mod
              // j, gy) stand in for it.
              const uint32_t from = kGuestOffset + GuestBlockOffset(level, b, gx + x % j, gy, z);
              std::memcpy(&scaled_data[at], &units[from], 1u << b);
              blocks.push_back({at, (z * host_level.height + y) * 65536 + x});
            }
          }
        }
        auto result = Run(index, level, scaled_data, scale, scale);
        ASSERT_TRUE(result);
        const uint32_t k = TextureCache::GetLoadShaderInfo(index).bytes_per_guest_block;
        uint32_t mismatches = 0;
        for (const auto& [at, position] : blocks) {
          const uint32_t row = position / 65536, x = position % 65536;
          // The swap works on whole words; take the block's word.
          uint32_t word = 0;
          std::memcpy(&word, &scaled_data[at & ~3u], 4);
          word = SwapWord(word, level.endian, index);
          uint8_t word_bytes[16];
          std::memcpy(word_bytes, &word, 4);
          if (b > 2) {
            for (uint32_t w = 0; w < (1u << b) / 4; ++w) {
              uint32_t v;
              std::memcpy(&v, &scaled_data[at + w * 4], 4);
              v = SwapWord(v, level.endian, index);
              std::memcpy(word_bytes + w * 4, &v, 4);
            }
          }
          const std::vector<uint8_t> expected = Convert(index, b > 2 ? word_bytes : word_bytes + (at & 3));
          const uint8_t* host = &result->host[result->host_offset + row * result->host_pitch + x * k];
          if (std::memcmp(host, expected.data(), k) != 0 && ++mismatches <= 4) {
            ADD_FAILURE() << "shader " << index << " scale " << scale << " tiling " << int(tiling) << " block ("
                          << x << ", row " << row << ") at " << at << " expected " << int(expected[0]) << " "
                          << int(expected[1]) << " got " << int(host[0]) << " " << int(host[1]);
          }
        }
        EXPECT_EQ(mismatches, 0u);
      }
    }
  }
}

}  // namespace
}  // namespace qel::gpu::d3d12
