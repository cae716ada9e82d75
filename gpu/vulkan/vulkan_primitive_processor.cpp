/*
 * Stores index data for draws in two ways: built-in indices in a device-local buffer filled once
 * through a staging copy, and per-frame converted indices in mapped pool memory. Initialize must
 * succeed before the pool exists, so the pool methods do nothing or return null until then. The
 * built-in data goes from CreateBuiltinIndexBuffer to RecordBuiltinIndexUpload to
 * ReleaseBuiltinIndexUpload, linked by builtin_index_upload_submission_. Converted indices are
 * written by the caller after RequestConvertedIndexBuffer returns, and their handles last until
 * EndFrameIndexBuffers.
 */
#include "gpu/vulkan/vulkan_primitive_processor.h"

#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_log.h"
#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan {

VulkanPrimitiveProcessor::VulkanPrimitiveProcessor(const xenos::RegisterFile& register_file,
                                                   const XenosSettings& settings, IPhysicalMemory& memory,
                                                   IPhysicalWriteWatch& write_watch, SharedMemory& shared_memory,
                                                   VulkanCommandProcessor& command_processor)
    : PrimitiveProcessor(register_file, settings, memory, write_watch, shared_memory),
      command_processor_(command_processor) {}

// Shutdown reaches the device through command_processor_, so the command processor must still be
// alive here.
VulkanPrimitiveProcessor::~VulkanPrimitiveProcessor() { Shutdown(true); }

bool VulkanPrimitiveProcessor::Initialize() {
  const VulkanLogicalDevice* device = command_processor_.GetVulkanDevice();
  if (!device) return false;
  const VulkanSettings& settings = command_processor_.GetVulkanSettings();
  // Quad lists, point sprites and rectangle lists are drawn with geometry
  // shaders where the device has them.
  const bool geometry = device->geometryShader;
  // Each setting turns off one geometry shader path on its own: with the feature present and only
  // this one forced, quad_lists is false while the other two stay true.
  const bool quad_lists = geometry && !settings.force_convert_quad_lists_to_triangle_lists.Get();
  const bool point_sprites = geometry && !settings.force_expand_point_sprites_in_vs.Get();
  const bool rectangle_lists = geometry && !settings.force_expand_rectangle_lists_in_vs.Get();
  if (!InitializeCommon(device->fullDrawIndexUint32, false, false, quad_lists, point_sprites, rectangle_lists)) {
    Shutdown(false);
    return false;
  }
  frame_index_buffer_pool_ =
      std::make_unique<VulkanUploadBufferPool>(*device, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, kFrameIndexBufferPageSize);
  return true;
}

// Takes the handles by reference and nulls them, so a second call on the same pair does nothing.
// Without a device it returns early and leaves them as they were.
void VulkanPrimitiveProcessor::DestroyBuffer(VkBuffer& buffer, VkDeviceMemory& memory) {
  const VulkanLogicalDevice* device = command_processor_.GetVulkanDevice();
  if (!device) return;
  const DeviceFunctions& dfn = command_processor_.dfn();
  if (buffer) dfn.vkDestroyBuffer(device->device, buffer, nullptr);
  buffer = VK_NULL_HANDLE;
  if (memory) dfn.vkFreeMemory(device->device, memory, nullptr);
  memory = VK_NULL_HANDLE;
}

// Waits for nothing itself: Vulkan requires that the GPU has finished with these buffers before
// they are destroyed.
void VulkanPrimitiveProcessor::Shutdown(bool from_destructor) {
  frame_index_buffers_.clear();
  frame_index_buffer_pool_.reset();
  DestroyBuffer(builtin_index_upload_buffer_, builtin_index_upload_memory_);
  DestroyBuffer(builtin_index_buffer_, builtin_index_buffer_memory_);
  builtin_index_upload_submission_ = UINT64_MAX;
  if (!from_destructor) ShutdownCommon();
}

// Initialize has already checked that the device is not null, which the dereference below relies
// on. Each failure path releases what was created before it, leaving both buffer pairs null.
bool VulkanPrimitiveProcessor::CreateBuiltinIndexBuffer(uint64_t size_bytes, const BuiltinFill& fill) {
  const VulkanLogicalDevice& device = *command_processor_.GetVulkanDevice();
  const DeviceFunctions& dfn = command_processor_.dfn();
  builtin_index_buffer_size_ = size_bytes;
  // Also a transfer source, so that the indices on the GPU can be read back
  // and checked.
  auto buffer = CreateBufferWithMemory(
      device, size_bytes,
      VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
      MemoryPurpose::kDeviceLocal);
  if (!buffer) {
    QEL_LOG(g_log, log::kError,
            "Vulkan primitive processor: Failed to create the built-in index buffer GPU resource with {} bytes",
            size_bytes);
    return false;
  }
  builtin_index_buffer_ = buffer->object;
  builtin_index_buffer_memory_ = buffer->memory;
  auto upload = CreateBufferWithMemory(device, size_bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, MemoryPurpose::kUpload);
  if (!upload) {
    QEL_LOG(g_log, log::kError,
            "Vulkan primitive processor: Failed to create the built-in index buffer upload resource with {} bytes",
            size_bytes);
    DestroyBuffer(builtin_index_buffer_, builtin_index_buffer_memory_);
    return false;
  }
  builtin_index_upload_buffer_ = upload->object;
  builtin_index_upload_memory_ = upload->memory;
  void* mapping = nullptr;
  if (dfn.vkMapMemory(device.device, builtin_index_upload_memory_, 0, VK_WHOLE_SIZE, 0, &mapping) != VK_SUCCESS) {
    QEL_LOG(g_log, log::kError,
            "Vulkan primitive processor: Failed to map the built-in index buffer upload resource with {} bytes",
            size_bytes);
    DestroyBuffer(builtin_index_upload_buffer_, builtin_index_upload_memory_);
    DestroyBuffer(builtin_index_buffer_, builtin_index_buffer_memory_);
    return false;
  }
  fill(mapping);
  // The flush has to come after fill and before the unmap, as Vulkan only flushes ranges of mapped
  // memory.
  FlushMappedRange(device, builtin_index_upload_memory_, upload->memory_type, 0, upload->allocation_size,
                   VK_WHOLE_SIZE);
  dfn.vkUnmapMemory(device.device, builtin_index_upload_memory_);
  // UINT64_MAX marks the copy as still to be recorded, which RecordBuiltinIndexUpload tests.
  builtin_index_upload_submission_ = UINT64_MAX;
  return true;
}

void VulkanPrimitiveProcessor::RecordBuiltinIndexUpload() {
  if (!builtin_index_upload_buffer_ || builtin_index_upload_submission_ != UINT64_MAX) return;
  // Vulkan does not allow buffer copies inside a render pass.
  command_processor_.EndRenderPass();
  const VkBufferCopy region = {0, 0, builtin_index_buffer_size_};
  command_processor_.command_list().RecordCopyBuffer(builtin_index_upload_buffer_, builtin_index_buffer_, 1, &region);
  // Makes the copied indices visible to index fetches; without it a draw could read the buffer
  // before the copy has landed.
  command_processor_.QueueBufferBarrier(builtin_index_buffer_, 0, VK_WHOLE_SIZE, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                        VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                                        VK_ACCESS_INDEX_READ_BIT);
  // Stops a second recording and tells ReleaseBuiltinIndexUpload how long the staging buffer is
  // needed.
  builtin_index_upload_submission_ = command_processor_.GetCurrentSubmission();
}

void VulkanPrimitiveProcessor::ReleaseBuiltinIndexUpload() {
  // Never while the copy is not recorded: UINT64_MAX is never completed.
  if (builtin_index_upload_buffer_ &&
      command_processor_.GetCompletedSubmission() >= builtin_index_upload_submission_) {
    // A copy recorded in submission 7 keeps the staging buffer until submission 7 completes. The
    // handle is null afterwards, so later calls here and to RecordBuiltinIndexUpload return
    // without effect.
    DestroyBuffer(builtin_index_upload_buffer_, builtin_index_upload_memory_);
  }
}

void VulkanPrimitiveProcessor::ReclaimFrameIndexBuffers() {
  if (frame_index_buffer_pool_) frame_index_buffer_pool_->Reclaim(command_processor_.GetCompletedFrame());
}

// RequestConvertedIndexBuffer returns before its caller has written the indices, so it cannot
// flush them itself; this must run after the writes and before the GPU reads them.
void VulkanPrimitiveProcessor::FlushFrameIndexWrites() {
  if (frame_index_buffer_pool_) frame_index_buffer_pool_->FlushWrites();
}

// Handles are positions in frame_index_buffers_, so one kept past this call would name nothing, or
// a different buffer of the next frame.
void VulkanPrimitiveProcessor::EndFrameIndexBuffers() {
  ClearPerFrameCache();
  frame_index_buffers_.clear();
}

void VulkanPrimitiveProcessor::ClearFrameIndexBufferCache() {
  if (frame_index_buffer_pool_) frame_index_buffer_pool_->ClearCache();
}

// On null, handle_out is left unwritten.
void* VulkanPrimitiveProcessor::RequestConvertedIndexBuffer(bool is_32bit, uint32_t index_count,
                                                            bool coalign_for_simd, uint32_t coalignment_guest_address,
                                                            uint64_t& handle_out) {
  if (!frame_index_buffer_pool_) return nullptr;
  const uint64_t element_size = is_32bit ? 4 : 2;
  // The 64-bit element_size keeps the product from wrapping at 32 bits. For 100 16-bit indices
  // with coalignment this asks for 100 * 2 + 16 = 216 bytes, aligned to 2.
  const auto mapped = frame_index_buffer_pool_->RequestMapped(
      command_processor_.GetCurrentFrame(), index_count * element_size + (coalign_for_simd ? 16 : 0), element_size);
  if (!mapped) return nullptr;
  uint8_t* data = mapped->data;
  VkDeviceSize offset = mapped->offset;
  if (coalign_for_simd) {
    // The 16 extra bytes leave room to give the destination the guest
    // data's position within 16 bytes.
    const int64_t shift = GetSIMDCoalignmentOffset(data, coalignment_guest_address);
    // The pointer and the buffer offset move by the same shift, so the offset bound for the draw
    // still names the bytes the caller writes.
    data += shift;
    offset += VkDeviceSize(shift);
  }
  handle_out = frame_index_buffers_.size();
  // Appending to a deque leaves references to its elements valid, so one obtained from
  // GetFrameIndexBuffer survives later requests in the frame.
  frame_index_buffers_.push_back({mapped->buffer, offset});
  return data;
}

}  // namespace qel::gpu::vulkan
