/*
 * Backs the pages of the core upload pool with Vulkan buffers, one persistently mapped allocation
 * per page. A request goes to the base class, which picks a page and an offset; the result is
 * turned into a buffer handle and a CPU pointer for the same bytes. The first page settles the
 * memory type and allocation size, and may enlarge the page size, for all later pages. Written
 * ranges go through the flush override, which matters only for non-coherent memory.
 */
#include "gpu/vulkan/vulkan_upload_buffer_pool.h"

#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {
namespace {

// Divides rounding up, then multiplies back: size 1000 with atom 64 gives 1063 / 64 = 16, so 1024.
// An atom of 0 counts as 1, which avoids a division by zero.
uint64_t RoundUpToAtom(uint64_t size, uint64_t atom) {
  atom = atom ? atom : 1;
  return (size + atom - 1) / atom * atom;
}

}  // namespace

VulkanUploadBufferPool::VulkanUploadBufferPool(const VulkanLogicalDevice& device, VkBufferUsageFlags usage,
                                               uint64_t page_size)
    : GraphicsUploadBufferPool(RoundUpToAtom(page_size, device.nonCoherentAtomSize)), device_(device), usage_(usage) {}

VulkanUploadBufferPool::~VulkanUploadBufferPool() {
  // The pages refer to the device; free them while this object is whole.
  ClearCache();
}

// Freeing the memory also ends its mapping, so there is no separate unmap. The GPU must have
// finished with the buffer by now, as nothing here waits for it.
VulkanUploadBufferPool::VulkanPage::~VulkanPage() {
  device_.functions.vkDestroyBuffer(device_.device, buffer_, nullptr);
  device_.functions.vkFreeMemory(device_.device, memory_, nullptr);
}

// Logs nothing itself: CreatePage reports a missing page buffer, but carries on quietly when only
// its larger trial buffer can't be made.
VkBuffer VulkanUploadBufferPool::CreateBuffer(uint64_t size) const {
  auto info = MakeStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = size;
  info.usage = usage_;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (device_.functions.vkCreateBuffer(device_.device, &info, nullptr, &buffer) != VK_SUCCESS) return VK_NULL_HANDLE;
  return buffer;
}

GraphicsUploadBufferPool::Page* VulkanUploadBufferPool::CreatePage() {
  const DeviceFunctions& dfn = device_.functions;
  if (memory_type_ == -2) return nullptr;
  const uint64_t page_size = GetPageSize();
  VkBuffer buffer = CreateBuffer(page_size);
  if (!buffer) {
    QEL_LOG(g_ui_log, log::kError, "Failed to create a Vulkan upload buffer with {} bytes", page_size);
    return nullptr;
  }
  // Runs until a type has been chosen. Later pages have the same size and usage, so they reuse the
  // stored type and allocation size without asking again, even if this page fails further down.
  if (memory_type_ == -1) {
    VkMemoryRequirements requirements = {};
    dfn.vkGetBufferMemoryRequirements(device_.device, buffer, &requirements);
    const uint32_t type = ChooseMemoryType(device_, requirements.memoryTypeBits, MemoryPurpose::kUpload);
    if (type == UINT32_MAX) {
      QEL_LOG(g_ui_log, log::kError, "No host-visible memory types can store a Vulkan upload buffer with {} bytes",
              page_size);
      memory_type_ = -2;
      dfn.vkDestroyBuffer(device_.device, buffer, nullptr);
      return nullptr;
    }
    memory_type_ = static_cast<int32_t>(type);
    allocation_size_ = requirements.size;
    // For example, if a 1000-byte page needs 1024 bytes of memory, a 1024-byte buffer is tried; if
    // that also needs no more than 1024, pages become 1024 bytes and the slack is usable.
    if (allocation_size_ > page_size) {
      // The memory holds more than a page: use all of it when a buffer of
      // that size fits in it.
      VkBuffer trial = CreateBuffer(allocation_size_);
      if (trial) {
        VkMemoryRequirements trial_requirements = {};
        dfn.vkGetBufferMemoryRequirements(device_.device, trial, &trial_requirements);
        const uint32_t trial_type =
            ChooseMemoryType(device_, trial_requirements.memoryTypeBits, MemoryPurpose::kUpload);
        if (trial_requirements.size <= allocation_size_ && trial_type != UINT32_MAX) {
          // The page size must be taken from the old allocation size before the next line replaces
          // it with the trial buffer's requirement.
          SetPageSize(allocation_size_);
          allocation_size_ = trial_requirements.size;
          memory_type_ = static_cast<int32_t>(trial_type);
          dfn.vkDestroyBuffer(device_.device, buffer, nullptr);
          buffer = trial;
        } else {
          dfn.vkDestroyBuffer(device_.device, trial, nullptr);
        }
      }
    }
  }
  auto allocate = MakeStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  allocate.allocationSize = allocation_size_;
  allocate.memoryTypeIndex = static_cast<uint32_t>(memory_type_);
  auto dedicated = MakeStruct<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
  // A dedicated allocation must have exactly the size its buffer requires, which is what
  // allocation_size_ holds for whichever buffer was kept.
  if (device_.ext_VK_KHR_dedicated_allocation) {
    dedicated.buffer = buffer;
    allocate.pNext = &dedicated;
  }
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (dfn.vkAllocateMemory(device_.device, &allocate, nullptr, &memory) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "Failed to allocate {} bytes of Vulkan upload buffer memory", allocation_size_);
    dfn.vkDestroyBuffer(device_.device, buffer, nullptr);
    return nullptr;
  }
  if (dfn.vkBindBufferMemory(device_.device, buffer, memory, 0) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "Failed to bind memory to a Vulkan upload buffer with {} bytes", GetPageSize());
    dfn.vkDestroyBuffer(device_.device, buffer, nullptr);
    dfn.vkFreeMemory(device_.device, memory, nullptr);
    return nullptr;
  }
  void* mapping = nullptr;
  if (dfn.vkMapMemory(device_.device, memory, 0, VK_WHOLE_SIZE, 0, &mapping) != VK_SUCCESS) {
    QEL_LOG(g_ui_log, log::kError, "Failed to map {} bytes of Vulkan upload buffer memory", allocation_size_);
    dfn.vkDestroyBuffer(device_.device, buffer, nullptr);
    dfn.vkFreeMemory(device_.device, memory, nullptr);
    return nullptr;
  }
  // From here the page owns the buffer and memory; each earlier failure path had to release them
  // itself.
  return new VulkanPage(device_, buffer, memory, mapping);
}

// The buffer is bound at memory offset 0, so a page offset is also a memory offset. Rounding is
// clamped to the allocation, not to the page size.
void VulkanUploadBufferPool::FlushPageWrites(Page* page, uint64_t offset, uint64_t size) {
  FlushMappedRange(device_, static_cast<VulkanPage*>(page)->memory_, static_cast<uint32_t>(memory_type_), offset,
                   allocation_size_, size);
}

std::optional<VulkanUploadBufferPool::Mapped> VulkanUploadBufferPool::RequestMapped(uint64_t submission_index,
                                                                                    uint64_t size,
                                                                                    uint64_t alignment) {
  uint64_t offset = 0;
  // The cast relies on pages coming from CreatePage, which makes VulkanPage objects.
  auto* page = static_cast<VulkanPage*>(Request(submission_index, size, alignment, offset));
  if (!page) return std::nullopt;
  return Mapped{page->buffer_, offset, size, static_cast<uint8_t*>(page->mapping_) + offset};
}

std::optional<VulkanUploadBufferPool::Mapped> VulkanUploadBufferPool::RequestPartialMapped(uint64_t submission_index,
                                                                                           uint64_t size,
                                                                                           uint64_t alignment) {
  uint64_t offset = 0, granted = 0;
  auto* page = static_cast<VulkanPage*>(RequestPartial(submission_index, size, alignment, offset, granted));
  if (!page) return std::nullopt;
  // Reports the granted size, which can be below the requested one, so the caller must advance by
  // it and ask again for the rest.
  return Mapped{page->buffer_, offset, granted, static_cast<uint8_t*>(page->mapping_) + offset};
}

}  // namespace qel::gpu::vulkan
