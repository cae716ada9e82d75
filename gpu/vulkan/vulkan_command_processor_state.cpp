// The recording state of the Vulkan command processor over its recorded
// command list: dynamic rasterizer state, barrier batches, the open render
// pass or rendering instance, and pipelines bound outside guest draws.

#include <algorithm>
#include <bit>
#include <cstring>

#include "gpu/core/draw_decisions.h"
#include "gpu/core/registers.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_settings.h"

namespace qel::gpu::vulkan {

using Command = RecordedCommandList::Command;

namespace {

// Copies bytes instead of writing through a cast pointer, so the payload needs no particular
// alignment for T. There is no bounds check: offset plus sizeof(T) must fit in the size given to
// AppendCommand.
template <typename T>
void Put(void* payload, size_t offset, const T& value) {
  std::memcpy(static_cast<uint8_t*>(payload) + offset, &value, sizeof(T));
}

// Ranges from an offset, with `whole` (to the end) past any offset.
bool RangesOverlap(uint64_t a_first, uint64_t a_count, uint64_t b_first, uint64_t b_count, uint64_t whole) {
  // The ranges are half-open, so neighbours do not overlap: offset 0 size 256 against offset 256
  // size 256 fails on 256 < 256. A whole range from 256 against offset 1024 size 16 does overlap,
  // as its end becomes UINT64_MAX.
  const uint64_t a_end = a_count == whole ? UINT64_MAX : a_first + a_count;
  const uint64_t b_end = b_count == whole ? UINT64_MAX : b_first + b_count;
  return a_first < b_end && b_first < a_end;
}

}  // namespace

// Dynamic state.

void VulkanCommandProcessor::SetViewport(const VkViewport& viewport) {
  // Records nothing when the command list already holds this viewport. The flag is tested as well
  // as the values because the cached copy means nothing once something has invalidated the
  // recorded state.
  if (!dynamic_update_needed_[kDynamicViewport] && dynamic_viewport_.x == viewport.x &&
      dynamic_viewport_.y == viewport.y && dynamic_viewport_.width == viewport.width &&
      dynamic_viewport_.height == viewport.height && dynamic_viewport_.minDepth == viewport.minDepth &&
      dynamic_viewport_.maxDepth == viewport.maxDepth) {
    return;
  }
  // The cache, the flag and the command must change together. Updating the cache without recording
  // would make the next identical call return early with the old viewport still in effect.
  dynamic_viewport_ = viewport;
  dynamic_update_needed_[kDynamicViewport] = false;
  command_list_.RecordSetViewport(0, 1, &viewport);
}

// Same caching scheme as SetViewport, using exact integer comparison of the offset and extent.
void VulkanCommandProcessor::SetScissor(const VkRect2D& scissor) {
  if (!dynamic_update_needed_[kDynamicScissor] && dynamic_scissor_.offset.x == scissor.offset.x &&
      dynamic_scissor_.offset.y == scissor.offset.y && dynamic_scissor_.extent.width == scissor.extent.width &&
      dynamic_scissor_.extent.height == scissor.extent.height) {
    return;
  }
  dynamic_scissor_ = scissor;
  dynamic_update_needed_[kDynamicScissor] = false;
  command_list_.RecordSetScissor(0, 1, &scissor);
}

// Records one stencil parameter for the faces marked as needing it. It relies on the back flag
// directly following the front flag in DynamicState, and it clears both. The same payload layout,
// face mask then value, serves the three stencil commands.
void VulkanCommandProcessor::EmitStencil(DynamicState front_flag, uint32_t front, uint32_t back, Command command) {
  const bool front_needed = dynamic_update_needed_[front_flag];
  const bool back_needed = dynamic_update_needed_[front_flag + 1];
  const auto record = [&](VkStencilFaceFlags faces, uint32_t value) {
    void* p = command_list_.AppendCommand(command, 8);
    Put<uint32_t>(p, 0, faces);
    Put<uint32_t>(p, 4, value);
  };
  if (front_needed || back_needed) {
    // Equal values go out as one command even if only one face is stale. With front 5 and back
    // changing from 3 to 5, a single FRONT_AND_BACK command is recorded, and setting the front
    // again to its own value is harmless.
    if (front == back) {
      record(VK_STENCIL_FACE_FRONT_AND_BACK, front);
    } else {
      if (front_needed) record(VK_STENCIL_FACE_FRONT_BIT, front);
      if (back_needed) record(VK_STENCIL_FACE_BACK_BIT, back);
    }
  }
  dynamic_update_needed_[front_flag] = false;
  dynamic_update_needed_[front_flag + 1] = false;
}

// Turns the guest registers into host dynamic state and records only what differs from the cached
// values or was invalidated. Viewport and scissor are handled first because every path needs them.
// Depth bias, blend constants and stencil follow only when fixed-function hardware applies them.
void VulkanCommandProcessor::ApplyDynamicRasterState(const draw_state::HostViewport& host_viewport,
                                                     bool primitive_polygonal, uint32_t normalized_depth_control,
                                                     uint32_t normalized_color_mask) {
  // The texture cache draws at the clamped draw resolution scale.
  draw_state::DynamicRasterHost host;
  // Without a texture cache the scale fields keep the defaults of DynamicRasterHost.
  if (draw_texture_cache_) {
    host.draw_resolution_scale_x = draw_texture_cache_->GetDrawResolutionScaleX();
    host.draw_resolution_scale_y = draw_texture_cache_->GetDrawResolutionScaleY();
  }
  // The two capabilities default in opposite directions when there is no device: separate stencil
  // faces are taken as unsupported, constant alpha factors as supported.
  host.separate_stencil_faces = device_ && device_->separateStencilMaskRef;
  host.constant_alpha_color_factors = !device_ || device_->constantAlphaColorBlendFactors;

  VkViewport viewport;
  // Vulkan requires a viewport width above zero, so an empty guest viewport cannot be passed on as
  // it is. If either dimension is zero, the replacement spans -1 to 0 on both axes and touches no
  // pixel of the target.
  if (host_viewport.width && host_viewport.height) {
    viewport.x = float(host_viewport.x_offset);
    viewport.y = float(host_viewport.y_offset);
    viewport.width = float(host_viewport.width);
    viewport.height = float(host_viewport.height);
  } else {
    // A 1x1 viewport outside the render target.
    viewport.x = viewport.y = -1.0f;
    viewport.width = viewport.height = 1.0f;
  }
  viewport.minDepth = host_viewport.z_min;
  viewport.maxDepth = host_viewport.z_max;
  SetViewport(viewport);

  // The values depend on the host scale and capabilities gathered above, so `host` has to be
  // complete before this call.
  const draw_state::DynamicRasterValues values = draw_state::GetDynamicRasterValues(
      registers(), primitive_polygonal, normalized_depth_control, normalized_color_mask, host);
  VkRect2D scissor;
  scissor.offset.x = int32_t(values.scissor.offset_x);
  scissor.offset.y = int32_t(values.scissor.offset_y);
  scissor.extent.width = values.scissor.extent_x;
  scissor.extent.height = values.scissor.extent_y;
  SetScissor(scissor);

  // On the fragment shader interlock path the shaders apply depth bias,
  // blend constants and stencil themselves.
  if (IsFragmentShaderInterlockPath()) return;

  const float constant_factor = values.depth_bias_constant_factor;
  const float slope_factor = values.depth_bias_slope_factor;
  // Comparing bit patterns makes a NaN equal to itself, where a float comparison would record the
  // command on every draw. It also treats 0.0 and -0.0 as different, which costs at most one extra
  // command.
  if (dynamic_update_needed_[kDynamicDepthBias] ||
      std::bit_cast<uint32_t>(constant_factor) != std::bit_cast<uint32_t>(dynamic_depth_bias_constant_factor_) ||
      std::bit_cast<uint32_t>(slope_factor) != std::bit_cast<uint32_t>(dynamic_depth_bias_slope_factor_)) {
    dynamic_depth_bias_constant_factor_ = constant_factor;
    dynamic_depth_bias_slope_factor_ = slope_factor;
    void* p = command_list_.AppendCommand(Command::kVkSetDepthBias, 12);
    Put(p, 0, constant_factor);
    // The payload follows the argument order of vkCmdSetDepthBias: constant factor, clamp, slope
    // factor. The clamp is fixed at zero, which means no clamping.
    Put(p, 4, 0.0f);
    Put(p, 8, slope_factor);
    dynamic_update_needed_[kDynamicDepthBias] = false;
  }

  // The 16 bytes are the four float blend constants, cached and recorded as one unit, so a change
  // in one component sends all four.
  if (dynamic_update_needed_[kDynamicBlendConstants] || values.blend_constants != dynamic_blend_constants_) {
    dynamic_blend_constants_ = values.blend_constants;
    void* p = command_list_.AppendCommand(Command::kVkSetBlendConstants, 16);
    std::memcpy(p, values.blend_constants.data(), 16);
    dynamic_update_needed_[kDynamicBlendConstants] = false;
  }

  // When the new values carry no stencil state, the cached ones are kept, and flags that are
  // already set still cause those cached values to be recorded below.
  if (values.stencil) {
    for (uint32_t i = 0; i < 6; ++i) {
      if (values.stencil_values[i] != dynamic_stencil_[i]) {
        dynamic_stencil_[i] = values.stencil_values[i];
        // The index doubles as an offset into DynamicState, so the enum must list compare mask,
        // write mask and reference, each front then back, without gaps. A new back reference is i
        // = 5 and marks only kDynamicStencilReferenceBack.
        dynamic_update_needed_[kDynamicStencilCompareMaskFront + i] = true;
      }
    }
  }
  EmitStencil(kDynamicStencilCompareMaskFront, dynamic_stencil_[0], dynamic_stencil_[1],
              Command::kVkSetStencilCompareMask);
  EmitStencil(kDynamicStencilWriteMaskFront, dynamic_stencil_[2], dynamic_stencil_[3], Command::kVkSetStencilWriteMask);
  EmitStencil(kDynamicStencilReferenceFront, dynamic_stencil_[4], dynamic_stencil_[5], Command::kVkSetStencilReference);
}

// Barriers.

void VulkanCommandProcessor::SplitBarrierBatch() {
  // Closes the open batch so that barriers queued later go into a separate pipeline barrier
  // command. A batch stores only where its barriers begin in the shared vectors; its end is the
  // start of the next batch.
  BarrierBatch& open = current_barrier_batch_;
  // An open batch with no stages and no barriers is not pushed, so repeated splits do not produce
  // empty commands.
  if (!open.source_stages && !open.destination_stages &&
      open.first_buffer_barrier == pending_buffer_barriers_.size() &&
      open.first_image_barrier == pending_image_barriers_.size()) {
    return;
  }
  barrier_batches_.push_back(open);
  // The new batch begins at the current vector sizes. With two buffer barriers and one image
  // barrier queued so far, it starts at buffer index 2 and image index 1.
  open = {0, 0, pending_buffer_barriers_.size(), pending_image_barriers_.size()};
}

// Shared queueing logic for buffer and image barriers; the two predicates supply the type-specific
// comparisons. Nothing is recorded until FlushBarriers. Barriers within one pipeline barrier
// command have no order among themselves, which is why conflicting ones must be put in different
// batches.
template <typename Barrier, typename Overlaps, typename Same>
bool VulkanCommandProcessor::QueueBarrier(std::vector<Barrier>& pending_barriers, const Barrier& barrier,
                                          VkPipelineStageFlags source_stages, VkPipelineStageFlags destination_stages,
                                          Overlaps overlaps, Same same) {
  for (const Barrier& pending : pending_barriers) {
    if (!overlaps(pending)) continue;
    if (same(pending)) {
      current_barrier_batch_.source_stages |= source_stages;
      current_barrier_batch_.destination_stages |= destination_stages;
      return true;
    }
    // A different barrier on the same data runs after the pending one.
    SplitBarrierBatch();
    break;
  }
  // Stage masks belong to the batch, not to a single barrier, so unrelated barriers sharing a
  // batch also share the union of their stages. That may wait for more than needed but never for
  // less.
  current_barrier_batch_.source_stages |= source_stages;
  current_barrier_batch_.destination_stages |= destination_stages;
  pending_barriers.push_back(barrier);
  return true;
}

// Returns false only if the barrier was skipped as redundant. The skip is optional because
// identical stages and access do not always mean that no barrier is needed: a write followed by
// another write still needs a dependency.
bool VulkanCommandProcessor::QueueBufferBarrier(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size,
                                                VkPipelineStageFlags source_stages,
                                                VkPipelineStageFlags destination_stages, VkAccessFlags source_access,
                                                VkAccessFlags destination_access, uint32_t source_queue_family,
                                                uint32_t destination_queue_family, bool skip_if_equal) {
  if (skip_if_equal && source_stages == destination_stages && source_access == destination_access &&
      source_queue_family == destination_queue_family) {
    return false;
  }
  auto barrier = MakeStruct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
  barrier.srcAccessMask = source_access;
  barrier.dstAccessMask = destination_access;
  barrier.srcQueueFamilyIndex = source_queue_family;
  barrier.dstQueueFamilyIndex = destination_queue_family;
  barrier.buffer = buffer;
  barrier.offset = offset;
  barrier.size = size;
  // Buffer and byte range decide whether two barriers conflict, while the predicate for sameness
  // compares range, access and queue families. Stages are left out of it because they are merged
  // into the batch.
  return QueueBarrier(
      pending_buffer_barriers_, barrier, source_stages, destination_stages,
      [&](const VkBufferMemoryBarrier& pending) {
        return pending.buffer == buffer && RangesOverlap(pending.offset, pending.size, offset, size, VK_WHOLE_SIZE);
      },
      [&](const VkBufferMemoryBarrier& pending) {
        return pending.offset == offset && pending.size == size && pending.srcAccessMask == source_access &&
               pending.dstAccessMask == destination_access && pending.srcQueueFamilyIndex == source_queue_family &&
               pending.dstQueueFamilyIndex == destination_queue_family;
      });
}

bool VulkanCommandProcessor::QueueImageBarrier(VkImage image, const VkImageSubresourceRange& range,
                                               VkPipelineStageFlags source_stages,
                                               VkPipelineStageFlags destination_stages, VkAccessFlags source_access,
                                               VkAccessFlags destination_access, VkImageLayout old_layout,
                                               VkImageLayout new_layout, uint32_t source_queue_family,
                                               uint32_t destination_queue_family, bool skip_if_equal) {
  // A layout change is never skipped here, even with equal stages and access, because the
  // transition itself has to be recorded.
  if (skip_if_equal && source_stages == destination_stages && source_access == destination_access &&
      old_layout == new_layout && source_queue_family == destination_queue_family) {
    return false;
  }
  auto barrier = MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  barrier.srcAccessMask = source_access;
  barrier.dstAccessMask = destination_access;
  barrier.oldLayout = old_layout;
  barrier.newLayout = new_layout;
  barrier.srcQueueFamilyIndex = source_queue_family;
  barrier.dstQueueFamilyIndex = destination_queue_family;
  barrier.image = image;
  barrier.subresourceRange = range;
  return QueueBarrier(
      pending_image_barriers_, barrier, source_stages, destination_stages,
      [&](const VkImageMemoryBarrier& pending) {
        const VkImageSubresourceRange& r = pending.subresourceRange;
        // Two barriers touch the same data only if aspects, mip levels and array layers all
        // intersect. Depth and stencil barriers on one image can therefore share a batch, as can
        // barriers on mip 0 and mip 1.
        return pending.image == image && (r.aspectMask & range.aspectMask) &&
               RangesOverlap(r.baseMipLevel, r.levelCount, range.baseMipLevel, range.levelCount,
                             VK_REMAINING_MIP_LEVELS) &&
               RangesOverlap(r.baseArrayLayer, r.layerCount, range.baseArrayLayer, range.layerCount,
                             VK_REMAINING_ARRAY_LAYERS);
      },
      [&](const VkImageMemoryBarrier& pending) {
        const VkImageSubresourceRange& r = pending.subresourceRange;
        return r.aspectMask == range.aspectMask && r.baseMipLevel == range.baseMipLevel &&
               r.levelCount == range.levelCount && r.baseArrayLayer == range.baseArrayLayer &&
               r.layerCount == range.layerCount && pending.srcAccessMask == source_access &&
               pending.dstAccessMask == destination_access && pending.oldLayout == old_layout &&
               pending.newLayout == new_layout && pending.srcQueueFamilyIndex == source_queue_family &&
               pending.dstQueueFamilyIndex == destination_queue_family;
      });
}

// Records the queued batches in order and returns whether there were any. Queued barriers end the
// open pass regardless of the argument; force_end_render_pass matters only when nothing is queued.
bool VulkanCommandProcessor::FlushBarriers(bool force_end_render_pass) {
  // The open batch is not in barrier_batches_ yet. Without this split its barriers would be
  // missing from the loop and then lost in the clears below.
  SplitBarrierBatch();
  if (barrier_batches_.empty()) {
    if (force_end_render_pass) EndRenderPass();
    return false;
  }
  // The pass has to end first, as general barriers like these are not allowed inside a render pass
  // or rendering instance.
  EndRenderPass();
  for (size_t i = 0; i < barrier_batches_.size(); ++i) {
    const BarrierBatch& batch = barrier_batches_[i];
    // For the last batch there is no successor to mark the end, so the vector size is used. With
    // batches starting at 0 and 2 and five buffer barriers queued, the counts are 2 and 3.
    const size_t buffer_end =
        i + 1 < barrier_batches_.size() ? barrier_batches_[i + 1].first_buffer_barrier : pending_buffer_barriers_.size();
    const size_t image_end =
        i + 1 < barrier_batches_.size() ? barrier_batches_[i + 1].first_image_barrier : pending_image_barriers_.size();
    const uint32_t buffers = uint32_t(buffer_end - batch.first_buffer_barrier);
    const uint32_t images = uint32_t(image_end - batch.first_image_barrier);
    // A zero stage mask is not valid for a plain vkCmdPipelineBarrier. TOP_OF_PIPE as the source
    // waits for nothing and BOTTOM_OF_PIPE as the destination holds nothing back, so they stand
    // for "no stage".
    command_list_.RecordPipelineBarrier(
        batch.source_stages ? batch.source_stages : VkPipelineStageFlags{VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT},
        batch.destination_stages ? batch.destination_stages : VkPipelineStageFlags{VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT}, 0, 0, nullptr,
        buffers, buffers ? &pending_buffer_barriers_[batch.first_buffer_barrier] : nullptr, images,
        images ? &pending_image_barriers_[batch.first_image_barrier] : nullptr);
  }
  // The batches hold indices into the vectors, so all four must be reset together. A leftover
  // start index would point past the end of the emptied vectors.
  pending_buffer_barriers_.clear();
  pending_image_barriers_.clear();
  barrier_batches_.clear();
  current_barrier_batch_ = {};
  return true;
}

// Render passes.

bool VulkanCommandProcessor::UsesDynamicRendering() const {
  // Needs both device support and the setting, which is read again on each call.
  return device_ && device_->dynamicRendering && GetVulkanSettings().dynamic_rendering.Get();
}

// Closes whichever kind of pass is open and does nothing if there is none. It is therefore fine to
// call before each begin.
void VulkanCommandProcessor::EndRenderPass() {
  if (!render_pass_active_) return;
  // The kind is taken from current_render_pass_, which is null during dynamic rendering, and not
  // from UsesDynamicRendering, so the end matches the begin even if the setting changes meanwhile.
  // The handle must not be overwritten before this line runs.
  command_list_.AppendCommand(current_render_pass_ ? Command::kVkEndRenderPass : Command::kVkEndRendering, 0);
  current_render_pass_ = VK_NULL_HANDLE;
  current_framebuffer_ = nullptr;
  current_rendering_image_view_ = VK_NULL_HANDLE;
  render_pass_active_ = false;
}

// Ends the previous pass before storing the new handles, since EndRenderPass reads the old ones.
// It does not set render_pass_active_; both callers do that afterwards, and without it the pass
// would never be ended.
void VulkanCommandProcessor::BeginRenderPassObject(VkRenderPass render_pass, const Framebuffer* framebuffer) {
  EndRenderPass();
  current_render_pass_ = render_pass;
  current_framebuffer_ = framebuffer;
  auto info = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  info.renderPass = render_pass;
  info.framebuffer = framebuffer->framebuffer;
  info.renderArea = {{0, 0}, framebuffer->extent};
  command_list_.RecordBeginRenderPass(info, VK_SUBPASS_CONTENTS_INLINE);
}

// Makes sure a pass for guest draws is open on this framebuffer, reusing the current one where
// possible. In dynamic rendering the render pass argument is unused, and the attachments come from
// the separate structure.
void VulkanCommandProcessor::BeginGuestRenderPass(VkRenderPass render_pass, const Framebuffer* framebuffer,
                                                  const RenderingAttachments& attachments) {
  // Flushing comes before the reuse checks because it may end the current pass. Checking first
  // could return early with a pass that a later flush closes.
  FlushBarriers(false);
  const VkRect2D area = {{0, 0}, framebuffer->extent};
  if (UsesDynamicRendering()) {
    // A match requires the same framebuffer pointer, no render pass object and no single-image
    // view, so an instance opened by BeginSingleImageRendering is not mistaken for a guest one.
    // The attachments are not compared.
    if (render_pass_active_ && current_framebuffer_ == framebuffer && !current_render_pass_ &&
        !current_rendering_image_view_) {
      return;
    }
    EndRenderPass();
    current_framebuffer_ = framebuffer;
    auto info = MakeStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    info.renderArea = area;
    info.layerCount = 1;
    info.colorAttachmentCount = attachments.color_count;
    info.pColorAttachments = attachments.color_count ? attachments.color.data() : nullptr;
    info.pDepthAttachment = attachments.has_depth ? &attachments.depth : nullptr;
    info.pStencilAttachment = attachments.has_stencil ? &attachments.stencil : nullptr;
    command_list_.RecordBeginRendering(info);
  } else {
    if (render_pass_active_ && current_render_pass_ == render_pass && current_framebuffer_ == framebuffer) return;
    BeginRenderPassObject(render_pass, framebuffer);
  }
  render_pass_active_ = true;
}

// Opens a pass that draws to one image view, following the same flush, reuse and begin steps as
// BeginGuestRenderPass. The view is part of the reuse check, so switching views on one framebuffer
// starts a new pass.
void VulkanCommandProcessor::BeginSingleImageRendering(VkRenderPass render_pass, const Framebuffer* framebuffer,
                                                       VkImageView view, bool is_depth_stencil) {
  FlushBarriers(false);
  const VkRect2D area = {{0, 0}, framebuffer->extent};
  if (UsesDynamicRendering()) {
    if (render_pass_active_ && current_framebuffer_ == framebuffer && !current_render_pass_ &&
        current_rendering_image_view_ == view) {
      return;
    }
    EndRenderPass();
    current_framebuffer_ = framebuffer;
    auto attachment = MakeStruct<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    attachment.imageView = view;
    attachment.imageLayout =
        is_depth_stencil ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Loading and storing preserve the pixels that the following draws do not cover.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    auto info = MakeStruct<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    info.renderArea = area;
    info.layerCount = 1;
    if (is_depth_stencil) {
      // Depth and stencil share one attachment description because the single view serves both
      // aspects.
      info.pDepthAttachment = &attachment;
      info.pStencilAttachment = &attachment;
    } else {
      info.colorAttachmentCount = 1;
      info.pColorAttachments = &attachment;
    }
    command_list_.RecordBeginRendering(info);
  } else {
    if (render_pass_active_ && current_render_pass_ == render_pass && current_framebuffer_ == framebuffer &&
        current_rendering_image_view_ == view) {
      return;
    }
    BeginRenderPassObject(render_pass, framebuffer);
  }
  // Set after the begin, because EndRenderPass clears it on the way. Setting it earlier would lose
  // the value that the next reuse check depends on.
  current_rendering_image_view_ = view;
  render_pass_active_ = true;
}

// Binds a pipeline that is not a guest one and marks the dynamic state it may disturb. A pipeline
// with static values for such state makes earlier recorded values unusable, so
// ApplyDynamicRasterState must record them again. Viewport and scissor are not marked, so
// pipelines bound here should keep those two dynamic.
void VulkanCommandProcessor::BindExternalGraphicsPipeline(VkPipeline pipeline, bool keeps_depth_bias,
                                                          bool keeps_blend_constants, bool keeps_stencil_mask_ref) {
  // The flags are set before the early return below, so they take effect even when the pipeline is
  // already bound.
  if (!keeps_depth_bias) dynamic_update_needed_[kDynamicDepthBias] = true;
  if (!keeps_blend_constants) dynamic_update_needed_[kDynamicBlendConstants] = true;
  if (!keeps_stencil_mask_ref) {
    for (uint32_t i = kDynamicStencilCompareMaskFront; i <= kDynamicStencilReferenceBack; ++i) {
      dynamic_update_needed_[i] = true;
    }
  }
  if (pipeline == current_external_graphics_pipeline_) return;
  command_list_.RecordBindPipeline(VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  current_external_graphics_pipeline_ = pipeline;
  // Graphics has a single bind point, so the guest pipeline is no longer bound. Forgetting it and
  // its layout keeps a later guest draw from taking it as still current.
  current_guest_graphics_pipeline_ = VK_NULL_HANDLE;
  current_guest_pipeline_layout_ = nullptr;
}

// Compute has its own bind point and none of the dynamic state tracked here, so neither the
// graphics pipeline records nor the update flags change.
void VulkanCommandProcessor::BindExternalComputePipeline(VkPipeline pipeline) {
  if (pipeline == current_external_compute_pipeline_) return;
  command_list_.RecordBindPipeline(VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
  current_external_compute_pipeline_ = pipeline;
}

}  // namespace qel::gpu::vulkan
