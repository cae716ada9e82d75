/*
 * Holds the Vulkan steps that the test rigs have in common: building a storage-buffer compute
 * pipeline with its descriptor sets, submitting a command buffer synchronously, and describing or
 * moving images for readback. A rig typically builds its objects first, fills the descriptor sets,
 * and then passes a recording callback to the submit function. Objects made for the caller are
 * released by the caller's `Cleanup`, whereas the command pool and fence live only for one
 * submission. Failures are reported as a short text naming the step.
 */
#include "gpu/vulkan/testing/submit_and_wait.h"

#include <algorithm>

#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan::testing {

// The old contents are cleared anyway, so the initial layout can be undefined, which lets the
// image arrive in any layout. The render pass itself moves the image to the transfer source
// layout, so a copy needs no separate layout transition.
VkAttachmentDescription ClearedColorAttachmentForReadback(VkFormat format) {
  VkAttachmentDescription attachment{};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachment.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  return attachment;
}

// Calls `record` exactly once, between begin and end, so the callback must record commands only
// and neither begin nor end the buffer. It isn't called if the pool, fence or command buffer can't
// be made. On success the device has finished the work, and the caller may read results or destroy
// what the commands used.
bool SubmitAndWait(const VulkanLogicalDevice& device, const std::function<void(VkCommandBuffer)>& record,
                   std::string* error) {
  const DeviceFunctions& f = device.functions;
  VkDevice d = device.device;
  Cleanup cleanup;
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  VkCommandPool command_pool = VK_NULL_HANDLE;
  auto command_pool_info = MakeStruct<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  command_pool_info.queueFamilyIndex = device.queue_family_graphics_compute;
  if (f.vkCreateCommandPool(d, &command_pool_info, nullptr, &command_pool) != VK_SUCCESS) return fail("cmd pool");
  cleanup.Add([&] { f.vkDestroyCommandPool(d, command_pool, nullptr); });
  VkFence fence = VK_NULL_HANDLE;
  auto fence_info = MakeStruct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  if (f.vkCreateFence(d, &fence_info, nullptr, &fence) != VK_SUCCESS) return fail("fence");
  cleanup.Add([&] { f.vkDestroyFence(d, fence, nullptr); });
  VkCommandBuffer cmd;
  auto cmd_alloc = MakeStruct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  cmd_alloc.commandPool = command_pool;
  cmd_alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  cmd_alloc.commandBufferCount = 1;
  if (f.vkAllocateCommandBuffers(d, &cmd_alloc, &cmd) != VK_SUCCESS) return fail("cmd");
  auto begin = MakeStruct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  f.vkBeginCommandBuffer(cmd, &begin);
  record(cmd);
  f.vkEndCommandBuffer(cmd);
  auto submit = MakeStruct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  {
    // The inner scope destroys the acquired queue object before the wait, so it isn't held while
    // the device works. The cast is there because the device arrives as const and the queue is
    // acquired through a non-const reference.
    auto queue = const_cast<VulkanLogicalDevice&>(device).AcquireQueue(device.queue_family_graphics_compute, 0);
    if (f.vkQueueSubmit(queue.queue, 1, &submit, fence) != VK_SUCCESS) return fail("submit");
  }
  // The timeout is the largest possible, so work that never finishes blocks the test here instead
  // of failing it.
  if (f.vkWaitForFences(d, 1, &fence, VK_TRUE, UINT64_MAX) != VK_SUCCESS) return fail("wait");
  return true;
}

// Each object is registered with `cleanup` as soon as it exists, so a failure halfway leaves the
// earlier ones to be released by the caller. The descriptor sets come back unwritten; the caller
// must point them at buffers before binding them.
bool MakeStorageCompute(const VulkanLogicalDevice& device, Cleanup& cleanup, std::span<const uint32_t> spirv,
                        uint32_t layout_set_count, uint32_t set_count, uint32_t push_bytes,
                        StorageComputeObjects& out, std::string* error) {
  const DeviceFunctions& f = device.functions;
  VkDevice d = device.device;
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
  auto set_info = MakeStruct<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  set_info.bindingCount = 1;
  set_info.pBindings = &binding;
  if (f.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &out.set_layout) != VK_SUCCESS) return fail("set layout");
  // The handle is copied because `out` may be gone when the step runs: both rigs declare it after
  // their `Cleanup`, so it is destroyed first. The function table is captured by reference, so the
  // device must outlive `cleanup`.
  cleanup.Add([&f, d, layout = out.set_layout] { f.vkDestroyDescriptorSetLayout(d, layout, nullptr); });
  // One array serves both the pipeline layout and the set allocation, so it needs the larger
  // count. With 2 layout sets and 3 allocated sets it has 3 entries; the pipeline layout reads the
  // first 2 and the allocation reads all 3.
  const std::vector<VkDescriptorSetLayout> set_layouts(std::max(layout_set_count, set_count), out.set_layout);
  VkPushConstantRange push_range{VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes};
  auto layout_info = MakeStruct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  layout_info.setLayoutCount = layout_set_count;
  layout_info.pSetLayouts = set_layouts.data();
  // Vulkan forbids a push constant range of size zero, so with no push bytes the range is left out
  // by its count.
  layout_info.pushConstantRangeCount = push_bytes ? 1 : 0;
  layout_info.pPushConstantRanges = &push_range;
  if (f.vkCreatePipelineLayout(d, &layout_info, nullptr, &out.pipeline_layout) != VK_SUCCESS) return fail("layout");
  cleanup.Add([&f, d, layout = out.pipeline_layout] { f.vkDestroyPipelineLayout(d, layout, nullptr); });
  out.pipeline = MakeComputePipelineFromSpirv(device, out.pipeline_layout, spirv.data(), spirv.size_bytes());
  if (!out.pipeline) return fail("pipeline");
  cleanup.Add([&f, d, pipeline = out.pipeline] { f.vkDestroyPipeline(d, pipeline, nullptr); });
  VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, set_count};
  auto pool_info = MakeStruct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  pool_info.maxSets = set_count;
  pool_info.poolSizeCount = 1;
  pool_info.pPoolSizes = &pool_size;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  if (f.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool) != VK_SUCCESS) return fail("pool");
  // Destroying the pool also frees the sets allocated from it, which is why they have no step of
  // their own.
  cleanup.Add([&f, d, pool] { f.vkDestroyDescriptorPool(d, pool, nullptr); });
  out.sets.resize(set_count);
  auto alloc = MakeStruct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  alloc.descriptorPool = pool;
  alloc.descriptorSetCount = set_count;
  alloc.pSetLayouts = set_layouts.data();
  if (f.vkAllocateDescriptorSets(d, &alloc, out.sets.data()) != VK_SUCCESS) return fail("sets");
  return true;
}

// `from` must be the image's current layout, or undefined when its contents may be lost. The
// barrier waits for all earlier commands and blocks all later ones, which is slow but spares the
// caller from naming stages.
void RecordImageTransition(const VulkanLogicalDevice& device, VkCommandBuffer cb, VkImage image, VkImageLayout from,
                           VkImageLayout to) {
  auto barrier = MakeStruct<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  // Only earlier writes have to be made available; earlier reads need nothing beyond the execution
  // dependency.
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  // Ignoring the queue families means no ownership transfer, so the image stays with the family
  // that already owns it.
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  device.functions.vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                                        0, nullptr, 0, nullptr, 1, &barrier);
}

}  // namespace qel::gpu::vulkan::testing
