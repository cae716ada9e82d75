#pragma once
// The Direct3D 12 half of the texture cache: host textures for the core's
// texture keys (committed resources in the formats of
// d3d12_texture_host_formats.h, 1D and cube textures as 2D arrays), the
// 2D copy of a 3D texture's first slice, the texture the swap presents, the
// views of the bound textures (bindless indices or the bindful descriptor
// cache), samplers, the per-frame report of unsupported formats and the
// resolution-scaled resolve memory.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "gpu/core/texture_cache.h"
#include "gpu/core/unsupported_texture_formats.h"
#include "gpu/d3d12/d3d12_api.h"
#include "gpu/d3d12/d3d12_scaled_resolve_memory.h"
#include "gpu/d3d12/d3d12_texture_cache_samplers.h"
#include "gpu/d3d12/d3d12_texture_descriptor_cache.h"

namespace qel::gpu::d3d12 {

class D3D12CommandProcessor;

class D3D12TextureCache final : public TextureCache {
 public:
  static constexpr uint32_t kDescriptorNone = UINT32_MAX;
  static constexpr D3D12_RESOURCE_STATES kShaderResourceState =
      D3D12_RESOURCE_STATES(uint32_t(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE) |
                            uint32_t(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE));

  class D3D12Texture final : public Texture {
   public:
    D3D12Texture(D3D12TextureCache& cache, const TextureKey& key, ComPtr<ID3D12Resource> resource,
                 bool track_usage = true);
    ~D3D12Texture() override;

    ID3D12Resource* GetResource() const { return resource_.Get(); }
    D3D12_RESOURCE_STATES GetState() const { return state_; }
    // Queues the barrier from the current state when it differs.
    void TransitionTo(D3D12_RESOURCE_STATES state);
    D3D12Texture* GetWrapper() const { return wrapper_.get(); }
    void SetWrapper(std::unique_ptr<D3D12Texture> wrapper) { wrapper_ = std::move(wrapper); }
    uint32_t FindDescriptor(uint32_t descriptor_key) const;
    void AddDescriptor(uint32_t descriptor_key, uint32_t index) { descriptors_.emplace(descriptor_key, index); }
    size_t GetDescriptorCount() const { return descriptors_.size(); }

   private:
    D3D12TextureCache& d3d12_cache_;
    ComPtr<ID3D12Resource> resource_;
    D3D12_RESOURCE_STATES state_ = D3D12_RESOURCE_STATE_COPY_DEST;
    std::unique_ptr<D3D12Texture> wrapper_;
    std::unordered_map<uint32_t, uint32_t> descriptors_;
  };

  // What a shader texture binding reads.
  struct ShaderTextureBinding {
    uint32_t fetch_constant = 0;
    xenos::DataDimension dimension = xenos::DataDimension::k2DOrStacked;
    bool is_signed = false;
  };

  struct TextureSRVKey {
    TextureKey key;
    uint32_t host_swizzle = 0;
    uint8_t swizzled_signs = 0;
  };

  // None when initialisation fails (after its message).
  static std::unique_ptr<D3D12TextureCache> Create(const xenos::RegisterFile& register_file,
                                                   const XenosSettings& settings, SharedMemory& shared_memory,
                                                   uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y,
                                                   D3D12CommandProcessor& command_processor, bool bindless);
  ~D3D12TextureCache() override;

  void ClearCache() override;
  void BeginSubmission(uint64_t new_submission_index) override;
  void BeginFrame() override;
  void RequestTextures(uint32_t used_texture_mask) override;

  // Logs the formats of the frame that could not be shown.
  void ReportUnsupportedFormats() { unsupported_.Report(); }
  const UnsupportedTextureFormats& GetUnsupportedFormats() const { return unsupported_; }

  // Fetch constant 0 as a 2D texture, loaded and in the non-pixel-shader
  // state; null unless it is a valid 2D texture with a base page.
  ID3D12Resource* RequestSwapTexture(D3D12_SHADER_RESOURCE_VIEW_DESC& srv_desc_out, xenos::TextureFormat& format_out,
                                     uint32_t* width_out = nullptr, uint32_t* height_out = nullptr);
  // The first slice of a 3D texture's base level as a 2D texture (when the
  // `texture_3d_to_2d` setting is on), in `state`.
  ID3D12Resource* Request3DAs2DWrapper(D3D12Texture& texture, D3D12_RESOURCE_STATES state);

  // Descriptors: bindless view heap indices, or bindful cache indices.
  uint32_t FindOrCreateTextureDescriptor(D3D12Texture& texture, xenos::DataDimension dimension, bool is_signed,
                                         uint32_t host_swizzle);
  void ReleaseTextureDescriptor(uint32_t index);
  D3D12_CPU_DESCRIPTOR_HANDLE GetTextureDescriptorCPUHandle(uint32_t index) const;
  uint32_t GetBindingDescriptor(uint32_t binding, bool is_signed) const {
    return binding_descriptors_[binding & 31][is_signed];
  }
  uint32_t GetActiveTextureBindlessSRVIndex(const ShaderTextureBinding& binding);
  void WriteActiveTextureBindfulSRV(const ShaderTextureBinding& binding, D3D12_CPU_DESCRIPTOR_HANDLE destination);
  bool AreActiveTextureSRVKeysUpToDate(const TextureSRVKey* keys, const ShaderTextureBinding* bindings,
                                       size_t count) const;
  void WriteActiveTextureSRVKeys(TextureSRVKey* keys, const ShaderTextureBinding* bindings, size_t count) const;

  SamplerKey GetSamplerKey(uint32_t fetch_constant, const D3D12SamplerFilters& filters) const;
  void WriteSampler(SamplerKey key, D3D12_CPU_DESCRIPTOR_HANDLE destination) const;

  D3D12ScaledResolveMemory* GetScaledResolveMemory() const { return scaled_resolve_.get(); }
  // Resolves into the scaled resolve memory: commit, choose the buffer of
  // the range, its state, its UAV for the copy and the note of its writes.
  bool CommitScaledResolveMemory(uint32_t start, uint32_t length, uint32_t length_scaled_alignment_log2) override;
  bool MakeScaledResolveRangeCurrent(uint32_t start, uint32_t length, uint32_t length_scaled_alignment_log2);
  void TransitionCurrentScaledResolveRange(D3D12_RESOURCE_STATES state);
  bool CreateCurrentScaledResolveRangeUintPow2UAV(D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t element_size_log2);
  void MarkCurrentScaledResolveRangeUAVWritesCommitNeeded();
  // The scaled resolve buffer of an index, null when it is not created.
  ID3D12Resource* GetScaledResolveBuffer(uint32_t index) const;
  ID3D12PipelineState* GetLoadPipeline(uint32_t load_shader, bool scaled) const {
    return load_shader < kLoadShaderCount ? (scaled ? load_pipelines_scaled_ : load_pipelines_)[load_shader].Get()
                                          : nullptr;
  }
  ID3D12DescriptorHeap* GetNullSRVHeap() const { return null_srv_heap_.Get(); }
  // The scaled resolve device: the device's unless replaced (before any use).
  void SetScaledResolveDevice(std::unique_ptr<D3D12ScaledResolveDevice> device);
  // The provider's value unless forced, for checks of both paths.
  void ForceUnalignedBlockTextures(bool supported) { unaligned_block_textures_ = supported; }

  using TextureCache::FindOrCreateTexture;
  using TextureCache::LoadTextureData;
  using TextureCache::GetTextureKeyFromFetchConstant;

 protected:
  bool IsSignedVersionSeparateForFormat(TextureKey key) const override;
  bool IsScaledResolveSupportedForFormat(TextureKey key) const override;
  uint32_t QueryHostFormatSwizzle(TextureKey key) const override;
  uint32_t QueryMaxHostWidthHeight(xenos::DataDimension dimension) const override;
  uint32_t QueryMaxHostDepthOrLayers(xenos::DataDimension dimension) const override;
  std::unique_ptr<Texture> CreateHostTexture(TextureKey key) override;
  bool LoadFromSharedMemory(Texture& texture, bool load_base, bool load_mips) override;
  void UpdateHostTextureBindings(uint32_t changed_mask) override;

 private:
  D3D12TextureCache(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                    SharedMemory& shared_memory, uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y,
                    D3D12CommandProcessor& command_processor, bool bindless);
  bool Initialize();
  // The load pipelines of every load shader this back end has, and their
  // resolution-scaled variants when the draw resolution is scaled.
  bool CreateLoadPipelines();
  ComPtr<ID3D12Resource> CreateResource(const TextureKey& key, D3D12_RESOURCE_DIMENSION dimension, uint32_t width,
                                        uint32_t height, uint32_t depth_or_layers, uint32_t levels) const;
  // A key's texture for a fetch: the signed copy for signed fetches of
  // formats with one.
  D3D12Texture* GetBindingTexture(const TextureBinding& binding, bool is_signed) const;
  xenos::TextureFetchConstant ReadFetchConstant(uint32_t index) const;

  D3D12CommandProcessor& command_processor_;
  bool bindless_;
  bool unaligned_block_textures_;
  ComPtr<ID3D12RootSignature> load_root_signature_;
  ComPtr<ID3D12PipelineState> load_pipelines_[kLoadShaderCount];
  ComPtr<ID3D12PipelineState> load_pipelines_scaled_[kLoadShaderCount];
  D3D12TextureDescriptorCache descriptor_cache_;
  ComPtr<ID3D12DescriptorHeap> null_srv_heap_;
  D3D12_CPU_DESCRIPTOR_HANDLE null_srv_heap_start_ = {};
  uint32_t binding_descriptors_[32][2];
  UnsupportedTextureFormats unsupported_;
  std::unique_ptr<D3D12ScaledResolveDevice> scaled_resolve_device_;
  std::unique_ptr<D3D12ScaledResolveMemory> scaled_resolve_;
};

}  // namespace qel::gpu::d3d12
