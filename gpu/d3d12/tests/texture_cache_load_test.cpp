/*
 * Checks the CPU-side arithmetic of texture loads, without a device. Each test builds a texture
 * key, takes the guest layout from it and passes both to PlanD3D12TextureLoad, which fills a plan
 * of stored levels, compute group counts and copies. The last test feeds such a plan on to
 * MakeD3D12TextureLoadConstants, so key, layout, inputs and plan have to describe the same load.
 * Expected values are worked out by hand or read from the guest layout.
 */
#include "gpu/d3d12/d3d12_texture_cache_load.h"

#include <gtest/gtest.h>

#include "gpu/d3d12/tests/texture_key.h"
#include "runtime/base/testing/test_support.h"

namespace qel::gpu::d3d12 {
namespace {

using F = xenos::TextureFormat;
using qel::testing::LogCapture;

TextureKey Key(xenos::DataDimension dimension, F format, uint32_t width, uint32_t height, uint32_t depth,
               uint32_t mip_max_level, bool packed_mips) {
  return testing::MakeTextureKey(dimension, format, width, height, depth, mip_max_level, packed_mips);
}

// Leaves the scale at its default, which the root constants test sees as 1 by 1. The resource
// format stays four bytes a texel even when blocks are kept, so block tests rely on the flag and
// the shader index.
D3D12TextureLoadInputs Inputs(uint32_t load_shader, bool keeps_blocks = false) {
  D3D12TextureLoadInputs inputs;
  inputs.load_shader = load_shader;
  inputs.resource_format = DXGI_FORMAT_R8G8B8A8_UNORM;
  inputs.host_keeps_guest_blocks = keeps_blocks;
  return inputs;
}

TEST(D3D12TextureLoadPlanTest, EachStoredLevelAndLayerIsOneDispatchAndEachHostLevelAndLayerOneCopy) {
  const TextureKey key = Key(xenos::DataDimension::k2DOrStacked, F::k_8_8_8_8, 256, 256, 3, 3, false);
  D3D12TextureLoadPlan plan;
  // The two flags ask for the base level and for the mips. Four levels of three layers give the 12
  // dispatches and 12 copies below.
  ASSERT_TRUE(PlanD3D12TextureLoad(key, key.GetGuestLayout(), true, true, Inputs(2), plan));
  EXPECT_EQ(plan.GetDispatchCount(), 12u);
  ASSERT_EQ(plan.copies.size(), 12u);
  // Copies run through the levels of one layer before the next layer: with four levels, index 8 is
  // level 0 of layer 2, and index 9 is level 1 of layer 2.
  EXPECT_EQ(plan.copies[8].subresource, 8u);
  EXPECT_EQ(plan.copies[8].layer, 2u);
  EXPECT_FALSE(plan.copies[0].has_box);
  // 256 texels of 4 bytes: 1024-byte rows; the levels follow one another,
  // each repeated for the three layers.
  EXPECT_EQ(plan.levels[0].row_pitch, 1024u);
  EXPECT_EQ(plan.levels[0].level_size, 1024u * 256);
  EXPECT_EQ(plan.levels[1].offset, 3u * 1024 * 256);
  // Level 3 is 32 texels wide, 128 bytes a row, which is raised to D3D12's 256-byte row pitch
  // alignment.
  EXPECT_EQ(plan.levels[3].row_pitch, 256u);
  EXPECT_EQ(plan.GetFootprint(plan.copies[9], DXGI_FORMAT_R8G8B8A8_UNORM).Offset,
            plan.levels[1].offset + 2 * plan.levels[1].level_size);
  // Shader 2 covers 8 blocks a thread, 32 a group along X; 32 rows a group.
  EXPECT_EQ(plan.levels[0].groups_x, 8u);
  EXPECT_EQ(plan.levels[0].groups_y, 8u);

  const TextureKey packed = Key(xenos::DataDimension::k2DOrStacked, F::k_8_8_8_8, 64, 64, 3, 3, true);
  ASSERT_EQ(packed.GetGuestLayout().packed_level, 2u);
  // The same plan object is filled again, so earlier levels and copies must be replaced, not added
  // to.
  ASSERT_TRUE(PlanD3D12TextureLoad(packed, packed.GetGuestLayout(), true, true, Inputs(2), plan));
  // Levels 0, 1 and the tail at 2 are stored, for three layers: 9 dispatches. The host still has
  // four levels a layer, hence 12 copies.
  EXPECT_EQ(plan.GetDispatchCount(), 9u);
  ASSERT_EQ(plan.copies.size(), 12u);
  // Levels 2 and 3 are boxes of the packed footprint.
  EXPECT_FALSE(plan.copies[1].has_box);
  ASSERT_TRUE(plan.copies[2].has_box);
  ASSERT_TRUE(plan.copies[3].has_box);
  EXPECT_EQ(plan.copies[2].level_index, 2u);
  EXPECT_EQ(plan.copies[3].level_index, 2u);
  EXPECT_EQ(plan.copies[3].box.right - plan.copies[3].box.left, 8u);
  EXPECT_EQ(plan.copies[3].box.bottom - plan.copies[3].box.top, 8u);
  EXPECT_EQ(plan.copies[3].box.back - plan.copies[3].box.front, 1u);
}

TEST(D3D12TextureLoadPlanTest, MipsOnlyLoadsStartAtLevelOne) {
  const TextureKey key = Key(xenos::DataDimension::k2DOrStacked, F::k_8_8_8_8, 256, 256, 1, 3, false);
  D3D12TextureLoadPlan plan;
  ASSERT_TRUE(PlanD3D12TextureLoad(key, key.GetGuestLayout(), false, true, Inputs(2), plan));
  ASSERT_EQ(plan.levels.size(), 3u);
  // The plan's level list is indexed from 0 whatever is loaded, so entry 0 is guest level 1 here,
  // while the copy keeps the host texture's own subresource number.
  EXPECT_EQ(plan.levels[0].stored_level, 1u);
  EXPECT_EQ(plan.levels[0].offset, 0u);
  EXPECT_EQ(plan.copies.front().subresource, 1u);
  EXPECT_EQ(plan.copies.size(), 3u);
  // A tail from level 0 on: the mips are the one stored level 1.
  const TextureKey small = Key(xenos::DataDimension::k2DOrStacked, F::k_8_8_8_8, 16, 16, 1, 4, true);
  ASSERT_EQ(small.GetGuestLayout().packed_level, 0u);
  ASSERT_TRUE(PlanD3D12TextureLoad(small, small.GetGuestLayout(), false, true, Inputs(2), plan));
  ASSERT_EQ(plan.levels.size(), 1u);
  EXPECT_EQ(plan.levels[0].stored_level, 1u);
  EXPECT_EQ(plan.copies.size(), 4u);
  // Asking for neither base nor mips succeeds and leaves an empty plan, even though the plan held
  // a level before.
  EXPECT_TRUE(PlanD3D12TextureLoad(small, small.GetGuestLayout(), false, false, Inputs(2), plan));
  EXPECT_TRUE(plan.levels.empty());
}

TEST(D3D12TextureLoadPlanTest, BlockTexturesKeepTheirBlocksOrDecodeIntoTexels) {
  const TextureKey key = Key(xenos::DataDimension::k2DOrStacked, F::k_DXT1, 32, 32, 1, 0, false);
  D3D12TextureLoadPlan plan;
  ASSERT_TRUE(PlanD3D12TextureLoad(key, key.GetGuestLayout(), true, false, Inputs(3, true), plan));
  EXPECT_EQ(plan.host_block_width, 4u);
  // 32 texels are 8 blocks of 8 bytes, so a 64-byte row padded to 256, and 8 block rows rather
  // than 32 texel rows.
  EXPECT_EQ(plan.levels[0].row_pitch, 256u);
  EXPECT_EQ(plan.levels[0].level_size, 256u * 8);
  const TextureKey odd = Key(xenos::DataDimension::k2DOrStacked, F::k_DXT1, 30, 30, 1, 0, false);
  ASSERT_TRUE(PlanD3D12TextureLoad(odd, odd.GetGuestLayout(), true, false, Inputs(26), plan));
  EXPECT_EQ(plan.host_block_width, 1u);
  // Decoding writes whole 4 by 4 blocks, so 30 texels round up to 32 in the buffer; the copy box
  // then cuts the result back to the 30 by 30 host texture.
  EXPECT_EQ(plan.levels[0].width, 32u);
  EXPECT_EQ(plan.levels[0].row_pitch, 256u);
  EXPECT_EQ(plan.copies[0].box.right, 30u);
  EXPECT_EQ(plan.copies[0].box.bottom, 30u);
  // Scaled: 2×3 texels per guest texel.
  D3D12TextureLoadInputs scaled = Inputs(2);
  scaled.scale_x = 2;
  scaled.scale_y = 3;
  const TextureKey plain = Key(xenos::DataDimension::k2DOrStacked, F::k_8_8_8_8, 64, 32, 1, 0, false);
  ASSERT_TRUE(PlanD3D12TextureLoad(plain, plain.GetGuestLayout(), true, false, scaled, plan));
  EXPECT_EQ(plan.levels[0].width, 128u);
  EXPECT_EQ(plan.levels[0].height, 96u);
  // 128 scaled texels at 32 a group make 4 groups, and 96 rows at 32 a group make 3.
  EXPECT_EQ(plan.levels[0].groups_x, 4u);
  EXPECT_EQ(plan.levels[0].groups_y, 3u);
}

TEST(D3D12TextureLoadPlanTest, ALoadLargerThanAScratchBufferFailsLoggedOncePerTexture) {
  // 2048 × 2048 × 1024 texels of 4 bytes: 16 GiB, which 32 bits wrap to 0.
  const TextureKey key = Key(xenos::DataDimension::k3D, F::k_8_8_8_8, 2048, 2048, 1024, 0, false);
  D3D12TextureLoadPlan plan;
  LogCapture log;
  EXPECT_FALSE(PlanD3D12TextureLoad(key, key.GetGuestLayout(), true, false, Inputs(2), plan));
  // The full 64-bit size is reported even when planning fails. A size cut to 32 bits would read as
  // 0 and pass any upper limit.
  EXPECT_EQ(plan.total_size, uint64_t{16} << 30);
  // Repeats the identical request: it must fail again without adding a second log line.
  EXPECT_FALSE(PlanD3D12TextureLoad(key, key.GetGuestLayout(), true, false, Inputs(2), plan));
  EXPECT_EQ(log.Count(log::kError, {"D3D12TextureCache: A 2048x2048x1024 k_8_8_8_8 texture needs"}), 1);
}

TEST(D3D12TextureLoadPlanTest, RootConstantsDescribeEachLevelAndLayer) {
  TextureKey key = Key(xenos::DataDimension::k2DOrStacked, F::k_8_8_8_8, 256, 64, 3, 2, false);
  key.endianness = 2;
  const xenos::GuestTextureLayout layout = key.GetGuestLayout();
  D3D12TextureLoadPlan plan;
  const D3D12TextureLoadInputs inputs = Inputs(2);
  ASSERT_TRUE(PlanD3D12TextureLoad(key, layout, true, true, inputs, plan));
  TextureLoadConstants c = MakeD3D12TextureLoadConstants(key, layout, plan, 0, 0, 0x100000, inputs, false);
  // Bit 0 is tiling, bits from 2 the endianness, from 4 the X scale and from 7 the Y scale: 1 + 8
  // + 16 + 128 = 153.
  EXPECT_EQ(c.is_tiled_3d_endian_scale, 1u | 2u << 2 | 1u << 4 | 1u << 7);
  EXPECT_EQ(c.guest_offset, 0x100000u);
  // Tiled pitches are in blocks.
  EXPECT_EQ(c.guest_pitch_aligned, layout.base.row_pitch_bytes / 4);
  EXPECT_EQ(c.size_blocks[0], 256u);
  EXPECT_EQ(c.size_blocks[1], 64u);
  EXPECT_EQ(c.size_blocks[2], 1u);
  EXPECT_EQ(c.host_pitch, 1024u);
  EXPECT_EQ(c.height_texels, 64u);
  // Layer 2 of mip level 1: the mips' own offsets, strides and host place.
  c = MakeD3D12TextureLoadConstants(key, layout, plan, 1, 2, 0x800000, inputs, true);
  // The first call passed false as its last argument and had bit 1 clear; this one passes true and
  // has it set.
  EXPECT_EQ(c.is_tiled_3d_endian_scale & 2, 2u);
  EXPECT_EQ(c.guest_offset, 0x800000u + layout.mip_offsets_bytes[1] + 2 * layout.mips[1].array_stride_bytes);
  EXPECT_EQ(c.host_offset, plan.levels[1].offset + 2 * plan.levels[1].level_size);
  EXPECT_EQ(c.size_blocks[0], 128u);
  EXPECT_EQ(c.height_texels, 32u);
  // Linear pitches are in bytes; a scaled load scales the sizes and offsets.
  key.tiled = 0;
  D3D12TextureLoadInputs scaled = inputs;
  scaled.scale_x = 3;
  scaled.scale_y = 2;
  // The layout is derived from the key, so it is taken again after tiling is turned off, and the
  // plan is remade because the scale changes the host sizes.
  const xenos::GuestTextureLayout linear = key.GetGuestLayout();
  ASSERT_TRUE(PlanD3D12TextureLoad(key, linear, true, true, scaled, plan));
  c = MakeD3D12TextureLoadConstants(key, linear, plan, 1, 1, 0, scaled, false);
  EXPECT_EQ(c.is_tiled_3d_endian_scale, 2u << 2 | 3u << 4 | 2u << 7);
  EXPECT_EQ(c.guest_pitch_aligned, linear.mips[1].row_pitch_bytes);
  // Guest offsets grow by the scaled area, 3 × 2 = 6, not by one axis.
  EXPECT_EQ(c.guest_offset, 6 * (linear.mip_offsets_bytes[1] + linear.mips[1].array_stride_bytes));
  EXPECT_EQ(c.size_blocks[0], 128u * 3);
  EXPECT_EQ(c.size_blocks[1], 32u * 2);
  // Unlike the block sizes, this height stays unscaled: 64 rows halved once for level 1.
  EXPECT_EQ(c.height_texels, 32u);
}

}  // namespace
}  // namespace qel::gpu::d3d12
