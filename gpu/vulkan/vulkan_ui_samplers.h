#pragma once

// The four fixed samplers that user-interface drawing binds for its
// textures: nearest or linear filtering, repeat or clamp to edge.

#include <array>
#include <memory>

#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {

class VulkanUISamplers {
 public:
  // Bit 1 of the index selects linear filtering, bit 0 clamping.
  enum UISampler : uint32_t {
    kNearestRepeat = 0,
    kNearestClampToEdge = 1,
    kLinearRepeat = 2,
    kLinearClampToEdge = 3,
    kCount = 4,
  };

  // The samplers, or null after logging the one that failed.
  static std::unique_ptr<VulkanUISamplers> Create(const VulkanLogicalDevice& device);
  ~VulkanUISamplers();
  VulkanUISamplers(const VulkanUISamplers&) = delete;
  VulkanUISamplers& operator=(const VulkanUISamplers&) = delete;

  VkSampler Get(UISampler sampler) const { return samplers_[sampler]; }

 private:
  explicit VulkanUISamplers(const VulkanLogicalDevice& device) : device_(device) {}

  const VulkanLogicalDevice& device_;
  std::array<VkSampler, kCount> samplers_ = {};
};

}  // namespace qel::gpu::vulkan
