#pragma once

// Small services over the logical device: buffers and images with their own
// memory of a chosen kind, flushes of non-coherent mapped memory, compute
// pipelines, and dumps of generated SPIR-V.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {

// What memory is for; any other value is refused.
enum class MemoryPurpose : uint8_t {
  kDeviceLocal = 0,
  kUpload = 1,
  kReadback = 2,
};

// The lowest memory type among `allowed` that suits the purpose, or
// UINT32_MAX when none does.
uint32_t ChooseMemoryType(const VulkanLogicalDevice& device, uint32_t allowed, MemoryPurpose purpose);

template <class Handle>
struct ObjectWithMemory {
  Handle object = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint32_t memory_type = 0;
  VkDeviceSize allocation_size = 0;
};

// The object bound at offset 0 to an allocation of exactly its required
// size, dedicated to it when dedicated allocation is available; nothing is
// left behind and nothing is logged on failure.
std::optional<ObjectWithMemory<VkBuffer>> CreateBufferWithMemory(const VulkanLogicalDevice& device, VkDeviceSize size,
                                                                 VkBufferUsageFlags usage, MemoryPurpose purpose);
std::optional<ObjectWithMemory<VkImage>> CreateImageWithMemory(const VulkanLogicalDevice& device,
                                                               const VkImageCreateInfo& info, MemoryPurpose purpose);

// The flushed range of `length` bytes at `offset` (VK_WHOLE_SIZE to the end):
// the offset rounded down and the end rounded up to the atom size, clamped to
// the allocation.
VkMappedMemoryRange MappedRangeToFlush(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize allocation_size,
                                       VkDeviceSize length, VkDeviceSize atom_size);
// Flushes CPU writes of a mapped allocation; nothing for coherent memory or
// an empty range.
void FlushMappedRange(const VulkanLogicalDevice& device, VkDeviceMemory memory, uint32_t memory_type,
                      VkDeviceSize offset, VkDeviceSize allocation_size, VkDeviceSize length);

VkPipeline MakeComputePipeline(const VulkanLogicalDevice& device, VkPipelineLayout layout, VkShaderModule shader,
                               const char* entry_point = "main",
                               const VkSpecializationInfo* specialization = nullptr);
// The temporary shader module is destroyed whatever happens.
VkPipeline MakeComputePipelineFromSpirv(const VulkanLogicalDevice& device, VkPipelineLayout layout,
                                        const uint32_t* code, size_t size_bytes,
                                        const VkSpecializationInfo* specialization = nullptr,
                                        const char* entry_point = "main");

// The fixed state of the presenter's and the overlays' 2D pipelines: no
// depth, one dynamic viewport and scissor, solid fill without culling, one
// sample, one colour attachment writing all components.
struct SimplePipelineState {
  SimplePipelineState();
  SimplePipelineState(const SimplePipelineState&) = delete;
  SimplePipelineState& operator=(const SimplePipelineState&) = delete;
  // Points `info` at the states here (which must outlive the creation call).
  void ApplyTo(VkGraphicsPipelineCreateInfo& info);
  VkPipelineInputAssemblyStateCreateInfo assembly;
  VkPipelineViewportStateCreateInfo viewport;
  VkPipelineRasterizationStateCreateInfo raster;
  VkPipelineMultisampleStateCreateInfo multisample;
  VkPipelineColorBlendAttachmentState blend_attachment;
  VkPipelineColorBlendStateCreateInfo blend;
  VkDynamicState dynamic_states[2];
  VkPipelineDynamicStateCreateInfo dynamic;
};

// A render pass of one single-sampled colour attachment in one subpass,
// from undefined contents to `final_layout`; null on failure.
VkRenderPass CreateSingleColorRenderPass(const VulkanLogicalDevice& device, VkFormat format,
                                         VkAttachmentLoadOp load_op, VkImageLayout final_layout,
                                         std::span<const VkSubpassDependency> dependencies);

// Writes the words as they are to "<name>.vulkan.bin" in `directory`; a
// failed write is logged as a warning and otherwise ignored.
void DumpSpirvBinary(const std::filesystem::path& directory, std::string_view name, std::span<const uint32_t> words);

}  // namespace qel::gpu::vulkan
