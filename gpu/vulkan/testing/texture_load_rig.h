#pragma once
// Runs the texture load shaders on the device by themselves: guest bytes in a
// storage buffer, one dispatch per storage level and layer, the host layout
// read back.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gpu/vulkan/testing/submit_and_wait.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_texture_cache_load.h"

namespace qel::gpu::vulkan::testing {

struct TextureLoadRun {
  std::vector<uint8_t> scratch;
  TextureLoadPlan plan;
  TextureLoadPlanInputs inputs;
};

// Loads the base and the mips of `key` from `guest` (the base at offset 0,
// the mips at `mips_offset`). With `scale` above 1, `guest` is the scaled
// resolve buffer's bytes and the scaled variant loads them. With `seconds`,
// a second submission then dispatches the whole load `repeat` times and its
// wall time goes to `seconds` (buffers, pipeline, first-use compilation and
// readback stay outside).
std::optional<TextureLoadRun> RunTextureLoad(const VulkanLogicalDevice& device, const TextureKey& key,
                                             uint32_t load_shader, bool block_compressed,
                                             const std::vector<uint8_t>& guest, uint32_t mips_offset,
                                             std::string* error, uint32_t scale = 1, uint32_t repeat = 1,
                                             double* seconds = nullptr);

}  // namespace qel::gpu::vulkan::testing

namespace qel::gpu::vulkan::testing {

// Copies `bytes` between two device-local buffers `repeat` times in one
// submission with vkCmdCopyBuffer, after one untimed copy, and puts that
// submission's wall time in `seconds`: the peer of the loads in benchmarks.
bool RunBufferCopy(const VulkanLogicalDevice& device, VkDeviceSize bytes, uint32_t repeat, double* seconds,
                   std::string* error);

}  // namespace qel::gpu::vulkan::testing
