#pragma once

// Test rig: runs a compute shader (a translated memory-export vertex shader,
// or any module using the same resources) over N invocations with the guest
// memory buffer at set 0 and the constant buffers at set 1, and reads the
// guest memory back.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/vulkan/testing/translated_point_rig.h"
#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu::vulkan::testing {

class TranslatedComputeRig {
 public:
  explicit TranslatedComputeRig(const VulkanLogicalDevice& device) : device_(device) {}

  // The whole guest memory buffer after `invocation_count` invocations (one
  // per workgroup), or nothing with an error message.
  std::optional<std::vector<uint32_t>> Run(VkShaderModule shader, uint32_t invocation_count,
                                           const PointRigConstants& constants, std::string* error);

 private:
  const VulkanLogicalDevice& device_;
};

}  // namespace qel::gpu::vulkan::testing
