#pragma once

// Vulkan commands recorded into a flat array of 64-bit words and replayed
// into a real command buffer when a submission closes. A command is a header
// word (byte 0 the type, bytes 4-7 the payload length in words) and its
// zero-filled payload.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {

class RecordedCommandList {
 public:
  enum class Command : uint8_t {
    kVkBeginRenderPass,
    kVkBeginQuery,
    kVkBindDescriptorSets,
    kVkBindIndexBuffer,
    kVkBindPipeline,
    kVkBindVertexBuffers,
    kVkClearAttachments,
    kVkClearColorImage,
    kVkCopyBuffer,
    kVkCopyBufferToImage,
    kVkCopyQueryPoolResults,
    kVkDispatch,
    kVkDraw,
    kVkDrawIndexed,
    kVkEndQuery,
    kVkEndRenderPass,
    kVkBeginRendering,
    kVkEndRendering,
    kVkPipelineBarrier,
    kVkPushConstants,
    kVkResetQueryPool,
    kVkSetBlendConstants,
    kVkSetDepthBias,
    kVkSetScissor,
    kVkSetStencilCompareMask,
    kVkSetStencilReference,
    kVkSetStencilWriteMask,
    kVkSetViewport,
  };
  static constexpr uint32_t kCommandCount = 28;

  explicit RecordedCommandList(size_t initial_bytes = size_t{1} << 20) { words_.reserve(initial_bytes / 8); }

  void Clear() { words_.clear(); }
  bool empty() const { return words_.empty(); }
  const std::vector<uint64_t>& words() const { return words_; }

  // Room for `payload_bytes` zeroed bytes behind a new header; valid until
  // the next append.
  void* AppendCommand(Command type, size_t payload_bytes);

  void RecordPipelineBarrier(VkPipelineStageFlags source_stages, VkPipelineStageFlags destination_stages,
                             VkDependencyFlags dependency_flags, uint32_t memory_barrier_count,
                             const VkMemoryBarrier* memory_barriers, uint32_t buffer_barrier_count,
                             const VkBufferMemoryBarrier* buffer_barriers, uint32_t image_barrier_count,
                             const VkImageMemoryBarrier* image_barriers);
  // The attachment infos are copied whole; the info's own pointers are not kept.
  void RecordBeginRendering(const VkRenderingInfo& info);

  // Typed helpers over AppendCommand for the commands with fixed payloads.
  void RecordBeginRenderPass(const VkRenderPassBeginInfo& info, VkSubpassContents contents);
  void RecordBindDescriptorSets(VkPipelineBindPoint bind_point, VkPipelineLayout layout, uint32_t first_set,
                                uint32_t set_count, const VkDescriptorSet* sets, uint32_t dynamic_offset_count,
                                const uint32_t* dynamic_offsets);
  void RecordCopyBuffer(VkBuffer source, VkBuffer destination, uint32_t region_count, const VkBufferCopy* regions);
  void RecordBindPipeline(VkPipelineBindPoint bind_point, VkPipeline pipeline);
  void RecordSetViewport(uint32_t first, uint32_t count, const VkViewport* viewports);
  void RecordSetScissor(uint32_t first, uint32_t count, const VkRect2D* scissors);
  void RecordBindIndexBuffer(VkBuffer buffer, VkDeviceSize offset, VkIndexType type);
  void RecordDraw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex, uint32_t first_instance);
  void RecordDrawIndexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index, int32_t vertex_offset,
                         uint32_t first_instance);

  void RecordPushConstants(VkPipelineLayout layout, VkShaderStageFlags stages, uint32_t offset, uint32_t size,
                           const void* values);
  void RecordDispatch(uint32_t x, uint32_t y, uint32_t z);
  void RecordResetQueryPool(VkQueryPool pool, uint32_t first, uint32_t count);
  void RecordBeginQuery(VkQueryPool pool, uint32_t query, VkQueryControlFlags flags);
  void RecordEndQuery(VkQueryPool pool, uint32_t query);
  void RecordCopyQueryPoolResults(VkQueryPool pool, uint32_t first, uint32_t count, VkBuffer buffer,
                                  VkDeviceSize offset, VkDeviceSize stride, VkQueryResultFlags flags);

  // Calls the Vulkan function of every command in order on `command_buffer`.
  void Replay(const DeviceFunctions& functions, VkCommandBuffer command_buffer) const;

 private:
  std::vector<uint64_t> words_;
};

}  // namespace qel::gpu::vulkan
