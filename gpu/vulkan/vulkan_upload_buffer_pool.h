#pragma once

// The Vulkan form of the core's paged upload memory: each page is a buffer
// with its own host-visible memory, mapped for the page's whole life.

#include <cstdint>
#include <optional>

#include "gpu/core/upload_buffer_pool.h"
#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {

class VulkanUploadBufferPool : public GraphicsUploadBufferPool {
 public:
  struct Mapped {
    VkBuffer buffer;
    VkDeviceSize offset;
    VkDeviceSize size;
    uint8_t* data;
  };

  // The page size is rounded up to the device's nonCoherentAtomSize.
  VulkanUploadBufferPool(const VulkanLogicalDevice& device, VkBufferUsageFlags usage,
                         uint64_t page_size = kDefaultPageSize);
  ~VulkanUploadBufferPool() override;

  // `size` bytes at `alignment` in one page, or nullopt.
  std::optional<Mapped> RequestMapped(uint64_t submission_index, uint64_t size, uint64_t alignment);
  // As much of `size` as fits in the current page (the size granted is in the
  // result), or nullopt.
  std::optional<Mapped> RequestPartialMapped(uint64_t submission_index, uint64_t size, uint64_t alignment);

  // The memory type every page uses: -1 before the first page, -2 when no
  // host-visible type can hold a page (never retried).
  int32_t memory_type() const { return memory_type_; }
  uint64_t allocation_size() const { return allocation_size_; }

 protected:
  Page* CreatePage() override;
  void FlushPageWrites(Page* page, uint64_t offset, uint64_t size) override;

 private:
  class VulkanPage : public Page {
   public:
    VulkanPage(const VulkanLogicalDevice& device, VkBuffer buffer, VkDeviceMemory memory, void* mapping)
        : device_(device), buffer_(buffer), memory_(memory), mapping_(mapping) {}
    ~VulkanPage() override;

    const VulkanLogicalDevice& device_;
    VkBuffer buffer_;
    VkDeviceMemory memory_;
    void* mapping_;
  };

  VkBuffer CreateBuffer(uint64_t size) const;

  const VulkanLogicalDevice& device_;
  uint64_t allocation_size_ = 0;
  int32_t memory_type_ = -1;
  VkBufferUsageFlags usage_;
};

}  // namespace qel::gpu::vulkan
