/*
 * Serves descriptor sets out of Vulkan pools in two ways, neither of which ever gives a single set
 * back to its pool. The first allocator tries its current page, then the parked, partly used
 * pages, then makes a new page; a page that runs out or refuses a set moves to a list kept only
 * for later destruction. The second adds a pool when the last one is used up and names sets by
 * index, reusing freed indices before it asks Vulkan for more. Destroying a pool invalidates its
 * sets, so the GPU must be done with them before either object is destroyed.
 */
#include "gpu/vulkan/descriptor_set_allocators.h"

#include <algorithm>

#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

namespace {

// `sizes` holds totals for the whole pool, not per set: 4 sets with 3 samplers each need a count
// of 12.
VkDescriptorPool CreateDescriptorPool(const VulkanLogicalDevice& device, uint32_t max_sets,
                                      const VkDescriptorPoolSize* sizes, uint32_t size_count) {
  auto info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  info.maxSets = max_sets;
  info.poolSizeCount = size_count;
  info.pPoolSizes = sizes;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (device.functions.vkCreateDescriptorPool(device.device, &info, nullptr, &pool) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return pool;
}

// Every failure becomes a null handle, so callers treat an exhausted pool and any other error
// alike.
VkDescriptorSet AllocateSet(const VulkanLogicalDevice& device, VkDescriptorPool pool, VkDescriptorSetLayout layout) {
  auto info = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  info.descriptorPool = pool;
  info.descriptorSetCount = 1;
  info.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (device.functions.vkAllocateDescriptorSets(device.device, &info, &set) != VK_SUCCESS) return VK_NULL_HANDLE;
  return set;
}

}  // namespace

LinkedTypeDescriptorSetAllocator::LinkedTypeDescriptorSetAllocator(const VulkanLogicalDevice& device,
                                                                   const VkDescriptorPoolSize* page_sizes,
                                                                   uint32_t page_size_count, uint32_t sets_per_page)
    : device_(device), page_sizes_(page_sizes, page_sizes + page_size_count), sets_per_page_(sets_per_page) {}

LinkedTypeDescriptorSetAllocator::~LinkedTypeDescriptorSetAllocator() { Reset(); }

// Every set returned so far dies with its pool. The containers are emptied as well, so the
// allocator can be used again and a second call, such as the destructor's, finds nothing to
// destroy.
void LinkedTypeDescriptorSetAllocator::Reset() {
  const auto destroy = [this](VkDescriptorPool pool) {
    if (pool) device_.functions.vkDestroyDescriptorPool(device_.device, pool, nullptr);
  };
  destroy(current_page_.pool);
  current_page_ = {};
  for (auto& [key, page] : usable_pages_) destroy(page.pool);
  usable_pages_.clear();
  for (VkDescriptorPool pool : full_pools_) destroy(pool);
  full_pools_.clear();
}

// Pages parked under the same key each add an entry, so values can repeat.
std::vector<uint32_t> LinkedTypeDescriptorSetAllocator::GetUsablePageKeys() const {
  std::vector<uint32_t> keys;
  for (const auto& [key, page] : usable_pages_) keys.push_back(key);
  return keys;
}

VkDescriptorPoolSize* LinkedTypeDescriptorSetAllocator::FindType(std::vector<VkDescriptorPoolSize>& sizes,
                                                                 VkDescriptorType type) {
  for (VkDescriptorPoolSize& size : sizes) {
    if (size.type == type) return &size;
  }
  return nullptr;
}

// The maximum over the types, not the sum: 10 samplers and 40 images left give 40. A request for
// more than this of one type cannot fit, which lets Allocate stop its search early.
uint32_t LinkedTypeDescriptorSetAllocator::LargestRemaining(const Page& page) {
  uint32_t largest = 0;
  for (const VkDescriptorPoolSize& size : page.remaining) largest = std::max(largest, size.descriptorCount);
  return largest;
}

// Compares descriptor counts only. The number of sets needs no check, because a page is retired,
// not kept, when its last set is taken. A type that the page lacks rejects the request even if its
// count is zero.
bool LinkedTypeDescriptorSetAllocator::Fits(Page& page, const VkDescriptorPoolSize* counts, uint32_t count_count) {
  for (uint32_t i = 0; i < count_count; ++i) {
    const VkDescriptorPoolSize* remaining = FindType(page.remaining, counts[i].type);
    if (!remaining || remaining->descriptorCount < counts[i].descriptorCount) return false;
  }
  return true;
}

// The key is computed only here, so a page's counts must not change while it is in the map;
// Allocate takes a page out before using it. A page without a pool is ignored, so current_page_
// can be passed unchecked.
void LinkedTypeDescriptorSetAllocator::Park(Page&& page) {
  if (!page.pool) return;
  // Read before the move below empties `remaining`.
  const uint32_t key = LargestRemaining(page);
  usable_pages_.emplace(key, std::move(page));
}

VkDescriptorSet LinkedTypeDescriptorSetAllocator::AllocateDedicated(VkDescriptorSetLayout layout,
                                                                    const VkDescriptorPoolSize* counts,
                                                                    uint32_t count_count, const char* pool_failure,
                                                                    const char* set_failure) {
  const VkDescriptorPool pool = CreateDescriptorPool(device_, 1, counts, count_count);
  if (!pool) {
    QEL_LOG(g_log, log::kError, "{}", pool_failure);
    return VK_NULL_HANDLE;
  }
  const VkDescriptorSet set = AllocateSet(device_, pool, layout);
  if (!set) {
    QEL_LOG(g_log, log::kError, "{}", set_failure);
    device_.functions.vkDestroyDescriptorPool(device_.device, pool, nullptr);
    return VK_NULL_HANDLE;
  }
  // The pool has no room for another set; it is listed only so that Reset destroys it.
  full_pools_.push_back(pool);
  return set;
}

// The caller must have checked Fits, since the FindType results are used without a null test.
VkDescriptorSet LinkedTypeDescriptorSetAllocator::TryPage(Page& page, VkDescriptorSetLayout layout,
                                                          const VkDescriptorPoolSize* counts, uint32_t count_count,
                                                          bool& exhausted) {
  // Using up one type is enough to retire the page: with 8 buffers and 4 images left, a request
  // for 4 images exhausts it although 8 buffers remain.
  exhausted = page.remaining_sets <= 1;
  for (uint32_t i = 0; i < count_count; ++i) {
    if (FindType(page.remaining, counts[i].type)->descriptorCount == counts[i].descriptorCount) exhausted = true;
  }
  const VkDescriptorSet set = AllocateSet(device_, page.pool, layout);
  // An exhausted page is retired by the caller and its counts are not read again, so they are left
  // as they are.
  if (set && !exhausted) {
    --page.remaining_sets;
    for (uint32_t i = 0; i < count_count; ++i) {
      FindType(page.remaining, counts[i].type)->descriptorCount -= counts[i].descriptorCount;
    }
  }
  return set;
}

VkDescriptorSet LinkedTypeDescriptorSetAllocator::Allocate(VkDescriptorSetLayout layout,
                                                           const VkDescriptorPoolSize* counts, uint32_t count_count) {
  // 1. A set larger than a page gets a pool of its own.
  bool oversized = page_sizes_.empty();
  for (uint32_t i = 0; i < count_count && !oversized; ++i) {
    const VkDescriptorPoolSize* page = FindType(page_sizes_, counts[i].type);
    oversized = !page || counts[i].descriptorCount > page->descriptorCount;
  }
  // From here on every requested type is known to exist in page_sizes_, which the unchecked
  // lookups in step 4 rely on.
  if (oversized) {
    return AllocateDedicated(layout, counts, count_count,
                             "LinkedTypeDescriptorSetAllocator: Failed to create a dedicated descriptor pool for a "
                             "descriptor set that is too large for a pool page",
                             "LinkedTypeDescriptorSetAllocator: Failed to allocate descriptors in a dedicated pool");
  }

  // 2. The current page.
  if (current_page_.pool && Fits(current_page_, counts, count_count)) {
    bool exhausted;
    const VkDescriptorSet set = TryPage(current_page_, layout, counts, count_count, exhausted);
    // A page that refuses a set despite sufficient counts is retired too. Its pool cannot be
    // destroyed yet, because sets handed out from it may still be in use.
    if (!set || exhausted) {
      full_pools_.push_back(current_page_.pool);
      current_page_ = {};
    }
    if (set) return set;
  }

  // 3. Parked pages, the fullest first, while their key can hold the request.
  uint32_t largest_request = 0;
  for (uint32_t i = 0; i < count_count; ++i) largest_request = std::max(largest_request, counts[i].descriptorCount);
  // Keys run from high to low, so the first one that is too small ends the search: with keys 90,
  // 40 and 10 and a largest request of 30, the third page is not looked at. Fits is still needed,
  // as the key does not say which type it belongs to.
  for (auto it = usable_pages_.begin(); it != usable_pages_.end() && it->first >= largest_request;) {
    if (!Fits(it->second, counts, count_count)) {
      ++it;
      continue;
    }
    // Taken out of the map first, because the allocation lowers the counts that the key was made
    // from. If the page is later parked again, it gets a new key.
    Page page = std::move(it->second);
    it = usable_pages_.erase(it);
    bool exhausted;
    const VkDescriptorSet set = TryPage(page, layout, counts, count_count, exhausted);
    if (!set || exhausted) {
      full_pools_.push_back(page.pool);
      if (set) return set;
      // `it` already points at the page after the erased one, so the search goes on from there.
      continue;
    }
    // The page that just served becomes current, and the previous one is parked with its remaining
    // room.
    Park(std::move(current_page_));
    current_page_ = std::move(page);
    return set;
  }

  // 4. A new page, or a single-set pool when the set would use up a page
  // type at once (or pages hold one set).
  bool whole_type = sets_per_page_ == 1;
  for (uint32_t i = 0; i < count_count; ++i) {
    if (FindType(page_sizes_, counts[i].type)->descriptorCount == counts[i].descriptorCount) whole_type = true;
  }
  // A shared page would be exhausted by this first set, so a pool of exactly the requested size is
  // made instead and the current page stays in place.
  if (whole_type) {
    return AllocateDedicated(layout, counts, count_count,
                             "LinkedTypeDescriptorSetAllocator: Failed to create a descriptor pool",
                             "LinkedTypeDescriptorSetAllocator: Failed to allocate descriptors");
  }
  const VkDescriptorPool pool =
      CreateDescriptorPool(device_, sets_per_page_, page_sizes_.data(), uint32_t(page_sizes_.size()));
  if (!pool) {
    QEL_LOG(g_log, log::kError, "LinkedTypeDescriptorSetAllocator: Failed to create a descriptor pool");
    return VK_NULL_HANDLE;
  }
  const VkDescriptorSet set = AllocateSet(device_, pool, layout);
  if (!set) {
    QEL_LOG(g_log, log::kError, "LinkedTypeDescriptorSetAllocator: Failed to allocate descriptors");
    device_.functions.vkDestroyDescriptorPool(device_.device, pool, nullptr);
    return VK_NULL_HANDLE;
  }
  // Done only after the set was allocated, so that a failure above leaves the current page
  // untouched.
  Park(std::move(current_page_));
  // The move copies the pool handle without clearing it, so the old page is wiped before the new
  // one is filled in.
  current_page_ = {};
  current_page_.pool = pool;
  current_page_.remaining = page_sizes_;
  current_page_.remaining_sets = sets_per_page_ - 1;
  for (uint32_t i = 0; i < count_count; ++i) {
    FindType(current_page_.remaining, counts[i].type)->descriptorCount -= counts[i].descriptorCount;
  }
  return set;
}

SingleLayoutDescriptorSetPool::SingleLayoutDescriptorSetPool(const VulkanLogicalDevice& device,
                                                             uint32_t sets_per_pool, uint32_t descriptor_count_count,
                                                             const VkDescriptorPoolSize* per_set_counts,
                                                             VkDescriptorSetLayout layout)
    : device_(device), sets_per_pool_(sets_per_pool), layout_(layout) {
  pool_sizes_.assign(per_set_counts, per_set_counts + descriptor_count_count);
  // Scaled from one set to a whole pool: 2 images per set and 16 sets per pool give 32.
  for (VkDescriptorPoolSize& size : pool_sizes_) size.descriptorCount *= sets_per_pool;
}

SingleLayoutDescriptorSetPool::~SingleLayoutDescriptorSetPool() {
  if (current_pool_) device_.functions.vkDestroyDescriptorPool(device_.device, current_pool_, nullptr);
  for (VkDescriptorPool pool : full_pools_) device_.functions.vkDestroyDescriptorPool(device_.device, pool, nullptr);
}

VkDescriptorPool SingleLayoutDescriptorSetPool::CreatePool() {
  const VkDescriptorPool pool =
      CreateDescriptorPool(device_, sets_per_pool_, pool_sizes_.data(), uint32_t(pool_sizes_.size()));
  if (!pool) QEL_LOG(g_log, log::kError, "SingleLayoutDescriptorSetPool: Failed to create a descriptor pool");
  return pool;
}

size_t SingleLayoutDescriptorSetPool::Allocate() {
  // A recycled index keeps its old VkDescriptorSet, including whatever was last written to it.
  if (first_free_ != kNone) {
    const size_t index = first_free_;
    first_free_ = next_free_[index];
    next_free_[index] = kNone;
    return index;
  }
  // Room first, so that nothing below can fail after Vulkan handed out a set.
  sets_.reserve(sets_.size() + 1);
  next_free_.reserve(next_free_.size() + 1);
  // One extra slot is enough: if the used-up pool is pushed below, the new pool is still
  // untouched, and a failure then returns before the second push.
  full_pools_.reserve(full_pools_.size() + 1);
  if (current_pool_ && !current_pool_sets_remaining_) {
    full_pools_.push_back(current_pool_);
    current_pool_ = VK_NULL_HANDLE;
  }
  if (!current_pool_) {
    current_pool_ = CreatePool();
    if (!current_pool_) return kNone;
    current_pool_sets_remaining_ = sets_per_pool_;
  }
  VkDescriptorSet set = AllocateSet(device_, current_pool_, layout_);
  if (!set) {
    QEL_LOG(g_log, log::kError, "SingleLayoutDescriptorSetPool: Failed to allocate a descriptor set");
    // No set came from this pool, so it can be destroyed, and another new pool is not tried.
    if (current_pool_sets_remaining_ == sets_per_pool_) {
      device_.functions.vkDestroyDescriptorPool(device_.device, current_pool_, nullptr);
      current_pool_ = VK_NULL_HANDLE;
      return kNone;
    }
    // Earlier sets still live in this pool, so it is kept, and the allocation is retried once from
    // a new one.
    full_pools_.push_back(current_pool_);
    current_pool_ = CreatePool();
    if (!current_pool_) return kNone;
    current_pool_sets_remaining_ = sets_per_pool_;
    set = AllocateSet(device_, current_pool_, layout_);
    if (!set) {
      QEL_LOG(g_log, log::kError, "SingleLayoutDescriptorSetPool: Failed to allocate a descriptor set");
      device_.functions.vkDestroyDescriptorPool(device_.device, current_pool_, nullptr);
      current_pool_ = VK_NULL_HANDLE;
      return kNone;
    }
  }
  --current_pool_sets_remaining_;
  sets_.push_back(set);
  // Keeps next_free_ the same length as sets_, as both are indexed by the set index.
  next_free_.push_back(kNone);
  return sets_.size() - 1;
}

// Pushes the index on the front of the free list, so the last one freed is the first reused. It
// must be in use: freeing it twice would make the list loop. The GPU must also be done with the
// set, as the next Allocate may return it at once.
void SingleLayoutDescriptorSetPool::Free(size_t index) {
  next_free_[index] = first_free_;
  first_free_ = index;
}

}  // namespace qel::gpu::vulkan
