#pragma once

// The Direct3D 12 command processor: the core's PM4 execution over one direct
// queue. It records all host GPU work into its deferred command list and
// sends it in numbered submissions, groups them into guest frames (at most
// kQueueFrames in flight), reclaims what the GPU is done with and reports a
// removed device. Runs on the "GPU Commands" thread.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gpu/core/command_processor.h"
#include "gpu/core/draw_state.h"
#include "gpu/core/primitive_processor.h"
#include "gpu/core/system_constants.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_fence_event.h"
#include "gpu/d3d12/d3d12_descriptor_heap_pool.h"
#include "gpu/d3d12/d3d12_recorded_command_list.h"
#include "gpu/d3d12/d3d12_shader.h"
#include "gpu/d3d12/d3d12_system_constants.h"
#include "gpu/d3d12/d3d12_texture_cache.h"
#include "gpu/d3d12/d3d12_upload_buffer_pool.h"
#include "gpu/d3d12/dxbc/dxbc_shader.h"
#include "runtime/base/platform.h"

namespace qel::gpu {
class Presenter;
}  // namespace qel::gpu

namespace qel::gpu::d3d12 {

class D3D12GuestOutputRefreshContext;
class D3D12PipelineCache;
class D3D12Provider;
class D3D12PrimitiveProcessor;
class D3D12TextureCache;
class D3D12RenderTargetCache;
class D3D12SharedMemory;
class D3D12XenosGraphicsDriver;

class D3D12CommandProcessor : public CommandProcessor {
 public:
  static constexpr uint32_t kQueueFrames = 3;
  static constexpr uint64_t kConstantUploadPageSize = 2 * 1024 * 1024;
  static constexpr uint32_t kViewHeapPageSize = 32768;
  static constexpr uint32_t kSamplerHeapSize = 2000;
  static constexpr uint32_t kOcclusionQueryReadbackSize = kMaxOcclusionQueries * 8;
  static constexpr uint32_t kViewBindlessHeapSize = 262144;
  // The gamma ramp buffer: the 256-entry table (1024 bytes), then the
  // piecewise linear ramp (128 entries of three channels, 1536 bytes).
  static constexpr uint32_t kGammaRampSize = 2560;
  static constexpr uint32_t kGammaRampPWLOffset = 1024;
  static constexpr std::string_view kResolveDownscaleWarning =
      "Failed to initialize D3D12 resolve downscale readback pipeline";

  // The fixed descriptors at the start of the bindless view heap.
  enum SystemView : uint32_t {
    kSystemViewSharedMemoryRawSRV,
    kSystemViewNullRawUAV,
    kSystemViewNullRawSRV,
    kSystemViewSharedMemoryRawUAV,
    kSystemViewSharedMemoryR32UintSRV,
    kSystemViewSharedMemoryR32G32UintSRV,
    kSystemViewSharedMemoryR32G32B32A32UintSRV,
    kSystemViewSharedMemoryR32UintUAV,
    kSystemViewSharedMemoryR32G32UintUAV,
    kSystemViewSharedMemoryR32G32B32A32UintUAV,
    kSystemViewEdramRawSRV,
    kSystemViewEdramR32UintSRV,
    kSystemViewEdramR32G32UintSRV,
    kSystemViewEdramR32G32B32A32UintSRV,
    kSystemViewEdramRawUAV,
    kSystemViewEdramR32UintUAV,
    kSystemViewEdramR32G32UintUAV,
    kSystemViewEdramR32G32B32A32UintUAV,
    kSystemViewGammaRampTableSRV,
    kSystemViewGammaRampPWLSRV,
    kSystemViewNullTexture2DArray,
    kSystemViewNullTexture3D,
    kSystemViewNullTextureCube,
    kSystemViewCount,
  };

  // A built-in compute shader; a stand-in keeps the bindings of the pass
  // that replaces it but not its work.
  struct BuiltinShader {
    std::string_view name;
    const uint8_t* bytes;
    size_t size;
    bool stand_in;
  };
  static std::span<const BuiltinShader> GetBuiltinShaders();
  // The root signature of every draw with bindless resources.
  static ComPtr<ID3D12RootSignature> CreateGlobalRootSignature(const D3D12Provider& provider, bool tessellation,
                                                               bool rasterizer_ordered_views);
  // The removal reason that means the driver or the hardware went away, not
  // something this program sent.
  static constexpr HRESULT kDeviceRemovedNotResponsible = static_cast<HRESULT>(0x887A0005);

  // Seams for tests. A step fault is asked once per required set-up step
  // with that step's failure message and fails the step when it answers
  // true; the removal reason replaces the device's own.
  using StepFault = std::function<bool(std::string_view message)>;
  using RemovalReason = std::function<HRESULT()>;
  // Told the fence value before each wait that blocks.
  using FenceWaitObserver = std::function<void(uint64_t value)>;
  // What the processor sees of the submission fence's completed value
  // (given the real one): lets a test keep submissions unfinished, which a
  // queued wait for a later signal from the CPU cannot do on vkd3d.
  using CompletionView = std::function<uint64_t(uint64_t completed)>;

  // The last frame's buffers of a readback key (two, used in turn): each
  // with its size, its mapping, the submission of the copy into it and the
  // bytes that copy wrote.
  struct ReadbackBuffers {
    std::array<ComPtr<ID3D12Resource>, 2> buffers;
    std::array<uint32_t, 2> sizes{};
    std::array<void*, 2> mappings{};
    std::array<uint64_t, 2> submissions{};
    std::array<uint32_t, 2> written{};
    uint32_t current = 0;
    uint64_t last_use_frame = 0;
  };

  D3D12CommandProcessor(D3D12XenosGraphicsDriver& driver, const TitleInfo& title, IPhysicalMemory& memory,
                        IPhysicalWriteWatch& write_watch, IGuestInterrupts& interrupts);
  ~D3D12CommandProcessor() override;

  void ClearCaches() override;
  void InvalidateGPUMemory() override;
  // The frame at texture fetch constant 0 through the gamma ramp (and FXAA)
  // into the presenter's guest output; closes the guest frame whatever
  // happens once a submission could be opened.
  void IssueSwap(uint32_t frontbuffer_address, uint32_t width, uint32_t height) override;
  // The swap's source: the texture cache's swap texture unless a test gives
  // its own (resource, view, guest format, guest width and height).
  using SwapTextureRequest = std::function<ID3D12Resource*(D3D12_SHADER_RESOURCE_VIEW_DESC& srv_desc,
                                                           xenos::TextureFormat& format, uint32_t& width,
                                                           uint32_t& height)>;
  void SetSwapTextureRequest(SwapTextureRequest request) { swap_texture_request_ = std::move(request); }
  // The presenter swaps go to: the driver's unless a test gives its own.
  void SetSwapPresenter(Presenter* presenter) { swap_presenter_ = presenter; }
  Presenter* GetSwapPresenter() const;
  ID3D12Resource* GetFxaaSourceTexture() const { return fxaa_source_texture_.Get(); }
  bool IsGammaRampUpToDate(bool pwl) const { return pwl ? gamma_ramp_pwl_up_to_date_ : gamma_ramp_table_up_to_date_; }

  bool SetupContext() override;
  void ShutdownContext() override;
  // The title's shader and pipeline storage (the pipeline cache's).
  void InitializeShaderStorage(const std::filesystem::path& folder, uint32_t title_id, bool blocking) override;

  // Submissions and frames.
  bool BeginSubmission();
  bool EndSubmission(bool is_swap);
  void CheckSubmissionFence(uint64_t await_submission);
  uint64_t GetCurrentSubmission() const { return submission_current_; }
  uint64_t GetCompletedSubmission() const { return submission_completed_; }
  uint64_t GetCurrentFrame() const { return frame_current_; }
  uint64_t GetCompletedFrame() const { return frame_completed_; }
  bool IsSubmissionOpen() const { return submission_open_; }
  bool IsFrameOpen() const { return frame_open_; }
  bool IsDeviceRemoved() const { return device_removed_; }
  bool IsCacheClearRequested() const { return cache_clear_requested_; }
  // Releases `resource` once the current submission has completed.
  void ReleaseAfterSubmission(ComPtr<ID3D12Resource> resource);
  size_t GetQueuedReleaseCount() const { return resources_to_release_.size(); }
  // Set by shared memory and the texture cache after tile mapping updates.
  void SetQueueOperationsDoneSinceSubmissionSignal() { queue_operations_since_submission_signal_ = true; }

  // Barriers, queued in order and recorded as one record by FlushBarriers.
  bool QueueTransitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after,
                              uint32_t subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);
  void QueueAliasingBarrier(ID3D12Resource* before, ID3D12Resource* after);
  void QueueUavBarrier(ID3D12Resource* resource);
  void FlushBarriers();
  size_t GetPendingBarrierCount() const { return pending_barriers_.size(); }

  // Descriptors. One-use views are valid for the current submission only.
  struct DescriptorHandles {
    D3D12_CPU_DESCRIPTOR_HANDLE cpu;
    D3D12_GPU_DESCRIPTOR_HANDLE gpu;
  };
  bool AllocateOneUseViewDescriptors(uint32_t count, DescriptorHandles* handles_out);
  // The heap index the descriptors are in, or kHeapIndexInvalid.
  uint64_t AllocateBindfulViewDescriptors(uint64_t previous_heap_index, uint32_t count_for_partial_update,
                                          uint32_t count_for_full_update, DescriptorHandles& handles_out);
  uint64_t AllocateBindfulSamplerDescriptors(uint64_t previous_heap_index, uint32_t count_for_partial_update,
                                             uint32_t count_for_full_update, DescriptorHandles& handles_out);
  static constexpr uint32_t kBindlessViewIndexInvalid = UINT32_MAX;
  uint32_t AllocateBindlessViewIndex();
  void FreeBindlessViewIndex(uint32_t index);
  DescriptorHandles GetSharedMemoryTypedSRV(uint32_t element_size_log2) const;
  DescriptorHandles GetSharedMemoryTypedUAV(uint32_t element_size_log2) const;
  DescriptorHandles GetEdramTypedSRV(uint32_t element_size_log2) const;
  DescriptorHandles GetEdramTypedUAV(uint32_t element_size_log2) const;

  // The scratch buffer, one user at a time; null while in use, outside a
  // submission, for size 0 or when it cannot be made.
  static constexpr uint32_t kScratchBufferSizeIncrement = 16 * 1024 * 1024;
  ID3D12Resource* AcquireScratchBuffer(uint32_t size, D3D12_RESOURCE_STATES state);
  void ReleaseScratchBuffer(ID3D12Resource* buffer, D3D12_RESOURCE_STATES state);
  uint32_t GetScratchBufferSize() const { return scratch_buffer_size_; }

  // State setters, recording only what changes (and everything at the
  // start of a submission).
  void BindPipeline(ID3D12PipelineState* pipeline);
  void BindGraphicsRootSignature(ID3D12RootSignature* root_signature);
  void ApplyViewport(const D3D12_VIEWPORT& viewport);
  void ApplyScissor(const D3D12_RECT& scissor);
  void ApplyStencilReference(uint32_t reference);
  void ApplyPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology);

  std::string DescribeBackEnd() const;
  static std::string DescribeBackEnd(uint32_t description_word);
  void ReleaseCommandAllocators();

  // Debug markers (nothing while markers are off); texts longer than
  // kMaxMarkerLength bytes are cut there.
  static constexpr size_t kMaxMarkerLength = 255;
  template <typename... Args>
  void PushEvent(fmt::format_string<Args...> format, Args&&... args) {
    if (debug_markers_) deferred_command_list_.BeginEvent(FormatMarker(format, std::forward<Args>(args)...).data());
  }
  void PopEvent() {
    if (debug_markers_) deferred_command_list_.EndEvent();
  }
  template <typename... Args>
  void SetMarker(fmt::format_string<Args...> format, Args&&... args) {
    if (debug_markers_) deferred_command_list_.SetMarker(FormatMarker(format, std::forward<Args>(args)...).data());
  }
  bool AreDebugMarkersEnabled() const { return debug_markers_; }

  D3D12Provider& GetProvider() const;
  ID3D12Device* GetDevice() const;
  ID3D12CommandQueue* GetQueue() const;
  ID3D12Fence* GetSubmissionFence() const { return submission_fence_.Get(); }
  ID3D12GraphicsCommandList* GetCommandList() const { return command_list_.Get(); }
  ID3D12GraphicsCommandList1* GetCommandList1() const { return command_list_1_.Get(); }
  RecordedCommandList& GetDeferredCommandList() { return deferred_command_list_; }
  D3D12SharedMemory* GetSharedMemory() const { return shared_memory_.get(); }
  D3D12PrimitiveProcessor* GetPrimitiveProcessor() const { return primitive_processor_.get(); }
  D3D12TextureCache* GetTextureCache() const { return texture_cache_.get(); }
  D3D12PipelineCache* GetPipelineCache() const { return pipeline_cache_.get(); }
  // The driver's anisotropic filtering override (negative: none).
  int32_t GetAnisotropicOverride() const;
  D3D12RenderTargetCache* GetRenderTargetCache() const { return render_target_cache_.get(); }
  D3D12XenosGraphicsDriver& GetD3D12Driver() const { return d3d12_driver_; }
  D3D12UploadBufferPool* GetConstantUploadPool() const { return constant_upload_pool_.get(); }
  D3D12DescriptorHeapPool* GetViewHeapPool() const { return view_heap_pool_.get(); }
  D3D12DescriptorHeapPool* GetSamplerHeapPool() const { return sampler_heap_pool_.get(); }
  bool IsBindless() const { return bindless_; }
  ID3D12QueryHeap* GetOcclusionQueryHeap() const { return occlusion_query_heap_.Get(); }
  uint32_t GetBackendDescriptionWord() const { return backend_description_word_; }
  uint32_t GetDrawResolutionScaleX() const { return draw_resolution_scale_x_; }
  uint32_t GetDrawResolutionScaleY() const { return draw_resolution_scale_y_; }
  size_t GetCommandAllocatorCount() const;

  // Bindless heaps (bindless mode only) and the fixed objects.
  ID3D12DescriptorHeap* GetViewBindlessHeap() const { return view_bindless_heap_.Get(); }
  ID3D12DescriptorHeap* GetSamplerBindlessHeap() const { return sampler_bindless_heap_.Get(); }
  uint32_t GetViewBindlessHeapAllocated() const { return view_bindless_heap_allocated_; }
  std::pair<D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_GPU_DESCRIPTOR_HANDLE> GetSystemViewHandles(uint32_t index) const;
  ID3D12RootSignature* GetBindlessRootSignature(bool tessellation) const {
    return tessellation ? root_signature_bindless_ds_.Get() : root_signature_bindless_vs_.Get();
  }
  // The root signature of draws with these shaders (no pixel shader: null):
  // bindless, one of the two global ones; bindful, one per layout key,
  // created on first use and kept until shutdown. Null when it cannot be
  // created (tried again on the next request). Safe from any thread.
  ID3D12RootSignature* GetRootSignature(const DXBCShader& vertex_shader, const DXBCShader* pixel_shader,
                                        bool tessellated);
  // Bits 0-7 pixel textures, 8-14 pixel samplers, 15-22 vertex textures,
  // 23-29 vertex samplers, 30 tessellated.
  static uint32_t GetBindfulRootSignatureKey(uint32_t pixel_textures, uint32_t pixel_samplers,
                                             uint32_t vertex_textures, uint32_t vertex_samplers, bool tessellated) {
    return (pixel_textures & 0xFF) | (pixel_samplers & 0x7F) << 8 | (vertex_textures & 0xFF) << 15 |
           (vertex_samplers & 0x7F) << 23 | uint32_t(tessellated) << 30;
  }
  // The parameters of a bindful root signature: 0 fetch constants, 1 and 2
  // the vertex and pixel float constants, 3 system constants, 4 bool and
  // loop constants, 5 guest memory (and the EDRAM on the rasterizer-ordered
  // path), then those of the pixel textures, pixel samplers, vertex textures
  // and vertex samplers that the key counts. `storage` holds what the
  // description points to.
  struct BindfulRootSignatureStorage {
    D3D12_ROOT_PARAMETER parameters[10];
    D3D12_DESCRIPTOR_RANGE shared_memory_ranges[3];
    D3D12_DESCRIPTOR_RANGE binding_ranges[4];
  };
  static D3D12_ROOT_SIGNATURE_DESC DescribeBindfulRootSignature(uint32_t key, bool rasterizer_ordered_views,
                                                                BindfulRootSignatureStorage& storage);
  ID3D12Resource* GetGammaRampBuffer() const { return gamma_ramp_buffer_.Get(); }
  uint8_t* GetGammaRampUploadMapping() const { return gamma_ramp_upload_mapping_; }
  ID3D12Resource* GetGammaRampUploadBuffer() const { return gamma_ramp_upload_buffer_.Get(); }
  ID3D12RootSignature* GetApplyGammaRootSignature() const { return apply_gamma_root_signature_.Get(); }
  // 0 the table, 1 the table with luma, 2 piecewise linear, 3 with luma.
  ID3D12PipelineState* GetApplyGammaPipeline(bool pwl, bool luma) const {
    return apply_gamma_pipelines_[(pwl ? 2 : 0) + (luma ? 1 : 0)].Get();
  }
  ID3D12RootSignature* GetFxaaRootSignature() const { return fxaa_root_signature_.Get(); }
  ID3D12PipelineState* GetFxaaPipeline(bool extreme) const {
    return extreme ? fxaa_extreme_pipeline_.Get() : fxaa_pipeline_.Get();
  }
  ID3D12RootSignature* GetResolveDownscaleRootSignature() const { return resolve_downscale_root_signature_.Get(); }
  ID3D12PipelineState* GetResolveDownscalePipeline() const { return resolve_downscale_pipeline_.Get(); }

  // The keyed readback buffers of resolves and of memory exports.
  std::map<uint64_t, ReadbackBuffers>& readback_resolve_buffers() { return readback_resolve_buffers_; }
  std::map<uint64_t, ReadbackBuffers>& readback_memexport_buffers() { return readback_memexport_buffers_; }

  // The open host occlusion query (at most one), kept by the core.
  const HostOcclusionQuery& GetActiveOcclusionQuery() const { return host_occlusion_query_; }
  // At the end of a submission: ends the open query's part in it. At the
  // start of the next: begins its next part.
  void SuspendOcclusionQuery();
  void ResumeOcclusionQuery();

  // Up-to-date bits of draws beside the core's constant buffers: the
  // bindless descriptor indices of the vertex and the pixel shader.
  enum DescriptorIndicesBit : uint8_t {
    kConstantBufferIndicesVertex = 1 << 5,
    kConstantBufferIndicesPixel = 1 << 6,
  };
  // Whether the open submission, if any, may end now: not while pipelines
  // it waits for are still being created (unless compilation is async).
  bool CanEndSubmissionImmediately() const;

  void WriteRegister(uint32_t index, uint32_t value) override;
  void WriteRegistersFromMem(uint32_t first, const uint32_t* big_endian_values, uint32_t count) override;
  // Ends the open submission when submit_on_primary_buffer_end is on and it
  // may end now.
  void OnPrimaryBufferEnd() override;

  // Steps of a draw, in the order it takes them.
  // The frame's milliseconds left for draws to wait for pipelines being
  // created (async_pipeline_wait_ms a frame), and the time one waited.
  uint32_t GetPipelineWaitBudgetMs();
  void AddPipelineWait(uint64_t nanoseconds) { pipeline_wait_accumulated_ns_ += nanoseconds; }
  // Makes the vertex buffers the shader fetches resident, once a submission
  // each; false (logged) for an invalid fetch constant or a range that
  // cannot be made resident.
  bool RequestVertexBuffers(const Shader& vertex_shader);
  // Makes the memory exported to resident: the ranges, or the whole shared
  // memory when none could be determined. False (logged) when refused.
  bool RequestMemExportRanges(const std::vector<draw_state::MemExportRange>& ranges, bool memexport_used);
  // The host topology of a processed primitive; false (logged) for one the
  // host does not draw.
  static bool GetDrawTopology(PrimitiveType host_type, uint32_t host_vertex_shader_type, bool adaptive,
                              D3D12_PRIMITIVE_TOPOLOGY& topology_out);
  // Records the draw of a processed primitive with its index buffer; false
  // for an index buffer that cannot be drawn from (guest indices past the
  // shared memory among others, logged).
  bool RecordDrawCall(const PrimitiveProcessor::ProcessingResult& processing, bool memexport_used);
  // After a memexporting draw: what it wrote (everything when the ranges are
  // unknown) is the GPU's.
  void MarkMemExportWritten(const std::vector<draw_state::MemExportRange>& ranges);
  // Reads the last draw's memory export ranges (`total` bytes) back into
  // guest memory: through the key's two buffers in turn, the guest getting
  // the previous export's data when that copy is done (else the current
  // one's, waited for), or through the shared buffer, waiting.
  // For tests of the readbacks without a draw.
  void SetMemExportRangesForTesting(std::vector<draw_state::MemExportRange> ranges) {
    memexport_ranges_ = std::move(ranges);
  }
  void CopyBackMemExportDoubleBuffered(uint32_t total);
  void CopyBackMemExportSynchronous(uint32_t total);
  // The one readback buffer of whole-export readback, at least `size` bytes
  // (in 16 MiB steps); null for 0 or when it cannot be made (logged).
  ID3D12Resource* GetSharedReadbackBuffer(uint32_t size);
  // The resolve with its readback into guest memory by the readback mode.
  bool CopyBackResolve();
  // The bytes of [start, start + length) that lie in the shared memory
  // buffer.
  static uint32_t ClampToSharedMemory(uint64_t start, uint32_t length);
  // The resolve downscale buffer, for tests of its growth.
  uint32_t GetResolveDownscaleBufferSize() const { return resolve_downscale_buffer_size_; }

  // The host viewport of a draw, computed again only when one of its inputs
  // changed since the last draw of the submission.
  const draw_state::HostViewport& GetDrawHostViewport(uint32_t normalized_depth_control, bool pixel_shader_writes_depth);
  uint64_t GetHostViewportComputationCount() const { return host_viewport_computations_; }
  // Records viewport, scissor, blend factor and stencil references where
  // they changed (all of them in the first draw of a submission). The
  // normalized colour mask names the targets the draw writes, whose blending
  // chooses the blend factor (draw_state::GetHostBlendConstants).
  void UpdateFixedFunctionState(const draw_state::HostViewport& viewport, bool primitive_polygonal,
                                uint32_t normalized_depth_control, uint32_t normalized_color_mask);
  bool IsHostRenderTargetPath() const;

  // Recomputes the system constants of a draw; any change marks them for
  // upload. `polygon_offset`: the one the pixel shader applies, or none.
  void UpdateSystemConstantValues(bool memexport_used, bool primitive_polygonal,
                                  const PrimitiveProcessor::ProcessingResult& processing,
                                  const draw_state::HostViewport& viewport, uint32_t used_texture_mask,
                                  uint32_t normalized_depth_control, uint32_t normalized_color_mask,
                                  const draw_state::HostDepthPolygonOffset* polygon_offset);
  const SystemConstants& GetSystemConstants() const { return system_constants_; }
  // Points the root parameters of the draw's root signature at current
  // constants, guest memory views, textures and samplers; false when upload
  // memory or descriptors ran out.
  bool UpdateBindings(const D3D12Shader& vertex_shader, const D3D12Shader* pixel_shader,
                      ID3D12RootSignature* root_signature, bool shared_memory_is_uav);
  uint32_t GetBindlessSamplerCount() const { return sampler_bindless_heap_allocated_; }
  size_t GetRetiredSamplerHeapCount() const { return retired_sampler_heaps_.size(); }

  void SetStepFault(StepFault fault) { step_fault_ = std::move(fault); }
  // For tests on devices without rasterizer-ordered views (before
  // SetupContext): the render target path is chosen as on a device that has
  // them, and translated pixel shaders access the EDRAM buffer without the
  // ordering, so only draws whose primitives never overlap are exact.
  void SetRasterizerOrderedViewsForTesting(bool supported) { rasterizer_ordered_views_for_testing_ = supported; }
  bool IsRasterizerOrderedViewsForTesting() const { return rasterizer_ordered_views_for_testing_; }
  // For tests on devices without tiled resources (before SetupContext): the
  // draw resolution scale is kept within the core's range only, and the
  // texture cache's scaled resolve memory lies on the device `make` gives.
  using ScaledResolveDeviceFactory = std::function<std::unique_ptr<D3D12ScaledResolveDevice>(D3D12CommandProcessor&)>;
  void SetScaledResolveDeviceForTesting(ScaledResolveDeviceFactory make) {
    scaled_resolve_device_for_testing_ = std::move(make);
  }
  void SetRemovalReason(RemovalReason reason) { removal_reason_ = std::move(reason); }
  void SetFenceWaitObserver(FenceWaitObserver observer) { fence_wait_observer_ = std::move(observer); }
  void SetCompletionView(CompletionView view) { completion_view_ = std::move(view); }
  // Forgets the process-wide debug-marker decision, for tests of it.
  static void ForgetDebugMarkerDecision();

  // The name of a removal reason in the device removal report.
  static std::string_view GetRemovalReasonName(HRESULT reason);

 protected:
  Shader* LoadShader(uint32_t shader_type, uint32_t guest_address, const uint32_t* microcode,
                     uint32_t dword_count) override;
  bool IssueDraw(uint32_t primitive_type, uint32_t index_count, const IndexBufferInfo* index_buffer,
                 bool major_mode_explicit) override;
  bool IssueCopy() override;
  void OnGammaRamp256EntryTableValueWritten() override { gamma_ramp_table_up_to_date_ = false; }
  void OnGammaRampPWLValueWritten() override { gamma_ramp_pwl_up_to_date_ = false; }
  // Host occlusion queries: a begin while another query is open turns them
  // off; the end waits for the result in a submission of its own.
  bool BeginHostOcclusionQuery(uint32_t guest_address) override;
  std::optional<uint64_t> EndHostOcclusionQuery() override;
  void EndHostOcclusionQueryPart(uint32_t index) override;

 private:
  template <typename... Args>
  static std::array<char, kMaxMarkerLength + 1> FormatMarker(fmt::format_string<Args...> format, Args&&... args) {
    std::array<char, kMaxMarkerLength + 1> text{};
    fmt::format_to_n(text.data(), kMaxMarkerLength, format, std::forward<Args>(args)...);
    return text;
  }

  struct CommandAllocator {
    ComPtr<ID3D12CommandAllocator> allocator;
    uint64_t last_submission = 0;
  };
  struct QueuedRelease {
    uint64_t submission;
    ComPtr<ID3D12Resource> resource;
  };

  // Logs `message` and answers true when the step did not succeed or the
  // step fault fails it.
  bool StepFailed(bool succeeded, std::string_view message);
  bool CreateBindlessHeaps();
  bool CreateGlobalRootSignatures();
  bool CreateSwapObjects();
  void WriteFixedDescriptors();
  void WriteBufferViews(uint32_t raw_srv, uint32_t raw_uav, ID3D12Resource* buffer, uint32_t size);
  void ReleaseSwapObjects();
  void ReleaseBindlessHeaps();
  // Clears the active query state and releases the heap and its readback.
  void ReleaseOcclusionQueries();
  bool SetupOcclusionQueries();
  void ShutdownOcclusionQueries();
  void ReleaseReadbackBuffers();
  // A committed buffer of `size` bytes on the readback heap, in the copy
  // destination state; null when it cannot be made.
  ComPtr<ID3D12Resource> CreateReadbackBuffer(uint32_t size);
  // Records the copy of each memory export range, one after another, into
  // `destination` from its start, in a submission opened again if a wait
  // ended it; false when none can be opened.
  bool RecordMemExportCopies(ID3D12Resource* destination);
  void TrimReadbackBuffers(std::map<uint64_t, ReadbackBuffers>& buffers);
  bool AwaitFence(ID3D12Fence* fence, uint64_t value);
  uint64_t GetFenceCompletedValue(ID3D12Fence* fence) const;
  bool IsRemovalReported();
  void ReportDeviceRemoval(HRESULT reason);
  uint64_t RequestBindfulDescriptors(D3D12DescriptorHeapPool& pool, bool sampler, uint64_t previous_heap_index,
                                     uint32_t count_for_partial_update, uint32_t count_for_full_update,
                                     DescriptorHandles& handles_out);
  DescriptorHandles TypedView(uint32_t first, uint32_t element_size_log2) const;
  void ResetSubmissionState();
  void ReleaseScratchBufferResource();

  D3D12XenosGraphicsDriver& d3d12_driver_;

  // Submissions and frames.
  bool device_removed_ = false;
  std::unique_ptr<FenceEvent> fence_completion_event_;
  bool submission_open_ = false;
  uint64_t submission_current_ = 1;
  uint64_t submission_completed_ = 0;
  ComPtr<ID3D12Fence> submission_fence_;
  ComPtr<ID3D12Fence> queue_operations_fence_;
  uint64_t queue_operations_fence_value_ = 0;
  bool queue_operations_since_submission_signal_ = false;
  bool frame_open_ = false;
  uint64_t frame_current_ = 1;
  uint64_t frame_completed_ = 0;
  std::array<uint64_t, kQueueFrames> closed_frame_submissions_{};
  // The first writable allocator records the next submission; submitted ones
  // wait for completion, oldest first.
  std::deque<CommandAllocator> writable_command_allocators_;
  std::deque<CommandAllocator> submitted_command_allocators_;
  ComPtr<ID3D12GraphicsCommandList> command_list_;
  ComPtr<ID3D12GraphicsCommandList1> command_list_1_;
  RecordedCommandList deferred_command_list_;
  bool cache_clear_requested_ = false;
  // The process-wide decision, copied at set-up.
  bool debug_markers_ = false;

  std::unique_ptr<D3D12SharedMemory> shared_memory_;
  std::unique_ptr<D3D12RenderTargetCache> render_target_cache_;
  std::unique_ptr<D3D12PrimitiveProcessor> primitive_processor_;
  std::unique_ptr<D3D12TextureCache> texture_cache_;
  std::unique_ptr<D3D12PipelineCache> pipeline_cache_;
  std::unique_ptr<D3D12UploadBufferPool> constant_upload_pool_;
  bool bindless_ = false;
  std::unique_ptr<D3D12DescriptorHeapPool> view_heap_pool_;
  std::unique_ptr<D3D12DescriptorHeapPool> sampler_heap_pool_;
  ComPtr<ID3D12DescriptorHeap> view_bindless_heap_;
  D3D12_CPU_DESCRIPTOR_HANDLE view_bindless_heap_cpu_start_{};
  D3D12_GPU_DESCRIPTOR_HANDLE view_bindless_heap_gpu_start_{};
  uint32_t view_bindless_heap_allocated_ = 0;
  ComPtr<ID3D12DescriptorHeap> sampler_bindless_heap_;
  D3D12_CPU_DESCRIPTOR_HANDLE sampler_bindless_heap_cpu_start_{};
  D3D12_GPU_DESCRIPTOR_HANDLE sampler_bindless_heap_gpu_start_{};
  uint32_t sampler_bindless_heap_allocated_ = 0;
  std::vector<uint32_t> view_bindless_free_indices_;
  struct ReleasedView {
    uint32_t index;
    uint64_t submission;
  };
  std::deque<ReleasedView> view_bindless_release_queue_;
  // Bindful: the heaps the current submission last bound.
  ID3D12DescriptorHeap* view_heap_bound_ = nullptr;
  ID3D12DescriptorHeap* sampler_heap_bound_ = nullptr;
  ComPtr<ID3D12RootSignature> root_signature_bindless_vs_;
  ComPtr<ID3D12RootSignature> root_signature_bindless_ds_;
  // Bindful: asked for by the command thread and the pipeline creation
  // threads at once.
  std::mutex root_signatures_bindful_lock_;
  std::unordered_map<uint32_t, ComPtr<ID3D12RootSignature>> root_signatures_bindful_;
  // The render target cache's path; host render targets until it chooses.
  bool rasterizer_ordered_views_ = false;

  // Swap and resolve objects.
  ComPtr<ID3D12Resource> gamma_ramp_buffer_;
  D3D12_RESOURCE_STATES gamma_ramp_buffer_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
  ComPtr<ID3D12Resource> gamma_ramp_upload_buffer_;
  uint8_t* gamma_ramp_upload_mapping_ = nullptr;
  bool gamma_ramp_table_up_to_date_ = false;
  bool gamma_ramp_pwl_up_to_date_ = false;
  ComPtr<ID3D12RootSignature> apply_gamma_root_signature_;
  std::array<ComPtr<ID3D12PipelineState>, 4> apply_gamma_pipelines_;
  ComPtr<ID3D12RootSignature> fxaa_root_signature_;
  ComPtr<ID3D12PipelineState> fxaa_pipeline_;
  ComPtr<ID3D12PipelineState> fxaa_extreme_pipeline_;
  // The gamma pass's output with luma in alpha when FXAA follows; made on
  // the first FXAA frame and replaced when the output size changes.
  ComPtr<ID3D12Resource> fxaa_source_texture_;
  uint64_t fxaa_source_texture_submission_ = 0;
  Presenter* swap_presenter_ = nullptr;
  SwapTextureRequest swap_texture_request_;
  // What a swap's refresher writes from.
  struct SwapRefresh {
    D3D12_SHADER_RESOURCE_VIEW_DESC srv_desc;
    xenos::TextureFormat format;
    ID3D12Resource* texture;
    uint32_t width;
    uint32_t height;
  };
  bool RefreshGuestOutputTexture(const SwapRefresh& swap, D3D12GuestOutputRefreshContext& context);
  bool EnsureFxaaSourceTexture(uint32_t width, uint32_t height);
  ComPtr<ID3D12RootSignature> resolve_downscale_root_signature_;
  ComPtr<ID3D12PipelineState> resolve_downscale_pipeline_;
  ComPtr<ID3D12Resource> resolve_downscale_buffer_;
  uint32_t resolve_downscale_buffer_size_ = 0;
  // Downscales the written range of a scaled resolve into the downscale
  // buffer and copies it into `slot`.
  bool RecordResolveDownscale(uint32_t address, uint32_t length, ID3D12Resource* slot);

  // Occlusion queries.
  ComPtr<ID3D12QueryHeap> occlusion_query_heap_;
  ComPtr<ID3D12Resource> occlusion_query_readback_buffer_;
  void* occlusion_query_readback_mapping_ = nullptr;

  std::map<uint64_t, ReadbackBuffers> readback_resolve_buffers_;
  std::map<uint64_t, ReadbackBuffers> readback_memexport_buffers_;
  ComPtr<ID3D12Resource> shared_readback_buffer_;
  uint32_t shared_readback_buffer_size_ = 0;
  std::deque<QueuedRelease> resources_to_release_;

  std::vector<D3D12_RESOURCE_BARRIER> pending_barriers_;
  ComPtr<ID3D12Resource> scratch_buffer_;
  uint32_t scratch_buffer_size_ = 0;
  D3D12_RESOURCE_STATES scratch_buffer_state_ = D3D12_RESOURCE_STATE_COMMON;
  bool scratch_buffer_used_ = false;

  // Cached fixed-function state of the current submission.
  D3D12_VIEWPORT viewport_{};
  bool viewport_dirty_ = true;
  D3D12_RECT scissor_{};
  bool scissor_dirty_ = true;
  std::array<float, 4> blend_factor_{};
  bool blend_factor_dirty_ = true;
  uint32_t stencil_reference_front_ = 0;
  uint32_t stencil_reference_back_ = 0;
  bool stencil_reference_dirty_ = true;
  D3D12_PRIMITIVE_TOPOLOGY primitive_topology_ = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
  ID3D12PipelineState* bound_pipeline_ = nullptr;
  const void* bound_pipeline_handle_ = nullptr;
  ID3D12RootSignature* bound_graphics_root_signature_ = nullptr;
  uint32_t graphics_root_up_to_date_ = 0;
  SystemConstants system_constants_{};
  // Draw bindings (the bits of graphics_root_up_to_date_ are the root
  // parameters holding current data).
  struct StageBindings {
    uint64_t texture_layout_uid = 0;
    uint64_t sampler_layout_uid = 0;
    std::vector<D3D12TextureCache::TextureSRVKey> texture_keys;
    std::vector<SamplerKey> sampler_keys;
    std::vector<uint32_t> sampler_heap_indices;
    bool textures_written = false;
    bool samplers_written = false;
    D3D12_GPU_DESCRIPTOR_HANDLE texture_table{};
    D3D12_GPU_DESCRIPTOR_HANDLE sampler_table{};
  };
  void ResetFrameBindingState();
  bool UploadConstantBuffer(uint32_t which, uint32_t size, const void* data, const std::array<uint64_t, 4>* float_map,
                            uint32_t first_register, uint32_t root_parameter);
  // System, vertex floats, pixel floats, bool and loop, fetch.
  std::array<uint64_t, 5> constant_buffer_addresses_{};
  std::array<uint64_t, 2> indices_addresses_{};
  std::array<StageBindings, 2> stage_bindings_;
  std::array<int32_t, 2> root_texture_parameter_{-1, -1};
  std::array<int32_t, 2> root_sampler_parameter_{-1, -1};
  std::optional<bool> shared_memory_uav_mode_;
  uint64_t view_page_ = UINT64_MAX;
  uint64_t sampler_page_ = UINT64_MAX;
  std::array<D3D12_GPU_DESCRIPTOR_HANDLE, 2> shared_memory_tables_{};
  std::unordered_map<uint32_t, uint32_t> bindless_sampler_map_;
  std::deque<std::pair<ComPtr<ID3D12DescriptorHeap>, uint64_t>> retired_sampler_heaps_;
  GuestSystemConstants guest_system_constants_;
  uint64_t pipeline_wait_frame_ = 0;
  std::array<uint32_t, 13> host_viewport_key_{};
  draw_state::HostViewport host_viewport_;
  bool host_viewport_valid_ = false;
  uint64_t host_viewport_computations_ = 0;
  uint64_t pipeline_wait_accumulated_ns_ = 0;
  // The memory export ranges of the last draw.
  std::vector<draw_state::MemExportRange> memexport_ranges_;

  uint32_t draw_resolution_scale_x_ = 1;
  uint32_t draw_resolution_scale_y_ = 1;
  uint32_t backend_description_word_ = 0;

  StepFault step_fault_;
  bool rasterizer_ordered_views_for_testing_ = false;
  ScaledResolveDeviceFactory scaled_resolve_device_for_testing_;
  RemovalReason removal_reason_;
  FenceWaitObserver fence_wait_observer_;
  CompletionView completion_view_;
};

}  // namespace qel::gpu::d3d12
