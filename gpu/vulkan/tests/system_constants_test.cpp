/*
 * Checks how guest registers, a processed draw and the attached caches become the system constant
 * block that the shaders read. Each test writes registers, runs an update on the fixture's command
 * processor and compares the resulting block with values worked out by hand or recorded earlier.
 * The block lives on between updates, so a member that a draw leaves alone keeps its last value,
 * and several cases rely on that order. Texture and EDRAM members depend on the caches given to
 * the processor, which are locals of the tests and are detached before they go out of scope.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <fmt/format.h>

#include "gpu/core/draw_registers.h"
#include "gpu/core/registers.h"
#include "gpu/core/testing/recording_render_target_cache.h"
#include "gpu/core/testing/recording_shared_memory.h"
#include "gpu/core/testing/recording_texture_cache.h"
#include "gpu/vulkan/tests/processor_fixture.h"
#include "runtime/base/testing/files.h"

namespace qel::gpu::vulkan {
namespace {

namespace reg = xenos::reg;
using Result = PrimitiveProcessor::ProcessingResult;
using IndexBufferType = PrimitiveProcessor::ProcessedIndexBufferType;

// Register numbers for direct writes. kPaClUcp0X is the first of 24 consecutive registers: six
// clip planes of four floats each, so plane p begins at kPaClUcp0X + 4 * p.
constexpr uint32_t kPaClVteCntl = 0x2206, kPaClClipCntl = 0x2204, kPaClUcp0X = 0x2388, kRbAlphaRef = 0x210E;
// kRbBlendRed is the first of four consecutive blend constant registers, reached below as
// kRbBlendRed + 1 to + 3.
constexpr uint32_t kVgtHosMaxTess = 0x2286, kVgtHosMinTess = 0x2287, kRbBlendRed = 0x2105;

// Registers hold raw words, so a float has to go in by its bit pattern. A plain conversion would
// store 0.25f as 0 instead of 0x3E800000.
uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }

// The smallest draw that the tests start from: everything zero except the primitive type, which is
// the same for guest and host, and no index buffer. Tests then overwrite just the members that
// their case is about.
Result AutoDraw(PrimitiveType type) {
  Result r{};
  r.guest_primitive_type = r.host_primitive_type = type;
  r.index_buffer_type = IndexBufferType::kNone;
  return r;
}

// Each test gets a fresh fixture, and with it a fresh block, so values carry over between the
// updates of one test but not from one test to the next.
class SystemConstantsTest : public testing::CommandProcessorFixture {
 protected:
  xenos::RegisterFile& regs() { return driver_.GetRegisterFile(); }
  // Hands out a reference to the live block, not a snapshot. A reference kept across Update()
  // shows the new values; a test that needs the old ones has to copy the block first.
  const SystemConstants& constants() { return processor_->system_constants(); }

  // Runs a draw; returns whether it cleared the system constants' bit.
  bool Update(const Result& result, bool polygonal = true, uint32_t used_textures = 0, uint32_t depth_control = 0,
              uint32_t color_mask = 0xF) {
    // Marks all five constant buffers as current, so that a system constants bit found clear
    // afterwards can only come from the update below.
    processor_->SetConstantBuffersUpToDate(0x1F);
    // The 32-bit index DMA argument is fixed at false and the memory export vertex count at 0. A
    // test that needs other values must call UpdateSystemConstants() itself, as the recorded table
    // does.
    processor_->UpdateSystemConstants(polygonal, result, false, 0, viewport_, used_textures, depth_control,
                                      color_mask);
    // The bit is cleared when the block's contents changed and must be uploaded again. It stays
    // set when the update produced the same values as before.
    return !(processor_->GetConstantBuffersUpToDate() & VulkanCommandProcessor::kConstantBufferSystem);
  }

  // Passed to each Update() as it stands, so a change made for one draw also applies to the later
  // draws of the same test.
  draw_state::HostViewport viewport_;
};

TEST_F(SystemConstantsTest, IndexLoadingFollowsTheIndexSourceAndItsSize) {
  struct Case {
    const char* name;
    IndexBufferType type;
    bool index_32bit;
    uint32_t swap;
    bool reset;
    uint32_t host_vertex_shader_type;
    uint32_t flags;  // bits 1-3
    uint32_t endian;
    uint32_t reset_index;
  };
  // Expected flags add up from 0x2 for loading indices, 0x4 for 32-bit ones and 0x8 for reset
  // emulation, so 0xE is all three and 0x6 lacks the reset. Swapping 16-bit halves means nothing
  // to a 16-bit index, which is why code 2 becomes 1 and code 3 becomes 0 there, while 32-bit
  // indices keep their code.
  const Case cases[] = {
      {"16-bit, swap 2 is 8 in 16", IndexBufferType::kGuestDMA, false, 2, false, 0, 0x2, 1, 0},
      {"16-bit, swap 3 is none", IndexBufferType::kHostConverted, false, 3, false, 0, 0x2, 0, 0},
      {"16-bit, swap 1 stays", IndexBufferType::kHostBuiltinForDMA, false, 1, false, 0, 0x2, 1, 0},
      {"32-bit with reset emulation", IndexBufferType::kGuestDMA, true, 2, true, 0, 0xE, 2, 0xABCDEF},
      {"reset, but points expanded in the vertex shader", IndexBufferType::kGuestDMA, true, 3, true, 9, 0x6, 3, 0},
      {"auto-indexed: the host's endianness", IndexBufferType::kNone, true, 2, true, 0, 0, 3, 0},
  };
  // The top byte is set on purpose: the reset index is cut to 24 bits, so the case with reset
  // emulation expects 0xABCDEF and not 0x12ABCDEF.
  regs().Set(draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX, 0x12ABCDEF);
  // Written as the unsigned word 0xFFFFFFFB and expected back as -5, which shows that the base
  // index is taken as signed.
  regs().Set(draw_reg::VGT_INDX_OFFSET, uint32_t(-5));
  regs().Set(draw_reg::VGT_MIN_VTX_INDX, 3);
  regs().Set(draw_reg::VGT_MAX_VTX_INDX, 0xFFFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result r = AutoDraw(PrimitiveType::kTriangleList);
    r.index_buffer_type = c.type;
    // The auto-indexed case carries a base that must not reach the block. Its expected address is
    // the one left by the indexed cases before it, so it cannot be moved to the front of the
    // table.
    r.guest_index_base = c.type == IndexBufferType::kNone ? 0xDEAD0000 : 0x00100040;
    // Differs from the guest's swap code in most rows, which tells the two sources apart: the
    // auto-indexed row has guest code 2 but expects 3, the host's value.
    r.host_index_endianness = IndexEndian::k16In32;
    r.host_primitive_reset_enabled = c.reset;
    r.host_vertex_shader_type = c.host_vertex_shader_type;
    r.line_loop_closing_index = 7;
    // Bit 11 selects 32-bit indices.
    regs().Set(reg::VGT_DRAW_INITIATOR, uint32_t(c.index_32bit) << 11);
    // The swap code sits in the top two bits, above the index count of 100.
    regs().Set(reg::VGT_DMA_SIZE, c.swap << 30 | 100);
    Update(r);
    // The mask also covers bit 0, which is expected to be clear in each case.
    EXPECT_EQ(constants().flags & 0xF, c.flags);
    EXPECT_EQ(constants().vertex_index_endian, c.endian);
    EXPECT_EQ(constants().vertex_index_reset, c.reset_index);
    EXPECT_EQ(constants().vertex_index_load_address, 0x00100040u) << "auto-indexed draws leave it";
    EXPECT_EQ(constants().vertex_base_index, -5);
    EXPECT_EQ(constants().vertex_index_min, 3u);
    EXPECT_EQ(constants().vertex_index_max, 0xFFFFu);
    EXPECT_EQ(constants().line_loop_closing_index, 7u);
  }
}

TEST_F(SystemConstantsTest, FlagsFromTheRegisters) {
  struct Case {
    const char* name;
    // Writes the registers of one case after the loop has zeroed them. A row that writes a
    // register absent from the loop's list would leak its value into the rows after it.
    std::function<void(xenos::RegisterFile&)> set;
    PrimitiveType primitive;
    bool polygonal;
    uint32_t host_vertex_shader_type, tessellation_mode;
    uint32_t flags;
  };
  // The whole flags word is compared, so an unexpected bit fails a row as surely as a missing one.
  // Bits 16-18 hold the alpha function, which is 7, always pass, unless the alpha test is enabled;
  // hence 7u << 16 in nearly every row. In the viewport row 0x5FF has bits 0-8 and 10 set, and
  // just bits 8 and 10 arrive, as 5u << 8. A line patch counts as a line only with the output path
  // set to 1.
  const Case cases[] = {
      {"nothing set: alpha test always", [](auto&) {}, PrimitiveType::kTriangleList, false, 0, 0, 7u << 16},
      {"polygonal", [](auto&) {}, PrimitiveType::kTriangleList, true, 0, 0, 1u << 11 | 7u << 16},
      {"viewport control bits 8-10", [](auto& r) { r.Set(kPaClVteCntl, 0x5FFu); }, PrimitiveType::kTriangleList,
       false, 0, 0, 5u << 8 | 7u << 16},
      {"4x MSAA and float depth", [](auto& r) { r.Set(reg::RB_SURFACE_INFO, 2u << 16), r.Set(reg::RB_DEPTH_INFO, 1u << 16); },
       PrimitiveType::kTriangleList, false, 0, 0, 2u << 13 | 1u << 15 | 7u << 16},
      {"alpha test greater", [](auto& r) { r.Set(reg::RB_COLORCONTROL, 0x8u | 4u); }, PrimitiveType::kTriangleList,
       false, 0, 0, 4u << 16},
      {"alpha function without the enable", [](auto& r) { r.Set(reg::RB_COLORCONTROL, 4u); },
       PrimitiveType::kTriangleList, false, 0, 0, 7u << 16},
      {"gamma targets 1 and 3",
       [](auto& r) { r.Set(reg::RB_COLOR1_INFO, 1u << 16), r.Set(reg::RB_COLOR3_INFO, 1u << 16); },
       PrimitiveType::kTriangleList, false, 0, 0, 7u << 16 | 1u << 20 | 1u << 22},
      {"line strip", [](auto&) {}, PrimitiveType::kLineStrip, false, 0, 0, 1u << 12 | 7u << 16},
      {"line loop", [](auto&) {}, PrimitiveType::kLineLoop, false, 0, 0, 1u << 12 | 7u << 16},
      {"line patch through the tessellator", [](auto& r) { r.Set(reg::VGT_OUTPUT_PATH_CNTL, 1u); }, PrimitiveType(16),
       false, 0, 0, 1u << 12 | 7u << 16},
      {"line patch otherwise", [](auto&) {}, PrimitiveType(16), false, 0, 0, 7u << 16},
      {"adaptive tessellation, triangle patches", [](auto&) {}, PrimitiveType::kTrianglePatch, true, 4, 2,
       1u << 4 | 1u << 5 | 1u << 11 | 7u << 16},
      {"triangle domain, control point indexed", [](auto&) {}, PrimitiveType::kTrianglePatch, false, 3, 0,
       1u << 6 | 7u << 16},
      {"quad domain, control point indexed, not adaptive", [](auto&) {}, PrimitiveType::kQuadPatch, false, 5, 2,
       1u << 7 | 7u << 16},
  };
  // The row with gamma targets 1 and 3 expects bits 20 and 22, which are set only while gamma
  // targets are not kept as 16-bit unorm.
  ASSERT_TRUE(driver_.gamma_render_target_as_unorm16.Set(false));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Covers each register that the rows write, so that every row starts from the same state
    // whatever ran before it.
    for (uint32_t r : {kPaClVteCntl, reg::RB_SURFACE_INFO, reg::RB_DEPTH_INFO, reg::RB_COLORCONTROL, reg::RB_COLOR_INFO,
                       reg::RB_COLOR1_INFO, reg::RB_COLOR2_INFO, reg::RB_COLOR3_INFO, reg::VGT_OUTPUT_PATH_CNTL}) {
      regs().Set(r, 0);
    }
    c.set(regs());
    Result result = AutoDraw(c.primitive);
    result.host_vertex_shader_type = c.host_vertex_shader_type;
    result.tessellation_mode = c.tessellation_mode;
    Update(result, c.polygonal);
    EXPECT_EQ(constants().flags, c.flags) << std::hex << constants().flags;
  }
  // Gamma targets kept as 16-bit unorm convert nothing.
  ASSERT_TRUE(driver_.gamma_render_target_as_unorm16.Set(true));
  regs().Set(reg::RB_COLOR_INFO, 1u << 16);
  Update(AutoDraw(PrimitiveType::kTriangleList), false);
  EXPECT_EQ(constants().flags & 0xF00000u, 0u);
}

TEST_F(SystemConstantsTest, ClipPlanesPointsAndRenderTargetValues) {
  // Each component equals its offset from the first register, so a value in the block tells where
  // it was read: plane 1 is 4, 5, 6, 7 and plane 5 is 20 to 23.
  for (uint32_t i = 0; i < 24; ++i) regs().Set(kPaClUcp0X + i, Bits(float(i)));
  // Enabled planes are packed without gaps: plane 1 goes to slot 0 and plane 5 to slot 1, and the
  // remaining slots stay zero.
  regs().Set(kPaClClipCntl, 0b100010);  // planes 1 and 5
  // Both tessellation factors arrive raised by one: 2.0 becomes 3.0 and 14.5 becomes 15.5.
  regs().Set(kVgtHosMinTess, Bits(2.0f));
  regs().Set(kVgtHosMaxTess, Bits(14.5f));
  // The low half is the minimum and the high half the maximum, both in eighths of a diameter: 8 /
  // 8 = 1.0 and 80 / 8 = 10.0.
  regs().Set(draw_reg::PA_SU_POINT_MINMAX, 80u << 16 | 8u);
  // In eighths as well, with the high half going to component 0: 16 / 8 = 2.0 and 24 / 8 = 3.0.
  regs().Set(draw_reg::PA_SU_POINT_SIZE, 16u << 16 | 24u);
  regs().Set(kRbAlphaRef, Bits(0.25f));
  // Bit 4 enables alpha to mask and the top byte holds its offsets. The block packs them as 0x100
  // | 0xAB = 0x1AB. Bit 3, the alpha test, is clear, so the flags still say always pass.
  regs().Set(reg::RB_COLORCONTROL, 0xAB000010u);
  // Exponent -3 on target 0; target 1 is 16-16 fixed point with exponent 2.
  regs().Set(reg::RB_COLOR_INFO, 0x3Du << 20);
  // The same field gives 2^2 = 4.0 while the full range setting is off; the second half of the
  // test turns it on.
  regs().Set(reg::RB_COLOR1_INFO, 2u << 20 | 4u << 16);
  ASSERT_TRUE(driver_.snorm16_render_target_full_range.Set(false));
  // NDC spans 2 units over 200 pixels, and a radius is half a diameter, so a diameter in pixels is
  // turned into an NDC radius by 1 / 200, and by 1 / 100 vertically.
  viewport_.width = 200;
  viewport_.height = 100;
  viewport_.ndc_scale[0] = 2.0f;
  viewport_.ndc_offset[2] = -0.5f;
  EXPECT_TRUE(Update(AutoDraw(PrimitiveType::kPointList)));

  // The whole block, by hand.
  SystemConstants expected{};
  expected.flags = 1u << 11 | 7u << 16;
  for (uint32_t c = 0; c < 4; ++c) {
    expected.user_clip_planes[0][c] = float(4 + c);
    expected.user_clip_planes[1][c] = float(20 + c);
  }
  expected.ndc_scale[0] = 2.0f;
  expected.ndc_scale[1] = expected.ndc_scale[2] = 1.0f;
  expected.ndc_offset[2] = -0.5f;
  expected.point_vertex_diameter_min = 1.0f;
  expected.point_vertex_diameter_max = 10.0f;
  expected.point_constant_diameter[0] = 2.0f;
  expected.point_constant_diameter[1] = 3.0f;
  expected.point_screen_diameter_to_ndc_radius[0] = 1.0f / 200.0f;
  expected.point_screen_diameter_to_ndc_radius[1] = 1.0f / 100.0f;
  expected.alpha_test_reference = 0.25f;
  expected.alpha_to_mask = 0x1AB;
  expected.color_exp_bias[0] = 0.125f;
  expected.color_exp_bias[1] = 4.0f;
  expected.color_exp_bias[2] = expected.color_exp_bias[3] = 1.0f;
  expected.tessellation_factor_range[0] = 3.0f;
  expected.tessellation_factor_range[1] = 15.5f;
  // Compares bytes, so it also catches a stray write to a member that no check below names, and it
  // tells -0.0 from 0.0.
  EXPECT_EQ(std::memcmp(&constants(), &expected, sizeof(SystemConstants)), 0);

  // Repeats the main values one by one so that a failure names the member, which the byte
  // comparison cannot. This reference also serves the checks after the second draw.
  const SystemConstants& c = constants();
  const float plane1[4] = {4, 5, 6, 7}, plane5[4] = {20, 21, 22, 23}, untouched[4] = {};
  EXPECT_EQ(std::memcmp(c.user_clip_planes[0], plane1, 16), 0);
  EXPECT_EQ(std::memcmp(c.user_clip_planes[1], plane5, 16), 0);
  EXPECT_EQ(std::memcmp(c.user_clip_planes[2], untouched, 16), 0);
  EXPECT_EQ(c.tessellation_factor_range[0], 3.0f);
  EXPECT_EQ(c.tessellation_factor_range[1], 15.5f);
  EXPECT_EQ(c.point_vertex_diameter_min, 1.0f);
  EXPECT_EQ(c.point_vertex_diameter_max, 10.0f);
  EXPECT_EQ(c.point_constant_diameter[0], 2.0f);
  EXPECT_EQ(c.point_constant_diameter[1], 3.0f);
  EXPECT_EQ(c.point_screen_diameter_to_ndc_radius[0], 1.0f / 200.0f);
  EXPECT_EQ(c.point_screen_diameter_to_ndc_radius[1], 1.0f / 100.0f);
  EXPECT_EQ(c.ndc_scale[0], 2.0f);
  EXPECT_EQ(c.ndc_offset[2], -0.5f);
  EXPECT_EQ(c.alpha_test_reference, 0.25f);
  EXPECT_EQ(c.alpha_to_mask, 0x1ABu);
  EXPECT_EQ(c.color_exp_bias[0], 0.125f);
  EXPECT_EQ(c.color_exp_bias[1], 4.0f) << "cut to -1..1";
  EXPECT_EQ(c.color_exp_bias[2], 1.0f);

  // Clipping off, a line draw and 16-bit fixed point over -32..32: the
  // planes and points stay, the exponent drops by 5.
  ASSERT_TRUE(driver_.snorm16_render_target_full_range.Set(true));
  // Bit 16 turns clipping off although all six plane bits are set. The new point limits and the
  // viewport width of 1 would give a maximum of 0 and a scale of 1.0 if the line draw wrote them,
  // so stale and fresh values cannot be confused.
  regs().Set(kPaClClipCntl, 1u << 16 | 0x3F);
  regs().Set(draw_reg::PA_SU_POINT_MINMAX, 0);
  viewport_.width = 1;
  EXPECT_TRUE(Update(AutoDraw(PrimitiveType::kLineList)));
  EXPECT_EQ(std::memcmp(c.user_clip_planes[0], plane1, 16), 0);
  EXPECT_EQ(std::memcmp(c.user_clip_planes[2], untouched, 16), 0);
  EXPECT_EQ(c.point_vertex_diameter_max, 10.0f);
  EXPECT_EQ(c.point_screen_diameter_to_ndc_radius[0], 1.0f / 200.0f);
  // 2^(2 - 5) = 0.125: a range 32 times as wide needs the shader's output scaled down by 32.
  EXPECT_EQ(c.color_exp_bias[1], 0.125f);

  // The same draw again changes nothing.
  EXPECT_FALSE(Update(AutoDraw(PrimitiveType::kLineList)));
}

TEST_F(SystemConstantsTest, TexturesOfTheUsedFetchConstants) {
  gpu::testing::RecordingSharedMemory shared(memory_, watch_);
  gpu::testing::RecordingTextureCache textures(regs(), processor_->GetXenosSettings(), shared);
  processor_->SetDrawCaches(&textures, nullptr);
  // Fetch constant 3: a signed 256x128 8-8-8-8 texture, identity swizzle.
  const uint32_t fetch[6] = {2u | 0x55u << 2 | 8u << 22 | 1u << 31, 6u | (0x100000u >> 12) << 12,
                             255u | 127u << 13, (0u | 1u << 3 | 2u << 6 | 3u << 9) << 1, 0, 1u << 9};
  // A fetch constant takes six words, so constant 3 starts at word 18.
  for (uint32_t i = 0; i < 6; ++i) regs().Set(reg::SHADER_CONSTANT_FETCH_00_0 + 3 * 6 + i, fetch[i]);
  // The registers were written directly, so the cache has to be told of the change before textures
  // are requested; the binding can be looked up only after the request.
  textures.TextureFetchConstantWritten(3);
  textures.RequestTextures(1u << 3);
  const TextureCache::TextureBinding* binding = textures.GetValidTextureBinding(3);
  ASSERT_NE(binding, nullptr);
  // With zero signs, the checks below would also pass if the signs were never written to the
  // block.
  ASSERT_NE(binding->swizzled_signs, 0) << "the case must tell signs from none";

  struct Case {
    const char* name;
    bool device_swizzles;
  };
  for (const Case& c : {Case{"swizzles in the shader", false}, Case{"swizzles in the image views", true}}) {
    SCOPED_TRACE(c.name);
    // Switched on the same processor between draws. When the image views swizzle, the shader needs
    // no swizzle words, and the update is expected to leave them as they were.
    device().imageViewFormatSwizzle = c.device_swizzles;
    // Draws once without caches or used textures to get a baseline for the members that the second
    // draw must not touch.
    processor_->SetDrawCaches(nullptr, nullptr);
    Update(AutoDraw(PrimitiveType::kTriangleList), true, 0);
    // Has to be a copy: a reference would follow the next update, and the comparisons with it
    // would then hold trivially.
    const SystemConstants before = constants();
    processor_->SetDrawCaches(&textures, nullptr);
    // 0 and 3 used (0 has no binding); 4 is not used.
    Update(AutoDraw(PrimitiveType::kTriangleList), true, 0b1001);
    const SystemConstants& after = constants();
    EXPECT_EQ(after.texture_swizzled_signs[3], binding->swizzled_signs);
    EXPECT_EQ(after.texture_swizzled_signs[0], 0);
    EXPECT_EQ(after.texture_integer_scale_bits[3], binding->texture_integer_scale_bits);
    EXPECT_EQ(after.textures_resolution_scaled, 0u);
    if (c.device_swizzles) {
      EXPECT_EQ(std::memcmp(after.texture_swizzles, before.texture_swizzles, sizeof(before.texture_swizzles)), 0);
    } else {
      // Each word holds the swizzles of two fetch constants, 12 bits each: constant 0 is the low
      // half of word 0, constant 3 the upper half of word 1, and constant 4 begins word 2. 0x924
      // is selector 4, zero, four times over.
      EXPECT_EQ(after.texture_swizzles[0] & 0xFFF, 0x924u) << "fetch constant 0: all components zero";
      EXPECT_EQ(after.texture_swizzles[1] >> 12, binding->host_swizzle) << "fetch constant 3";
      EXPECT_EQ(after.texture_swizzles[2], before.texture_swizzles[2]) << "fetch constant 4 unused";
    }
  }
  // The recording caches are locals, while the processor belongs to the fixture and outlives them,
  // so it must not keep their pointers.
  processor_->SetDrawCaches(nullptr, nullptr);
}

TEST_F(SystemConstantsTest, EdramMembersChangeOnlyOnTheInterlockPath) {
  // Target 0 written over the depth buffer's EDRAM (base 16); target 1
  // elsewhere (base 64).
  regs().Set(reg::RB_DEPTH_INFO, 16);
  regs().Set(reg::RB_COLOR_INFO, 16);
  // Format 6 in bits 16 and up, expected back in the format word of target 1.
  regs().Set(reg::RB_COLOR1_INFO, 64 | 6u << 16);
  regs().Set(reg::RB_SURFACE_INFO, 1280);
  regs().Set(kRbBlendRed, Bits(0.5f));
  // All ones shows which bits get through: 0x1FFF1FFF keeps the low 13 bits of each half and drops
  // the three above them.
  regs().Set(reg::RB_BLENDCONTROL1, 0xFFFFFFFF);
  const uint32_t depth_control = 0x2 | 0x4 | 3u << 4;  // depth test less-equal, write
  SystemConstants edram_zero{};
  Update(AutoDraw(PrimitiveType::kTriangleList), true, 0, depth_control, 0xFF);
  // Everything from the polygon offsets to the blend constant is EDRAM state.
  constexpr size_t kFirst = offsetof(SystemConstants, edram_poly_offset_front_scale);
  constexpr size_t kEnd = offsetof(SystemConstants, vertex_index_min);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(&constants()) + kFirst,
                        reinterpret_cast<const uint8_t*>(&edram_zero) + kFirst, kEnd - kFirst),
            0);
  EXPECT_EQ(constants().edram_32bpp_tile_pitch_dwords_scaled, 0u);
  EXPECT_EQ(constants().edram_depth_base_dwords_scaled, 0u);
  // 0x3F800000 covers bits 23-29, the depth and stencil flags of the interlock path.
  EXPECT_EQ(constants().flags & 0x3F800000u, 0u);

  gpu::testing::RecordingRenderTargetCache::Options options;
  options.path = RenderTargetPath::kPixelShaderInterlock;
  gpu::testing::RecordingRenderTargetCache interlock(regs(), processor_->GetXenosSettings(), memory_, options);
  processor_->SetDrawCaches(nullptr, &interlock);
  // Target 0 written over the depth: no depth in the shader.
  Update(AutoDraw(PrimitiveType::kTriangleList), true, 0, depth_control, 0xFF);
  EXPECT_EQ(constants().flags & 0x3F800000u, 0u);
  // A tile is 80 samples wide and takes 1280 dwords, so 1280 / 80 = 16 tiles give a pitch of 20480
  // dwords. Bases are counted in tiles and scaled by the same 1280.
  EXPECT_EQ(constants().edram_32bpp_tile_pitch_dwords_scaled, 16u * 1280) << "1280 samples: 16 tiles";
  EXPECT_EQ(constants().edram_depth_base_dwords_scaled, 16u * 1280);
  EXPECT_EQ(constants().edram_rt_base_dwords_scaled[1], 64u * 1280);
  EXPECT_EQ(constants().edram_rt_format_flags[1], 6u);
  EXPECT_EQ(constants().edram_rt_blend_factors_ops[1], 0x1FFF1FFFu);
  EXPECT_EQ(constants().edram_blend_constant[0], 0.5f);
  // Target 0 kept whole: depth test less-equal with writes.
  Update(AutoDraw(PrimitiveType::kTriangleList), true, 0, depth_control, 0xF0);
  // In use, function 3 (less-equal), depth writes and the early test. Target 1 lies elsewhere, so
  // the depth stays active.
  EXPECT_EQ(constants().flags & 0x3F800000u, 1u << 23 | 3u << 24 | 1u << 27 | 1u << 29);
  processor_->SetDrawCaches(nullptr, nullptr);
}

// The interlocked depth and stencil state of a table of register states:
// flags bits 23-29, the stencil words of both faces and the polygon offsets.
TEST_F(SystemConstantsTest, InterlockDepthStencilStateFollowsTheRegisters) {
  gpu::testing::RecordingRenderTargetCache::Options options;
  options.path = RenderTargetPath::kPixelShaderInterlock;
  gpu::testing::RecordingRenderTargetCache interlock(regs(), processor_->GetXenosSettings(), memory_, options);
  processor_->SetDrawCaches(nullptr, &interlock);
  regs().Set(reg::RB_DEPTH_INFO, 100 | 1u << 16);  // float24 depth at tile 100
  // Base 0 keeps the color target away from the depth at tile 100; a shared base would turn depth
  // off in the shader, as the previous test shows.
  regs().Set(reg::RB_COLOR_INFO, 0);
  regs().Set(reg::RB_SURFACE_INFO, 640);
  // Just the low 24 bits of each mask register reach the block, so the differing top bytes 0xAA
  // and 0xBB must vanish.
  regs().Set(0x210D, 0xAA123456);  // RB_STENCILREFMASK
  regs().Set(0x210C, 0xBB654321);  // RB_STENCILREFMASK_BF
  regs().Set(draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE, Bits(2.0f));
  regs().Set(draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, Bits(0.25f));
  regs().Set(draw_reg::PA_SU_POLY_OFFSET_BACK_SCALE, Bits(4.0f));
  regs().Set(draw_reg::PA_SU_POLY_OFFSET_BACK_OFFSET, Bits(0.5f));
  // Normalized depth control: bit 0 stencil, 1 depth, 2 depth write, 4-6
  // depth function, 7 back-face stencil, 8-19 front and 20-31 back stencil.
  constexpr uint32_t kStencil = 1, kDepth = 2, kWrite = 4, kBackFace = 0x80;
  constexpr uint32_t kFront = 0xABCu << 8, kBack = 0x123u << 20;
  struct Case {
    const char* name;
    uint32_t depth_control;
    uint32_t color_control;  // bits 0-2 alpha function, 3 alpha test, 4 alpha to mask
    bool polygonal;
    uint32_t mode;  // PA_SU_SC_MODE_CNTL: 11 front, 12 back, 13 other offsets
    uint32_t flags;  // bits 23-29
    // Mask word first, then the 12 bits of stencil functions and operations. Looked at only in
    // rows that enable the stencil test.
    uint32_t stencil_back[2];
    // Scales arrive multiplied by 0.0625, so 2.0 becomes 0.125, while offsets are passed
    // unchanged. The registers stay set throughout, so rows expecting zeros show that the mode
    // bits decide.
    float poly[4];  // front scale, back scale, front offset, back offset
  };
  constexpr uint32_t kInUse = 1u << 23, kAlways = 7u << 24, kDepthWrite = 1u << 27, kStencilTest = 1u << 28,
                     kEarly = 1u << 29;
  // With stencil alone, the depth function is replaced by 7 so that the disabled depth test cannot
  // reject anything. Lines have no back face, so their back words and back offsets repeat the
  // front ones. The alpha test and alpha to mask can discard a sample after the shader has begun,
  // which is why those rows lack the early bit.
  const Case cases[] = {
      {"nothing enabled", 0, 0, true, 0, 0, {}, {}},
      {"depth less-equal with writes", kDepth | kWrite | 3u << 4, 0, true, 0, kInUse | 3u << 24 | kDepthWrite | kEarly,
       {}, {}},
      {"depth greater without writes", kDepth | 4u << 4, 0, true, 0, kInUse | 4u << 24 | kEarly, {}, {}},
      {"stencil alone: depth always passes", kStencil | kFront, 0, true, 0, kInUse | kAlways | kStencilTest | kEarly,
       {0x123456, 0xABC}, {}},
      {"back-face stencil on a polygon", kStencil | kBackFace | kFront | kBack, 0, true, 0,
       kInUse | kAlways | kStencilTest | kEarly, {0x654321, 0x123}, {}},
      {"back-face stencil on a line: the front words", kStencil | kBackFace | kFront | kBack, 0, false, 0,
       kInUse | kAlways | kStencilTest | kEarly, {0x123456, 0xABC}, {}},
      {"alpha test on: no early store", kDepth | 1u << 4, 0x8 | 2, true, 0, kInUse | 1u << 24, {}, {}},
      {"alpha test always with alpha to mask: no early store", kDepth | 1u << 4, 0x8 | 7 | 0x10, true, 0,
       kInUse | 1u << 24, {}, {}},
      {"front and back offsets", kDepth | 7u << 4, 0, true, 3u << 11, kInUse | kAlways | kEarly, {},
       {2.0f * 0.0625f, 4.0f * 0.0625f, 0.25f, 0.5f}},
      {"offsets of lines from the front pair", kDepth | 7u << 4, 0, false, 1u << 13, kInUse | kAlways | kEarly, {},
       {2.0f * 0.0625f, 2.0f * 0.0625f, 0.25f, 0.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    regs().Set(reg::RB_COLORCONTROL, c.color_control);
    regs().Set(reg::PA_SU_SC_MODE_CNTL, c.mode);
    Update(AutoDraw(c.polygonal ? PrimitiveType::kTriangleList : PrimitiveType::kLineList), c.polygonal, 0,
           c.depth_control, 0xF);
    const SystemConstants& k = constants();
    EXPECT_EQ(k.flags & 0x3F800000u, c.flags) << std::hex << k.flags;
    EXPECT_EQ(k.flags & SystemConstants::kFlagDepthFloat24, SystemConstants::kFlagDepthFloat24);
    EXPECT_EQ(k.edram_depth_base_dwords_scaled, 100u * 1280);
    // 640 / 80 = 8 tiles per row.
    EXPECT_EQ(k.edram_32bpp_tile_pitch_dwords_scaled, 8u * 1280);
    if (c.flags & kStencilTest) {
      EXPECT_EQ(k.edram_stencil_front[0], 0x123456u);
      EXPECT_EQ(k.edram_stencil_front[1], 0xABCu);
      EXPECT_EQ(k.edram_stencil_back[0], c.stencil_back[0]);
      EXPECT_EQ(k.edram_stencil_back[1], c.stencil_back[1]);
    }
    EXPECT_EQ(k.edram_poly_offset_front_scale, c.poly[0]);
    EXPECT_EQ(k.edram_poly_offset_back_scale, c.poly[1]);
    EXPECT_EQ(k.edram_poly_offset_front_offset, c.poly[2]);
    EXPECT_EQ(k.edram_poly_offset_back_offset, c.poly[3]);
  }
  processor_->SetDrawCaches(nullptr, nullptr);
}

// The format words of every color format, as the shaders switch on them.
TEST_F(SystemConstantsTest, InterlockColorFormatWords) {
  gpu::testing::RecordingRenderTargetCache::Options options;
  options.path = RenderTargetPath::kPixelShaderInterlock;
  gpu::testing::RecordingRenderTargetCache interlock(regs(), processor_->GetXenosSettings(), memory_, options);
  processor_->SetDrawCaches(nullptr, &interlock);
  regs().Set(reg::RB_SURFACE_INFO, 1280);
  regs().Set(reg::RB_DEPTH_INFO, 0);
  // Pairs of a guest format number and its expected word. The low four bits repeat the format
  // number, as in 10 to 0x6A, and the bits above vary with the format.
  const std::pair<uint32_t, uint32_t> words[] = {{0, 0x60}, {1, 0x61}, {2, 0x62},  {3, 0x43},  {4, 0x64},  {5, 0x75},
                                                 {6, 0x06}, {7, 0x17}, {10, 0x6A}, {12, 0x4C}, {14, 0x0E}, {15, 0x1F}};
  for (const auto& [format, word] : words) {
    regs().Set(reg::RB_COLOR_INFO, 32 | format << 16);
    Update(AutoDraw(PrimitiveType::kTriangleList), true, 0, 0, 0xF);
    EXPECT_EQ(constants().edram_rt_format_flags[0], word) << format;
    EXPECT_EQ(constants().edram_rt_base_dwords_scaled[0], 32u * 1280) << format;
    // The color mask of 0xF writes all four components, so no bits of the old contents are to be
    // kept.
    EXPECT_EQ(constants().edram_rt_keep_mask[0][0], 0u) << format;
  }
  processor_->SetDrawCaches(nullptr, nullptr);
}

// The whole block, word for word, for a table of guest register states on
// both render target paths, against the words recorded in
// tests/data/system_constants_words.txt. The states follow one another as
// draws do, so what a draw leaves unchanged carries over as well.
// CORVALE_WRITE_SYSTEM_CONSTANT_WORDS=1 records them anew.
TEST_F(SystemConstantsTest, WordsOfARecordedTableOfStates) {
  constexpr uint32_t kWords = sizeof(SystemConstants) / 4;
  // A fixed generator: the same states on every platform.
  uint32_t seed = 0x2545F491;
  // Each call advances one shared sequence. Adding, removing or reordering a call, or an entry in
  // the register lists below, shifts all later values and makes the recorded words stale.
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  // Yields multiples of 0.125 from -250 to 250, which a float holds exactly, so no rounding enters
  // the inputs.
  const auto small_float = [&] { return Bits(float(int32_t(next() % 4001) - 2000) * 0.125f); };
  const uint32_t registers[] = {reg::RB_COLOR_INFO, reg::RB_COLOR1_INFO, reg::RB_COLOR2_INFO, reg::RB_COLOR3_INFO,
                                reg::RB_DEPTH_INFO, reg::RB_SURFACE_INFO, reg::RB_COLORCONTROL,
                                reg::VGT_DRAW_INITIATOR, reg::VGT_OUTPUT_PATH_CNTL, kPaClVteCntl, reg::VGT_DMA_SIZE,
                                draw_reg::VGT_INDX_OFFSET, draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX,
                                draw_reg::VGT_MIN_VTX_INDX, draw_reg::VGT_MAX_VTX_INDX, kPaClClipCntl,
                                draw_reg::PA_SU_POINT_MINMAX, draw_reg::PA_SU_POINT_SIZE, reg::RB_BLENDCONTROL0,
                                reg::RB_BLENDCONTROL1, reg::RB_BLENDCONTROL2, reg::RB_BLENDCONTROL3,
                                reg::PA_SU_SC_MODE_CNTL, 0x210C, 0x210D};
  const uint32_t float_registers[] = {kVgtHosMinTess, kVgtHosMaxTess, kRbAlphaRef,
                                      draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE,
                                      draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET, draw_reg::PA_SU_POLY_OFFSET_BACK_SCALE,
                                      draw_reg::PA_SU_POLY_OFFSET_BACK_OFFSET, kRbBlendRed, kRbBlendRed + 1,
                                      kRbBlendRed + 2, kRbBlendRed + 3};
  const PrimitiveType primitives[] = {PrimitiveType::kPointList,     PrimitiveType::kLineList,
                                      PrimitiveType::kLineStrip,     PrimitiveType::kLineLoop,
                                      PrimitiveType::kTriangleList,  PrimitiveType::kTriangleStrip,
                                      PrimitiveType::kRectangleList, PrimitiveType::kQuadList,
                                      PrimitiveType::kTrianglePatch, PrimitiveType::kQuadPatch, PrimitiveType(16)};
  const IndexBufferType index_types[] = {IndexBufferType::kNone, IndexBufferType::kGuestDMA,
                                         IndexBufferType::kHostConverted, IndexBufferType::kHostBuiltinForDMA,
                                         IndexBufferType::kHostBuiltinForAuto};

  gpu::testing::RecordingRenderTargetCache::Options options;
  options.path = RenderTargetPath::kPixelShaderInterlock;
  gpu::testing::RecordingRenderTargetCache interlock(regs(), processor_->GetXenosSettings(), memory_, options);
  std::string words;
  for (uint32_t state = 0; state < 64; ++state) {
    // States 0-31 run without a render target cache, states 32-63 with the interlock one. The
    // block is not reset in between.
    const bool fsi = state >= 32;
    processor_->SetDrawCaches(nullptr, fsi ? &interlock : nullptr);
    ASSERT_TRUE(driver_.gamma_render_target_as_unorm16.Set(state % 3 == 0));
    ASSERT_TRUE(driver_.snorm16_render_target_full_range.Set(state % 5 != 0));
    for (uint32_t r : registers) {
      uint32_t value = next();
      // Bases and pitches in the EDRAM's range.
      if (r == reg::RB_SURFACE_INFO) value &= ~0x3FFFu | 0xFFF;
      if (r == reg::RB_DEPTH_INFO || (r >= reg::RB_COLOR_INFO && r <= reg::RB_COLOR3_INFO)) value &= ~0x800u;
      // Clip planes enabled in about half of the states.
      if (r == kPaClClipCntl && state % 2) value &= ~(1u << 16);
      regs().Set(r, value);
    }
    for (uint32_t r : float_registers) regs().Set(r, small_float());
    for (uint32_t i = 0; i < 24; ++i) regs().Set(kPaClUcp0X + i, small_float());
    Result result = AutoDraw(primitives[next() % std::size(primitives)]);
    result.host_vertex_shader_type = next() % 11;
    result.tessellation_mode = next() % 3;
    result.index_buffer_type = index_types[next() % std::size(index_types)];
    result.guest_index_base = next();
    result.host_index_endianness = IndexEndian(next() % 4);
    result.host_primitive_reset_enabled = next() & 1;
    result.line_loop_closing_index = next() % 1000;
    viewport_.width = next() % 2000;
    viewport_.height = next() % 2000;
    for (uint32_t i = 0; i < 3; ++i) {
      viewport_.ndc_scale[i] = std::bit_cast<float>(small_float());
      viewport_.ndc_offset[i] = std::bit_cast<float>(small_float());
    }
    const bool polygonal = next() & 1;
    const bool index_dma_32bit = next() & 1;
    const uint32_t memexport_vertex_count = next() % 100;
    // Combining two draws leaves about a quarter of the bits set. The order in which the operands
    // are evaluated does not matter, since both give the same result.
    const uint32_t used_textures = next() & next();
    const uint32_t depth_control = next();
    const uint32_t color_mask = next() & 0xFFFF;
    // Calls the processor directly because Update() fixes the index DMA and memory export
    // arguments, which vary here.
    processor_->SetConstantBuffersUpToDate(0x1F);
    processor_->UpdateSystemConstants(polygonal, result, index_dma_32bit, memexport_vertex_count, viewport_,
                                      used_textures, depth_control, color_mask);
    uint32_t block[kWords];
    std::memcpy(block, &constants(), sizeof(block));
    words += fmt::format("{:2}", state);
    for (uint32_t word : block) words += fmt::format(" {:08x}", word);
    words += '\n';
  }
  processor_->SetDrawCaches(nullptr, nullptr);
  const std::filesystem::path recorded = std::filesystem::path(VULKAN_TEST_DATA) / "system_constants_words.txt";
  // Any value of the variable counts, even 0, since just its presence is tested. The file is read
  // back right after, so a recording run compares the words with themselves.
  if (std::getenv("CORVALE_WRITE_SYSTEM_CONSTANT_WORDS")) qel::testing::WriteFile(recorded, words);
  const std::string expected = qel::testing::ReadFile(recorded);
  // Line by line, so a difference names its state.
  std::istringstream got_lines(words), expected_lines(expected);
  std::string got_line, expected_line;
  uint32_t lines = 0;
  // The recorded file drives the loop, so an empty or short file would pass it without a mismatch;
  // the line count at the end catches that.
  while (std::getline(expected_lines, expected_line)) {
    ASSERT_TRUE(std::getline(got_lines, got_line));
    EXPECT_EQ(got_line, expected_line);
    ++lines;
  }
  EXPECT_EQ(lines, 64u);
}

}  // namespace
}  // namespace qel::gpu::vulkan
