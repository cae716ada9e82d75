#pragma once

// Descriptor sets served from descriptor pools that the allocators create and
// own. LinkedTypeDescriptorSetAllocator carves sets of many layouts out of
// pool pages of a few descriptor types and is emptied at once;
// SingleLayoutDescriptorSetPool hands out sets of one layout by index and
// recycles them through a free list.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {

class LinkedTypeDescriptorSetAllocator {
 public:
  LinkedTypeDescriptorSetAllocator(const VulkanLogicalDevice& device, const VkDescriptorPoolSize* page_sizes,
                                   uint32_t page_size_count, uint32_t sets_per_page);
  ~LinkedTypeDescriptorSetAllocator();
  LinkedTypeDescriptorSetAllocator(const LinkedTypeDescriptorSetAllocator&) = delete;
  LinkedTypeDescriptorSetAllocator& operator=(const LinkedTypeDescriptorSetAllocator&) = delete;

  // `counts` gives, per descriptor type, how many descriptors the layout
  // uses: at least one record and at most one per type.
  VkDescriptorSet Allocate(VkDescriptorSetLayout layout, const VkDescriptorPoolSize* counts, uint32_t count_count);
  void Reset();

  // For tests: the pools that take no more sets, the parked pages by key
  // (largest first) and whether a current page exists.
  size_t GetFullPoolCount() const { return full_pools_.size(); }
  std::vector<uint32_t> GetUsablePageKeys() const;
  bool HasCurrentPage() const { return current_page_.pool != VK_NULL_HANDLE; }

 private:
  struct Page {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    std::vector<VkDescriptorPoolSize> remaining;
    uint32_t remaining_sets = 0;
  };

  VkDescriptorSet AllocateDedicated(VkDescriptorSetLayout layout, const VkDescriptorPoolSize* counts,
                                    uint32_t count_count, const char* pool_failure, const char* set_failure);
  // The page's remaining count of `type`, or null when the page has none.
  static VkDescriptorPoolSize* FindType(std::vector<VkDescriptorPoolSize>& sizes, VkDescriptorType type);
  static uint32_t LargestRemaining(const Page& page);
  static bool Fits(Page& page, const VkDescriptorPoolSize* counts, uint32_t count_count);
  // Allocates from the page; `exhausted` tells whether it is used up after.
  VkDescriptorSet TryPage(Page& page, VkDescriptorSetLayout layout, const VkDescriptorPoolSize* counts,
                          uint32_t count_count, bool& exhausted);
  void Park(Page&& page);

  const VulkanLogicalDevice& device_;
  std::vector<VkDescriptorPoolSize> page_sizes_;
  uint32_t sets_per_page_;
  std::vector<VkDescriptorPool> full_pools_;
  std::multimap<uint32_t, Page, std::greater<uint32_t>> usable_pages_;
  Page current_page_;
};

class SingleLayoutDescriptorSetPool {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  SingleLayoutDescriptorSetPool(const VulkanLogicalDevice& device, uint32_t sets_per_pool,
                                uint32_t descriptor_count_count, const VkDescriptorPoolSize* per_set_counts,
                                VkDescriptorSetLayout layout);
  ~SingleLayoutDescriptorSetPool();
  SingleLayoutDescriptorSetPool(const SingleLayoutDescriptorSetPool&) = delete;
  SingleLayoutDescriptorSetPool& operator=(const SingleLayoutDescriptorSetPool&) = delete;

  // A set index, or kNone on failure.
  size_t Allocate();
  void Free(size_t index);
  VkDescriptorSet Get(size_t index) const { return sets_[index]; }

 private:
  VkDescriptorPool CreatePool();

  const VulkanLogicalDevice& device_;
  uint32_t sets_per_pool_;
  std::vector<VkDescriptorPoolSize> pool_sizes_;
  VkDescriptorSetLayout layout_;
  std::vector<VkDescriptorPool> full_pools_;
  VkDescriptorPool current_pool_ = VK_NULL_HANDLE;
  uint32_t current_pool_sets_remaining_ = 0;
  std::vector<VkDescriptorSet> sets_;
  std::vector<size_t> next_free_;
  size_t first_free_ = kNone;
};

}  // namespace qel::gpu::vulkan
