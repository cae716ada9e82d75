#pragma once

// The Vulkan storage of the core's primitive processor: the device-local
// built-in index buffer, uploaded once through a staging buffer in the first
// submission after set-up, and this frame's converted index buffers, taken
// from an upload buffer pool whose pages are recycled by frame.

#include <cstdint>
#include <deque>
#include <memory>

#include "gpu/core/primitive_processor.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_upload_buffer_pool.h"

namespace qel::gpu::vulkan {

class VulkanCommandProcessor;

class VulkanPrimitiveProcessor final : public PrimitiveProcessor {
 public:
  static constexpr uint64_t kFrameIndexBufferPageSize = 2 * 1024 * 1024;

  struct FrameIndexBuffer {
    VkBuffer buffer;
    VkDeviceSize offset;
  };

  VulkanPrimitiveProcessor(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                           IPhysicalMemory& memory, IPhysicalWriteWatch& write_watch, SharedMemory& shared_memory,
                           VulkanCommandProcessor& command_processor);
  ~VulkanPrimitiveProcessor() override;

  // On false everything is released again.
  bool Initialize();
  void Shutdown(bool from_destructor = false);

  VkBuffer GetBuiltinIndexBuffer() const { return builtin_index_buffer_; }
  uint64_t GetBuiltinIndexBufferSize() const { return builtin_index_buffer_size_; }
  const FrameIndexBuffer& GetFrameIndexBuffer(uint64_t handle) const { return frame_index_buffers_[handle]; }
  size_t GetFrameIndexBufferCount() const { return frame_index_buffers_.size(); }
  // The staging copy of the built-in indices, null once released.
  VkBuffer GetBuiltinIndexUploadBuffer() const { return builtin_index_upload_buffer_; }
  // The submission that copies the built-in indices; UINT64_MAX until recorded.
  uint64_t GetBuiltinIndexUploadSubmission() const { return builtin_index_upload_submission_; }
  const VulkanUploadBufferPool* frame_index_buffer_pool() const { return frame_index_buffer_pool_.get(); }

  // Submission and frame hooks of the command processor.
  void RecordBuiltinIndexUpload();
  void ReleaseBuiltinIndexUpload();
  void ReclaimFrameIndexBuffers();
  void FlushFrameIndexWrites();
  void EndFrameIndexBuffers();
  void ClearFrameIndexBufferCache();

  // Memory for this frame's converted indices (the core's Process asks for
  // it); the handle is the buffer's position in this frame.
  void* RequestConvertedIndexBuffer(bool is_32bit, uint32_t index_count, bool coalign_for_simd,
                                    uint32_t coalignment_guest_address, uint64_t& handle_out) override;

 protected:
  bool CreateBuiltinIndexBuffer(uint64_t size_bytes, const BuiltinFill& fill) override;

 private:
  void DestroyBuffer(VkBuffer& buffer, VkDeviceMemory& memory);

  VulkanCommandProcessor& command_processor_;
  uint64_t builtin_index_buffer_size_ = 0;
  VkBuffer builtin_index_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory builtin_index_buffer_memory_ = VK_NULL_HANDLE;
  VkBuffer builtin_index_upload_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory builtin_index_upload_memory_ = VK_NULL_HANDLE;
  uint64_t builtin_index_upload_submission_ = UINT64_MAX;
  std::unique_ptr<VulkanUploadBufferPool> frame_index_buffer_pool_;
  std::deque<FrameIndexBuffer> frame_index_buffers_;
};

}  // namespace qel::gpu::vulkan
