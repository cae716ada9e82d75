#pragma once
// What the Vulkan test rigs share: clean-ups run in reverse order, and one
// command buffer recorded, submitted on the graphics and compute queue and
// waited for.

#include <functional>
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

// Records commands with `record` into a one-time command buffer, submits it
// on the graphics and compute queue and waits for it.
bool SubmitAndWait(const VulkanLogicalDevice& device, const std::function<void(VkCommandBuffer)>& record,
                   std::string* error);

}  // namespace qel::gpu::vulkan::testing
