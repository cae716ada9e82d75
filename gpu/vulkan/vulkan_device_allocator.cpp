/*
 * Serves memory requests first-fit from blocks of Vulkan memory held in blocks_, each with a map
 * of its free ranges. Allocate picks a memory type, tries the existing blocks of that type through
 * TakeFromBlock and asks the device for a new block when none has room. Free finds the block again
 * by its memory handle. Nothing here takes a lock, so callers must keep calls from overlapping.
 */
#include "gpu/vulkan/vulkan_device_allocator.h"

#include <bit>

#include "gpu/core/gpu_log.h"

namespace qel::gpu::vulkan {

namespace {
VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment) {
  // Divides instead of masking bits, so the alignment need not be a power of two: 100 aligned to
  // 64 gives 163 / 64 * 64 = 128. An alignment of 0 or 1 leaves the value as it is.
  return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}
}  // namespace

VulkanDeviceAllocator::VulkanDeviceAllocator(const VulkanLogicalDevice& device, VkDeviceSize block_size)
    : device_(device), block_size_(block_size) {}

VulkanDeviceAllocator::~VulkanDeviceAllocator() {
  for (const auto& block : blocks_) device_.functions.vkFreeMemory(device_.device, block->memory, nullptr);
}

bool VulkanDeviceAllocator::TakeFromBlock(Block& block, const VkMemoryRequirements& requirements,
                                          Allocation& out) {
  for (auto it = block.free.begin(); it != block.free.end(); ++it) {
    const VkDeviceSize start = it->first, end = it->first + it->second;
    const VkDeviceSize offset = AlignUp(start, requirements.alignment);
    // The order of the tests matters: with 100 to 120 free and alignment 64, offset is 128 and the
    // unsigned end - offset would wrap to a huge size.
    if (offset > end || end - offset < requirements.size) continue;
    // Taking 256 bytes at alignment 64 from 100 to 1000 hands out 128 to 384 and leaves 100 to 128
    // and 384 to 1000.
    block.free.erase(it);
    // The alignment gap before the range and the rest after it stay free.
    if (offset > start) block.free.emplace(start, offset - start);
    if (offset + requirements.size < end) block.free.emplace(offset + requirements.size, end - offset - requirements.size);
    block.used += requirements.size;
    out = Allocation{block.memory, offset, requirements.size, block.memory_type};
    allocated_bytes_ += requirements.size;
    return true;
  }
  return false;
}

VulkanDeviceAllocator::Allocation VulkanDeviceAllocator::Allocate(const VkMemoryRequirements& requirements) {
  if (!requirements.size) return {};
  uint32_t types = requirements.memoryTypeBits & device_.memory_types_device_local;
  if (!types) types = requirements.memoryTypeBits;
  if (!types) return {};
  const uint32_t memory_type = uint32_t(std::countr_zero(types));

  Allocation allocation;
  for (const auto& block : blocks_) {
    if (block->memory_type == memory_type && TakeFromBlock(*block, requirements, allocation)) return allocation;
  }
  auto block = std::make_unique<Block>();
  block->size = requirements.size > block_size_ ? requirements.size : block_size_;
  block->memory_type = memory_type;
  auto info = MakeStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  info.allocationSize = block->size;
  info.memoryTypeIndex = memory_type;
  const VkResult result = device_.functions.vkAllocateMemory(device_.device, &info, nullptr, &block->memory);
  if (result != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError, "VulkanTextureCache: Failed to allocate {} bytes of device memory of type {}: {}",
            block->size, memory_type, int(result));
    return {};
  }
  block->free.emplace(0, block->size);
  // Cannot fail: offset 0 suits every alignment and the block is at least as large as the request.
  TakeFromBlock(*block, requirements, allocation);
  blocks_.push_back(std::move(block));
  return allocation;
}

VulkanDeviceAllocator::Allocation VulkanDeviceAllocator::AllocateForImage(VkImage image) {
  VkMemoryRequirements requirements;
  device_.functions.vkGetImageMemoryRequirements(device_.device, image, &requirements);
  Allocation allocation = Allocate(requirements);
  if (!allocation) return {};
  if (device_.functions.vkBindImageMemory(device_.device, image, allocation.memory, allocation.offset) !=
      VK_SUCCESS) {
    Free(allocation);
    return {};
  }
  return allocation;
}

// Expects an allocation exactly as handed out, and only once, since its offset and size go
// straight into the free map and the counters.
void VulkanDeviceAllocator::Free(const Allocation& allocation) {
  if (!allocation) return;
  for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
    Block& block = **it;
    if (block.memory != allocation.memory) continue;
    VkDeviceSize start = allocation.offset, size = allocation.size;
    // Merge with the free neighbours.
    auto next = block.free.lower_bound(start);
    // Freeing 256 to 512 between the free ranges 0 to 256 and 512 to 1024 absorbs the upper one,
    // then the lower, and leaves a single entry from 0 to 1024.
    if (next != block.free.end() && next->first == start + size) {
      size += next->second;
      next = block.free.erase(next);
    }
    if (next != block.free.begin()) {
      auto previous = std::prev(next);
      if (previous->first + previous->second == start) {
        start = previous->first;
        size += previous->second;
        block.free.erase(previous);
      }
    }
    block.free.emplace(start, size);
    block.used -= allocation.size;
    allocated_bytes_ -= allocation.size;
    if (!block.used) {
      device_.functions.vkFreeMemory(device_.device, block.memory, nullptr);
      blocks_.erase(it);
    }
    return;
  }
}

}  // namespace qel::gpu::vulkan
