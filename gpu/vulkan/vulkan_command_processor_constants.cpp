// The system constants of draws, pipeline layouts, constant buffer uploads
// and the transient descriptor sets of draws.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/core/registers.h"
#include "gpu/core/system_constants.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

// Turns the guest register state and the draw's parameters into SystemConstants, and marks the
// system constant buffer stale only when the result differs from the previous draw's. Nothing is
// uploaded here: BindDrawResources later sees the cleared kConstantBufferSystem bit, copies
// system_constants_ into a fresh uniform buffer range and writes a new constants descriptor set.
// This therefore has to run before BindDrawResources for the same draw. The pipeline layouts built
// further down fix the four set numbers that BindDrawResources fills, and bit masks over those
// numbers track which sets are written and which are bound.
void VulkanCommandProcessor::UpdateSystemConstants(bool primitive_polygonal,
                                                   const PrimitiveProcessor::ProcessingResult& processing,
                                                   bool shader_32bit_index_dma, uint32_t memexport_vertex_count,
                                                   const draw_state::HostViewport& viewport,
                                                   uint32_t used_texture_mask, uint32_t normalized_depth_control,
                                                   uint32_t normalized_color_mask) {
  SystemConstantInputs inputs;
  inputs.processing = &processing;
  inputs.viewport = &viewport;
  inputs.primitive_polygonal = primitive_polygonal;
  inputs.shader_32bit_index_dma = shader_32bit_index_dma;
  inputs.memexport_vertex_count = memexport_vertex_count;
  inputs.normalized_depth_control = normalized_depth_control;
  inputs.normalized_color_mask = normalized_color_mask;
  inputs.interlock = IsFragmentShaderInterlockPath();
  // Without a texture cache the draw counts as unscaled, so both factors fall back to 1 rather
  // than 0.
  inputs.draw_resolution_scale_x = draw_texture_cache_ ? draw_texture_cache_->GetDrawResolutionScaleX() : 1;
  inputs.draw_resolution_scale_y = draw_texture_cache_ ? draw_texture_cache_->GetDrawResolutionScaleY() : 1;
  inputs.gamma_render_target_as_unorm16 = GetXenosSettings().gamma_render_target_as_unorm16.Get();
  inputs.snorm16_render_target_full_range = GetXenosSettings().snorm16_render_target_full_range.Get();
  UpdateGuestSystemConstants(registers(), inputs, guest_system_constants_);
  const GuestSystemConstants& c = guest_system_constants_;

  // Starting from the current values keeps fields that this draw does not write, such as the
  // entries of unused textures, equal to what was uploaded, so they cannot make the comparison at
  // the end fail.
  SystemConstants next = system_constants_;
  // Flags are rebuilt from zero for each draw, so a condition that no longer holds drops its bit.
  // The multi-bit values are shifted in without masking and have to fit their fields, or they
  // would spill into neighboring flags.
  uint32_t flags = 0;
  if (c.index_dma_32bit) flags |= SystemConstants::kFlagIndexDMA32Bit;
  if (c.vertex_index_load) flags |= SystemConstants::kFlagVertexIndexLoad;
  if (c.vertex_index_load_32bit) flags |= SystemConstants::kFlagVertexIndexLoad32Bit;
  if (c.vertex_index_reset_emulation) flags |= SystemConstants::kFlagVertexIndexResetEmulation;
  if (c.adaptive_tessellation) flags |= SystemConstants::kFlagAdaptiveTessellation;
  if (c.triangle_domain_patch_indexed) flags |= SystemConstants::kFlagTriangleDomainPatchIndexed;
  if (c.triangle_domain_cp_indexed) flags |= SystemConstants::kFlagTriangleDomainCPIndexed;
  if (c.quad_domain_cp_indexed) flags |= SystemConstants::kFlagQuadDomainCPIndexed;
  flags |= c.viewport_transform_bits << SystemConstants::kFlagViewportShift;
  if (c.primitive_polygonal) flags |= SystemConstants::kFlagPrimitivePolygonal;
  if (c.primitive_line) flags |= SystemConstants::kFlagPrimitiveLine;
  flags |= c.msaa_samples << SystemConstants::kFlagMsaaSamplesShift;
  if (c.depth_float24) flags |= SystemConstants::kFlagDepthFloat24;
  flags |= c.alpha_test_function << SystemConstants::kFlagAlphaTestFunctionShift;
  // Multiplying by a one-bit constant is a shift: bit 0 of the mask lands on the flag of color 0,
  // bit 1 on the next higher bit and so on. A mask of 0b0101 sets that flag and the one two bits
  // above it.
  flags |= c.color_to_gamma_mask * SystemConstants::kFlagConvertColor0ToGamma;
  // The depth comparison bits go in only along with the depth/stencil flag, so with interlock
  // depth/stencil off they stay zero and cannot cause a needless upload.
  if (c.interlock_depth_stencil) {
    flags |= SystemConstants::kFlagFSIDepthStencil | c.interlock_depth_pass_if
                                                         << SystemConstants::kFlagFSIDepthPassIfLessShift;
  }
  if (c.interlock_depth_write) flags |= SystemConstants::kFlagFSIDepthWrite;
  if (c.interlock_stencil_test) flags |= SystemConstants::kFlagFSIStencilTest;
  if (c.interlock_depth_stencil_early_write) flags |= SystemConstants::kFlagFSIDepthStencilEarlyWrite;
  next.flags = flags;

  next.vertex_index_load_address = c.vertex_index_load_address;
  next.vertex_index_endian = c.vertex_index_endian;
  next.line_loop_closing_index = c.line_loop_closing_index;
  next.vertex_base_index = c.vertex_base_index;
  next.vertex_index_reset = c.vertex_index_reset;
  next.compute_memexport_vertex_count = c.compute_memexport_vertex_count;
  next.vertex_index_min = c.vertex_index_min;
  next.vertex_index_max = c.vertex_index_max;
  std::memcpy(next.user_clip_planes, c.user_clip_planes, sizeof(next.user_clip_planes));
  std::copy_n(c.tessellation_factor_range, 2, next.tessellation_factor_range);
  std::copy_n(c.ndc_scale, 3, next.ndc_scale);
  std::copy_n(c.ndc_offset, 3, next.ndc_offset);
  next.point_vertex_diameter_min = c.point_vertex_diameter_min;
  next.point_vertex_diameter_max = c.point_vertex_diameter_max;
  std::copy_n(c.point_constant_diameter, 2, next.point_constant_diameter);
  std::copy_n(c.point_screen_diameter_to_ndc_radius, 2, next.point_screen_diameter_to_ndc_radius);
  next.alpha_test_reference = c.alpha_test_reference;
  next.alpha_to_mask = c.alpha_to_mask;
  std::copy_n(c.color_exp_bias, 4, next.color_exp_bias);
  next.edram_32bpp_tile_pitch_dwords_scaled = c.edram_32bpp_tile_pitch_dwords_scaled;
  next.edram_depth_base_dwords_scaled = c.edram_depth_base_dwords_scaled;
  next.edram_poly_offset_front_scale = c.edram_poly_offset_front_scale;
  next.edram_poly_offset_back_scale = c.edram_poly_offset_back_scale;
  next.edram_poly_offset_front_offset = c.edram_poly_offset_front_offset;
  next.edram_poly_offset_back_offset = c.edram_poly_offset_back_offset;
  std::copy_n(c.edram_stencil_front, 2, next.edram_stencil_front);
  std::copy_n(c.edram_stencil_back, 2, next.edram_stencil_back);
  std::copy_n(c.edram_rt_base_dwords_scaled, 4, next.edram_rt_base_dwords_scaled);
  std::copy_n(c.edram_rt_format_flags, 4, next.edram_rt_format_flags);
  std::copy_n(c.edram_rt_blend_factors_ops, 4, next.edram_rt_blend_factors_ops);
  std::memcpy(next.edram_rt_keep_mask, c.edram_rt_keep_mask, sizeof(next.edram_rt_keep_mask));
  std::memcpy(next.edram_rt_clamp, c.edram_rt_clamp, sizeof(next.edram_rt_clamp));
  std::copy_n(c.edram_blend_constant, 4, next.edram_blend_constant);

  // Textures: what the texture cache bound for the fetch constants in use.
  const bool swizzles_in_shader = !GetVulkanDevice() || !GetVulkanDevice()->imageViewFormatSwizzle;
  // Unlike the signs and swizzles, this mask starts at zero, so the bits of textures the draw does
  // not use are cleared instead of kept.
  uint32_t resolution_scaled = 0;
  // Visits the set bits from lowest to highest, as mask & (mask - 1) drops the lowest one. For
  // 0b1010 the loop runs with n = 1, then n = 3.
  for (uint32_t mask = used_texture_mask; mask; mask &= mask - 1) {
    const uint32_t n = uint32_t(std::countr_zero(mask));
    const TextureCache::TextureBinding* binding =
        draw_texture_cache_ ? draw_texture_cache_->GetValidTextureBinding(n) : nullptr;
    // A fetch constant without a valid binding gets zeros, so values of a texture bound there
    // earlier do not leak into this draw.
    next.texture_swizzled_signs[n] = binding ? binding->swizzled_signs : 0;
    next.texture_integer_scale_bits[n] = binding ? binding->texture_integer_scale_bits : 0;
    if (binding && draw_texture_cache_->IsActiveTextureResolutionScaled(n)) resolution_scaled |= 1u << n;
    // The swizzle words are needed only when image views cannot swizzle by themselves. Otherwise
    // they are left as they were, and a swizzle change alone does not make the constants stale.
    if (swizzles_in_shader) {
      uint32_t& word = next.texture_swizzles[n >> 1];
      // Two 12-bit swizzles share a word, even textures in bits 0-11 and odd ones in bits 12-23.
      // Texture 5 goes to word 2 with a shift of 12. The other half must survive the write,
      // because it may belong to a texture used by this draw too.
      const uint32_t shift = 12 * (n & 1);
      word = (word & ~(0xFFFu << shift)) | (binding ? binding->host_swizzle : TextureCache::kHostSwizzleConstant0)
                                                << shift;
    }
  }
  next.textures_resolution_scaled = resolution_scaled;

  // Compared by bits: a value that changes only its bits (0 and -0) is
  // uploaded too, and an unchanged NaN is not.
  if (std::memcmp(&next, &system_constants_, sizeof(SystemConstants))) {
    // The copy and the cleared bit belong together: the upload reads system_constants_, and the
    // next draw is compared against it.
    system_constants_ = next;
    constant_buffers_up_to_date_ &= ~kConstantBufferSystem;
  }
}

}  // namespace qel::gpu::vulkan

namespace qel::gpu::vulkan {

namespace {

// Bits 0-15 sampled images, 16-30 samplers, 31 vertex.
uint32_t TextureLayoutKey(bool is_vertex, uint32_t sampled_image_count, uint32_t sampler_count) {
  // Three images and two samplers for the vertex stage give 0x80020003. The stage takes part
  // because the same counts need different stage flags in the layout. Counts have to fit their
  // fields, since higher bits are cut off and would make two layouts share a key. Free texture
  // sets are sorted by this key too, so a recycled set matches the layout it is requested for.
  return (sampled_image_count & 0xFFFF) | (sampler_count & 0x7FFF) << 16 | uint32_t(is_vertex) << 31;
}

// Register indices, not byte offsets. A float constant takes four registers and a usage map covers
// 256 constants, so the vertex range spans 0x400 registers and ends where the pixel range begins.
constexpr uint32_t kFloatConstantsVertex = 0x4000;
constexpr uint32_t kFloatConstantsPixel = 0x4400;
constexpr uint32_t kBoolLoopConstants = 0x4900;
constexpr uint32_t kBoolLoopConstantCount = 40;
constexpr uint32_t kFetchConstants = 0x4800;
constexpr uint32_t kFetchConstantCount = 192;

}  // namespace

// Returns the cached layout for a stage and its counts, creating it on first use. The cache keeps
// ownership, so callers must not destroy the handle. VK_NULL_HANDLE means that creation failed.
VkDescriptorSetLayout VulkanCommandProcessor::GetTextureDescriptorSetLayout(bool is_vertex,
                                                                           uint32_t sampled_image_count,
                                                                           uint32_t sampler_count) {
  // A stage without textures still needs a valid layout for its set number in the pipeline layout,
  // so it gets the shared empty one, which is distinct from the null handle used for failure.
  if (!sampled_image_count && !sampler_count) return descriptor_set_layout_empty_;
  const uint32_t key = TextureLayoutKey(is_vertex, sampled_image_count, sampler_count);
  if (auto it = texture_descriptor_set_layouts_.find(key); it != texture_descriptor_set_layouts_.end()) {
    return it->second;
  }
  const VkShaderStageFlags stages = is_vertex ? draw_vertex_stage_mask_ : VkShaderStageFlags{VK_SHADER_STAGE_FRAGMENT_BIT};
  layout_bindings_scratch_.clear();
  // Images take bindings 0 to sampled_image_count - 1 and samplers follow directly.
  // WriteTextureDescriptorSet relies on this numbering, so the two must change together.
  for (uint32_t i = 0; i < sampled_image_count; ++i) {
    layout_bindings_scratch_.push_back({i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, stages, nullptr});
  }
  for (uint32_t i = 0; i < sampler_count; ++i) {
    layout_bindings_scratch_.push_back({sampled_image_count + i, VK_DESCRIPTOR_TYPE_SAMPLER, 1, stages, nullptr});
  }
  auto info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  info.bindingCount = uint32_t(layout_bindings_scratch_.size());
  info.pBindings = layout_bindings_scratch_.data();
  VkDescriptorSetLayout layout;
  // A failure is not cached, so the next request with the same counts tries again.
  if (dfn_.vkCreateDescriptorSetLayout(device_->device, &info, nullptr, &layout) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  texture_descriptor_set_layouts_.emplace(key, layout);
  return layout;
}

// Finds or creates the pipeline layout for the four counts, which are all that distinguishes one
// guest layout from another here. Null means failure, and nothing is cached then. The address of
// the map entry is handed out and compared by SetGuestPipelineLayout, so entries must stay in
// place while they may still be the current layout.
const VulkanCommandProcessor::PipelineLayout* VulkanCommandProcessor::GetPipelineLayout(uint32_t pixel_textures,
                                                                                         uint32_t pixel_samplers,
                                                                                         uint32_t vertex_textures,
                                                                                         uint32_t vertex_samplers) {
  // Each count takes 16 bits, pixel counts in the low half and vertex counts in the high half. Two
  // pixel textures, one pixel sampler and one vertex texture give 0x0000000100010002.
  const uint64_t key = uint64_t(pixel_textures & 0xFFFF) | uint64_t(pixel_samplers & 0xFFFF) << 16 |
                       uint64_t(vertex_textures & 0xFFFF) << 32 | uint64_t(vertex_samplers & 0xFFFF) << 48;
  if (auto it = pipeline_layouts_.find(key); it != pipeline_layouts_.end()) return &it->second;
  const VkDescriptorSetLayout vertex = GetTextureDescriptorSetLayout(true, vertex_textures, vertex_samplers);
  if (!vertex) {
    QEL_LOG(g_log, log::kError,
            "Failed to obtain a Vulkan descriptor set layout for {} sampled images and {} samplers for guest vertex "
            "shaders",
            vertex_textures, vertex_samplers);
    return nullptr;
  }
  const VkDescriptorSetLayout pixel = GetTextureDescriptorSetLayout(false, pixel_textures, pixel_samplers);
  if (!pixel) {
    QEL_LOG(g_log, log::kError,
            "Failed to obtain a Vulkan descriptor set layout for {} sampled images and {} samplers for guest pixel "
            "shaders",
            pixel_textures, pixel_samplers);
    return nullptr;
  }
  // The index in this array is the set number used everywhere else: 0 shared memory and EDRAM, 1
  // constants, 2 vertex textures, 3 pixel textures. Bit N of descriptor_sets_up_to_date_ and
  // descriptor_sets_bound_ stands for set N, and so does entry N of current_descriptor_sets_.
  const VkDescriptorSetLayout set_layouts[4] = {descriptor_set_layout_shared_memory_and_edram_,
                                                descriptor_set_layout_constants_, vertex, pixel};
  auto info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  info.setLayoutCount = 4;
  info.pSetLayouts = set_layouts;
  VkPipelineLayout layout;
  if (dfn_.vkCreatePipelineLayout(device_->device, &info, nullptr, &layout) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError,
            "Failed to create a Vulkan pipeline layout for guest drawing with {} pixel shader and {} vertex shader "
            "textures",
            pixel_textures, vertex_textures);
    return nullptr;
  }
  return &pipeline_layouts_.try_emplace(key, layout, vertex, pixel).first->second;
}

// Makes a layout current and forgets the bindings it disturbs. Vulkan keeps lower-numbered sets
// bound across a layout change as long as the layouts up to and including them are compatible, and
// sets 0 and 1 use the same layouts in all guest pipeline layouts.
void VulkanCommandProcessor::SetGuestPipelineLayout(const PipelineLayout* layout) {
  if (layout == current_guest_pipeline_layout_) return;
  if (layout && current_guest_pipeline_layout_) {
    // Sets before the first changed texture layout stay bound.
    if (layout->vertex_textures() != current_guest_pipeline_layout_->vertex_textures()) {
      // A different vertex texture layout at set 2 disturbs set 3 as well, even if the pixel
      // layout is the same, so both bits are cleared.
      descriptor_sets_bound_ &= 0b0011;
    } else if (layout->pixel_textures() != current_guest_pipeline_layout_->pixel_textures()) {
      descriptor_sets_bound_ &= 0b0111;
    }
  } else {
    // With no layout before or after the change there is nothing to compare with, so all sets have
    // to be bound again.
    descriptor_sets_bound_ = 0;
  }
  current_guest_pipeline_layout_ = layout;
}

// Resets the per-frame set state and recycles transient sets. frame_completed_ has to be current
// before the call, as it decides which sets the GPU can no longer be reading.
void VulkanCommandProcessor::OpenFrameDescriptorState() {
  current_descriptor_sets_ = {shared_memory_and_edram_set_, VK_NULL_HANDLE, VK_NULL_HANDLE, VK_NULL_HANDLE};
  // Only set 0 persists across frames. Clearing bit 1 forces the first draw to write a new
  // constants set, since the old one may now be recycled.
  descriptor_sets_up_to_date_ = 1;
  // Sets return to their free lists once their frame completed.
  while (!single_transient_sets_in_use_.empty() && single_transient_sets_in_use_.front().frame <= frame_completed_) {
    // Entries are appended with the current frame number, so the queue is ordered by frame and the
    // loop can stop at the first one still pending.
    single_transient_sets_free_[single_transient_sets_in_use_.front().key].push_back(
        single_transient_sets_in_use_.front().set);
    single_transient_sets_in_use_.pop_front();
  }
  while (!constants_sets_in_use_.empty() && constants_sets_in_use_.front().frame <= frame_completed_) {
    constants_sets_free_.push_back(constants_sets_in_use_.front().set);
    constants_sets_in_use_.pop_front();
  }
  while (!texture_sets_in_use_.empty() && texture_sets_in_use_.front().frame <= frame_completed_) {
    texture_sets_free_[texture_sets_in_use_.front().key].push_back(texture_sets_in_use_.front().set);
    texture_sets_in_use_.pop_front();
  }
}

// Hands out a set with one storage buffer, or two for kind 1, without writing its descriptors. It
// belongs to the caller for the current frame only and goes back to the free list afterwards.
// VK_NULL_HANDLE is returned when no set could be allocated.
VkDescriptorSet VulkanCommandProcessor::AllocateSingleTransientDescriptorSet(SingleTransientDescriptorLayout layout) {
  const uint32_t kind = uint32_t(layout);
  std::vector<VkDescriptorSet>& free = single_transient_sets_free_[kind];
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (!free.empty()) {
    set = free.back();
    free.pop_back();
  } else {
    if (!transient_storage_buffers_) return VK_NULL_HANDLE;
    const VkDescriptorPoolSize count = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kind == 1 ? 2u : 1u};
    set = transient_storage_buffers_->Allocate(kind == 1 ? descriptor_set_layout_storage_buffer_pair_compute_
                                                         : descriptor_set_layout_storage_buffer_compute_,
                                               &count, 1);
    if (!set) return VK_NULL_HANDLE;
  }
  // Recycled and new sets are both recorded. Without this entry a set would never return to its
  // free list.
  single_transient_sets_in_use_.push_back({frame_current_, kind, set});
  return set;
}

// Takes a texture set for one stage and prepares its writes, at most two, without submitting them:
// the caller passes them to vkUpdateDescriptorSets, so image_infos must stay valid and in place
// until then. The infos hold all images first, then all samplers. Zero means either nothing to
// write or a failed allocation, so the caller asks only for stages that have textures or samplers
// and can treat zero as failure.
uint32_t VulkanCommandProcessor::WriteTextureDescriptorSet(bool is_vertex, uint32_t sampled_image_count,
                                                           uint32_t sampler_count, VkDescriptorSetLayout layout,
                                                           const VkDescriptorImageInfo* image_infos,
                                                           VkWriteDescriptorSet* writes_out) {
  if (!sampled_image_count && !sampler_count) return 0;
  const uint32_t key = TextureLayoutKey(is_vertex, sampled_image_count, sampler_count);
  std::vector<VkDescriptorSet>& free = texture_sets_free_[key];
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (!free.empty()) {
    set = free.back();
    free.pop_back();
  } else {
    VkDescriptorPoolSize counts[2];
    uint32_t count_count = 0;
    // Vulkan does not accept a pool size with a descriptor count of zero, so a type the set lacks
    // is left out.
    if (sampled_image_count) counts[count_count++] = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, sampled_image_count};
    if (sampler_count) counts[count_count++] = {VK_DESCRIPTOR_TYPE_SAMPLER, sampler_count};
    set = transient_textures_ ? transient_textures_->Allocate(layout, counts, count_count) : VK_NULL_HANDLE;
    if (!set) return 0;
  }
  texture_sets_in_use_.push_back({frame_current_, key, set});
  uint32_t writes = 0;
  if (sampled_image_count) {
    VkWriteDescriptorSet& write = writes_out[writes++];
    write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = set;
    // One write covers several bindings of one descriptor each: Vulkan carries a write on into the
    // next binding when the count exceeds the current one, provided the type and stage flags
    // match. Three images starting at binding 0 fill bindings 0, 1 and 2.
    write.descriptorCount = sampled_image_count;
    write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    write.pImageInfo = image_infos;
  }
  if (sampler_count) {
    VkWriteDescriptorSet& write = writes_out[writes++];
    write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
    write.dstSet = set;
    // Samplers start right after the images, both in the layout and in image_infos.
    write.dstBinding = sampled_image_count;
    write.descriptorCount = sampler_count;
    write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    write.pImageInfo = image_infos + sampled_image_count;
  }
  current_descriptor_sets_[is_vertex ? 2 : 3] = set;
  return writes;
}

// Uploads stale constants, writes the sets the draw needs and records their binding.
// SetGuestPipelineLayout must have been given a layout made for the texture and sampler counts of
// these same shaders. On false the draw cannot go ahead, but the state stays usable for another
// attempt: uploaded buffers remain marked as current, while sets written only in part are not.
bool VulkanCommandProcessor::BindDrawResources(const SPIRVShader& vertex_shader, const SPIRVShader* pixel_shader) {
  if (!current_guest_pipeline_layout_ || !uniform_buffer_pool_) return false;
  const xenos::RegisterFile& regs = registers();

  // The float constants the shaders read; other constants do not matter.
  const Shader::ConstantRegisterMap& vertex_map = vertex_shader.GetConstantRegisterMap();
  for (uint32_t i = 0; i < 4; ++i) {
    // The buffer holds only the constants in the map, packed, so a different map changes the
    // contents even if no register did. A shader without float constants updates the map but
    // leaves the buffer alone, and the next shader that reads some differs from the empty map and
    // triggers the upload.
    if (float_constant_map_vertex_[i] == vertex_map.float_constants_used[i]) continue;
    float_constant_map_vertex_[i] = vertex_map.float_constants_used[i];
    if (vertex_map.float_constant_count) constant_buffers_up_to_date_ &= ~kConstantBufferFloatVertex;
  }
  if (pixel_shader) {
    const Shader::ConstantRegisterMap& pixel_map = pixel_shader->GetConstantRegisterMap();
    for (uint32_t i = 0; i < 4; ++i) {
      if (float_constant_map_pixel_[i] == pixel_map.float_constants_used[i]) continue;
      float_constant_map_pixel_[i] = pixel_map.float_constants_used[i];
      if (pixel_map.float_constant_count) constant_buffers_up_to_date_ &= ~kConstantBufferFloatPixel;
    }
  } else {
    // Clearing the map makes the next pixel shader with float constants upload them again.
    float_constant_map_pixel_ = {};
  }

  // Constant buffers.
  if ((constant_buffers_up_to_date_ & 0x1F) != 0x1F) {
    // The set stores buffer offsets, so moving even one buffer requires a new set. The new set
    // takes the ranges of the unchanged buffers from constant_buffer_infos_.
    descriptor_sets_up_to_date_ &= ~uint8_t(1u << 1);
    const uint64_t alignment = std::max<uint64_t>(device_->minUniformBufferOffsetAlignment, 1);
    // Reserves a range for a binding, records it for the descriptor write and marks the buffer as
    // current. The binding number doubles as the bit number in constant_buffers_up_to_date_. After
    // a successful call the caller must fill the memory before the draw.
    const auto upload = [&](uint32_t binding, uint32_t size) -> uint8_t* {
      const auto mapped = uniform_buffer_pool_->RequestMapped(frame_current_, size, alignment);
      if (!mapped) return nullptr;
      constant_buffer_infos_[binding] = {mapped->buffer, mapped->offset, size};
      constant_buffers_up_to_date_ |= uint8_t(1u << binding);
      return mapped->data;
    };
    const auto copy_registers = [&](uint8_t* out, uint32_t first, uint32_t count) {
      for (uint32_t i = 0; i < count; ++i) {
        const uint32_t value = regs.Get(first + i);
        std::memcpy(out + 4 * i, &value, 4);
      }
    };
    // The used float constants, packed in increasing order.
    const auto upload_floats = [&](uint32_t binding, const std::array<uint64_t, 4>& map, uint32_t count,
                                   uint32_t first_register) {
      // A uniform buffer descriptor cannot have a zero range, so a shader without float constants,
      // or a missing pixel shader, still gets room for one 16-byte vector.
      uint8_t* out = upload(binding, 16 * std::max(count, 1u));
      if (!out) return false;
      for (uint32_t word = 0; word < 4; ++word) {
        for (uint64_t bits = map[word]; bits; bits &= bits - 1) {
          // Bit 2 of word 1 is constant 66, whose registers start 264 past first_register. With
          // bits 0 and 3 of word 0 also set, constants 0, 3 and 66 land at byte offsets 0, 16 and
          // 32.
          const uint32_t constant = word * 64 + uint32_t(std::countr_zero(bits));
          // Stops once count vectors are written, so a map with more bits than the count cannot
          // run past the reserved range.
          if (count-- == 0) return true;
          copy_registers(out, first_register + 4 * constant, 4);
          out += 16;
        }
      }
      return true;
    };
    if (!(constant_buffers_up_to_date_ & kConstantBufferSystem)) {
      uint8_t* out = upload(0, sizeof(SystemConstants));
      if (!out) return false;
      std::memcpy(out, &system_constants_, sizeof(SystemConstants));
    }
    if (!(constant_buffers_up_to_date_ & kConstantBufferFloatVertex) &&
        !upload_floats(1, float_constant_map_vertex_, vertex_map.float_constant_count, kFloatConstantsVertex)) {
      return false;
    }
    if (!(constant_buffers_up_to_date_ & kConstantBufferFloatPixel) &&
        !upload_floats(2, float_constant_map_pixel_,
                       pixel_shader ? pixel_shader->GetConstantRegisterMap().float_constant_count : 0,
                       kFloatConstantsPixel)) {
      return false;
    }
    if (!(constant_buffers_up_to_date_ & kConstantBufferBoolLoop)) {
      uint8_t* out = upload(3, 4 * kBoolLoopConstantCount);
      if (!out) return false;
      copy_registers(out, kBoolLoopConstants, kBoolLoopConstantCount);
    }
    if (!(constant_buffers_up_to_date_ & kConstantBufferFetch)) {
      uint8_t* out = upload(4, 4 * kFetchConstantCount);
      if (!out) return false;
      copy_registers(out, kFetchConstants, kFetchConstantCount);
    }
  }

  // Texture sets are written for every draw.
  descriptor_sets_up_to_date_ &= 0b0011;
  descriptor_sets_bound_ &= 0b0011;
  const uint32_t vertex_textures = uint32_t(vertex_shader.texture_binding_layout().size());
  const uint32_t vertex_samplers = uint32_t(vertex_shader.sampler_binding_layout().size());
  const uint32_t pixel_textures = pixel_shader ? uint32_t(pixel_shader->texture_binding_layout().size()) : 0;
  const uint32_t pixel_samplers = pixel_shader ? uint32_t(pixel_shader->sampler_binding_layout().size()) : 0;
  const bool vertex_has_textures = vertex_textures || vertex_samplers;
  const bool pixel_has_textures = pixel_textures || pixel_samplers;
  // Infos for both stages are collected before the first write is prepared, because the writes
  // keep pointers into this vector and a later push_back could move its storage.
  image_infos_scratch_.clear();
  const auto add_infos = [&](const SPIRVShader& shader, bool is_vertex) {
    for (uint32_t binding : shader.texture_binding_layout()) {
      const VkImageView view = draw_texture_source_ ? draw_texture_source_->GetImageView(binding) : VK_NULL_HANDLE;
      image_infos_scratch_.push_back(
          {VK_NULL_HANDLE, view, view ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED});
    }
    for (uint32_t i = 0; i < shader.sampler_binding_layout().size(); ++i) {
      const VkSampler sampler = draw_texture_source_ ? draw_texture_source_->GetSampler(is_vertex, i) : VK_NULL_HANDLE;
      image_infos_scratch_.push_back({sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
    }
  };
  if (vertex_has_textures) add_infos(vertex_shader, true);
  // Marks where the pixel infos begin. With two vertex textures and one vertex sampler this is 3.
  const size_t pixel_infos = image_infos_scratch_.size();
  if (pixel_has_textures) add_infos(*pixel_shader, false);

  // Room for the worst case: five constant buffers, plus an image write and a sampler write for
  // each of the two stages.
  VkWriteDescriptorSet writes[5 + 2 + 2];
  uint32_t write_count = 0;
  uint8_t written = 0;
  // True after a constant buffer upload, at the start of a frame, or when an earlier draw failed
  // before its sets were marked as written.
  if (!(descriptor_sets_up_to_date_ & 0b0010)) {
    VkDescriptorSet set = VK_NULL_HANDLE;
    // A set bound by an earlier draw of a pending frame must not be overwritten, so a new or
    // recycled one is taken instead of updating the current one.
    if (!constants_sets_free_.empty()) {
      set = constants_sets_free_.back();
      constants_sets_free_.pop_back();
    } else {
      const VkDescriptorPoolSize count = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 5};
      set = transient_uniform_buffers_ ? transient_uniform_buffers_->Allocate(descriptor_set_layout_constants_, &count, 1)
                                       : VK_NULL_HANDLE;
      if (!set) return false;
    }
    constants_sets_in_use_.push_back({frame_current_, 0, set});
    for (uint32_t binding = 0; binding < 5; ++binding) {
      VkWriteDescriptorSet& write = writes[write_count++];
      write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      write.dstSet = set;
      write.dstBinding = binding;
      write.descriptorCount = 1;
      write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      write.pBufferInfo = &constant_buffer_infos_[binding];
    }
    current_descriptor_sets_[1] = set;
    written |= 0b0010;
  }
  if (vertex_has_textures) {
    const uint32_t count =
        WriteTextureDescriptorSet(true, vertex_textures, vertex_samplers, current_guest_pipeline_layout_->vertex_textures(),
                                  image_infos_scratch_.data(), writes + write_count);
    if (!count) return false;
    write_count += count;
    written |= 0b0100;
  }
  if (pixel_has_textures) {
    const uint32_t count =
        WriteTextureDescriptorSet(false, pixel_textures, pixel_samplers, current_guest_pipeline_layout_->pixel_textures(),
                                  image_infos_scratch_.data() + pixel_infos, writes + write_count);
    if (!count) return false;
    write_count += count;
    written |= 0b1000;
  }
  // Submits all writes together, before any bind is recorded, since updating a set after binding
  // it would invalidate the command buffer under plain Vulkan rules.
  if (write_count) dfn_.vkUpdateDescriptorSets(device_->device, write_count, writes, 0, nullptr);
  // Reached only after every allocation succeeded, so an early return leaves the bits clear and
  // the next draw writes the sets again.
  descriptor_sets_up_to_date_ |= written;
  // A set written anew is another set: the one bound before is stale.
  descriptor_sets_bound_ &= ~written;

  // Bind the needed sets that are not bound, a call per run of consecutive
  // set numbers.
  const uint8_t needed = 0b0011 | (vertex_has_textures ? 0b0100 : 0) | (pixel_has_textures ? 0b1000 : 0);
  // Sets of stages without textures are not needed and stay unbound. Their layout is the empty
  // one.
  const uint8_t to_bind = needed & ~descriptor_sets_bound_;
  for (uint32_t first = 0; first < 4;) {
    if (!(to_bind >> first & 1)) {
      ++first;
      continue;
    }
    // Extends the run to the first set that needs no binding. With to_bind = 0b1011, one call
    // binds sets 0 and 1 and a second binds set 3.
    uint32_t end = first + 1;
    while (end < 4 && (to_bind >> end & 1)) ++end;
    command_list_.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS,
                                           current_guest_pipeline_layout_->GetPipelineLayout(), first, end - first,
                                           current_descriptor_sets_.data() + first, 0, nullptr);
    first = end;
  }
  descriptor_sets_bound_ |= to_bind;
  return true;
}

}  // namespace qel::gpu::vulkan
