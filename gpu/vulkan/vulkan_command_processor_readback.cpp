// Copies (resolves) and reading their results back into guest memory.

#include <cstring>

#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_render_target_cache.h"
#include "gpu/vulkan/vulkan_shared_memory.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {

bool VulkanCommandProcessor::IssueCopy() {
  if (!BeginSubmission(true)) return false;
  if (!render_target_cache_ || !shared_memory_) return false;
  if (GetReadbackResolveMode(GetVulkanSettings().readback_resolve.Get()) != ReadbackResolveMode::kNone) {
    return ReadbackResolve();
  }
  uint32_t written_address = 0, written_length = 0;
  return render_target_cache_->Resolve(memory(), *shared_memory_, nullptr, written_address, written_length);
}

void VulkanCommandProcessor::ReleaseReadbackSlot(ReadbackBufferPair::Slot& slot) {
  const VkDevice device = device_->device;
  if (slot.mapping) dfn_.vkUnmapMemory(device, slot.memory);
  if (slot.buffer) dfn_.vkDestroyBuffer(device, slot.buffer, nullptr);
  if (slot.memory) dfn_.vkFreeMemory(device, slot.memory, nullptr);
  slot = {};
}

bool VulkanCommandProcessor::ReadbackResolve() {
  uint32_t address = 0, length = 0;
  if (!render_target_cache_->Resolve(memory(), *shared_memory_, nullptr, address, length)) return false;
  if (!length) return true;
  if (!TranslateGuestPhysical(address, length)) return true;
  const ReadbackResolveMode mode = GetReadbackResolveMode(GetVulkanSettings().readback_resolve.Get());
  if (mode == ReadbackResolveMode::kNone) return true;
  ReadbackBufferPair& pair = readback_resolve_buffers_[BuildReadbackResolveKey(address, length)];
  pair.last_used_frame = frame_current_;
  const uint32_t i = pair.current;
  ReadbackBufferPair::Slot& slot = pair.slots[i];
  const uint32_t size = AlignReadbackBufferSize(length);
  if (!slot.buffer || !slot.mapping || slot.size < size) {
    auto created = CreateBufferWithMemory(*device_, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, MemoryPurpose::kReadback);
    if (!created) {
      QEL_LOG(g_log, log::kError, "Failed to create a {} MB Vulkan resolve readback buffer", size >> 20);
      return true;
    }
    ReadbackBufferPair::Slot fresh{created->object, created->memory, nullptr, size, 0, 0};
    if (dfn_.vkMapMemory(device_->device, fresh.memory, 0, VK_WHOLE_SIZE, 0, &fresh.mapping) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Failed to map a Vulkan resolve readback buffer");
      fresh.mapping = nullptr;
      ReleaseReadbackSlot(fresh);
      return true;
    }
    if (slot.buffer) {
      AwaitSubmission(GetCurrentSubmission());
      if (submission_open_ || !submissions_in_flight_fences_.empty()) {
        ReleaseReadbackSlot(fresh);
        return true;
      }
      ReleaseReadbackSlot(slot);
    }
    slot = fresh;
  }

  if (render_target_cache_->IsDrawResolutionScaled()) {
    // The source is the texture cache's scaled resolve buffer, which has no
    // Vulkan objects yet: nothing to read back.
    return true;
  }
  shared_memory_->TransitionUsage(SharedMemoryUsage::kShaderAndTransferRead);
  FlushBarriers(true);
  const VkBufferCopy region = {address, 0, length};
  command_list_.RecordCopyBuffer(shared_memory_->buffer(), slot.buffer, 1, &region);
  QueueBufferBarrier(slot.buffer, 0, length, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
                     VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
  slot.submission = GetCurrentSubmission();
  slot.data_size = length;

  uint32_t r = i;
  const ReadbackBufferPair::Slot& other = pair.slots[1 - i];
  const bool other_usable = other.mapping && other.size >= length;
  if ((mode == ReadbackResolveMode::kFast || mode == ReadbackResolveMode::kSome) && other_usable) {
    if (mode == ReadbackResolveMode::kSome) {
      pair.current = 1 - i;
      return true;
    }
    // The copy into the other slot may still be running: its data is used
    // only once its submission completed, else this one is read now.
    AwaitSubmission(0);
    if (other.submission && other.submission - 1 < submission_completed_) r = 1 - i;
  }
  if (r == i && !AwaitAllSubmissionsCompletion()) return true;
  const ReadbackBufferPair::Slot& source = pair.slots[r];
  if (source.mapping && source.size >= length) {
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = source.memory;
    range.size = VK_WHOLE_SIZE;
    dfn_.vkInvalidateMappedMemoryRanges(device_->device, 1, &range);
    if (uint8_t* guest = TranslateGuestPhysical(address, length)) std::memcpy(guest, source.mapping, length);
  }
  pair.current = 1 - i;
  return true;
}

void VulkanCommandProcessor::EvictReadbackBuffers(std::unordered_map<uint64_t, ReadbackBufferPair>& buffers) {
  const uint64_t oldest = frame_current_ > kReadbackBufferEvictionAgeFrames
                              ? frame_current_ - kReadbackBufferEvictionAgeFrames
                              : 0;
  for (auto it = buffers.begin(); it != buffers.end();) {
    if (buffers.size() <= kMaxReadbackBuffers && it->second.last_used_frame >= oldest) {
      ++it;
      continue;
    }
    for (ReadbackBufferPair::Slot& slot : it->second.slots) ReleaseReadbackSlot(slot);
    it = buffers.erase(it);
  }
}

void VulkanCommandProcessor::DestroyReadbackBuffers() {
  for (auto* buffers : {&readback_resolve_buffers_, &readback_memexport_buffers_}) {
    for (auto& [key, pair] : *buffers) {
      for (ReadbackBufferPair::Slot& slot : pair.slots) ReleaseReadbackSlot(slot);
    }
    buffers->clear();
  }
}

}  // namespace qel::gpu::vulkan
