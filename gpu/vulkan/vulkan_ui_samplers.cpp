/*
 * Builds one Vulkan sampler for every pairing of filter and addressing mode, decoding both from
 * the loop index so that a sampler's array position equals its enum value.
 */
#include "gpu/vulkan/vulkan_ui_samplers.h"

#include "gpu/vulkan/vulkan_log.h"

namespace qel::gpu::vulkan {

std::unique_ptr<VulkanUISamplers> VulkanUISamplers::Create(const VulkanLogicalDevice& device) {
  std::unique_ptr<VulkanUISamplers> samplers(new VulkanUISamplers(device));
  for (uint32_t i = 0; i < kCount; ++i) {
    // Index 2, binary 10, gives linear filtering with repeat, which is kLinearRepeat.
    const bool linear = (i & 2) != 0;
    const bool clamp = (i & 1) != 0;
    auto info = MakeStruct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = info.minFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW =
        clamp ? VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE : VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    const VkResult result = device.functions.vkCreateSampler(device.device, &info, nullptr, &samplers->samplers_[i]);
    if (result != VK_SUCCESS) {
      // The destructor tests each handle, so a failed slot is put back to null whatever the call
      // wrote there.
      samplers->samplers_[i] = VK_NULL_HANDLE;
      QEL_LOG(g_ui_log, log::kError, "Failed to create the Vulkan UI sampler with filter {}, addressing mode {}: {}",
              FilterName(info.magFilter), AddressModeName(info.addressModeU), ResultName(result));
      return nullptr;  // the destructor destroys the ones made
    }
  }
  return samplers;
}

VulkanUISamplers::~VulkanUISamplers() {
  for (VkSampler sampler : samplers_) {
    // Slots that creation never reached are still null and are skipped. The device is held by
    // reference and must still exist here.
    if (sampler) device_.functions.vkDestroySampler(device_.device, sampler, nullptr);
  }
}

}  // namespace qel::gpu::vulkan
