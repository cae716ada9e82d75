// Resolves: the copy of an EDRAM rectangle into guest memory with the copy
// compute shaders, and the clears that go with it.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "gpu/core/formats.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_shared_memory.h"
#include "gpu/vulkan/vulkan_texture_cache.h"

namespace qel::gpu::vulkan {


// Turns one guest resolve into recorded Vulkan commands, the copy first and then the clears,
// because a clear would overwrite the EDRAM contents that the copy still has to read. With host
// render targets the contents are first dumped into the EDRAM buffer; a compute shader then writes
// them to shared memory or to the scaled resolve buffer. Clears run as compute dispatches under
// the interlock, else through the transfer code, for which GetHostResolveClear turns packed guest
// values into Vulkan ones. GetDumpDispatchRectangles separately splits a tile span into
// dispatches. The written range stays zero unless a copy was recorded.
bool VulkanRenderTargetCache::Resolve(IPhysicalMemory& memory, VulkanSharedMemory& shared_memory,
                                      VulkanTextureCache* texture_cache, uint32_t& written_address,
                                      uint32_t& written_length) {
  written_address = 0;
  written_length = 0;
  draw_state::ResolveRequest request;
  if (!draw_state::GetResolveInfo(settings(), registers(), memory, draw_resolution_scale_x(),
                                  draw_resolution_scale_y(), ClampsFixed16x2ToUnitRange(),
                                  ClampsFixed16x4ToUnitRange(), request)) {
    return false;
  }
  // An empty rectangle is a success with nothing to copy or clear, so the written range stays 0
  // and 0.
  if (!request.coordinates.width_8px() || !request.height_8px) return true;

  RecordedCommandList& commands = command_processor_.command_list();
  const uint32_t scale_x = draw_resolution_scale_x();
  const uint32_t scale_y = draw_resolution_scale_y();
  // Stays true when the request has no copy at all, so a resolve that only clears succeeds.
  // Failures that merely set it to false still let the clears below run, whereas the early returns
  // skip them.
  bool copied = true;
  if (request.dest_modified_length) {
    draw_state::ResolveCopyShaderConstants constants;
    uint32_t groups_x = 0, groups_y = 0;
    const uint32_t shader = request.GetCopyShader(scale_x, scale_y, constants, groups_x, groups_y);
    // The index is checked before the array is read, since the shader choice can be a value past
    // the last pipeline. A null pipeline is handled the same way: no copy, but the clears go on.
    if (shader >= draw_state::kResolveCopyShaderCount || !resolve_copy_pipelines_[shader]) {
      copied = false;
    } else {
      // Only this path needs a dump, as the guest's pixels live in separate images. Under the
      // interlock the pixel shaders have already written them to the EDRAM buffer.
      if (path_ == RenderTargetPath::kHostRenderTargets) {
        bool dumped = false;
        if (settings().direct_host_resolve.Get()) {
          dumped = DumpRenderTargetsForDirectResolve(request, uint8_t(shader), IsDrawResolutionScaled() ? 1 : 0);
          // One of the two counters moves for each try, and neither does while the setting is off.
          ++(dumped ? direct_resolves_done_ : direct_resolve_fallbacks_);
        }
        const draw_state::TileSpan span = request.GetCopyEDRAMTileSpan();
        // The general dump runs when the direct one is switched off or returned false. If it fails
        // too, the function leaves before the clears, with the written range still zero.
        if (!dumped && !DumpRenderTargetsToEdram(span.first_tile, span.row_length, span.rows, span.pitch)) {
          QEL_LOG(g_log, log::kError, "VulkanRenderTargetCache: Failed to dump host render targets for resolve");
          return false;
        }
      }
      const uint32_t written_start = request.dest_modified_start;
      const uint32_t written_end = written_start + request.dest_modified_length;
      // Measured from the destination base rather than from the first written byte, because a
      // scaled binding has to begin at the base. With a base of 0x1000 and writes covering 0x1200
      // to 0x1600, this is 0x600 while the modified length is 0x400.
      const uint32_t base_length = written_end - request.dest_base;
      const bool scaled = IsDrawResolutionScaled();
      VkBuffer destination = shared_memory.buffer();
      VkDeviceSize bound_offset = 0, bound_length = 0;
      uint64_t scaled_written_offset = 0, scaled_written_length = 0;
      if (scaled) {
        // The copy goes into the texture cache's scaled image of guest
        // memory, bound from the scaled destination base.
        const uint32_t alignment_log2 = draw_state::kResolveCopyShaderInfo[shader].values[2];
        // Two ranges are looked up: the first, from the base, becomes the descriptor binding, and
        // the second, only the modified bytes, is what gets marked as written later. The null test
        // must stay first, since the calls after it use the pointer.
        if (!texture_cache ||
            !texture_cache->GetScaledResolveBufferRange(request.dest_base, base_length, alignment_log2, bound_offset,
                                                        bound_length) ||
            !texture_cache->GetScaledResolveBufferRange(written_start, request.dest_modified_length, alignment_log2,
                                                        scaled_written_offset, scaled_written_length)) {
          QEL_LOG(g_log, log::kError,
                  "VulkanRenderTargetCache: Failed to map scaled resolve destination range (base={:08X}, "
                  "length={:08X})",
                  request.dest_base, base_length);
          return false;
        }
        // Scaled copies carry no base word: the binding itself must start at
        // the destination base, so a base off the device's alignment cannot
        // be bound.
        const VkDeviceSize alignment = std::max<VkDeviceSize>(device_->minStorageBufferOffsetAlignment, 4);
        // Memory is committed from the base, matching the whole binding and not just the modified
        // part. Unlike the failed lookup above, a failure here only drops the copy.
        if (!texture_cache->CommitScaledResolveMemory(request.dest_base, base_length, alignment_log2) ||
            bound_offset % alignment) {
          QEL_LOG(g_log, log::kError,
                  "VulkanRenderTargetCache: Failed to obtain the resolve destination memory region");
          copied = false;
        }
        destination = texture_cache->scaled_resolve_buffer();
      } else if (!shared_memory.RequestRange(written_start, request.dest_modified_length)) {
        QEL_LOG(g_log, log::kError, "VulkanRenderTargetCache: Failed to obtain the resolve destination memory region");
        copied = false;
      } else {
        // Storage buffers are bound at offsets of the device's alignment; the
        // copy constants carry the rest of the base.
        const VkDeviceSize alignment = std::max<VkDeviceSize>(device_->minStorageBufferOffsetAlignment, 4);
        // Rounds down to the alignment. With a base of 0x1010, writes from 0x1200 to 0x1600 and an
        // alignment of 0x40, the binding starts at 0x1000 and is 0x600 long, and the shader gets
        // the remaining 0x10 as its base. Taking the smaller of the two addresses keeps that
        // remainder from going below zero.
        bound_offset = std::min<VkDeviceSize>(request.dest_base, written_start) / alignment * alignment;
        bound_length = written_end - bound_offset;
      }
      VkDescriptorSet destination_set = VK_NULL_HANDLE;
      if (copied) {
        // Each copy takes a new set because Vulkan does not allow an ordinary set to be updated
        // while commands that use it are still pending.
        destination_set = command_processor_.AllocateSingleTransientDescriptorSet(
            VulkanCommandProcessor::SingleTransientDescriptorLayout::kStorageBufferCompute);
        if (!destination_set) copied = false;
      }
      if (copied) {
        const VkDescriptorBufferInfo info = {destination, bound_offset, bound_length};
        auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = destination_set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        write.pBufferInfo = &info;
        command_processor_.dfn().vkUpdateDescriptorSets(device_->device, 1, &write, 0, nullptr);

        // Declares the coming write on whichever buffer is bound, limited to the modified bytes.
        // This has to precede the barrier flush below, which in turn has to precede the dispatch.
        if (scaled) {
          texture_cache->MarkScaledResolveBufferWritten(scaled_written_offset, scaled_written_length);
        } else {
          shared_memory.TransitionUsage(SharedMemoryUsage::kComputeShaderAccess, written_start,
                                        request.dest_modified_length);
        }
        // The copy reads the EDRAM buffer that a dump or interlocked draws may just have written,
        // so the switch must come before the flush and the dispatch.
        SwitchEdramAccessState(EdramAccessState::kComputeShaderRead);
        command_processor_.BindExternalComputePipeline(resolve_copy_pipelines_[shader]);
        const VkDescriptorSet sets[2] = {edram_descriptor_set_, destination_set};
        commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, resolve_copy_pipeline_layout_, 0, 2, sets,
                                          0, nullptr);
        // Scaled copies push the four words before the base.
        constants.dest_base = uint32_t(request.dest_base - bound_offset);
        RecordPushConstants(commands, resolve_copy_pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, &constants,
                            scaled ? offsetof(draw_state::ResolveCopyShaderConstants, dest_base) : sizeof(constants));
        command_processor_.FlushBarriers(true);
        RecordDispatch(commands, groups_x, groups_y);
        // The written pages become GPU-written, so that they stay valid past
        // the frame end and are never uploaded over from guest memory: the
        // texture cache marks them with its scaled resolve tracking, else the
        // shared memory does it alone.
        if (texture_cache) {
          texture_cache->MarkRangeAsResolved(written_start, request.dest_modified_length);
        } else {
          shared_memory.RangeWrittenByGPU(written_start, request.dest_modified_length);
        }
        // Reported only once the dispatch is recorded, so a caller never reads back a range that
        // no copy wrote.
        written_address = written_start;
        written_length = request.dest_modified_length;
      }
    }
  }

  const bool clear_depth = request.IsClearingDepth();
  const bool clear_color = request.IsClearingColor();
  if (clear_depth || clear_color) {
    if (path_ == RenderTargetPath::kPixelShaderInterlock) {
      SwitchEdramAccessState(EdramAccessState::kComputeShaderWrite);
      // kWrittenOrdered is the lower of the two written states, so the writes of interlocked draws
      // are flushed here as well as those of earlier compute work.
      if (edram_write_state_ != EdramWriteState::kClean) FlushEdramShaderWrites(EdramWriteState::kWrittenOrdered);
      // Both clear pipelines share this layout, so one binding of the EDRAM set serves the depth
      // and the colour dispatch, and the group counts below apply to both.
      commands.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, resolve_edram_clear_pipeline_layout_, 0, 1,
                                        &edram_descriptor_set_, 0, nullptr);
      const auto [groups_x, groups_y] = request.GetClearShaderGroupCount(scale_x, scale_y);
      if (clear_depth) {
        const draw_state::ResolveClearShaderConstants constants = request.GetDepthClearShaderConstants();
        // Depth uses the 32bpp pipeline without a test, while colour chooses between 32bpp and
        // 64bpp by its layout.
        command_processor_.BindExternalComputePipeline(resolve_edram_clear_pipelines_[0]);
        RecordPushConstants(commands, resolve_edram_clear_pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, &constants,
                            sizeof(constants));
        command_processor_.FlushBarriers(true);
        RecordDispatch(commands, groups_x, groups_y);
      }
      if (clear_color) {
        const draw_state::ResolveClearShaderConstants constants = request.GetColorClearShaderConstants();
        command_processor_.BindExternalComputePipeline(
            resolve_edram_clear_pipelines_[request.color_layout.is_64bpp() ? 1 : 0]);
        // After a depth clear its coordinates word stays pushed.
        RecordPushConstants(commands, resolve_edram_clear_pipeline_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, &constants,
                            clear_depth ? 12 : 16);
        command_processor_.FlushBarriers(true);
        RecordDispatch(commands, groups_x, groups_y);
      }
      // Compute writes are outside the interlock's ordering, so a later interlocked draw must not
      // treat the buffer as if only ordered draws had touched it.
      RaiseEdramWriteState(EdramWriteState::kWrittenUnordered);
    } else {
      Transfer::Rectangle rectangle;
      RenderTarget* depth_target = nullptr;
      RenderTarget* color_target = nullptr;
      // Members rather than locals, so the vectors keep their capacity between resolves. Index 0
      // is depth and 1 is colour, the same order as in the targets and clear values below, and
      // RunTransfersAndResolveClears relies on it.
      std::vector<Transfer>& depth_transfers = resolve_clear_transfers_[0];
      std::vector<Transfer>& color_transfers = resolve_clear_transfers_[1];
      depth_transfers.clear();
      color_transfers.clear();
      if (PrepareHostRenderTargetsResolveClear(request, rectangle, depth_target, depth_transfers, color_target,
                                               color_transfers)) {
        RenderTarget* targets[2] = {depth_target, color_target};
        const draw_state::ResolveClearShaderConstants color = request.GetColorClearShaderConstants();
        // The first colour word goes into the low half, which is how GetHostResolveClear takes the
        // value apart again.
        const uint64_t clear_values[2] = {request.depth_clear,
                                          color.clear_value[0] | (uint64_t(color.clear_value[1]) << 32)};
        RunTransfersAndResolveClears(2, targets, resolve_clear_transfers_.data(), clear_values, &rectangle);
      }
    }
  }
  // Tells only about the copy: a host clear that could not be prepared does not change it.
  return copied;
}

VulkanRenderTargetCache::HostClear VulkanRenderTargetCache::GetHostResolveClear(RenderTargetKey key,
                                                                               uint64_t clear_value) const {
  HostClear clear;
  const uint32_t low = uint32_t(clear_value);
  const uint32_t high = uint32_t(clear_value >> 32);
  // Depth and stencil share the low word. Stencil is its lowest byte, and the whole word goes to
  // the depth conversion, which needs the format to decode it.
  if (key.is_depth()) {
    clear.aspects = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    clear.value.depthStencil.depth =
        GetResolveClearHostDepth(xenos::DepthRenderTargetFormat(key.resource_format()), low);
    clear.value.depthStencil.stencil = low & 0xFF;
    return clear;
  }
  clear.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  const auto format = xenos::ColorRenderTargetFormat(key.resource_format());
  bool is_integer = false;
  // Called only for the integer flag. An integer transfer format must receive the raw 16-bit
  // fields, any other one needs them converted to floats.
  GetColorTransferFormat(format, key.msaa_samples(), &is_integer);
  // The clear colour is a union, so this pointer and the uint32 writes below fill the same
  // storage. Components that a format lacks keep the zero from initialisation.
  float* rgba = clear.value.color.float32;
  // Halves without special values: exponent 0 is a signed zero, 31 a finite
  // number.
  const auto half = [](uint32_t bits) {
    const uint32_t sign = (bits & 0x8000) << 16;
    const uint32_t exponent = (bits >> 10) & 0x1F;
    if (!exponent) return std::bit_cast<float>(sign);
    // Adding 112 moves the exponent bias from 15 to 127. For example, 0x3C00 has exponent 15,
    // which becomes 127 and gives 1.0, and 0x7C00 gives 65536 instead of infinity.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | ((bits & 0x3FF) << 13));
  };
  const bool stored_as_float =
      format == xenos::ColorRenderTargetFormat::k_16_16_FLOAT ||
      format == xenos::ColorRenderTargetFormat::k_16_16_16_16_FLOAT ||
      (format == xenos::ColorRenderTargetFormat::k_16_16 && choice_.r16g16_snorm_as_sfloat) ||
      (format == xenos::ColorRenderTargetFormat::k_16_16_16_16 && choice_.r16g16b16a16_snorm_as_sfloat);
  // The clamp matters for one input: 0x8000 is -32768, which divided by 32767 would fall slightly
  // below -1.
  const auto sixteen = [&](uint32_t bits) {
    return stored_as_float ? half(bits) : std::max(-1.0f, float(int16_t(bits)) / 32767.0f);
  };
  switch (format) {
    case xenos::ColorRenderTargetFormat::k_16_16:
    case xenos::ColorRenderTargetFormat::k_16_16_FLOAT:
      if (is_integer) {
        clear.value.color.uint32[0] = low & 0xFFFF;
        clear.value.color.uint32[1] = low >> 16;
      } else {
        rgba[0] = sixteen(low & 0xFFFF);
        rgba[1] = sixteen(low >> 16);
      }
      break;
    case xenos::ColorRenderTargetFormat::k_16_16_16_16:
    case xenos::ColorRenderTargetFormat::k_16_16_16_16_FLOAT: {
      const uint32_t fields[4] = {low & 0xFFFF, low >> 16, high & 0xFFFF, high >> 16};
      for (uint32_t i = 0; i < 4; ++i) {
        if (is_integer) {
          clear.value.color.uint32[i] = fields[i];
        } else {
          rgba[i] = sixteen(fields[i]);
        }
      }
      break;
    }
    case xenos::ColorRenderTargetFormat::k_32_FLOAT:
      // The guest word already holds float bits, so it is stored unchanged and special values
      // survive.
      clear.value.color.uint32[0] = low;
      break;
    case xenos::ColorRenderTargetFormat::k_32_32_FLOAT:
      clear.value.color.uint32[0] = low;
      clear.value.color.uint32[1] = high;
      break;
    case xenos::ColorRenderTargetFormat::k_2_10_10_10:
    case xenos::ColorRenderTargetFormat::k_2_10_10_10_AS_10_10_10_10:
      // Red is in the lowest ten bits and alpha in the top two. Thus 0xC00003FF gives red
      // 1023/1023 = 1, green and blue 0, and alpha 3/3 = 1.
      for (uint32_t i = 0; i < 3; ++i) rgba[i] = float((low >> (10 * i)) & 0x3FF) / 1023.0f;
      rgba[3] = float(low >> 30) / 3.0f;
      break;
    case xenos::ColorRenderTargetFormat::k_2_10_10_10_FLOAT:
    case xenos::ColorRenderTargetFormat::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      // The shifted word still carries the higher fields, so the decoder has to look at its low
      // ten bits alone.
      for (uint32_t i = 0; i < 3; ++i) rgba[i] = xenos::Decode7e3(low >> (10 * i));
      rgba[3] = float(low >> 30) / 3.0f;
      break;
    default:
      for (uint32_t i = 0; i < 4; ++i) rgba[i] = float((low >> (8 * i)) & 0xFF) / 255.0f;
      if (format == xenos::ColorRenderTargetFormat::k_8_8_8_8_GAMMA && gamma_as_unorm16_) {
        // The target holds linear values; the clear value's bytes are gamma
        // (EncodePWLGamma takes gamma in steps of 1/255 to linear).
        for (uint32_t i = 0; i < 3; ++i) rgba[i] = xenos::EncodePWLGamma(rgba[i]);
      }
      break;
  }
  return clear;
}

// Returns how many entries of the output are filled, at most three; the rest are left untouched.
// The start column is inclusive and the end column exclusive, and offsets advance by the pitch,
// which may exceed the row length.
uint32_t VulkanRenderTargetCache::GetDumpDispatchRectangles(const ResolveCopyDumpRectangle& rectangle,
                                                            uint32_t row_length_tiles, uint32_t pitch_tiles,
                                                            std::array<DumpDispatchRectangle, 3>& out) {
  const uint32_t f = rectangle.row_first, c = rectangle.row_count;
  const uint32_t e = rectangle.row_first_start, last_end = rectangle.row_last_end;
  if (!c) return 0;
  // A single row is bounded on both sides at once, so it cannot go through the split below. An end
  // at or before the start yields no dispatch.
  if (c == 1) {
    if (last_end <= e) return 0;
    out[0] = {e + pitch_tiles * f, last_end - e, 1};
    return 1;
  }
  uint32_t count = 0;
  if (e) out[count++] = {e + pitch_tiles * f, row_length_tiles - e, 1};
  // Rows to merge into one dispatch: a partial first row is taken off, and the last row counts
  // only if it reaches the full length. With a pitch of 80, length 20, first row 2, four rows,
  // start 5 and end 8, the results are offset 165 width 15, offset 240 width 20 for two rows, and
  // offset 400 width 8. At least two rows remain here, so the subtraction cannot wrap.
  const uint32_t full_rows = c - (e ? 2 : 1) + (last_end == row_length_tiles ? 1 : 0);
  if (full_rows) out[count++] = {pitch_tiles * (f + (e ? 1 : 0)), row_length_tiles, full_rows};
  if (last_end != row_length_tiles && last_end) out[count++] = {pitch_tiles * (f + c - 1), last_end, 1};
  return count;
}

}  // namespace qel::gpu::vulkan
