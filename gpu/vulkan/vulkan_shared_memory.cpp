/*
 * Keeps a GPU buffer that mirrors guest physical memory and copies guest pages into it on request.
 * Initialize prefers a sparse buffer, whose memory is bound block by block as it is needed, and
 * falls back to one fully allocated buffer. Uploads copy guest bytes into mapped pool buffers,
 * then record buffer copies behind a barrier. TransitionUsage remembers the last usage and written
 * range, so it must be called before each new kind of access for the barriers to be right.
 */
#include "gpu/vulkan/vulkan_shared_memory.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

namespace {

constexpr uint32_t kBufferSizeMB = SharedMemory::kBufferSize >> 20;
constexpr VkBufferUsageFlags kBufferUsage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;

}  // namespace

VulkanSharedMemory::VulkanSharedMemory(VulkanCommandProcessor& command_processor, IPhysicalMemory& memory,
                                       IPhysicalWriteWatch& write_watch, VkPipelineStageFlags guest_shader_stages)
    : SharedMemory(memory, write_watch),
      command_processor_(command_processor),
      guest_shader_stages_(guest_shader_stages) {}

VulkanSharedMemory::~VulkanSharedMemory() { Shutdown(true); }

// Translates a usage into the pipeline stages and access types of a barrier. TransitionUsage calls
// it for both sides, so one mapping serves as source and as destination.
void VulkanSharedMemory::GetUsageMasks(SharedMemoryUsage usage, VkPipelineStageFlags guest_shader_stages,
                                       VkPipelineStageFlags& stages, VkAccessFlags& access) {
  switch (usage) {
    case SharedMemoryUsage::kShaderAndTransferRead:
      stages = guest_shader_stages | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
               VK_PIPELINE_STAGE_TRANSFER_BIT;
      access = VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
      return;
    case SharedMemoryUsage::kDrawReadWrite:
      stages = guest_shader_stages | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
      access = VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
      return;
    case SharedMemoryUsage::kComputeShaderAccess:
      stages = VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
      access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
      return;
    case SharedMemoryUsage::kUploadDestination:
      stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
      access = VK_ACCESS_TRANSFER_WRITE_BIT;
      return;
  }
  // Usages without a case above get read-only access for index fetch and the guest shader stages.
  stages = guest_shader_stages | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
  access = VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_SHADER_READ_BIT;
}

bool VulkanSharedMemory::Initialize() {
  InitializeCommon();
  device_ = command_processor_.GetVulkanDevice();
  // InitializeCommon has already run, so even this early exit has to undo it.
  if (!device_) {
    ShutdownCommon();
    return false;
  }
  const DeviceFunctions& dfn = command_processor_.dfn();
  const VkDevice device = device_->device;

  auto buffer_info = MakeStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  buffer_info.flags = VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT;
  buffer_info.size = kBufferSize;
  buffer_info.usage = kBufferUsage;
  buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;

  // Residency allows parts of the buffer to stay without memory, so this path allocates none;
  // AllocateSparseHostGPUMemoryRange adds it later. Each failure below leaves buffer_ null, which
  // selects the fallback.
  if (command_processor_.GetVulkanSettings().sparse_shared_memory.Get() && device_->sparseResidencyBuffer) {
    if (dfn.vkCreateBuffer(device, &buffer_info, nullptr, &buffer_) != VK_SUCCESS) {
      buffer_ = VK_NULL_HANDLE;
      QEL_LOG(g_log, log::kError, "Shared memory: Failed to create the {} MB Vulkan sparse buffer", kBufferSizeMB);
    } else {
      VkMemoryRequirements requirements;
      dfn.vkGetBufferMemoryRequirements(device, buffer_, &requirements);
      const uint32_t candidates = requirements.memoryTypeBits & device_->memory_types_device_local;
      if (!candidates) {
        QEL_LOG(g_log, log::kError, "Shared memory: Failed to get a device-local Vulkan memory type for the sparse buffer");
        dfn.vkDestroyBuffer(device, buffer_, nullptr);
        buffer_ = VK_NULL_HANDLE;
      } else {
        // Takes the lowest suitable type index. With allowed types 0b1110 and device-local types
        // 0b0011, candidates is 0b0010 and the index is 1.
        memory_type_ = uint32_t(std::countr_zero(candidates));
        // Alignments are powers of two, so counting trailing zeros gives the logarithm: 65536
        // becomes 16. The max guards against zero, for which the count would be 64.
        const uint32_t alignment_log2 = uint32_t(std::countr_zero(std::max<VkDeviceSize>(requirements.alignment, 1)));
        if (alignment_log2 > 28) {
          dfn.vkDestroyBuffer(device, buffer_, nullptr);
          buffer_ = VK_NULL_HANDLE;
        } else {
          // The granularity may not be finer than the alignment the driver requires, hence the
          // larger of the two values.
          InitializeSparseHostGPUMemory(std::max(alignment_log2, kHostGPUMemoryOptimalSparseAllocationLog2));
        }
      }
    }
  }

  // Reached with a null buffer when sparse use is disabled, unsupported or has failed.
  if (!buffer_) {
    const auto fail = [&] {
      upload_pool_.reset();
      ReleaseBuffer();
      ShutdownCommon();
      return false;
    };
    QEL_LOG(g_log, log::kInfo,
            "Vulkan sparse binding is not used for shared memory emulation. Video memory usage may increase "
            "significantly because a full {} MB buffer will be created",
            kBufferSizeMB);
    // vkBindBufferMemory does not accept a buffer created with sparse flags, so both must be
    // cleared before the info is reused.
    buffer_info.flags &= ~VkBufferCreateFlags(VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT);
    if (dfn.vkCreateBuffer(device, &buffer_info, nullptr, &buffer_) != VK_SUCCESS) {
      buffer_ = VK_NULL_HANDLE;
      QEL_LOG(g_log, log::kError, "Shared memory: Failed to create the {} MB Vulkan buffer", kBufferSizeMB);
      return fail();
    }
    VkMemoryRequirements requirements;
    dfn.vkGetBufferMemoryRequirements(device, buffer_, &requirements);
    const uint32_t candidates = requirements.memoryTypeBits & device_->memory_types_device_local;
    if (!candidates) {
      QEL_LOG(g_log, log::kError, "Shared memory: Failed to get a device-local Vulkan memory type for the buffer");
      return fail();
    }
    memory_type_ = uint32_t(std::countr_zero(candidates));
    auto allocate = MakeStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = memory_type_;
    auto dedicated = MakeStruct<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
    dedicated.buffer = buffer_;
    // The dedicated allocation structure may only be chained when the extension is present or the
    // device has Vulkan 1.1, where it became core.
    if (device_->ext_VK_KHR_dedicated_allocation || device_->apiVersion >= kApiVersion1_1) {
      allocate.pNext = &dedicated;
    }
    VkDeviceMemory memory;
    if (dfn.vkAllocateMemory(device, &allocate, nullptr, &memory) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Shared memory: Failed to allocate {} MB of memory for the Vulkan buffer",
              kBufferSizeMB);
      return fail();
    }
    // Stored before binding, so that a failed bind still frees the memory through ReleaseBuffer.
    allocations_.push_back(memory);
    if (dfn.vkBindBufferMemory(device, buffer_, memory, 0) != VK_SUCCESS) {
      QEL_LOG(g_log, log::kError, "Shared memory: Failed to bind memory to the Vulkan buffer");
      return fail();
    }
  }

  // With this usage and an empty written range, a first upload needs no barrier, while a first use
  // of another kind gets one for the whole buffer.
  last_usage_ = SharedMemoryUsage::kUploadDestination;
  last_written_start_ = 0;
  last_written_length_ = 0;
  const uint64_t page_size = uint64_t{1} << GetPageSizeLog2();
  // Rounds the pool's page size up to a multiple of the shared memory page size, so that whole
  // pages fit. For example, 10000 bytes with 4096-byte pages gives 14095 / 4096 = 3 pages, or
  // 12288 bytes.
  upload_pool_ = std::make_unique<VulkanUploadBufferPool>(
      *device_, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
      (GraphicsUploadBufferPool::kDefaultPageSize + page_size - 1) / page_size * page_size);
  return true;
}

// Also serves as cleanup after a partial Initialize, so it accepts a missing device or buffer. The
// GPU must have finished with the buffer before this is called, as Vulkan requires for
// destruction.
void VulkanSharedMemory::ReleaseBuffer() {
  if (!device_) return;
  const DeviceFunctions& dfn = command_processor_.dfn();
  if (buffer_) dfn.vkDestroyBuffer(device_->device, buffer_, nullptr);
  buffer_ = VK_NULL_HANDLE;
  for (VkDeviceMemory memory : allocations_) dfn.vkFreeMemory(device_->device, memory, nullptr);
  allocations_.clear();
}

// device_ is cleared only after the pool and the buffer are gone, because ReleaseBuffer needs it.
// Repeating the call finds no device and releases nothing twice here.
void VulkanSharedMemory::Shutdown(bool from_destructor) {
  upload_pool_.reset();
  ReleaseBuffer();
  device_ = nullptr;
  if (!from_destructor) ShutdownCommon();
}

void VulkanSharedMemory::TransitionUsage(SharedMemoryUsage usage, uint32_t written_start, uint32_t written_length) {
  // Repeating a usage after which nothing was written needs no barrier, so consecutive reads cost
  // nothing.
  if (usage != last_usage_ || last_written_length_) {
    VkPipelineStageFlags source_stages, destination_stages;
    VkAccessFlags source_access, destination_access;
    GetUsageMasks(last_usage_, guest_shader_stages_, source_stages, source_access);
    GetUsageMasks(usage, guest_shader_stages_, destination_stages, destination_access);
    VkDeviceSize offset = 0, size = VK_WHOLE_SIZE;
    if (usage == last_usage_) {
      // Within one usage only what the previous user wrote is synchronized.
      offset = last_written_start_;
      size = last_written_length_;
    } else {
      last_usage_ = usage;
    }
    command_processor_.QueueBufferBarrier(buffer_, offset, size, source_stages, destination_stages, source_access,
                                          destination_access, VK_QUEUE_FAMILY_IGNORED, VK_QUEUE_FAMILY_IGNORED, false);
  }
  // The new range is stored after the barrier because it describes writes still to come, which the
  // next transition must synchronize. Clamping the start first keeps the subtraction from
  // wrapping; a start 16 bytes before the end with length 64 leaves a length of 16.
  last_written_start_ = std::min(written_start, kBufferSize);
  last_written_length_ = std::min(written_length, kBufferSize - last_written_start_);
}

// Lets the pool reuse pages whose submission has completed. UploadPageRanges tags its requests
// with the current submission number for this purpose.
void VulkanSharedMemory::ReclaimUploadPages() {
  if (upload_pool_) upload_pool_->Reclaim(command_processor_.GetCompletedSubmission());
}

void VulkanSharedMemory::FlushUploadWrites() {
  if (upload_pool_) upload_pool_->FlushWrites();
}

// Backs a run of blocks with a single allocation that lives until ReleaseBuffer. An empty run
// succeeds without doing anything, and a failed allocation queues no bind.
bool VulkanSharedMemory::AllocateSparseHostGPUMemoryRange(uint32_t first_block, uint32_t block_count) {
  if (!block_count) return true;
  if (!device_) return false;
  const uint32_t granularity_log2 = GetHostGPUMemorySparseGranularityLog2();
  auto allocate = MakeStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  // Widened to 64 bits before the shift so that large runs do not overflow. With a granularity of
  // 2^24, two blocks starting at block 3 take 32 MiB at offset 48 MiB.
  allocate.allocationSize = VkDeviceSize{block_count} << granularity_log2;
  allocate.memoryTypeIndex = memory_type_;
  VkDeviceMemory memory;
  if (command_processor_.dfn().vkAllocateMemory(device_->device, &allocate, nullptr, &memory) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError, "Shared memory failed to allocate sparse buffer memory");
    return false;
  }
  allocations_.push_back(memory);
  VkSparseMemoryBind bind = {};
  bind.resourceOffset = VkDeviceSize{first_block} << granularity_log2;
  bind.size = allocate.allocationSize;
  bind.memory = memory;
  VkPipelineStageFlags wait_stages = kSparseBindWaitStages;
  // Vulkan permits this stage bit only when the tessellation feature is enabled.
  if (device_->tessellationShader) wait_stages |= VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT;
  command_processor_.QueueSparseBufferBinds(buffer_, 1, &bind, wait_stages);
  return true;
}

// Copies the given guest pages into the buffer, in as many pieces as the pool demands. The ranges
// must be in ascending order, because the written span is taken from the first and last one. With
// 4096-byte pages, ranges {2, 1} and {7, 3} give start 8192 and length (7 + 3 - 2) * 4096 = 32768,
// gap included.
bool VulkanSharedMemory::UploadPageRanges(const std::vector<PageRange>& page_ranges) {
  if (page_ranges.empty()) return true;
  if (!upload_pool_) return false;
  const uint32_t page_log2 = GetPageSizeLog2();
  const PageRange& first = page_ranges.front();
  const PageRange& last = page_ranges.back();
  // The span of all ranges, clamped as every written range is.
  TransitionUsage(SharedMemoryUsage::kUploadDestination, first.first_page << page_log2,
                  (last.first_page + last.page_count - first.first_page) << page_log2);
  // The queued barrier must be in the command list before the copies that depend on it.
  command_processor_.FlushBarriers(true);
  const uint64_t submission = command_processor_.GetCurrentSubmission();
  copy_regions_.clear();
  VkBuffer regions_source = VK_NULL_HANDLE;
  RecordedCommandList& commands = command_processor_.command_list();
  const auto record = [&] {
    if (copy_regions_.empty()) return;
    commands.RecordCopyBuffer(regions_source, buffer_, uint32_t(copy_regions_.size()), copy_regions_.data());
    copy_regions_.clear();
  };
  bool uploaded = true;
  for (const PageRange& range : page_ranges) {
    uint32_t page = range.first_page;
    uint32_t count = range.page_count;
    while (count && uploaded) {
      // The pool may return less than requested, so the loop advances by what it got. If 5 pages
      // are wanted and 3 fit, the next pass asks for the remaining 2.
      const auto mapped = upload_pool_->RequestPartialMapped(submission, uint64_t{count} << page_log2,
                                                             uint64_t{1} << page_log2);
      if (!mapped) {
        QEL_LOG(g_log, log::kError, "Shared memory: Failed to get a Vulkan upload buffer");
        uploaded = false;
        break;
      }
      const uint32_t address = page << page_log2;
      const uint32_t size = uint32_t(mapped->size);
      const auto source = GetMemory().GetReadView({address & 0x1FFFFFFF, size});
      if (!source || !*source) {
        uploaded = false;
        break;
      }
      // Valid only once the guest bytes can be read: a piece whose range
      // cannot be translated stays invalid and is asked for again. Marked
      // before the copy, so that a CPU write during it invalidates again.
      MarkRangeValid(address, size, false);
      std::memcpy(mapped->data, *source, size);
      // One copy command has one source buffer, so the collected regions are recorded before the
      // source changes. On the first pass the list is empty and nothing is recorded.
      if (mapped->buffer != regions_source) record();
      regions_source = mapped->buffer;
      copy_regions_.push_back({mapped->offset, VkDeviceSize{address}, size});
      page += size >> page_log2;
      count -= size >> page_log2;
    }
    if (!uploaded) break;
  }
  // Runs after a failure too: earlier pieces are already marked valid, and without their copies
  // the buffer would hold stale data for them.
  record();
  return uploaded;
}

}  // namespace qel::gpu::vulkan
