#pragma once

// The Direct3D 12 render target cache: the host side of the core's EDRAM
// model. It owns the EDRAM buffer (the whole embedded frame buffer, scaled by
// the draw resolution scale) with its eight views, the root signatures and
// pipelines of resolves, host depth stores, ownership transfers and clears,
// and, on the host render target path, the CPU descriptor pools of the render
// targets. Only the command processor's thread uses it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gpu/core/draw_state.h"
#include "gpu/core/render_target_cache.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_descriptor_heap_pool.h"
#include "gpu/d3d12/d3d12_upload_buffer_pool.h"

namespace qel::gpu::d3d12 {

class D3D12CommandProcessor;
class D3D12SharedMemory;
class D3D12TextureCache;

class D3D12RenderTargetCache final : public RenderTargetCache {
 public:
  using Path = RenderTargetPath;

  enum class EdramBufferModificationStatus : uint8_t {
    kUnmodified = 0,
    // Written by rasterizer-ordered draws, ordered among themselves.
    kViaPixelShaderInterlock = 1,
    // Written by compute dispatches: a UAV barrier before any later access.
    kViaUnorderedAccess = 2,
  };

  enum EdramBufferDescriptorIndex : uint32_t {
    kEdramRawSRV,
    kEdramR32UintSRV,
    kEdramR32G32UintSRV,
    kEdramR32G32B32A32UintSRV,
    kEdramRawUAV,
    kEdramR32UintUAV,
    kEdramR32G32UintUAV,
    kEdramR32G32B32A32UintUAV,
    kEdramDescriptorCount,
  };

  // The parameters of each transfer binding layout, one bit each: 0 stencil
  // mask (b0), 1 color source (t0), 2 depth source (t1), 3 stencil source
  // (t2), 4 address (b1), 5 host depth source (t3), 6 host depth address
  // (b2). A parameter's index is the number of lower set bits.
  static constexpr uint32_t kTransferBindingLayoutCount = 8;
  static constexpr std::array<uint32_t, kTransferBindingLayoutCount> kTransferUsedRootParameters = {
      18, 20, 28, 19, 25, 114, 116, 124};
  static constexpr uint32_t kCpuDescriptorHeapSizeLog2 = 11;
  static constexpr uint64_t kTransferVertexPageSize = 2 * 1024 * 1024;
  static constexpr uint32_t kMaxRenderTargetSize = 16384;

  // A host render target: the texture and its views.
  class D3D12RenderTarget final : public RenderTarget {
   public:
    static constexpr uint32_t kTemporaryIndexNone = UINT32_MAX;

    D3D12RenderTarget(RenderTargetKey key, ID3D12Resource* resource, D3D12CPUDescriptorPool::Descriptor draw,
                      D3D12CPUDescriptorPool::Descriptor draw_integer, D3D12CPUDescriptorPool::Descriptor srv,
                      D3D12CPUDescriptorPool::Descriptor srv_stencil, D3D12_RESOURCE_STATES state)
        : RenderTarget(key),
          resource_(resource),
          descriptor_draw_(std::move(draw)),
          descriptor_draw_integer_(std::move(draw_integer)),
          descriptor_srv_(std::move(srv)),
          descriptor_srv_stencil_(std::move(srv_stencil)),
          resource_state_(state) {
      if (resource_) resource_->AddRef();
    }
    // The views go back to their pools in reverse order of their roles, then
    // the texture is released.
    ~D3D12RenderTarget() override {
      descriptor_srv_stencil_.Release();
      descriptor_srv_.Release();
      descriptor_draw_integer_.Release();
      descriptor_draw_.Release();
      if (resource_) resource_->Release();
    }
    D3D12RenderTarget(const D3D12RenderTarget&) = delete;
    D3D12RenderTarget& operator=(const D3D12RenderTarget&) = delete;

    ID3D12Resource* resource() const { return resource_; }
    const D3D12CPUDescriptorPool::Descriptor& descriptor_draw() const { return descriptor_draw_; }
    const D3D12CPUDescriptorPool::Descriptor& descriptor_draw_integer() const { return descriptor_draw_integer_; }
    const D3D12CPUDescriptorPool::Descriptor& descriptor_srv() const { return descriptor_srv_; }
    const D3D12CPUDescriptorPool::Descriptor& descriptor_srv_stencil() const { return descriptor_srv_stencil_; }
    D3D12_RESOURCE_STATES resource_state() const { return resource_state_; }
    void set_resource_state(D3D12_RESOURCE_STATES state) { resource_state_ = state; }

    uint32_t temporary_srv_index = kTemporaryIndexNone;
    uint32_t temporary_srv_stencil_index = kTemporaryIndexNone;
    uint32_t temporary_sequence_index = 0;

   private:
    ID3D12Resource* resource_;
    D3D12CPUDescriptorPool::Descriptor descriptor_draw_;
    D3D12CPUDescriptorPool::Descriptor descriptor_draw_integer_;
    D3D12CPUDescriptorPool::Descriptor descriptor_srv_;
    D3D12CPUDescriptorPool::Descriptor descriptor_srv_stencil_;
    D3D12_RESOURCE_STATES resource_state_;
  };

  // Ownership transfers: what a transfer draw reads and writes.
  enum class TransferKind : uint8_t {
    kColorIntoDepth,
    kColorIntoColor,
    kDepthIntoDepth,
    kDepthIntoColor,
    kColorIntoStencilBit,
    kDepthIntoStencilBit,
    kColorAndHostDepthIntoDepth,
    kDepthAndHostDepthIntoDepth,
  };
  static constexpr uint32_t kTransferKindCount = 8;
  enum class TransferOutputKind : uint8_t { kColor, kDepth, kStencilBit };
  struct TransferKindInfo {
    TransferOutputKind output;
    // Transfer root signature (binding layout) without and with the
    // stencil reference written by the pixel shader.
    uint8_t binding_layout;
    uint8_t binding_layout_stencil_reference;
  };
  static constexpr std::array<TransferKindInfo, kTransferKindCount> kTransferKinds = {{
      {TransferOutputKind::kDepth, 0, 0},
      {TransferOutputKind::kColor, 0, 0},
      {TransferOutputKind::kDepth, 1, 2},
      {TransferOutputKind::kColor, 2, 2},
      {TransferOutputKind::kStencilBit, 3, 3},
      {TransferOutputKind::kStencilBit, 4, 4},
      {TransferOutputKind::kDepth, 5, 5},
      {TransferOutputKind::kDepth, 6, 7},
  }};
  // Layouts 0, 3 and 5 read a color source, the others depth or stencil.
  static constexpr bool IsTransferBindingLayoutColorSource(uint32_t layout) {
    return layout == 0 || layout == 3 || layout == 5;
  }

  // The pair of layouts one transfer pipeline serves. Bits: 0-1 destination
  // samples (log2), 2-5 destination format (color for kinds writing color,
  // else depth), 6-7 source samples, 8-9 host depth source samples, 10-13
  // source format, 14 host depth from the EDRAM buffer copy, 15-17 kind.
  struct TransferPipelineKey {
    uint32_t value = 0;

    static TransferPipelineKey Make(uint32_t dest_msaa_samples, uint32_t dest_format, uint32_t source_msaa_samples,
                                    uint32_t host_depth_source_msaa_samples, uint32_t source_format,
                                    bool host_depth_source_is_copy, TransferKind kind) {
      return {(dest_msaa_samples & 3) | (dest_format & 0xF) << 2 | (source_msaa_samples & 3) << 6 |
              (host_depth_source_msaa_samples & 3) << 8 | (source_format & 0xF) << 10 |
              uint32_t(host_depth_source_is_copy) << 14 | (uint32_t(kind) & 7) << 15};
    }
    uint32_t dest_msaa_samples() const { return value & 3; }
    uint32_t dest_format() const { return (value >> 2) & 0xF; }
    uint32_t source_msaa_samples() const { return (value >> 6) & 3; }
    uint32_t host_depth_source_msaa_samples() const { return (value >> 8) & 3; }
    uint32_t source_format() const { return (value >> 10) & 0xF; }
    bool host_depth_source_is_copy() const { return (value >> 14) & 1; }
    TransferKind kind() const { return TransferKind((value >> 15) & 7); }
    bool operator==(const TransferPipelineKey& other) const { return value == other.value; }
  };

  // The transfer root signature a key's pipeline uses.
  uint32_t GetTransferBindingLayout(TransferPipelineKey key) const;
  // Everything of a transfer pipeline but its root signature and shaders;
  // `stencil_bit` is the bit a stencil-bit pipeline writes (0-7).
  void FillTransferPipelineDescription(TransferPipelineKey key, uint32_t stencil_bit,
                                       D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) const;
  // Creates the pipeline of `key` over the given shaders into `pipelines[0]`,
  // or for the stencil-bit kinds the eight pipelines of bits 0-7 into
  // `pipelines[0..7]`. On a failure every slot is null (the pipelines made
  // before it are released) and false is returned.
  bool CreateTransferPipelines(TransferPipelineKey key, D3D12_SHADER_BYTECODE vertex_shader,
                               D3D12_SHADER_BYTECODE pixel_shader, ComPtr<ID3D12PipelineState>* pipelines) const;
  // The error logged once when a key's pipeline cannot be created.
  static std::string GetTransferPipelineFailureMessage(TransferPipelineKey key);
  // Builds the transfer pixel shader container of `key` into `out`; false
  // for keys it does not generate (color formats without a host format),
  // with `out` then holding nothing usable.
  bool BuildTransferPixelShader(TransferPipelineKey key, std::vector<uint32_t>& out) const;
  // The cached pipeline of `key` (for the stencil-bit kinds the first of the
  // eight of bits 0-7), made on the first request; null when it cannot be
  // made, which is cached and logged once.
  const ComPtr<ID3D12PipelineState>* GetTransferPipelines(TransferPipelineKey key);

  // The dump shader of a render target layout: bits 0-1 log2 of the sample
  // count, 2-5 the resource format, 6 depth.
  struct DumpPipelineKey {
    uint32_t value = 0;

    static DumpPipelineKey FromRenderTarget(RenderTargetKey key) {
      return {(key.resource_format() << 2) | key.msaa_samples() | (uint32_t(key.is_depth()) << 6)};
    }
    uint32_t msaa_samples() const { return value & 3; }
    uint32_t resource_format() const { return (value >> 2) & 0xF; }
    bool is_depth() const { return (value >> 6) & 1; }
    bool Is64bpp() const {
      return !is_depth() && xenos::IsColorRenderTargetFormat64bpp(xenos::ColorRenderTargetFormat(resource_format()));
    }
  };
  // Builds the dump compute shader container of `key` into `out`; false for
  // keys no render target has (formats without a host format).
  bool BuildDumpShader(DumpPipelineKey key, std::vector<uint32_t>& out) const;
  // "RT Dump {format} {samples}xMSAA".
  static std::string GetDumpPipelineName(DumpPipelineKey key);
  static const char* GetDumpFormatName(DumpPipelineKey key);
  // Made on the first request; a failure is logged and cached as null.
  ID3D12PipelineState* GetOrCreateDumpPipeline(DumpPipelineKey key);
  // Bits 0-31 the dump key, 32-39 the copy shader index, 40-47 nonzero when
  // scaled: the copy pipeline a direct host resolve of the key uses.
  ID3D12PipelineState* GetDirectHostResolvePipeline(uint64_t key);
  size_t GetDumpPipelineCacheSize() const { return dump_pipelines_.size(); }

  // Resolves: the copy of the resolve rectangle into guest memory (the
  // shared memory buffer, or the scaled resolve memory when scaled) after
  // the host render targets holding it are dumped, then its clears. The
  // outputs are the written range, 0 when nothing was copied; false when
  // the resolve was not done completely.
  bool Resolve(IPhysicalMemory& memory, D3D12SharedMemory& shared_memory, D3D12TextureCache& texture_cache,
               uint32_t& written_address, uint32_t& written_length);
  // Dumps the host render targets holding the tiles of a span (tile units,
  // rows `pitch` tiles apart) into the EDRAM buffer.
  bool DumpRenderTargets(uint32_t dump_base, uint32_t dump_row_length_used, uint32_t dump_rows,
                         uint32_t dump_pitch);
  // The dump of a resolve when every target of it has its dump and direct
  // resolve pipelines.
  bool TryDirectHostResolve(const draw_state::ResolveRequest& request, uint32_t copy_shader_index, bool is_scaled);
  struct ResolveStatistics {
    uint64_t direct_attempts = 0;
    uint64_t direct_successes = 0;
    uint64_t direct_fallbacks = 0;
  };
  const ResolveStatistics& GetResolveStatistics() const { return resolve_statistics_; }

  // "RT @ {base}t, <{pitch}t>, {samples}xMSAA, {format}".
  static std::string GetRenderTargetDebugName(RenderTargetKey key);
  // The path the `render_target_path` setting and the device give.
  static Path ChoosePath(std::string_view setting, bool rasterizer_ordered_views, uint16_t vendor_id);

  // Host formats of guest render target formats; DXGI_FORMAT_UNKNOWN for
  // values without one. "Draw" is the format pipelines draw in, "transfer"
  // the bit-exact one of ownership transfers, clears and shader reads.
  DXGI_FORMAT GetColorResourceDXGIFormat(xenos::ColorRenderTargetFormat format) const;
  DXGI_FORMAT GetColorDrawDXGIFormat(xenos::ColorRenderTargetFormat format) const;
  DXGI_FORMAT GetColorOwnershipTransferDXGIFormat(xenos::ColorRenderTargetFormat format,
                                                  bool* is_integer = nullptr) const;
  static DXGI_FORMAT GetDepthResourceDXGIFormat(xenos::DepthRenderTargetFormat format);
  static DXGI_FORMAT GetDepthDSVDXGIFormat(xenos::DepthRenderTargetFormat format);
  static DXGI_FORMAT GetDepthSRVDepthDXGIFormat(xenos::DepthRenderTargetFormat format);
  static DXGI_FORMAT GetDepthSRVStencilDXGIFormat(xenos::DepthRenderTargetFormat format);

  // What a resolve clear of a target with the 64-bit clear value writes:
  // depth and stencil, or the four values ClearRenderTargetView takes (the
  // integers themselves for integer views); `drawn` when a float clear
  // would change the bits (k_32_FLOAT and k_32_32_FLOAT values that are not
  // exactly floats), for the clear pipelines.
  struct ResolveClearValues {
    float depth = 0.0f;
    uint8_t stencil = 0;
    std::array<float, 4> color{};
    bool drawn = false;
  };
  ResolveClearValues GetResolveClearValues(RenderTargetKey key, uint64_t value) const;
  // Records the resolve clear of `target` over `rectangle` (guest pixels):
  // ClearDepthStencilView, ClearRenderTargetView, or a draw with the clear
  // pipelines for values a float clear would round.
  void RecordResolveClear(D3D12RenderTarget& target, uint64_t value, const Transfer::Rectangle& rectangle);

  // Records the ownership transfers of `count` render targets (null entries
  // are skipped; `transfers[i]` belongs to `render_targets[i]`), saving host
  // depth to the EDRAM buffer first where a target is its own host depth
  // source, then, with clear values (one per target) and a rectangle in
  // guest pixels, their resolve clears; transfer rectangles inside the
  // clear rectangle are not drawn. When no one-use descriptors can be had,
  // nothing of the call is recorded, logged once per frame.
  void PerformTransfersAndResolveClears(uint32_t count, RenderTarget* const* render_targets,
                                        const std::vector<Transfer>* transfers,
                                        const uint64_t* resolve_clear_values = nullptr,
                                        const Transfer::Rectangle* resolve_clear_rectangle = nullptr);

  D3D12RenderTargetCache(const xenos::RegisterFile& registers, const XenosSettings& settings, IPhysicalMemory& memory,
                         uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y,
                         D3D12CommandProcessor& command_processor, bool bindless_resources_used);
  ~D3D12RenderTargetCache() override;

  // On failure everything made so far is released.
  bool Initialize();
  void Shutdown(bool from_destructor = false);

  Path GetPath() const override { return path_; }
  bool GetGammaRenderTargetAsUnorm16() const { return gamma_render_target_as_unorm16_; }
  bool IsFixed16TruncatedToMinus1To1() const;
  bool UsesStencilReferenceOutput() const { return use_stencil_reference_output_; }
  // For tests on devices without it: transfers as on a device whose pixel
  // shaders write the stencil reference. Cached transfer pipelines are
  // dropped.
  void SetStencilReferenceOutputForTesting(bool use) {
    use_stencil_reference_output_ = use;
    transfer_pipelines_.clear();
    transfer_stencil_bit_pipelines_.clear();
  }
  // For tests of partial failures: a transfer pipeline creation for which
  // `fault(pipeline index)` answers true fails as if the device refused it.
  using TransferPipelineFault = std::function<bool(uint32_t pipeline_index)>;
  void SetTransferPipelineFaultForTesting(TransferPipelineFault fault) { transfer_pipeline_fault_ = std::move(fault); }
  bool IsDepthFloat24Rounded() const { return depth_float24_round_; }
  bool IsDepthFloat24ConvertedInPixelShader() const { return depth_float24_convert_in_pixel_shader_; }
  bool IsNative2xMsaa() const { return msaa_2x_supported_; }

  // Before a draw: the core's update, then the draw's targets are bound.
  bool Update(bool is_rasterization_done, uint32_t normalized_depth_control, uint32_t normalized_color_mask,
              const Shader& vertex_shader) override;
  // Depth first, then colors 0-3; null entries are absent. Transitions are
  // requested every time, OMSetRenderTargets only when the targets change.
  void SetCommandListRenderTargets(RenderTarget* const* render_targets);

  // Interlock path: a barrier before a draw over tiles written under another
  // layout, unless the buffer is unmodified.
  void RequestPixelShaderInterlockBarrier() override;

  // A new command list: the bound render target record is stale and the
  // EDRAM buffer's writes are behind the submission boundary.
  void BeginSubmission();
  void CompletedSubmissionUpdated();

  // EDRAM buffer state.
  ID3D12Resource* GetEdramBuffer() const { return edram_buffer_.Get(); }
  uint64_t GetEdramBufferSize() const;
  D3D12_RESOURCE_STATES GetEdramBufferState() const { return edram_buffer_state_; }
  EdramBufferModificationStatus GetEdramBufferModificationStatus() const { return edram_buffer_modification_status_; }
  void TransitionEdramBuffer(D3D12_RESOURCE_STATES new_state);
  void CommitEdramBufferUAVWrites(EdramBufferModificationStatus commit_status);
  void MarkEdramBufferModified(EdramBufferModificationStatus modification_status);

  // Copies of the EDRAM views into a caller's descriptor.
  void WriteEdramRawSRVDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle) const;
  void WriteEdramRawUAVDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle) const;
  // Element sizes 4, 8 and 16 bytes (log2 2, 3, 4); others write nothing.
  void WriteEdramUintPow2SRVDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t element_size_log2) const;
  void WriteEdramUintPow2UAVDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t element_size_log2) const;

  // Set-up objects, for the back end and for tests.
  ID3D12RootSignature* GetResolveCopyRootSignature() const { return resolve_copy_root_signature_.Get(); }
  ID3D12PipelineState* GetResolveCopyPipeline(uint32_t index) const { return resolve_copy_pipelines_[index].Get(); }
  ID3D12RootSignature* GetHostDepthStoreRootSignature() const { return host_depth_store_root_signature_.Get(); }
  // By log2 of the sample count.
  ID3D12PipelineState* GetHostDepthStorePipeline(uint32_t msaa_samples) const {
    return host_depth_store_pipelines_[msaa_samples].Get();
  }
  ID3D12RootSignature* GetTransferRootSignature(uint32_t layout) const {
    return transfer_root_signatures_[layout].Get();
  }
  ID3D12RootSignature* GetDumpRootSignature(bool depth) const {
    return depth ? dump_root_signature_depth_.Get() : dump_root_signature_color_.Get();
  }
  ID3D12RootSignature* GetUintClearRootSignature() const { return uint32_rtv_clear_root_signature_.Get(); }
  // k_32_FLOAT (false) or k_32_32_FLOAT (true), by log2 of the sample count.
  ID3D12PipelineState* GetUintClearPipeline(bool two_words, uint32_t msaa_samples) const {
    return uint32_rtv_clear_pipelines_[(two_words ? 3 : 0) + msaa_samples].Get();
  }
  D3D12CPUDescriptorPool* GetDescriptorPoolRTV() const { return descriptor_pool_rtv_.get(); }
  D3D12CPUDescriptorPool* GetDescriptorPoolDSV() const { return descriptor_pool_dsv_.get(); }
  D3D12CPUDescriptorPool* GetDescriptorPoolView() const { return descriptor_pool_view_.get(); }
  // The null render target views: 2D (false) and 2D multisampled (true).
  D3D12_CPU_DESCRIPTOR_HANDLE GetNullRTV(bool multisampled) const {
    return (multisampled ? null_rtv_descriptor_ms_ : null_rtv_descriptor_ss_).GetCPUHandle();
  }
  D3D12UploadBufferPool* GetTransferVertexBufferPool() const { return transfer_vertex_buffer_pool_.get(); }
  bool IsLastBoundRecordValid() const { return are_current_command_list_render_targets_valid_; }
  size_t GetShaderCodeCapacity() const { return built_shader_.capacity(); }

 protected:
  bool IsGammaFormatStoredAsGamma() const override { return gamma_render_target_as_unorm16_; }
  uint32_t GetMaxRenderTargetWidth() const override { return kMaxRenderTargetSize; }
  uint32_t GetMaxRenderTargetHeight() const override { return kMaxRenderTargetSize; }
  // Null on an unknown format (logged), a failed texture or no descriptors.
  RenderTarget* CreateRenderTarget(RenderTargetKey key) override;
  bool IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat format) const override;

 private:
  bool InitializeHostRenderTargetObjects();
  // Error-level message, then false.
  static bool Fail(std::string_view message);

  D3D12CommandProcessor& command_processor_;
  bool bindless_resources_used_;
  Path path_ = Path::kHostRenderTargets;

  ComPtr<ID3D12Resource> edram_buffer_;
  D3D12_RESOURCE_STATES edram_buffer_state_ = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
  EdramBufferModificationStatus edram_buffer_modification_status_ = EdramBufferModificationStatus::kUnmodified;
  ComPtr<ID3D12DescriptorHeap> edram_buffer_descriptor_heap_;
  D3D12_CPU_DESCRIPTOR_HANDLE edram_buffer_descriptor_heap_start_{};

  ComPtr<ID3D12RootSignature> resolve_copy_root_signature_;
  std::array<ComPtr<ID3D12PipelineState>, draw_state::kResolveCopyShaderCount> resolve_copy_pipelines_;

  bool use_stencil_reference_output_ = false;
  bool gamma_render_target_as_unorm16_ = false;
  bool depth_float24_round_ = false;
  bool depth_float24_convert_in_pixel_shader_ = false;
  bool msaa_2x_supported_ = false;

  std::shared_ptr<D3D12CPUDescriptorPool> descriptor_pool_rtv_;
  std::shared_ptr<D3D12CPUDescriptorPool> descriptor_pool_dsv_;
  std::shared_ptr<D3D12CPUDescriptorPool> descriptor_pool_view_;
  D3D12CPUDescriptorPool::Descriptor null_rtv_descriptor_ss_;
  D3D12CPUDescriptorPool::Descriptor null_rtv_descriptor_ms_;

  // Depth, then colors 0-3.
  std::array<const D3D12RenderTarget*, 5> current_command_list_render_targets_{};
  bool are_current_command_list_render_targets_valid_ = false;

  ComPtr<ID3D12RootSignature> host_depth_store_root_signature_;
  std::array<ComPtr<ID3D12PipelineState>, 3> host_depth_store_pipelines_;
  std::unique_ptr<D3D12UploadBufferPool> transfer_vertex_buffer_pool_;
  std::array<ComPtr<ID3D12RootSignature>, kTransferBindingLayoutCount> transfer_root_signatures_;
  ComPtr<ID3D12RootSignature> dump_root_signature_color_;
  ComPtr<ID3D12RootSignature> dump_root_signature_depth_;
  ComPtr<ID3D12RootSignature> uint32_rtv_clear_root_signature_;
  std::array<ComPtr<ID3D12PipelineState>, 6> uint32_rtv_clear_pipelines_;
  std::vector<uint32_t> built_shader_;
  std::unordered_map<uint32_t, ComPtr<ID3D12PipelineState>> dump_pipelines_;
  // Borrowed from the resolve copy pipelines.
  std::unordered_map<uint64_t, ID3D12PipelineState*> direct_host_resolve_pipelines_;
  ResolveStatistics resolve_statistics_;
  // The interlock path's resolve clears: 32bpp and 64bpp.
  ComPtr<ID3D12RootSignature> interlock_clear_root_signature_;
  std::array<ComPtr<ID3D12PipelineState>, 2> interlock_clear_pipelines_;
  bool ResolveClearInterlock(const draw_state::ResolveRequest& request);
  // Reused by every resolve.
  struct DumpInvocation {
    uint32_t rectangle_index;
    DumpPipelineKey key;
  };
  std::vector<ResolveCopyDumpRectangle> dump_rectangles_;
  std::vector<ResolveCopyDispatch> dump_dispatches_;
  std::vector<DumpInvocation> dump_invocations_;
  std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> dump_descriptors_cpu_;
  std::array<std::vector<Transfer>, 2> resolve_clear_transfers_;

  std::unordered_map<uint32_t, ComPtr<ID3D12PipelineState>> transfer_pipelines_;
  std::unordered_map<uint32_t, std::array<ComPtr<ID3D12PipelineState>, 8>> transfer_stencil_bit_pipelines_;
  TransferPipelineFault transfer_pipeline_fault_;

  // Reused by every PerformTransfersAndResolveClears.
  struct TransferInvocation {
    Transfer transfer;
    TransferPipelineKey key;
  };
  std::vector<TransferInvocation> transfer_invocations_;
  std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> transfer_descriptors_cpu_;
  std::vector<Transfer::Rectangle> transfer_rectangles_;
  // The frame whose lost transfers were last logged.
  uint64_t transfer_descriptor_loss_logged_frame_ = UINT64_MAX;
  bool LogTransferDescriptorLoss();
};

}  // namespace qel::gpu::d3d12
