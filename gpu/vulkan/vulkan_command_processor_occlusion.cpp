// Host occlusion queries: the guest's sample-count events measured with a
// Vulkan occlusion query pool, one query open at a time. A query open when
// its submission ends is ended with it and resumed, under a new index, in
// the next submission; its count is the sum of its parts.

#include <algorithm>
#include <optional>
#include <vector>

#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {

// Queries are recorded into the current submission's command list, and their counts reach the host
// through a mapped buffer holding one 8-byte slot per query index. host_occlusion_query_ holds the
// guest's open query and the pool indices of its parts, and begin, suspend, resume and end all go
// through it. Ending a query blocks until the GPU has finished, then adds up the parts and
// corrects the sum for draw resolution scaling. A null pool turns these operations into no-ops or
// failures, so creation has to succeed before a query can be measured.
void VulkanCommandProcessor::EndRenderPassForQuery() {
  // Queries may not begin or end across a render pass instance's bounds.
  EndRenderPass();
}

// Ends the query at this index in a submission that is closed straight afterwards. The count is
// neither copied out nor waited for.
void VulkanCommandProcessor::EndHostOcclusionQueryPart(uint32_t index) {
  if (!occlusion_query_pool_ || !BeginSubmission(true)) return;
  EndRenderPassForQuery();
  command_list_.RecordEndQuery(occlusion_query_pool_, index);
  EndSubmission(false);
}

void VulkanCommandProcessor::SuspendOcclusionQuery() {
  if (!occlusion_query_pool_) return;
  // Vulkan requires a query to end in the command buffer that began it, so the open part is closed
  // here before the submission goes. kNoIndex means that no part is open. Unlike the begin and end
  // paths, this does not leave the render pass itself.
  const uint32_t index = host_occlusion_query_.Suspend();
  if (index != HostOcclusionQuery::kNoIndex) command_list_.RecordEndQuery(occlusion_query_pool_, index);
}

void VulkanCommandProcessor::ResumeOcclusionQuery() {
  if (!occlusion_query_pool_) return;
  // Each part gets its own index because resetting the old one would discard a count that is
  // copied out only when the whole query ends.
  const uint32_t index = ResumeHostOcclusionQuery();
  if (index == HostOcclusionQuery::kNoIndex) return;
  command_list_.RecordResetQueryPool(occlusion_query_pool_, index, 1);
  command_list_.RecordBeginQuery(occlusion_query_pool_, index, 0);
}

bool VulkanCommandProcessor::BeginHostOcclusionQuery(uint32_t record_address) {
  if (!occlusion_query_pool_ || !occlusion_readback_mapping_) return false;
  // A nested begin drops both queries: the open one is abandoned and the new one is refused.
  if (host_occlusion_query_.active()) {
    QEL_LOG(g_log, log::kWarning, "VulkanCommandProcessor: Occlusion query begin issued while another query is active");
    AbandonHostOcclusionQueries();
    return false;
  }
  uint32_t index;
  if (!AcquireOcclusionQueryIndex(index) || !BeginSubmission(true)) return false;
  // The reset below is not allowed inside a render pass, and a query has to be reset before each
  // begin.
  EndRenderPassForQuery();
  command_list_.RecordResetQueryPool(occlusion_query_pool_, index, 1);
  command_list_.RecordBeginQuery(occlusion_query_pool_, index, 0);
  // The query is registered last, so the BeginSubmission call above has nothing to resume and
  // cannot begin this index a second time.
  host_occlusion_query_.Begin(record_address, index);
  return true;
}

std::optional<uint64_t> VulkanCommandProcessor::EndHostOcclusionQuery() {
  if (!host_occlusion_query_.active() || !occlusion_query_pool_ || !occlusion_readback_mapping_) return std::nullopt;
  // The submission opened here resumes a query whose last part ended with
  // the submission before.
  const bool open = BeginSubmission(true);
  // Parts are taken after the submission is opened, because resuming adds a part. Taken earlier,
  // the last entry would not be the part that is now open.
  const std::vector<uint32_t> parts = host_occlusion_query_.TakeParts();
  if (!open || parts.empty()) return std::nullopt;
  EndRenderPassForQuery();
  // Only the last part is still running; the earlier ones were ended along with their submissions.
  command_list_.RecordEndQuery(occlusion_query_pool_, parts.back());
  // Each part lands at its index times 8, so index 5 goes to bytes 40 to 47. The wait flag holds
  // the copy back until the count is available.
  for (uint32_t part : parts) {
    command_list_.RecordCopyQueryPoolResults(occlusion_query_pool_, part, 1, occlusion_readback_buffer_,
                                             VkDeviceSize{part} * 8, 8,
                                             VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
  }
  // The fence's signal makes the copies' writes available to the device
  // only: the host reads them after a barrier to the host's reads.
  QueueBufferBarrier(occlusion_readback_buffer_, 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_TRANSFER_BIT,
                     VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
  if (!EndSubmission(false)) return std::nullopt;
  AwaitSubmission(GetCurrentSubmission());
  // An open submission or a remaining fence means the wait did not finish, so the mapped counts
  // may not have been written yet.
  if (submission_open_ || !submissions_in_flight_fences_.empty()) return std::nullopt;

  // Memory that is not host coherent, or whose type is unknown, must be invalidated before the CPU
  // reads it.
  if (occlusion_readback_memory_type_ < 0 ||
      !(device_->memory_types_host_coherent & (1u << uint32_t(occlusion_readback_memory_type_)))) {
    const VkDeviceSize atom = std::max<uint64_t>(device_->nonCoherentAtomSize, 1);
    auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = occlusion_readback_memory_;
    // A flushed or invalidated range must be a multiple of the atom or reach the end of the
    // allocation. With an atom of 256, 1000 bytes would round up to 1024, capped at the
    // allocation's size.
    range.size = std::min<VkDeviceSize>(occlusion_readback_allocation_size_,
                                        (kOcclusionQueryReadbackBytes + atom - 1) / atom * atom);
    dfn_.vkInvalidateMappedMemoryRanges(device_->device, 1, &range);
  }
  const uint64_t count = SumHostSampleCounts(occlusion_readback_mapping_, parts);
  // At 2x2 scaling one guest pixel covers four host pixels, so the raw sum has to be brought back
  // to guest terms. Without a texture cache the scale is 1.
  const uint32_t scale_x = draw_texture_cache_ ? draw_texture_cache_->GetDrawResolutionScaleX() : 1;
  const uint32_t scale_y = draw_texture_cache_ ? draw_texture_cache_->GetDrawResolutionScaleY() : 1;
  return ScaleHostSampleCount(count, scale_x, scale_y);
}

bool VulkanCommandProcessor::CreateOcclusionQueryResources() {
  // The members are cleared without being released, so earlier resources must already be
  // destroyed. Clearing them first lets a failure below call the destroy method, which then frees
  // only what was created.
  host_occlusion_query_.Reset();
  ResetOcclusionQueryIndex();
  host_queries_usable_ = false;
  occlusion_query_pool_ = VK_NULL_HANDLE;
  occlusion_readback_buffer_ = VK_NULL_HANDLE;
  occlusion_readback_memory_ = VK_NULL_HANDLE;
  occlusion_readback_memory_type_ = -1;
  occlusion_readback_allocation_size_ = 0;
  occlusion_readback_mapping_ = nullptr;

  auto pool_info = MakeStruct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
  pool_info.queryType = VK_QUERY_TYPE_OCCLUSION;
  pool_info.queryCount = kMaxOcclusionQueries;
  if (dfn_.vkCreateQueryPool(device_->device, &pool_info, nullptr, &occlusion_query_pool_) != VK_SUCCESS) {
    occlusion_query_pool_ = VK_NULL_HANDLE;
    QEL_LOG(g_log, log::kWarning,
            "VulkanCommandProcessor: Failed to create occlusion query pool, using fake sample counts");
    return false;
  }
  auto buffer = CreateBufferWithMemory(*device_, kOcclusionQueryReadbackBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                       MemoryPurpose::kReadback);
  if (!buffer) {
    QEL_LOG(g_log, log::kWarning,
            "VulkanCommandProcessor: Failed to create occlusion query readback buffer, using fake sample counts");
    DestroyOcclusionQueryResources();
    return false;
  }
  occlusion_readback_buffer_ = buffer->object;
  occlusion_readback_memory_ = buffer->memory;
  occlusion_readback_memory_type_ = int32_t(buffer->memory_type);
  occlusion_readback_allocation_size_ = buffer->allocation_size;
  // The mapping is kept until destruction, so ending a query needs no mapping of its own.
  if (dfn_.vkMapMemory(device_->device, occlusion_readback_memory_, 0, VK_WHOLE_SIZE, 0,
                       &occlusion_readback_mapping_) != VK_SUCCESS) {
    occlusion_readback_mapping_ = nullptr;
    QEL_LOG(g_log, log::kWarning,
            "VulkanCommandProcessor: Failed to map occlusion query readback buffer, using fake sample counts");
    DestroyOcclusionQueryResources();
    return false;
  }
  // Set only once the pool, the buffer and the mapping all exist.
  host_queries_usable_ = true;
  return true;
}

void VulkanCommandProcessor::DestroyOcclusionQueryResources() {
  if (!device_) return;
  ResetHostOcclusionQuery();
  // The pool and the buffer may still be in use by submitted work.
  if (occlusion_query_pool_) AwaitSubmission(GetCurrentSubmission());
  const VkDevice device = device_->device;
  // Each handle is tested on its own because creation may have stopped halfway. The handles are
  // nulled afterwards, so a second call finds nothing to free.
  if (occlusion_readback_mapping_) dfn_.vkUnmapMemory(device, occlusion_readback_memory_);
  occlusion_readback_mapping_ = nullptr;
  if (occlusion_readback_buffer_) dfn_.vkDestroyBuffer(device, occlusion_readback_buffer_, nullptr);
  if (occlusion_readback_memory_) dfn_.vkFreeMemory(device, occlusion_readback_memory_, nullptr);
  if (occlusion_query_pool_) dfn_.vkDestroyQueryPool(device, occlusion_query_pool_, nullptr);
  occlusion_readback_buffer_ = VK_NULL_HANDLE;
  occlusion_readback_memory_ = VK_NULL_HANDLE;
  occlusion_query_pool_ = VK_NULL_HANDLE;
  occlusion_readback_memory_type_ = -1;
  occlusion_readback_allocation_size_ = 0;
  host_queries_usable_ = false;
}

}  // namespace qel::gpu::vulkan
