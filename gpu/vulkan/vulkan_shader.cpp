/*
 * Creates the Vulkan shader module of a translation on demand, caches it in the translation and
 * destroys it together with that translation.
 */
#include "gpu/vulkan/vulkan_shader.h"

#include "gpu/core/gpu_log.h"
#include "gpu/vulkan/vulkan_device.h"

namespace qel::gpu::vulkan {

VulkanShader::VulkanTranslation::~VulkanTranslation() {
  if (shader_module_ == VK_NULL_HANDLE) return;
  device_.functions.vkDestroyShaderModule(device_.device, shader_module_, nullptr);
}

VkShaderModule VulkanShader::VulkanTranslation::ObtainShaderModule() {
  if (!IsValid()) return VK_NULL_HANDLE;
  if (shader_module_ != VK_NULL_HANDLE) return shader_module_;
  const VulkanLogicalDevice& device = device_;
  const std::vector<uint8_t>& binary = GetTranslatedBinary();
  VkShaderModuleCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  // Vulkan takes the size in bytes although pCode points to 32-bit words, so the binary must be a
  // multiple of four bytes long.
  info.codeSize = binary.size();
  info.pCode = reinterpret_cast<const uint32_t*>(binary.data());
  if (device.functions.vkCreateShaderModule(device.device, &info, nullptr, &shader_module_) != VK_SUCCESS) {
    // Keeps the destructor from destroying an undefined handle.
    shader_module_ = VK_NULL_HANDLE;
    QEL_LOG(g_log, log::kError,
            "VulkanShader::VulkanTranslation failed to create a Vulkan shader module for shader {:016X} "
            "modification {:016X}",
            GetShader().GetUcodeDataHash(), GetModification());
    // Later calls now return at the IsValid check instead of retrying.
    Invalidate();
    return VK_NULL_HANDLE;
  }
  return shader_module_;
}

}  // namespace qel::gpu::vulkan
