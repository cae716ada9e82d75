#pragma once
// The Vulkan half of the texture cache: images for the core's texture keys
// (one image with two views where both signednesses fit it), their views
// with the host swizzle, the image usage states and the barriers between
// them, the host format table and the samplers.

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gpu/core/texture_cache.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_device_allocator.h"
#include "gpu/vulkan/vulkan_texture_cache_load.h"
#include "gpu/vulkan/vulkan_texture_cache_samplers.h"
#include "gpu/vulkan/vulkan_texture_host_formats.h"

namespace qel::gpu::vulkan {

class VulkanCommandProcessor;

class VulkanTextureCache : public TextureCache {
 public:
  enum class Usage : uint8_t {
    kNone = 0,
    kTransferDestination = 1,
    kGuestShaderSampled = 2,
    kOtherShaderSampled = 3,
  };

  class VulkanTexture final : public Texture {
   public:
    VulkanTexture(VulkanTextureCache& cache, const TextureKey& key, VkImage image,
                  const VulkanDeviceAllocator::Allocation& allocation, bool track_usage = true);
    ~VulkanTexture() override;

    VkImage image() const { return image_; }
    Usage usage() const { return usage_; }
    // Queues the barrier from the current usage to `usage` (nothing when it
    // is the same) and stores it.
    void SetUsage(Usage usage);
    // A view of the image in the row's signed or unsigned host format, with
    // the host swizzle; array views apply to 1D and 2D textures. Null when
    // the signedness has no host format or creation failed.
    VkImageView GetView(bool is_signed, uint32_t host_swizzle, bool is_array = true);
    size_t view_count() const { return views_.size(); }
    // A 3D texture sampled by a shader that expects 2D: a 2D array view of
    // a one-level 2D image holding slice 0 of the base level, loaded on
    // first use and again whenever guest memory made it outdated. Null when
    // the gpu.xenos texture_3d_to_2d setting is off or it cannot be made.
    VkImageView Get3DAs2DView(bool is_signed, uint32_t host_swizzle);
    const VulkanTexture* wrapper() const { return wrapper_.get(); }

   private:
    // A view of `type` over the whole image; null on failure (not logged).
    VkImageView CreateImageView(VkFormat format, uint32_t host_swizzle, VkImageViewType type) const;

    VulkanTextureCache& vulkan_cache_;
    VkImage image_;
    VulkanDeviceAllocator::Allocation allocation_;
    Usage usage_ = Usage::kNone;
    std::unordered_map<uint32_t, VkImageView> views_;
    std::unique_ptr<VulkanTexture> wrapper_;
    std::array<VkImageView, 2> wrapper_views_{};  // [is_signed]
  };

  // Null when initialisation failed (logged).
  static std::unique_ptr<VulkanTextureCache> Create(const xenos::RegisterFile& register_file,
                                                    const XenosSettings& settings, SharedMemory& shared_memory,
                                                    uint32_t draw_resolution_scale_x,
                                                    uint32_t draw_resolution_scale_y,
                                                    VulkanCommandProcessor& command_processor,
                                                    VkPipelineStageFlags guest_shader_stages);
  ~VulkanTextureCache() override;

  const TextureHostFormatTable& host_formats() const { return host_formats_; }
  const TextureHostFormatPair& GetHostFormatPair(const TextureKey& key) const {
    return host_formats_.GetHostFormatPair(key);
  }
  void ReportUnsupportedFormats() { host_formats_.ReportUnsupportedFormats(); }
  void BeginSubmission(uint64_t new_submission_index) override;
  void BeginFrame() override;
  void RequestTextures(uint32_t used_texture_mask) override;

  // The view of a binding for a shader that samples `dimension` (1D/2D, 3D
  // or cube), signed or not; where the binding has none, the null view of
  // that dimension (null on devices with null descriptors).
  VkImageView GetViewForBinding(uint32_t binding, xenos::DataDimension dimension, bool is_signed) const;

  // The texture of fetch constant 0 for the swap: its unsigned 2D view with
  // the fetch constant's swizzle, loaded and ready for sampling outside guest
  // draws. Null without a valid 2D texture at a non-zero address.
  struct SwapTexture {
    VkImageView view = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0;  // scaled when the texture is
    uint32_t unscaled_width = 0, unscaled_height = 0;
    xenos::TextureFormat format = xenos::TextureFormat::k_8_8_8_8;
    bool red_blue_swapped = false;
  };
  SwapTexture AcquireSwapTextureView();

  // Samplers.
  SamplerKey GetSamplerKey(uint32_t sampler_binding) const;
  VkSampler AcquireSampler(SamplerKey key, bool& overflowed) { return samplers_->AcquireSampler(key, overflowed); }
  uint64_t GetSamplerOverflowWaitSubmission(uint32_t count) const {
    return samplers_->GetSamplerOverflowWaitSubmission(count);
  }

  // The resolution-scaled image of guest memory that resolves write at a
  // draw resolution scale above 1; null at scale 1. Sparse where the device
  // allows, its memory committed by ranges as resolves need it.
  VkBuffer scaled_resolve_buffer() const { return scaled_resolve_buffer_; }
  bool IsScaledResolveBufferSparse() const { return scaled_resolve_sparse_; }
  const ScaledResolveBuffer* scaled_resolve() const { return scaled_resolve_.get(); }
  bool GetScaledResolveBufferRange(uint32_t start, uint32_t length, uint32_t alignment_log2, uint64_t& offset_out,
                                   uint64_t& length_out) const;
  // Barriers between the resolves that write the buffer and the reads.
  void MarkScaledResolveBufferWritten(uint64_t start, uint64_t length);
  void UseScaledResolveBufferForReading();
  bool CommitScaledResolveMemory(uint32_t start, uint32_t length, uint32_t length_scaled_alignment_log2) override;

  uint64_t GetAllocatedDeviceMemory() const { return allocator_->allocated_bytes(); }
  void CompletedSubmissionUpdated(uint64_t completed_submission_index) override;
  // Whether a load shader has a pipeline (its resolution-scaled one).
  bool HasLoadPipeline(uint32_t load_shader, bool scaled = false) const {
    const auto& pipelines = scaled ? scaled_load_pipelines_ : load_pipelines_;
    return load_shader < pipelines.size() && pipelines[load_shader] != VK_NULL_HANDLE;
  }

 protected:
  VulkanTextureCache(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                     SharedMemory& shared_memory, uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y,
                     VulkanCommandProcessor& command_processor, VkPipelineStageFlags guest_shader_stages);
  bool Initialize();

  bool IsSignedVersionSeparateForFormat(TextureKey key) const override {
    return host_formats_.IsSignedVersionSeparate(key);
  }
  bool IsScaledResolveSupportedForFormat(TextureKey key) const override;
  uint32_t QueryHostFormatSwizzle(TextureKey key) const override { return host_formats_.GetHostSwizzle(key); }
  uint32_t QueryMaxHostWidthHeight(xenos::DataDimension dimension) const override;
  uint32_t QueryMaxHostDepthOrLayers(xenos::DataDimension dimension) const override;
  std::unique_ptr<Texture> CreateHostTexture(TextureKey key) override;
  bool LoadFromSharedMemory(Texture& texture, bool load_base, bool load_mips) override;
  void UpdateHostTextureBindings(uint32_t changed_mask) override;

 private:
  struct BindingViews {
    VkImageView view_unsigned = VK_NULL_HANDLE;
    VkImageView view_signed = VK_NULL_HANDLE;
    // The 3D-as-2D views of a 3D binding.
    VkImageView view_3d_as_2d_unsigned = VK_NULL_HANDLE;
    VkImageView view_3d_as_2d_signed = VK_NULL_HANDLE;
  };

  bool CreateLoadPipelines();
  bool CreateScaledResolveBuffer();
  void RecordScaledResolveBarrier(uint64_t offset, uint64_t size, bool from_writes, bool to_writes);
  bool CreateNullImages();
  // The binding's own view, null when it has none.
  VkImageView GetBindingView(uint32_t binding, xenos::DataDimension dimension, bool is_signed) const;
  // A set of one storage buffer range for this submission; null on failure.
  VkDescriptorSet AllocateStorageBufferSet(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize range);
  bool EnsureScratchBuffer(VkDeviceSize size);
  // Pushes the constants, records the pending barriers and one dispatch over
  // the level's blocks.
  void RecordLoadDispatch(const TextureLoadConstants& constants, uint32_t group_x_log2);

  VulkanCommandProcessor& command_processor_;
  const VulkanLogicalDevice& device_;
  VkPipelineStageFlags guest_shader_stages_;
  std::unique_ptr<VulkanDeviceAllocator> allocator_;
  TextureHostFormatTable host_formats_;
  std::unique_ptr<VulkanTextureSamplerCache> samplers_;
  uint32_t max_anisotropy_ = 0;
  std::array<BindingViews, 32> binding_views_{};

  // Stand-ins for missing textures on devices without null descriptors:
  // 2D array (and cube) and 3D images cleared to 0 in the first submission.
  struct NullImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
  };
  NullImage null_image_2d_array_cube_;
  NullImage null_image_3d_;
  VkImageView null_view_2d_array_ = VK_NULL_HANDLE;
  VkImageView null_view_cube_ = VK_NULL_HANDLE;
  VkImageView null_view_3d_ = VK_NULL_HANDLE;
  bool null_images_ready_ = false;

  // Loads.
  VkDescriptorSetLayout load_set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout load_pipeline_layout_ = VK_NULL_HANDLE;
  std::array<VkPipeline, TextureCache::kLoadShaderCount> load_pipelines_{};
  std::array<VkPipeline, TextureCache::kLoadShaderCount> scaled_load_pipelines_{};
  VkBuffer scratch_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory scratch_memory_ = VK_NULL_HANDLE;
  VkDeviceSize scratch_size_ = 0;
  // Descriptor pools of the load sets, with the submission that uses them.
  struct LoadSetPool {
    uint64_t submission;
    VkDescriptorPool pool;
    uint32_t sets_left;
  };
  std::vector<LoadSetPool> load_set_pools_;
  // The scaled resolve buffer.
  VkBuffer scaled_resolve_buffer_ = VK_NULL_HANDLE;
  bool scaled_resolve_sparse_ = false;
  uint32_t scaled_resolve_memory_type_ = 0;
  std::vector<VkDeviceMemory> scaled_resolve_memory_;
  std::unique_ptr<ScaledResolveBuffer> scaled_resolve_;

  // Per guest format: bit 0 unsigned, bit 1 signed two-pass message written.
  std::array<uint8_t, xenos::kTextureFormatCount> float_pass_logged_{};
};

}  // namespace qel::gpu::vulkan
