#pragma once
// What the Vulkan test rigs share: clean-ups run in reverse order, and one
// command buffer recorded, submitted on the graphics and compute queue and
// waited for.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan::testing {

// Runs the clean-ups in reverse order when it goes away.
class Cleanup {
 public:
  ~Cleanup() {
    for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) (*it)();
  }
  void Add(std::function<void()> step) { steps_.push_back(std::move(step)); }

 private:
  std::vector<std::function<void()>> steps_;
};

// A single-sample color attachment cleared at the start and left ready to be
// copied out.
VkAttachmentDescription ClearedColorAttachmentForReadback(VkFormat format);

// A compute pipeline over sets of one storage buffer each: the set layout,
// a pipeline layout of `layout_set_count` such sets with `push_bytes` of push
// constants, the pipeline, and `set_count` sets from a pool of their own.
// Everything goes with `cleanup`.
struct StorageComputeObjects {
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::vector<VkDescriptorSet> sets;
};
bool MakeStorageCompute(const VulkanLogicalDevice& device, Cleanup& cleanup, std::span<const uint32_t> spirv,
                        uint32_t layout_set_count, uint32_t set_count, uint32_t push_bytes,
                        StorageComputeObjects& out, std::string* error);

// Records commands with `record` into a one-time command buffer, submits it
// on the graphics and compute queue and waits for it.
bool SubmitAndWait(const VulkanLogicalDevice& device, const std::function<void(VkCommandBuffer)>& record,
                   std::string* error);

// Records a barrier over all commands and memory that moves a color image
// (its first level and layer) from one layout to another.
void RecordImageTransition(const VulkanLogicalDevice& device, VkCommandBuffer cb, VkImage image, VkImageLayout from,
                           VkImageLayout to);

}  // namespace qel::gpu::vulkan::testing
