#pragma once

// The 640-byte "XeSystemConstants" uniform block that translated shaders read
// at set 1, binding 0, as the command processor fills it for a draw. Bytes
// 504-511, which shaders do not declare, hold the tessellation levels.

#include <cstddef>
#include <cstdint>

namespace qel::gpu::vulkan {

struct SystemConstants {
  uint32_t flags;
  uint32_t vertex_index_load_address;
  uint32_t vertex_index_endian;
  uint32_t line_loop_closing_index;
  int32_t vertex_base_index;
  uint32_t vertex_index_reset;
  uint32_t compute_memexport_vertex_count;
  float user_clip_planes[6][4];
  float ndc_scale[3];
  float point_vertex_diameter_min;
  float ndc_offset[3];
  float point_vertex_diameter_max;
  float point_constant_diameter[2];
  float point_screen_diameter_to_ndc_radius[2];
  uint32_t textures_resolution_scaled;
  // A byte per fetch constant.
  uint8_t texture_swizzled_signs[32];
  // 12 bits per fetch constant, two per word.
  uint32_t texture_swizzles[16];
  float alpha_test_reference;
  uint32_t alpha_to_mask;
  uint32_t edram_32bpp_tile_pitch_dwords_scaled;
  uint32_t edram_depth_base_dwords_scaled;
  float color_exp_bias[4];
  float edram_poly_offset_front_scale;
  float edram_poly_offset_back_scale;
  float edram_poly_offset_front_offset;
  float edram_poly_offset_back_offset;
  uint32_t edram_stencil_front[2];
  uint32_t edram_stencil_back[2];
  uint32_t edram_rt_base_dwords_scaled[4];
  uint32_t edram_rt_format_flags[4];
  uint32_t edram_rt_blend_factors_ops[4];
  uint32_t edram_rt_keep_mask[4][2];
  float edram_rt_clamp[4][4];
  float edram_blend_constant[4];
  uint32_t vertex_index_min;
  uint32_t vertex_index_max;
  // VGT_HOS_MIN_TESS_LEVEL + 1 and VGT_HOS_MAX_TESS_LEVEL + 1.
  float tessellation_factor_range[2];
  uint32_t texture_integer_scale_bits[32];

  // Bits of `flags`.
  enum Flag : uint32_t {
    kFlagIndexDMA32Bit = 1u << 0,
    kFlagVertexIndexLoad = 1u << 1,
    kFlagVertexIndexLoad32Bit = 1u << 2,
    kFlagVertexIndexResetEmulation = 1u << 3,
    kFlagAdaptiveTessellation = 1u << 4,
    // The host vertex shader types (Shader::HostVertexShaderType) that the
    // shader tells apart at run time.
    kFlagTriangleDomainPatchIndexed = 1u << 5,
    kFlagTriangleDomainCPIndexed = 1u << 6,
    kFlagQuadDomainCPIndexed = 1u << 7,
    kFlagViewportShift = 8,
    kFlagPrimitivePolygonal = 1u << 11,
    kFlagPrimitiveLine = 1u << 12,
    kFlagMsaaSamplesShift = 13,
    kFlagDepthFloat24 = 1u << 15,
    kFlagAlphaTestFunctionShift = 16,
    kFlagConvertColor0ToGamma = 1u << 19,
    kFlagFSIDepthStencil = 1u << 23,
    kFlagFSIDepthPassIfLessShift = 24,
    kFlagFSIDepthWrite = 1u << 27,
    kFlagFSIStencilTest = 1u << 28,
    kFlagFSIDepthStencilEarlyWrite = 1u << 29,
  };
};
static_assert(sizeof(SystemConstants) == 640);
static_assert(offsetof(SystemConstants, user_clip_planes) == 28);
static_assert(offsetof(SystemConstants, ndc_scale) == 124);
static_assert(offsetof(SystemConstants, textures_resolution_scaled) == 172);
static_assert(offsetof(SystemConstants, alpha_test_reference) == 272);
static_assert(offsetof(SystemConstants, edram_rt_clamp) == 416);
static_assert(offsetof(SystemConstants, vertex_index_min) == 496);
static_assert(offsetof(SystemConstants, tessellation_factor_range) == 504);
static_assert(offsetof(SystemConstants, texture_integer_scale_bits) == 512);

}  // namespace qel::gpu::vulkan
