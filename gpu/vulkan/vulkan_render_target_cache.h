#pragma once

// The Vulkan render target cache: the EDRAM on one of two paths, chosen once
// at initialisation. With host render targets every guest colour or depth
// buffer is an image attached to render passes; with fragment shader
// interlock the translated pixel shaders read and write an EDRAM storage
// buffer inside one attachment-less render pass. Only the GPU command
// thread uses it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/core/render_target_cache.h"
#include "gpu/vulkan/descriptor_set_allocators.h"
#include "gpu/vulkan/render_target_shaders.h"
#include "gpu/vulkan/vulkan_command_processor.h"
#include "gpu/vulkan/vulkan_upload_buffer_pool.h"
#include "runtime/base/log.h"

namespace qel::gpu::vulkan {

class VulkanSharedMemory;
class VulkanTextureCache;

// What the path choice reads of a device.
struct RenderTargetDeviceCaps {
  bool fragmentShaderSampleInterlock = false;
  bool fragmentShaderPixelInterlock = false;
  bool fragmentStoresAndAtomics = false;
  bool sampleRateShading = false;
  bool standardSampleLocations = false;
  uint32_t maxPerStageDescriptorStorageBuffers = 0;
  VkSampleCountFlags framebufferColorSampleCounts = 0;
  VkSampleCountFlags framebufferDepthSampleCounts = 0;
  VkSampleCountFlags framebufferStencilSampleCounts = 0;
  VkSampleCountFlags framebufferNoAttachmentsSampleCounts = 0;
  VkSampleCountFlags sampledImageColorSampleCounts = 0;
  VkSampleCountFlags sampledImageIntegerSampleCounts = 0;
  VkSampleCountFlags sampledImageDepthSampleCounts = 0;
  VkSampleCountFlags sampledImageStencilSampleCounts = 0;

  static RenderTargetDeviceCaps FromDevice(const VulkanLogicalDevice& device);
};

// The optimal-tiling features of a format.
using FormatFeatureQuery = std::function<VkFormatFeatureFlags(VkFormat format)>;

struct RenderTargetPathChoice {
  // False: the device cannot serve any path (the error is the last message).
  bool ok = false;
  RenderTargetPath path = RenderTargetPath::kHostRenderTargets;
  bool interlock_available = false;
  bool gamma_as_unorm16 = false;
  bool depth_unorm24_supported = false;
  bool r16g16_snorm_as_sfloat = false;
  bool r16g16b16a16_snorm_as_sfloat = false;
  bool uint_transfer_formats_16bpc_supported = true;
  bool uint_transfer_formats_32bpc_supported = true;
  bool msaa_2x_attachments_supported = false;
  bool msaa_2x_no_attachments_supported = false;
  // In the order they are logged.
  std::vector<std::pair<log::Level, std::string>> messages;
};

struct RenderTargetPathSettings {
  std::string_view requested_path;  // gpu.vulkan.render_target_path
  bool gamma_render_target_as_unorm16 = false;
  bool native_2x_msaa = false;
};

// The path, the format flags and the messages for a device; logs nothing.
RenderTargetPathChoice ChooseRenderTargetPath(const RenderTargetDeviceCaps& caps, const FormatFeatureQuery& query,
                                              uint32_t shared_memory_binding_count,
                                              const RenderTargetPathSettings& settings);

// Bits 0-1 MSAA samples, 2 depth, 3-6 colours 0-3, 7 depth format, 8-23 the
// four colour formats (4 bits each), 24 colours in their transfer formats.
struct RenderPassKey {
  uint32_t key = 0;

  uint32_t msaa_samples() const { return key & 3; }
  bool depth_used() const { return (key >> 2) & 1; }
  bool color_used(uint32_t i) const { return (key >> (3 + i)) & 1; }
  bool any_attachment() const { return (key >> 2) & 0x1F; }
  xenos::DepthRenderTargetFormat depth_format() const { return xenos::DepthRenderTargetFormat((key >> 7) & 1); }
  xenos::ColorRenderTargetFormat color_format(uint32_t i) const {
    return xenos::ColorRenderTargetFormat((key >> (8 + 4 * i)) & 0xF);
  }
  bool color_uses_transfer_formats() const { return (key >> 24) & 1; }
  void SetDepth(xenos::DepthRenderTargetFormat format) { key |= (1u << 2) | ((uint32_t(format) & 1) << 7); }
  void SetColor(uint32_t i, xenos::ColorRenderTargetFormat format) {
    key |= (1u << (3 + i)) | ((uint32_t(format) & 0xF) << (8 + 4 * i));
  }
  friend bool operator==(RenderPassKey, RenderPassKey) = default;
};

// Word 0 the render pass key; word 1 bits 0-7 pitch in tiles, 8-18 depth
// base, 19-29 colour 0 base; word 2 bits 0-10 colour 1 base, 11-21 colour 2
// base; word 3 bits 0-10 colour 3 base.
struct FramebufferKey {
  std::array<uint32_t, 4> words{};
  friend bool operator==(const FramebufferKey&, const FramebufferKey&) = default;
  static FramebufferKey Make(RenderPassKey key, uint32_t pitch_tiles, const RenderTarget* const* targets);
};

struct FramebufferKeyHash {
  size_t operator()(const FramebufferKey& key) const;
};

// Commands recorded by the render target cache's compute and transfer passes.
void RecordPushConstants(RecordedCommandList& commands, VkPipelineLayout layout, VkShaderStageFlags stages,
                         uint32_t offset, const void* data, uint32_t size);
void RecordDispatch(RecordedCommandList& commands, uint32_t groups_x, uint32_t groups_y);

class VulkanRenderTargetCache final : public RenderTargetCache {
 public:
  enum class EdramAccessState : uint8_t {
    kFragmentShaderRead = 0,
    kFragmentShaderReadWrite = 1,
    kComputeShaderRead = 2,
    kComputeShaderWrite = 3,
    kCopyRead = 4,
    kCopyWrite = 5,
  };
  enum class EdramWriteState : uint8_t {
    kClean = 0,
    // Written under the interlock: interlocked draws need no barrier.
    kWrittenOrdered = 1,
    // Written by compute shaders or other unordered use.
    kWrittenUnordered = 2,
  };
  static VkPipelineStageFlags GetEdramAccessStage(EdramAccessState state);
  static VkAccessFlags GetEdramAccessMask(EdramAccessState state);

  static constexpr uint64_t kEdramBufferBytes = uint64_t{10} << 20;
  static constexpr uint32_t kDescriptorSetsPerPool = 256;
  static constexpr uint32_t kTransferPipelineLayoutCount = 8;

  using Framebuffer = VulkanCommandProcessor::Framebuffer;

  class VulkanRenderTarget final : public RenderTarget {
   public:
    VulkanRenderTarget(RenderTargetKey key, VulkanRenderTargetCache& cache, VkImage image, VkDeviceMemory memory,
                       VkImageView view, VkImageView view_depth_stencil, VkImageView view_stencil,
                       VkImageView view_transfer, size_t descriptor_set_index)
        : RenderTarget(key), cache_(cache), image_(image), memory_(memory), view_(view),
          view_depth_stencil_(view_depth_stencil), view_stencil_(view_stencil), view_transfer_(view_transfer),
          descriptor_set_index_(descriptor_set_index) {}
    ~VulkanRenderTarget() override;

    VkImage image() const { return image_; }
    VkImageView view() const { return view_; }
    VkImageView view_depth_stencil() const { return view_depth_stencil_; }
    VkImageView view_stencil() const { return view_stencil_; }
    VkImageView view_transfer() const { return view_transfer_; }
    // The transfer view when there is one, else the main view.
    VkImageView view_for_transfer() const { return view_transfer_ ? view_transfer_ : view_; }
    size_t descriptor_set_index() const { return descriptor_set_index_; }
    VkDescriptorSet GetDescriptorSet() const;

    VkPipelineStageFlags current_stage_mask() const { return current_stage_mask_; }
    VkAccessFlags current_access_mask() const { return current_access_mask_; }
    VkImageLayout current_layout() const { return current_layout_; }
    void SetUsage(VkPipelineStageFlags stages, VkAccessFlags access, VkImageLayout layout) {
      current_stage_mask_ = stages;
      current_access_mask_ = access;
      current_layout_ = layout;
    }
    int32_t temporary_sort_index = -1;

   private:
    friend class VulkanRenderTargetCache;
    VulkanRenderTargetCache& cache_;
    VkImage image_;
    VkDeviceMemory memory_;
    VkImageView view_;
    VkImageView view_depth_stencil_;
    VkImageView view_stencil_;
    VkImageView view_transfer_;
    size_t descriptor_set_index_;
    VkPipelineStageFlags current_stage_mask_ = 0;
    VkAccessFlags current_access_mask_ = 0;
    VkImageLayout current_layout_ = VK_IMAGE_LAYOUT_UNDEFINED;
  };

  VulkanRenderTargetCache(const xenos::RegisterFile& registers, const XenosSettings& settings,
                          IPhysicalMemory& memory, uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y,
                          VulkanCommandProcessor& command_processor);
  ~VulkanRenderTargetCache() override;

  // `shared_memory_binding_count`: 1, 2 or 4.
  bool Initialize(uint32_t shared_memory_binding_count);
  void Shutdown(bool from_destructor = false);

  RenderTargetPath GetPath() const override { return path_; }
  void ClearCache() override;
  bool Update(bool is_rasterization_done, uint32_t normalized_depth_control, uint32_t normalized_color_mask,
              const Shader& vertex_shader) override;

  // Render passes and framebuffers; null when they cannot be made.
  VkRenderPass GetRenderPass(RenderPassKey key);
  const Framebuffer* GetFramebuffer(RenderPassKey key, uint32_t pitch_tiles, const RenderTarget* const* targets);
  size_t GetRenderPassCount() const { return render_passes_.size(); }
  // Calls of GetRenderPass and GetFramebuffer, to show draws that skip them.
  uint64_t GetLookupCount() const { return lookup_count_; }
  size_t GetFramebufferCount() const { return framebuffers_.size(); }

  // Host formats; VK_FORMAT_UNDEFINED for values without a format.
  VkFormat GetColorHostFormat(xenos::ColorRenderTargetFormat format) const;
  VkFormat GetColorTransferFormat(xenos::ColorRenderTargetFormat format, uint32_t msaa_samples,
                                  bool* is_integer = nullptr) const;
  VkFormat GetDepthHostFormat(xenos::DepthRenderTargetFormat format) const;
  // The Vulkan sample count of images of a guest MSAA field.
  VkSampleCountFlagBits GetSampleCount(uint32_t msaa_samples, bool has_attachments) const;

  // Resolves: the copy into shared memory (or, at a draw resolution scale,
  // the texture cache's scaled resolve buffer) and the clears. The written guest
  // range comes back for readback (0 and 0 when nothing was copied).
  bool Resolve(IPhysicalMemory& memory, VulkanSharedMemory& shared_memory, VulkanTextureCache* texture_cache,
               uint32_t& written_address, uint32_t& written_length);
  // The clear attachment of a host render target for a resolve clear value.
  struct HostClear {
    VkImageAspectFlags aspects = 0;
    VkClearValue value{};
  };
  HostClear GetHostResolveClear(RenderTargetKey key, uint64_t clear_value) const;
  // The transfers of the targets (depth first; null for none) and then their
  // clears when `clear_values` and `clear_rectangle` are given.
  void RunTransfersAndResolveClears(uint32_t target_count, RenderTarget* const* targets,
                                    const std::vector<Transfer>* transfers, const uint64_t* clear_values,
                                    const Transfer::Rectangle* clear_rectangle);
  // Brings the contents of the render targets over the tile span into the
  // EDRAM buffer; true when nothing was left out.
  bool DumpRenderTargetsToEdram(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                uint32_t pitch_tiles);
  // The dispatches of one dump rectangle: a partial first row, the full rows
  // in one, a partial last row. Offsets are in tiles from the dump base.
  struct DumpDispatchRectangle {
    uint32_t offset_tiles = 0;
    uint32_t width_tiles = 0;
    uint32_t height_rows = 0;
    friend bool operator==(const DumpDispatchRectangle&, const DumpDispatchRectangle&) = default;
  };
  static uint32_t GetDumpDispatchRectangles(const ResolveCopyDumpRectangle& rectangle, uint32_t row_length_tiles,
                                            uint32_t pitch_tiles, std::array<DumpDispatchRectangle, 3>& out);

  // What the generated render target shaders depend on besides their keys.
  RenderTargetShaderOptions GetShaderOptions() const;
  // Generated on first use and cached, a failure (null) included.
  VkShaderModule GetOwnershipTransferShader(OwnershipTransferShaderKey key);
  // The render pass key in the low 32 bits, the shader key in the high 32.
  // Entry 0 serves every sample unless the device lacks sampleRateShading
  // and the destination is multisampled: then entry n draws host sample n
  // (for 2x on a 4x image, entries 0 and 1 draw samples 0 and 3). Null when
  // the pipelines cannot be made.
  const std::array<VkPipeline, 4>* GetOwnershipTransferPipelines(uint64_t key);
  VkPipeline GetEdramDumpPipeline(EdramDumpPipelineKey key);
  // The resolve copy pipeline that a direct resolve of the dump key would
  // use; null for a copy shader without one.
  VkPipeline GetDirectResolvePipeline(EdramDumpPipelineKey key, uint8_t copy_shader, uint8_t scaled);
  bool DumpRenderTargetsForDirectResolve(const draw_state::ResolveRequest& request, uint8_t copy_shader,
                                         uint8_t scaled);
  // Statistics of the direct resolve path.
  uint64_t direct_resolve_attempts() const { return direct_resolve_attempts_; }
  uint64_t direct_resolves_done() const { return direct_resolves_done_; }
  uint64_t direct_resolve_fallbacks() const { return direct_resolve_fallbacks_; }

  // EDRAM buffer access tracking.
  void SwitchEdramAccessState(EdramAccessState new_state);
  void RaiseEdramWriteState(EdramWriteState state);
  void FlushEdramShaderWrites(EdramWriteState threshold);
  EdramAccessState edram_access_state() const { return edram_access_state_; }
  EdramWriteState edram_write_state() const { return edram_write_state_; }
  // For resolves and tests that leave the EDRAM in another state.
  void SetEdramStateForTesting(EdramAccessState access, EdramWriteState write) {
    edram_access_state_ = access;
    edram_write_state_ = write;
  }

  bool HostDepthDiffersFromGuest(xenos::DepthRenderTargetFormat format) const;
  bool IsGammaRenderTargetStoredAsUnorm16() const { return gamma_as_unorm16_; }
  uint32_t GetHostRenderTargetWidthLimit() const;
  uint32_t GetHostRenderTargetHeightLimit() const;
  bool ClampsFixed16x2ToUnitRange() const;
  bool ClampsFixed16x4ToUnitRange() const;
  void GetLastUpdateRenderingAttachments(VulkanCommandProcessor::RenderingAttachments& out) const;

  // The last update.
  RenderPassKey last_update_render_pass_key() const { return last_update_render_pass_key_; }
  VkRenderPass last_update_render_pass() const { return last_update_render_pass_; }
  const Framebuffer* last_update_framebuffer() const { return last_update_framebuffer_; }
  uint32_t last_update_pitch_tiles() const { return last_update_pitch_tiles_; }

  // Submission hooks.
  void CompletedSubmissionUpdated(uint64_t completed_submission);
  void EndSubmission();

  // Capabilities and objects for the resolve, transfer and dump code.
  const RenderTargetPathChoice& path_choice() const { return choice_; }
  bool depth_float24_round() const { return depth_float24_round_; }
  bool depth_float24_convert_in_pixel_shader() const { return depth_float24_convert_in_pixel_shader_; }
  VkBuffer edram_buffer() const { return edram_buffer_; }
  VkDescriptorSet edram_descriptor_set() const { return edram_descriptor_set_; }
  VkDescriptorSetLayout storage_buffer_layout() const { return layout_storage_buffer_; }
  VkDescriptorSetLayout sampled_image_layout() const { return layout_sampled_image_; }
  VkDescriptorSetLayout sampled_image_pair_layout() const { return layout_sampled_image_pair_; }
  SingleLayoutDescriptorSetPool* sampled_image_pool() const { return pool_sampled_image_.get(); }
  SingleLayoutDescriptorSetPool* sampled_image_pair_pool() const { return pool_sampled_image_pair_.get(); }
  VkPipelineLayout resolve_copy_pipeline_layout() const { return resolve_copy_pipeline_layout_; }
  VkPipelineLayout resolve_edram_clear_pipeline_layout() const { return resolve_edram_clear_pipeline_layout_; }
  VkPipelineLayout host_depth_store_pipeline_layout() const { return host_depth_store_pipeline_layout_; }
  VkPipelineLayout transfer_pipeline_layout(uint32_t index) const { return transfer_pipeline_layouts_[index]; }
  VkPipelineLayout dump_pipeline_layout(bool depth) const { return dump_pipeline_layouts_[depth]; }
  VkPipelineLayout direct_resolve_pipeline_layout(bool depth) const { return direct_resolve_pipeline_layouts_[depth]; }
  // Null for an index without a pipeline.
  VkPipeline resolve_copy_pipeline(uint32_t index) const {
    return index < resolve_copy_pipelines_.size() ? resolve_copy_pipelines_[index] : VK_NULL_HANDLE;
  }
  VkPipeline resolve_edram_clear_pipeline(bool bpp64) const { return resolve_edram_clear_pipelines_[bpp64]; }
  // `msaa_samples`: 0 one sample, 1 two, 2 four.
  VkPipeline host_depth_store_pipeline(uint32_t msaa_samples) const {
    return msaa_samples < host_depth_store_pipelines_.size() ? host_depth_store_pipelines_[msaa_samples]
                                                               : VK_NULL_HANDLE;
  }
  VkShaderModule transfer_vertex_shader() const { return transfer_vertex_shader_; }
  VulkanUploadBufferPool* transfer_vertex_buffer_pool() const { return transfer_vertex_buffer_pool_.get(); }
  VkRenderPass interlock_render_pass() const { return interlock_render_pass_; }
  const Framebuffer& interlock_framebuffer() const { return interlock_framebuffer_; }

 protected:
  bool IsGammaFormatStoredAsGamma() const override { return gamma_as_unorm16_; }
  uint32_t GetMaxRenderTargetWidth() const override { return GetHostRenderTargetWidthLimit(); }
  uint32_t GetMaxRenderTargetHeight() const override { return GetHostRenderTargetHeightLimit(); }
  RenderTarget* CreateRenderTarget(RenderTargetKey key) override { return MakeRenderTarget(key).release(); }
  bool IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat format) const override {
    return HostDepthDiffersFromGuest(format);
  }
  void RequestPixelShaderInterlockBarrier() override { FlushEdramShaderWrites(EdramWriteState::kWrittenOrdered); }

 private:
  friend class VulkanRenderTarget;

  std::unique_ptr<VulkanRenderTarget> MakeRenderTarget(RenderTargetKey key);
  void ReleaseRenderTargetObjects(VulkanRenderTarget& target) noexcept;
  bool InitializeFail(std::string_view message);
  VkDescriptorSetLayout CreateSetLayout(uint32_t binding_count, VkDescriptorType type);
  VkPipelineLayout CreatePipelineLayout(std::initializer_list<VkDescriptorSetLayout> sets, VkShaderStageFlags stage,
                                        uint32_t push_constant_bytes);
  void ClearLastUpdate();
  void DestroyFramebuffersAndRenderPasses();
  // Moves the target into its attachment layout (a barrier when it is not).
  void TransitionToAttachment(VulkanRenderTarget& target);
  // Moves the target into a state (a barrier when it is not in it).
  void TransitionTarget(VulkanRenderTarget& target, VkPipelineStageFlags stages, VkAccessFlags access,
                        VkImageLayout layout);
  void TransitionToShaderRead(VulkanRenderTarget& target, VkPipelineStageFlags stages);
  void StoreHostDepth(VulkanRenderTarget& target, const std::vector<Transfer>& transfers,
                      const Transfer::Rectangle* cutout, bool& stored);
  void DestroyGeneratedPipelines();

  VulkanCommandProcessor& command_processor_;
  const VulkanLogicalDevice* device_ = nullptr;
  RenderTargetPath path_ = RenderTargetPath::kHostRenderTargets;
  RenderTargetPathChoice choice_;

  VkDescriptorSetLayout layout_storage_buffer_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout layout_sampled_image_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout layout_sampled_image_pair_ = VK_NULL_HANDLE;
  std::unique_ptr<SingleLayoutDescriptorSetPool> pool_sampled_image_;
  std::unique_ptr<SingleLayoutDescriptorSetPool> pool_sampled_image_pair_;

  VkDeviceMemory edram_buffer_memory_ = VK_NULL_HANDLE;
  VkBuffer edram_buffer_ = VK_NULL_HANDLE;
  EdramAccessState edram_access_state_ = EdramAccessState::kFragmentShaderRead;
  EdramWriteState edram_write_state_ = EdramWriteState::kClean;
  VkDescriptorPool edram_descriptor_pool_ = VK_NULL_HANDLE;
  VkDescriptorSet edram_descriptor_set_ = VK_NULL_HANDLE;

  VkPipelineLayout resolve_copy_pipeline_layout_ = VK_NULL_HANDLE;
  std::array<VkPipeline, draw_state::kResolveCopyShaderCount> resolve_copy_pipelines_{};
  std::array<VkPipelineLayout, 2> direct_resolve_pipeline_layouts_{};

  // The last update.
  RenderPassKey last_update_render_pass_key_;
  VkRenderPass last_update_render_pass_ = VK_NULL_HANDLE;
  uint32_t last_update_pitch_tiles_ = 0;
  std::array<RenderTarget*, 5> last_update_targets_{};
  const Framebuffer* last_update_framebuffer_ = nullptr;
  std::array<std::vector<Transfer>, 2> resolve_clear_transfers_;
  std::vector<ResolveCopyDumpRectangle> dump_rectangles_;
  uint64_t lookup_count_ = 0;

  bool gamma_as_unorm16_ = false;
  bool depth_float24_round_ = false;
  bool depth_float24_convert_in_pixel_shader_ = false;

  std::unordered_map<uint32_t, VkRenderPass> render_passes_;
  // Node-based: records keep their addresses while in the map.
  std::unordered_map<FramebufferKey, Framebuffer, FramebufferKeyHash> framebuffers_;

  VkPipelineLayout host_depth_store_pipeline_layout_ = VK_NULL_HANDLE;
  std::array<VkPipeline, 3> host_depth_store_pipelines_{};
  VkShaderModule transfer_vertex_shader_ = VK_NULL_HANDLE;
  std::unique_ptr<VulkanUploadBufferPool> transfer_vertex_buffer_pool_;
  std::array<VkPipelineLayout, kTransferPipelineLayoutCount> transfer_pipeline_layouts_{};
  std::array<VkPipelineLayout, 2> dump_pipeline_layouts_{};

  VkPipelineLayout resolve_edram_clear_pipeline_layout_ = VK_NULL_HANDLE;
  // 32bpp, 64bpp.
  std::array<VkPipeline, 2> resolve_edram_clear_pipelines_{};
  VkRenderPass interlock_render_pass_ = VK_NULL_HANDLE;
  Framebuffer interlock_framebuffer_{};

  std::unordered_map<uint32_t, VkShaderModule> transfer_shaders_;
  std::unordered_map<uint64_t, std::array<VkPipeline, 4>> transfer_pipelines_;
  struct TransferInvocation {
    Transfer transfer;
    OwnershipTransferShaderKey key;
  };
  std::vector<TransferInvocation> transfer_invocations_;
  std::unordered_map<uint32_t, VkPipeline> dump_pipelines_;
  std::unordered_map<uint64_t, VkPipeline> direct_resolve_pipelines_;
  struct DumpInvocation {
    ResolveCopyDumpRectangle rectangle;
    EdramDumpPipelineKey key;
  };
  std::vector<DumpInvocation> dump_invocations_;
  std::vector<ResolveCopyDispatch> direct_resolve_dispatches_;
  uint64_t direct_resolve_attempts_ = 0;
  uint64_t direct_resolves_done_ = 0;
  uint64_t direct_resolve_fallbacks_ = 0;
};

}  // namespace qel::gpu::vulkan
