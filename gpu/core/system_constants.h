#pragma once

// The values the translated shaders of every back end read beside the guest
// constants, computed from the guest registers and the draw. A back end only
// lays this record out in its own constant buffer.

#include <cstdint>

#include "gpu/core/draw_state.h"
#include "gpu/core/primitive_processor.h"
#include "gpu/core/register_file.h"

namespace qel::gpu {

struct SystemConstantInputs {
  const PrimitiveProcessor::ProcessingResult* processing = nullptr;
  const draw_state::HostViewport* viewport = nullptr;
  bool primitive_polygonal = false;
  bool shader_32bit_index_dma = false;
  uint32_t memexport_vertex_count = 0;
  uint32_t normalized_depth_control = 0;
  uint32_t normalized_color_mask = 0;
  // Render targets in the pixel shader, through the interlock.
  bool interlock = false;
  uint32_t draw_resolution_scale_x = 1, draw_resolution_scale_y = 1;
  // The settings of the same names.
  bool gamma_render_target_as_unorm16 = false;
  bool snorm16_render_target_full_range = true;
};

// What a draw leaves unset keeps the value of the draw before: the record
// lives as long as the back end's constant buffer.
struct GuestSystemConstants {
  // Vertex indices.
  bool index_dma_32bit = false;
  bool vertex_index_load = false;
  bool vertex_index_load_32bit = false;
  bool vertex_index_reset_emulation = false;
  uint32_t vertex_index_load_address = 0;  // kept unless indices are loaded
  uint32_t vertex_index_endian = 0;
  uint32_t line_loop_closing_index = 0;
  int32_t vertex_base_index = 0;
  uint32_t vertex_index_reset = 0;
  uint32_t vertex_index_min = 0, vertex_index_max = 0;
  uint32_t compute_memexport_vertex_count = 0;

  // Tessellation and the host vertex shader type.
  bool adaptive_tessellation = false;
  bool triangle_domain_patch_indexed = false;
  bool triangle_domain_cp_indexed = false;
  bool quad_domain_cp_indexed = false;
  // VGT_HOS_MIN_TESS_LEVEL + 1 and VGT_HOS_MAX_TESS_LEVEL + 1.
  float tessellation_factor_range[2] = {};

  // Primitive and viewport.
  uint32_t viewport_transform_bits = 0;  // PA_CL_VTE_CNTL bits 8-10
  bool primitive_polygonal = false;
  bool primitive_line = false;
  // The enabled user clip planes packed from the first; the rest kept.
  float user_clip_planes[6][4] = {};
  float ndc_scale[3] = {};
  float ndc_offset[3] = {};
  // Points, set for point lists only, in guest 1/8 pixels.
  float point_vertex_diameter_min = 0, point_vertex_diameter_max = 0;
  float point_constant_diameter[2] = {};
  float point_screen_diameter_to_ndc_radius[2] = {};

  // Pixels.
  uint32_t msaa_samples = 0;  // RB_SURFACE_INFO bits 16-17
  bool depth_float24 = false;
  uint32_t alpha_test_function = 7;  // 7 with the test off
  float alpha_test_reference = 0;
  uint32_t alpha_to_mask = 0;  // bits 0-7 the offsets, bit 8 on
  uint32_t color_to_gamma_mask = 0;  // 4 bits: targets converted to gamma
  float color_exp_bias[4] = {};

  // The interlock path's depth and stencil.
  bool interlock_depth_stencil = false;
  uint32_t interlock_depth_pass_if = 0;  // bits less, equal, greater
  bool interlock_depth_write = false;
  bool interlock_stencil_test = false;
  bool interlock_depth_stencil_early_write = false;
  // The interlock path's EDRAM values, kept on the other path.
  uint32_t edram_32bpp_tile_pitch_dwords_scaled = 0;
  uint32_t edram_depth_base_dwords_scaled = 0;
  float edram_poly_offset_front_scale = 0, edram_poly_offset_back_scale = 0;
  float edram_poly_offset_front_offset = 0, edram_poly_offset_back_offset = 0;
  uint32_t edram_stencil_front[2] = {}, edram_stencil_back[2] = {};
  uint32_t edram_rt_base_dwords_scaled[4] = {};
  uint32_t edram_rt_format_flags[4] = {};
  uint32_t edram_rt_blend_factors_ops[4] = {};
  uint32_t edram_rt_keep_mask[4][2] = {};
  float edram_rt_clamp[4][4] = {};
  float edram_blend_constant[4] = {};
};

void UpdateGuestSystemConstants(const xenos::RegisterFile& registers, const SystemConstantInputs& inputs,
                                GuestSystemConstants& constants);

}  // namespace qel::gpu
