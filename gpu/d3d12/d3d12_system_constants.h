/*
 * Fixes the byte layout of the constants shared between the CPU code and translated shaders. HLSL
 * packs constant buffers in 16-byte rows that a vector may not straddle, so the fields are grouped
 * to fill whole rows, and the assertions stop the build if an offset moves. Any change here has to
 * be matched in the shader translator's declaration.
 */
#pragma once
// The draw's fixed state that translated shaders read at b0
// ("xe_system_cbuffer"), laid out as the shader translator declares it.

#include <cstddef>
#include <cstdint>

namespace qel::gpu::d3d12 {

struct SystemConstants {
  // Names ending in Shift are bit positions, not masks: a value must be shifted by them before it
  // is combined with the others.
  enum Flag : uint32_t {
    kFlagSharedMemoryIsUAV = 1u << 0,
    kFlagViewportShift = 1,  // 3 bits: PA_CL_VTE_CNTL bits 8-10
    kFlagPrimitivePolygonal = 1u << 4,
    kFlagPrimitiveLine = 1u << 5,
    kFlagDepthFloat24 = 1u << 6,
    // Bits 7 to 9 are free for this value, as the next flag is bit 10.
    kFlagAlphaTestFunctionShift = 7,
    kFlagConvertColor0ToGamma = 1u << 10,
    kFlagROVDepthStencil = 1u << 14,
    // Has bits 15 to 17 before the next flag.
    kFlagROVDepthPassIfLessShift = 15,
    kFlagROVDepthWrite = 1u << 18,
    kFlagROVStencilTest = 1u << 19,
    kFlagROVDepthStencilEarlyWrite = 1u << 20,
  };

  uint32_t flags;
  float tessellation_factor_range[2];
  uint32_t line_loop_closing_index;
  uint32_t vertex_index_endian;
  uint32_t vertex_index_offset;
  uint32_t vertex_index_min_max[2];
  float user_clip_planes[6][4];
  float ndc_scale[3];
  float point_vertex_diameter_min;
  float ndc_offset[3];
  float point_vertex_diameter_max;
  float point_constant_diameter[2];
  float point_screen_diameter_to_ndc_radius[2];
  uint8_t texture_swizzled_signs[32];
  uint32_t textures_resolution_scaled;
  uint32_t sample_count_log2[2];
  float alpha_test_reference;
  uint32_t alpha_to_mask;
  uint32_t edram_32bpp_tile_pitch_dwords_scaled;
  uint32_t edram_depth_base_dwords_scaled;
  // Fills bytes 236 to 239, so that color_exp_bias starts a new row at 240.
  uint32_t padding;
  float color_exp_bias[4];
  float edram_poly_offset_front[2];
  float edram_poly_offset_back[2];
  uint32_t edram_stencil[2][4];
  uint32_t edram_rt_base_dwords_scaled[4];
  uint32_t edram_rt_format_flags[4];
  float edram_rt_clamp[4][4];
  uint32_t edram_rt_keep_mask[4][2];
  uint32_t edram_rt_blend_factors_ops[4];
  float edram_blend_constant[4];
  // Packed without gaps, 32 values take eight rows: 464 + 128 = 592, the asserted size.
  uint32_t texture_integer_scale_bits[32];
};
static_assert(sizeof(SystemConstants) == 592);
static_assert(offsetof(SystemConstants, user_clip_planes) == 32);
static_assert(offsetof(SystemConstants, ndc_scale) == 128);
static_assert(offsetof(SystemConstants, texture_swizzled_signs) == 176);
static_assert(offsetof(SystemConstants, sample_count_log2) == 212);
static_assert(offsetof(SystemConstants, color_exp_bias) == 240);
static_assert(offsetof(SystemConstants, edram_stencil) == 272);
static_assert(offsetof(SystemConstants, edram_rt_clamp) == 336);
static_assert(offsetof(SystemConstants, edram_rt_keep_mask) == 400);
static_assert(offsetof(SystemConstants, edram_blend_constant) == 448);
static_assert(offsetof(SystemConstants, texture_integer_scale_bits) == 464);

}  // namespace qel::gpu::d3d12
