/*
 * Collects what the renderer needs to talk to one GPU: a table of device-level Vulkan entry
 * points, lockable queues, and a flat record of limits, features and extension flags. Creation
 * goes through a static factory that returns the record by unique pointer. Consumers then test a
 * flag or limit, call through the function table, and take a queue's lock for the duration of each
 * queue call. Fields start at null, false or modest defaults, so an unfilled field reads as "not
 * available" or as a low capability.
 */
#pragma once

// The Vulkan logical device with its capability record: the physical
// device's properties and limits, the negotiated and enabled features, one
// flag per optional extension, the device function table, the queues with
// their locks, and masks of the memory types by property. Consumers read
// the record's fields directly; it is not changed after creation.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gpu/vulkan/vulkan_api.h"
#include "gpu/vulkan/vulkan_instance.h"
#include "gpu/vulkan/vulkan_settings.h"

namespace qel::gpu::vulkan {

// Positions 0-83: always loaded.
#define QEL_VULKAN_DEVICE_CORE_FUNCTIONS(F) \
  F(vkAllocateCommandBuffers)               \
  F(vkAllocateDescriptorSets)               \
  F(vkAllocateMemory)                       \
  F(vkBeginCommandBuffer)                   \
  F(vkBindBufferMemory)                     \
  F(vkBindImageMemory)                      \
  F(vkCmdBeginRenderPass)                   \
  F(vkCmdBindDescriptorSets)                \
  F(vkCmdBindIndexBuffer)                   \
  F(vkCmdBindPipeline)                      \
  F(vkCmdBindVertexBuffers)                 \
  F(vkCmdClearAttachments)                  \
  F(vkCmdClearColorImage)                   \
  F(vkCmdCopyBuffer)                        \
  F(vkCmdCopyBufferToImage)                 \
  F(vkCmdCopyImageToBuffer)                 \
  F(vkCmdCopyQueryPoolResults)              \
  F(vkCmdDispatch)                          \
  F(vkCmdDraw)                              \
  F(vkCmdDrawIndexed)                       \
  F(vkCmdEndRenderPass)                     \
  F(vkCmdBeginQuery)                        \
  F(vkCmdEndQuery)                          \
  F(vkCmdPipelineBarrier)                   \
  F(vkCmdPushConstants)                     \
  F(vkCmdResetQueryPool)                    \
  F(vkCmdSetBlendConstants)                 \
  F(vkCmdSetDepthBias)                      \
  F(vkCmdSetScissor)                        \
  F(vkCmdSetStencilCompareMask)             \
  F(vkCmdSetStencilReference)               \
  F(vkCmdSetStencilWriteMask)               \
  F(vkCmdSetViewport)                       \
  F(vkCreateBuffer)                         \
  F(vkCreateBufferView)                     \
  F(vkCreateCommandPool)                    \
  F(vkCreateComputePipelines)               \
  F(vkCreateDescriptorPool)                 \
  F(vkCreateDescriptorSetLayout)            \
  F(vkCreateFence)                          \
  F(vkCreateFramebuffer)                    \
  F(vkCreateGraphicsPipelines)              \
  F(vkCreateImage)                          \
  F(vkCreateImageView)                      \
  F(vkCreatePipelineLayout)                 \
  F(vkCreateQueryPool)                      \
  F(vkCreateRenderPass)                     \
  F(vkCreateSampler)                        \
  F(vkCreateSemaphore)                      \
  F(vkCreateShaderModule)                   \
  F(vkDestroyBuffer)                        \
  F(vkDestroyBufferView)                    \
  F(vkDestroyCommandPool)                   \
  F(vkDestroyDescriptorPool)                \
  F(vkDestroyDescriptorSetLayout)           \
  F(vkDestroyFence)                         \
  F(vkDestroyFramebuffer)                   \
  F(vkDestroyImage)                         \
  F(vkDestroyImageView)                     \
  F(vkDestroyPipeline)                      \
  F(vkDestroyPipelineLayout)                \
  F(vkDestroyQueryPool)                     \
  F(vkDestroyRenderPass)                    \
  F(vkDestroySampler)                       \
  F(vkDestroySemaphore)                     \
  F(vkDestroyShaderModule)                  \
  F(vkEndCommandBuffer)                     \
  F(vkFlushMappedMemoryRanges)              \
  F(vkFreeMemory)                           \
  F(vkGetBufferMemoryRequirements)          \
  F(vkGetDeviceQueue)                       \
  F(vkGetFenceStatus)                       \
  F(vkGetImageMemoryRequirements)           \
  F(vkInvalidateMappedMemoryRanges)         \
  F(vkMapMemory)                            \
  F(vkResetCommandPool)                     \
  F(vkResetDescriptorPool)                  \
  F(vkResetFences)                          \
  F(vkQueueBindSparse)                      \
  F(vkQueueSubmit)                          \
  F(vkQueueWaitIdle)                        \
  F(vkUnmapMemory)                          \
  F(vkUpdateDescriptorSets)                 \
  F(vkWaitForFences)
// Positions 84-88: with VK_KHR_swapchain.
#define QEL_VULKAN_DEVICE_SWAPCHAIN_FUNCTIONS(F) \
  F(vkAcquireNextImageKHR)                       \
  F(vkCreateSwapchainKHR)                        \
  F(vkDestroySwapchainKHR)                       \
  F(vkGetSwapchainImagesKHR)                     \
  F(vkQueuePresentKHR)

// Every slot starts null, and calling a null slot crashes, so the optional groups need their
// version, extension or feature checked first. The order of members is part of the layout that the
// position comments describe: inserting a function in the middle shifts every later position.
struct DeviceFunctions {
// Turns each listed name into a typed member: F(vkCmdDraw) becomes PFN_vkCmdDraw vkCmdDraw =
// nullptr. The same lists can be expanded again with another macro, which keeps declaration and
// any such use in step.
#define QEL_VULKAN_SLOT(name) PFN_##name name = nullptr;
  QEL_VULKAN_DEVICE_CORE_FUNCTIONS(QEL_VULKAN_SLOT)
  QEL_VULKAN_DEVICE_SWAPCHAIN_FUNCTIONS(QEL_VULKAN_SLOT)
#undef QEL_VULKAN_SLOT
  // Positions 89-92: core at 1.1, else the KHR names with their extensions.
  PFN_vkGetBufferMemoryRequirements2 vkGetBufferMemoryRequirements2 = nullptr;
  PFN_vkGetImageMemoryRequirements2 vkGetImageMemoryRequirements2 = nullptr;
  // The two bind calls come from VK_KHR_bind_memory2, the two queries above from
  // VK_KHR_get_memory_requirements2, so on a 1.0 device one pair can be present without the other.
  PFN_vkBindBufferMemory2 vkBindBufferMemory2 = nullptr;
  PFN_vkBindImageMemory2 vkBindImageMemory2 = nullptr;
  // Positions 93-96: core at 1.3, else the KHR names with their extensions.
  PFN_vkGetDeviceBufferMemoryRequirements vkGetDeviceBufferMemoryRequirements = nullptr;
  // Takes the image's create info instead of an image, so the size and allowed memory types are
  // known before anything is created.
  PFN_vkGetDeviceImageMemoryRequirements vkGetDeviceImageMemoryRequirements = nullptr;
  // Having the pointer is not enough: the dynamicRendering feature must also be enabled on the
  // device.
  PFN_vkCmdBeginRendering vkCmdBeginRendering = nullptr;
  PFN_vkCmdEndRendering vkCmdEndRendering = nullptr;
};
// 84 core + 5 swapchain + 4 + 4 = 97 slots, or 776 bytes with 8-byte pointers. Adding or removing
// a function fails the build until the count is updated; swapping two does not, so order has to be
// checked by eye.
static_assert(sizeof(DeviceFunctions) == 97 * sizeof(void*));

class VulkanLogicalDevice {
 public:
  // Vulkan requires callers to serialize access to a queue, so the handle lives beside its mutex.
  // A mutex can be neither copied nor moved, which is why families hold these through unique_ptr;
  // the mutex address then also stays valid if the vector grows.
  struct VulkanQueue {
    std::recursive_mutex mutex;
    VkQueue queue = VK_NULL_HANDLE;
  };
  // A queue held for a call on it (submission, sparse bind, present, wait).
  class QueueAcquisition {
   public:
    // Blocks until the mutex is free, then keeps it until this object dies. A temporary therefore
    // holds the queue only to the end of its full expression; name it to cover several calls. The
    // same thread may acquire again, but other threads get in only after every nested acquisition
    // is gone.
    QueueAcquisition(std::recursive_mutex& mutex, VkQueue queue) : lock(mutex), queue(queue) {}
    std::unique_lock<std::recursive_mutex> lock;
    VkQueue queue;
  };
  struct QueueFamily {
    // Only a hint for the family as a whole: Vulkan decides presentation per family and surface,
    // so the actual surface still has to be queried.
    bool may_support_presentation = false;
    std::vector<std::unique_ptr<VulkanQueue>> queues;
  };

  // The device on `physical_device`, or null with a logged reason. With GPU
  // emulation the features and extensions that emulation uses are asked for;
  // with a swapchain a queue family able to present is required. `display`,
  // when known, is asked which families can present to it.
  static std::unique_ptr<VulkanLogicalDevice> Create(const VulkanApiInstance& instance,
                                                     VkPhysicalDevice physical_device, bool with_gpu_emulation,
                                                     bool with_swapchain, const VulkanSettings& settings,
                                                     const PresentationDisplay* display = nullptr);
  ~VulkanLogicalDevice();
  // A copy would share the same VkDevice and locks. Deleting the copies also suppresses implicit
  // moves, so the record keeps its address and ownership passes through the unique_ptr.
  VulkanLogicalDevice(const VulkanLogicalDevice&) = delete;
  VulkanLogicalDevice& operator=(const VulkanLogicalDevice&) = delete;

  // Locks the queue (recursively) and hands it out; the indices must name a
  // created queue.
  QueueAcquisition AcquireQueue(uint32_t family_index, uint32_t queue_index);

  bool require_geometry_shader = false;
  bool require_fill_mode_non_solid = false;
  // Not owned. Vulkan requires the device to be destroyed before its instance, so the instance
  // must outlive this object.
  const VulkanApiInstance* instance = nullptr;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;

  // Packed so that plain integer comparison orders versions: 1.0 is 4194304 and 1.1 is 4198400.
  uint32_t apiVersion = VK_MAKE_API_VERSION(0, 1, 0, 0);
  uint32_t driverVersion = 0;
  uint32_t vendorID = 0;
  uint32_t deviceID = 0;
  char name[256] = {};

  uint32_t maxImageDimension2D = 4096;
  uint32_t maxImageDimension3D = 256;
  uint32_t maxImageDimensionCube = 4096;
  uint32_t maxImageArrayLayers = 256;
  uint32_t maxStorageBufferRange = 134217728;
  // Counts samplers that exist at the same time on the device, so samplers should be shared and
  // not created per use.
  uint32_t maxSamplerAllocationCount = 4000;
  uint32_t maxPerStageDescriptorSamplers = 16;
  uint32_t maxPerStageDescriptorStorageBuffers = 4;
  uint32_t maxPerStageDescriptorSampledImages = 16;
  uint32_t maxPerStageResources = 128;
  uint32_t maxVertexOutputComponents = 64;
  uint32_t maxTessellationEvaluationOutputComponents = 64;
  uint32_t maxGeometryInputComponents = 64;
  uint32_t maxGeometryOutputComponents = 64;
  uint32_t maxFragmentInputComponents = 64;
  // Color attachments and writable storage resources share this budget: at 4, a fragment shader
  // with four color outputs has no room left for a storage buffer.
  uint32_t maxFragmentCombinedOutputResources = 4;
  float maxSamplerAnisotropy = 1.0f;
  uint32_t maxViewportDimensions[2] = {4096, 4096};
  // Alignments work the other way from the maximums: larger is stricter. At 256, a binding offset
  // of 300 must move up to 512.
  uint64_t minUniformBufferOffsetAlignment = 256;
  uint64_t minStorageBufferOffsetAlignment = 256;
  uint32_t maxFramebufferWidth = 4096;
  uint32_t maxFramebufferHeight = 4096;
  // Bit masks, not counts: 1 | 4 gives 5. Intersect the masks of everything used together, then
  // test the bit wanted.
  VkSampleCountFlags framebufferColorSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  VkSampleCountFlags framebufferDepthSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  VkSampleCountFlags framebufferStencilSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  VkSampleCountFlags framebufferNoAttachmentsSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  VkSampleCountFlags sampledImageColorSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  VkSampleCountFlags sampledImageIntegerSampleCounts = VK_SAMPLE_COUNT_1_BIT;
  VkSampleCountFlags sampledImageDepthSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  VkSampleCountFlags sampledImageStencilSampleCounts = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  bool standardSampleLocations = false;
  uint64_t optimalBufferCopyOffsetAlignment = 1;
  uint64_t optimalBufferCopyRowPitchAlignment = 1;
  // Ranges flushed or invalidated in non-coherent memory must be widened to this size: at 256,
  // bytes 300 to 400 become offset 256, size 256.
  uint64_t nonCoherentAtomSize = 256;

  // Features are fixed when the device is created and cannot be switched on later, so code must
  // branch on these flags.
  bool robustBufferAccess = false;
  // Without it, only index values up to 16777215 (24 bits) are guaranteed, apart from the
  // primitive restart value.
  bool fullDrawIndexUint32 = false;
  bool independentBlend = false;
  bool geometryShader = false;
  bool tessellationShader = false;
  bool sampleRateShading = false;
  bool depthClamp = false;
  bool fillModeNonSolid = false;
  bool samplerAnisotropy = false;
  bool occlusionQueryPrecise = false;
  bool vertexPipelineStoresAndAtomics = false;
  bool fragmentStoresAndAtomics = false;
  bool shaderClipDistance = false;
  bool shaderCullDistance = false;
  bool sparseBinding = false;
  // Allows partly bound buffers; sparseBinding alone still needs the whole buffer bound before
  // use.
  bool sparseResidencyBuffer = false;
  bool samplerMirrorClampToEdge = false;
  bool uniformBufferStandardLayout = false;
  bool scalarBlockLayout = false;
  // This flag and the five after it cover abilities that full Vulkan guarantees but a
  // VK_KHR_portability_subset implementation may lack.
  bool constantAlphaColorBlendFactors = false;
  bool imageViewFormatReinterpretation = false;
  bool imageViewFormatSwizzle = false;
  bool pointPolygons = false;
  bool separateStencilMaskRef = false;
  bool shaderSampleRateInterpolationFunctions = false;

  // Zero matches no VkDriverId, so it means the driver is unknown.
  uint32_t driverID = 0;

  bool shaderSignedZeroInfNanPreserveFloat32 = false;
  bool shaderDenormFlushToZeroFloat32 = false;
  bool shaderRoundingModeRTEFloat32 = false;
  bool fragmentShaderSampleInterlock = false;
  bool fragmentShaderPixelInterlock = false;
  bool shaderDemoteToHelperInvocation = false;
  bool dynamicRendering = false;
  bool nonSeamlessCubeMap = false;
  bool customBorderColors = false;
  bool customBorderColorWithoutFormat = false;
  uint32_t maxCustomBorderColorSamplers = 0;
  bool nullDescriptor = false;

  // An extension flag does not imply the features that extension brings: check nullDescriptor as
  // well as ext_VK_EXT_robustness2, for example.
  bool ext_VK_KHR_swapchain = false;
  bool ext_VK_KHR_dedicated_allocation = false;
  bool ext_VK_EXT_shader_stencil_export = false;
  bool ext_VK_KHR_get_memory_requirements2 = false;
  bool ext_VK_KHR_image_format_list = false;
  bool ext_VK_KHR_sampler_ycbcr_conversion = false;
  bool ext_VK_KHR_bind_memory2 = false;
  bool ext_VK_KHR_spirv_1_4 = false;
  bool ext_VK_EXT_memory_budget = false;
  bool ext_VK_EXT_custom_border_color = false;
  bool ext_VK_EXT_robustness2 = false;
  bool ext_VK_KHR_maintenance4 = false;
  bool ext_VK_KHR_dynamic_rendering = false;

  VkDevice device = VK_NULL_HANDLE;
  DeviceFunctions functions;
  std::vector<QueueFamily> queue_families;
  // UINT32_MAX means no such family; test for it before using the value as an index into
  // queue_families.
  uint32_t queue_family_graphics_compute = UINT32_MAX;
  uint32_t queue_family_sparse_binding = UINT32_MAX;
  // Bit n stands for memory type n, so a mask can be intersected with a resource's memoryTypeBits:
  // 0b1011 & 0b0110 leaves 0b0010, type 1.
  uint32_t memory_types_device_local = 0;
  uint32_t memory_types_host_visible = 0;
  // Host-visible types absent from this mask need explicit flushes after writes and invalidation
  // before reads.
  uint32_t memory_types_host_coherent = 0;
  uint32_t memory_types_host_cached = 0;

  // The extensions enabled on the device, in the driver's order.
  std::vector<std::string> enabled_extensions;

 private:
  // Private so that only Create builds the object; std::make_unique cannot reach it.
  VulkanLogicalDevice() = default;
};

}  // namespace qel::gpu::vulkan
