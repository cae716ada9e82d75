#include "gpu/vulkan/testing/submit_and_wait.h"

#include "gpu/vulkan/vulkan_util.h"

namespace qel::gpu::vulkan::testing {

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
    auto queue = const_cast<VulkanLogicalDevice&>(device).AcquireQueue(device.queue_family_graphics_compute, 0);
    if (f.vkQueueSubmit(queue.queue, 1, &submit, fence) != VK_SUCCESS) return fail("submit");
  }
  if (f.vkWaitForFences(d, 1, &fence, VK_TRUE, UINT64_MAX) != VK_SUCCESS) return fail("wait");
  return true;
}

}  // namespace qel::gpu::vulkan::testing
