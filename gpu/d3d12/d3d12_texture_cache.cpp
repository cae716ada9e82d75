/*
 * Turns the texture fetch constants held in the register file into D3D12 resources and the shader
 * resource views that draws read. RequestTextures and UpdateHostTextureBindings prepare the 32
 * bindings, and the bindless or bindful getters then pick a view for each shader binding, falling
 * back to a null view of the right dimension. Views are remembered in the texture they belong to
 * and their indices return to the cache when that texture dies, so textures have to go before the
 * descriptor storage. Resources start as copy destinations and change state through the barriers
 * TransitionTo queues. When the draw resolution is scaled, a second path manages buffers for
 * scaled resolves, where a range must be made current before the calls that act on it.
 */
#include "gpu/d3d12/d3d12_texture_cache.h"

#include <bit>

#include "gpu/core/gpu_log.h"
#include "gpu/core/registers.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_texture_host_formats.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

namespace {

// Four 3-bit component selectors take up bits 0 to 11 of a D3D12 component mapping, and bit 12
// marks the value as deliberately set, so it is ORed into each swizzle used for a view.
constexpr UINT kComponentMappingAlwaysSet = 0x1000;
// Selector 4 forces a component to 0. Four of them give 4 + 32 + 256 + 2048 = 0x924, and the set
// bit makes it 0x1924.
constexpr UINT kComponentMappingZero = 0x1924;

// The byte holds four 2-bit signs, and a component counts as signed only when its field is exactly
// 1: low bit set, high bit clear. 0x40 gives 0x40, so true; 0xC0 has the high bit set as well and
// gives 0, so false.
bool AnySigned(uint8_t signs) { return (signs & ~(signs >> 1) & 0x55) != 0; }
// Compares the whole byte, because one component of another kind is enough to make the unsigned
// view necessary.
bool AllSigned(uint8_t signs) { return signs == TextureCache::kSwizzledSignsAllSigned; }

// Bit 0 signed, bits 1-12 the host swizzle, bits 13-14 the view dimension.
uint32_t DescriptorKey(xenos::DataDimension dimension, bool is_signed, uint32_t host_swizzle) {
  // The masks keep the fields from running into each other. A signed view with dimension value 1
  // and swizzle 0x688 gives 1 | 0xD10 | 0x2000 = 0x2D11.
  return uint32_t(is_signed) | (host_swizzle & 0xFFF) << 1 | (uint32_t(dimension) & 3) << 13;
}

}  // namespace

// Textures.

D3D12TextureCache::D3D12Texture::D3D12Texture(D3D12TextureCache& cache, const TextureKey& key,
                                              ComPtr<ID3D12Resource> resource, bool track_usage)
    : Texture(cache, key, track_usage), d3d12_cache_(cache), resource_(std::move(resource)) {
  // Uses the resource_ member because the parameter has already been moved from. The reported size
  // is what D3D12 would allocate for this description, including alignment and padding, rather
  // than a sum of texel sizes.
  D3D12_RESOURCE_DESC desc;
  resource_->GetDesc(&desc);
  D3D12_RESOURCE_ALLOCATION_INFO info;
  cache.command_processor_.GetDevice()->GetResourceAllocationInfo(&info, 0, 1, &desc);
  SetHostMemoryUsage(info.SizeInBytes);
}

// Calls back into the cache, so the cache's descriptor storage must still exist here. Resetting
// the wrapper runs this same destructor for it and returns whatever descriptors it holds itself.
D3D12TextureCache::D3D12Texture::~D3D12Texture() {
  for (const auto& [descriptor_key, index] : descriptors_) d3d12_cache_.ReleaseTextureDescriptor(index);
  descriptors_.clear();
  wrapper_.reset();
}

// One state stands for the whole texture, as of the last queued barrier rather than what the GPU
// has reached. Equal states return early because D3D12 rejects a transition whose before and after
// states are the same.
void D3D12TextureCache::D3D12Texture::TransitionTo(D3D12_RESOURCE_STATES state) {
  if (state == state_) return;
  d3d12_cache_.command_processor_.QueueTransitionBarrier(resource_.Get(), state_, state);
  state_ = state;
}

// A miss is reported as UINT32_MAX rather than 0, since 0 is a usable descriptor index.
uint32_t D3D12TextureCache::D3D12Texture::FindDescriptor(uint32_t descriptor_key) const {
  const auto it = descriptors_.find(descriptor_key);
  return it == descriptors_.end() ? kDescriptorNone : it->second;
}

// The cache.

std::unique_ptr<D3D12TextureCache> D3D12TextureCache::Create(const xenos::RegisterFile& register_file,
                                                             const XenosSettings& settings, SharedMemory& shared_memory,
                                                             uint32_t draw_resolution_scale_x,
                                                             uint32_t draw_resolution_scale_y,
                                                             D3D12CommandProcessor& command_processor, bool bindless) {
  // The constructor is private, so std::make_unique can't reach it. When Initialize fails, the
  // unique_ptr destroys the partly set up cache, so the destructor has to cope with members that
  // are still null.
  std::unique_ptr<D3D12TextureCache> cache(new D3D12TextureCache(register_file, settings, shared_memory,
                                                                 draw_resolution_scale_x, draw_resolution_scale_y,
                                                                 command_processor, bindless));
  if (!cache->Initialize()) return nullptr;
  return cache;
}

// descriptor_cache_ is constructed in both modes, but indices are allocated from it only when
// bindless_ is false.
D3D12TextureCache::D3D12TextureCache(const xenos::RegisterFile& register_file, const XenosSettings& settings,
                                     SharedMemory& shared_memory, uint32_t draw_resolution_scale_x,
                                     uint32_t draw_resolution_scale_y, D3D12CommandProcessor& command_processor,
                                     bool bindless)
    : TextureCache(register_file, settings, shared_memory, draw_resolution_scale_x, draw_resolution_scale_y),
      command_processor_(command_processor),
      bindless_(bindless),
      unaligned_block_textures_(command_processor.GetProvider().AreUnalignedBlockTexturesSupported()),
      descriptor_cache_(D3D12TextureDescriptorCache::DeviceHeapCreator(command_processor.GetDevice()),
                        command_processor.GetProvider().GetDescriptorSizeView()) {
  // The array has no initialiser in the class, and zero would read as a real descriptor, so each
  // entry is set to none explicitly.
  for (auto& pair : binding_descriptors_) pair[0] = pair[1] = kDescriptorNone;
}

// This has to happen in the derived destructor: by the time the base destructor runs,
// descriptor_cache_ and the other members here are already destroyed.
D3D12TextureCache::~D3D12TextureCache() {
  // The textures give their descriptors back to this cache.
  DestroyAllTextures(true);
}

bool D3D12TextureCache::Initialize() {
  if (IsDrawResolutionScaled()) {
    // The area is the number of host pixels per guest pixel, for example 6 at a scale of 2 by 3.
    // The memory object works through the device object, which is declared earlier in the class
    // and therefore destroyed later.
    const uint32_t area = GetDrawResolutionScaleX() * GetDrawResolutionScaleY();
    scaled_resolve_device_ = std::make_unique<D3D12ScaledResolveResources>(command_processor_, area);
    scaled_resolve_ = std::make_unique<D3D12ScaledResolveMemory>(*scaled_resolve_device_, area);
  }

  // The source SRV and destination UAV get a table each, so either can be rebound without the
  // other. Register, space and table offset stay 0 from the zero initialisation.
  D3D12_DESCRIPTOR_RANGE ranges[2] = {};
  ranges[0].RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
  ranges[0].NumDescriptors = 1;
  ranges[1].RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
  ranges[1].NumDescriptors = 1;
  D3D12_ROOT_PARAMETER parameters[3] = {};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameters[0].Constants.Num32BitValues = 10;
  // Fixes the parameter order that code using this signature relies on: 0 constants, 1 SRV table,
  // 2 UAV table. The cost is 10 + 1 + 1 = 12 of the 64 DWORDs a root signature may use.
  for (uint32_t i = 0; i < 2; ++i) {
    parameters[1 + i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[1 + i].DescriptorTable.NumDescriptorRanges = 1;
    parameters[1 + i].DescriptorTable.pDescriptorRanges = &ranges[i];
  }
  // Holds pointers into the local arrays above, so the signature must be created before they go
  // out of scope.
  const D3D12_ROOT_SIGNATURE_DESC root_desc = {3, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
  load_root_signature_ = CreateRootSignature(command_processor_.GetProvider(), root_desc);
  if (!load_root_signature_) {
    QEL_LOG(g_log, log::kError, "D3D12TextureCache: Failed to create the texture loading root signature");
    return false;
  }
  // Has to follow the root signature, which the load pipelines are built against.
  if (!CreateLoadPipelines()) return false;

  ID3D12Device* device = command_processor_.GetDevice();
  // Not shader-visible, because these descriptors are only the source of copies, and D3D12 doesn't
  // allow copying from a shader-visible heap. The three slots are 2D array, 3D and cube, an order
  // WriteActiveTextureBindfulSRV depends on.
  const D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 3,
                                                D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  if (FAILED(device->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                          null_srv_heap_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_log, log::kError, "D3D12TextureCache: Failed to create the descriptor heap for null SRVs");
    return false;
  }
  null_srv_heap_start_ = null_srv_heap_->GetCPUDescriptorHandleForHeapStart();
  const uint32_t descriptor_size = command_processor_.GetProvider().GetDescriptorSizeView();
  // With no resource to infer from, D3D12 needs a full description, and its dimension must match
  // what the shader declares. Reads through such a view give zero.
  D3D12_SHADER_RESOURCE_VIEW_DESC null_desc = {};
  null_desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  null_desc.Shader4ComponentMapping = kComponentMappingZero;
  D3D12_CPU_DESCRIPTOR_HANDLE handle = null_srv_heap_start_;
  null_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
  null_desc.Texture2DArray.MipLevels = 1;
  null_desc.Texture2DArray.ArraySize = 1;
  device->CreateShaderResourceView(nullptr, &null_desc, handle);
  handle.ptr += descriptor_size;
  // The per-dimension structures share a union, so each view has to be created before the next
  // one's fields are written.
  null_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
  null_desc.Texture3D = {0, 1, 0.0f};
  device->CreateShaderResourceView(nullptr, &null_desc, handle);
  handle.ptr += descriptor_size;
  null_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
  null_desc.TextureCube = {0, 1, 0.0f};
  device->CreateShaderResourceView(nullptr, &null_desc, handle);
  return true;
}

// The memory object refers to the device, so it is destroyed before the device is replaced, then
// rebuilt with the same area. What had been committed is lost. Without resolution scaling the
// given device is simply dropped.
void D3D12TextureCache::SetScaledResolveDevice(std::unique_ptr<D3D12ScaledResolveDevice> device) {
  if (!scaled_resolve_) return;
  const uint32_t area = scaled_resolve_->GetArea();
  scaled_resolve_.reset();
  scaled_resolve_device_ = std::move(device);
  scaled_resolve_ = std::make_unique<D3D12ScaledResolveMemory>(*scaled_resolve_device_, area);
}

// The base goes first, so that textures it destroys can hand back their indices before the
// descriptor cache itself is cleared.
void D3D12TextureCache::ClearCache() {
  TextureCache::ClearCache();
  descriptor_cache_.Clear();
}

// scaled_resolve_ is null unless the draw resolution is scaled, hence the test here and in the
// resolve methods below.
void D3D12TextureCache::BeginSubmission(uint64_t new_submission_index) {
  TextureCache::BeginSubmission(new_submission_index);
  if (scaled_resolve_) scaled_resolve_->BeginSubmission();
}

// Forgets the formats noted so far, so ReportUnsupportedFormats has to be called before the next
// frame begins if its messages are wanted.
void D3D12TextureCache::BeginFrame() {
  TextureCache::BeginFrame();
  unsupported_.Clear();
}

// After the base class has done its part, this puts the host textures into the state shaders read
// from. It has to run before the draw that samples them.
void D3D12TextureCache::RequestTextures(uint32_t used_texture_mask) {
  TextureCache::RequestTextures(used_texture_mask);
  const bool wrap_3d = GetXenosSettings().texture_3d_to_2d.Get();
  // Clearing the lowest set bit visits only the used bindings: a mask of 0b10100 gives 2, then 4,
  // then stops.
  for (uint32_t mask = used_texture_mask; mask; mask &= mask - 1) {
    const TextureBinding* binding = GetValidTextureBinding(uint32_t(std::countr_zero(mask)));
    if (!binding) continue;
    // Both versions are handled, because a binding with mixed signs may sample the unsigned and
    // the signed texture in one draw.
    for (Texture* texture : {binding->texture, binding->texture_signed}) {
      if (!texture) continue;
      auto& d3d12_texture = static_cast<D3D12Texture&>(*texture);
      // Done here so that a later 2D fetch of this 3D texture finds its slice loaded and readable.
      // The result is ignored: on failure the 3D texture itself can still be used.
      if (wrap_3d && binding->key.GetDimension() == xenos::DataDimension::k3D) {
        Request3DAs2DWrapper(d3d12_texture, kShaderResourceState);
      }
      d3d12_texture.MarkAsUsed();
      d3d12_texture.TransitionTo(kShaderResourceState);
    }
  }
}

// Returns false without resolution scaling, as MakeScaledResolveRangeCurrent does, so callers can
// treat it like a failed commit.
bool D3D12TextureCache::CommitScaledResolveMemory(uint32_t start, uint32_t length,
                                                  uint32_t length_scaled_alignment_log2) {
  return scaled_resolve_ && scaled_resolve_->Commit(start, length, length_scaled_alignment_log2);
}

bool D3D12TextureCache::MakeScaledResolveRangeCurrent(uint32_t start, uint32_t length,
                                                      uint32_t length_scaled_alignment_log2) {
  return scaled_resolve_ && scaled_resolve_->MakeRangeCurrent(start, length, length_scaled_alignment_log2);
}

void D3D12TextureCache::TransitionCurrentScaledResolveRange(D3D12_RESOURCE_STATES state) {
  if (scaled_resolve_) scaled_resolve_->TransitionCurrentRange(state);
}

// Describes the current range, so a range has to be made current first. The view's offset and
// count are in elements of the chosen size, not bytes. On false, nothing has been written to the
// handle.
bool D3D12TextureCache::CreateCurrentScaledResolveRangeUintPow2UAV(D3D12_CPU_DESCRIPTOR_HANDLE handle,
                                                                   uint32_t element_size_log2) {
  if (!scaled_resolve_) return false;
  const D3D12ScaledResolveMemory::View view = scaled_resolve_->GetCurrentRangeView(element_size_log2);
  ID3D12Resource* buffer = view.buffer == D3D12ScaledResolveMemory::kNone ? nullptr : GetScaledResolveBuffer(view.buffer);
  if (!buffer) return false;
  CreateBufferTypedUAV(command_processor_.GetDevice(), handle, buffer, view.format, view.element_count,
                       view.first_element);
  return true;
}

void D3D12TextureCache::MarkCurrentScaledResolveRangeUAVWritesCommitNeeded() {
  if (scaled_resolve_) scaled_resolve_->SetCurrentBufferUavWritesPending();
}

ID3D12Resource* D3D12TextureCache::GetScaledResolveBuffer(uint32_t index) const {
  // The order matters: the index is checked against the limit before it is passed to
  // IsBufferCreated.
  if (!scaled_resolve_ || !scaled_resolve_device_ || index >= D3D12ScaledResolveMemory::kMaxBufferCount ||
      !scaled_resolve_->IsBufferCreated(index)) {
    return nullptr;
  }
  return scaled_resolve_device_->GetBuffer(index);
}

bool D3D12TextureCache::IsSignedVersionSeparateForFormat(TextureKey key) const {
  return IsD3D12SignedVersionSeparate(key.GetFormat());
}


uint32_t D3D12TextureCache::QueryHostFormatSwizzle(TextureKey key) const {
  return GetD3D12HostFormat(key.GetFormat()).swizzle;
}

// 1D textures share the 2D limit because CreateHostTexture stores them as 2D resources. The D3D12
// limits are 16384 for 2D and cube and 2048 for 3D; an unknown dimension gives 0.
uint32_t D3D12TextureCache::QueryMaxHostWidthHeight(xenos::DataDimension dimension) const {
  switch (dimension) {
    case xenos::DataDimension::k1D:
    case xenos::DataDimension::k2DOrStacked:
    case xenos::DataDimension::kCube:
      return D3D12_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    case xenos::DataDimension::k3D:
      return D3D12_REQ_TEXTURE3D_U_V_OR_W_DIMENSION;
  }
  return 0;
}

// 2048 is the D3D12 limit for both array layers and 3D depth. A cube takes six layers, and 341 * 6
// = 2046 is the largest multiple of six that fits.
uint32_t D3D12TextureCache::QueryMaxHostDepthOrLayers(xenos::DataDimension dimension) const {
  switch (dimension) {
    case xenos::DataDimension::k1D:
    case xenos::DataDimension::k2DOrStacked:
    case xenos::DataDimension::k3D:
      return 2048;
    case xenos::DataDimension::kCube:
      // Whole cubes only.
      return 2046;
  }
  return 0;
}

// Returns an empty pointer both for a format without a host equivalent and for a failed creation,
// and logs neither, so the message or mark is up to the caller.
ComPtr<ID3D12Resource> D3D12TextureCache::CreateResource(const TextureKey& key, D3D12_RESOURCE_DIMENSION dimension,
                                                         uint32_t width, uint32_t height, uint32_t depth_or_layers,
                                                         uint32_t levels) const {
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = dimension;
  desc.Alignment = 0;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = UINT16(depth_or_layers);
  desc.MipLevels = UINT16(levels);
  desc.Format = GetD3D12ResourceFormat(key, unaligned_block_textures_);
  desc.SampleDesc = {1, 0};
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  // Without render target or unordered access flags, the texture can only be filled by copies, not
  // written directly by a load shader.
  desc.Flags = D3D12_RESOURCE_FLAG_NONE;
  ComPtr<ID3D12Resource> resource;
  if (desc.Format == DXGI_FORMAT_UNKNOWN) return resource;
  // The initial state must stay equal to the initial value of D3D12Texture::state_, or the first
  // barrier would name the wrong before state. The contents may be uninitialised until the texture
  // is loaded.
  if (FAILED(CreateCommittedResource(command_processor_.GetDevice(), &kHeapPropertiesDefault,
                                     command_processor_.GetProvider().GetHeapFlagCreateNotZeroed(), &desc,
                                     D3D12_RESOURCE_STATE_COPY_DEST, nullptr, IID_ID3D12Resource,
                                     resource.ReleaseAndGetVoidAddress()))) {
    resource.Reset();
  }
  return resource;
}

std::unique_ptr<TextureCache::Texture> D3D12TextureCache::CreateHostTexture(TextureKey key) {
  // Tested ahead of CreateResource so that a missing format is noted for the frame's report, which
  // sets it apart from a failed allocation.
  if (GetD3D12ResourceFormat(key, unaligned_block_textures_) == DXGI_FORMAT_UNKNOWN) {
    unsupported_.Mark(key.GetFormat(), UnsupportedTextureFormats::kResource);
    return nullptr;
  }
  // Only width and height grow with the draw resolution; depth, layers and level count don't. A
  // 320x180 scaled key at 2 by 2 becomes 640x360, and a mip_max_level of 3 gives 4 levels.
  const bool scaled = key.scaled_resolve != 0;
  ComPtr<ID3D12Resource> resource = CreateResource(
      key,
      key.GetDimension() == xenos::DataDimension::k3D ? D3D12_RESOURCE_DIMENSION_TEXTURE3D
                                                      : D3D12_RESOURCE_DIMENSION_TEXTURE2D,
      key.GetWidth() * (scaled ? GetDrawResolutionScaleX() : 1), key.GetHeight() * (scaled ? GetDrawResolutionScaleY() : 1),
      key.GetDepthOrArraySize(), key.mip_max_level + 1);
  if (!resource) return nullptr;
  return std::make_unique<D3D12Texture>(*this, key, std::move(resource));
}


// Creates the 2D copy on first request and keeps it in the 3D texture, which owns it. Later
// requests only change its state. The returned pointer is not an added reference and lasts as long
// as the wrapper.
ID3D12Resource* D3D12TextureCache::Request3DAs2DWrapper(D3D12Texture& texture, D3D12_RESOURCE_STATES state) {
  if (!GetXenosSettings().texture_3d_to_2d.Get()) return nullptr;
  if (D3D12Texture* wrapper = texture.GetWrapper()) {
    wrapper->TransitionTo(state);
    return wrapper->GetResource();
  }
  const TextureKey& key = texture.GetKey();
  // The unchanged 3D key chooses the format, while the explicit arguments make the resource 2D
  // with one layer and one level.
  ComPtr<ID3D12Resource> resource =
      CreateResource(key, D3D12_RESOURCE_DIMENSION_TEXTURE2D, key.GetWidth(), key.GetHeight(), 1, 1);
  if (!resource) {
    QEL_LOG(g_log, log::kError, "Failed to create the 3D as 2D wrapper resource");
    return nullptr;
  }
  // The 3D key with one slice and one level: loaded with 3D tiling, it is the
  // first slice of the base level.
  TextureKey wrapper_key = key;
  // The field stores depth minus one, so 0 means one slice, in agreement with the 1 and 1 passed
  // to CreateResource above.
  wrapper_key.depth_or_array_size_minus_1 = 0;
  wrapper_key.mip_max_level = 0;
  // The last argument turns off usage tracking for the wrapper, unlike textures from
  // CreateHostTexture, which take the default of true.
  texture.SetWrapper(std::make_unique<D3D12Texture>(*this, wrapper_key, std::move(resource), false));
  D3D12Texture& wrapper = *texture.GetWrapper();
  // Has to be set before the load, which is when the tiling is chosen.
  wrapper.SetForceLoad3DTiling(true);
  if (!LoadTextureData(wrapper)) {
    QEL_LOG(g_log, log::kError, "D3D12TextureCache: Failed to load 3D as 2D wrapper data");
    // Destroys the wrapper, leaving the reference above dangling, so nothing may use it from here
    // on. With no wrapper stored, the next request tries again.
    texture.SetWrapper(nullptr);
    return nullptr;
  }
  wrapper.TransitionTo(state);
  return wrapper.GetResource();
}

xenos::TextureFetchConstant D3D12TextureCache::ReadFetchConstant(uint32_t index) const {
  xenos::TextureFetchConstant fetch;
  for (uint32_t i = 0; i < 6; ++i) {
    // Each constant takes six consecutive registers, so index 3 reads offsets 18 to 23. The index
    // isn't checked here; callers pass 0 or a value masked to 0 to 31.
    fetch.words[i] = GetRegisterFile().Get(xenos::reg::SHADER_CONSTANT_FETCH_00_0 + index * 6 + i);
  }
  return fetch;
}

ID3D12Resource* D3D12TextureCache::RequestSwapTexture(D3D12_SHADER_RESOURCE_VIEW_DESC& srv_desc_out,
                                                      xenos::TextureFormat& format_out, uint32_t* width_out,
                                                      uint32_t* height_out) {
  // Nothing is written to the output parameters until the texture has been found and loaded, so
  // they hold no result when null is returned.
  const xenos::TextureFetchConstant fetch = ReadFetchConstant(0);
  TextureKey key;
  GetTextureKeyFromFetchConstant(fetch, key, nullptr);
  if (!key.is_valid || key.GetDimension() != xenos::DataDimension::k2DOrStacked || key.base_page == 0) {
    return nullptr;
  }
  Texture* texture = FindOrCreateTexture(key);
  // The load precedes the transition because a new texture starts as a copy destination, the state
  // needed to fill it.
  if (!texture || !LoadTextureData(*texture)) return nullptr;
  auto& d3d12_texture = static_cast<D3D12Texture&>(*texture);
  d3d12_texture.MarkAsUsed();
  // TransitionTo compares exact states, so moving between this one and the combined
  // kShaderResourceState queues a barrier even though they overlap.
  d3d12_texture.TransitionTo(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  srv_desc_out = {};
  srv_desc_out.Format = GetD3D12UnsignedViewFormat(key, unaligned_block_textures_);
  srv_desc_out.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  // Combines the guest's own component order with the one the host format needs, so the presenter
  // reads components as the guest intended.
  srv_desc_out.Shader4ComponentMapping =
      GuestToHostSwizzle(fetch.swizzle(), GetD3D12HostFormat(key.GetFormat()).swizzle) | kComponentMappingAlwaysSet;
  // One level starting at level 0; a plain 2D view of an array resource reads its first layer.
  srv_desc_out.Texture2D = {0, 1, 0, 0.0f};
  format_out = key.GetFormat();
  if (width_out) *width_out = key.GetWidth();
  if (height_out) *height_out = key.GetHeight();
  return d3d12_texture.GetResource();
}

// Descriptors.

uint32_t D3D12TextureCache::FindOrCreateTextureDescriptor(D3D12Texture& texture, xenos::DataDimension dimension,
                                                          bool is_signed, uint32_t host_swizzle) {
  // The key covers everything that can differ between views of one texture, so bindings that ask
  // for the same combination share a descriptor.
  const uint32_t descriptor_key = DescriptorKey(dimension, is_signed, host_swizzle);
  if (const uint32_t index = texture.FindDescriptor(descriptor_key); index != kDescriptorNone) return index;

  const TextureKey& key = texture.GetKey();
  const xenos::TextureFormat format = key.GetFormat();
  // For these formats the unsigned and signed versions are separate textures, so each one supports
  // only the view that matches its key.
  if (IsD3D12SignedVersionSeparate(format) && bool(key.signed_separate) != is_signed) return kDescriptorNone;
  const DXGI_FORMAT view_format = is_signed ? GetD3D12HostFormat(format).view_signed
                                            : GetD3D12UnsignedViewFormat(key, unaligned_block_textures_);
  // The failure isn't remembered in the texture, so each later attempt marks the format again,
  // which keeps it in the report of later frames.
  if (view_format == DXGI_FORMAT_UNKNOWN) {
    unsupported_.Mark(format, is_signed ? UnsupportedTextureFormats::kSigned : UnsupportedTextureFormats::kUnsigned);
    return kDescriptorNone;
  }

  const UINT levels = key.mip_max_level + 1u;
  D3D12_SHADER_RESOURCE_VIEW_DESC desc = {};
  desc.Format = view_format;
  desc.Shader4ComponentMapping = host_swizzle | kComponentMappingAlwaysSet;
  ID3D12Resource* resource = texture.GetResource();
  switch (dimension) {
    case xenos::DataDimension::k1D:
    case xenos::DataDimension::k2DOrStacked:
      // 1D and 2D fetches both use the array view type, even for a single layer, matching the null
      // view used in their place.
      desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
      // A 3D resource can't have a 2D array view, so the view is made of the wrapper instead. Its
      // descriptor is still stored in the 3D texture, which releases it.
      if (key.GetDimension() == xenos::DataDimension::k3D) {
        resource = Request3DAs2DWrapper(texture, kShaderResourceState);
        if (!resource) return kDescriptorNone;
        desc.Texture2DArray = {0, 1, 0, 1, 0, 0.0f};
      } else {
        desc.Texture2DArray = {0, levels, 0, key.GetDepthOrArraySize(), 0, 0.0f};
      }
      break;
    case xenos::DataDimension::k3D:
      desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
      desc.Texture3D = {0, levels, 0.0f};
      break;
    case xenos::DataDimension::kCube:
      desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
      desc.TextureCube = {0, levels, 0.0f};
      break;
    default:
      return kDescriptorNone;
  }

  // The index is allocated only after the other ways to fail are behind, so no early return can
  // leak one.
  uint32_t index;
  if (bindless_) {
    index = command_processor_.AllocateBindlessViewIndex();
    if (index == D3D12CommandProcessor::kBindlessViewIndexInvalid) {
      QEL_LOG(g_log, log::kError, "Failed to create a texture descriptor because no bindless view descriptors are free");
      return kDescriptorNone;
    }
  } else {
    index = descriptor_cache_.Allocate();
    if (index == D3D12TextureDescriptorCache::kNone) return kDescriptorNone;
  }
  command_processor_.GetDevice()->CreateShaderResourceView(resource, &desc, GetTextureDescriptorCPUHandle(index));
  // emplace wouldn't replace an existing entry; the lookup at the top has already ruled one out.
  texture.AddDescriptor(descriptor_key, index);
  return index;
}

void D3D12TextureCache::ReleaseTextureDescriptor(uint32_t index) {
  // Indices of the two modes belong to different heaps and aren't interchangeable. bindless_ is
  // set only at construction, so an index goes back to where it came from.
  if (bindless_) {
    command_processor_.FreeBindlessViewIndex(index);
  } else {
    descriptor_cache_.Release(index);
  }
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12TextureCache::GetTextureDescriptorCPUHandle(uint32_t index) const {
  if (!bindless_) return descriptor_cache_.GetCPUHandle(index);
  D3D12_CPU_DESCRIPTOR_HANDLE handle = command_processor_.GetViewBindlessHeap()->GetCPUDescriptorHandleForHeapStart();
  // Widening to size_t first keeps the product from wrapping at 32 bits. With a descriptor size of
  // 32, index 5 lies 160 bytes past the start.
  handle.ptr += size_t{index} * command_processor_.GetProvider().GetDescriptorSizeView();
  return handle;
}

void D3D12TextureCache::UpdateHostTextureBindings(uint32_t changed_mask) {
  for (uint32_t mask = changed_mask; mask; mask &= mask - 1) {
    const uint32_t index = uint32_t(std::countr_zero(mask));
    // Cleared before anything else, so a binding that became invalid or whose view can't be made
    // never keeps the index of an earlier texture.
    binding_descriptors_[index][0] = binding_descriptors_[index][1] = kDescriptorNone;
    const TextureBinding* binding = GetValidTextureBinding(index);
    if (!binding) continue;
    const xenos::DataDimension dimension = binding->key.GetDimension();
    const bool any_signed = AnySigned(binding->swizzled_signs), all_signed = AllSigned(binding->swizzled_signs);
    auto* unsigned_texture = static_cast<D3D12Texture*>(binding->texture);
    // Views are made only for signs in use: all components signed skips the unsigned view, none
    // signed skips the signed one, and a mix needs both.
    if (unsigned_texture && !all_signed) {
      binding_descriptors_[index][0] =
          FindOrCreateTextureDescriptor(*unsigned_texture, dimension, false, binding->host_swizzle);
    }
    // Where the format has no separate signed version, both views are made of the same texture and
    // differ only in view format.
    D3D12Texture* signed_texture = IsD3D12SignedVersionSeparate(binding->key.GetFormat())
                                       ? static_cast<D3D12Texture*>(binding->texture_signed)
                                       : unsigned_texture;
    if (signed_texture && any_signed) {
      binding_descriptors_[index][1] =
          FindOrCreateTextureDescriptor(*signed_texture, dimension, true, binding->host_swizzle);
    }
  }
}

// May return null when the binding lacks that version, so callers test the result.
D3D12TextureCache::D3D12Texture* D3D12TextureCache::GetBindingTexture(const TextureBinding& binding,
                                                                     bool is_signed) const {
  Texture* texture = is_signed && IsD3D12SignedVersionSeparate(binding.key.GetFormat()) ? binding.texture_signed
                                                                                         : binding.texture;
  return static_cast<D3D12Texture*>(texture);
}

uint32_t D3D12TextureCache::GetActiveTextureBindlessSRVIndex(const ShaderTextureBinding& shader_binding) {
  using D = xenos::DataDimension;
  const uint32_t fetch = shader_binding.fetch_constant & 31;
  const TextureBinding* binding = GetValidTextureBinding(fetch);
  const D fetch_dimension = shader_binding.dimension;
  if (binding) {
    const D key_dimension = binding->key.GetDimension();
    const bool fetch_2d = fetch_dimension == D::k1D || fetch_dimension == D::k2DOrStacked;
    const bool key_2d = key_dimension == D::k1D || key_dimension == D::k2DOrStacked;
    // 1D and 2D are interchangeable because both are stored and viewed as 2D arrays; 3D and cube
    // must match exactly.
    if ((fetch_dimension == D::k3D && key_dimension == D::k3D) ||
        (fetch_dimension == D::kCube && key_dimension == D::kCube) || (fetch_2d && key_2d)) {
      // Still none when the binding doesn't use that sign or the view couldn't be made; control
      // then falls through to the null view.
      const uint32_t index = binding_descriptors_[fetch][shader_binding.is_signed];
      if (index != kDescriptorNone) return index;
    } else if (fetch_2d && key_dimension == D::k3D) {
      // The 2D view of a 3D texture isn't in binding_descriptors_, which is filled by the key's
      // own dimension, so it is looked up on demand. If no component is signed, a signed fetch
      // takes the unsigned view here.
      const bool is_signed = shader_binding.is_signed && AnySigned(binding->swizzled_signs);
      if (D3D12Texture* texture = GetBindingTexture(*binding, is_signed)) {
        const uint32_t index = FindOrCreateTextureDescriptor(*texture, D::k2DOrStacked, is_signed, binding->host_swizzle);
        if (index != kDescriptorNone) return index;
      }
    }
  }
  switch (fetch_dimension) {
    case D::k3D:
      return D3D12CommandProcessor::kSystemViewNullTexture3D;
    case D::kCube:
      return D3D12CommandProcessor::kSystemViewNullTextureCube;
    default:
      return D3D12CommandProcessor::kSystemViewNullTexture2DArray;
  }
}

void D3D12TextureCache::WriteActiveTextureBindfulSRV(const ShaderTextureBinding& shader_binding,
                                                     D3D12_CPU_DESCRIPTOR_HANDLE destination) {
  using D = xenos::DataDimension;
  const uint32_t fetch = shader_binding.fetch_constant & 31;
  const TextureBinding* binding = GetValidTextureBinding(fetch);
  const D fetch_dimension = shader_binding.dimension;
  D3D12Texture* texture = nullptr;
  uint32_t index = kDescriptorNone;
  if (binding) {
    const D key_dimension = binding->key.GetDimension();
    const bool fetch_2d = fetch_dimension == D::k1D || fetch_dimension == D::k2DOrStacked;
    // A 2D fetch accepts 1D, 2D and 3D keys, the last through the wrapper; a cube or 3D fetch
    // needs a key of its own kind.
    const bool compatible = (fetch_2d && key_dimension != D::kCube) ||
                            (fetch_dimension == D::kCube && key_dimension == D::kCube) ||
                            (fetch_dimension == D::k3D && key_dimension == D::k3D);
    const bool is_signed = shader_binding.is_signed;
    const bool wanted = is_signed ? AnySigned(binding->swizzled_signs) : !AllSigned(binding->swizzled_signs);
    if (compatible && wanted) {
      texture = GetBindingTexture(*binding, is_signed);
      if (texture) {
        index = fetch_2d && key_dimension == D::k3D
                    ? FindOrCreateTextureDescriptor(*texture, D::k2DOrStacked, is_signed, binding->host_swizzle)
                    : binding_descriptors_[fetch][is_signed];
      }
    }
  }
  ID3D12Device* device = command_processor_.GetDevice();
  if (index != kDescriptorNone) {
    // texture can't be null here, since index is assigned only inside the branch that found one.
    texture->MarkAsUsed();
    device->CopyDescriptorsSimple(1, destination, GetTextureDescriptorCPUHandle(index),
                                  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    return;
  }
  D3D12_CPU_DESCRIPTOR_HANDLE null_handle = null_srv_heap_start_;
  // Follows the slot order set up in Initialize; a cube fetch, for example, starts two descriptor
  // sizes into the heap.
  const uint32_t slot = fetch_dimension == D::k3D ? 1 : fetch_dimension == D::kCube ? 2 : 0;
  null_handle.ptr += size_t{slot} * command_processor_.GetProvider().GetDescriptorSizeView();
  device->CopyDescriptorsSimple(1, destination, null_handle, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
}

// Lets a caller keep descriptors it has already written. keys must have been filled by
// WriteActiveTextureSRVKeys for the same bindings in the same order, since entries are compared by
// position. A count of 0 gives true.
bool D3D12TextureCache::AreActiveTextureSRVKeysUpToDate(const TextureSRVKey* keys,
                                                        const ShaderTextureBinding* bindings, size_t count) const {
  for (size_t i = 0; i < count; ++i) {
    const TextureBinding* binding = GetValidTextureBinding(bindings[i].fetch_constant & 31);
    const TextureSRVKey& stored = keys[i];
    // An unbound fetch matches only a stored key that is invalid too; swizzle and signs don't
    // matter then.
    if (!binding) {
      if (stored.key.is_valid) return false;
      continue;
    }
    if (!(stored.key == binding->key) || stored.host_swizzle != binding->host_swizzle ||
        stored.swizzled_signs != binding->swizzled_signs) {
      return false;
    }
  }
  return true;
}

void D3D12TextureCache::WriteActiveTextureSRVKeys(TextureSRVKey* keys, const ShaderTextureBinding* bindings,
                                                  size_t count) const {
  for (size_t i = 0; i < count; ++i) {
    const TextureBinding* binding = GetValidTextureBinding(bindings[i].fetch_constant & 31);
    TextureSRVKey& stored = keys[i];
    if (binding) {
      stored.key = binding->key;
      stored.host_swizzle = binding->host_swizzle;
      stored.swizzled_signs = binding->swizzled_signs;
    } else {
      // Marks the slot as unbound, which is what the comparison above looks for, and gives the
      // other fields fixed values instead of leftovers.
      stored.key.MakeInvalid();
      stored.host_swizzle = kHostSwizzleConstant0;
      stored.swizzled_signs = kSwizzledSignsUnsigned;
    }
  }
}

// Samplers.

SamplerKey D3D12TextureCache::GetSamplerKey(uint32_t fetch_constant, const D3D12SamplerFilters& filters) const {
  // The mask keeps the register read within the 32 fetch constants.
  return GetD3D12SamplerKey(filters, ReadFetchConstant(fetch_constant & 31),
                            command_processor_.GetAnisotropicOverride());
}

// The destination has to be a handle in a sampler heap; D3D12 keeps samplers apart from the heaps
// that hold SRVs.
void D3D12TextureCache::WriteSampler(SamplerKey key, D3D12_CPU_DESCRIPTOR_HANDLE destination) const {
  WriteD3D12Sampler(command_processor_.GetDevice(), key, destination);
}

}  // namespace qel::gpu::d3d12
