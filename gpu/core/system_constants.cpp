/*
 * Derives the system constants of one draw from the guest registers and from what the caller
 * already worked out: the processed primitives, the host viewport and the normalized depth control
 * and color mask. The keep masks and the decision whether depth and stencil are used come first,
 * because the flags, render target and stencil steps depend on them. Clip planes, point sizes and
 * the EDRAM values are written only under their conditions; otherwise the block keeps what it held
 * on entry.
 */
#include "gpu/core/system_constants.h"

#include <algorithm>
#include <bit>

#include "gpu/core/draw_registers.h"
#include "gpu/core/registers.h"
#include "gpu/core/render_target_cache.h"
#include "gpu/core/shader.h"

namespace qel::gpu {

namespace {

constexpr uint32_t kRegisterPaClVteCntl = 0x2206;
constexpr uint32_t kRegisterPaClClipCntl = 0x2204;
constexpr uint32_t kRegisterPaClUcp0X = 0x2388;
constexpr uint32_t kRegisterPaSuScModeCntl = 0x2205;
constexpr uint32_t kRegisterVgtHosMaxTessLevel = 0x2286;
constexpr uint32_t kRegisterVgtHosMinTessLevel = 0x2287;
constexpr uint32_t kRegisterRbAlphaRef = 0x210E;
// Samples of one EDRAM tile: 80 x 16.
constexpr uint32_t kEdramTileSamples = 80 * 16;

float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace

// `inputs.processing` and `inputs.viewport` are dereferenced unconditionally and must not be null.
// The block is updated in place, not cleared.
void UpdateGuestSystemConstants(const xenos::RegisterFile& regs, const SystemConstantInputs& inputs,
                                GuestSystemConstants& c) {
  const PrimitiveProcessor::ProcessingResult& processing = *inputs.processing;
  const draw_state::HostViewport& viewport = *inputs.viewport;
  const bool fsi = inputs.interlock;
  const bool primitive_polygonal = inputs.primitive_polygonal;
  const uint32_t normalized_depth_control = inputs.normalized_depth_control;
  const uint32_t scale_x = inputs.draw_resolution_scale_x;
  const uint32_t scale_y = inputs.draw_resolution_scale_y;
  // Indexed by render target. The code below takes the EDRAM base in tiles from bits 0-10, the
  // format from bits 16-19 and a signed exponent bias from bits 20-25.
  const uint32_t color_info[4] = {regs.Get(xenos::reg::RB_COLOR_INFO), regs.Get(xenos::reg::RB_COLOR1_INFO),
                                  regs.Get(xenos::reg::RB_COLOR2_INFO), regs.Get(xenos::reg::RB_COLOR3_INFO)};
  const uint32_t depth_info = regs.Get(xenos::reg::RB_DEPTH_INFO);
  const uint32_t surface_info = regs.Get(xenos::reg::RB_SURFACE_INFO);
  const uint32_t color_control = regs.Get(xenos::reg::RB_COLORCONTROL);
  const uint32_t draw_initiator = regs.Get(xenos::reg::VGT_DRAW_INITIATOR);
  const uint32_t primitive_type = uint32_t(processing.guest_primitive_type);

  // The clamps and keep masks of the render targets on the interlock path.
  RenderTargetCache::PSIClampsAndKeepMasks psi[4] = {};
  bool fully_kept[4] = {};
  if (fsi) {
    for (uint32_t i = 0; i < 4; ++i) {
      // The color mask holds four bits per target: 0x00F3 gives target 0 the mask 0x3, target 1
      // 0xF and the others 0.
      psi[i] = RenderTargetCache::GetPSIColorClampsAndKeepMasks(
          xenos::ColorRenderTargetFormat(color_info[i] >> 16 & 0xF), inputs.normalized_color_mask >> (4 * i) & 0xF);
      // All ones in both masks means the draw changes nothing in this target.
      fully_kept[i] = psi[i].keep_mask_low == UINT32_MAX && psi[i].keep_mask_high == UINT32_MAX;
    }
  }
  // Bit 0 enables the stencil test and bit 1 the depth test; either one needs the depth buffer.
  bool depth_stencil_used = (normalized_depth_control & 0x3) != 0;
  if (fsi && depth_stencil_used) {
    // Only equal base tiles count as a clash. A fully kept target writes nothing, so it may share
    // the base without turning depth and stencil off.
    for (uint32_t i = 0; i < 4; ++i) {
      // A written target over the depth buffer's EDRAM: no depth or stencil.
      if (!fully_kept[i] && (color_info[i] & 0x7FF) == (depth_info & 0x7FF)) {
        depth_stencil_used = false;
        break;
      }
    }
  }

  // Flags.
  c.index_dma_32bit = inputs.shader_32bit_index_dma;
  using IndexBufferType = PrimitiveProcessor::ProcessedIndexBufferType;
  const bool index_load = processing.index_buffer_type == IndexBufferType::kGuestDMA ||
                          processing.index_buffer_type == IndexBufferType::kHostConverted ||
                          processing.index_buffer_type == IndexBufferType::kHostBuiltinForDMA;
  // This is the guest's index size; it also decides below how the endian mode is adjusted.
  const bool index_32bit = draw_initiator >> 11 & 1;
  c.vertex_index_load = index_load;
  c.vertex_index_load_32bit = index_load && index_32bit;
  // Point sprites and rectangles expanded in the vertex shader make their
  // own indices.
  c.vertex_index_reset_emulation =
      index_load && processing.host_primitive_reset_enabled &&
      processing.host_vertex_shader_type != uint32_t(Shader::HostVertexShaderType::kPointListAsTriangleStrip) &&
      processing.host_vertex_shader_type != uint32_t(Shader::HostVertexShaderType::kRectangleListAsTriangleStrip);
  using HostType = Shader::HostVertexShaderType;
  const auto host_vs = HostType(processing.host_vertex_shader_type);
  c.adaptive_tessellation = processing.tessellation_mode == 2 && (host_vs == HostType::kTriangleDomainPatchIndexed ||
                                                                   host_vs == HostType::kQuadDomainPatchIndexed);
  c.triangle_domain_patch_indexed = host_vs == HostType::kTriangleDomainPatchIndexed;
  c.triangle_domain_cp_indexed = host_vs == HostType::kTriangleDomainCPIndexed;
  c.quad_domain_cp_indexed = host_vs == HostType::kQuadDomainCPIndexed;
  c.viewport_transform_bits = regs.Get(kRegisterPaClVteCntl) >> 8 & 0x7;
  c.primitive_polygonal = primitive_polygonal;
  // 16: a line patch, drawn as lines through the tessellator.
  c.primitive_line = primitive_type == 2 || primitive_type == 3 || primitive_type == 12 || primitive_type == 21 ||
                     (primitive_type == 16 && (regs.Get(xenos::reg::VGT_OUTPUT_PATH_CNTL) & 0x3) == 1);
  c.msaa_samples = surface_info >> 16 & 0x3;
  c.depth_float24 = depth_info >> 16 & 1;
  // With the test disabled the function becomes 7, which always passes, so no separate enable flag
  // is needed and the early write check below can compare with 7 alone.
  c.alpha_test_function = color_control >> 3 & 1 ? color_control & 0x7 : 7;
  const bool gamma_as_unorm16 = !fsi && inputs.gamma_render_target_as_unorm16;
  c.color_to_gamma_mask = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // Format 1 is the gamma format. Targets 0 and 2 using it give a mask of 5. The 16-bit
    // replacement never applies on the interlock path, so the bit is always set for it there.
    if ((color_info[i] >> 16 & 0xF) == 1 && !gamma_as_unorm16) c.color_to_gamma_mask |= 1u << i;
  }
  // Cleared for every draw, so that nothing stays on from an earlier one when the branch below is
  // not taken.
  c.interlock_depth_stencil = false;
  c.interlock_depth_pass_if = 0;
  c.interlock_depth_write = false;
  c.interlock_stencil_test = false;
  c.interlock_depth_stencil_early_write = false;
  if (fsi && depth_stencil_used) {
    c.interlock_depth_stencil = true;
    // Depth writes are taken over only with the depth test on; with stencil alone, bit 2 of the
    // control is ignored.
    if (normalized_depth_control & 0x2) {
      c.interlock_depth_pass_if = normalized_depth_control >> 4 & 0x7;
      c.interlock_depth_write = normalized_depth_control & 0x4;
    } else {
      // Depth always passes.
      c.interlock_depth_pass_if = 0x7;
    }
    c.interlock_stencil_test = normalized_depth_control & 0x1;
    // Writing early is allowed only if neither the alpha test nor alpha to mask (bit 4) can still
    // reject samples afterwards.
    c.interlock_depth_stencil_early_write = c.alpha_test_function == 7 && !(color_control >> 4 & 1);
  }

  // Vertex indices.
  if (c.index_dma_32bit || c.vertex_index_load) c.vertex_index_load_address = processing.guest_index_base;
  if (c.vertex_index_load) {
    uint32_t endian = regs.Get(xenos::reg::VGT_DMA_SIZE) >> 30;
    // 16-bit indices swap within their 16 bits.
    if (!index_32bit && endian == 2) endian = 1;
    // Mode 3 swaps the halves of a 32-bit word, which has no meaning for a lone 16-bit index, so
    // it becomes no swap. 32-bit indices keep their mode.
    if (!index_32bit && endian == 3) endian = 0;
    c.vertex_index_endian = endian;
  } else {
    c.vertex_index_endian = uint32_t(processing.host_index_endianness);
  }
  c.line_loop_closing_index = processing.line_loop_closing_index;
  c.vertex_base_index = int32_t(regs.Get(draw_reg::VGT_INDX_OFFSET));
  // Only the low 24 bits are compared as an index, so a register value of 0xFFFFFFFF becomes
  // 0xFFFFFF.
  c.vertex_index_reset =
      c.vertex_index_reset_emulation ? regs.Get(draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX) & 0xFFFFFF : 0;
  c.compute_memexport_vertex_count = inputs.memexport_vertex_count;
  c.vertex_index_min = regs.Get(draw_reg::VGT_MIN_VTX_INDX);
  c.vertex_index_max = regs.Get(draw_reg::VGT_MAX_VTX_INDX);

  // User clip planes, the enabled ones packed from the first element.
  const uint32_t clip_control = regs.Get(kRegisterPaClClipCntl);
  // Bit 16 disables all the planes, whatever bits 0-5 say.
  if (!(clip_control >> 16 & 1)) {
    uint32_t element = 0;
    for (uint32_t plane = 0; plane < 6; ++plane) {
      if (!(clip_control >> plane & 1)) continue;
      for (uint32_t i = 0; i < 4; ++i) {
        // Each plane has four consecutive registers. With planes 0 and 2 enabled, plane 2 is read
        // from 0x2390-0x2393 into element 1. Elements past the last packed one are left untouched.
        c.user_clip_planes[element][i] = AsFloat(regs.Get(kRegisterPaClUcp0X + 4 * plane + i));
      }
      ++element;
    }
  }

  // The registers hold the factor less one: 0.0 gives 1.0 and 14.0 gives 15.0. The minimum goes
  // first here, although its register follows the maximum's.
  c.tessellation_factor_range[0] = AsFloat(regs.Get(kRegisterVgtHosMinTessLevel)) + 1.0f;
  c.tessellation_factor_range[1] = AsFloat(regs.Get(kRegisterVgtHosMaxTessLevel)) + 1.0f;

  for (uint32_t i = 0; i < 3; ++i) {
    c.ndc_scale[i] = viewport.ndc_scale[i];
    c.ndc_offset[i] = viewport.ndc_offset[i];
  }

  // Point sizes, in guest 1/8 pixels.
  if (primitive_type == 1) {
    const uint32_t minmax = regs.Get(draw_reg::PA_SU_POINT_MINMAX);
    const uint32_t size = regs.Get(draw_reg::PA_SU_POINT_SIZE);
    c.point_vertex_diameter_min = float(minmax & 0xFFFF) * 0.125f;
    c.point_vertex_diameter_max = float(minmax >> 16) * 0.125f;
    // The size register has its first element in the high half, unlike the minimum and maximum
    // above, where the low half comes first. 0x00100020 gives diameters of 2.0 and 4.0.
    c.point_constant_diameter[0] = float(size >> 16) * 0.125f;
    c.point_constant_diameter[1] = float(size & 0xFFFF) * 0.125f;
    // NDC spans 2 units across the viewport, so a diameter d covers 2d / width and its radius d /
    // width. At scale 2 and a host width of 2560, 8 guest pixels give 0.00625. The lower bound of
    // 1 prevents division by zero.
    c.point_screen_diameter_to_ndc_radius[0] = float(scale_x) / float(std::max(viewport.width, 1u));
    c.point_screen_diameter_to_ndc_radius[1] = float(scale_y) / float(std::max(viewport.height, 1u));
  }

  c.alpha_test_reference = AsFloat(regs.Get(kRegisterRbAlphaRef));
  // Bit 8 marks the feature as enabled even when the top byte is zero: 0x1B000010 gives 0x11B.
  c.alpha_to_mask = color_control >> 4 & 1 ? (color_control >> 24) | 0x100 : 0;

  const uint32_t tile_row_dwords = kEdramTileSamples * scale_x * scale_y;
  if (fsi) {
    uint32_t pitch = surface_info & 0x3FFF;
    // 4x multisampling puts two samples side by side per pixel. A pitch of 1280 becomes 2560
    // samples, or 32 tiles after rounding up, which is 40960 dwords at scale 1x1.
    if (surface_info >> 17 & 1) pitch *= 2;
    c.edram_32bpp_tile_pitch_dwords_scaled = (pitch + 79) / 80 * tile_row_dwords;
  }

  // Render targets.
  const bool snorm16_truncated = !inputs.snorm16_render_target_full_range;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t format = color_info[i] >> 16 & 0xF;
    // The left shift brings the sign bit of the 6-bit field to the top, and the arithmetic right
    // shift extends it: 0x3F becomes -1.
    int32_t exponent = int32_t(color_info[i] << 6) >> 26;
    // Unless it is cut to -1..1, 16-bit fixed point is stored as -32..32.
    if (!fsi && (format == 4 || format == 5) && !snorm16_truncated) exponent -= 5;
    // Adding to the exponent field of 1.0f builds 2 to the power of the bias without a math call:
    // 3 gives 8.0 and -5 gives 1/32. The possible range, -37 to 31, stays within normal floats.
    c.color_exp_bias[i] = std::bit_cast<float>(uint32_t((exponent << 23) + 0x3F800000));
    if (!fsi) continue;
    // Stored before the skip below, so an unwritten target still receives its all-ones masks
    // instead of those of an earlier draw.
    c.edram_rt_keep_mask[i][0] = psi[i].keep_mask_low;
    c.edram_rt_keep_mask[i][1] = psi[i].keep_mask_high;
    if (fully_kept[i]) continue;
    c.edram_rt_base_dwords_scaled[i] = (color_info[i] & 0x7FF) * tile_row_dwords;
    // The format stays in bits 0-3 with the flags above it: format 5 becomes 0x75, 12 becomes 0x4C
    // and 14 stays 0x0E.
    uint32_t format_flags = format;
    if (format == 5 || format == 7 || format == 15) format_flags |= 0x10;
    if (format == 0 || format == 1 || format == 2 || format == 4 || format == 5 || format == 10) {
      format_flags |= 0x60;
    } else if (format == 3 || format == 12) {
      format_flags |= 0x40;
    }
    c.edram_rt_format_flags[i] = format_flags;
    // Keeps the low 13 bits of each half, the color and the alpha blend setup, and drops the
    // unused bits.
    c.edram_rt_blend_factors_ops[i] = regs.Get(xenos::kBlendControlRegisters[i]) & 0x1FFF1FFF;
    c.edram_rt_clamp[i][0] = psi[i].clamp_rgb_low;
    c.edram_rt_clamp[i][1] = psi[i].clamp_alpha_low;
    c.edram_rt_clamp[i][2] = psi[i].clamp_rgb_high;
    c.edram_rt_clamp[i][3] = psi[i].clamp_alpha_high;
  }

  if (fsi) {
    c.edram_depth_base_dwords_scaled = (depth_info & 0x7FF) * tile_row_dwords;
    // Applies to the slope scales only, not the constant offsets. Depth changes less per host
    // pixel at a higher resolution, so the slope factor grows with the scale; the larger axis is
    // used when they differ. Scale 2x3 gives 0.1875.
    const float k = float(std::max(scale_x, scale_y)) * 0.0625f;
    const uint32_t mode = regs.Get(kRegisterPaSuScModeCntl);
    float front[2] = {}, back[2] = {};
    const float front_pair[2] = {AsFloat(regs.Get(draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE)),
                                 AsFloat(regs.Get(draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET))};
    // Polygons enable front and back offsets separately, with bits 11 and 12. Other primitives
    // have one enable, bit 13, and use the front values for both sides. Whatever is not enabled
    // stays zero.
    if (primitive_polygonal) {
      if (mode >> 11 & 1) std::copy_n(front_pair, 2, front);
      if (mode >> 12 & 1) {
        back[0] = AsFloat(regs.Get(draw_reg::PA_SU_POLY_OFFSET_BACK_SCALE));
        back[1] = AsFloat(regs.Get(draw_reg::PA_SU_POLY_OFFSET_BACK_OFFSET));
      }
    } else if (mode >> 13 & 1) {
      std::copy_n(front_pair, 2, front);
      std::copy_n(front_pair, 2, back);
    }
    c.edram_poly_offset_front_scale = front[0] * k;
    c.edram_poly_offset_back_scale = back[0] * k;
    c.edram_poly_offset_front_offset = front[1];
    c.edram_poly_offset_back_offset = back[1];
    if ((normalized_depth_control & 0x1) && depth_stencil_used) {
      c.edram_stencil_front[0] = regs.Get(draw_reg::RB_STENCILREFMASK) & 0xFFFFFF;
      // Front settings are bits 8-19 and back settings bits 20-31: a control of 0x12345681 gives
      // 0x456 and 0x123, with bit 7 set to enable the separate back face.
      c.edram_stencil_front[1] = normalized_depth_control >> 8 & 0xFFF;
      if ((normalized_depth_control >> 7 & 1) && primitive_polygonal) {
        c.edram_stencil_back[0] = regs.Get(draw_reg::RB_STENCILREFMASK_BF) & 0xFFFFFF;
        c.edram_stencil_back[1] = normalized_depth_control >> 20;
      } else {
        // Both sides then hold the same values, so the result does not depend on which face is
        // selected.
        std::copy_n(c.edram_stencil_front, 2, c.edram_stencil_back);
      }
    }
    for (uint32_t i = 0; i < 4; ++i) c.edram_blend_constant[i] = AsFloat(regs.Get(draw_reg::RB_BLEND_RED + i));
  }
}

}  // namespace qel::gpu
