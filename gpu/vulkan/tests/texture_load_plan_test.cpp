/*
 * Checks the sizes and offsets worked out before a Vulkan texture load, and the bookkeeping of the
 * scaled resolve buffer, against values computed by hand. The plan tests build a guest key and the
 * traits of a load shader with two helpers, hand both to PlanTextureLoad and compare the levels
 * and the total scratch size. The buffer tests record commits and barriers through callbacks.
 * Their calls depend on order, since the buffer remembers committed units and earlier writes.
 */
#include "gpu/vulkan/vulkan_texture_cache_load.h"

#include <tuple>

#include <gtest/gtest.h>

#include "gpu/vulkan/tests/lavapipe.h"

namespace qel::gpu::vulkan {
namespace {

using testing::LogCapture;

using xenos::DataDimension;
using xenos::TextureFormat;

// Sizes are stored less one, so width, height and depth must be at least 1 or the field wraps.
// Pitch counts units of 32 texels, rounded up: width 60 gives 2.
TextureKey Key(TextureFormat format, DataDimension dimension, uint32_t width, uint32_t height, uint32_t depth,
               uint32_t max_level = 0, bool packed = false) {
  TextureKey key;
  key.format = uint32_t(format);
  key.dimension = uint32_t(dimension);
  key.width_minus_1 = width - 1;
  key.height_minus_1 = height - 1;
  key.depth_or_array_size_minus_1 = depth - 1;
  key.pitch = (width + 31) / 32;
  key.tiled = 1;
  key.packed_mips = packed;
  key.mip_max_level = max_level;
  key.base_page = 0x100;
  key.mip_page = max_level ? 0x200 : 0;
  key.is_valid = 1;
  return key;
}

TextureLoadPlanInputs Shader(uint32_t index, bool block_compressed, uint32_t scale = 1) {
  const auto& info = TextureCache::GetLoadShaderInfo(index);
  TextureLoadPlanInputs inputs;
  inputs.bytes_per_host_block = info.bytes_per_guest_block;
  inputs.blocks_per_thread_log2 = info.guest_x_blocks_per_thread_log2;
  inputs.block_compressed = block_compressed;
  inputs.scale_x = inputs.scale_y = scale;
  return inputs;
}

// Row lengths round up to a multiple set by the shader, row counts do not: shader 2 turns width
// 100 into 104. Scaling comes before rounding, so 10 texels at 3x are 30, then 32. BC1 counts
// blocks, 8x8 for 32x32 texels. Slices of a 3D texture count as depth; stacked slices and cube
// faces count as layers.
TEST(TextureLoadPlanTest, HostLayoutOfLevelsAndLayers) {
  struct Case {
    const char* name;
    TextureKey key;
    TextureLoadPlanInputs inputs;
    uint32_t row_length, rows, depth, layers;
    uint64_t scratch;
  } cases[] = {
      {"rgba8 2D", Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 60, 20, 1), Shader(2, false), 64, 20,
       1, 1, 64 * 20 * 4},
      {"30x30 DXT1 decompressed", Key(TextureFormat::k_DXT1, DataDimension::k2DOrStacked, 30, 30, 1),
       Shader(26, false), 32, 30, 1, 1, 32 * 30 * 4},
      {"32x32 BC1", Key(TextureFormat::k_DXT1, DataDimension::k2DOrStacked, 32, 32, 1), Shader(3, true), 8, 8, 1,
       1, 8 * 8 * 8},
      {"stacked", Key(TextureFormat::k_8, DataDimension::k2DOrStacked, 8, 8, 3), Shader(0, false), 16, 8, 1, 3,
       16 * 8 * 3},
      {"cube", Key(TextureFormat::k_8_8_8_8, DataDimension::kCube, 16, 16, 6), Shader(2, false), 16, 16, 1, 6,
       16 * 16 * 4 * 6},
      {"3D", Key(TextureFormat::k_16_16, DataDimension::k3D, 16, 8, 4), Shader(2, false), 16, 8, 4, 1,
       16 * 8 * 4 * 4},
      {"1D", Key(TextureFormat::k_8_8_8_8, DataDimension::k1D, 100, 1, 1), Shader(2, false), 104, 1, 1, 1, 104 * 4},
      {"scaled 3x", Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 10, 10, 1), Shader(2, false, 3), 32,
       30, 1, 1, 32 * 30 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureLoadPlan plan;
    ASSERT_TRUE(PlanTextureLoad(c.key, c.key.GetGuestLayout(), true, false, c.inputs, plan));
    ASSERT_EQ(plan.storage_levels.size(), 1u);
    const auto& level = plan.storage_levels[0];
    EXPECT_EQ(std::tie(level.row_length, level.rows, level.depth, plan.layers),
              std::tie(c.row_length, c.rows, c.depth, c.layers));
    EXPECT_EQ(plan.scratch_size, c.scratch);
  }
}

// Levels from the packed tail on share one storage level. A 64x64 texture reaches 16x16 at level
// 2, so a chain to level 6 stores only 0, 1 and 2. A 16x16 texture is in the tail from level 0,
// but base and mips have separate guest pages, so asking for both stores 0 and 1.
TEST(TextureLoadPlanTest, MipChainsShareOnePackedTail) {
  struct Case {
    const char* name;
    TextureKey key;
    bool base, mips;
    std::vector<uint32_t> levels;
  } cases[] = {
      {"no tail", Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 64, 64, 1, 3), true, true, {0, 1, 2, 3}},
      {"tail at 2", Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 64, 64, 1, 6, true), true, true,
       {0, 1, 2}},
      {"mips only, tail at 2", Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 64, 64, 1, 6, true),
       false, true, {1, 2}},
      {"tail at 0, mips only", Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 16, 16, 1, 4, true),
       false, true, {1}},
      {"tail at 0, both", Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 16, 16, 1, 4, true), true,
       true, {0, 1}},
      {"nothing", Key(TextureFormat::k_8_8_8_8, DataDimension::k2DOrStacked, 16, 16, 1, 4, true), false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureLoadPlan plan;
    ASSERT_TRUE(PlanTextureLoad(c.key, c.key.GetGuestLayout(), c.base, c.mips, Shader(2, false), plan));
    std::vector<uint32_t> levels;
    uint64_t offset = 0;
    // Levels must lie back to back without gaps. With one layer, layer_size is the whole level, so
    // the sum must end at the scratch size.
    for (const auto& level : plan.storage_levels) {
      levels.push_back(level.level);
      EXPECT_EQ(level.host_offset, offset);
      offset += level.layer_size;
    }
    EXPECT_EQ(levels, c.levels);
    EXPECT_EQ(plan.scratch_size, offset);
  }
}

TEST(TextureLoadPlanTest, OversizedLoadsFailInsteadOfWrapping) {
  // 8192 x 8192 x 1024 layers of 16-byte texels: 2^40 bytes, 0 in 32 bits.
  const TextureKey key = Key(TextureFormat::k_32_32_32_32_FLOAT, DataDimension::k2DOrStacked, 8192, 8192, 1024);
  TextureLoadPlanInputs inputs = Shader(4, false);
  inputs.max_scratch_size = 128 << 20;
  TextureLoadPlan plan;
  LogCapture log;
  // Two failing attempts with the same key must log the message only once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_FALSE(PlanTextureLoad(key, key.GetGuestLayout(), true, false, inputs, plan));
  }
  // The needed size is reported even though the plan was refused.
  EXPECT_EQ(plan.scratch_size, uint64_t(1) << 40);
  const std::string message =
      "VulkanTextureCache: A 8192x8192x1024 k_32_32_32_32_FLOAT texture needs 1099511627776 bytes of load memory, "
      "more than the 134217728 one storage buffer binding may cover; it is not loaded";
  int messages = 0;
  for (const auto& line : log.Lines()) messages += line.message == message;
  EXPECT_EQ(messages, 1);
  // The limit is inclusive: a need of exactly 2^40 bytes passes.
  inputs.max_scratch_size = uint64_t(1) << 40;
  EXPECT_TRUE(PlanTextureLoad(key, key.GetGuestLayout(), true, false, inputs, plan));
}

// Pages are 4096 bytes and the range must end by 0x20000000. Exactly 1 MiB from page 0x1FF00 ends
// on that limit and passes; one byte more fails. Lengths come back rounded up to the alignment,
// 100 as 112, and both outputs are filled in even on failure.
TEST(TextureLoadPlanTest, SourceRangesStayInGuestMemory) {
  struct Case {
    uint32_t page, size, alignment_log2;
    bool ok;
    uint64_t offset, length;
  } cases[] = {
      {0x100, 100, 4, true, 0x100000, 112},
      {0x1FF00, 1 << 20, 4, true, 0x1FF00000, 1 << 20},
      {0x1FF00, (1 << 20) + 1, 4, false, 0x1FF00000, (1 << 20) + 16},
      // Wraps to a small end in 32 bits.
      {0x1FFFF, 0xFFFFF000u, 4, false, 0x1FFFF000, 0xFFFFF000u},
  };
  for (const Case& c : cases) {
    uint64_t offset, length;
    EXPECT_EQ(GetTextureLoadSourceRange(c.page, c.size, c.alignment_log2, offset, length), c.ok) << c.page;
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.length);
  }
}

// At 3x3 each guest byte takes nine scaled bytes. Alignment applies after scaling: 100 bytes
// become 900, then 1024. The empty range at 7 succeeds with offset 0, and refused ranges return
// zeros too, unlike the source ranges above.
TEST(ScaledResolveBufferTest, RangesOfTheScaledBuffer) {
  const ScaledResolveBuffer unscaled(1, 1, -1);
  uint64_t offset, length;
  EXPECT_FALSE(unscaled.GetRange(0, 4096, 0, offset, length));
  const ScaledResolveBuffer buffer(3, 3, -1);
  EXPECT_EQ(buffer.size(), uint64_t(9) * 512 << 20);
  struct Case {
    uint32_t start, length, alignment_log2;
    bool ok;
    uint64_t offset, scaled_length;
  } cases[] = {
      {4096, 100, 0, true, 9 * 4096, 900},
      {4096, 100, 8, true, 9 * 4096, 1024},
      {7, 0, 0, true, 0, 0},
      {511u << 20, 2u << 20, 0, false, 0, 0},
      {(512u << 20) + 1, 1, 0, false, 0, 0},
      {0, 512u << 20, 0, true, 0, uint64_t(9) * 512 << 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(buffer.GetRange(c.start, c.length, c.alignment_log2, offset, length), c.ok) << c.start;
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(length, c.scaled_length);
  }
}

TEST(ScaledResolveBufferTest, SparseCommitsRunsOfUnitsOnce) {
  const uint64_t size = uint64_t(9) * 512 << 20;
  // The second argument acts as a lower bound: 16 rises to 23 for 4.5 GiB, while 24 is kept for 2
  // GiB.
  const int32_t granularity = ScaledResolveBuffer::SparseGranularityLog2(size, 16);
  EXPECT_EQ(granularity, 23);  // 8 MiB units, 576 of them
  EXPECT_EQ(ScaledResolveBuffer::SparseGranularityLog2(uint64_t(4) * 512 << 20, 24), 24);
  EXPECT_EQ(ScaledResolveBuffer::SparseGranularityLog2(1 << 20, 12), 20);

  ScaledResolveBuffer buffer(3, 3, granularity);
  std::vector<std::pair<uint64_t, uint64_t>> runs;
  auto commit = [&runs](uint64_t offset, uint64_t length) {
    runs.emplace_back(offset, length);
    return true;
  };
  EXPECT_TRUE(buffer.Commit(0, 0, 0, commit));
  EXPECT_TRUE(runs.empty());
  // 1 MiB of guest memory is 9 MiB scaled: units 0 and 1.
  EXPECT_TRUE(buffer.Commit(0, 1 << 20, 0, commit));
  EXPECT_EQ(runs, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 16 << 20}}));
  // This scales to 4.5 to 9 MiB, inside units 0 and 1, so no new run is reported.
  EXPECT_TRUE(buffer.Commit(1 << 19, 1 << 19, 0, commit));
  EXPECT_EQ(runs.size(), 1u);
  // Around a committed unit: two runs.
  runs.clear();
  EXPECT_TRUE(buffer.Commit(4u << 20, 1, 0, commit));  // unit 4
  runs.clear();
  // 6 MiB scales to 54 MiB, which ends in unit 6. With 0, 1 and 4 committed, units 2-3 and 5-6
  // remain, at 16 and 40 MiB.
  EXPECT_TRUE(buffer.Commit(0, 6u << 20, 0, commit));  // units 0-6
  EXPECT_EQ(runs, (std::vector<std::pair<uint64_t, uint64_t>>{{16 << 20, 16 << 20}, {40 << 20, 16 << 20}}));
  EXPECT_FALSE(buffer.Commit(511u << 20, 2u << 20, 0, commit));
  // When the callback fails, Commit fails and the unit must stay uncommitted. Guest 64 MiB scales
  // to 576 MiB, the start of unit 72.
  EXPECT_FALSE(buffer.Commit(64u << 20, 1, 0, [](uint64_t, uint64_t) { return false; }));
  EXPECT_FALSE(buffer.IsCommitted(64 * 9 / 8));
  ScaledResolveBuffer unscaled(1, 1, -1);
  EXPECT_FALSE(unscaled.Commit(0, 1, 0, commit));
}

// The first write moves the whole buffer from reading to writing. Each later write gets a barrier
// over the range written before it, not over its own: the second call yields {100, 50}. The first
// read covers the whole buffer, including the last 10 bytes written, and a repeated read needs no
// barrier.
TEST(ScaledResolveBufferTest, BarriersBetweenResolvesAndReads) {
  ScaledResolveBuffer buffer(2, 2, -1);
  std::vector<std::tuple<uint64_t, uint64_t, bool, bool>> barriers;
  auto record = [&barriers](uint64_t offset, uint64_t size, bool from_writes, bool to_writes) {
    barriers.emplace_back(offset, size, from_writes, to_writes);
  };
  const uint64_t whole = buffer.size();
  buffer.MarkWritten(100, 50, record);
  buffer.MarkWritten(1000, whole, record);  // clamped to the buffer
  buffer.MarkWritten(0, 10, record);
  buffer.UseForReading(record);
  buffer.UseForReading(record);
  using B = std::tuple<uint64_t, uint64_t, bool, bool>;
  EXPECT_EQ(barriers, (std::vector<B>{B{0, whole, false, true}, B{100, 50, true, true},
                                      B{1000, whole - 1000, true, true}, B{0, whole, true, false}}));
  EXPECT_FALSE(buffer.IsWriting());
}

}  // namespace
}  // namespace qel::gpu::vulkan
