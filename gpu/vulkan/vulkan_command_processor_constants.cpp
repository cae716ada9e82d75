// The system constants of draws, pipeline layouts, constant buffer uploads
// and the transient descriptor sets of draws.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/core/draw_registers.h"
#include "gpu/core/registers.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

namespace {

constexpr uint32_t kRegisterPaClVteCntl = 0x2206;
constexpr uint32_t kRegisterPaClClipCntl = 0x2204;
constexpr uint32_t kRegisterPaClUcp0X = 0x2388;
constexpr uint32_t kRegisterPaSuScModeCntl = 0x2205;
constexpr uint32_t kRegisterVgtHosMaxTessLevel = 0x2286;
constexpr uint32_t kRegisterVgtHosMinTessLevel = 0x2287;
constexpr uint32_t kRegisterRbAlphaRef = 0x210E;
constexpr uint32_t kRegisterRbStencilRefMaskBack = 0x210C;
constexpr uint32_t kRegisterRbStencilRefMask = 0x210D;
constexpr uint32_t kRegisterRbBlendRed = 0x2105;
constexpr uint32_t kBlendControlRegisters[4] = {xenos::reg::RB_BLENDCONTROL0, xenos::reg::RB_BLENDCONTROL1,
                                                xenos::reg::RB_BLENDCONTROL2, xenos::reg::RB_BLENDCONTROL3};
// Samples of one EDRAM tile: 80 x 16.
constexpr uint32_t kEdramTileSamples = 80 * 16;

float AsFloat(uint32_t bits) { return std::bit_cast<float>(bits); }

}  // namespace

void VulkanCommandProcessor::UpdateSystemConstants(bool primitive_polygonal,
                                                   const PrimitiveProcessor::ProcessingResult& processing,
                                                   bool shader_32bit_index_dma, uint32_t memexport_vertex_count,
                                                   const draw_state::HostViewport& viewport,
                                                   uint32_t used_texture_mask, uint32_t normalized_depth_control,
                                                   uint32_t normalized_color_mask) {
  const xenos::RegisterFile& regs = registers();
  const bool fsi = IsFragmentShaderInterlockPath();
  const uint32_t scale_x = draw_texture_cache_ ? draw_texture_cache_->GetDrawResolutionScaleX() : 1;
  const uint32_t scale_y = draw_texture_cache_ ? draw_texture_cache_->GetDrawResolutionScaleY() : 1;
  const uint32_t color_info[4] = {regs.Get(xenos::reg::RB_COLOR_INFO), regs.Get(xenos::reg::RB_COLOR1_INFO),
                                  regs.Get(xenos::reg::RB_COLOR2_INFO), regs.Get(xenos::reg::RB_COLOR3_INFO)};
  const uint32_t depth_info = regs.Get(xenos::reg::RB_DEPTH_INFO);
  const uint32_t surface_info = regs.Get(xenos::reg::RB_SURFACE_INFO);
  const uint32_t color_control = regs.Get(xenos::reg::RB_COLORCONTROL);
  const uint32_t draw_initiator = regs.Get(xenos::reg::VGT_DRAW_INITIATOR);
  const uint32_t primitive_type = uint32_t(processing.guest_primitive_type);

  SystemConstants next = system_constants_;

  // The clamps and keep masks of the render targets on the interlock path.
  RenderTargetCache::PSIClampsAndKeepMasks psi[4] = {};
  bool fully_kept[4] = {};
  if (fsi) {
    for (uint32_t i = 0; i < 4; ++i) {
      psi[i] = RenderTargetCache::GetPSIColorClampsAndKeepMasks(
          xenos::ColorRenderTargetFormat(color_info[i] >> 16 & 0xF), normalized_color_mask >> (4 * i) & 0xF);
      fully_kept[i] = psi[i].keep_mask_low == UINT32_MAX && psi[i].keep_mask_high == UINT32_MAX;
    }
  }
  bool depth_stencil_used = (normalized_depth_control & 0x3) != 0;
  if (fsi && depth_stencil_used) {
    for (uint32_t i = 0; i < 4; ++i) {
      // A written target over the depth buffer's EDRAM: no depth or stencil.
      if (!fully_kept[i] && (color_info[i] & 0x7FF) == (depth_info & 0x7FF)) {
        depth_stencil_used = false;
        break;
      }
    }
  }

  // Flags.
  uint32_t flags = 0;
  if (shader_32bit_index_dma) flags |= SystemConstants::kFlagIndexDMA32Bit;
  using IndexBufferType = PrimitiveProcessor::ProcessedIndexBufferType;
  const bool index_load = processing.index_buffer_type == IndexBufferType::kGuestDMA ||
                          processing.index_buffer_type == IndexBufferType::kHostConverted ||
                          processing.index_buffer_type == IndexBufferType::kHostBuiltinForDMA;
  const bool index_32bit = draw_initiator >> 11 & 1;
  if (index_load) {
    flags |= SystemConstants::kFlagVertexIndexLoad;
    if (index_32bit) flags |= SystemConstants::kFlagVertexIndexLoad32Bit;
    // Point sprites and rectangles expanded in the vertex shader make their
    // own indices.
    if (processing.host_primitive_reset_enabled &&
        processing.host_vertex_shader_type != uint32_t(Shader::HostVertexShaderType::kPointListAsTriangleStrip) &&
        processing.host_vertex_shader_type != uint32_t(Shader::HostVertexShaderType::kRectangleListAsTriangleStrip)) {
      flags |= SystemConstants::kFlagVertexIndexResetEmulation;
    }
  }
  using HostType = Shader::HostVertexShaderType;
  const auto host_vs = HostType(processing.host_vertex_shader_type);
  if (processing.tessellation_mode == 2 &&
      (host_vs == HostType::kTriangleDomainPatchIndexed || host_vs == HostType::kQuadDomainPatchIndexed)) {
    flags |= SystemConstants::kFlagAdaptiveTessellation;
  }
  if (host_vs == HostType::kTriangleDomainPatchIndexed) flags |= SystemConstants::kFlagTriangleDomainPatchIndexed;
  if (host_vs == HostType::kTriangleDomainCPIndexed) flags |= SystemConstants::kFlagTriangleDomainCPIndexed;
  if (host_vs == HostType::kQuadDomainCPIndexed) flags |= SystemConstants::kFlagQuadDomainCPIndexed;
  flags |= (regs.Get(kRegisterPaClVteCntl) >> 8 & 0x7) << SystemConstants::kFlagViewportShift;
  if (primitive_polygonal) flags |= SystemConstants::kFlagPrimitivePolygonal;
  // 16: a line patch, drawn as lines through the tessellator.
  if (primitive_type == 2 || primitive_type == 3 || primitive_type == 12 || primitive_type == 21 ||
      (primitive_type == 16 && (regs.Get(xenos::reg::VGT_OUTPUT_PATH_CNTL) & 0x3) == 1)) {
    flags |= SystemConstants::kFlagPrimitiveLine;
  }
  flags |= (surface_info >> 16 & 0x3) << SystemConstants::kFlagMsaaSamplesShift;
  if (depth_info >> 16 & 1) flags |= SystemConstants::kFlagDepthFloat24;
  const uint32_t alpha_test_function = color_control >> 3 & 1 ? color_control & 0x7 : 7;
  flags |= alpha_test_function << SystemConstants::kFlagAlphaTestFunctionShift;
  const bool gamma_as_unorm16 = !fsi && GetXenosSettings().gamma_render_target_as_unorm16.Get();
  for (uint32_t i = 0; i < 4; ++i) {
    if ((color_info[i] >> 16 & 0xF) == 1 && !gamma_as_unorm16) flags |= SystemConstants::kFlagConvertColor0ToGamma << i;
  }
  if (fsi && depth_stencil_used) {
    if (normalized_depth_control & 0x2) {
      flags |= SystemConstants::kFlagFSIDepthStencil;
      flags |= (normalized_depth_control >> 4 & 0x7) << SystemConstants::kFlagFSIDepthPassIfLessShift;
      if (normalized_depth_control & 0x4) flags |= SystemConstants::kFlagFSIDepthWrite;
    } else {
      // Depth always passes.
      flags |= SystemConstants::kFlagFSIDepthStencil | 0x7u << SystemConstants::kFlagFSIDepthPassIfLessShift;
    }
    if (normalized_depth_control & 0x1) flags |= SystemConstants::kFlagFSIStencilTest;
    if (alpha_test_function == 7 && !(color_control >> 4 & 1)) {
      flags |= SystemConstants::kFlagFSIDepthStencilEarlyWrite;
    }
  }
  next.flags = flags;

  // Vertex indices.
  if (flags & (SystemConstants::kFlagIndexDMA32Bit | SystemConstants::kFlagVertexIndexLoad)) {
    next.vertex_index_load_address = processing.guest_index_base;
  }
  if (flags & SystemConstants::kFlagVertexIndexLoad) {
    uint32_t endian = regs.Get(xenos::reg::VGT_DMA_SIZE) >> 30;
    // 16-bit indices swap within their 16 bits.
    if (!index_32bit && endian == 2) endian = 1;
    if (!index_32bit && endian == 3) endian = 0;
    next.vertex_index_endian = endian;
  } else {
    next.vertex_index_endian = uint32_t(processing.host_index_endianness);
  }
  next.line_loop_closing_index = processing.line_loop_closing_index;
  next.vertex_base_index = int32_t(regs.Get(draw_reg::VGT_INDX_OFFSET));
  next.vertex_index_reset = flags & SystemConstants::kFlagVertexIndexResetEmulation
                                ? regs.Get(draw_reg::VGT_MULTI_PRIM_IB_RESET_INDX) & 0xFFFFFF
                                : 0;
  next.compute_memexport_vertex_count = memexport_vertex_count;
  next.vertex_index_min = regs.Get(draw_reg::VGT_MIN_VTX_INDX);
  next.vertex_index_max = regs.Get(draw_reg::VGT_MAX_VTX_INDX);

  // User clip planes, the enabled ones packed from the first element.
  const uint32_t clip_control = regs.Get(kRegisterPaClClipCntl);
  if (!(clip_control >> 16 & 1)) {
    uint32_t element = 0;
    for (uint32_t plane = 0; plane < 6; ++plane) {
      if (!(clip_control >> plane & 1)) continue;
      for (uint32_t c = 0; c < 4; ++c) {
        next.user_clip_planes[element][c] = AsFloat(regs.Get(kRegisterPaClUcp0X + 4 * plane + c));
      }
      ++element;
    }
  }

  next.tessellation_factor_range[0] = AsFloat(regs.Get(kRegisterVgtHosMinTessLevel)) + 1.0f;
  next.tessellation_factor_range[1] = AsFloat(regs.Get(kRegisterVgtHosMaxTessLevel)) + 1.0f;

  for (uint32_t i = 0; i < 3; ++i) {
    next.ndc_scale[i] = viewport.ndc_scale[i];
    next.ndc_offset[i] = viewport.ndc_offset[i];
  }

  // Point sizes, in guest 1/8 pixels.
  if (primitive_type == 1) {
    const uint32_t minmax = regs.Get(draw_reg::PA_SU_POINT_MINMAX);
    const uint32_t size = regs.Get(draw_reg::PA_SU_POINT_SIZE);
    next.point_vertex_diameter_min = float(minmax & 0xFFFF) * 0.125f;
    next.point_vertex_diameter_max = float(minmax >> 16) * 0.125f;
    next.point_constant_diameter[0] = float(size >> 16) * 0.125f;
    next.point_constant_diameter[1] = float(size & 0xFFFF) * 0.125f;
    next.point_screen_diameter_to_ndc_radius[0] = float(scale_x) / float(std::max(viewport.width, 1u));
    next.point_screen_diameter_to_ndc_radius[1] = float(scale_y) / float(std::max(viewport.height, 1u));
  }

  // Textures.
  const bool swizzles_in_shader = !GetVulkanDevice() || !GetVulkanDevice()->imageViewFormatSwizzle;
  uint32_t resolution_scaled = 0;
  for (uint32_t mask = used_texture_mask; mask; mask &= mask - 1) {
    const uint32_t n = uint32_t(std::countr_zero(mask));
    const TextureCache::TextureBinding* binding =
        draw_texture_cache_ ? draw_texture_cache_->GetValidTextureBinding(n) : nullptr;
    next.texture_swizzled_signs[n] = binding ? binding->swizzled_signs : 0;
    next.texture_integer_scale_bits[n] = binding ? binding->texture_integer_scale_bits : 0;
    if (binding && draw_texture_cache_->IsActiveTextureResolutionScaled(n)) resolution_scaled |= 1u << n;
    if (swizzles_in_shader) {
      uint32_t& word = next.texture_swizzles[n >> 1];
      const uint32_t shift = 12 * (n & 1);
      word = (word & ~(0xFFFu << shift)) | (binding ? binding->host_swizzle : TextureCache::kHostSwizzleConstant0)
                                                << shift;
    }
  }
  next.textures_resolution_scaled = resolution_scaled;

  next.alpha_test_reference = AsFloat(regs.Get(kRegisterRbAlphaRef));
  next.alpha_to_mask = color_control >> 4 & 1 ? (color_control >> 24) | 0x100 : 0;

  const uint32_t tile_row_dwords = kEdramTileSamples * scale_x * scale_y;
  if (fsi) {
    uint32_t pitch = surface_info & 0x3FFF;
    if (surface_info >> 17 & 1) pitch *= 2;
    next.edram_32bpp_tile_pitch_dwords_scaled = (pitch + 79) / 80 * tile_row_dwords;
  }

  // Render targets.
  const bool snorm16_truncated = !GetXenosSettings().snorm16_render_target_full_range.Get();
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t format = color_info[i] >> 16 & 0xF;
    int32_t exponent = int32_t(color_info[i] << 6) >> 26;
    // Unless it is cut to -1..1, 16-bit fixed point is stored as -32..32.
    if (!fsi && (format == 4 || format == 5) && !snorm16_truncated) exponent -= 5;
    next.color_exp_bias[i] = std::bit_cast<float>(uint32_t((exponent << 23) + 0x3F800000));
    if (!fsi) continue;
    next.edram_rt_keep_mask[i][0] = psi[i].keep_mask_low;
    next.edram_rt_keep_mask[i][1] = psi[i].keep_mask_high;
    if (fully_kept[i]) continue;
    next.edram_rt_base_dwords_scaled[i] = (color_info[i] & 0x7FF) * tile_row_dwords;
    uint32_t format_flags = format;
    if (format == 5 || format == 7 || format == 15) format_flags |= 0x10;
    if (format == 0 || format == 1 || format == 2 || format == 4 || format == 5 || format == 10) {
      format_flags |= 0x60;
    } else if (format == 3 || format == 12) {
      format_flags |= 0x40;
    }
    next.edram_rt_format_flags[i] = format_flags;
    next.edram_rt_blend_factors_ops[i] = regs.Get(kBlendControlRegisters[i]) & 0x1FFF1FFF;
    next.edram_rt_clamp[i][0] = psi[i].clamp_rgb_low;
    next.edram_rt_clamp[i][1] = psi[i].clamp_alpha_low;
    next.edram_rt_clamp[i][2] = psi[i].clamp_rgb_high;
    next.edram_rt_clamp[i][3] = psi[i].clamp_alpha_high;
  }

  if (fsi) {
    next.edram_depth_base_dwords_scaled = (depth_info & 0x7FF) * tile_row_dwords;
    const float k = float(std::max(scale_x, scale_y)) * 0.0625f;
    const uint32_t mode = regs.Get(kRegisterPaSuScModeCntl);
    float front[2] = {}, back[2] = {};
    const float front_pair[2] = {AsFloat(regs.Get(draw_reg::PA_SU_POLY_OFFSET_FRONT_SCALE)),
                                 AsFloat(regs.Get(draw_reg::PA_SU_POLY_OFFSET_FRONT_OFFSET))};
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
    next.edram_poly_offset_front_scale = front[0] * k;
    next.edram_poly_offset_back_scale = back[0] * k;
    next.edram_poly_offset_front_offset = front[1];
    next.edram_poly_offset_back_offset = back[1];
    if ((normalized_depth_control & 0x1) && depth_stencil_used) {
      next.edram_stencil_front[0] = regs.Get(kRegisterRbStencilRefMask) & 0xFFFFFF;
      next.edram_stencil_front[1] = normalized_depth_control >> 8 & 0xFFF;
      if ((normalized_depth_control >> 7 & 1) && primitive_polygonal) {
        next.edram_stencil_back[0] = regs.Get(kRegisterRbStencilRefMaskBack) & 0xFFFFFF;
        next.edram_stencil_back[1] = normalized_depth_control >> 20;
      } else {
        std::copy_n(next.edram_stencil_front, 2, next.edram_stencil_back);
      }
    }
    for (uint32_t c = 0; c < 4; ++c) next.edram_blend_constant[c] = AsFloat(regs.Get(kRegisterRbBlendRed + c));
  }

  // Compared by bits: a value that changes only its bits (0 and -0) is
  // uploaded too, and an unchanged NaN is not.
  if (std::memcmp(&next, &system_constants_, sizeof(SystemConstants))) {
    system_constants_ = next;
    constant_buffers_up_to_date_ &= ~kConstantBufferSystem;
  }
}

}  // namespace qel::gpu::vulkan
