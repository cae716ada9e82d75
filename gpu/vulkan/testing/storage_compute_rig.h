#pragma once
// Runs one compute shader on the device over storage buffers that the test
// fills: buffer i is binding 0 of descriptor set i. Used to check the render
// target shaders against references computed on the CPU.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan::testing {

struct StorageBufferContents {
  // In and out.
  std::vector<uint32_t> words;
  // The bound range in bytes; 0 binds the whole buffer.
  uint32_t bound_bytes = 0;
};

// Dispatches (groups_x, groups_y, 1) once with `push` as the push constants
// and reads every buffer back. False with `error` set on a Vulkan failure.
bool RunStorageCompute(const VulkanLogicalDevice& device, std::span<const uint32_t> spirv,
                       std::vector<StorageBufferContents>& buffers, std::span<const uint32_t> push, uint32_t groups_x,
                       uint32_t groups_y, std::string* error);

}  // namespace qel::gpu::vulkan::testing
