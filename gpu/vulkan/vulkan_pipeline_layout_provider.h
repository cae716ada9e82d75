#pragma once

// What the pipeline cache needs of a guest pipeline layout: the layout that
// pipelines are created with. The command processor owns the layouts.

#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu::vulkan {

class IPipelineLayoutProvider {
 public:
  virtual ~IPipelineLayoutProvider() = default;
  virtual VkPipelineLayout GetPipelineLayout() const = 0;
};

}  // namespace qel::gpu::vulkan
