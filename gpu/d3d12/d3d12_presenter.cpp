/*
 * Draws the guest's finished image and the overlays into a window's swap chain with Direct3D 12.
 * Initialize builds the root signatures, pipelines, command list and descriptor heaps; the
 * connection code makes, resizes or drops the swap chain; refreshes fill the guest output
 * textures; and PaintAndPresentImpl runs the chosen chain of effects and presents. Work on the
 * shared direct queue is numbered by separate submission trackers for paints, presents, refreshes
 * and overlays. Before an allocator, descriptor or texture is reused, the number that last used it
 * must have completed. The descriptor heaps have a fixed layout, which the connection and paint
 * code both rely on.
 */
#include "gpu/d3d12/d3d12_presenter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/core/gpu_log.h"
#include "gpu/core/presentation.h"
#include "gpu/d3d12/d3d12_presenter_shaders.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_util.h"

namespace qel::gpu::d3d12 {

namespace {

// The root signature of each effect: 0 bilinear, 1 CAS, 2 resampling CAS,
// 3 FSR EASU, 4 FSR RCAS.
constexpr uint32_t kEffectRootSignature[D3D12Presenter::kEffectCount] = {0, 0, 1, 1, 2, 2, 3, 4, 4};
// Root signatures in the order they are made, with their error texts.
struct RootSignatureSpec {
  // The slot in root_signatures_ that this entry fills.
  uint32_t index;
  // One effect that uses this signature, asked for its constant count and its need of a sampler.
  // Signature 3, for example, is described by effect 6, and kEffectRootSignature[6] is 3.
  uint32_t effect;
  const char* error;
};
// The index numbers must agree with kEffectRootSignature, since painting looks the signature up
// through that table.
constexpr RootSignatureSpec kRootSignatureSpecs[5] = {
    {0, 0, "D3D12Presenter: Failed to create the guest output bilinear filtering presentation root signature"},
    {3, 6, "D3D12Presenter: Failed to create the guest output AMD FidelityFX FSR EASU presentation root signature"},
    {4, 7, "D3D12Presenter: Failed to create the guest output AMD FidelityFX FSR RCAS presentation root signature"},
    {1, 2, "D3D12Presenter: Failed to create the guest output AMD FidelityFX CAS presentation root signature"},
    {2, 4,
     "D3D12Presenter: Failed to create the guest output resampling AMD FidelityFX CAS presentation root signature"},
};

// Makes a single-mip texture in the guest output format, starting as a pixel shader resource. The
// paint's first barrier on an intermediate texture names that as the state before, so the two must
// change together. Returns an empty pointer on failure.
ComPtr<ID3D12Resource> CreateTexture2D(ID3D12Device* device, uint32_t width, uint32_t height,
                                       D3D12_RESOURCE_FLAGS flags) {
  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = D3D12Presenter::kGuestOutputFormat;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = flags;
  ComPtr<ID3D12Resource> texture;
  if (FAILED(device->CreateCommittedResource(&kHeapPropertiesDefault, D3D12_HEAP_FLAG_NONE, &desc,
                                             D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, nullptr, IID_ID3D12Resource,
                                             texture.ReleaseAndGetVoidAddress()))) {
    return {};
  }
  return texture;
}

// Writes the view straight into the descriptor at `handle`, so the caller must know that the GPU
// has finished with whatever was there.
void CreateGuestOutputSRV(ID3D12Device* device, ID3D12Resource* texture, D3D12_CPU_DESCRIPTOR_HANDLE handle) {
  D3D12_SHADER_RESOURCE_VIEW_DESC desc = {};
  desc.Format = D3D12Presenter::kGuestOutputFormat;
  desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  desc.Texture2D.MostDetailedMip = 0;
  desc.Texture2D.MipLevels = 1;
  device->CreateShaderResourceView(texture, &desc, handle);
}

}  // namespace

// Clamps each side to the largest one allowed and turns on stretching when either was clamped, so
// that the smaller buffers still fill the window. A window at or below the limit on both sides is
// shown unscaled.
dxgi::SwapChainDesc D3D12Presenter::MakeSwapChainDesc(uint32_t width, uint32_t height, bool allow_tearing) {
  dxgi::SwapChainDesc desc;
  desc.width = std::min(width, kMaxSwapChainSide);
  desc.height = std::min(height, kMaxSwapChainSide);
  desc.format = kSwapChainFormat;
  desc.buffer_count = kSwapChainBufferCount;
  desc.scaling = width <= kMaxSwapChainSide && height <= kMaxSwapChainSide ? dxgi::Scaling::kNone
                                                                           : dxgi::Scaling::kStretch;
  desc.flags = allow_tearing ? dxgi::kSwapChainFlagAllowTearing : 0;
  return desc;
}

// With vsync the present waits for one interval and has no flags. Without it the interval is 0,
// and tearing is requested only if the swap chain was made with the tearing flag, as DXGI accepts
// the present flag only under those two conditions.
D3D12Presenter::PresentParameters D3D12Presenter::GetPresentParameters(bool vsync, bool swap_chain_allows_tearing) {
  if (vsync) return {1, 0};
  return {0, dxgi::kPresentRestart | (swap_chain_allows_tearing ? dxgi::kPresentAllowTearing : 0u)};
}

// Prefers the slot that already shows the texture, then one that is empty or has not been painted
// from, then the one painted longest ago. With three other textures last painted in 5, 3 and 4, it
// returns slot 1 and sets `needs_wait`, since the GPU may still be reading that descriptor.
// `needs_wait` may be null.
uint32_t D3D12Presenter::SelectGuestOutputViewSlot(std::span<const GuestOutputViewSlotState> slots,
                                                   const ID3D12Resource* texture, bool* needs_wait) {
  if (needs_wait) *needs_wait = false;
  for (uint32_t i = 0; i < slots.size(); ++i) {
    if (slots[i].texture == texture) return i;
  }
  for (uint32_t i = 0; i < slots.size(); ++i) {
    if (!slots[i].texture || !slots[i].last_paint) return i;
  }
  uint32_t oldest = 0;
  for (uint32_t i = 1; i < slots.size(); ++i) {
    // The strict comparison keeps the lower index when two slots have the same paint number.
    if (slots[i].last_paint < slots[oldest].last_paint) oldest = i;
  }
  if (needs_wait) *needs_wait = true;
  return oldest;
}

D3D12Presenter::D3D12Presenter(HostGpuLossCallback on_loss, const XenosGraphicsDriverBase& driver,
                               const D3D12Provider& provider)
    : Presenter(std::move(on_loss), driver), provider_(provider), device_(provider.GetDevice()) {}

// Returns null when any step of the initialization fails. The half-built presenter is then
// destroyed normally, so the destructor has to cope with members that were not created.
std::unique_ptr<D3D12Presenter> D3D12Presenter::Create(HostGpuLossCallback on_loss,
                                                       const XenosGraphicsDriverBase& driver,
                                                       const D3D12Provider& provider) {
  std::unique_ptr<D3D12Presenter> presenter(new D3D12Presenter(std::move(on_loss), driver, provider));
  if (!presenter->Initialize()) return nullptr;
  return presenter;
}

bool D3D12Presenter::Initialize() {
  const auto fail = [](std::string_view message) {
    QEL_LOG(g_ui_log, log::kError, "{}", message);
    return false;
  };
  const dxgi::Factory* factory = provider_.GetDXGIFactory();
  // Without a DXGI factory tearing counts as unsupported.
  tearing_supported_ = factory && factory->CheckPresentAllowTearing();

  for (const RootSignatureSpec& spec : kRootSignatureSpecs) {
    // One texture at register t0: an effect reads a single input, either the guest output or the
    // previous effect's result.
    D3D12_DESCRIPTOR_RANGE range = {};
    range.RangeType = D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    range.NumDescriptors = 1;
    range.BaseShaderRegister = 0;
    range.RegisterSpace = 0;
    range.OffsetInDescriptorsFromTableStart = 0;
    D3D12_ROOT_PARAMETER parameters[3] = {};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[0].DescriptorTable.NumDescriptorRanges = 1;
    parameters[0].DescriptorTable.pDescriptorRanges = &range;
    parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    // Four constants for the vertex shader: the position and size of the output rectangle. They
    // share register b0 with the pixel shader's constants below; the differing shader visibility
    // keeps the two apart.
    parameters[1].Constants = {0, 0, 4};
    parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX;
    parameters[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    // Sized by the effect, with the same function that later gives the number of constants to set
    // while painting.
    parameters[2].Constants = {0, 0, GetPresenterEffectConstantCount(spec.effect)};
    parameters[2].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_STATIC_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MipLODBias = 0.0f;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    sampler.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK;
    sampler.MinLOD = 0.0f;
    // The textures have one mip level, so the level of detail is pinned to 0.
    sampler.MaxLOD = 0.0f;
    sampler.ShaderRegister = 0;
    sampler.RegisterSpace = 0;
    sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_ROOT_SIGNATURE_DESC desc = {};
    desc.NumParameters = 3;
    desc.pParameters = parameters;
    // Effects that read texels without filtering get a signature without a sampler.
    if (DoesPresenterEffectUseSampler(spec.effect)) {
      desc.NumStaticSamplers = 1;
      desc.pStaticSamplers = &sampler;
    }
    // The description points at the range, parameters and sampler on the stack, so it has to be
    // turned into a signature within this iteration.
    root_signatures_[spec.index] = CreateRootSignature(provider_, desc);
    if (!root_signatures_[spec.index]) return fail(spec.error);
  }
  // Has to follow the loop above, because each pipeline refers to one of the root signatures.
  if (!CreatePipelines()) return false;

  if (!paint_tracker_.Initialize(device_, provider_.GetDirectQueue()) ||
      !present_tracker_.Initialize(device_, provider_.GetDirectQueue())) {
    return false;
  }
  // One allocator per paint context, so that a paint can be recorded while the GPU still runs
  // earlier ones from other allocators.
  for (auto& allocator : allocators_) {
    if (FAILED(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                               allocator.ReleaseAndGetVoidAddress()))) {
      return fail("D3D12Presenter: Failed to create a command allocator for drawing to a swap chain");
    }
  }
  // A new command list is open for recording. It is closed at once, because painting begins with a
  // Reset, which needs a closed list.
  if (FAILED(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocators_[0].Get(), nullptr,
                                        IID_ID3D12GraphicsCommandList, command_list_.ReleaseAndGetVoidAddress())) ||
      FAILED(command_list_->Close())) {
    return fail("D3D12Presenter: Failed to create the command list for drawing to a swap chain");
  }
  // Render target layout: the swap chain buffers first, then the intermediate textures from
  // kSwapChainBufferCount on.
  D3D12_DESCRIPTOR_HEAP_DESC heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kRTVCount, D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                                          0};
  if (FAILED(device_->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                           rtv_heap_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: Failed to create an RTV descriptor heap with {} descriptors",
            kRTVCount);
    return false;
  }
  // Shader-visible layout: the guest output slots first, then the intermediate textures from
  // kGuestOutputViewSlotCount on.
  heap_desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kViewCount, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  if (FAILED(device_->CreateDescriptorHeap(&heap_desc, IID_ID3D12DescriptorHeap,
                                           view_heap_.ReleaseAndGetVoidAddress()))) {
    QEL_LOG(g_ui_log, log::kError,
            "D3D12Presenter: Failed to create a shader visible CBV/SRV/UAV descriptor heap with {} descriptors",
            kViewCount);
    return false;
  }
  // Descriptor sizes depend on the device; RTV, ViewCPU and ViewGPU use them as their strides.
  rtv_size_ = provider_.GetDescriptorSizeRTV();
  view_size_ = provider_.GetDescriptorSizeView();
  if (!refresh_tracker_.Initialize(device_, provider_.GetDirectQueue()) ||
      !overlay_tracker_.Initialize(device_, provider_.GetDirectQueue())) {
    return false;
  }
  // The base class's part comes last, when the device objects of this class exist.
  return InitializeCommonSurfaceIndependent();
}

// Assembles the shaders, then makes up to two pipelines for an effect: one drawing to an
// intermediate texture and one to the swap chain. They differ in the render target format, which
// Direct3D 12 fixes in the pipeline.
bool D3D12Presenter::CreatePipelines() {
  auto vertex = AssemblePresenterVertexShader();
  if (!vertex) {
    QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: The guest output vertex shader does not assemble: {}",
            vertex.error().message);
    return false;
  }
  std::array<std::vector<uint8_t>, kEffectCount> pixel;
  for (uint32_t effect = 0; effect < kEffectCount; ++effect) {
    auto assembled = AssemblePresenterPixelShader(effect);
    if (!assembled) {
      QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: The guest output pixel shader of effect {} does not assemble: {}",
              effect, assembled.error().message);
      return false;
    }
    pixel[effect] = std::move(*assembled);
  }
  for (uint32_t effect = 0; effect < kEffectCount; ++effect) {
    for (bool intermediate : {true, false}) {
      const auto kind = static_cast<GuestOutputPaintEffect>(effect);
      // An effect that cannot stand in a position has its pipeline left null there. The paint
      // tests for null before it uses a chain.
      if (intermediate ? !CanGuestOutputPaintEffectBeIntermediate(kind) : !CanGuestOutputPaintEffectBeFinal(kind)) {
        continue;
      }
      D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
      desc.pRootSignature = root_signatures_[kEffectRootSignature[effect]].Get();
      desc.VS = {vertex->data(), vertex->size()};
      desc.PS = {pixel[effect].data(), pixel[effect].size()};
      // The description starts zeroed, and a zero write mask or sample mask would discard the
      // output; both therefore have to be set, though blending and depth testing can stay off.
      desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
      desc.SampleMask = UINT_MAX;
      desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
      // The rectangle reaches the vertex shader with a negative height, so no winding order is
      // relied on.
      desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
      desc.RasterizerState.DepthClipEnable = TRUE;
      desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
      desc.NumRenderTargets = 1;
      desc.RTVFormats[0] = intermediate ? kGuestOutputFormat : kSwapChainFormat;
      desc.SampleDesc.Count = 1;
      auto& pipeline = intermediate ? intermediate_pipelines_[effect] : swap_chain_pipelines_[effect];
      if (FAILED(device_->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                      pipeline.ReleaseAndGetVoidAddress()))) {
        if (intermediate) {
          QEL_LOG(g_ui_log, log::kError,
                  "D3D12Presenter: Failed to create the guest output painting pipeline for effect {} writing to an "
                  "intermediate texture",
                  effect);
        } else {
          QEL_LOG(g_ui_log, log::kError,
                  "D3D12Presenter: Failed to create the guest output painting pipeline for effect {} writing to a "
                  "swap chain buffer",
                  effect);
        }
        return false;
      }
    }
  }
  return true;
}

// Waits for the presents and paints submitted so far before releasing what they use. The current
// submission number is the one not yet handed in, so the last one to wait for is one less.
D3D12Presenter::~D3D12Presenter() {
  present_tracker_.AwaitSubmissionCompletion(present_tracker_.GetCurrentSubmission() - 1);
  paint_tracker_.AwaitSubmissionCompletion(paint_tracker_.GetCurrentSubmission() - 1);
  refresh_tracker_.Shutdown();
  overlay_tracker_.Shutdown();
  allocators_ = {};
  command_list_.Reset();
  rtv_heap_.Reset();
  view_heap_.Reset();
  view_slots_ = {};
  intermediates_ = {};
  // The buffer references go before the swap chain that owns the buffers.
  swap_chain_buffers_ = {};
  swap_chain_.reset();
  paint_tracker_.Shutdown();
  present_tracker_.Shutdown();
  guest_outputs_ = {};
  swap_chain_pipelines_ = {};
  intermediate_pipelines_ = {};
  root_signatures_ = {};
}

// Without a factory no surface type is supported. Outside Windows the answer depends on which X11
// libraries the factory can work with.
uint32_t D3D12Presenter::GetSupportedSurfaceTypes() const {
  const dxgi::Factory* factory = provider_.GetDXGIFactory();
  if (!factory) return 0;
#if defined(_WIN32)
  return Surface::TypeBit(Surface::kTypeWin32Window);
#else
  return (factory->HasXlibSurfaces() ? Surface::TypeBit(Surface::kTypeXlibWindow) : 0u) |
         (factory->HasXcbSurfaces() ? Surface::TypeBit(Surface::kTypeXcbWindow) : 0u);
#endif
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12Presenter::RTV(uint32_t index) const {
  D3D12_CPU_DESCRIPTOR_HANDLE handle;
  rtv_heap_->GetCPUDescriptorHandleForHeapStart(&handle);
  // Handles are plain addresses, so an index is turned into an offset by the device's stride.
  // There is no range check; callers keep to the layout set in Initialize.
  handle.ptr += size_t{index} * rtv_size_;
  return handle;
}

D3D12_CPU_DESCRIPTOR_HANDLE D3D12Presenter::ViewCPU(uint32_t index) const {
  D3D12_CPU_DESCRIPTOR_HANDLE handle;
  view_heap_->GetCPUDescriptorHandleForHeapStart(&handle);
  handle.ptr += size_t{index} * view_size_;
  return handle;
}

D3D12_GPU_DESCRIPTOR_HANDLE D3D12Presenter::ViewGPU(uint32_t index) const {
  D3D12_GPU_DESCRIPTOR_HANDLE handle;
  view_heap_->GetGPUDescriptorHandleForHeapStart(&handle);
  handle.ptr += uint64_t{index} * view_size_;
  return handle;
}

// ---- connection ---------------------------------------------------------------

bool D3D12Presenter::FetchSwapChainBuffers() {
  for (uint32_t i = 0; i < kSwapChainBufferCount; ++i) {
    // A failure can leave earlier buffers fetched. Both callers then drop the whole array along
    // with the swap chain.
    if (FAILED(swap_chain_->GetBuffer(i, IID_ID3D12Resource, swap_chain_buffers_[i].ReleaseAndGetVoidAddress()))) {
      QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: Failed to get buffer {} of a {}-buffer swap chain", i,
              kSwapChainBufferCount);
      return false;
    }
  }
  return true;
}

// Does nothing without a swap chain, so it can be called repeatedly. Presents and paints are
// awaited first, as either may still be using the buffers.
void D3D12Presenter::ReleaseSwapChain() {
  if (!swap_chain_) return;
  present_tracker_.AwaitSubmissionCompletion(present_tracker_.GetCurrentSubmission() - 1);
  paint_tracker_.AwaitSubmissionCompletion(paint_tracker_.GetCurrentSubmission() - 1);
  swap_chain_buffers_ = {};
  swap_chain_.reset();
  swap_chain_width_ = 0;
  swap_chain_height_ = 0;
}

// Keeps, resizes or makes the swap chain for the surface. An unchanged chain gives kSuccess; a
// resized or new one gives kSuccessUnpresented, because its buffers have no image yet. A surface
// of an unsupported kind is unusable, while a failed creation is reported as an ordinary failure.
Presenter::SurfacePaintConnectResult D3D12Presenter::ConnectOrReconnectPaintingToSurfaceFromUIThread(
    Surface& surface, uint32_t width, uint32_t height, bool was_paintable, bool& forces_ui_thread_paint) {
  const uint32_t clamped_width = std::min(width, kMaxSwapChainSide);
  const uint32_t clamped_height = std::min(height, kMaxSwapChainSide);
  if (swap_chain_) {
    // Sizes are compared after clamping: a window growing further beyond the limit leaves the
    // buffers as they are. A connection that was not paintable goes through the resize even at the
    // same size.
    if (was_paintable && clamped_width == swap_chain_width_ && clamped_height == swap_chain_height_) {
      forces_ui_thread_paint = GetPaintConnectionVsync();
      return SurfacePaintConnectResult::kSuccess;
    }
    // ResizeBuffers requires that the GPU is done with the buffers and that no references to them
    // remain, so the waits and the release come first.
    present_tracker_.AwaitSubmissionCompletion(present_tracker_.GetCurrentSubmission() - 1);
    paint_tracker_.AwaitSubmissionCompletion(paint_tracker_.GetCurrentSubmission() - 1);
    swap_chain_buffers_ = {};
    // The tearing argument does not affect the scaling, which is the one member compared here.
    if (MakeSwapChainDesc(width, height, false).scaling != swap_chain_->GetDesc().scaling) {
      // A swap chain's scaling is fixed when it is made (as in DXGI): a
      // surface that crosses the largest side gets a new one, so that one
      // beyond it is stretched and one within it is not.
      ReleaseSwapChain();
    } else if (FAILED(swap_chain_->ResizeBuffers(kSwapChainBufferCount, clamped_width, clamped_height, kSwapChainFormat,
                                          swap_chain_allows_tearing_ ? dxgi::kSwapChainFlagAllowTearing : 0)) ||
        !FetchSwapChainBuffers()) {
      QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: Failed to resize a swap chain");
      // With the chain released, control falls into the creation below, so a failed resize is
      // followed by an attempt with a new swap chain.
      ReleaseSwapChain();
    } else {
      swap_chain_width_ = clamped_width;
      swap_chain_height_ = clamped_height;
    }
  }

  if (!swap_chain_) {
    // The runtime's windows: Win32 ones on Windows, X11 ones elsewhere; a
    // window of any other kind cannot be used.
    const uint32_t type = surface.GetType();
    // Only a NativeSurface carries the window handle; the type bit is tested as well, because the
    // factory may not support that kind of window.
    const NativeSurface* native = dynamic_cast<const NativeSurface*>(&surface);
    if (!native || !(GetSupportedSurfaceTypes() & Surface::TypeBit(type))) {
      QEL_LOG(g_ui_log, log::kError,
              "D3D12Presenter: Tried to create a swap chain for an unsupported QelGlue surface type");
      return SurfacePaintConnectResult::kFailureSurfaceUnusable;
    }
    dxgi::SwapChainWindow window;
    window.window = reinterpret_cast<uintptr_t>(native->window().handle);
#if defined(_WIN32)
    window.kind = dxgi::SwapChainWindow::Kind::kWin32;
#else
    if (!native->window().display) {
      QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: The window has no X display connection");
      return SurfacePaintConnectResult::kFailureSurfaceUnusable;
    }
    window.kind = type == Surface::kTypeXlibWindow ? dxgi::SwapChainWindow::Kind::kXlib
                                                   : dxgi::SwapChainWindow::Kind::kXcb;
    window.display = native->window().display;
#endif
    // Needs both the setting and the driver's support. The result is kept in
    // swap_chain_allows_tearing_, since later resizes and presents must match the flag the chain
    // was made with.
    const bool tearing = provider_.settings().allow_tearing.Get() && tearing_supported_;
    const dxgi::SwapChainDesc desc = MakeSwapChainDesc(width, height, tearing);
    std::string error;
    if (FAILED(dxgi::SwapChain::Create(*provider_.GetDXGIFactory(), provider_.GetDirectQueue(), window, desc,
                                       &swap_chain_, &error))) {
      QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: Failed to create a swap chain for the window: {}", error);
      return SurfacePaintConnectResult::kFailure;
    }
    swap_chain_allows_tearing_ = tearing;
    if (!FetchSwapChainBuffers()) {
      // Nothing has been drawn to the new chain, so it can be dropped without waiting for the GPU.
      swap_chain_buffers_ = {};
      swap_chain_.reset();
      return SurfacePaintConnectResult::kFailure;
    }
    // The clamped size from the description is stored, which is what the next connection compares
    // with.
    swap_chain_width_ = desc.width;
    swap_chain_height_ = desc.height;
  }

  D3D12_RENDER_TARGET_VIEW_DESC rtv = {};
  rtv.Format = kSwapChainFormat;
  rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  // The views are written again after a resize too, since the old descriptors refer to buffers
  // that have been released.
  for (uint32_t i = 0; i < kSwapChainBufferCount; ++i) {
    device_->CreateRenderTargetView(swap_chain_buffers_[i].Get(), &rtv, RTV(i));
  }
  forces_ui_thread_paint = GetPaintConnectionVsync();
  return SurfacePaintConnectResult::kSuccessUnpresented;
}

void D3D12Presenter::DisconnectPaintingFromSurfaceFromUIThreadImpl() { ReleaseSwapChain(); }

// ---- guest output ---------------------------------------------------------------

bool D3D12Presenter::RefreshGuestOutputImpl(uint32_t mailbox_index, uint32_t width, uint32_t height,
                                            GuestOutputRefresher& refresher, bool& is_8bpc) {
  GuestOutput& output = guest_outputs_[mailbox_index];
  // On a size change the old texture is dropped once its last refresh is done. A paint that still
  // reads it holds its own reference through a view slot, so paints are not awaited here.
  if (output.texture && (output.width != width || output.height != height)) {
    refresh_tracker_.AwaitSubmissionCompletion(output.last_refresh);
    output = {};
  }
  if (!output.texture) {
    // Unordered access lets the refresher write the texture from a compute shader.
    output.texture = CreateTexture2D(device_, width, height, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    if (!output.texture) {
      QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: Failed to create the guest output {}x{} texture", width,
              height);
      return false;
    }
    SetObjectName(output.texture.Get(), "Guest output");
    output.width = width;
    output.height = height;
  }
  is_8bpc = false;
  bool refreshed;
  {
    D3D12GuestOutputRefreshContext context(is_8bpc, output.texture.Get());
    refreshed = refresher(context);
  }
  // The number is taken and advanced after the refresher has run, so that completing it covers the
  // commands the refresher put on the queue. It is recorded for a failed refresh as well, because
  // some work may already have been submitted.
  output.last_refresh = refresh_tracker_.GetCurrentSubmission();
  refresh_tracker_.NextSubmission();
  return refreshed;
}

// ---- paint ----------------------------------------------------------------------

Presenter::PaintResult D3D12Presenter::PaintAndPresentImpl(bool execute_overlays) {
  if (!swap_chain_) return PaintResult::kNotPresented;
  const uint64_t paint = paint_tracker_.GetCurrentSubmission();
  // The allocator is shared with the paint kPaintContextCount earlier, so that one must have
  // finished. If the count were 3, paint 7 would use allocator 1 and wait for paint 4. A failed
  // wait ends the paint only when the device has really been removed.
  if (paint > kPaintContextCount && !paint_tracker_.AwaitSubmissionCompletion(paint - kPaintContextCount) &&
      FAILED(device_->GetDeviceRemovedReason())) {
    return PaintResult::kGpuLostExternally;
  }
  ID3D12CommandAllocator* allocator = allocators_[paint % kPaintContextCount].Get();
  // An allocator may be reset only after the GPU has finished the commands recorded from it, which
  // the wait above provides.
  if (FAILED(allocator->Reset()) || FAILED(command_list_->Reset(allocator, nullptr))) {
    QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: Failed to reset the command list for drawing to a swap chain");
    return PaintResult::kNotPresented;
  }
  ID3D12GraphicsCommandList* list = command_list_.Get();
  const uint32_t back_index = swap_chain_->GetCurrentBackBufferIndex();
  ID3D12Resource* back_buffer = swap_chain_buffers_[back_index].Get();
  const D3D12_CPU_DESCRIPTOR_HANDLE back_rtv = RTV(back_index);
  // Two separate facts: whether the back buffer has been moved to the render target state, and
  // whether it is bound for drawing. The move can happen earlier, batched with an intermediate
  // texture's barrier.
  bool back_buffer_is_target = false;
  bool back_buffer_bound = false;
  last_painted_effects_.clear();

  ComPtr<ID3D12Resource> guest_output;
  uint32_t guest_width = 0, guest_height = 0;
  GuestOutputProperties properties;
  GuestOutputPaintConfig config;
  {
    // Stays negative when there is no guest output to show.
    int32_t index = -1;
    auto lock = ConsumeGuestOutput(index, &properties, &config);
    if (index >= 0) {
      // The texture reference is copied while the lock from ConsumeGuestOutput is held. Afterwards
      // the copy keeps the texture alive, even if a refresh replaces the mailbox entry.
      guest_output = guest_outputs_[uint32_t(index)].texture;
      guest_width = guest_outputs_[uint32_t(index)].width;
      guest_height = guest_outputs_[uint32_t(index)].height;
    }
  }

  bool painted = false;
  if (guest_output) {
    GuestOutputPaintFlow flow = GetGuestOutputPaintFlow(properties, swap_chain_width_, swap_chain_height_,
                                                        kMaxSwapChainSide, kMaxSwapChainSide, config);
    // A flow without effects counts as nothing to draw and leads to the black frame.
    bool chain_ok = flow.effect_count > 0;
    for (uint64_t i = 0; i < flow.effect_count && chain_ok; ++i) {
      const uint32_t effect = uint32_t(flow.effects[i]);
      // The last effect needs its swap chain pipeline, the earlier ones their intermediate
      // pipelines.
      chain_ok = i + 1 < flow.effect_count ? bool(intermediate_pipelines_[effect])
                                           : bool(swap_chain_pipelines_[effect]);
    }

    // The guest output's view slot.
    uint32_t slot = 0;
    if (chain_ok) {
      std::array<GuestOutputViewSlotState, kGuestOutputViewSlotCount> states;
      for (uint32_t i = 0; i < kGuestOutputViewSlotCount; ++i) {
        states[i] = {view_slots_[i].texture.Get(), view_slots_[i].last_paint};
      }
      bool needs_wait = false;
      slot = SelectGuestOutputViewSlot(states, guest_output.Get(), &needs_wait);
      // A slot that already shows this texture is reused as it stands, without a wait or a new
      // descriptor.
      if (view_slots_[slot].texture.Get() != guest_output.Get()) {
        // The descriptor is in a shader-visible heap that the GPU reads during execution, so it
        // must not be overwritten while an older paint may still use it.
        if (needs_wait) paint_tracker_.AwaitSubmissionCompletion(view_slots_[slot].last_paint);
        view_slots_[slot].texture = guest_output;
        // Zero marks the slot as unpainted until the draw is recorded, so a paint that stops
        // before then leaves the slot free to be chosen again.
        view_slots_[slot].last_paint = 0;
        CreateGuestOutputSRV(device_, guest_output.Get(), ViewCPU(slot));
      }
    }

    // Intermediate textures between the effects.
    for (uint32_t i = 0; i < kIntermediateCount && chain_ok; ++i) {
      Intermediate& intermediate = intermediates_[i];
      // A chain of n effects needs n - 1 textures between them: with 3 effects, textures 0 and 1.
      // The others get a wanted size of 0 x 0, which sends them to the release branch.
      const bool needed = i + 1 < flow.effect_count;
      const uint32_t want_w = needed ? flow.effect_output_sizes[i][0] : 0;
      const uint32_t want_h = needed ? flow.effect_output_sizes[i][1] : 0;
      if (intermediate.texture && (intermediate.width != want_w || intermediate.height != want_h)) {
        if (needed) {
          // A texture needed at another size is worth waiting for, as it has to be replaced now.
          paint_tracker_.AwaitSubmissionCompletion(last_intermediate_paint_);
          intermediate = {};
        } else if (paint_tracker_.GetCompletedSubmission() >= last_intermediate_paint_) {
          intermediate = {};
        }
      }
      if (needed && !intermediate.texture) {
        intermediate.texture = CreateTexture2D(device_, want_w, want_h, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
        if (!intermediate.texture) {
          QEL_LOG(g_ui_log, log::kError,
                  "D3D12Presenter: Failed to create a guest output presentation intermediate texture");
          chain_ok = false;
          break;
        }
        SetObjectName(intermediate.texture.Get(), "Guest output intermediate");
        intermediate.width = want_w;
        intermediate.height = want_h;
        // The shader view and the render target view go to the places after the guest output slots
        // and after the swap chain buffers, matching the indices used in the draw loop.
        CreateGuestOutputSRV(device_, intermediate.texture.Get(), ViewCPU(kGuestOutputViewSlotCount + i));
        D3D12_RENDER_TARGET_VIEW_DESC rtv = {};
        rtv.Format = kGuestOutputFormat;
        rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        device_->CreateRenderTargetView(intermediate.texture.Get(), &rtv, RTV(kSwapChainBufferCount + i));
      }
    }

    if (chain_ok) {
      painted = true;
      // Records this paint as the last user of the slot, the number later checked before the slot
      // is rewritten or released.
      view_slots_[slot].last_paint = paint;
      if (flow.effect_count > 1) last_intermediate_paint_ = paint;
      ID3D12DescriptorHeap* heaps[] = {view_heap_.Get()};
      // The heap has to be set before the descriptor table that points into it.
      list->SetDescriptorHeaps(1, heaps);
      // The input size starts as the guest output's and becomes the previous effect's output size
      // after each draw.
      uint32_t input_w = guest_width, input_h = guest_height;
      for (uint64_t i = 0; i < flow.effect_count; ++i) {
        const uint32_t effect = uint32_t(flow.effects[i]);
        const bool last = i + 1 == flow.effect_count;
        uint32_t target_w, target_h;
        D3D12_CPU_DESCRIPTOR_HANDLE target_rtv;
        int32_t out_x = 0, out_y = 0;
        const uint32_t out_w = flow.effect_output_sizes[i][0], out_h = flow.effect_output_sizes[i][1];
        if (!last) {
          ID3D12Resource* target = intermediates_[i].texture.Get();
          target_w = intermediates_[i].width;
          target_h = intermediates_[i].height;
          target_rtv = RTV(kSwapChainBufferCount + uint32_t(i));
          // Only the first intermediate texture changes state here; later ones were moved by the
          // barrier batch at the end of the preceding effect.
          if (i == 0) {
            const D3D12_RESOURCE_BARRIER barrier = MakeTransitionBarrier(
                target, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
            list->ResourceBarrier(1, &barrier);
          }
          // The draw covers the whole texture, so the old contents need not be kept.
          // DiscardResource requires the render target state, hence its place after the barrier.
          list->DiscardResource(target, nullptr);
        } else {
          target_w = swap_chain_width_;
          target_h = swap_chain_height_;
          target_rtv = back_rtv;
          out_x = flow.output_x;
          out_y = flow.output_y;
          // Applies to a chain with a single effect. In a longer one the preceding effect's
          // barrier batch has already moved the back buffer.
          if (!back_buffer_is_target) {
            const D3D12_RESOURCE_BARRIER barrier =
                MakeTransitionBarrier(back_buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
            list->ResourceBarrier(1, &barrier);
            back_buffer_is_target = true;
          }
          back_buffer_bound = true;
        }
        list->OMSetRenderTargets(1, &target_rtv, FALSE, nullptr);
        const D3D12_VIEWPORT viewport = {0.0f, 0.0f, float(target_w), float(target_h), 0.0f, 1.0f};
        list->RSSetViewports(1, &viewport);
        const D3D12_RECT scissor = {0, 0, LONG(target_w), LONG(target_h)};
        list->RSSetScissorRects(1, &scissor);
        list->SetPipelineState(last ? swap_chain_pipelines_[effect].Get() : intermediate_pipelines_[effect].Get());
        list->SetGraphicsRootSignature(root_signatures_[kEffectRootSignature[effect]].Get());
        // The first effect reads the guest output's slot; effect i reads the view of intermediate
        // texture i - 1.
        list->SetGraphicsRootDescriptorTable(0, ViewGPU(i == 0 ? slot : kGuestOutputViewSlotCount + uint32_t(i) - 1));
        // Left, top, width and height in clip space, where y points up, hence the negative height.
        // For a 1440x1080 image at x 240 on a 1920x1080 target this gives -0.75, 1, 1.5 and -2. An
        // intermediate target gets -1, 1, 2 and -2, the full area.
        const float rect[4] = {float(out_x) * 2.0f / float(target_w) - 1.0f,
                               1.0f - float(out_y) * 2.0f / float(target_h), float(out_w) * 2.0f / float(target_w),
                               -(float(out_h) * 2.0f / float(target_h))};
        list->SetGraphicsRoot32BitConstants(1, 4, rect, 0);
        uint32_t constants[5] = {};
        // The constants are raw 32-bit words, so a float is stored by its bits instead of being
        // converted to an integer.
        const auto put_float = [&](uint32_t index, float value) { std::memcpy(&constants[index], &value, 4); };
        // The shader gets the output's offset in pixels, which is nonzero only for the last
        // effect. The EASU case below overwrites both words with its scale.
        constants[0] = uint32_t(out_x);
        constants[1] = uint32_t(out_y);
        switch (kEffectRootSignature[effect]) {
          case 0:
            // The reciprocal of the output size turns a pixel position into a texture coordinate
            // between 0 and 1.
            put_float(2, 1.0f / float(out_w));
            put_float(3, 1.0f / float(out_h));
            break;
          case 1:
            put_float(2, CalculateCasPostSetupSharpness(config.cas_additional_sharpness));
            break;
          case 2:
            // Input pixels per output pixel: going from 1280 to 1920 wide gives about 0.667.
            put_float(2, float(input_w) / float(out_w));
            put_float(3, float(input_h) / float(out_h));
            put_float(4, CalculateCasPostSetupSharpness(config.cas_additional_sharpness));
            break;
          case 3:
            put_float(0, float(input_w) / float(out_w));
            put_float(1, float(input_h) / float(out_h));
            put_float(2, 1.0f / float(input_w));
            put_float(3, 1.0f / float(input_h));
            break;
          case 4:
            // The reduction is in stops: 0 gives 1.0, 1 gives 0.5 and 2 gives 0.25.
            put_float(2, std::exp2(-config.fsr_sharpness_reduction));
            break;
        }
        list->SetGraphicsRoot32BitConstants(2, GetPresenterEffectConstantCount(effect), constants, 0);
        list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        // Four strip vertices make the rectangle; no vertex buffer is bound, as the pipelines
        // declare no input layout.
        list->DrawInstanced(4, 1, 0, 0);
        last_painted_effects_.push_back({effect, !last});
        if (!last) {
          D3D12_RESOURCE_BARRIER barriers[2];
          uint32_t count = 0;
          // Makes the result readable for the next effect. The next target's transition goes into
          // the same call, so there is one ResourceBarrier per step.
          barriers[count++] = MakeTransitionBarrier(intermediates_[i].texture.Get(),
                                                    D3D12_RESOURCE_STATE_RENDER_TARGET,
                                                    D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
          // With 3 effects, the step after effect 0 prepares intermediate texture 1, and the step
          // after effect 1 prepares the back buffer.
          if (i + 2 < flow.effect_count) {
            barriers[count++] = MakeTransitionBarrier(intermediates_[i + 1].texture.Get(),
                                                      D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE,
                                                      D3D12_RESOURCE_STATE_RENDER_TARGET);
          } else if (!back_buffer_is_target) {
            barriers[count++] =
                MakeTransitionBarrier(back_buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
            back_buffer_is_target = true;
          }
          list->ResourceBarrier(count, barriers);
        } else if (flow.letterbox_clear_rectangle_count) {
          std::array<D3D12_RECT, 4> rects;
          for (uint64_t r = 0; r < flow.letterbox_clear_rectangle_count; ++r) {
            const auto& rect_r = flow.letterbox_clear_rectangles[r];
            // Positions and sizes become left, top, right and bottom, with the right and bottom
            // edges exclusive. The array has room for four rectangles, one for each side of the
            // image.
            rects[r] = {LONG(rect_r.x), LONG(rect_r.y), LONG(rect_r.x + rect_r.width),
                        LONG(rect_r.y + rect_r.height)};
          }
          static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
          // The bars are cleared after the last draw, when the back buffer is already in the
          // render target state, and only outside the image.
          list->ClearRenderTargetView(back_rtv, kBlack, UINT(flow.letterbox_clear_rectangle_count), rects.data());
        }
        input_w = out_w;
        input_h = out_h;
      }
    }
  }

  // View slots holding another texture whose paints are done let it go.
  const uint64_t completed = paint_tracker_.GetCompletedSubmission();
  for (ViewSlot& view_slot : view_slots_) {
    // The slot showing the current guest output is kept, so that the next paint can reuse its
    // descriptor. Without a guest output, every slot whose paints are complete lets its texture
    // go.
    if (view_slot.texture && view_slot.texture.Get() != guest_output.Get() && view_slot.last_paint <= completed) {
      view_slot = {};
    }
  }

  // Covers the frames in which no effect was drawn; the clear, the overlays and the final barrier
  // all expect the render target state.
  if (!back_buffer_is_target) {
    const D3D12_RESOURCE_BARRIER barrier =
        MakeTransitionBarrier(back_buffer, D3D12_RESOURCE_STATE_PRESENT, D3D12_RESOURCE_STATE_RENDER_TARGET);
    list->ResourceBarrier(1, &barrier);
  }
  if (!painted) {
    static constexpr float kBlack[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // A rectangle count of zero clears the whole back buffer.
    list->ClearRenderTargetView(back_rtv, kBlack, 0, nullptr);
  }
  if (execute_overlays) {
    // The clear takes its view directly and binds nothing, so on a black frame the back buffer has
    // to be bound before the overlays draw.
    if (!back_buffer_bound) list->OMSetRenderTargets(1, &back_rtv, FALSE, nullptr);
    const uint64_t overlay_current = overlay_tracker_.GetCurrentSubmission();
    // The overlays get their own current and completed submission numbers, by which they can tell
    // when resources of earlier frames are free.
    D3D12OverlayDrawContext context(swap_chain_width_, swap_chain_height_, list, overlay_current,
                                    overlay_tracker_.GetCompletedSubmission());
    ExecuteOverlayLayersFromUIThread(context);
  }
  const D3D12_RESOURCE_BARRIER to_present =
      MakeTransitionBarrier(back_buffer, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PRESENT);
  list->ResourceBarrier(1, &to_present);
  if (FAILED(list->Close())) {
    QEL_LOG(g_ui_log, log::kError, "D3D12Presenter: Failed to close the command list for drawing to a swap chain");
    // Nothing was submitted, so the trackers are not advanced and the next paint uses the same
    // number and allocator.
    return PaintResult::kNotPresented;
  }
  ID3D12CommandList* lists[] = {list};
  provider_.GetDirectQueue()->ExecuteCommandLists(1, lists);
  // The numbers are advanced after the command list is on the queue, so that their completion
  // covers it. The overlay number moves on only when overlays were recorded.
  if (execute_overlays) overlay_tracker_.NextSubmission();
  paint_tracker_.NextSubmission();

  last_present_ = GetPresentParameters(GetPaintConnectionVsync(), swap_chain_allows_tearing_);
  const HRESULT presented = swap_chain_->Present(last_present_.sync_interval, last_present_.flags);
  // Advanced even if Present failed. It is separate from the paint number because a present can
  // still be using a back buffer after the drawing is complete.
  present_tracker_.NextSubmission();
  // A removed device is reported as an external loss and a reset one as caused by this program.
  // Other failures mean just that this frame was not shown.
  if (presented == dxgi::kErrorDeviceRemoved) return PaintResult::kGpuLostExternally;
  if (presented == dxgi::kErrorDeviceReset) return PaintResult::kGpuLostResponsible;
  if (FAILED(presented)) return PaintResult::kNotPresented;
  return PaintResult::kPresented;
}

}  // namespace qel::gpu::d3d12
