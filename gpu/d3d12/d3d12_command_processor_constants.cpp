// The system constants of a draw, laid out for the translated shaders.

#include <algorithm>
#include <bit>
#include <cstring>

#include "gpu/core/system_constants.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_texture_cache.h"

namespace qel::gpu::d3d12 {

// Works out the system constants of a draw and marks their buffer out of date only if a value
// changed. UpdateGuestSystemConstants first derives an API-neutral record from the registers and
// the draw's inputs, and the rest repacks that record, the texture state and the polygon offset
// into the layout the shaders read. Nothing is uploaded here: the cleared kConstantBufferSystem
// bit makes UpdateBindings do it, so this has to run before UpdateBindings for the same draw.
void D3D12CommandProcessor::UpdateSystemConstantValues(bool memexport_used, bool primitive_polygonal,
                                                       const PrimitiveProcessor::ProcessingResult& processing,
                                                       const draw_state::HostViewport& viewport,
                                                       uint32_t used_texture_mask, uint32_t normalized_depth_control,
                                                       uint32_t normalized_color_mask,
                                                       const draw_state::HostDepthPolygonOffset* polygon_offset) {
  const xenos::RegisterFile& regs = registers();
  const bool rov = !IsHostRenderTargetPath();
  SystemConstantInputs inputs;
  // The inputs hold plain pointers to the caller's objects, which have to stay alive only through
  // the call below.
  inputs.processing = &processing;
  inputs.viewport = &viewport;
  inputs.primitive_polygonal = primitive_polygonal;
  inputs.normalized_depth_control = normalized_depth_control;
  inputs.normalized_color_mask = normalized_color_mask;
  inputs.interlock = rov;
  inputs.draw_resolution_scale_x = draw_resolution_scale_x_;
  inputs.draw_resolution_scale_y = draw_resolution_scale_y_;
  inputs.gamma_render_target_as_unorm16 = render_target_cache_ && render_target_cache_->GetGammaRenderTargetAsUnorm16();
  inputs.snorm16_render_target_full_range = GetXenosSettings().snorm16_render_target_full_range.Get();
  UpdateGuestSystemConstants(regs, inputs, guest_system_constants_);
  const GuestSystemConstants& c = guest_system_constants_;

  // Starting from the previous values means that fields this draw doesn't assign compare equal at
  // the end and cause no upload. The flags are the exception and are rebuilt from zero.
  SystemConstants next = system_constants_;
  uint32_t flags = 0;
  if (memexport_used) flags |= SystemConstants::kFlagSharedMemoryIsUAV;
  flags |= c.viewport_transform_bits << SystemConstants::kFlagViewportShift;
  if (c.primitive_polygonal) flags |= SystemConstants::kFlagPrimitivePolygonal;
  if (c.primitive_line) flags |= SystemConstants::kFlagPrimitiveLine;
  if (c.depth_float24) flags |= SystemConstants::kFlagDepthFloat24;
  flags |= c.alpha_test_function << SystemConstants::kFlagAlphaTestFunctionShift;
  // Multiplying by the flag of colour 0 moves the whole mask into place: a mask of 5 sets the
  // flags of targets 0 and 2.
  flags |= c.color_to_gamma_mask * SystemConstants::kFlagConvertColor0ToGamma;
  // Left clear as a group when the record reports no depth or stencil work, so the shader sees no
  // leftover pass condition or write flag.
  if (c.interlock_depth_stencil) {
    flags |= SystemConstants::kFlagROVDepthStencil | c.interlock_depth_pass_if
                                                         << SystemConstants::kFlagROVDepthPassIfLessShift;
    if (c.interlock_depth_write) flags |= SystemConstants::kFlagROVDepthWrite;
    if (c.interlock_stencil_test) flags |= SystemConstants::kFlagROVStencilTest;
    if (c.interlock_depth_stencil_early_write) flags |= SystemConstants::kFlagROVDepthStencilEarlyWrite;
  }
  next.flags = flags;

  std::copy_n(c.tessellation_factor_range, 2, next.tessellation_factor_range);
  next.line_loop_closing_index = processing.line_loop_closing_index;
  // The host index buffer keeps the guest's byte order; the vertex shader
  // swaps each index by this.
  next.vertex_index_endian = uint32_t(processing.host_index_endianness);
  // The index values are kept to 24 bits, so a negative base wraps: -1 becomes 0xFFFFFF, and
  // adding it modulo 2^24 subtracts one.
  next.vertex_index_offset = uint32_t(c.vertex_base_index) & 0xFFFFFF;
  next.vertex_index_min_max[0] = c.vertex_index_min & 0xFFFFFF;
  next.vertex_index_min_max[1] = c.vertex_index_max & 0xFFFFFF;
  // The size is that of the destination, so the array in the shared record must be at least as
  // large.
  std::memcpy(next.user_clip_planes, c.user_clip_planes, sizeof(next.user_clip_planes));
  std::copy_n(c.ndc_scale, 3, next.ndc_scale);
  std::copy_n(c.ndc_offset, 3, next.ndc_offset);
  next.point_vertex_diameter_min = c.point_vertex_diameter_min;
  next.point_vertex_diameter_max = c.point_vertex_diameter_max;
  std::copy_n(c.point_constant_diameter, 2, next.point_constant_diameter);
  std::copy_n(c.point_screen_diameter_to_ndc_radius, 2, next.point_screen_diameter_to_ndc_radius);

  uint32_t resolution_scaled = 0;
  // Visits only the textures the shaders use, by clearing the lowest set bit each time; a mask of
  // 0x12 gives 1 and then 4. Entries of other textures keep their old values, so they can't
  // trigger an upload.
  for (uint32_t mask = used_texture_mask; mask; mask &= mask - 1) {
    const uint32_t n = uint32_t(std::countr_zero(mask));
    const TextureCache::TextureBinding* binding = texture_cache_ ? texture_cache_->GetValidTextureBinding(n) : nullptr;
    // A fetch constant without a valid binding gets defaults, so no signs or scale of an earlier
    // texture remain.
    next.texture_swizzled_signs[n] = binding ? binding->swizzled_signs : TextureCache::kSwizzledSignsUnsigned;
    next.texture_integer_scale_bits[n] = binding ? binding->texture_integer_scale_bits : 0;
    // A non-null binding also proves that texture_cache_ isn't null.
    if (binding && texture_cache_->IsActiveTextureResolutionScaled(n)) resolution_scaled |= 1u << n;
  }
  next.textures_resolution_scaled = resolution_scaled;

  // The two elements are the base 2 logarithms of the sample grid's width and height. Values 0, 1
  // and 2 of msaa_samples give (0, 0), (0, 1) and (1, 1), which is 1, 2 and 4 samples.
  next.sample_count_log2[0] = c.msaa_samples >= 2 ? 1 : 0;
  next.sample_count_log2[1] = c.msaa_samples != 0 ? 1 : 0;
  next.alpha_test_reference = c.alpha_test_reference;
  next.alpha_to_mask = c.alpha_to_mask;
  std::copy_n(c.color_exp_bias, 4, next.color_exp_bias);

  // These fields are refreshed only on the interlock path. On the other path they keep their last
  // values, which avoids uploads for data not in use there.
  if (rov) {
    next.edram_32bpp_tile_pitch_dwords_scaled = c.edram_32bpp_tile_pitch_dwords_scaled;
    next.edram_depth_base_dwords_scaled = c.edram_depth_base_dwords_scaled;
    next.edram_poly_offset_front[0] = c.edram_poly_offset_front_scale;
    next.edram_poly_offset_front[1] = c.edram_poly_offset_front_offset;
    next.edram_poly_offset_back[0] = c.edram_poly_offset_back_scale;
    next.edram_poly_offset_back[1] = c.edram_poly_offset_back_offset;
    // The shared record packs reference and masks in one word.
    const uint32_t* faces[2] = {c.edram_stencil_front, c.edram_stencil_back};
    for (uint32_t face = 0; face < 2; ++face) {
      // Splits the packed word into bytes: 0x00FF0F80 gives 0x80, 0x0F and 0xFF. The second word
      // is passed on whole.
      next.edram_stencil[face][0] = faces[face][0] & 0xFF;
      next.edram_stencil[face][1] = faces[face][0] >> 8 & 0xFF;
      next.edram_stencil[face][2] = faces[face][0] >> 16 & 0xFF;
      next.edram_stencil[face][3] = faces[face][1];
    }
    std::copy_n(c.edram_rt_base_dwords_scaled, 4, next.edram_rt_base_dwords_scaled);
    std::copy_n(c.edram_rt_format_flags, 4, next.edram_rt_format_flags);
    std::memcpy(next.edram_rt_clamp, c.edram_rt_clamp, sizeof(next.edram_rt_clamp));
    std::memcpy(next.edram_rt_keep_mask, c.edram_rt_keep_mask, sizeof(next.edram_rt_keep_mask));
    std::copy_n(c.edram_rt_blend_factors_ops, 4, next.edram_rt_blend_factors_ops);
    std::copy_n(c.edram_blend_constant, 4, next.edram_blend_constant);
  } else if (polygon_offset) {
    // The pixel shader applies the offset on this path.
    const float scale = float(std::max(draw_resolution_scale_x_, draw_resolution_scale_y_));
    next.edram_poly_offset_front[0] = polygon_offset->front_scale * scale;
    next.edram_poly_offset_front[1] = polygon_offset->front_offset;
    next.edram_poly_offset_back[0] = polygon_offset->back_scale * scale;
    next.edram_poly_offset_back[1] = polygon_offset->back_offset;
  }

  // Compared by bits, where the values are compared as they are written:
  // a NaN written again is the same bits and needs no upload.
  if (std::memcmp(&next, &system_constants_, sizeof(SystemConstants))) {
    // The copy becomes the baseline for the next draw and the source of the upload. The bit is
    // only ever cleared here; UploadConstantBuffer sets it again once the data is in a buffer.
    system_constants_ = next;
    constant_buffers_up_to_date_ &= uint8_t(~kConstantBufferSystem);
  }
}

}  // namespace qel::gpu::d3d12
