// The swap: the guest's frontbuffer through its gamma ramp (and FXAA) into
// the presenter's guest output image.

#include <algorithm>
#include <atomic>
#include <cstring>

#include "gpu/core/draw_decisions.h"
#include "gpu/core/presenter.h"
#include "gpu/core/xenos_graphics_driver.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_presenter.h"
#include "gpu/vulkan/vulkan_texture_cache.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {

namespace {

// Logs `message` the first time only, per call site.
template <typename... Args>
void WarnOnce(std::atomic<bool>& flag, fmt::format_string<Args...> format, Args&&... args) {
  // exchange returns the previous value, so the first caller through a given flag logs and later
  // callers don't, even when two threads arrive together. The flag is a static at the call site,
  // so the message stays silent for the rest of the process, not just for one frame.
  if (!flag.exchange(true)) QEL_LOG(g_log, log::kWarning, format, std::forward<Args>(args)...);
}

// Covers whatever mips and layers an image has, so one constant serves the barriers on both the
// guest output image and the FXAA source.
constexpr VkImageSubresourceRange kColorRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                                 VK_REMAINING_ARRAY_LAYERS};

}  // namespace

// Applied to one axis at a time: IssueSwap calls it once for the width and once for the height.
uint32_t VulkanCommandProcessor::GuestOutputSize(uint32_t source, uint32_t unscaled, uint32_t packet) {
  return draw_state::SwapOutputSize(source, unscaled, packet);
}

// A presenter set on the processor itself wins over the driver's host presenter. The result can be
// null, which IssueSwap treats as running headless.
Presenter* VulkanCommandProcessor::GetSwapPresenter() const {
  return swap_presenter_ ? swap_presenter_ : GetGraphicsDriver().GetHostPresenter();
}

// Ends the guest's frame. It acquires the frontbuffer texture, works out the output size and
// aspect, and hands the presenter a callback that records the actual drawing through
// RefreshGuestOutputImage. The first parameter is ignored: the source comes from
// swap_texture_source_, and the packet's size enters just into the output size and the logs.
void VulkanCommandProcessor::IssueSwap(uint32_t, uint32_t frontbuffer_width, uint32_t frontbuffer_height) {
  InvalidateAllVertexBufferResidency();
  Presenter* presenter = GetSwapPresenter();
  if (!presenter) {
    // Headless: the frame still ends, so that per-frame resources keep
    // being recycled; the message once, not every frame.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) QEL_LOG(g_log, log::kError, "XELOG_GPU PRESENT: NO PRESENTER");
    // EndSubmission is called only if BeginSubmission succeeded, the same pairing as on the
    // presenting path.
    if (BeginSubmission(true)) EndSubmission(true);
    return;
  }
  if (!BeginSubmission(true)) {
    QEL_LOG(g_log, log::kError, "XELOG_GPU PRESENT: BeginSubmission FAILED");
    return;
  }
  // With both settings on, a frame that drew with a placeholder pipeline is dropped instead of
  // shown with wrong or absent draws. The submission still ends, so the frame is closed normally
  // and the presenter isn't asked for a refresh.
  if (GetXenosSettings().async_shader_compilation.Get() && GetVulkanSettings().async_skip_incomplete_frames.Get() &&
      frame_used_placeholder_pipeline_) {
    static std::atomic<bool> warned{false};
    WarnOnce(warned, "Skipping Vulkan frame presentation due to async placeholder draw usage in this frame");
    EndSubmission(true);
    return;
  }

  if (!swap_texture_source_) {
    // Nothing names the frontbuffer (no texture cache, or a test took the
    // source away): the frame still ends here, so that per-frame resources
    // keep being recycled.
    static std::atomic<bool> warned{false};
    WarnOnce(warned, "XELOG_GPU PRESENT: no swap texture source, frames are not presented");
    EndSubmission(true);
    return;
  }
  const SwapTexture swap = swap_texture_source_->AcquireSwapTexture();
  if (!swap.view) {
    QEL_LOG(g_log, log::kError, "XELOG_GPU PRESENT: swap_texture_view=NULL");
    return;
  }
  // The three inputs are the texture's size as stored, its size before draw scaling, and the size
  // in the swap packet. The result becomes the size of the output image, of the render area and of
  // the compute dispatches.
  const uint32_t output_width = GuestOutputSize(swap.width, swap.unscaled_width, frontbuffer_width);
  const uint32_t output_height = GuestOutputSize(swap.height, swap.unscaled_height, frontbuffer_height);

  // This block is diagnostic: nothing in it changes the sizes or the record used below.
  if (draw_texture_cache_ && draw_texture_cache_->IsDrawResolutionScaled()) {
    const uint32_t scale_x = draw_texture_cache_->GetDrawResolutionScaleX();
    const uint32_t scale_y = draw_texture_cache_->GetDrawResolutionScaleY();
    if (draw_render_target_cache_ && (draw_render_target_cache_->draw_resolution_scale_x() != scale_x ||
                                      draw_render_target_cache_->draw_resolution_scale_y() != scale_y)) {
      static std::atomic<bool> warned{false};
      WarnOnce(warned, "Vulkan draw scale mismatch, texture cache is {}x{}, render target cache is {}x{}", scale_x,
               scale_y, draw_render_target_cache_->draw_resolution_scale_x(),
               draw_render_target_cache_->draw_resolution_scale_y());
    }
    static std::atomic<bool> sizing_logged{false};
    WarnOnce(sizing_logged, "Vulkan draw scale swap sizing with packet={}x{}, src_scaled={}x{}, src_unscaled={}x{}, "
             "active={}x{}", frontbuffer_width, frontbuffer_height, swap.width, swap.height, swap.unscaled_width,
             swap.unscaled_height, output_width, output_height);
    // An unscaled size of zero counts as unknown, so the source is then reported as unscaled. A
    // 2560x1440 source with an unscaled size of 1280x720 is scaled; one axis differing is enough.
    const bool source_scaled = swap.unscaled_width && swap.unscaled_height &&
                               (swap.width != swap.unscaled_width || swap.height != swap.unscaled_height);
    if (!source_scaled) {
      static std::atomic<bool> warned{false};
      WarnOnce(warned, "Vulkan draw resolution scaling is enabled, but the swap source is unscaled ({}x{}). This "
               "title may be presenting from an unscaled resolve path.", swap.width, swap.height);
    }
  }
  QEL_LOG(g_log, log::kDetail,
          "XELOG_GPU PRESENT: swap_texture_view={:p} packet_size={}x{} src_size={}x{} src_unscaled={}x{} "
          "guest_output_size={}x{} format={}",
          static_cast<const void*>(swap.view), frontbuffer_width, frontbuffer_height, swap.width, swap.height,
          swap.unscaled_width, swap.unscaled_height, output_width, output_height, swap.format);

  // The video mode's aspect is the title's display size.
  const TitleInfo& title = GetGraphicsDriver().GetTitleInfo();
  // Zero means that the title gave no display size. It is replaced with 1 so that neither side of
  // the ratio handed on is zero; with both missing, the starting aspect is 1:1.
  uint32_t aspect_width = title.display_width ? title.display_width : 1;
  uint32_t aspect_height = title.display_height ? title.display_height : 1;
  ParsePresentAspect(GetXenosSettings().present_aspect.Get(), aspect_width, aspect_height);

  // Everything that the drawing needs from this swap is gathered here, so the callback doesn't
  // have to consult the texture source again.
  SwapRefresh record;
  record.width = output_width;
  record.height = output_height;
  record.format = swap.format;
  record.view = swap.view;
  record.post_effect = GetActualSwapPostEffect();
  record.red_blue_swapped = swap.red_blue_swapped;
  // The record is captured by value, so the callback holds no reference to this function's locals.
  // The cast relies on the presenter being a Vulkan one, whose context is a
  // VulkanGuestOutputRefreshContext.
  presenter->RefreshGuestOutput(output_width, output_height, aspect_width, aspect_height,
                                [this, record](GuestOutputRefreshContext& context) {
                                  return RefreshGuestOutputImage(
                                      record, static_cast<VulkanGuestOutputRefreshContext&>(context));
                                });
  // Called whatever the callback returned: a successful callback ends the submission itself, while
  // one that fails to create its framebuffer returns with it still open.
  EndSubmission(true);
}

// Translates the texture cache's result into the processor's own struct, with the format as a
// plain integer that RefreshGuestOutputImage compares with numbers. Without a texture cache the
// result is empty, and its null view makes IssueSwap give up on presenting.
VulkanCommandProcessor::SwapTexture VulkanCommandProcessor::TextureCacheSwapSource::AcquireSwapTexture() {
  if (!processor_.texture_cache_) return {};
  const VulkanTextureCache::SwapTexture texture = processor_.texture_cache_->AcquireSwapTextureView();
  return {texture.view,           texture.width,          texture.height,
          texture.unscaled_width, texture.unscaled_height, uint32_t(texture.format),
          texture.red_blue_swapped};
}

// Brings one of the two ramp tables up to date for the GPU. If there is a separate upload buffer,
// the table is staged there and copied into a single device copy; otherwise the mapped buffer is
// the one that shaders read, and the slot written is remembered. It must be called outside a
// render pass, because it records a buffer copy.
void VulkanCommandProcessor::UploadGammaRamp(bool is_pwl, uint32_t slot) {
  // -1 marks the table as changed since its last upload. Any other value is the slot whose
  // descriptor set points at current data, and the function then returns at once.
  int32_t& up_to_date = is_pwl ? gamma_ramp_pwl_upload_slot_ : gamma_ramp_256_upload_slot_;
  if (up_to_date != -1 || !gamma_ramp_mapping_) return;
  // Each slot holds the 256-entry table first and the piecewise linear one right after it. The PWL
  // table of slot 2 therefore starts at 2 * kGammaRampSlotBytes + kGammaRampTableBytes.
  const uint32_t offset = slot * kGammaRampSlotBytes + (is_pwl ? kGammaRampTableBytes : 0);
  const uint32_t size = is_pwl ? kGammaRampPWLBytes : kGammaRampTableBytes;
  if (is_pwl) {
    std::memcpy(static_cast<uint8_t*>(gamma_ramp_mapping_) + offset, GetGammaRampPWLRGB().data(), size);
  } else {
    std::memcpy(static_cast<uint8_t*>(gamma_ramp_mapping_) + offset, GetGammaRamp256EntryTable().data(), size);
  }
  // A flush offset has to be a multiple of nonCoherentAtomSize, so it is rounded down: with an
  // atom of 64, offset 1000 becomes 960. The maximum with 1 keeps the division valid if the device
  // reports zero.
  const VkDeviceSize atom = std::max<uint64_t>(device_->nonCoherentAtomSize, 1);
  auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
  // The mapping belongs to the upload buffer when there is one, else to the ramp buffer, and the
  // flush must name the memory that is really mapped.
  range.memory = gamma_ramp_upload_buffer_ ? gamma_ramp_upload_memory_ : gamma_ramp_buffer_memory_;
  range.offset = offset / atom * atom;
  // Flushing to the end of the mapping avoids having to round the size to the atom as well.
  range.size = VK_WHOLE_SIZE;
  dfn_.vkFlushMappedMemoryRanges(device_->device, 1, &range);

  if (!gamma_ramp_upload_buffer_) {
    // Later frames keep reading this slot, whatever their own slot is, until the ramp is marked as
    // changed again.
    up_to_date = int32_t(slot);
    return;
  }
  // The device copy has a single slot, so the offset here leaves out the slot index that the
  // staging offset includes.
  const VkDeviceSize device_offset = is_pwl ? kGammaRampTableBytes : 0;
  constexpr VkPipelineStageFlags kShaders = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
  // Shader reads of the old table from earlier work must finish before the copy overwrites it.
  // Both stages are named because the ramp is read by the compute pipelines and by the graphics
  // path.
  QueueBufferBarrier(gamma_ramp_buffer_, device_offset, size, kShaders, VK_PIPELINE_STAGE_TRANSFER_BIT,
                     VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_QUEUE_FAMILY_IGNORED,
                     VK_QUEUE_FAMILY_IGNORED, false);
  // Queued barriers take effect when flushed, so this has to come before the copy is recorded.
  FlushBarriers(true);
  const VkBufferCopy copy = {offset, device_offset, size};
  command_list_.RecordCopyBuffer(gamma_ramp_upload_buffer_, gamma_ramp_buffer_, 1, &copy);
  // Left queued on purpose of order: RefreshGuestOutputImage flushes it together with its image
  // barriers, before the dispatch or draw that reads the table.
  QueueBufferBarrier(gamma_ramp_buffer_, device_offset, size, VK_PIPELINE_STAGE_TRANSFER_BIT, kShaders,
                     VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
  // Zero is the index of the single device copy, not the frame's slot.
  up_to_date = 0;
}

// Draws one swap into the presenter's image, by compute if a suitable pipeline exists and
// otherwise by a render pass. With FXAA the gamma pass writes to an intermediate image and a
// second dispatch writes the output. On success the image is left for fragment shaders to sample,
// which is also the state that the next refresh of the same image expects.
bool VulkanCommandProcessor::RefreshGuestOutputImage(const SwapRefresh& record,
                                                     VulkanGuestOutputRefreshContext& context) {
  if (!BeginSubmission(true)) return false;
  // Picks this frame's descriptor sets. Sets are rewritten on each swap, so frames in flight need
  // separate ones: a set may not be updated while the GPU can still be using it.
  const uint32_t slot = uint32_t(frame_current_ % kMaxFramesInFlight);
  // The two 2:10:10:10 formats go through the piecewise linear ramp.
  const bool is_pwl = record.format == 7 || record.format == 54;
  // The shader has to exchange red and blue just when the image view could not do it through its
  // component swizzle.
  const bool rb_swap = record.red_blue_swapped && !device_->imageViewFormatSwizzle;
  const VkDevice device = device_->device;

  bool use_fxaa = false;
  VkPipeline gamma_pipeline = VK_NULL_HANDLE;
  if (record.post_effect != SwapPostEffect::kNone) {
    // The first index is the ramp kind, with false as 0 and true as 1. The second selects the
    // variant that feeds FXAA (1) or the one that writes the final image (0).
    const VkPipeline luma = rb_swap ? gamma_compute_red_blue_[is_pwl][1] : gamma_compute_[is_pwl][1];
    // Both FXAA pipelines must exist even though one is used per swap. The image is checked after
    // the pipelines, so that none is allocated when FXAA could not run anyway.
    if (!luma || !fxaa_pipeline_ || !fxaa_extreme_pipeline_) {
      static std::atomic<bool> warned{false};
      if (rb_swap) {
        WarnOnce(warned, "Vulkan FXAA swap effect requested but FXAA compute pipelines (including RB swap "
                 "fallback) are unavailable, falling back to gamma only");
      } else {
        WarnOnce(warned, "Vulkan FXAA swap effect requested but FXAA compute pipelines are unavailable, falling "
                 "back to gamma only");
      }
    } else if (!EnsureFxaaSourceImage(record.width, record.height)) {
      static std::atomic<bool> warned{false};
      WarnOnce(warned, "Failed to create the Vulkan FXAA source image, falling back to gamma only presentation");
    } else {
      use_fxaa = true;
      gamma_pipeline = luma;
    }
  }
  // Also reached when FXAA was asked for but one of the checks above failed, so the frame is still
  // shown with gamma alone.
  if (!use_fxaa) {
    gamma_pipeline = rb_swap ? gamma_compute_red_blue_[is_pwl][0] : gamma_compute_[is_pwl][0];
    // A null pipeline selects the graphics path below. The warning is for the red/blue case; a
    // plain null pipeline takes the same path silently.
    if (!gamma_pipeline && rb_swap) {
      static std::atomic<bool> warned{false};
      WarnOnce(warned, "Vulkan imageViewFormatSwizzle is unavailable and the swap source needs red/blue swizzle, "
               "but the compute fallback pipeline is unavailable. Falling back to graphics presentation path");
    }
  }
  // Reported as 8 bits per channel just for the 256-entry table written straight to the output;
  // the PWL ramp and the FXAA result are not.
  context.SetIs8bpc(!is_pwl && !use_fxaa);

  UploadGammaRamp(is_pwl, slot);
  // Read after the upload, which may just have changed it.
  const int32_t ramp_slot = is_pwl ? gamma_ramp_pwl_upload_slot_ : gamma_ramp_256_upload_slot_;
  // Sets are stored in pairs per slot, table first and then PWL: slot 2 with PWL gives 2 * 2 + 1 =
  // 5. If no upload has succeeded the slot is still -1, and the maximum keeps the index from going
  // negative.
  const VkDescriptorSet ramp_set = gamma_ramp_sets_[std::max(ramp_slot, 0) * 2 + is_pwl];

  // No barrier for the source image is queued in this function, so it must already be in the
  // shader read layout when the pass runs.
  const VkDescriptorImageInfo source_info = {VK_NULL_HANDLE, record.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = present_source_sets_[slot];
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  write.pImageInfo = &source_info;
  dfn_.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);

  // One group covers 16x8 pixels, rounded up so that the edges are reached: 1280x720 gives 80x90
  // groups, and a width of 1366 gives 86, which spans 1376 pixels.
  const uint32_t groups_x = (record.width + 15) / 16, groups_y = (record.height + 7) / 8;
  if (gamma_pipeline) {
    // The old layout is given as undefined because the whole image is rewritten and its contents
    // may be dropped. An image written before may still be sampled by the presenter's fragment
    // shader, so the pass waits for that; a new one has nothing to wait for.
    QueueImageBarrier(context.image(), kColorRange,
                      context.image_written_before() ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT
                                                     : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                      context.image_written_before() ? VK_ACCESS_SHADER_READ_BIT : 0, VK_ACCESS_SHADER_WRITE_BIT,
                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    VkImageView destination = context.view();
    if (use_fxaa) {
      // The intermediate image outlives a swap, so its last stage, access and layout are kept in
      // fxaa_source_ and used as the source half here. They must be updated with each barrier, or
      // the next transition would start from the wrong state.
      QueueImageBarrier(fxaa_source_.image, kColorRange, fxaa_source_.stage_mask, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                        fxaa_source_.access_mask, VK_ACCESS_SHADER_WRITE_BIT, fxaa_source_.layout,
                        VK_IMAGE_LAYOUT_GENERAL);
      fxaa_source_.stage_mask = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
      fxaa_source_.access_mask = VK_ACCESS_SHADER_WRITE_BIT;
      fxaa_source_.layout = VK_IMAGE_LAYOUT_GENERAL;
      // Lets ReleaseFxaaSourceImage tell whether the GPU may still be using the image when the
      // size changes.
      fxaa_source_.last_use = GetCurrentSubmission();
      destination = fxaa_source_.view;
    }
    FlushBarriers(true);

    const VkDescriptorImageInfo destination_info = {VK_NULL_HANDLE, destination, VK_IMAGE_LAYOUT_GENERAL};
    // The same write structure is reused; the binding and the descriptor count of 1 carry over
    // from the source update.
    write.dstSet = present_destination_sets_[slot];
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    write.pImageInfo = &destination_info;
    dfn_.vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    // The order is the set numbering of the pipeline layout: ramp, source, destination.
    const VkDescriptorSet sets[3] = {ramp_set, present_source_sets_[slot], present_destination_sets_[slot]};
    command_list_.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, gamma_ramp_compute_pipeline_layout_, 0, 3,
                                           sets, 0, nullptr);
    const uint32_t size[2] = {record.width, record.height};
    command_list_.RecordPushConstants(gamma_ramp_compute_pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                      sizeof(size), size);
    BindExternalComputePipeline(gamma_pipeline);
    command_list_.RecordDispatch(groups_x, groups_y, 1);

    if (use_fxaa) {
      // FXAA samples what the gamma dispatch has just written, so the writes must be finished and
      // visible first. Both sides are compute, which is why the tracked stage mask doesn't change.
      QueueImageBarrier(fxaa_source_.image, kColorRange, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                        VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      fxaa_source_.access_mask = VK_ACCESS_SHADER_READ_BIT;
      fxaa_source_.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      FlushBarriers(true);
      const VkDescriptorImageInfo fxaa_source_info = {fxaa_sampler_, fxaa_source_.view,
                                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
      const VkDescriptorImageInfo fxaa_destination_info = {VK_NULL_HANDLE, context.view(), VK_IMAGE_LAYOUT_GENERAL};
      // Copying the filled-in structure keeps its type and its count of 1; the set, descriptor
      // type and image are replaced for each.
      VkWriteDescriptorSet writes[2] = {write, write};
      writes[0].dstSet = fxaa_source_sets_[slot];
      writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      writes[0].pImageInfo = &fxaa_source_info;
      writes[1].dstSet = fxaa_destination_sets_[slot];
      writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
      writes[1].pImageInfo = &fxaa_destination_info;
      dfn_.vkUpdateDescriptorSets(device, 2, writes, 0, nullptr);
      const VkDescriptorSet fxaa_sets[2] = {fxaa_source_sets_[slot], fxaa_destination_sets_[slot]};
      command_list_.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, fxaa_pipeline_layout_, 0, 2, fxaa_sets,
                                             0, nullptr);
      // Must match the shader's push constants: the size as two integers, then its reciprocal,
      // which for a width of 1280 is 0.00078125. Neither division can be by zero, because
      // EnsureFxaaSourceImage refuses an empty size and FXAA is then off.
      struct {
        uint32_t size[2];
        float size_inv[2];
      } constants = {{record.width, record.height}, {1.0f / float(record.width), 1.0f / float(record.height)}};
      command_list_.RecordPushConstants(fxaa_pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(constants),
                                        &constants);
      BindExternalComputePipeline(record.post_effect == SwapPostEffect::kFxaaExtreme ? fxaa_extreme_pipeline_
                                                                                     : fxaa_pipeline_);
      command_list_.RecordDispatch(groups_x, groups_y, 1);
    }
    // Hands the output over to fragment shader sampling, the state assumed at the top of this path
    // when the image comes back as written before.
    QueueImageBarrier(context.image(), kColorRange, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                      VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  } else {
    // The graphics path: a full-screen triangle into the image.
    PresentationFramebuffer* framebuffer = nullptr;
    // Framebuffers are cached by the context's view key, so an output image that comes round again
    // doesn't need a new one.
    for (PresentationFramebuffer& candidate : presentation_framebuffers_) {
      if (candidate.framebuffer && candidate.view_key == context.view_key()) framebuffer = &candidate;
    }
    if (!framebuffer) {
      // The highest slot that is free or never used, else the one used
      // longest ago (the lower slot on a tie).
      for (size_t i = presentation_framebuffers_.size(); i-- > 0;) {
        if (!presentation_framebuffers_[i].framebuffer || !presentation_framebuffers_[i].last_use) {
          framebuffer = &presentation_framebuffers_[i];
          break;
        }
      }
      if (!framebuffer) {
        framebuffer = &presentation_framebuffers_[0];
        for (PresentationFramebuffer& candidate : presentation_framebuffers_) {
          if (candidate.last_use < framebuffer->last_use) framebuffer = &candidate;
        }
      }
      if (framebuffer->framebuffer) {
        // A framebuffer that an unfinished submission may use can't be destroyed yet. If it was
        // last used in submission 12 and 10 is the last completed, it is queued under 12; if 12
        // has completed, it is destroyed here.
        if (framebuffer->last_use > submission_completed_) {
          destroy_framebuffers_.emplace_back(framebuffer->last_use, framebuffer->framebuffer);
        } else {
          dfn_.vkDestroyFramebuffer(device, framebuffer->framebuffer, nullptr);
        }
        *framebuffer = {};
      }
      auto info = MakeStruct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
      info.renderPass = gamma_ramp_render_pass_;
      info.attachmentCount = 1;
      const VkImageView view = context.view();
      info.pAttachments = &view;
      info.width = record.width;
      info.height = record.height;
      info.layers = 1;
      if (dfn_.vkCreateFramebuffer(device, &info, nullptr, &framebuffer->framebuffer) != VK_SUCCESS) {
        // Keeps the slot empty after a failure, so that it neither matches a later lookup nor gets
        // destroyed. The view key is stored after success for the same reason.
        framebuffer->framebuffer = VK_NULL_HANDLE;
        QEL_LOG(g_log, log::kError, "Failed to create the Vulkan framebuffer for presentation");
        return false;
      }
      framebuffer->view_key = context.view_key();
    }
    // For an image not written before no barrier is queued, so the render pass itself has to take
    // it from its initial layout.
    if (context.image_written_before()) {
      QueueImageBarrier(context.image(), kColorRange, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_SHADER_READ_BIT,
                        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                        VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    }
    // Has to come before the render pass begins. It also issues the ramp buffer barrier that
    // UploadGammaRamp may have left queued.
    FlushBarriers(true);
    framebuffer->last_use = GetCurrentSubmission();

    auto begin = MakeStruct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    begin.renderPass = gamma_ramp_render_pass_;
    begin.framebuffer = framebuffer->framebuffer;
    begin.renderArea = {{0, 0}, {record.width, record.height}};
    command_list_.RecordBeginRenderPass(begin, VK_SUBPASS_CONTENTS_INLINE);
    SetViewport({0.0f, 0.0f, float(record.width), float(record.height), 0.0f, 1.0f});
    SetScissor({{0, 0}, {record.width, record.height}});

    VkPipeline pipeline = gamma_graphics_[is_pwl][0];
    // If the swapping pipeline is missing, the plain one still draws, so the frame appears with
    // red and blue exchanged rather than not at all.
    if (rb_swap) {
      if (gamma_graphics_red_blue_[is_pwl]) {
        pipeline = gamma_graphics_red_blue_[is_pwl];
      } else {
        static std::atomic<bool> warned{false};
        WarnOnce(warned, "Vulkan imageViewFormatSwizzle is unavailable and the swap source needs red/blue swizzle, "
                 "but the graphics fallback RB swap shader pipeline is unavailable");
      }
    }
    BindExternalGraphicsPipeline(pipeline);
    const VkDescriptorSet sets[2] = {ramp_set, present_source_sets_[slot]};
    command_list_.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_GRAPHICS, gamma_ramp_pipeline_layout_, 0, 2, sets,
                                           0, nullptr);
    command_list_.RecordDraw(3, 1, 0, 0);
    command_list_.AppendCommand(RecordedCommandList::Command::kVkEndRenderPass, 0);
    QueueImageBarrier(context.image(), kColorRange, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                      VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  EndSubmission(true);
  return true;
}

// Destroys the intermediate image, or queues it for later if the GPU may still use it. With
// at_once the caller must know that the GPU has finished, since last_use is then not consulted.
void VulkanCommandProcessor::ReleaseFxaaSourceImage(bool at_once) {
  const VkDevice device = device_->device;
  if (fxaa_source_.image) {
    if (!at_once && fxaa_source_.last_use > submission_completed_) {
      // Tagged with the current submission, which is no earlier than the last use, so the objects
      // may be kept slightly longer than strictly needed.
      destroy_image_views_.emplace_back(GetCurrentSubmission(), fxaa_source_.view);
      destroy_images_.emplace_back(GetCurrentSubmission(), fxaa_source_.image);
      destroy_memory_.emplace_back(GetCurrentSubmission(), fxaa_source_.memory);
    } else {
      if (fxaa_source_.view) dfn_.vkDestroyImageView(device, fxaa_source_.view, nullptr);
      dfn_.vkDestroyImage(device, fxaa_source_.image, nullptr);
      dfn_.vkFreeMemory(device, fxaa_source_.memory, nullptr);
    }
  }
  // Runs even when there was no image, so the tracked stage, access and layout start afresh too.
  fxaa_source_ = {};
}

// Makes the intermediate image match the output size exactly; a smaller size also causes a new
// image. On failure fxaa_source_ stays empty, so the next swap that wants FXAA tries again.
bool VulkanCommandProcessor::EnsureFxaaSourceImage(uint32_t width, uint32_t height) {
  if (!width || !height) return false;
  if (fxaa_source_.image && fxaa_source_.width == width && fxaa_source_.height == height) return true;
  ReleaseFxaaSourceImage(false);
  auto info = MakeStruct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  info.imageType = VK_IMAGE_TYPE_2D;
  // Half-float channels hold the gamma pass's result between the two dispatches. The usage flags
  // follow from that: storage for the first pass to write, sampled for the second to read.
  info.format = VK_FORMAT_R16G16B16A16_SFLOAT;
  info.extent = {width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  auto image = CreateImageWithMemory(*device_, info, MemoryPurpose::kDeviceLocal);
  if (!image) {
    QEL_LOG(g_log, log::kError, "Failed to create the FXAA source image");
    return false;
  }
  auto view_info = MakeStruct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  view_info.image = image->object;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = info.format;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkImageView view;
  if (dfn_.vkCreateImageView(device_->device, &view_info, nullptr, &view) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError, "Failed to create the FXAA source image view");
    // The new objects aren't in fxaa_source_ yet and no submission has used them, so they are
    // destroyed directly.
    dfn_.vkDestroyImage(device_->device, image->object, nullptr);
    dfn_.vkFreeMemory(device_->device, image->memory, nullptr);
    return false;
  }
  fxaa_source_ = {};
  fxaa_source_.image = image->object;
  fxaa_source_.memory = image->memory;
  fxaa_source_.view = view;
  fxaa_source_.width = width;
  fxaa_source_.height = height;
  return true;
}

// Destroys without looking at last_use, so the GPU must have finished with the framebuffers before
// this is called. Clearing the entries makes them free for RefreshGuestOutputImage and makes a
// second call harmless.
void VulkanCommandProcessor::DestroyPresentationFramebuffers() {
  for (PresentationFramebuffer& framebuffer : presentation_framebuffers_) {
    if (framebuffer.framebuffer) dfn_.vkDestroyFramebuffer(device_->device, framebuffer.framebuffer, nullptr);
    framebuffer = {};
  }
}

}  // namespace qel::gpu::vulkan
