/*
 * Creates Vulkan objects through the device's function table and hands the raw handles to the
 * caller, who must destroy them. Buffers and images share one path: create the object, query its
 * requirements, choose a memory type, allocate, bind, and undo the earlier steps if a later one
 * fails. The flush helpers widen a written range to what Vulkan accepts for non-coherent memory.
 * The rest builds compute pipelines, the fixed state of simple graphics pipelines and
 * single-attachment render passes, and writes shader words to disk.
 */
#include "gpu/vulkan/vulkan_util.h"

#include <bit>
#include <string>

#include "gpu/core/error_string.h"
#include "gpu/vulkan/vulkan_log.h"
#include "runtime/base/platform.h"

namespace qel::gpu::vulkan {
namespace {

// Turns a mask of memory types into an index: binary 1100 gives 2. Zero is handled apart because
// countr_zero would return 32, which is not the "none" value callers test for.
uint32_t Lowest(uint32_t bits) { return bits ? static_cast<uint32_t>(std::countr_zero(bits)) : UINT32_MAX; }

// Allocates and binds memory for an object whose requirements are known;
// destroys the object on failure.
template <class Handle, class Bind, class Destroy>
std::optional<ObjectWithMemory<Handle>> AllocateAndBind(const VulkanLogicalDevice& device, Handle object,
                                                        const VkMemoryRequirements& requirements,
                                                        MemoryPurpose purpose, bool is_buffer, Bind&& bind,
                                                        Destroy&& destroy) {
  const DeviceFunctions& dfn = device.functions;
  const uint32_t type = ChooseMemoryType(device, requirements.memoryTypeBits, purpose);
  // Nothing has been allocated yet, so the object is all there is to undo.
  if (type == UINT32_MAX) {
    destroy(object);
    return std::nullopt;
  }
  auto allocate = MakeStruct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = type;
  auto dedicated = MakeStruct<VkMemoryDedicatedAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_DEDICATED_ALLOCATE_INFO);
  if (device.ext_VK_KHR_dedicated_allocation) {
    // Both branches are compiled for buffer and image handles alike, hence the casts. The flag
    // must match the real handle type, since nothing else checks it.
    if (is_buffer) {
      dedicated.buffer = reinterpret_cast<VkBuffer>(object);
    } else {
      dedicated.image = reinterpret_cast<VkImage>(object);
    }
    allocate.pNext = &dedicated;
  }
  ObjectWithMemory<Handle> out;
  out.object = object;
  out.memory_type = type;
  out.allocation_size = requirements.size;
  if (dfn.vkAllocateMemory(device.device, &allocate, nullptr, &out.memory) != VK_SUCCESS) {
    destroy(object);
    return std::nullopt;
  }
  if (bind(object, out.memory) != VK_SUCCESS) {
    // The object goes before the memory that was meant to back it, the same order as in normal
    // teardown.
    destroy(object);
    dfn.vkFreeMemory(device.device, out.memory, nullptr);
    return std::nullopt;
  }
  return out;
}

}  // namespace

// Bit n of each mask stands for memory type n. With allowed 1110, host-visible 1100 and
// host-cached 0100 in binary, upload keeps 1000 and picks type 3, while readback keeps 0100 and
// picks type 2.
uint32_t ChooseMemoryType(const VulkanLogicalDevice& device, uint32_t allowed, MemoryPurpose purpose) {
  const uint32_t host_visible = allowed & device.memory_types_host_visible;
  switch (purpose) {
    case MemoryPurpose::kDeviceLocal: {
      const uint32_t local = Lowest(allowed & device.memory_types_device_local);
      // Device-local is only a preference, so any allowed type will do as a fallback. Upload and
      // readback never leave the host-visible types, because their memory has to be mapped.
      return local != UINT32_MAX ? local : Lowest(allowed);
    }
    case MemoryPurpose::kUpload: {
      // Uploads are written by the CPU and not read back, so they gain little from caching; cached
      // types are the second choice.
      const uint32_t uncached = Lowest(host_visible & ~device.memory_types_host_cached);
      return uncached != UINT32_MAX ? uncached : Lowest(host_visible);
    }
    case MemoryPurpose::kReadback: {
      // CPU reads from uncached memory are slow, so the preference is the reverse of upload's.
      const uint32_t cached = Lowest(host_visible & device.memory_types_host_cached);
      return cached != UINT32_MAX ? cached : Lowest(host_visible);
    }
  }
  // Reached only by a value outside the enumeration, which callers then treat as having no
  // suitable type.
  return UINT32_MAX;
}

std::optional<ObjectWithMemory<VkBuffer>> CreateBufferWithMemory(const VulkanLogicalDevice& device, VkDeviceSize size,
                                                                 VkBufferUsageFlags usage, MemoryPurpose purpose) {
  const DeviceFunctions& dfn = device.functions;
  auto info = MakeStruct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  info.size = size;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buffer = VK_NULL_HANDLE;
  if (dfn.vkCreateBuffer(device.device, &info, nullptr, &buffer) != VK_SUCCESS) return std::nullopt;
  VkMemoryRequirements requirements = {};
  dfn.vkGetBufferMemoryRequirements(device.device, buffer, &requirements);
  // The lambdas run before this function returns, so capturing locals by reference is fine.
  // ObjectWithMemory has no destructor: the caller must release both handles.
  return AllocateAndBind(
      device, buffer, requirements, purpose, true,
      [&](VkBuffer b, VkDeviceMemory m) { return dfn.vkBindBufferMemory(device.device, b, m, 0); },
      [&](VkBuffer b) { dfn.vkDestroyBuffer(device.device, b, nullptr); });
}

std::optional<ObjectWithMemory<VkImage>> CreateImageWithMemory(const VulkanLogicalDevice& device,
                                                               const VkImageCreateInfo& info, MemoryPurpose purpose) {
  const DeviceFunctions& dfn = device.functions;
  VkImage image = VK_NULL_HANDLE;
  if (dfn.vkCreateImage(device.device, &info, nullptr, &image) != VK_SUCCESS) return std::nullopt;
  VkMemoryRequirements requirements = {};
  dfn.vkGetImageMemoryRequirements(device.device, image, &requirements);
  return AllocateAndBind(
      device, image, requirements, purpose, false,
      [&](VkImage i, VkDeviceMemory m) { return dfn.vkBindImageMemory(device.device, i, m, 0); },
      [&](VkImage i) { dfn.vkDestroyImage(device.device, i, nullptr); });
}

// With atom 64, offset 100 and length 50, the start drops to 64 and the end rises from 150 to 192,
// giving 128 bytes. In a 1000-byte allocation, offset 960 and length 30 would end at 1024 but are
// cut to 1000, giving 40; Vulkan accepts an unaligned size that ends exactly at the allocation's
// end.
VkMappedMemoryRange MappedRangeToFlush(VkDeviceMemory memory, VkDeviceSize offset, VkDeviceSize allocation_size,
                                       VkDeviceSize length, VkDeviceSize atom_size) {
  atom_size = std::max<VkDeviceSize>(atom_size, 1);
  auto range = MakeStruct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
  range.memory = memory;
  range.offset = offset / atom_size * atom_size;
  // VK_WHOLE_SIZE is the largest 64-bit value, so adding the offset to it below would wrap round.
  if (length == VK_WHOLE_SIZE) {
    range.size = VK_WHOLE_SIZE;
  } else {
    const VkDeviceSize end = (offset + length + atom_size - 1) / atom_size * atom_size;
    // The offset must lie inside the allocation, or this unsigned subtraction wraps to a huge
    // size.
    range.size = std::min(allocation_size, end) - range.offset;
  }
  return range;
}

void FlushMappedRange(const VulkanLogicalDevice& device, VkDeviceMemory memory, uint32_t memory_type,
                      VkDeviceSize offset, VkDeviceSize allocation_size, VkDeviceSize length) {
  // An empty range at an aligned offset would come out with size 0, which Vulkan forbids. The
  // shift needs a real type index, below 32.
  if (!length || (device.memory_types_host_coherent & (1u << memory_type))) return;
  const VkMappedMemoryRange range =
      MappedRangeToFlush(memory, offset, allocation_size, length, device.nonCoherentAtomSize);
  device.functions.vkFlushMappedMemoryRanges(device.device, 1, &range);
}

// The shader module stays the caller's and may be destroyed once this returns. No pipeline cache
// is used, so each call passes the full cost of compilation to the driver.
VkPipeline MakeComputePipeline(const VulkanLogicalDevice& device, VkPipelineLayout layout, VkShaderModule shader,
                               const char* entry_point, const VkSpecializationInfo* specialization) {
  auto info = MakeStruct<VkComputePipelineCreateInfo>(VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO);
  info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  info.stage.module = shader;
  info.stage.pName = entry_point;
  info.stage.pSpecializationInfo = specialization;
  info.layout = layout;
  info.basePipelineIndex = -1;
  VkPipeline pipeline = VK_NULL_HANDLE;
  if (device.functions.vkCreateComputePipelines(device.device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) !=
      VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return pipeline;
}

VkPipeline MakeComputePipelineFromSpirv(const VulkanLogicalDevice& device, VkPipelineLayout layout,
                                        const uint32_t* code, size_t size_bytes,
                                        const VkSpecializationInfo* specialization, const char* entry_point) {
  auto info = MakeStruct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
  // Vulkan takes this size in bytes although the code pointer is to 32-bit words; it must be a
  // multiple of 4.
  info.codeSize = size_bytes;
  info.pCode = code;
  VkShaderModule module = VK_NULL_HANDLE;
  if (device.functions.vkCreateShaderModule(device.device, &info, nullptr, &module) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  const VkPipeline pipeline = MakeComputePipeline(device, layout, module, entry_point, specialization);
  // A finished pipeline no longer needs its module, and a failed one has no use for it, so it is
  // released before the result is looked at.
  device.functions.vkDestroyShaderModule(device.device, module, nullptr);
  return pipeline;
}

void DumpSpirvBinary(const std::filesystem::path& directory, std::string_view name, std::span<const uint32_t> words) {
  const std::filesystem::path path = directory / (std::string(name) + ".vulkan.bin");
  // The words are viewed as bytes without swapping, so the file has the host's byte order.
  if (Expected<> written = platform::WriteHostFile(path, std::as_bytes(words)); !written) {
    QEL_LOG(g_log, log::kWarning, "write failed: {}", ErrorToString(written.error()));
  }
}

SimplePipelineState::SimplePipelineState()
    : assembly(MakeStruct<VkPipelineInputAssemblyStateCreateInfo>(
          VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO)),
      viewport(MakeStruct<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO)),
      raster(MakeStruct<VkPipelineRasterizationStateCreateInfo>(
          VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO)),
      multisample(MakeStruct<VkPipelineMultisampleStateCreateInfo>(
          VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO)),
      blend_attachment(),
      blend(MakeStruct<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO)),
      dynamic_states{VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR},
      dynamic(MakeStruct<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO)) {
  // Only the counts are given, because the viewport and scissor are dynamic: they must be set in
  // the command buffer before drawing.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;
  raster.polygonMode = VK_POLYGON_MODE_FILL;
  raster.cullMode = VK_CULL_MODE_NONE;
  raster.lineWidth = 1.0f;
  multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // The attachment state starts zeroed, which leaves blending off but would also mask out every
  // component, so the write mask has to be set.
  blend_attachment.colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  blend.attachmentCount = 1;
  // This pointer and pDynamicStates below refer to members of this same object. A copy would still
  // point into the original, which is why copying is deleted.
  blend.pAttachments = &blend_attachment;
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;
}

// Stores pointers, not copies, so fields changed after this call still count until the pipeline is
// created. Shader stages, vertex input, layout and render pass are left for the caller to fill in.
void SimplePipelineState::ApplyTo(VkGraphicsPipelineCreateInfo& info) {
  info.pInputAssemblyState = &assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &raster;
  info.pMultisampleState = &multisample;
  info.pColorBlendState = &blend;
  info.pDynamicState = &dynamic;
}

VkRenderPass CreateSingleColorRenderPass(const VulkanLogicalDevice& device, VkFormat format,
                                         VkAttachmentLoadOp load_op, VkImageLayout final_layout,
                                         std::span<const VkSubpassDependency> dependencies) {
  VkAttachmentDescription attachment = {};
  attachment.format = format;
  attachment.samples = VK_SAMPLE_COUNT_1_BIT;
  attachment.loadOp = load_op;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // Starting from UNDEFINED lets the driver discard the old pixels, so even a load operation of
  // LOAD can't be relied on to keep them.
  attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  attachment.finalLayout = final_layout;
  // Index 0 refers to the sole attachment; its place in the colour list makes it fragment output
  // location 0.
  const VkAttachmentReference reference = {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription subpass = {};
  subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  subpass.colorAttachmentCount = 1;
  subpass.pColorAttachments = &reference;
  auto info = MakeStruct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  info.attachmentCount = 1;
  info.pAttachments = &attachment;
  info.subpassCount = 1;
  info.pSubpasses = &subpass;
  // An empty span gives a count of 0, which leaves only Vulkan's implicit external dependencies.
  info.dependencyCount = uint32_t(dependencies.size());
  info.pDependencies = dependencies.data();
  VkRenderPass render_pass = VK_NULL_HANDLE;
  if (device.functions.vkCreateRenderPass(device.device, &info, nullptr, &render_pass) != VK_SUCCESS) {
    return VK_NULL_HANDLE;
  }
  return render_pass;
}

}  // namespace qel::gpu::vulkan
