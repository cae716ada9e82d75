#pragma once

// The Vulkan back end's command processor: the GPU core's packet execution
// over Vulkan. The GPU thread sets up the device-wide objects (descriptor set
// layouts, the gamma ramp buffer and its views, the presentation descriptor
// sets, sampler, layouts and render pass), records commands into a
// RecordedCommandList and hands them to the graphics queue in numbered
// submissions, at most three frames ahead of the GPU.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/core/command_processor.h"
#include "gpu/core/primitive_processor.h"
#include "gpu/core/render_target_cache.h"
#include "gpu/core/texture_cache.h"
#include "gpu/core/draw_state.h"
#include "gpu/core/shader.h"
#include "gpu/core/system_constants.h"
#include "gpu/vulkan/descriptor_set_allocators.h"
#include "gpu/vulkan/recorded_command_list.h"
#include "gpu/vulkan/vulkan_device.h"
#include "gpu/vulkan/vulkan_pipeline_layout_provider.h"
#include "gpu/vulkan/vulkan_primitive_processor.h"
#include "gpu/vulkan/vulkan_settings.h"
#include "gpu/vulkan/vulkan_shader.h"
#include "gpu/vulkan/vulkan_shared_memory.h"
#include "gpu/vulkan/vulkan_system_constants.h"
#include "gpu/vulkan/vulkan_upload_buffer_pool.h"

namespace qel::gpu::vulkan {

class VulkanRenderTargetCache;
class VulkanPipelineCache;
class VulkanGuestOutputRefreshContext;
class VulkanTextureCache;

class VulkanCommandProcessor : public CommandProcessor {
 public:
  // A hold on the scratch buffer; releasing it records the holder's use as
  // the buffer's last use.
  class ScratchBufferAcquisition {
   public:
    ScratchBufferAcquisition() = default;
    ScratchBufferAcquisition(VulkanCommandProcessor& processor, VkBuffer buffer, VkPipelineStageFlags stage_mask,
                             VkAccessFlags access_mask)
        : processor_(&processor), buffer_(buffer), stage_mask_(stage_mask), access_mask_(access_mask) {}
    ScratchBufferAcquisition(ScratchBufferAcquisition&& other) noexcept { *this = std::move(other); }
    ScratchBufferAcquisition& operator=(ScratchBufferAcquisition&& other) noexcept;
    ScratchBufferAcquisition(const ScratchBufferAcquisition&) = delete;
    ScratchBufferAcquisition& operator=(const ScratchBufferAcquisition&) = delete;
    ~ScratchBufferAcquisition() { Release(); }

    VkBuffer buffer() const { return buffer_; }
    VkPipelineStageFlags stage_mask() const { return stage_mask_; }
    VkAccessFlags access_mask() const { return access_mask_; }
    // The usage the holder leaves the buffer in, recorded at release.
    void SetFinalUsage(VkPipelineStageFlags stage_mask, VkAccessFlags access_mask) {
      stage_mask_ = stage_mask;
      access_mask_ = access_mask;
    }

   private:
    void Release();

    VulkanCommandProcessor* processor_ = nullptr;
    VkBuffer buffer_ = VK_NULL_HANDLE;
    VkPipelineStageFlags stage_mask_ = 0;
    VkAccessFlags access_mask_ = 0;
  };

  static constexpr uint32_t kMaxFramesInFlight = 3;
  // Fences waited on by one vkWaitForFences call.
  static constexpr uint32_t kMaxFencesPerWait = 32;
  // One gamma ramp slot: the 256-entry table (256 texels of A2B10G10R10)
  // then the PWL ramp (128 entries by 3 channels of R16G16 {base, delta}).
  static constexpr uint32_t kGammaRampTableBytes = 256 * 4;
  static constexpr uint32_t kGammaRampPWLBytes = 128 * 3 * 4;
  static constexpr uint32_t kGammaRampSlotBytes = kGammaRampTableBytes + kGammaRampPWLBytes;
  static constexpr uint32_t kGammaRampSlotCount = 3;

  // A guest pipeline layout: the four set layouts (shared memory and EDRAM,
  // constants, vertex textures, pixel textures). The Vulkan objects belong
  // to the command processor's caches.
  class PipelineLayout final : public IPipelineLayoutProvider {
   public:
    PipelineLayout(VkPipelineLayout layout, VkDescriptorSetLayout vertex_textures,
                   VkDescriptorSetLayout pixel_textures)
        : layout_(layout), vertex_textures_(vertex_textures), pixel_textures_(pixel_textures) {}
    VkPipelineLayout GetPipelineLayout() const override { return layout_; }
    VkDescriptorSetLayout vertex_textures() const { return vertex_textures_; }
    VkDescriptorSetLayout pixel_textures() const { return pixel_textures_; }

   private:
    VkPipelineLayout layout_;
    VkDescriptorSetLayout vertex_textures_;
    VkDescriptorSetLayout pixel_textures_;
  };

  // The single transient storage buffer sets of compute work.
  enum class SingleTransientDescriptorLayout : uint8_t {
    kStorageBufferCompute = 0,
    kStorageBufferPairCompute = 1,
  };

  // Where the texture descriptors of draws come from: the image view of a
  // texture binding (bits 0-4 fetch constant, 5-6 dimension, 7 signed) and
  // the samplers of the bound shaders.
  class IDrawTextureSource {
   public:
    virtual ~IDrawTextureSource() = default;
    // Null when there is no view.
    virtual VkImageView GetImageView(uint32_t binding) = 0;
    virtual VkSampler GetSampler(bool is_vertex, uint32_t index) = 0;
  };

  // The texture the guest presents: its view (null when there is none), its
  // size as sampled (possibly resolution-scaled) and unscaled, its guest
  // texture format and whether its red and blue are stored swapped.
  struct SwapTexture {
    VkImageView view = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0;
    uint32_t unscaled_width = 0, unscaled_height = 0;
    uint32_t format = 0;
    bool red_blue_swapped = false;
  };
  class ISwapTextureSource {
   public:
    virtual ~ISwapTextureSource() = default;
    virtual SwapTexture AcquireSwapTexture() = 0;
  };
  // What a swap captures for the presenter's refresh.
  struct SwapRefresh {
    uint32_t width = 0, height = 0;
    uint32_t format = 0;
    VkImageView view = VK_NULL_HANDLE;
    SwapPostEffect post_effect = SwapPostEffect::kNone;
    bool red_blue_swapped = false;
  };

  // Replaces entries of the device function table the command processor
  // calls through, after it is copied from the device at set-up: tests make
  // any Vulkan call fail this way.
  using FunctionTableHook = std::function<void(DeviceFunctions& functions)>;

  VulkanCommandProcessor(XenosGraphicsDriverBase& driver, const TitleInfo& title, IPhysicalMemory& memory,
                         IPhysicalWriteWatch& write_watch, IGuestInterrupts& interrupts);
  ~VulkanCommandProcessor() override;

  void ClearCaches() override;
  void InvalidateGPUMemory() override;
  void IssueSwap(uint32_t frontbuffer_address, uint32_t width, uint32_t height) override;
  void InitializeShaderStorage(const std::filesystem::path& folder, uint32_t title_id, bool blocking) override;

  // Public for tests; the core calls them on the "GPU Commands" thread.
  bool SetupContext() override;
  void ShutdownContext() override;
  void WriteRegister(uint32_t index, uint32_t value) override;
  void WriteRegistersFromMem(uint32_t first, const uint32_t* big_endian_values, uint32_t count) override;
  void OnGammaRamp256EntryTableValueWritten() override { gamma_ramp_256_upload_slot_ = -1; }
  void OnGammaRampPWLValueWritten() override { gamma_ramp_pwl_upload_slot_ = -1; }
  void OnPrimaryBufferEnd() override;
  Shader* LoadShader(uint32_t shader_type, uint32_t guest_address, const uint32_t* microcode,
                     uint32_t dword_count) override;
  bool IssueDraw(uint32_t primitive_type, uint32_t index_count, const IndexBufferInfo* index_buffer,
                 bool major_mode_explicit) override;
  bool IssueCopy() override;

  // Readback of resolves into guest memory: two buffers per written range,
  // used in turn.
  struct ReadbackBufferPair {
    struct Slot {
      VkBuffer buffer = VK_NULL_HANDLE;
      VkDeviceMemory memory = VK_NULL_HANDLE;
      void* mapping = nullptr;
      uint32_t size = 0;
      // The submission that last copied into it, and how many bytes.
      uint64_t submission = 0;
      uint32_t data_size = 0;
    };
    std::array<Slot, 2> slots{};
    uint32_t current = 0;
    uint64_t last_used_frame = 0;
  };
  static constexpr size_t kMaxReadbackBuffers = 256;
  static constexpr uint64_t kReadbackBufferEvictionAgeFrames = 60;
  bool ReadbackResolve();
  // Frees the pairs unused for the eviction age, and any beyond the limit.
  void EvictReadbackBuffers(std::unordered_map<uint64_t, ReadbackBufferPair>& buffers);
  std::unordered_map<uint64_t, ReadbackBufferPair>& readback_resolve_buffers() { return readback_resolve_buffers_; }
  std::unordered_map<uint64_t, ReadbackBufferPair>& readback_memexport_buffers() {
    return readback_memexport_buffers_;
  }
  // Copy the memory export ranges of a draw (`total` bytes, packed back to
  // back) into guest memory: waiting for them, or from the pair's other
  // buffer when its copy has completed.
  void ReadbackMemexport(const std::vector<draw_state::MemExportRange>& ranges, uint32_t total);
  void ReadbackMemexportFast(const std::vector<draw_state::MemExportRange>& ranges, uint32_t total);
  // The scratch buffer of this submission, grown in steps of 16 MiB; empty
  // when none is open, the size is 0 or it is held already.
  ScratchBufferAcquisition AcquireScratchBuffer(uint64_t size, VkPipelineStageFlags stage_mask,
                                                VkAccessFlags access_mask);
  static constexpr uint64_t kScratchBufferSizeIncrement = uint64_t{16} << 20;
  VkBuffer scratch_buffer() const { return scratch_buffer_; }
  uint64_t scratch_buffer_size() const { return scratch_buffer_size_; }
  // The occlusion query record at the guest address, `count` clamped to 32 bits.
  void WriteOcclusionSampleCount(uint32_t guest_address, uint64_t count);

  // The swap. Its texture comes from the texture cache after set-up; another
  // source given here replaces it, and null leaves the swap without one.
  void SetSwapTextureSource(ISwapTextureSource* source) { swap_texture_source_ = source; }
  // The presenter the swap refreshes; null: the driver's.
  void SetSwapPresenter(Presenter* presenter) { swap_presenter_ = presenter; }
  Presenter* GetSwapPresenter() const;
  // One axis of the guest output: the source size `source` (scaled),
  // `unscaled` and the packet's size `packet` (0: the unscaled size).
  static uint32_t GuestOutputSize(uint32_t source, uint32_t unscaled, uint32_t packet);
  // Draws the swap texture through the gamma ramp (and FXAA) into the
  // context's image and closes the frame.
  bool RefreshGuestOutputImage(const SwapRefresh& record, VulkanGuestOutputRefreshContext& context);
  bool EnsureFxaaSourceImage(uint32_t width, uint32_t height);
  VkImage GetFxaaSourceImage() const { return fxaa_source_.image; }
  struct PresentationFramebuffer {
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    uint64_t view_key = 0;
    uint64_t last_use = 0;
  };
  const std::array<PresentationFramebuffer, kMaxFramesInFlight>& presentation_framebuffers() const {
    return presentation_framebuffers_;
  }

  // Host occlusion queries.
  static constexpr uint32_t kOcclusionQueryReadbackBytes = kMaxOcclusionQueries * 8;
  using CommandProcessor::ExecutePacketType3_EVENT_WRITE_ZPD;
  bool CreateOcclusionQueryResources();
  void DestroyOcclusionQueryResources();
  // A begin while another query is open turns host queries off; the end
  // waits for the result in a submission of its own.
  bool BeginHostOcclusionQuery(uint32_t record_address) override;
  std::optional<uint64_t> EndHostOcclusionQuery() override;
  void EndHostOcclusionQueryPart(uint32_t index) override;
  bool IsHostOcclusionQueryAvailable() const { return AreHostQueriesUsable(); }
  bool IsHostOcclusionQueryActive() const { return host_occlusion_query_.active(); }
  VkQueryPool occlusion_query_pool() const { return occlusion_query_pool_; }

  // The device of the driver's provider; null without one.
  const VulkanLogicalDevice* GetVulkanDevice() const;
  const VulkanSettings& GetVulkanSettings() const;
  // Null outside a set-up context.
  VulkanPipelineCache* pipeline_cache() const { return pipeline_cache_.get(); }
  // The table every Vulkan call of the command processor goes through.
  const DeviceFunctions& dfn() const { return dfn_; }
  void SetFunctionTableHook(FunctionTableHook hook) { function_table_hook_ = std::move(hook); }

  // Submissions and frames.
  bool BeginSubmission(bool is_guest_command);
  bool EndSubmission(bool is_swap);
  void AwaitSubmission(uint64_t submission);
  // Not while a scratch buffer is held, nor while the pipeline cache still
  // creates pipelines that the open submission's draws were skipped for.
  bool CanEndSubmissionImmediately() const;
  uint64_t GetCurrentSubmission() const { return submission_completed_ + submissions_in_flight_fences_.size() + 1; }
  uint64_t GetCompletedSubmission() const { return submission_completed_; }
  uint64_t GetCurrentFrame() const { return frame_current_; }
  uint64_t GetCompletedFrame() const { return frame_completed_; }
  bool IsSubmissionOpen() const { return submission_open_; }
  bool IsFrameOpen() const { return frame_open_; }
  bool IsDeviceLost() const { return device_lost_; }
  bool IsCacheClearRequested() const { return cache_clear_requested_; }
  size_t GetSubmissionsInFlight() const { return submissions_in_flight_fences_.size(); }
  size_t GetFreeFenceCount() const { return fences_free_.size(); }
  size_t GetWritableCommandBufferCount() const { return command_buffers_writable_.size(); }
  uint64_t GetClosedFrameSubmission(uint64_t frame) const { return closed_frame_submissions_[frame % kMaxFramesInFlight]; }
  RecordedCommandList& command_list() { return command_list_; }

  // Resources that a submission may still use go with the first completed
  // submission from now on.
  void DestroyBufferWhenUnused(VkBuffer buffer) { destroy_buffers_.emplace_back(GetCurrentSubmission(), buffer); }
  void DestroyImageWhenUnused(VkImage image) { destroy_images_.emplace_back(GetCurrentSubmission(), image); }
  void DestroyImageViewWhenUnused(VkImageView view) { destroy_image_views_.emplace_back(GetCurrentSubmission(), view); }
  void DestroyFramebufferWhenUnused(VkFramebuffer framebuffer) {
    destroy_framebuffers_.emplace_back(GetCurrentSubmission(), framebuffer);
  }
  void FreeMemoryWhenUnused(VkDeviceMemory memory) { destroy_memory_.emplace_back(GetCurrentSubmission(), memory); }
  size_t GetPendingDestructionCount() const {
    return destroy_buffers_.size() + destroy_images_.size() + destroy_image_views_.size() +
           destroy_framebuffers_.size() + destroy_memory_.size();
  }

  // Sparse binds sent with the next submission.
  void QueueSparseBufferBinds(VkBuffer buffer, uint32_t bind_count, const VkSparseMemoryBind* binds,
                              VkPipelineStageFlags wait_stage_mask);
  const std::vector<VkSparseMemoryBind>& GetPendingSparseMemoryBinds() const { return sparse_memory_binds_; }
  VkPipelineStageFlags GetSparseBindWaitStageMask() const { return sparse_bind_wait_stage_mask_; }

  // Dynamic rasterizer state of guest draws and of other drawing code. The
  // normalized colour mask names the targets the draw writes, whose blending
  // chooses the blend constant (draw_state::GetHostBlendConstants).
  void ApplyDynamicRasterState(const draw_state::HostViewport& viewport, bool primitive_polygonal,
                               uint32_t normalized_depth_control, uint32_t normalized_color_mask);
  void SetViewport(const VkViewport& viewport);
  void SetScissor(const VkRect2D& scissor);

  // Barriers, queued and recorded in batches before the next transfer,
  // dispatch or draw. False: the barrier changes nothing and was dropped.
  bool QueueBufferBarrier(VkBuffer buffer, VkDeviceSize offset, VkDeviceSize size, VkPipelineStageFlags source_stages,
                          VkPipelineStageFlags destination_stages, VkAccessFlags source_access,
                          VkAccessFlags destination_access, uint32_t source_queue_family = VK_QUEUE_FAMILY_IGNORED,
                          uint32_t destination_queue_family = VK_QUEUE_FAMILY_IGNORED, bool skip_if_equal = true);
  bool QueueImageBarrier(VkImage image, const VkImageSubresourceRange& range, VkPipelineStageFlags source_stages,
                         VkPipelineStageFlags destination_stages, VkAccessFlags source_access,
                         VkAccessFlags destination_access, VkImageLayout old_layout, VkImageLayout new_layout,
                         uint32_t source_queue_family = VK_QUEUE_FAMILY_IGNORED,
                         uint32_t destination_queue_family = VK_QUEUE_FAMILY_IGNORED, bool skip_if_equal = true);
  void SplitBarrierBatch();
  bool FlushBarriers(bool force_end_render_pass);

  // Render passes and rendering instances.
  struct Framebuffer {
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkExtent2D extent = {};
  };
  // The attachments of the current render targets for dynamic rendering, as
  // the render target cache fills them.
  struct RenderingAttachments {
    std::array<VkRenderingAttachmentInfo, 4> color{};
    uint32_t color_count = 0;
    VkRenderingAttachmentInfo depth{};
    bool has_depth = false;
    VkRenderingAttachmentInfo stencil{};
    bool has_stencil = false;
  };
  bool UsesDynamicRendering() const;
  void EndRenderPass();
  void BeginGuestRenderPass(VkRenderPass render_pass, const Framebuffer* framebuffer,
                            const RenderingAttachments& attachments);
  void BeginSingleImageRendering(VkRenderPass render_pass, const Framebuffer* framebuffer, VkImageView view,
                                 bool is_depth_stencil);
  bool IsRenderPassActive() const { return render_pass_active_; }
  void BindExternalGraphicsPipeline(VkPipeline pipeline, bool keeps_depth_bias = false,
                                    bool keeps_blend_constants = false, bool keeps_stencil_mask_ref = false);
  void BindExternalComputePipeline(VkPipeline pipeline);

  // The scratch buffer's bookkeeping (the buffer itself comes with copies).
  // Marks it in use: the caller holds the acquisition until it is done.
  ScratchBufferAcquisition AcquireScratchBuffer(VkBuffer buffer, VkPipelineStageFlags stage_mask,
                                                VkAccessFlags access_mask) {
    scratch_buffer_used_ = true;
    return ScratchBufferAcquisition(*this, buffer, stage_mask, access_mask);
  }
  bool IsScratchBufferUsed() const { return scratch_buffer_used_; }
  VkPipelineStageFlags GetScratchBufferLastStageMask() const { return scratch_buffer_last_stage_mask_; }
  VkAccessFlags GetScratchBufferLastAccessMask() const { return scratch_buffer_last_access_mask_; }
  uint64_t GetScratchBufferLastUsageSubmission() const { return scratch_buffer_last_usage_submission_; }

  // Utilities.
  // Replaces the aspect pair by a valid "W:H" text; false leaves it.
  static bool ParsePresentAspect(std::string_view text, uint32_t& aspect_width, uint32_t& aspect_height);
  bool AwaitAllSubmissionsCompletion();
  // The host view of guest physical memory (the top three address bits are
  // dropped), or null.
  uint8_t* TranslateGuestPhysical(uint32_t address, uint32_t length);

  int32_t GetGammaRamp256UploadSlot() const { return gamma_ramp_256_upload_slot_; }
  int32_t GetGammaRampPWLUploadSlot() const { return gamma_ramp_pwl_upload_slot_; }

  // Set-up results.
  VkPipelineStageFlags GetDrawPipelineStageMask() const { return draw_pipeline_stage_mask_; }
  VkShaderStageFlags GetDrawVertexStageMask() const { return draw_vertex_stage_mask_; }
  uint32_t GetSharedMemoryBindingCount() const { return shared_memory_binding_count_; }
  // Slots in the gamma ramp buffer: 3 when mapped directly, 1 with staging.
  uint32_t GetGammaRampBufferSlotCount() const { return gamma_ramp_buffer_slots_; }
  VkDescriptorSetLayout GetConstantsSetLayout() const { return descriptor_set_layout_constants_; }
  VkDescriptorSetLayout GetEmptySetLayout() const { return descriptor_set_layout_empty_; }
  LinkedTypeDescriptorSetAllocator* uniform_buffer_allocator() { return transient_uniform_buffers_.get(); }
  // Built-in pipelines, for the swap, the resolve readback and tests.
  VkPipeline GetGammaGraphicsPipeline(bool pwl, bool luma) const { return gamma_graphics_[pwl][luma]; }
  VkPipeline GetGammaGraphicsRedBluePipeline(bool pwl) const { return gamma_graphics_red_blue_[pwl]; }
  VkPipeline GetGammaComputePipeline(bool pwl, bool luma) const { return gamma_compute_[pwl][luma]; }
  VkPipeline GetGammaComputeRedBluePipeline(bool pwl, bool luma) const { return gamma_compute_red_blue_[pwl][luma]; }
  VkPipeline GetFxaaPipeline(bool extreme) const { return extreme ? fxaa_extreme_pipeline_ : fxaa_pipeline_; }
  VkPipeline GetResolveDownscalePipeline() const { return resolve_downscale_pipeline_; }
  VkPipelineLayout GetResolveDownscaleLayout() const { return resolve_downscale_layout_; }
  VkPipelineLayout GetGammaRampComputeLayout() const { return gamma_ramp_compute_pipeline_layout_; }
  VkPipelineLayout GetGammaRampLayout() const { return gamma_ramp_pipeline_layout_; }
  VkRenderPass GetGammaRampRenderPass() const { return gamma_ramp_render_pass_; }
  VkDescriptorSetLayout GetStorageBufferSetLayout() const { return descriptor_set_layout_storage_buffer_compute_; }
  VkDescriptorSetLayout GetStorageBufferPairSetLayout() const { return descriptor_set_layout_storage_buffer_pair_compute_; }
  VkDescriptorSetLayout GetPresentSetLayout(VkDescriptorType type) const;
  // How many storage buffer bindings cover the 512 MiB of guest memory.
  static uint32_t SharedMemoryBindingCountFor(uint64_t max_storage_buffer_range);
  VkDescriptorSetLayout GetSharedMemoryAndEdramSetLayout() const { return descriptor_set_layout_shared_memory_and_edram_; }
  VkDescriptorSet GetSharedMemoryAndEdramSet() const { return shared_memory_and_edram_set_; }

  // The system constants of a draw from the registers and the draw's
  // decisions; clears the system constants' up-to-date bit when anything
  // changed. `normalized_color_mask`: 4 bits per render target.
  void UpdateSystemConstants(bool primitive_polygonal, const PrimitiveProcessor::ProcessingResult& processing,
                             bool shader_32bit_index_dma, uint32_t memexport_vertex_count,
                             const draw_state::HostViewport& viewport, uint32_t used_texture_mask,
                             uint32_t normalized_depth_control, uint32_t normalized_color_mask);
  const SystemConstants& system_constants() const { return system_constants_; }
  // The texture and render target caches that draws read (texture bindings,
  // the render target path and scale); either may be null.
  void SetDrawCaches(const TextureCache* texture_cache, const RenderTargetCache* render_target_cache) {
    draw_texture_cache_ = texture_cache;
    draw_render_target_cache_ = render_target_cache;
  }
  bool IsFragmentShaderInterlockPath() const {
    return draw_render_target_cache_ && draw_render_target_cache_->GetPath() == RenderTargetPath::kPixelShaderInterlock;
  }

  // Pipeline layouts and the descriptors of draws. Null on failure; a layout
  // for no images and no samplers is the empty one.
  VkDescriptorSetLayout GetTextureDescriptorSetLayout(bool is_vertex, uint32_t sampled_image_count,
                                                      uint32_t sampler_count);
  const PipelineLayout* GetPipelineLayout(uint32_t pixel_textures, uint32_t pixel_samplers, uint32_t vertex_textures,
                                          uint32_t vertex_samplers);
  // The layout of the guest pipeline about to draw; sets from the first
  // texture set whose layout differs on must be bound again.
  void SetGuestPipelineLayout(const PipelineLayout* layout);
  // Uploads the out-of-date constant buffers, writes the draw's descriptor
  // sets and binds those not bound yet. The shaders' layouts are filled by
  // their translation.
  bool BindDrawResources(const SPIRVShader& vertex_shader, const SPIRVShader* pixel_shader);
  // Valid until the current frame completes.
  VkDescriptorSet AllocateSingleTransientDescriptorSet(SingleTransientDescriptorLayout layout);
  void SetDrawTextureSource(IDrawTextureSource* source) { draw_texture_source_ = source; }
  IDrawTextureSource* draw_texture_source() const { return draw_texture_source_; }
  const std::array<VkDescriptorSet, 4>& current_descriptor_sets() const { return current_descriptor_sets_; }
  uint8_t GetDescriptorSetsUpToDate() const { return descriptor_sets_up_to_date_; }
  uint8_t GetDescriptorSetsBound() const { return descriptor_sets_bound_; }
  const std::array<VkDescriptorBufferInfo, 5>& constant_buffer_infos() const { return constant_buffer_infos_; }

  // The caches; null outside a set-up context.
  VulkanSharedMemory* shared_memory() const { return shared_memory_.get(); }
  VulkanPrimitiveProcessor* primitive_processor() const { return primitive_processor_.get(); }
  VulkanRenderTargetCache* render_target_cache() const { return render_target_cache_.get(); }
  VulkanTextureCache* texture_cache() const { return texture_cache_.get(); }

  // Before a guest draw: binds the draw's render targets and begins their
  // render pass (or rendering instance). False: the draw is skipped.
  bool UpdateRenderTargets(bool is_rasterization_done, uint32_t normalized_depth_control,
                           uint32_t normalized_color_mask, const Shader& vertex_shader);

 private:
  void ReleaseReadbackSlot(ReadbackBufferPair::Slot& slot);
  void DestroyReadbackBuffers();
  std::unordered_map<uint64_t, ReadbackBufferPair> readback_resolve_buffers_;
  std::unordered_map<uint64_t, ReadbackBufferPair> readback_memexport_buffers_;
  // Maps a new readback slot whole; false (logged) when it cannot be made.
  bool CreateReadbackSlot(uint32_t size, ReadbackBufferPair::Slot& slot, std::string_view what);
  // A mapped buffer of at least `size` bytes in the slot, replacing a smaller
  // one once the GPU is done with it; false when there is none.
  bool PrepareReadbackSlot(ReadbackBufferPair::Slot& slot, uint32_t size, std::string_view what);
  void CopyMemexportRanges(const std::vector<draw_state::MemExportRange>& ranges, VkBuffer destination);
  // Records the downscale of a resolution-scaled resolve of the guest range
  // into `slot`, one sample per scaled block; false when it cannot be done.
  bool RecordResolveDownscale(uint32_t address, uint32_t length, VkBuffer slot);
  void DestroyResolveDownscaleBuffer();
  VkBuffer resolve_downscale_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory resolve_downscale_buffer_memory_ = VK_NULL_HANDLE;
  uint32_t resolve_downscale_buffer_size_ = 0;
  void DestroyScratchBuffer();
  VkBuffer scratch_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory scratch_buffer_memory_ = VK_NULL_HANDLE;
  uint64_t scratch_buffer_size_ = 0;

  template <typename Handle>
  struct Pending {
    uint64_t submission;
    Handle handle;
  };
  using CommandBuffer = std::pair<VkCommandPool, VkCommandBuffer>;

  bool SetupPresentationObjects();
  void UploadGammaRamp(bool is_pwl, uint32_t slot);
  void ReleaseFxaaSourceImage(bool at_once);
  void DestroyPresentationFramebuffers();
  // At the end of a submission: ends the active query's part in it. At the
  // start of the next: begins its next part.
  void SuspendOcclusionQuery();
  void ResumeOcclusionQuery();
  void EndRenderPassForQuery();
  // The built-in pipelines; false only when a required one cannot be made.
  bool CreateBuiltinPipelines();
  void DestroyBuiltinPipelines();
  VkShaderModule CreateShaderModule(std::span<const uint32_t> spirv);
  VkPipeline CreateComputePipeline(std::span<const uint32_t> spirv, VkPipelineLayout layout);
  VkPipeline CreateGammaGraphicsPipeline(VkShaderModule vertex, VkShaderModule fragment);
  void CreateFallbackGammaGraphicsPipeline(const std::string& source, VkPipeline& pipeline, std::string_view name);
  void CreateGlslComputePipeline(const std::string& source, VkPipeline& pipeline, std::string_view name);
  bool CreateGammaRampBuffer();
  VkDescriptorSetLayout CreateSingleBindingLayout(VkDescriptorType type, VkShaderStageFlags stages);
  void ResetTransientDescriptorState();
  void ReclaimCompleted();
  void ClearCachesNow();
  void MarkDeviceLost();
  template <typename Handle, typename Destroy>
  void DrainQueue(std::deque<Pending<Handle>>& queue, uint64_t up_to, Destroy destroy);

  const VulkanLogicalDevice* device_ = nullptr;
  DeviceFunctions dfn_{};
  FunctionTableHook function_table_hook_;

  VkPipelineStageFlags draw_pipeline_stage_mask_ = 0;
  VkShaderStageFlags draw_vertex_stage_mask_ = 0;
  std::unique_ptr<VulkanUploadBufferPool> uniform_buffer_pool_;
  VkDescriptorSetLayout descriptor_set_layout_empty_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout descriptor_set_layout_constants_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout descriptor_set_layout_storage_buffer_compute_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout descriptor_set_layout_storage_buffer_pair_compute_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout descriptor_set_layout_shared_memory_and_edram_ = VK_NULL_HANDLE;
  uint32_t shared_memory_binding_count_ = 0;
  VkDescriptorPool shared_memory_and_edram_pool_ = VK_NULL_HANDLE;
  VkDescriptorSet shared_memory_and_edram_set_ = VK_NULL_HANDLE;
  std::unique_ptr<VulkanSharedMemory> shared_memory_;
  std::unique_ptr<VulkanPrimitiveProcessor> primitive_processor_;
  std::unique_ptr<VulkanRenderTargetCache> render_target_cache_;
  std::unique_ptr<VulkanPipelineCache> pipeline_cache_;
  std::unique_ptr<VulkanTextureCache> texture_cache_;
  const TextureCache* draw_texture_cache_ = nullptr;
  const RenderTargetCache* draw_render_target_cache_ = nullptr;
  SystemConstants system_constants_{};
  // The guest values of the block, kept between draws as the block is.
  GuestSystemConstants guest_system_constants_;
  std::unique_ptr<LinkedTypeDescriptorSetAllocator> transient_uniform_buffers_;
  std::unique_ptr<LinkedTypeDescriptorSetAllocator> transient_storage_buffers_;
  std::unique_ptr<LinkedTypeDescriptorSetAllocator> transient_textures_;

  // Gamma ramp.
  VkBuffer gamma_ramp_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory gamma_ramp_buffer_memory_ = VK_NULL_HANDLE;
  VkBuffer gamma_ramp_upload_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory gamma_ramp_upload_memory_ = VK_NULL_HANDLE;
  void* gamma_ramp_mapping_ = nullptr;
  uint32_t gamma_ramp_buffer_slots_ = 0;
  std::array<VkBufferView, kGammaRampSlotCount * 2> gamma_ramp_views_{};
  int32_t gamma_ramp_256_upload_slot_ = -1;
  int32_t gamma_ramp_pwl_upload_slot_ = -1;

  // Presentation.
  VkDescriptorSetLayout present_layout_sampled_image_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout present_layout_uniform_texel_buffer_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout present_layout_combined_image_sampler_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout present_layout_storage_image_ = VK_NULL_HANDLE;
  VkDescriptorPool present_descriptor_pool_ = VK_NULL_HANDLE;
  std::array<VkDescriptorSet, kGammaRampSlotCount * 2> gamma_ramp_sets_{};
  std::array<VkDescriptorSet, kMaxFramesInFlight> present_source_sets_{};
  std::array<VkDescriptorSet, kMaxFramesInFlight> fxaa_source_sets_{};
  std::array<VkDescriptorSet, kMaxFramesInFlight> present_destination_sets_{};
  std::array<VkDescriptorSet, kMaxFramesInFlight> fxaa_destination_sets_{};
  VkSampler fxaa_sampler_ = VK_NULL_HANDLE;
  VkPipelineLayout gamma_ramp_pipeline_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout gamma_ramp_compute_pipeline_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout fxaa_pipeline_layout_ = VK_NULL_HANDLE;
  VkRenderPass gamma_ramp_render_pass_ = VK_NULL_HANDLE;

  // The swap.
  ISwapTextureSource* swap_texture_source_ = nullptr;
  Presenter* swap_presenter_ = nullptr;
  struct FxaaSourceImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    uint32_t width = 0, height = 0;
    uint64_t last_use = 0;
    VkPipelineStageFlags stage_mask = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkAccessFlags access_mask = 0;
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  };
  FxaaSourceImage fxaa_source_;
  std::array<PresentationFramebuffer, kMaxFramesInFlight> presentation_framebuffers_{};

  // Host occlusion queries.
  VkQueryPool occlusion_query_pool_ = VK_NULL_HANDLE;
  VkBuffer occlusion_readback_buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory occlusion_readback_memory_ = VK_NULL_HANDLE;
  int32_t occlusion_readback_memory_type_ = -1;
  VkDeviceSize occlusion_readback_allocation_size_ = 0;
  void* occlusion_readback_mapping_ = nullptr;

  // Built-in pipelines, indexed [pwl][luma] where they come in four.
  VkPipeline gamma_graphics_[2][2] = {};
  VkPipeline gamma_graphics_red_blue_[2] = {};
  VkPipeline gamma_compute_[2][2] = {};
  VkPipeline gamma_compute_red_blue_[2][2] = {};
  VkPipeline fxaa_pipeline_ = VK_NULL_HANDLE;
  VkPipeline fxaa_extreme_pipeline_ = VK_NULL_HANDLE;
  VkPipelineLayout resolve_downscale_layout_ = VK_NULL_HANDLE;
  VkPipeline resolve_downscale_pipeline_ = VK_NULL_HANDLE;

  // Register writes.

  // Submissions.
  bool device_lost_ = false;
  bool cache_clear_requested_ = false;
  std::vector<VkFence> fences_free_;
  std::vector<VkSemaphore> semaphores_free_;
  bool submission_open_ = false;
  uint64_t submission_completed_ = 0;
  std::vector<VkSemaphore> current_submission_wait_semaphores_;
  std::vector<VkPipelineStageFlags> current_submission_wait_stage_masks_;
  std::deque<VkFence> submissions_in_flight_fences_;
  std::deque<Pending<VkSemaphore>> submissions_in_flight_semaphores_;
  bool frame_open_ = false;
  bool frame_used_placeholder_pipeline_ = false;
  uint64_t frame_current_ = 1;
  uint64_t frame_completed_ = 0;
  std::array<uint64_t, kMaxFramesInFlight> closed_frame_submissions_{};
  std::deque<Pending<VkDeviceMemory>> destroy_memory_;
  std::deque<Pending<VkBuffer>> destroy_buffers_;
  std::deque<Pending<VkImageView>> destroy_image_views_;
  std::deque<Pending<VkImage>> destroy_images_;
  std::deque<Pending<VkFramebuffer>> destroy_framebuffers_;
  std::vector<CommandBuffer> command_buffers_writable_;
  std::deque<Pending<CommandBuffer>> command_buffers_submitted_;
  RecordedCommandList command_list_;
  std::vector<VkSparseMemoryBind> sparse_memory_binds_;
  struct SparseBufferBind {
    VkBuffer buffer;
    size_t first_bind;
    uint32_t bind_count;
  };
  std::vector<SparseBufferBind> sparse_buffer_binds_;
  std::vector<VkSparseBufferMemoryBindInfo> sparse_buffer_bind_infos_;
  VkPipelineStageFlags sparse_bind_wait_stage_mask_ = 0;
  bool scratch_buffer_used_ = false;
  VkPipelineStageFlags scratch_buffer_last_stage_mask_ = 0;
  VkAccessFlags scratch_buffer_last_access_mask_ = 0;
  uint64_t scratch_buffer_last_usage_submission_ = 0;


  // Dynamic state: the values recorded in this submission and whether each
  // must be recorded again.
  enum DynamicState : uint32_t {
    kDynamicViewport,
    kDynamicScissor,
    kDynamicDepthBias,
    kDynamicBlendConstants,
    kDynamicStencilCompareMaskFront,
    kDynamicStencilCompareMaskBack,
    kDynamicStencilWriteMaskFront,
    kDynamicStencilWriteMaskBack,
    kDynamicStencilReferenceFront,
    kDynamicStencilReferenceBack,
    kDynamicStateCount,
  };
  template <typename Barrier, typename Overlaps, typename Same>
  bool QueueBarrier(std::vector<Barrier>& pending_barriers, const Barrier& barrier, VkPipelineStageFlags source_stages,
                    VkPipelineStageFlags destination_stages, Overlaps overlaps, Same same);
  // Ends what is open and begins a render pass object on the framebuffer.
  void BeginRenderPassObject(VkRenderPass render_pass, const Framebuffer* framebuffer);
  void RaiseAllDynamicStateFlags() { dynamic_update_needed_.fill(true); }
  void EmitStencil(DynamicState front_flag, uint32_t front, uint32_t back, RecordedCommandList::Command command);
  std::array<bool, kDynamicStateCount> dynamic_update_needed_{};
  VkViewport dynamic_viewport_{};
  VkRect2D dynamic_scissor_{};
  float dynamic_depth_bias_constant_factor_ = 0.0f;
  float dynamic_depth_bias_slope_factor_ = 0.0f;
  std::array<uint32_t, 4> dynamic_blend_constants_{};
  // Front and back, in the order of the flags: compare masks, write masks,
  // references.
  std::array<uint32_t, 6> dynamic_stencil_{0xFF, 0xFF, 0xFF, 0xFF, 0, 0};

  // Barrier batching.
  struct BarrierBatch {
    VkPipelineStageFlags source_stages = 0;
    VkPipelineStageFlags destination_stages = 0;
    size_t first_buffer_barrier = 0;
    size_t first_image_barrier = 0;
  };
  std::vector<VkBufferMemoryBarrier> pending_buffer_barriers_;
  std::vector<VkImageMemoryBarrier> pending_image_barriers_;
  std::vector<BarrierBatch> barrier_batches_;
  BarrierBatch current_barrier_batch_;

  // The open render pass or rendering instance and the bound pipelines.
  VkRenderPass current_render_pass_ = VK_NULL_HANDLE;
  const Framebuffer* current_framebuffer_ = nullptr;
  VkImageView current_rendering_image_view_ = VK_NULL_HANDLE;
  bool render_pass_active_ = false;
  VkPipeline current_guest_graphics_pipeline_ = VK_NULL_HANDLE;
  VkPipeline current_external_graphics_pipeline_ = VK_NULL_HANDLE;
  VkPipeline current_external_compute_pipeline_ = VK_NULL_HANDLE;
  const PipelineLayout* current_guest_pipeline_layout_ = nullptr;

  // Descriptors of draws.
  struct InUseSet {
    uint64_t frame;
    uint32_t key;
    VkDescriptorSet set;
  };
  void OpenFrameDescriptorState();
  uint32_t WriteTextureDescriptorSet(bool is_vertex, uint32_t sampled_image_count, uint32_t sampler_count,
                                     VkDescriptorSetLayout layout, const VkDescriptorImageInfo* image_infos,
                                     VkWriteDescriptorSet* writes_out);
  std::unordered_map<uint32_t, VkDescriptorSetLayout> texture_descriptor_set_layouts_;
  std::unordered_map<uint64_t, PipelineLayout> pipeline_layouts_;
  IDrawTextureSource* draw_texture_source_ = nullptr;
  // The texture cache as the source of draws: the binding views and the
  // samplers that the draw acquired for each stage.
  class TextureCacheDrawSource final : public IDrawTextureSource {
   public:
    explicit TextureCacheDrawSource(VulkanCommandProcessor& processor) : processor_(processor) {}
    VkImageView GetImageView(uint32_t binding) override;
    VkSampler GetSampler(bool is_vertex, uint32_t index) override;

   private:
    VulkanCommandProcessor& processor_;
  };
  TextureCacheDrawSource texture_cache_draw_source_{*this};
  // The texture cache as the source of the swap's texture (fetch constant
  // 0): the source from set-up on, unless a test gave its own.
  class TextureCacheSwapSource final : public ISwapTextureSource {
   public:
    explicit TextureCacheSwapSource(VulkanCommandProcessor& processor) : processor_(processor) {}
    SwapTexture AcquireSwapTexture() override;

   private:
    VulkanCommandProcessor& processor_;
  };
  TextureCacheSwapSource texture_cache_swap_source_{*this};
  std::array<std::vector<VkSampler>, 2> draw_samplers_;  // [is_vertex]
  // Fills the stage's draw samplers from the texture cache. Counts into
  // `overflowed` the samplers that could not be had because every sampler
  // is in use (when `count_overflow`); false on any other null sampler.
  bool AcquireDrawSamplers(const SPIRVShader* shader, bool is_vertex, bool count_overflow, uint32_t& overflowed);
  std::array<VkDescriptorBufferInfo, 5> constant_buffer_infos_{};
  std::array<VkDescriptorSet, 4> current_descriptor_sets_{};
  uint8_t descriptor_sets_up_to_date_ = 0;
  uint8_t descriptor_sets_bound_ = 0;
  std::vector<VkDescriptorSet> constants_sets_free_;
  std::array<std::vector<VkDescriptorSet>, 2> single_transient_sets_free_;
  std::unordered_map<uint32_t, std::vector<VkDescriptorSet>> texture_sets_free_;
  std::deque<InUseSet> constants_sets_in_use_;
  std::deque<InUseSet> single_transient_sets_in_use_;
  std::deque<InUseSet> texture_sets_in_use_;
  std::vector<VkDescriptorSetLayoutBinding> layout_bindings_scratch_;
  std::vector<VkDescriptorImageInfo> image_infos_scratch_;
};

}  // namespace qel::gpu::vulkan
