#pragma once
// Device-local memory for the texture cache's images: large blocks per memory
// type, carved into aligned ranges; requests larger than a block get a block
// of their own. Freed ranges merge with their free neighbours and an empty
// block goes back to the device.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {

class VulkanDeviceAllocator {
 public:
  static constexpr VkDeviceSize kDefaultBlockSize = VkDeviceSize(64) << 20;

  struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;  // what the range takes, the host memory usage
    uint32_t memory_type = UINT32_MAX;
    explicit operator bool() const { return memory != VK_NULL_HANDLE; }
  };

  explicit VulkanDeviceAllocator(const VulkanLogicalDevice& device, VkDeviceSize block_size = kDefaultBlockSize);
  ~VulkanDeviceAllocator();
  VulkanDeviceAllocator(const VulkanDeviceAllocator&) = delete;
  VulkanDeviceAllocator& operator=(const VulkanDeviceAllocator&) = delete;

  // A range for the requirements in the lowest allowed device-local memory
  // type (any allowed type when none is device-local); empty on failure.
  Allocation Allocate(const VkMemoryRequirements& requirements);
  // Allocates and binds memory for an image; empty on failure, the image
  // left unbound.
  Allocation AllocateForImage(VkImage image);
  void Free(const Allocation& allocation);

  // Bytes handed out (the host memory usage of the textures), and the blocks
  // holding them.
  uint64_t allocated_bytes() const { return allocated_bytes_; }
  size_t block_count() const { return blocks_.size(); }

 private:
  struct Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    uint32_t memory_type = 0;
    VkDeviceSize used = 0;
    // Free ranges by offset.
    std::map<VkDeviceSize, VkDeviceSize> free;
  };

  bool TakeFromBlock(Block& block, const VkMemoryRequirements& requirements, Allocation& out);

  const VulkanLogicalDevice& device_;
  VkDeviceSize block_size_;
  std::vector<std::unique_ptr<Block>> blocks_;
  uint64_t allocated_bytes_ = 0;
};

}  // namespace qel::gpu::vulkan
