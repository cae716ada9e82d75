// The load shaders on lavapipe against a reference computed here from the
// same guest bytes with the core's layout and tiled addressing.

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "gpu/core/pm4.h"
#include "gpu/vulkan/testing/texture_load_rig.h"
#include "gpu/vulkan/tests/lavapipe.h"
#include "gpu/vulkan/tests/texture_reference.h"

namespace qel::gpu::vulkan {
namespace {

using namespace testing;  // the references
using xenos::DataDimension;
using xenos::TextureFormat;

// One texture to load and the shader to load it with. The tables fill it by position, so inserting
// or moving a field silently shifts the neighbouring numbers.
struct LoadCase {
  const char* name;
  TextureFormat format;
  DataDimension dimension;
  // depth counts slices for 3D textures and array layers otherwise, so a cube passes 6.
  uint32_t width, height, depth;
  bool tiled;
  // Guest byte swap mode; as the case names show, 1 is 8in16 and 2 is 8in32.
  uint32_t endian;
  // Index of the last mip level, 0 for a texture without mips. A full chain for 64x64 ends at 6,
  // since 64 halves six times to reach 1.
  uint32_t max_level;
  bool packed;
  uint32_t load_shader;
  // True when the host image keeps the guest's compressed blocks. It stays false for a DXT format
  // that a shader decompresses.
  bool block_compressed;
};

TextureKey Key(const LoadCase& c) {
  TextureKey key;
  key.format = uint32_t(c.format);
  key.dimension = uint32_t(c.dimension);
  key.width_minus_1 = c.width - 1;
  key.height_minus_1 = c.height - 1;
  key.depth_or_array_size_minus_1 = c.depth - 1;
  // The pitch rounds up to whole units: a width of 70 gives (70 + 31) / 32 = 3, a row of 96
  // texels.
  key.pitch = (c.width + 31) / 32;  // in 32-texel units
  key.tiled = c.tiled;
  key.packed_mips = c.packed;
  key.mip_max_level = c.max_level;
  key.endianness = c.endian;
  // The page numbers do not index the test's buffer. The references count from the start of the
  // guest bytes and find the mips through mips_offset.
  key.base_page = 1;
  key.mip_page = c.max_level ? 2 : 0;
  key.is_valid = 1;
  return key;
}

// The host bytes of one guest block (bytes in guest order after the swap).
using Convert = std::function<void(const uint8_t* guest_block, uint8_t* host_block)>;

// Compares every loaded block with the guest bytes it comes from, converted
// by `convert` into `out_bytes` per block (copied when there is none).
// `half_tolerance`: the output holds 16-bit floats that may differ by one
// unit in the last place (the shader's division is not exact).
void ExpectLoadMatchesReference(const LoadCase& c, const testing::TextureLoadRun& run,
                                const std::vector<uint8_t>& guest, uint32_t mips_offset,
                                const Convert& convert = nullptr, uint32_t out_bytes = 0,
                                bool half_tolerance = false) {
  const TextureKey key = Key(c);
  const xenos::GuestTextureLayout layout = key.GetGuestLayout();
  const auto& info = xenos::GetTextureFormatInfo(c.format);
  const uint32_t bpb = info.bytes_per_block();
  // Counting trailing zeros gives the logarithm just for powers of two: 8 bytes give 3, but 12
  // would give 2. Formats with other block sizes cannot be checked this way.
  const uint32_t bpb_log2 = uint32_t(std::countr_zero(bpb));
  // Zero means that the host block is as large as the guest block, which is what a plain copy
  // needs.
  if (!out_bytes) out_bytes = bpb;
  int mismatches = 0;
  for (const TextureLoadStorageLevel& level : run.plan.storage_levels) {
    const auto& record = GetStorageLevelRecord(layout, level.level);
    // Extents and host pitch are taken from the load constants, not worked out again. What this
    // function derives by itself is the guest address and the expected bytes.
    const TextureLoadConstants constants = MakeTextureLoadConstants(key, layout, level, run.inputs);
    const uint32_t pitch_blocks = record.row_pitch_bytes / bpb;
    for (uint32_t layer = 0; layer < run.plan.layers; ++layer) {
      // Level 0 starts at the beginning of the guest bytes, and higher levels are placed relative
      // to mips_offset. Array layers follow at the stride of their own level.
      const uint32_t base = (level.level ? mips_offset + GetStorageLevelGuestOffset(layout, level.level) : 0) +
                            layer * record.array_stride_bytes;
      for (uint32_t z = 0; z < constants.size_blocks[2]; ++z) {
        for (uint32_t y = 0; y < constants.size_blocks[1]; ++y) {
          for (uint32_t x = 0; x < constants.size_blocks[0]; ++x) {
            uint32_t offset;
            if (c.tiled) {
              // 3D tiling also needs the slice height, because slices are interleaved in its
              // addressing. The 2D form takes no z.
              offset = c.dimension == DataDimension::k3D
                           ? xenos::TiledOffset3D(x, y, z, pitch_blocks, record.slice_height_blocks, bpb_log2)
                           : xenos::TiledOffset2D(x, y, pitch_blocks, bpb_log2);
            } else {
              // Linear slices lie one after another, each slice_height_blocks rows long, which can
              // be more rows than the level uses.
              offset = (z * record.slice_height_blocks + y) * record.row_pitch_bytes + x * bpb;
            }
            // Host slices are level.rows rows apart, unlike guest slices, whose height comes from
            // the layout record. The casts make the products 64-bit before they are added up.
            const uint64_t host = level.host_offset + layer * level.layer_size +
                                  (uint64_t(z) * level.rows + y) * constants.host_pitch + uint64_t(x) * out_bytes;
            // 16 bytes hold the largest block used here, a DXT4_5 block or a k_32_32_32_32_FLOAT
            // texel. A converter must not write more than that.
            uint8_t in[16], expected[16];
            // The swap is applied while reading, so converters see the block in its swapped order
            // and need not know the endian mode.
            for (uint32_t i = 0; i < bpb; ++i) in[i] = GuestByte(guest.data(), base + offset + i, c.endian);
            if (convert) {
              convert(in, expected);
            } else {
              std::memcpy(expected, in, bpb);
            }
            bool same = true;
            if (half_tolerance) {
              // Halves are compared as 16-bit integers. Neighbouring values of one sign have
              // consecutive bit patterns, so 0x3BFF and 0x3C00 pass with a difference of 1. Zeros
              // of opposite sign, 0x0000 and 0x8000, do not pass.
              for (uint32_t i = 0; i < out_bytes; i += 2) {
                const int a = run.scratch[host + i] | run.scratch[host + i + 1] << 8;
                const int b = expected[i] | expected[i + 1] << 8;
                same = same && std::abs(a - b) <= 1;
              }
            } else {
              same = std::memcmp(&run.scratch[host], expected, out_bytes) == 0;
            }
            // The count goes up for each bad block, but just the first four are described, so that
            // a broken shader does not flood the log. The check after the loops reports the total.
            if (!same && ++mismatches <= 4) {
              ADD_FAILURE() << "level " << level.level << " layer " << layer << " block " << x << "," << y << ","
                            << z << " byte 0: " << int(run.scratch[host]) << " != " << int(expected[0]);
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Decodes texel i (0-15) of a block, red in the low byte.
using BlockDecoder = std::function<uint32_t(const uint8_t* block, uint32_t i)>;

// Compares texel by texel instead of block by block, because one guest block becomes 16 host
// texels spread over four rows. There is no slice loop, so it suits 2D and stacked textures, not
// 3D ones.
void ExpectDecompressionMatchesReference(const LoadCase& c, const testing::TextureLoadRun& run,
                                         const std::vector<uint8_t>& guest, uint32_t mips_offset,
                                         const BlockDecoder& decode, uint32_t texel_bytes) {
  const uint32_t block_bytes = xenos::GetTextureFormatInfo(c.format).bytes_per_block();
  const uint32_t block_log2 = uint32_t(std::countr_zero(block_bytes));
  const TextureKey key = Key(c);
  const xenos::GuestTextureLayout layout = key.GetGuestLayout();
  int mismatches = 0;
  for (const TextureLoadStorageLevel& level : run.plan.storage_levels) {
    const auto& record = GetStorageLevelRecord(layout, level.level);
    const TextureLoadConstants constants = MakeTextureLoadConstants(key, layout, level, run.inputs);
    const uint32_t pitch_blocks = record.row_pitch_bytes / block_bytes;
    for (uint32_t layer = 0; layer < run.plan.layers; ++layer) {
      const uint32_t base = (level.level ? mips_offset + GetStorageLevelGuestOffset(layout, level.level) : 0) +
                            layer * record.array_stride_bytes;
      // Rows count host texels here, while size_blocks counts guest blocks, hence the factor of 4
      // on the width alone. Whole blocks are compared, even past the edge: a width of 30 texels
      // takes 8 blocks, or 32 texels.
      for (uint32_t y = 0; y < level.rows; ++y) {
        for (uint32_t x = 0; x < constants.size_blocks[0] * 4; ++x) {
          // The block address is found again for each texel. Texel (5, 6) lies in block (1, 1),
          // and its index there is (6 % 4) * 4 + 5 % 4 = 9.
          const uint32_t offset = c.tiled ? xenos::TiledOffset2D(x / 4, y / 4, pitch_blocks, block_log2)
                                          : (y / 4) * record.row_pitch_bytes + (x / 4) * block_bytes;
          uint8_t block[16];
          for (uint32_t i = 0; i < block_bytes; ++i) block[i] = GuestByte(guest.data(), base + offset + i, c.endian);
          // Four bytes need their own branch because shifting a 32-bit value by 32 is undefined.
          // One byte gives 0xFF and two give 0xFFFF.
          const uint32_t mask = texel_bytes == 4 ? 0xFFFFFFFFu : (1u << (texel_bytes * 8)) - 1;
          const uint32_t expected = decode(block, (y % 4) * 4 + x % 4) & mask;
          // Starting from zero keeps the bytes that memcpy leaves alone equal to the masked bits
          // of the expected value. The copy fills the low bytes first, so this relies on a
          // little-endian host.
          uint32_t loaded = 0;
          std::memcpy(&loaded, &run.scratch[level.host_offset + layer * level.layer_size +
                                            uint64_t(y) * constants.host_pitch + x * texel_bytes],
                      texel_bytes);
          if (loaded != expected && ++mismatches <= 4) {
            ADD_FAILURE() << "level " << level.level << " texel " << x << "," << y << ": " << std::hex << loaded
                          << " != " << expected;
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// Random guest bytes for the texture (its mips from the first page after the
// base) and their load.
struct Loaded {
  std::vector<uint8_t> guest;
  uint32_t mips_offset = 0;
  // Empty when the load could not be run; error then goes into the failure message.
  std::optional<testing::TextureLoadRun> run;
  std::string error;
};

// The generator is passed by reference and moves on with each byte, so the data of a case depends
// on the cases before it. Adding or resizing a case changes the bytes of those that follow.
Loaded Load(const VulkanLogicalDevice& device, const LoadCase& c, std::mt19937& random) {
  const TextureKey key = Key(c);
  const xenos::GuestTextureLayout layout = key.GetGuestLayout();
  Loaded loaded;
  // Rounds up to a 4096-byte page: 5000 becomes 8192, and 4096 stays as it is.
  loaded.mips_offset = (layout.base.level_data_extent_bytes + 4095) & ~4095u;
  // The buffer ends 64 bytes after the mips. Those bytes are random too, so a load that strays
  // into them does not read zeros.
  loaded.guest.resize(loaded.mips_offset + layout.mips_total_extent_bytes + 64);
  for (uint8_t& byte : loaded.guest) byte = uint8_t(random());
  loaded.run = testing::RunTextureLoad(device, key, c.load_shader, c.block_compressed, loaded.guest,
                                       loaded.mips_offset, &loaded.error);
  return loaded;
}

// Supplies device_, which may be null. The tests return before using it in that case.
class TextureLoadLavapipeTest : public testing::LavapipeTest {};

// Shaders 0 to 4 copy blocks of 1, 2, 4, 8 and 16 bytes, the shader number being the logarithm of
// the size. Compressed formats kept as BC use the same copies: DXT1 has 8-byte blocks and takes
// shader 3, DXT4_5 has 16-byte blocks and takes shader 4.
TEST_F(TextureLoadLavapipeTest, BlockCopiesMatchTheGuestLayout) {
  if (!device_) return;
  const LoadCase cases[] = {
      {"k_8 tiled 2D", TextureFormat::k_8, DataDimension::k2DOrStacked, 70, 40, 1, true, 0, 0, false, 0, false},
      {"k_8 linear 8in16", TextureFormat::k_8, DataDimension::k2DOrStacked, 33, 9, 1, false, 1, 0, false, 0, false},
      {"k_8_8 tiled 8in32", TextureFormat::k_8_8, DataDimension::k2DOrStacked, 48, 48, 1, true, 2, 0, false, 1,
       false},
      {"k_8_8_8_8 tiled mips packed", TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 64, 64, 1, true, 2, 6,
       true, 2, false},
      {"k_8_8_8_8 linear mips", TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 40, 24, 1, false, 3, 3,
       false, 2, false},
      {"k_8_8_8_8 stacked", TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 20, 20, 3, true, 2, 0, false, 2,
       false},
      {"k_8_8_8_8 cube, tail at 0", TextureFormat::k_8_8_8_8, DataDimension::kCube, 16, 16, 6, true, 2, 4, true, 2,
       false},
      {"k_8_8_8_8 3D tiled", TextureFormat::k_8_8_8_8, DataDimension::k3D, 36, 20, 6, true, 2, 0, false, 2, false},
      {"k_16_16 3D linear", TextureFormat::k_16_16, DataDimension::k3D, 16, 8, 3, false, 3, 0, false, 2, false},
      {"k_16_16_16_16 3D tiled, row end in a thread", TextureFormat::k_16_16_16_16, DataDimension::k3D, 27, 10, 5, true,
       2, 0, false, 3, false},
      {"k_32_32_32_32_FLOAT 3D tiled", TextureFormat::k_32_32_32_32_FLOAT, DataDimension::k3D, 21, 12, 5, true, 2, 0,
       false, 4, false},
      {"k_8_8_8_8 1D", TextureFormat::k_8_8_8_8, DataDimension::k1D, 100, 1, 1, false, 2, 0, false, 2, false},
      {"k_16_16_16_16 tiled", TextureFormat::k_16_16_16_16, DataDimension::k2DOrStacked, 24, 17, 1, true, 3, 0,
       false, 3, false},
      // Rows ending inside a thread's run of blocks.
      {"k_8_8 linear, row end in a run", TextureFormat::k_8_8, DataDimension::k2DOrStacked, 21, 5, 1, false, 1, 0,
       false, 1, false},
      {"k_16_16_16_16 tiled, row end in a thread", TextureFormat::k_16_16_16_16, DataDimension::k2DOrStacked, 27, 6,
       1, true, 2, 0, false, 3, false},
      {"k_32_32_32_32_FLOAT tiled mips", TextureFormat::k_32_32_32_32_FLOAT, DataDimension::k2DOrStacked, 32, 32, 1,
       true, 2, 5, true, 4, false},
      {"k_DXT1 as BC1 tiled", TextureFormat::k_DXT1, DataDimension::k2DOrStacked, 64, 32, 1, true, 1, 0, false, 3,
       true},
      {"k_DXT4_5 as BC3 mips", TextureFormat::k_DXT4_5, DataDimension::k2DOrStacked, 128, 128, 1, true, 1, 7, true,
       4, true},
  };
  // A fixed seed gives the same bytes on each run, since the standard defines the output of
  // mt19937 exactly. A failure can thus be repeated.
  std::mt19937 random(74);
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = Load(*device_, c, random);
    // ASSERT leaves the whole test, so the cases after a failed load are not run. A mismatch in
    // the comparison lets them go on.
    ASSERT_TRUE(loaded.run) << loaded.error;
    // Without a converter the guest bytes, once swapped, must arrive unchanged.
    ExpectLoadMatchesReference(c, *loaded.run, loaded.guest, loaded.mips_offset);
  }
}

// Shader 26 writes four bytes per texel, so the cases pass false for block_compressed although the
// guest format is compressed. Random blocks reach both DXT1 modes, as the order of the two
// endpoint colours selects between them.
TEST_F(TextureLoadLavapipeTest, Dxt1DecompressesToRgba8) {
  if (!device_) return;
  const LoadCase cases[] = {
      {"30x30 tiled", TextureFormat::k_DXT1, DataDimension::k2DOrStacked, 30, 30, 1, true, 1, 0, false, 26, false},
      {"linear mips", TextureFormat::k_DXT1, DataDimension::k2DOrStacked, 64, 40, 1, false, 2, 6, true, 26, false},
      {"stacked", TextureFormat::k_DXT1_AS_16_16_16_16, DataDimension::k2DOrStacked, 12, 8, 2, true, 1, 0, false,
       26, false},
  };
  std::mt19937 random(26);
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded loaded = Load(*device_, c, random);
    ASSERT_TRUE(loaded.run) << loaded.error;
    ExpectDecompressionMatchesReference(c, *loaded.run, loaded.guest, loaded.mips_offset, DecodeDxt1, 4);
  }
}

TEST_F(TextureLoadLavapipeTest, BlockDecompressionMatchesTheReference) {
  if (!device_) return;
  struct Case {
    LoadCase load;
    // Returns the texel packed into 32 bits with red lowest. The comparison masks off what lies
    // above texel_bytes.
    BlockDecoder decode;
    // Host texel size, which follows the output and not the guest block: 4 for RGBA8, 2 for two
    // 8-bit channels or packed 4-bit ones, and 1 for a single channel.
    uint32_t texel_bytes;
  } cases[] = {
      {{"DXT2_3 tiled", TextureFormat::k_DXT2_3, DataDimension::k2DOrStacked, 30, 18, 1, true, 1, 0, false, 27,
        false},
       DecodeDxt3, 4},
      {{"DXT4_5 linear mips", TextureFormat::k_DXT4_5, DataDimension::k2DOrStacked, 40, 40, 1, false, 2, 5, true, 28,
        false},
       DecodeDxt5, 4},
      {{"DXT4_5 as 16 stacked", TextureFormat::k_DXT4_5_AS_16_16_16_16, DataDimension::k2DOrStacked, 8, 8, 2, true,
        1, 0, false, 28, false},
       DecodeDxt5, 4},
      {{"DXN tiled", TextureFormat::k_DXN, DataDimension::k2DOrStacked, 36, 20, 1, true, 1, 0, false, 29, false},
       DecodeDxn, 2},
      {{"DXT5A tiled", TextureFormat::k_DXT5A, DataDimension::k2DOrStacked, 70, 12, 1, true, 2, 0, false, 33, false},
       DecodeDxt5a, 1},
      {{"DXT3A tiled mips", TextureFormat::k_DXT3A, DataDimension::k2DOrStacked, 64, 64, 1, true, 1, 4, true, 30,
        false},
       DecodeDxt3a, 1},
      {{"DXT3A as 1_1_1_1 linear", TextureFormat::k_DXT3A_AS_1_1_1_1, DataDimension::k2DOrStacked, 24, 16, 1, false,
        2, 0, false, 32, false},
       DecodeDxt3aAs1111, 2},
      {{"CTX1 tiled stacked", TextureFormat::k_CTX1, DataDimension::k2DOrStacked, 36, 20, 2, true, 1, 0, false, 34,
        false},
       DecodeCtx1, 2},
  };
  std::mt19937 random(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load.name);
    const Loaded loaded = Load(*device_, c.load, random);
    ASSERT_TRUE(loaded.run) << loaded.error;
    // The comparison has to use the case's own decoder and texel size together, because the size
    // also sets the step between host texels.
    ExpectDecompressionMatchesReference(c.load, *loaded.run, loaded.guest, loaded.mips_offset, c.decode,
                                        c.texel_bytes);
  }
}

TEST_F(TextureLoadLavapipeTest, ConversionsMatchTheReference) {
  if (!device_) return;
  // The _packed converters and from_655 and from_1555 keep 16-bit texels, so their cases give 2
  // output bytes. from_565 and from_4444 widen to RGBA8 and give 4.
  const Convert from_565 = From565ToRgba8, from_4444 = From4444ToRgba8, from_1555 = From1555,
                from_565_packed = From565, from_655 = From655, from_4444_packed = From4444,
                from_24_unorm = From24Unorm, from_20e4 = From20e4;
  auto halves = [](uint32_t count, bool is_signed) -> Convert {
    // The captures must be copies: the parameters of the outer lambda are gone by the time the
    // converter runs.
    return [=](const uint8_t* in, uint8_t* out) { NormalizedToHalves(in, count, is_signed, out); };
  };
  // 4:2:2: the byte positions of Y0, Cb, Y1 and Cr in the guest word; both
  // texels of the pair.
  auto from_422 = [](uint32_t y0, uint32_t cb, uint32_t y1, uint32_t cr) -> Convert {
    // One 4-byte guest block holds two texels that share Cb and Cr, so a call writes 8 bytes, the
    // second texel at out + 4. The comparison then steps in pairs: a row of 30 texels is 15
    // blocks.
    return [=](const uint8_t* in, uint8_t* out) {
      From422(in, 0, y0, cb, y1, cr, out);
      From422(in, 1, y0, cb, y1, cr, out + 4);
    };
  };
  // Widths are given from red on, the reverse of the order in the format name: k_11_11_10 passes
  // 10, 11, 11. They add up to the 32 bits of the guest texel.
  auto to_rgba16 = [](uint32_t r_bits, uint32_t g_bits, uint32_t b_bits, bool is_signed) -> Convert {
    return [=](const uint8_t* in, uint8_t* out) { ToRgba16(in, r_bits, g_bits, b_bits, is_signed, out); };
  };
  struct Case {
    LoadCase load;
    Convert convert;
    // Given explicitly because a conversion can change the size: k_16 to a half stays at 2 bytes,
    // while a 4-byte 11_11_10 texel becomes 8.
    uint32_t out_bytes;
    // Set for the conversions to 16-bit floats made by halves(). The other conversions, including
    // those to 32-bit floats, must match exactly.
    bool half;
  } cases[] = {
      {{"1_5_5_5 to A1R5G5B5", TextureFormat::k_1_5_5_5, DataDimension::k2DOrStacked, 40, 12, 1, true, 1, 0, false,
        5, false},
       from_1555, 2, false},
      {{"5_6_5 to R5G6B5 mips", TextureFormat::k_5_6_5, DataDimension::k2DOrStacked, 32, 32, 1, true, 1, 5, true, 6,
        false},
       from_565_packed, 2, false},
      {{"6_5_5 to R5G6B5", TextureFormat::k_6_5_5, DataDimension::k2DOrStacked, 20, 7, 1, false, 1, 0, false, 8,
        false},
       from_655, 2, false},
      {{"4_4_4_4 to B4G4R4A4 3D", TextureFormat::k_4_4_4_4, DataDimension::k3D, 16, 16, 4, true, 1, 0, false, 10,
        false},
       from_4444_packed, 2, false},
      {{"Cr_Y1_Cb_Y0 to RGBA8", TextureFormat::k_Cr_Y1_Cb_Y0_REP, DataDimension::k2DOrStacked, 30, 10, 1, true, 2, 0,
        false, 13, false},
       from_422(0, 1, 2, 3), 8, false},
      {{"Y1_Cr_Y0_Cb to RGBA8", TextureFormat::k_Y1_Cr_Y0_Cb_REP, DataDimension::k2DOrStacked, 18, 6, 1, false, 1, 0,
        false, 15, false},
       from_422(1, 0, 3, 2), 8, false},
      {{"11_11_10 unorm", TextureFormat::k_11_11_10, DataDimension::k2DOrStacked, 24, 9, 1, true, 2, 0, false, 16,
        false},
       to_rgba16(10, 11, 11, false), 8, false},
      {{"11_11_10 snorm", TextureFormat::k_11_11_10_AS_16_16_16_16, DataDimension::k2DOrStacked, 8, 8, 3, true, 2, 0,
        false, 17, false},
       to_rgba16(10, 11, 11, true), 8, false},
      {{"10_11_11 unorm", TextureFormat::k_10_11_11, DataDimension::k2DOrStacked, 33, 5, 1, false, 2, 0, false, 18,
        false},
       to_rgba16(11, 11, 10, false), 8, false},
      {{"10_11_11 snorm", TextureFormat::k_10_11_11, DataDimension::k2DOrStacked, 16, 16, 1, true, 2, 0, false, 19,
        false},
       to_rgba16(11, 11, 10, true), 8, false},
      {{"16_16 unorm to float", TextureFormat::k_16_16, DataDimension::k2DOrStacked, 20, 20, 1, true, 2, 0, false, 22,
        false},
       halves(2, false), 4, true},
      {{"16_16 snorm to float", TextureFormat::k_16_16, DataDimension::k2DOrStacked, 20, 3, 1, false, 2, 0, false, 23,
        false},
       halves(2, true), 4, true},
      {{"24_8 to float", TextureFormat::k_24_8, DataDimension::k2DOrStacked, 40, 8, 1, true, 2, 0, false, 35, false},
       from_24_unorm, 4, false},
      {{"24_8_FLOAT to float", TextureFormat::k_24_8_FLOAT, DataDimension::k2DOrStacked, 40, 8, 1, true, 2, 0, false,
        36, false},
       from_20e4, 4, false},
      {{"5_6_5 to RGBA8", TextureFormat::k_5_6_5, DataDimension::k2DOrStacked, 40, 12, 1, true, 1, 2, false, 7,
        false},
       from_565, 4, false},
      {{"4_4_4_4 to RGBA8", TextureFormat::k_4_4_4_4, DataDimension::k2DOrStacked, 17, 33, 1, false, 1, 0, false,
        11, false},
       from_4444, 4, false},
      {{"16 unorm to float", TextureFormat::k_16, DataDimension::k2DOrStacked, 36, 10, 1, true, 1, 0, false, 20,
        false},
       halves(1, false), 2, true},
      {{"16 snorm to float", TextureFormat::k_16, DataDimension::k3D, 20, 10, 3, true, 1, 0, false, 21, false},
       halves(1, true), 2, true},
      {{"16_16_16_16 unorm to float", TextureFormat::k_16_16_16_16, DataDimension::k2DOrStacked, 12, 12, 2, true, 3,
        0, false, 24, false},
       halves(4, false), 8, true},
      {{"16_16_16_16 snorm to float", TextureFormat::k_16_16_16_16, DataDimension::k2DOrStacked, 9, 5, 1, false, 0,
        0, false, 25, false},
       halves(4, true), 8, true},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load.name);
    const Loaded loaded = Load(*device_, c.load, random);
    ASSERT_TRUE(loaded.run) << loaded.error;
    // out_bytes also drives the host address, so a wrong value would compare the wrong place as
    // well as the wrong length.
    ExpectLoadMatchesReference(c.load, *loaded.run, loaded.guest, loaded.mips_offset, c.convert, c.out_bytes,
                               c.half);
  }
}

TEST_F(TextureLoadLavapipeTest, ScaledLoadsReadTheResolveBufferLayout) {
  if (!device_) return;
  // Resolves store each 16-byte unit of guest texels (8 bytes for 8-bit
  // texels) at its guest offset times kx * ky, as kx * ky units ordered by
  // scaled column, then scaled row.
  struct Case {
    LoadCase load;
    // Used for both axes, so it stands for kx and ky alike.
    uint32_t scale;
  } cases[] = {
      {{"k_8_8_8_8 2x", TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 40, 20, 1, true, 2, 0, false, 2, false},
       2},
      {{"k_8 3x", TextureFormat::k_8, DataDimension::k2DOrStacked, 24, 8, 1, true, 0, 0, false, 0, false}, 3},
      {{"k_16_16_16_16 2x", TextureFormat::k_16_16_16_16, DataDimension::k2DOrStacked, 10, 6, 1, true, 3, 0, false, 3,
        false},
       2},
      {{"k_5_6_5 to RGBA8 2x", TextureFormat::k_5_6_5, DataDimension::k2DOrStacked, 16, 16, 1, true, 1, 0, false, 7,
        false},
       2},
  };
  std::mt19937 random(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.load.name);
    // The key and layout describe the unscaled guest texture. The scale enters later, through the
    // buffer size, the load call and the address computation.
    const TextureKey key = Key(c.load);
    const xenos::GuestTextureLayout layout = key.GetGuestLayout();
    const uint32_t k = c.scale;
    // Scaling both axes by k multiplies the storage by k * k. Widening to size_t first keeps the
    // product out of 32-bit arithmetic.
    std::vector<uint8_t> scaled(size_t(layout.base.level_data_extent_bytes) * k * k + 64);
    for (uint8_t& byte : scaled) byte = uint8_t(random());
    std::string error;
    // The cases have no mips, so the mip offset is 0. The scale is the last argument.
    const auto run = testing::RunTextureLoad(*device_, key, c.load.load_shader, false, scaled, 0, &error, k);
    ASSERT_TRUE(run) << error;
    const auto& info = xenos::GetTextureFormatInfo(c.load.format);
    const uint32_t bpb = info.bytes_per_block();
    const uint32_t b = uint32_t(std::countr_zero(bpb));
    // Texels per unit along x: 8 for 1-byte and 2-byte texels, 4 for 4-byte and 2 for 8-byte ones.
    // The 1-byte case is set apart because its unit is 8 bytes instead of 16.
    const uint32_t g = (b == 0 ? 8 : 16) >> b;
    // Shader 7 widens k_5_6_5 to RGBA8. The other shaders in this table copy the texel as it is.
    const uint32_t out_bytes = c.load.load_shader == 7 ? 4 : bpb;
    const TextureLoadConstants constants = MakeTextureLoadConstants(key, layout, run->plan.storage_levels[0], run->inputs);
    int mismatches = 0;
    for (uint32_t y = 0; y < c.load.height * k; ++y) {
      for (uint32_t x = 0; x < c.load.width * k; ++x) {
        // q is the scaled unit column: q / k gives the guest unit, q % k the scaled column inside
        // it, and x % g the texel inside the unit.
        const uint32_t q = x / g;
        const uint32_t unit = xenos::TiledOffset2D((q / k) * g, y / k, layout.base.row_pitch_bytes / bpb, b);
        // With 4-byte texels, k = 2 and g = 4, texel (13, 3) has q = 3. Its guest unit starts at
        // texel (4, 1), and its scaled unit is 1 * 2 + 1 = 3. The address is the tiled offset
        // times 4, plus (3 * 4 + 1) << 2 = 52, inside the 64 bytes that the guest unit takes up.
        const uint32_t address = unit * k * k + ((((q % k) * k + y % k) * g + x % g) << b);
        uint8_t in[16];
        // The swap applies to the scaled address. Units are at least 8 bytes long, so swapping
        // within 2 or 4 bytes stays inside a unit.
        for (uint32_t i = 0; i < bpb; ++i) in[i] = GuestByte(scaled.data(), address + i, c.load.endian);
        uint8_t expected[16];
        if (c.load.load_shader == 7) {
          From565ToRgba8(in, expected);
        } else {
          std::memcpy(expected, in, bpb);
        }
        // The lone level is read from the start of scratch, so no level offset is added. The pitch
        // comes from constants built with the inputs of the scaled run.
        const uint64_t host = uint64_t(y) * constants.host_pitch + uint64_t(x) * out_bytes;
        if (std::memcmp(&run->scratch[host], expected, out_bytes) != 0 && ++mismatches <= 4) {
          ADD_FAILURE() << "texel " << x << "," << y;
        }
      }
    }
    // Inside the loop, so the total is checked for each case under its own trace name.
    EXPECT_EQ(mismatches, 0);
  }
}

}  // namespace
}  // namespace qel::gpu::vulkan
