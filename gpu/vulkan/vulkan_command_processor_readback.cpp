// Copies (resolves) and reading their results back into guest memory.

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "gpu/core/formats.h"
#include "gpu/core/registers.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_shared_memory.h"
#include "gpu/vulkan/vulkan_texture_cache.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {

// Runs the guest's resolves through the render target cache and, when readback is enabled, brings
// the bytes the GPU wrote, by resolves or by memory exports, back into guest memory. Readback
// buffers are kept in pairs: the current slot receives this copy while the other holds an earlier
// one, so the fast paths can use older data instead of stalling. Each slot remembers the
// submission that filled it, and its data counts as ready only once that submission has completed.
// Resolves at a scaled draw resolution first pass through a compute shader that shrinks them to
// guest size. The code also hands out a single scratch buffer, to one user at a time, and evicts
// readback pairs that are old or too many.
bool VulkanCommandProcessor::IssueCopy() {
  if (!BeginSubmission(true)) return false;
  if (!render_target_cache_ || !shared_memory_) return false;
  if (GetReadbackResolveMode(GetVulkanSettings().readback_resolve.Get()) != ReadbackResolveMode::kNone) {
    return ReadbackResolve();
  }
  uint32_t written_address = 0, written_length = 0;
  return render_target_cache_->Resolve(memory(), *shared_memory_, texture_cache_.get(), written_address, written_length);
}

// Frees at once, without waiting, so the GPU must be finished with the buffer. Null members are
// skipped and the slot ends up empty, which lets this run on a partly created slot.
void VulkanCommandProcessor::ReleaseReadbackSlot(ReadbackBufferPair::Slot& slot) {
  const VkDevice device = device_->device;
  if (slot.mapping) dfn_.vkUnmapMemory(device, slot.memory);
  if (slot.buffer) dfn_.vkDestroyBuffer(device, slot.buffer, nullptr);
  if (slot.memory) dfn_.vkFreeMemory(device, slot.memory, nullptr);
  slot = {};
}

// Once the resolve itself has succeeded this returns true even if the readback fails; guest memory
// then just keeps its previous bytes.
bool VulkanCommandProcessor::ReadbackResolve() {
  uint32_t address = 0, length = 0;
  if (!render_target_cache_->Resolve(memory(), *shared_memory_, texture_cache_.get(), address, length)) return false;
  if (!length) return true;
  // Checked before any buffer is created, since a range with no guest mapping has nowhere to be
  // written.
  if (!TranslateGuestPhysical(address, length)) return true;
  const ReadbackResolveMode mode = GetReadbackResolveMode(GetVulkanSettings().readback_resolve.Get());
  if (mode == ReadbackResolveMode::kNone) return true;
  // The first use of a key inserts an empty pair, whose slots are created on demand below.
  ReadbackBufferPair& pair = readback_resolve_buffers_[BuildReadbackResolveKey(address, length)];
  pair.last_used_frame = frame_current_;
  const uint32_t i = pair.current;
  ReadbackBufferPair::Slot& slot = pair.slots[i];
  const uint32_t size = AlignReadbackBufferSize(length);
  if (!PrepareReadbackSlot(slot, size, "resolve")) return true;

  if (render_target_cache_->IsDrawResolutionScaled()) {
    if (!RecordResolveDownscale(address, length, slot.buffer)) return true;
  } else {
    shared_memory_->TransitionUsage(SharedMemoryUsage::kShaderAndTransferRead);
    FlushBarriers(true);
    // The guest physical address serves directly as the byte offset into the shared memory buffer.
    const VkBufferCopy region = {address, 0, length};
    command_list_.RecordCopyBuffer(shared_memory_->buffer(), slot.buffer, 1, &region);
  }
  QueueBufferBarrier(slot.buffer, 0, length, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                     VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
  // Recorded after the copy, so a slot whose copy was not recorded does not pass for one filled by
  // this submission.
  slot.submission = GetCurrentSubmission();
  slot.data_size = length;

  uint32_t r = i;
  const ReadbackBufferPair::Slot& other = pair.slots[1 - i];
  const bool other_usable = other.mapping && other.size >= length;
  // With kSome, the first copy for a key finds the other slot empty, so it waits and writes guest
  // memory. The second finds the first slot usable, so it only records its copy, flips the pair
  // and leaves guest memory as it is.
  if ((mode == ReadbackResolveMode::kFast || mode == ReadbackResolveMode::kSome) && other_usable) {
    if (mode == ReadbackResolveMode::kSome) {
      pair.current = 1 - i;
      return true;
    }
    // The copy into the other slot may still be running: its data is used
    // only once its submission completed, else this one is read now.
    AwaitSubmission(0);
    // Submission 0 marks a slot that was never filled. Otherwise the test means "submission <=
    // completed": for submission 7, 6 < 7 holds once 7 have completed, but 6 < 6 fails while only
    // 6 have.
    if (other.submission && other.submission - 1 < submission_completed_) r = 1 - i;
  }
  // This slot's copy was only just recorded, so reading it means waiting for all work. If the wait
  // fails the pair is not flipped, and the next copy reuses this slot.
  if (r == i && !AwaitAllSubmissionsCompletion()) return true;
  const ReadbackBufferPair::Slot& source = pair.slots[r];
  if (source.mapping && source.size >= length) {
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = source.memory;
    // Using the whole size avoids rounding the range to the device's atom size.
    range.size = VK_WHOLE_SIZE;
    dfn_.vkInvalidateMappedMemoryRanges(device_->device, 1, &range);
    // When the other slot is the source, the guest receives the bytes of an earlier resolve of the
    // same range, not of this one.
    if (uint8_t* guest = TranslateGuestPhysical(address, length)) std::memcpy(guest, source.mapping, length);
  }
  // The next copy goes to the other slot, leaving this one as the older data to fall back on.
  pair.current = 1 - i;
  return true;
}

// Shrinks the scaled resolve data into a device-local buffer with a compute shader, then copies
// that into the slot. The false returns all come before any of the dispatch is recorded, and the
// caller then skips the readback. The caller also queues the barrier that makes the slot readable
// by the host.
bool VulkanCommandProcessor::RecordResolveDownscale(uint32_t address, uint32_t length, VkBuffer slot) {
  if (!resolve_downscale_pipeline_ || !resolve_downscale_layout_ || !texture_cache_) return false;
  const uint32_t scale_x = render_target_cache_->draw_resolution_scale_x();
  const uint32_t scale_y = render_target_cache_->draw_resolution_scale_y();
  // The format is the 6-bit field starting at bit 7 of the register.
  const auto format = xenos::TextureFormat((registers().Get(xenos::reg::RB_COPY_DEST_INFO) >> 7) & 0x3F);
  const uint32_t bits = GetTextureFormatInfo(format).bits_per_texel;
  // Only texels of 1, 2, 4 or 8 bytes pass, because the shader is given the size as a power of
  // two.
  if (bits < 8 || bits > 64 || !std::has_single_bit(bits)) return false;
  const uint32_t bytes_log2 = uint32_t(std::countr_zero(bits >> 3));
  // One group is dispatched per 1024 texels. A 65536-byte resolve at 32 bits per texel has
  // bytes_log2 2, so it is shifted by 12 and gives 16 groups. Less than one group's worth is
  // refused.
  const uint32_t groups = length >> (bytes_log2 + 10);
  if (!groups) return false;
  uint64_t scaled_offset = 0, scaled_length = 0;
  if (!texture_cache_->GetScaledResolveBufferRange(address, length, 0, scaled_offset, scaled_length) ||
      scaled_offset >= (uint64_t{1} << 32) || !texture_cache_->scaled_resolve_buffer()) {
    return false;
  }
  const uint32_t size = AlignReadbackBufferSize(length);
  // One buffer serves every downscaled resolve and only grows, so a smaller resolve reuses it.
  if (resolve_downscale_buffer_size_ < size) {
    auto created = CreateBufferWithMemory(*device_, size,
                                          VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                          MemoryPurpose::kDeviceLocal);
    if (!created) {
      QEL_LOG(g_log, log::kError, "Failed to create a {} MB Vulkan resolve downscale buffer", size >> 20);
      return false;
    }
    // Recorded or submitted work may still use the old buffer. If the wait fails, the new buffer
    // is freed and the old one stays in place.
    if (resolve_downscale_buffer_ && !AwaitAllSubmissionsCompletion()) {
      dfn_.vkDestroyBuffer(device_->device, created->object, nullptr);
      dfn_.vkFreeMemory(device_->device, created->memory, nullptr);
      return false;
    }
    DestroyResolveDownscaleBuffer();
    resolve_downscale_buffer_ = created->object;
    resolve_downscale_buffer_memory_ = created->memory;
    resolve_downscale_buffer_size_ = size;
  }
  const VkDescriptorSet set =
      AllocateSingleTransientDescriptorSet(SingleTransientDescriptorLayout::kStorageBufferPairCompute);
  if (!set) return false;
  // The source is bound from its offset rounded down to the device's
  // alignment, not whole: a scaled resolve buffer of several GiB is beyond
  // the storage buffer range of many devices. The shader gets the rest.
  const VkDeviceSize alignment = std::max<VkDeviceSize>(device_->minStorageBufferOffsetAlignment, 4);
  // With an offset of 1000 and an alignment of 256, the binding starts at 768 and the shader is
  // passed the remaining 232. The bound size is measured from 768, so it still reaches the end of
  // the scaled data.
  const VkDeviceSize bound_offset = scaled_offset / alignment * alignment;
  const VkDescriptorBufferInfo buffers[2] = {
      {texture_cache_->scaled_resolve_buffer(), bound_offset, scaled_offset + scaled_length - bound_offset},
      {resolve_downscale_buffer_, 0, length}};
  auto write = MakeStruct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  write.dstSet = set;
  write.descriptorCount = 2;
  write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  write.pBufferInfo = buffers;
  dfn_.vkUpdateDescriptorSets(device_->device, 1, &write, 0, nullptr);

  texture_cache_->UseScaledResolveBufferForReading();
  FlushBarriers(true);
  // The buffer is shared between resolves, so an earlier dispatch's writes and the copy that read
  // them must finish before this dispatch overwrites it. This barrier is only queued here and
  // takes effect at the flush before the dispatch.
  QueueBufferBarrier(resolve_downscale_buffer_, 0, VK_WHOLE_SIZE,
                     VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                     VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                     VK_ACCESS_SHADER_WRITE_BIT);
  BindExternalComputePipeline(resolve_downscale_pipeline_);
  // The order and the 32-bit size of these values must match the shader's push constant block.
  const uint32_t constants[6] = {
      scale_x,
      scale_y,
      bytes_log2,
      groups,
      uint32_t(scaled_offset - bound_offset),
      GetXenosSettings().readback_resolve_half_pixel_offset.Get() ? 1u : 0u};
  command_list_.RecordPushConstants(resolve_downscale_layout_, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(constants),
                                    constants);
  command_list_.RecordBindDescriptorSets(VK_PIPELINE_BIND_POINT_COMPUTE, resolve_downscale_layout_, 0, 1, &set, 0,
                                         nullptr);
  FlushBarriers(true);
  command_list_.RecordDispatch(groups, 1, 1);
  // The copy must see what the shader wrote, so this has to be flushed before the copy is
  // recorded.
  QueueBufferBarrier(resolve_downscale_buffer_, 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
  FlushBarriers(true);
  const VkBufferCopy region = {0, 0, length};
  command_list_.RecordCopyBuffer(resolve_downscale_buffer_, slot, 1, &region);
  return true;
}

// Destroys at once, so the caller must first have waited for any work using the buffer. With null
// handles it only resets the size.
void VulkanCommandProcessor::DestroyResolveDownscaleBuffer() {
  if (resolve_downscale_buffer_) dfn_.vkDestroyBuffer(device_->device, resolve_downscale_buffer_, nullptr);
  if (resolve_downscale_buffer_memory_) dfn_.vkFreeMemory(device_->device, resolve_downscale_buffer_memory_, nullptr);
  resolve_downscale_buffer_ = VK_NULL_HANDLE;
  resolve_downscale_buffer_memory_ = VK_NULL_HANDLE;
  resolve_downscale_buffer_size_ = 0;
}

// Leaves a big enough slot untouched; otherwise it replaces the slot's buffer. The new buffer is
// created first, so a failed allocation or wait leaves the old slot as it was.
bool VulkanCommandProcessor::PrepareReadbackSlot(ReadbackBufferPair::Slot& slot, uint32_t size,
                                                 std::string_view what) {
  if (slot.buffer && slot.mapping && slot.size >= size) return true;
  ReadbackBufferPair::Slot fresh;
  if (!CreateReadbackSlot(size, fresh, what)) return false;
  if (slot.buffer) {
    // The old buffer may still be copied into.
    AwaitSubmission(GetCurrentSubmission());
    if (submission_open_ || !submissions_in_flight_fences_.empty()) {
      ReleaseReadbackSlot(fresh);
      return false;
    }
    ReleaseReadbackSlot(slot);
  }
  // The fresh slot carries submission 0, so it is not mistaken for one holding finished data.
  slot = fresh;
  return true;
}

bool VulkanCommandProcessor::CreateReadbackSlot(uint32_t size, ReadbackBufferPair::Slot& slot,
                                                std::string_view what) {
  auto created = CreateBufferWithMemory(*device_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kReadback);
  if (!created) {
    QEL_LOG(g_log, log::kError, "Failed to create a {} MB Vulkan {} readback buffer", size >> 20, what);
    return false;
  }
  slot = {created->object, created->memory, nullptr, size, 0, 0};
  if (dfn_.vkMapMemory(device_->device, slot.memory, 0, VK_WHOLE_SIZE, 0, &slot.mapping) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError, "Failed to map a Vulkan {} readback buffer", what);
    // With no mapping, the release below skips the unmap and frees just the buffer and its memory,
    // leaving the slot empty.
    slot.mapping = nullptr;
    ReleaseReadbackSlot(slot);
    return false;
  }
  return true;
}

// Packs the ranges back to back in list order, so whoever unpacks the buffer must walk the same
// list. The destination must hold the sum of the sizes.
void VulkanCommandProcessor::CopyMemexportRanges(const std::vector<draw_state::MemExportRange>& ranges,
                                                 VkBuffer destination) {
  shared_memory_->TransitionUsage(SharedMemoryUsage::kShaderAndTransferRead);
  FlushBarriers(true);
  VkDeviceSize offset = 0;
  for (const draw_state::MemExportRange& range : ranges) {
    // The base counts 4-byte words while the size is in bytes: base 0x100 is read from byte 0x400.
    // Ranges of 64 and 32 bytes land at offsets 0 and 64, and the host barrier covers 96.
    const VkBufferCopy region = {VkDeviceSize(range.base) * 4, offset, range.size};
    command_list_.RecordCopyBuffer(shared_memory_->buffer(), destination, 1, &region);
    offset += range.size;
  }
  QueueBufferBarrier(destination, 0, offset, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                     VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
}

// The blocking path: a temporary buffer takes the copy, the current submission is awaited and the
// bytes go to the guest within this call. A failure is logged and leaves guest memory unchanged.
void VulkanCommandProcessor::ReadbackMemexport(const std::vector<draw_state::MemExportRange>& ranges,
                                               uint32_t total) {
  if (!total || ranges.empty()) return;
  auto created = CreateBufferWithMemory(*device_, total, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kReadback);
  if (!created) {
    QEL_LOG(g_log, log::kError, "Failed to create a Vulkan memexport readback buffer");
    return;
  }
  CopyMemexportRanges(ranges, created->object);
  AwaitSubmission(GetCurrentSubmission());
  if (submission_open_ || !submissions_in_flight_fences_.empty()) {
    QEL_LOG(g_log, log::kError, "Failed to await completion of Vulkan memexport readback");
  } else {
    void* mapping = nullptr;
    if (dfn_.vkMapMemory(device_->device, created->memory, 0, VK_WHOLE_SIZE, 0, &mapping) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Failed to map a Vulkan memexport readback buffer");
    } else {
      auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
      range.memory = created->memory;
      range.size = VK_WHOLE_SIZE;
      dfn_.vkInvalidateMappedMemoryRanges(device_->device, 1, &range);
      CopyMemExportToGuest(ranges, static_cast<const uint8_t*>(mapping));
      dfn_.vkUnmapMemory(device_->device, created->memory);
    }
  }
  dfn_.vkDestroyBuffer(device_->device, created->object, nullptr);
  dfn_.vkFreeMemory(device_->device, created->memory, nullptr);
}

// Gives the guest the bytes of an earlier export with the same key when they are ready, and
// otherwise falls back to the blocking path. This call's own data is recorded into the current
// slot either way, for a later call to use.
void VulkanCommandProcessor::ReadbackMemexportFast(const std::vector<draw_state::MemExportRange>& ranges,
                                                   uint32_t total) {
  if (!total || ranges.empty()) return;
  ReadbackBufferPair& pair = readback_memexport_buffers_[BuildMemexportReadbackKey(ranges.front().base, total)];
  pair.last_used_frame = frame_current_;
  const uint32_t c = pair.current;
  ReadbackBufferPair::Slot& slot = pair.slots[c];
  const uint32_t size = AlignReadbackBufferSize(total);
  if (!PrepareReadbackSlot(slot, size, "memexport")) {
    ReadbackMemexport(ranges, total);
    return;
  }
  CopyMemexportRanges(ranges, slot.buffer);
  slot.submission = GetCurrentSubmission();
  slot.data_size = total;
  AwaitSubmission(0);
  const ReadbackBufferPair::Slot& other = pair.slots[1 - c];
  // The data size is tested as well as the mapping, because a slot can be larger than what was
  // last copied into it. On the first call for a key the other slot is empty, so the blocking path
  // runs.
  if (other.mapping && other.data_size >= total && other.submission &&
      other.submission - 1 < submission_completed_) {
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = other.memory;
    range.size = VK_WHOLE_SIZE;
    dfn_.vkInvalidateMappedMemoryRanges(device_->device, 1, &range);
    CopyMemExportToGuest(ranges, static_cast<const uint8_t*>(other.mapping));
  } else {
    ReadbackMemexport(ranges, total);
  }
  pair.current = 1 - c;
}

VulkanCommandProcessor::ScratchBufferAcquisition VulkanCommandProcessor::AcquireScratchBuffer(
    uint64_t size, VkPipelineStageFlags stage_mask, VkAccessFlags access_mask) {
  // There is one scratch buffer, so a second request while it is in use gets an empty acquisition,
  // as does a zero size or a call outside a submission. Callers have to check for that.
  if (!submission_open_ || !size || scratch_buffer_used_) return {};
  const uint64_t submission = GetCurrentSubmission();
  if (scratch_buffer_ && scratch_buffer_size_ >= size) {
    // A barrier is queued only when the stage or access differs from the last recorded use, and it
    // still has to be flushed before the buffer is used.
    if (scratch_buffer_last_stage_mask_ != stage_mask || scratch_buffer_last_access_mask_ != access_mask) {
      QueueBufferBarrier(scratch_buffer_, 0, VK_WHOLE_SIZE, scratch_buffer_last_stage_mask_, stage_mask,
                         scratch_buffer_last_access_mask_, access_mask);
    }
  } else {
    // Rounds up to whole increments, so a request one byte over a multiple takes one more
    // increment. Slightly larger requests later can then reuse the buffer.
    const uint64_t rounded = (size + kScratchBufferSizeIncrement - 1) / kScratchBufferSizeIncrement *
                             kScratchBufferSizeIncrement;
    auto created = CreateBufferWithMemory(*device_, rounded,
                                          VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                              VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                                          MemoryPurpose::kDeviceLocal);
    if (!created) {
      QEL_LOG(g_log, log::kError, "VulkanCommandProcessor: Failed to create a {} MB scratch GPU buffer",
              rounded >> 20);
      return {};
    }
    // The old buffer is dropped only after the new one exists, so a failed allocation keeps it for
    // smaller requests.
    DestroyScratchBuffer();
    scratch_buffer_ = created->object;
    scratch_buffer_memory_ = created->memory;
    scratch_buffer_size_ = rounded;
  }
  scratch_buffer_last_stage_mask_ = stage_mask;
  scratch_buffer_last_access_mask_ = access_mask;
  scratch_buffer_last_usage_submission_ = submission;
  scratch_buffer_used_ = true;
  return ScratchBufferAcquisition(*this, scratch_buffer_, stage_mask, access_mask);
}

void VulkanCommandProcessor::DestroyScratchBuffer() {
  if (!scratch_buffer_) return;
  // A buffer last used by submission 8 is queued under that number while only 7 have completed,
  // since the GPU may still be using it. Once 8 has completed it is destroyed at once.
  if (scratch_buffer_last_usage_submission_ > submission_completed_) {
    destroy_buffers_.emplace_back(scratch_buffer_last_usage_submission_, scratch_buffer_);
    destroy_memory_.emplace_back(scratch_buffer_last_usage_submission_, scratch_buffer_memory_);
  } else {
    dfn_.vkDestroyBuffer(device_->device, scratch_buffer_, nullptr);
    dfn_.vkFreeMemory(device_->device, scratch_buffer_memory_, nullptr);
  }
  scratch_buffer_ = VK_NULL_HANDLE;
  scratch_buffer_memory_ = VK_NULL_HANDLE;
  scratch_buffer_size_ = 0;
}

void VulkanCommandProcessor::WriteOcclusionSampleCount(uint32_t guest_address, uint64_t count) {
  // The mask drops the top three address bits, leaving an offset within 512 MB of physical memory:
  // 0xA0001000 becomes 0x00001000. The translation covers the record's 32 bytes.
  WriteClampedSampleCount(TranslateGuestPhysical(guest_address & 0x1FFFFFFF, 32), count);
}

void VulkanCommandProcessor::EvictReadbackBuffers(std::unordered_map<uint64_t, ReadbackBufferPair>& buffers) {
  // In the first frames the subtraction would wrap around to a huge unsigned value and make every
  // pair look stale, so the limit stays at 0.
  const uint64_t oldest = frame_current_ > kReadbackBufferEvictionAgeFrames
                              ? frame_current_ - kReadbackBufferEvictionAgeFrames
                              : 0;
  for (auto it = buffers.begin(); it != buffers.end();) {
    // A pair stays only if the map is within its limit and the pair was used recently. While the
    // map is over the limit, each pair reached is dropped whatever its age: with two too many, the
    // first two visited go, and after that only stale ones.
    if (buffers.size() <= kMaxReadbackBuffers && it->second.last_used_frame >= oldest) {
      ++it;
      continue;
    }
    // The slots are freed without a wait, so no running submission may still be copying into them.
    for (ReadbackBufferPair::Slot& slot : it->second.slots) ReleaseReadbackSlot(slot);
    // Erasing invalidates the iterator, so the loop continues from the one that erase returns.
    it = buffers.erase(it);
  }
}

// Empties both the resolve and the memexport maps. It does not wait either, so the GPU must
// already be done with the buffers.
void VulkanCommandProcessor::DestroyReadbackBuffers() {
  for (auto* buffers : {&readback_resolve_buffers_, &readback_memexport_buffers_}) {
    for (auto& [key, pair] : *buffers) {
      for (ReadbackBufferPair::Slot& slot : pair.slots) ReleaseReadbackSlot(slot);
    }
    buffers->clear();
  }
}

}  // namespace qel::gpu::vulkan
