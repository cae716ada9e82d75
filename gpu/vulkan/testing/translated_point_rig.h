#pragma once

// Test rig: draws N points with a translated vertex and pixel shader pair
// into a 1 x N R32G32B32A32_SFLOAT image and reads the image back. The
// vertex shader is translated as host type 9 (each point expanded to a
// 4-vertex strip, drawn one point per draw). The constant buffers are laid
// out as translated shaders expect them (set 1, bindings 0-4; the guest memory
// at set 0, binding 0).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/vulkan/vulkan_api.h"

namespace qel::gpu::vulkan {
class VulkanLogicalDevice;
}

namespace qel::gpu::vulkan::testing {

struct PointRigConstants {
  std::array<uint8_t, 640> system{};
  std::vector<std::array<float, 4>> vertex_float;  // up to 256
  std::vector<std::array<float, 4>> pixel_float;   // up to 256
  std::array<uint32_t, 8> bool_constants{};
  std::array<uint32_t, 32> loop_constants{};
  // 32 texture fetch constants of six words (or 96 vertex fetch constants of two).
  std::array<uint32_t, 192> fetch_constants{};
  // Guest memory from word 0, each word as the shader reads it (host order);
  // the rest of the guest memory buffer is zero.
  std::vector<uint32_t> guest_memory;
  // Color samples per pixel (1, 2 or 4; the colors read back are resolved,
  // the average of the samples); with `depth`, a 32-bit float depth buffer
  // (one sample only) cleared to 1.0, written by every fragment.
  uint32_t samples = 1;
  bool depth = false;

  // Pixel shader images and samplers (descriptor set 3: the images at
  // bindings 0..., the samplers after them), in the order of the shader's
  // texture and sampler bindings.
  struct Image {
    VkImageViewType view_type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    uint32_t width = 1, height = 1;
    uint32_t layers = 1;  // the depth of a 3D image, 6 for a cube
    uint32_t mip_levels = 1;
    // R32G32B32A32_SFLOAT texels: level by level, each layer (or depth
    // slice) by layer, rows from the top.
    std::vector<std::array<float, 4>> texels;
  };
  struct Sampler {
    VkFilter mag_filter = VK_FILTER_NEAREST, min_filter = VK_FILTER_NEAREST;
    VkSamplerMipmapMode mip_mode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  };
  std::vector<Image> images;
  std::vector<Sampler> samplers;
};

// Shared by the rigs. The constant buffers lie in one uniform allocation of
// kRigUniformBufferSize bytes; the guest memory buffer holds kGuestMemoryWords.
constexpr VkDeviceSize kRigUniformBufferSize = 10240;
// The number of guest memory bindings translated shaders use on the device.
uint32_t SharedMemoryBindings(const VulkanLogicalDevice& device);
// Fills both allocations from `constants`; false when one cannot be mapped.
bool UploadRigConstants(const VulkanLogicalDevice& device, VkDeviceMemory uniforms, VkDeviceMemory guest_memory,
                        const PointRigConstants& constants);
// Points set 0 at the guest memory and set 1 at the five constant buffers.
void WriteRigBufferDescriptors(const VulkanLogicalDevice& device, VkDescriptorSet guest_memory_set,
                               VkDescriptorSet constants_set, VkBuffer guest_memory, VkBuffer uniforms);

class TranslatedPointRig {
 public:
  explicit TranslatedPointRig(const VulkanLogicalDevice& device) : device_(device) {}
  ~TranslatedPointRig();
  TranslatedPointRig(const TranslatedPointRig&) = delete;
  TranslatedPointRig& operator=(const TranslatedPointRig&) = delete;

  // Words of the guest memory buffer.
  static constexpr uint32_t kGuestMemoryWords = 16384;

  // The colors of the N pixels, or an error message. `guest_memory_out`, when
  // given, receives the whole guest memory buffer after the draw.
  std::optional<std::vector<std::array<float, 4>>> Draw(VkShaderModule vertex_shader, VkShaderModule pixel_shader,
                                                        uint32_t point_count, const PointRigConstants& constants,
                                                        std::string* error,
                                                        std::vector<uint32_t>* guest_memory_out = nullptr,
                                                        std::vector<float>* depth_out = nullptr);

  // Fills the system constants that place point i on pixel i: index clamps,
  // NDC scale 1 and offset 0, a point diameter that covers one pixel; colors
  // pass the alpha test and keep their values (exponent bias factors 1).
  static void SetPointSystemConstants(PointRigConstants& constants, uint32_t point_count);

 private:
  bool Create(uint32_t point_count, VkShaderModule vertex_shader, VkShaderModule pixel_shader, uint32_t samples,
              bool depth, const PointRigConstants& constants, std::string* error);
  // Creates the images with their data in a staging buffer and the samplers.
  bool CreateTextures(const PointRigConstants& constants, std::string* error);
  void RecordTextureUploads(VkCommandBuffer cmd, const PointRigConstants& constants);
  void Destroy();

  const VulkanLogicalDevice& device_;
  struct Buffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  };
  Buffer uniforms_, shared_memory_, readback_, depth_readback_;
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory image_memory_ = VK_NULL_HANDLE;
  VkImageView image_view_ = VK_NULL_HANDLE;
  // The multisampled color target (resolved into image_) and the depth buffer.
  VkImage ms_image_ = VK_NULL_HANDLE, depth_image_ = VK_NULL_HANDLE;
  VkDeviceMemory ms_image_memory_ = VK_NULL_HANDLE, depth_image_memory_ = VK_NULL_HANDLE;
  VkImageView ms_image_view_ = VK_NULL_HANDLE, depth_image_view_ = VK_NULL_HANDLE;
  VkRenderPass render_pass_ = VK_NULL_HANDLE;
  VkFramebuffer framebuffer_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layouts_[4] = {};
  struct Texture {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
  };
  std::vector<Texture> textures_;
  std::vector<VkSampler> samplers_;
  Buffer staging_;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
  VkCommandPool command_pool_ = VK_NULL_HANDLE;
  VkFence fence_ = VK_NULL_HANDLE;
};

}  // namespace qel::gpu::vulkan::testing
