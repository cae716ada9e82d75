#pragma once

// The Vulkan buffer that mirrors the 512 MiB of guest physical memory:
// sparse where the device and the settings allow (device memory committed in
// blocks as guest memory gets used), else one allocation. Invalid pages are
// uploaded through an upload buffer pool, and every switch between reading,
// writing and uploading queues the barrier it needs.

#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/core/shared_memory.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_upload_buffer_pool.h"

namespace qel::gpu::vulkan {

class VulkanCommandProcessor;

// How the buffer is used; the barrier between two usages goes from the
// stages and access of the one left to those of the one entered.
enum class SharedMemoryUsage : uint8_t {
  // Read by draws (index fetch, shaders), compute shaders and transfers.
  kShaderAndTransferRead = 0,
  // Read and written by guest draws (memory export).
  kDrawReadWrite = 1,
  // Written by compute shaders (resolves into guest memory).
  kComputeShaderAccess = 2,
  // Written by upload copies.
  kUploadDestination = 3,
};

class VulkanSharedMemory : public SharedMemory {
 public:
  static constexpr VkPipelineStageFlags kSparseBindWaitStages =
      VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;

  // No Vulkan object is created before Initialize. `guest_shader_stages`:
  // the pipeline stages that run guest vertex and pixel shaders.
  VulkanSharedMemory(VulkanCommandProcessor& command_processor, IPhysicalMemory& memory,
                     IPhysicalWriteWatch& write_watch, VkPipelineStageFlags guest_shader_stages);
  ~VulkanSharedMemory() override;

  // On false everything created is released again.
  bool Initialize();
  void Shutdown(bool from_destructor = false);

  // Moves the buffer into a usage (queueing the barrier it needs) and
  // records the range that this usage writes (length 0: nothing).
  void TransitionUsage(SharedMemoryUsage usage, uint32_t written_start = 0, uint32_t written_length = 0);

  // After the completed submission advanced, and before a submission is sent.
  void ReclaimUploadPages();
  void FlushUploadWrites();

  VkBuffer buffer() const { return buffer_; }
  bool IsSparse() const { return GetHostGPUMemorySparseGranularityLog2() != UINT32_MAX; }
  uint32_t memory_type() const { return memory_type_; }
  size_t allocation_count() const { return allocations_.size(); }
  SharedMemoryUsage last_usage() const { return last_usage_; }
  Range last_written_range() const { return {last_written_start_, last_written_length_}; }
  const VulkanUploadBufferPool* upload_pool() const { return upload_pool_.get(); }

  // The stages and access of a usage, as a barrier's source or destination.
  static void GetUsageMasks(SharedMemoryUsage usage, VkPipelineStageFlags guest_shader_stages,
                            VkPipelineStageFlags& stages, VkAccessFlags& access);

 protected:
  bool AllocateSparseHostGPUMemoryRange(uint32_t first_block, uint32_t block_count) override;
  bool UploadPageRanges(const std::vector<PageRange>& page_ranges) override;

 private:
  // Destroys the buffer and frees every allocation.
  void ReleaseBuffer();

  VulkanCommandProcessor& command_processor_;
  VkPipelineStageFlags guest_shader_stages_;
  const VulkanLogicalDevice* device_ = nullptr;
  VkBuffer buffer_ = VK_NULL_HANDLE;
  uint32_t memory_type_ = 0;
  std::vector<VkDeviceMemory> allocations_;
  SharedMemoryUsage last_usage_ = SharedMemoryUsage::kUploadDestination;
  uint32_t last_written_start_ = 0;
  uint32_t last_written_length_ = 0;
  std::unique_ptr<VulkanUploadBufferPool> upload_pool_;
  std::vector<VkBufferCopy> copy_regions_;
};

}  // namespace qel::gpu::vulkan
