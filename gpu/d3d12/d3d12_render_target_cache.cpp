/*
 * Backs emulated EDRAM with Direct3D 12 objects on one of two paths: pixel shaders writing an
 * EDRAM buffer directly, or host textures with render target and depth views. Initialize fixes the
 * path first, since it decides which of the other objects exist. Update then prepares the bindings
 * and barriers, and commands go into the command processor's deferred list. Two pieces of shared
 * state must stay true to that list: the EDRAM buffer's resource state with its modification
 * status, and the record of the render targets bound last. Code that writes the buffer or binds
 * other targets has to update them.
 */
#include "gpu/d3d12/d3d12_render_target_cache.h"

#include <fmt/format.h>

#include <string>

#include "gpu/core/formats.h"
#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_graphics_driver.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_resolve_copy_shaders.h"
#include "gpu/d3d12/d3d12_settings.h"
#include "gpu/d3d12/d3d12_util.h"
#include "kClearUint2Ps.h"
#include "kFullscreenTriangleVs.h"
#include "kHostDepthStore1xMsaaCs.h"
#include "kHostDepthStore2xMsaaCs.h"
#include "kHostDepthStore4xMsaaCs.h"
#include "kResolveClear32bppCs.h"
#include "kResolveClear64bppCs.h"

namespace qel::gpu::d3d12 {

namespace {

// Count is in 32-bit values, not bytes. It has to cover what the shader reads from the constant
// buffer at this register.
D3D12_ROOT_PARAMETER RootConstants(uint32_t shader_register, uint32_t count, D3D12_SHADER_VISIBILITY visibility) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameter.Constants.ShaderRegister = shader_register;
  parameter.Constants.RegisterSpace = 0;
  parameter.Constants.Num32BitValues = count;
  parameter.ShaderVisibility = visibility;
  return parameter;
}

// Keeps the address of the range, not a copy, so the range must outlive the root signature's
// creation. Callers therefore hold ranges in named variables or arrays and never pass the result
// of OneRange directly.
D3D12_ROOT_PARAMETER RootTable(const D3D12_DESCRIPTOR_RANGE& range, D3D12_SHADER_VISIBILITY visibility) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameter.DescriptorTable.NumDescriptorRanges = 1;
  parameter.DescriptorTable.pDescriptorRanges = &range;
  parameter.ShaderVisibility = visibility;
  return parameter;
}

// The fields are type, descriptor count, base register, register space and offset from the table
// start. With one descriptor at offset 0, a table's base handle is the descriptor itself.
D3D12_DESCRIPTOR_RANGE OneRange(D3D12_DESCRIPTOR_RANGE_TYPE type, uint32_t shader_register) {
  return {type, 1, shader_register, 0, 0};
}

// The order of the parameter array becomes the root parameter index used when recording, so
// reordering an array in a caller also changes the indices its users must pass.
ComPtr<ID3D12RootSignature> MakeRootSignature(const D3D12Provider& provider, const D3D12_ROOT_PARAMETER* parameters,
                                              uint32_t count, D3D12_ROOT_SIGNATURE_FLAGS flags) {
  D3D12_ROOT_SIGNATURE_DESC desc = {};
  desc.NumParameters = count;
  desc.pParameters = parameters;
  desc.Flags = flags;
  return CreateRootSignature(provider, desc);
}

constexpr D3D12_SHADER_VISIBILITY kAll = D3D12_SHADER_VISIBILITY_ALL;
constexpr D3D12_SHADER_VISIBILITY kPixel = D3D12_SHADER_VISIBILITY_PIXEL;

}  // namespace

// The key stores the sample count as a base-2 logarithm, so the shift prints 0, 1 and 2 as 1x, 2x
// and 4x.
std::string D3D12RenderTargetCache::GetRenderTargetDebugName(RenderTargetKey key) {
  const char* format_name =
      key.is_depth() ? xenos::GetDepthRenderTargetFormatName(xenos::DepthRenderTargetFormat(key.resource_format()))
                     : xenos::GetColorRenderTargetFormatName(xenos::ColorRenderTargetFormat(key.resource_format()));
  return fmt::format("RT @ {}t, <{}t>, {}xMSAA, {}", key.base_tiles(), key.GetPitchTiles(),
                     uint32_t(1) << key.msaa_samples(), format_name);
}

// The match is exact and case-sensitive, and every string other than "rtv" and "rov" selects the
// automatic choice. Asking for "rov" without rasterizer-ordered view support falls back to host
// render targets without an error. The automatic choice takes the interlock path only for vendor
// 0x8086 with that support.
D3D12RenderTargetCache::Path D3D12RenderTargetCache::ChoosePath(std::string_view setting, bool rasterizer_ordered_views,
                                                                uint16_t vendor_id) {
  if (setting == "rtv") return Path::kHostRenderTargets;
  if (setting == "rov") return rasterizer_ordered_views ? Path::kPixelShaderInterlock : Path::kHostRenderTargets;
  return vendor_id == 0x8086 && rasterizer_ordered_views ? Path::kPixelShaderInterlock : Path::kHostRenderTargets;
}

D3D12RenderTargetCache::D3D12RenderTargetCache(const xenos::RegisterFile& registers, const XenosSettings& settings,
                                               IPhysicalMemory& memory, uint32_t draw_resolution_scale_x,
                                               uint32_t draw_resolution_scale_y,
                                               D3D12CommandProcessor& command_processor,
                                               bool bindless_resources_used)
    : RenderTargetCache(registers, settings, memory, draw_resolution_scale_x, draw_resolution_scale_y),
      command_processor_(command_processor),
      bindless_resources_used_(bindless_resources_used) {}

// Passes true so that Shutdown leaves out ShutdownCommon; the base class destructor runs right
// after this one.
D3D12RenderTargetCache::~D3D12RenderTargetCache() { Shutdown(true); }

// Logs and returns false so a failing step can be written as one return statement. It releases
// nothing: cleaning up is left to Initialize.
bool D3D12RenderTargetCache::Fail(std::string_view message) {
  QEL_LOG(g_log, log::kError, "D3D12RenderTargetCache: {}", message);
  return false;
}

// Unscaled this is 10,485,760 bytes (10 MiB). Scaling multiplies it by both factors, so 2x2 gives
// 40 MiB. The product is computed in 64 bits.
uint64_t D3D12RenderTargetCache::GetEdramBufferSize() const {
  return uint64_t{0x200000} * 5 * draw_resolution_scale_x() * draw_resolution_scale_y();
}

// Depends on path_, so the answer is meaningful only after Initialize has chosen the path.
bool D3D12RenderTargetCache::IsFixed16TruncatedToMinus1To1() const {
  return path_ == Path::kHostRenderTargets && !settings().snorm16_render_target_full_range.Get();
}

// Steps 1 to 5 serve both paths; step 6 is for the interlock path alone, and the later ones are
// for host render targets. On failure everything created so far is released before false is
// returned, so no step needs its own cleanup.
bool D3D12RenderTargetCache::Initialize() {
  const D3D12Provider& provider = command_processor_.GetProvider();
  ID3D12Device* device = provider.GetDevice();
  D3D12XenosGraphicsDriver& driver = command_processor_.GetD3D12Driver();
  const D3D12Settings& d3d12_settings = driver.d3d12_settings();

  // Chosen before anything is created, because the code below branches on it. Support reported by
  // the provider or forced by the command processor's testing switch both count.
  path_ = ChoosePath(d3d12_settings.render_target_path.Get(),
                     provider.AreRasterizerOrderedViewsSupported() ||
                         command_processor_.IsRasterizerOrderedViewsForTesting(),
                     provider.GetAdapterVendorID());

  // For failures inside this function. InitializeHostRenderTargetObjects reports through Fail
  // instead, and its caller runs Shutdown, so both routes end in the same released state.
  auto fail = [this](std::string_view message) {
    Fail(message);
    Shutdown();
    return false;
  };

  // 1. The EDRAM buffer.
  const uint64_t edram_size = GetEdramBufferSize();
  {
    D3D12_RESOURCE_DESC desc;
    FillBufferResourceDesc(desc, edram_size, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS);
    // The tracked state has to equal the state passed to the creation call, because the first
    // transition barrier names it as the state before.
    edram_buffer_state_ = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    if (FAILED(device->CreateCommittedResource(&kHeapPropertiesDefault, D3D12_HEAP_FLAG_NONE, &desc,
                                               edram_buffer_state_, nullptr, IID_ID3D12Resource,
                                               edram_buffer_.ReleaseAndGetVoidAddress()))) {
      return fail("Failed to create the EDRAM buffer");
    }
    SetObjectName(edram_buffer_.Get(), "EDRAM Buffer");
    edram_buffer_modification_status_ = EdramBufferModificationStatus::kUnmodified;
  }

  // 2. Its views.
  {
    D3D12_DESCRIPTOR_HEAP_DESC desc = {};
    desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    desc.NumDescriptors = kEdramDescriptorCount;
    // Not shader-visible, because the heap is only the source of descriptor copies: CopyEdramView
    // copies from it into the handles that callers supply, and Direct3D 12 does not allow a
    // shader-visible heap as a copy source.
    desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    if (FAILED(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                            edram_buffer_descriptor_heap_.ReleaseAndGetVoidAddress()))) {
      return fail("Failed to create the descriptor heap for EDRAM buffer views");
    }
    edram_buffer_descriptor_heap_start_ = edram_buffer_descriptor_heap_->GetCPUDescriptorHandleForHeapStart();
    const uint32_t size = uint32_t(edram_size);
    auto at = [&](uint32_t index) {
      return D3D12_CPU_DESCRIPTOR_HANDLE{edram_buffer_descriptor_heap_start_.ptr +
                                         size_t{index} * provider.GetDescriptorSizeView()};
    };
    // The order carries meaning: entry i has elements of 4 << i bytes, and its view sits i places
    // after the R32_UINT view. The two pow2 descriptor writers compute their index from this.
    const DXGI_FORMAT formats[] = {DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R32G32_UINT, DXGI_FORMAT_R32G32B32A32_UINT};
    CreateBufferRawSRV(device, at(kEdramRawSRV), edram_buffer_.Get(), size);
    for (uint32_t i = 0; i < 3; ++i) {
      // Typed views are sized in elements, raw views in bytes. For the unscaled 10,485,760 bytes
      // the shift by 2 + i gives 2,621,440, 1,310,720 and 655,360 elements.
      CreateBufferTypedSRV(device, at(kEdramR32UintSRV + i), edram_buffer_.Get(), formats[i], size >> (2 + i));
    }
    CreateBufferRawUAV(device, at(kEdramRawUAV), edram_buffer_.Get(), size);
    for (uint32_t i = 0; i < 3; ++i) {
      CreateBufferTypedUAV(device, at(kEdramR32UintUAV + i), edram_buffer_.Get(), formats[i], size >> (2 + i));
    }
  }

  // 3. The resolve copy root signature: 5 constants unscaled, 4 scaled.
  {
    const D3D12_DESCRIPTOR_RANGE dest = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0);
    const D3D12_DESCRIPTOR_RANGE source = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
    // Root indices are 0 for the constants, 1 for the destination and 2 for the source. The
    // constant count follows the same IsDrawResolutionScaled condition as the shader generation
    // below, and the two must change together.
    const D3D12_ROOT_PARAMETER parameters[] = {RootConstants(0, IsDrawResolutionScaled() ? 4 : 5, kAll),
                                               RootTable(dest, kAll), RootTable(source, kAll)};
    resolve_copy_root_signature_ = MakeRootSignature(provider, parameters, 3, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (!resolve_copy_root_signature_) return fail("Failed to create the resolve copy root signature");
  }

  // 4. The resolve copy pipelines, generated for the draw resolution scale.
  for (uint32_t i = 0; i < draw_state::kResolveCopyShaderCount; ++i) {
    const char* name = draw_state::kResolveCopyShaderInfo[i].debug_name;
    // Code generation can fail on its own, apart from pipeline creation. Both failures give the
    // same message, with the shader's name in it.
    Expected<std::vector<uint8_t>> code = BuildD3D12ResolveCopyShader(i, IsDrawResolutionScaled());
    if (!code) return fail(fmt::format("Failed to create {} resolve copy pipeline", name));
    resolve_copy_pipelines_[i] =
        CreateComputePipeline(device, code->data(), code->size(), resolve_copy_root_signature_.Get());
    if (!resolve_copy_pipelines_[i]) return fail(fmt::format("Failed to create {} resolve copy pipeline", name));
    SetObjectName(resolve_copy_pipelines_[i].Get(), name);
  }

  // 5. Stencil reference output.
  use_stencil_reference_output_ = d3d12_settings.native_stencil_value_output.Get() &&
                                  provider.IsPSSpecifiedStencilReferenceSupported() &&
                                  (provider.GetAdapterVendorID() != 0x8086 ||
                                   d3d12_settings.native_stencil_value_output_intel.Get());

  // This branch returns before any of the render target pools, transfer or dump objects are made,
  // so code shared by both paths has to allow for their absence, as CompletedSubmissionUpdated
  // does.
  if (path_ == Path::kPixelShaderInterlock) {
    // 6. The interlock path keeps every value in the EDRAM buffer at guest
    // precision.
    gamma_render_target_as_unorm16_ = false;
    depth_float24_round_ = true;
    // Also makes IsHostDepthEncodingDifferent answer false for kD24FS8 on this path.
    depth_float24_convert_in_pixel_shader_ = true;
    msaa_2x_supported_ = false;
    // The resolve clears of the EDRAM buffer: 4 constants and the
    // R32G32B32A32_UINT view.
    const D3D12_DESCRIPTOR_RANGE edram = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0);
    const D3D12_ROOT_PARAMETER parameters[] = {RootConstants(0, 4, kAll), RootTable(edram, kAll)};
    interlock_clear_root_signature_ = MakeRootSignature(provider, parameters, 2, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (!interlock_clear_root_signature_) {
      return fail("Failed to create the resolve EDRAM buffer clear root signature");
    }
    // One shader per sample size serves unscaled and scaled resolves.
    static constexpr struct {
      const uint8_t* bytes;
      size_t size;
      const char* name;
      const char* failure;
    } kClears[] = {
        {kResolveClear32bppCs, sizeof(kResolveClear32bppCs), "Resolve Clear 32bpp",
         "Failed to create the 32bpp resolve EDRAM buffer clear pipeline"},
        {kResolveClear64bppCs, sizeof(kResolveClear64bppCs), "Resolve Clear 64bpp",
         "Failed to create the 64bpp resolve EDRAM buffer clear pipeline"},
    };
    // Index 0 is the 32bpp clear and index 1 the 64bpp clear. Both pipelines use the one root
    // signature above.
    for (uint32_t i = 0; i < 2; ++i) {
      interlock_clear_pipelines_[i] =
          CreateComputePipeline(device, kClears[i].bytes, kClears[i].size, interlock_clear_root_signature_.Get());
      if (!interlock_clear_pipelines_[i]) return fail(kClears[i].failure);
      SetObjectName(interlock_clear_pipelines_[i].Get(), kClears[i].name);
    }
    // The last step on both paths, run once path_ and the precision and MSAA flags have their
    // final values.
    InitializeCommon();
    return true;
  }

  // The failing step has already logged its message, or, for the null render target descriptors,
  // returned without one. Only the release is left to do here.
  if (!InitializeHostRenderTargetObjects()) {
    Shutdown();
    return false;
  }
  // 14.
  built_shader_.reserve(1024);
  InitializeCommon();
  return true;
}

// Covers steps 7 to 13. It can return false with part of the objects created, and relies on
// Initialize to call Shutdown then.
bool D3D12RenderTargetCache::InitializeHostRenderTargetObjects() {
  const D3D12Provider& provider = command_processor_.GetProvider();
  ID3D12Device* device = provider.GetDevice();

  // 7. Flags and 2x MSAA support.
  gamma_render_target_as_unorm16_ = settings().gamma_render_target_as_unorm16.Get();
  depth_float24_round_ = settings().depth_float24_round.Get();
  depth_float24_convert_in_pixel_shader_ = settings().depth_float24_convert_in_pixel_shader.Get();
  msaa_2x_supported_ = false;
  // Native 2x is all or nothing: one flag serves every format, so a single format without 2x
  // support turns it off for all of them. Otherwise two targets with the same guest sample count
  // could differ in host sample count.
  if (settings().native_2x_msaa.Get()) {
    static constexpr DXGI_FORMAT kFormats[] = {
        DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_SNORM, DXGI_FORMAT_R32G32_FLOAT,
        DXGI_FORMAT_D32_FLOAT_S8X24_UINT, DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM,
        DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16_SNORM, DXGI_FORMAT_R32_FLOAT,
        DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_R16G16B16A16_UINT, DXGI_FORMAT_R32G32_UINT,
        DXGI_FORMAT_R16G16_UINT, DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R16G16B16A16_UNORM,
    };
    msaa_2x_supported_ = true;
    for (DXGI_FORMAT format : kFormats) {
      // The UNORM16 format matters only when gamma targets are stored in it. Leaving the loop here
      // keeps the result gathered so far, which is right only while this format is the last in the
      // list.
      if (format == DXGI_FORMAT_R16G16B16A16_UNORM && !gamma_render_target_as_unorm16_) break;
      D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS levels = {};
      levels.Format = format;
      levels.SampleCount = 2;
      levels.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
      // The query can succeed and still report zero quality levels, which is how Direct3D 12 says
      // that a format lacks this sample count. Both outcomes have to be tested.
      if (FAILED(device->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS, &levels, sizeof(levels))) ||
          !levels.NumQualityLevels) {
        msaa_2x_supported_ = false;
        break;
      }
    }
  }
  // Also reached when the native_2x_msaa setting is off, not just when the device lacks support.
  if (!msaa_2x_supported_) {
    QEL_LOG(g_log, log::kWarning, "2x MSAA is not supported, emulated via top-left and bottom-right samples of 4x MSAA");
  }

  // 8. Descriptor pools and the null render target views.
  descriptor_pool_rtv_ =
      D3D12CPUDescriptorPool::Create(provider, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, kCpuDescriptorHeapSizeLog2);
  descriptor_pool_dsv_ =
      D3D12CPUDescriptorPool::Create(provider, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, kCpuDescriptorHeapSizeLog2);
  descriptor_pool_view_ =
      D3D12CPUDescriptorPool::Create(provider, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kCpuDescriptorHeapSizeLog2);
  // SetCommandListRenderTargets uses these views to fill unbound slots below the highest bound
  // one. One is single-sampled and one multisampled, so the filler can match its neighbours.
  null_rtv_descriptor_ss_ = D3D12CPUDescriptorPool::Descriptor(descriptor_pool_rtv_->AllocateDescriptor());
  null_rtv_descriptor_ms_ = D3D12CPUDescriptorPool::Descriptor(descriptor_pool_rtv_->AllocateDescriptor());
  if (!null_rtv_descriptor_ss_ || !null_rtv_descriptor_ms_) return false;
  {
    D3D12_RENDER_TARGET_VIEW_DESC desc = {};
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MipSlice = 0;
    desc.Texture2D.PlaneSlice = 0;
    // With no resource to take them from, the format and dimension must come from the description.
    // The same description then serves the multisampled view with only the dimension changed.
    device->CreateRenderTargetView(nullptr, &desc, null_rtv_descriptor_ss_.GetCPUHandle());
    desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMS;
    device->CreateRenderTargetView(nullptr, &desc, null_rtv_descriptor_ms_.GetCPUHandle());
  }

  // 9. Host depth store, one pipeline per sample count.
  {
    const D3D12_DESCRIPTOR_RANGE source = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
    const D3D12_DESCRIPTOR_RANGE dest = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0);
    // Here the source is parameter 1 and the destination parameter 2, the reverse of the resolve
    // copy root signature.
    const D3D12_ROOT_PARAMETER parameters[] = {RootConstants(0, 2, kAll), RootTable(source, kAll),
                                               RootTable(dest, kAll)};
    host_depth_store_root_signature_ = MakeRootSignature(provider, parameters, 3, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (!host_depth_store_root_signature_) return Fail("Failed to create the host depth store root signature");
  }
  const std::span<const uint8_t> host_depth_store_shaders[] = {kHostDepthStore1xMsaaCs, kHostDepthStore2xMsaaCs,
                                                                  kHostDepthStore4xMsaaCs};
  // The index is the base-2 logarithm of the sample count, as in the render target key: 0, 1 and 2
  // stand for 1, 2 and 4 samples. The array above must stay in that order.
  for (uint32_t i = 0; i < 3; ++i) {
    host_depth_store_pipelines_[i] =
        CreateComputePipeline(device, host_depth_store_shaders[i].data(), host_depth_store_shaders[i].size(),
                              host_depth_store_root_signature_.Get());
    if (!host_depth_store_pipelines_[i]) {
      return Fail(fmt::format("Failed to create the {}-sample host depth write pipeline", 1u << i));
    }
    SetObjectName(host_depth_store_pipelines_[i].Get(), fmt::format("Host Depth Store {}xMSAA", 1u << i));
  }

  // 10.
  transfer_vertex_buffer_pool_ = std::make_unique<D3D12UploadBufferPool>(provider, kTransferVertexPageSize);

  // 11. The transfer root signatures.
  for (uint32_t layout = 0; layout < kTransferBindingLayoutCount; ++layout) {
    // Each set bit is one root parameter, added from the lowest bit up. Bits 0, 4 and 6 are single
    // constants in registers b0, b1 and b2; bits 1, 2, 3 and 5 are textures in t0 to t3. A
    // parameter's root index is thus the number of set bits below its own: for a mask of 0x13
    // (bits 0, 1 and 4), b0 is index 0, t0 index 1 and b1 index 2.
    const uint32_t used = kTransferUsedRootParameters[layout];
    static constexpr uint32_t kTextureRegister[7] = {0, 0, 1, 2, 0, 3, 0};
    // Declared outside the bit loop because the root parameters point into it until
    // MakeRootSignature has run. It is indexed by count, so entries belonging to constant
    // parameters stay unset and are not read.
    D3D12_DESCRIPTOR_RANGE ranges[7];
    D3D12_ROOT_PARAMETER parameters[7];
    uint32_t count = 0;
    for (uint32_t bit = 0; bit < 7; ++bit) {
      if (!(used & (1u << bit))) continue;
      if (bit == 0 || bit == 4 || bit == 6) {
        // Registers are fixed per bit, not packed: b1 remains b1 in a layout without b0. Only the
        // root index shifts between layouts.
        parameters[count] = RootConstants(bit == 0 ? 0 : (bit == 4 ? 1 : 2), 1, kPixel);
      } else {
        ranges[count] = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kTextureRegister[bit]);
        parameters[count] = RootTable(ranges[count], kPixel);
      }
      ++count;
    }
    // The input layout flag is needed because transfers are drawn from vertex buffers; without it
    // a pipeline with an input layout cannot be created.
    transfer_root_signatures_[layout] =
        MakeRootSignature(provider, parameters, count, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    if (!transfer_root_signatures_[layout]) {
      return Fail(fmt::format("Failed to create the render target ownership transfer root signature {:X}", used));
    }
  }

  // 12. The dump root signatures.
  {
    const D3D12_DESCRIPTOR_RANGE source = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 0);
    const D3D12_DESCRIPTOR_RANGE stencil = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1);
    const D3D12_DESCRIPTOR_RANGE dest = OneRange(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 0);
    // The second constant is root index 2 and the destination index 3 here. The depth layout below
    // inserts the stencil texture at index 2, moving them to 3 and 4, so code recording a dump
    // must pick its indices by the kind of source.
    const D3D12_ROOT_PARAMETER color[] = {RootConstants(0, 1, kAll), RootTable(source, kAll),
                                          RootConstants(1, 1, kAll), RootTable(dest, kAll)};
    dump_root_signature_color_ = MakeRootSignature(provider, color, 4, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (!dump_root_signature_color_) return Fail("Failed to create the color render target dumping root signature");
    const D3D12_ROOT_PARAMETER depth[] = {RootConstants(0, 1, kAll), RootTable(source, kAll),
                                          RootTable(stencil, kAll), RootConstants(1, 1, kAll),
                                          RootTable(dest, kAll)};
    dump_root_signature_depth_ = MakeRootSignature(provider, depth, 5, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (!dump_root_signature_depth_) return Fail("Failed to create the depth render target dumping root signature");
  }

  // 13. The clears of 32-bit float targets that a float clear would round.
  {
    // Two constants for both formats, matching the two words RecordResolveClear always sets. A
    // one-component target keeps just the first component the shader outputs.
    const D3D12_ROOT_PARAMETER parameter = RootConstants(0, 2, kPixel);
    uint32_rtv_clear_root_signature_ = MakeRootSignature(provider, &parameter, 1, D3D12_ROOT_SIGNATURE_FLAG_NONE);
    if (!uint32_rtv_clear_root_signature_) {
      return Fail("Failed to create the k_32_FLOAT / k_32_32_FLOAT render target clearing root signature");
    }
  }
  // The index is 3 for the two-component format plus the logarithm of the sample count: 4 is
  // k_32_32_FLOAT at 2x, and 2 is k_32_FLOAT at 4x.
  for (uint32_t i = 0; i < 6; ++i) {
    const bool two_words = i >= 3;
    const uint32_t msaa_samples = i % 3;
    const char* format_name = two_words ? "k_32_32_FLOAT" : "k_32_FLOAT";
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = {};
    desc.pRootSignature = uint32_rtv_clear_root_signature_.Get();
    desc.VS = {kFullscreenTriangleVs, sizeof(kFullscreenTriangleVs)};
    desc.PS = {kClearUint2Ps, sizeof(kClearUint2Ps)};
    // Blending stays disabled by the zero initialization, as integer targets require. The factors
    // and operations are still filled in because zero is not a valid enumerator for them.
    desc.BlendState.RenderTarget[0].SrcBlend = D3D12_BLEND_ONE;
    desc.BlendState.RenderTarget[0].DestBlend = D3D12_BLEND_ZERO;
    desc.BlendState.RenderTarget[0].BlendOp = D3D12_BLEND_OP_ADD;
    desc.BlendState.RenderTarget[0].SrcBlendAlpha = D3D12_BLEND_ONE;
    desc.BlendState.RenderTarget[0].DestBlendAlpha = D3D12_BLEND_ZERO;
    desc.BlendState.RenderTarget[0].BlendOpAlpha = D3D12_BLEND_OP_ADD;
    desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    desc.SampleMask = UINT_MAX;
    desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    desc.RasterizerState.DepthClipEnable = TRUE;
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    desc.NumRenderTargets = 1;
    // Integer views of the float formats let the shader store the clear words bit for bit, with no
    // float conversion on the way.
    desc.RTVFormats[0] = two_words ? DXGI_FORMAT_R32G32_UINT : DXGI_FORMAT_R32_UINT;
    desc.SampleDesc.Count = 1u << msaa_samples;
    if (msaa_samples == 1 && !msaa_2x_supported_) {
      // 2x as the top-left and bottom-right samples of 4x.
      desc.SampleDesc.Count = 4;
      // Bits 0 and 3 of the mask select samples 0 and 3. The other two samples of each pixel are
      // not part of the emulated 2x surface and keep their contents.
      desc.SampleMask = 0b1001;
    }
    desc.SampleDesc.Quality = 0;
    if (FAILED(device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState,
                                                   uint32_rtv_clear_pipelines_[i].ReleaseAndGetVoidAddress()))) {
      uint32_rtv_clear_pipelines_[i].Reset();
      return Fail(fmt::format("Failed to create the {} {}-sample render target clearing pipeline", format_name,
                              1u << msaa_samples));
    }
    SetObjectName(uint32_rtv_clear_pipelines_[i].Get(),
                  fmt::format("Resolve Clear {} {}xMSAA", format_name, 1u << msaa_samples));
  }
  return true;
}

// Safe to run after a partial Initialize, since resetting an empty pointer or clearing an empty
// container does nothing. Objects go roughly in reverse order of creation.
void D3D12RenderTargetCache::Shutdown(bool from_destructor) {
  built_shader_.clear();
  for (auto& pipeline : interlock_clear_pipelines_) pipeline.Reset();
  interlock_clear_root_signature_.Reset();
  direct_host_resolve_pipelines_.clear();
  dump_pipelines_.clear();
  transfer_stencil_bit_pipelines_.clear();
  transfer_pipelines_.clear();
  for (auto& pipeline : uint32_rtv_clear_pipelines_) pipeline.Reset();
  uint32_rtv_clear_root_signature_.Reset();
  dump_root_signature_depth_.Reset();
  dump_root_signature_color_.Reset();
  for (auto& root_signature : transfer_root_signatures_) root_signature.Reset();
  transfer_vertex_buffer_pool_.reset();
  for (auto& pipeline : host_depth_store_pipelines_) pipeline.Reset();
  host_depth_store_root_signature_.Reset();
  // Both descriptors were allocated from the RTV pool, so they are given back before the pool is
  // dropped below.
  null_rtv_descriptor_ms_.Release();
  null_rtv_descriptor_ss_.Release();
  descriptor_pool_view_.reset();
  descriptor_pool_dsv_.reset();
  descriptor_pool_rtv_.reset();
  for (auto& pipeline : resolve_copy_pipelines_) pipeline.Reset();
  resolve_copy_root_signature_.Reset();
  edram_buffer_descriptor_heap_.Reset();
  edram_buffer_descriptor_heap_start_ = {};
  edram_buffer_.Reset();
  // The bound-target record holds raw pointers. Marking it invalid keeps a later
  // SetCommandListRenderTargets from comparing against them.
  are_current_command_list_render_targets_valid_ = false;
  if (!from_destructor) ShutdownCommon();
}

void D3D12RenderTargetCache::BeginSubmission() {
  // A new command list starts with no render targets bound. Without this reset, a first draw with
  // the same targets as the previous submission's last draw would skip the binding.
  are_current_command_list_render_targets_valid_ = false;
  // No barrier is queued: Direct3D 12 makes unordered access writes of one ExecuteCommandLists
  // call visible to the next. Only the tracking is cleared, and the base class is told that
  // earlier EDRAM writes are now ordered.
  if (edram_buffer_modification_status_ != EdramBufferModificationStatus::kUnmodified) {
    edram_buffer_modification_status_ = EdramBufferModificationStatus::kUnmodified;
    PixelShaderInterlockFullEDRAMBarrierPlaced();
  }
}

void D3D12RenderTargetCache::CompletedSubmissionUpdated() {
  // The pool exists only on the host render target path, so it is null under interlock. Its pages
  // can be reused only once the GPU has finished the submission that read them.
  if (transfer_vertex_buffer_pool_) {
    transfer_vertex_buffer_pool_->Reclaim(command_processor_.GetCompletedSubmission());
  }
}

void D3D12RenderTargetCache::TransitionEdramBuffer(D3D12_RESOURCE_STATES new_state) {
  // The status is cleared only when a barrier was really queued, as a transition also orders
  // earlier writes. Going from unordered access to unordered access is no transition, so pending
  // writes then stay marked and need CommitEdramBufferUAVWrites.
  if (command_processor_.QueueTransitionBarrier(edram_buffer_.Get(), edram_buffer_state_, new_state)) {
    edram_buffer_modification_status_ = EdramBufferModificationStatus::kUnmodified;
  }
  edram_buffer_state_ = new_state;
}

// Orders pending writes that are at least as strong as commit_status and ignores weaker ones. With
// kViaUnorderedAccess, pending interlock writes alone cause no barrier; with
// kViaPixelShaderInterlock, both kinds do. The comparison rests on the order of the enumerators.
void D3D12RenderTargetCache::CommitEdramBufferUAVWrites(EdramBufferModificationStatus commit_status) {
  if (edram_buffer_modification_status_ < commit_status) return;
  // The explicit barrier applies only while the buffer is in the unordered access state. The
  // status and the base class are updated in either case.
  if (edram_buffer_state_ == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
    command_processor_.QueueUavBarrier(edram_buffer_.Get());
  }
  edram_buffer_modification_status_ = EdramBufferModificationStatus::kUnmodified;
  PixelShaderInterlockFullEDRAMBarrierPlaced();
}

// To be called after the buffer has been put in the unordered access state; in another state the
// call has no effect.
void D3D12RenderTargetCache::MarkEdramBufferModified(EdramBufferModificationStatus modification_status) {
  if (edram_buffer_state_ != D3D12_RESOURCE_STATE_UNORDERED_ACCESS) return;
  // The status only rises here. An interlock draw after an uncommitted compute write must not hide
  // it, or the barrier that write needs would be skipped.
  if (edram_buffer_modification_status_ < modification_status) {
    edram_buffer_modification_status_ = modification_status;
  }
}

namespace {

// Handle may lie in another heap, including a shader-visible one. The index counts views from the
// start of the EDRAM view heap, and the provider's increment turns it into bytes.
void CopyEdramView(const D3D12Provider& provider, D3D12_CPU_DESCRIPTOR_HANDLE heap_start,
                   D3D12_CPU_DESCRIPTOR_HANDLE handle, uint32_t index) {
  const D3D12_CPU_DESCRIPTOR_HANDLE source = {heap_start.ptr + size_t{index} * provider.GetDescriptorSizeView()};
  provider.GetDevice()->CopyDescriptorsSimple(1, handle, source, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
}

}  // namespace

void D3D12RenderTargetCache::WriteEdramRawSRVDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle) const {
  CopyEdramView(command_processor_.GetProvider(), edram_buffer_descriptor_heap_start_, handle, kEdramRawSRV);
}

void D3D12RenderTargetCache::WriteEdramRawUAVDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle) const {
  CopyEdramView(command_processor_.GetProvider(), edram_buffer_descriptor_heap_start_, handle, kEdramRawUAV);
}

void D3D12RenderTargetCache::WriteEdramUintPow2SRVDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle,
                                                             uint32_t element_size_log2) const {
  // Accepted sizes are 4, 8 and 16 bytes, that is logarithms 2, 3 and 4, which map to the R32,
  // R32G32 and R32G32B32A32 views in turn. For other values the function returns without writing
  // the descriptor, leaving whatever was there.
  if (element_size_log2 < 2 || element_size_log2 > 4) return;
  CopyEdramView(command_processor_.GetProvider(), edram_buffer_descriptor_heap_start_, handle,
                kEdramR32UintSRV + element_size_log2 - 2);
}

void D3D12RenderTargetCache::WriteEdramUintPow2UAVDescriptor(D3D12_CPU_DESCRIPTOR_HANDLE handle,
                                                             uint32_t element_size_log2) const {
  // Same mapping as for the SRV, counted from the R32_UINT UAV instead.
  if (element_size_log2 < 2 || element_size_log2 > 4) return;
  CopyEdramView(command_processor_.GetProvider(), edram_buffer_descriptor_heap_start_, handle,
                kEdramR32UintUAV + element_size_log2 - 2);
}

// The format of the texture itself. It is typeless where drawing and ownership transfers need
// views of different types over the same bits, and typed where one view format serves both.
DXGI_FORMAT D3D12RenderTargetCache::GetColorResourceDXGIFormat(xenos::ColorRenderTargetFormat format) const {
  using F = xenos::ColorRenderTargetFormat;
  switch (format) {
    case F::k_8_8_8_8:
      return DXGI_FORMAT_R8G8B8A8_UNORM;
    case F::k_8_8_8_8_GAMMA:
      // The gamma setting changes the texture from 4 to 8 bytes a pixel, so the flag must not
      // change while such targets exist.
      return gamma_render_target_as_unorm16_ ? DXGI_FORMAT_R16G16B16A16_UNORM : DXGI_FORMAT_R8G8B8A8_UNORM;
    case F::k_2_10_10_10:
    case F::k_2_10_10_10_AS_10_10_10_10:
      return DXGI_FORMAT_R10G10B10A2_UNORM;
    case F::k_2_10_10_10_FLOAT:
    case F::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case F::k_16_16:
    case F::k_16_16_FLOAT:
      return DXGI_FORMAT_R16G16_TYPELESS;
    case F::k_16_16_16_16:
    case F::k_16_16_16_16_FLOAT:
      return DXGI_FORMAT_R16G16B16A16_TYPELESS;
    case F::k_32_FLOAT:
      return DXGI_FORMAT_R32_TYPELESS;
    case F::k_32_32_FLOAT:
      return DXGI_FORMAT_R32G32_TYPELESS;
    // CreateRenderTarget turns this unknown format into a logged failure.
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

// Gives a typed format for each typeless one of GetColorResourceDXGIFormat. The remaining formats
// are already typed and pass through, so a new typeless resource format also needs a case here.
DXGI_FORMAT D3D12RenderTargetCache::GetColorDrawDXGIFormat(xenos::ColorRenderTargetFormat format) const {
  using F = xenos::ColorRenderTargetFormat;
  switch (format) {
    case F::k_16_16:
      return DXGI_FORMAT_R16G16_SNORM;
    case F::k_16_16_16_16:
      return DXGI_FORMAT_R16G16B16A16_SNORM;
    case F::k_16_16_FLOAT:
      return DXGI_FORMAT_R16G16_FLOAT;
    case F::k_16_16_16_16_FLOAT:
      return DXGI_FORMAT_R16G16B16A16_FLOAT;
    case F::k_32_FLOAT:
      return DXGI_FORMAT_R32_FLOAT;
    case F::k_32_32_FLOAT:
      return DXGI_FORMAT_R32G32_FLOAT;
    default:
      return GetColorResourceDXGIFormat(format);
  }
}

// Transfers must move bits, not values: as SNORM, 0x8000 and 0x8001 both read as -1.0, and float
// views may alter NaN patterns. The formats with typeless textures therefore get an integer view,
// while the others use their drawing format. The pointer is_integer may be null.
DXGI_FORMAT D3D12RenderTargetCache::GetColorOwnershipTransferDXGIFormat(xenos::ColorRenderTargetFormat format,
                                                                        bool* is_integer) const {
  using F = xenos::ColorRenderTargetFormat;
  DXGI_FORMAT integer_format = DXGI_FORMAT_UNKNOWN;
  switch (format) {
    case F::k_16_16:
    case F::k_16_16_FLOAT:
      integer_format = DXGI_FORMAT_R16G16_UINT;
      break;
    case F::k_16_16_16_16:
    case F::k_16_16_16_16_FLOAT:
      integer_format = DXGI_FORMAT_R16G16B16A16_UINT;
      break;
    case F::k_32_FLOAT:
      integer_format = DXGI_FORMAT_R32_UINT;
      break;
    case F::k_32_32_FLOAT:
      integer_format = DXGI_FORMAT_R32G32_UINT;
      break;
    default:
      break;
  }
  if (is_integer) *is_integer = integer_format != DXGI_FORMAT_UNKNOWN;
  return integer_format != DXGI_FORMAT_UNKNOWN ? integer_format : GetColorDrawDXGIFormat(format);
}

// Typeless because three views with different formats share the texture: the depth-stencil view
// and the separate depth and stencil shader views given by the next three functions. Those
// functions must stay in the same format family.
DXGI_FORMAT D3D12RenderTargetCache::GetDepthResourceDXGIFormat(xenos::DepthRenderTargetFormat format) {
  switch (format) {
    case xenos::DepthRenderTargetFormat::kD24S8:
      return DXGI_FORMAT_R24G8_TYPELESS;
    case xenos::DepthRenderTargetFormat::kD24FS8:
      return DXGI_FORMAT_R32G8X24_TYPELESS;
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

DXGI_FORMAT D3D12RenderTargetCache::GetDepthDSVDXGIFormat(xenos::DepthRenderTargetFormat format) {
  switch (format) {
    case xenos::DepthRenderTargetFormat::kD24S8:
      return DXGI_FORMAT_D24_UNORM_S8_UINT;
    case xenos::DepthRenderTargetFormat::kD24FS8:
      return DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

DXGI_FORMAT D3D12RenderTargetCache::GetDepthSRVDepthDXGIFormat(xenos::DepthRenderTargetFormat format) {
  switch (format) {
    case xenos::DepthRenderTargetFormat::kD24S8:
      return DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
    case xenos::DepthRenderTargetFormat::kD24FS8:
      return DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

// These formats expose the stencil plane alone, and shaders read the value from the green
// component, not red.
DXGI_FORMAT D3D12RenderTargetCache::GetDepthSRVStencilDXGIFormat(xenos::DepthRenderTargetFormat format) {
  switch (format) {
    case xenos::DepthRenderTargetFormat::kD24S8:
      return DXGI_FORMAT_X24_TYPELESS_G8_UINT;
    case xenos::DepthRenderTargetFormat::kD24FS8:
      return DXGI_FORMAT_X32_TYPELESS_G8X24_UINT;
    default:
      return DXGI_FORMAT_UNKNOWN;
  }
}

// For depth only the low word counts, with stencil in its bottom 8 bits. Color values follow the
// view that RecordResolveClear will clear: normalized or float values for ordinary views, raw
// integers converted to float for integer views. The drawn flag marks integers a float clear
// cannot carry.
D3D12RenderTargetCache::ResolveClearValues D3D12RenderTargetCache::GetResolveClearValues(RenderTargetKey key,
                                                                                          uint64_t value) const {
  ResolveClearValues clear;
  const uint32_t low = uint32_t(value);
  const uint32_t high = uint32_t(value >> 32);
  if (key.is_depth()) {
    clear.depth = GetResolveClearHostDepth(xenos::DepthRenderTargetFormat(key.resource_format()), low);
    clear.stencil = uint8_t(low & 0xFF);
    return clear;
  }
  // The width must stay below 32 for the shift to be defined; 8 and 10 are used.
  auto field = [](uint32_t word, uint32_t shift, uint32_t bits) { return (word >> shift) & ((1u << bits) - 1); };
  // A 32-bit word as a float clear of an integer view: exact only up to 2^24
  // and for the larger values that are whole floats.
  auto exact = [](uint32_t word) {
    // 16,777,217 becomes 16,777,216 and fails the comparison, while 0x3F800000 survives. The range
    // test has to come first: 0xFFFFFFFF rounds up to 4294967296.0f, which does not fit in
    // uint32_t, and converting it back would be undefined.
    const float as_float = float(word);
    return as_float < 4294967296.0f && uint32_t(as_float) == word;
  };
  using F = xenos::ColorRenderTargetFormat;
  auto& c = clear.color;
  switch (F(key.resource_format())) {
    case F::k_8_8_8_8:
    case F::k_8_8_8_8_GAMMA:
      // The lowest byte is red. A word of 0xFF008040 gives 64/255, 128/255, 0 and 1.0.
      for (uint32_t i = 0; i < 4; ++i) c[i] = float(field(low, 8 * i, 8)) / 255.0f;
      if (F(key.resource_format()) == F::k_8_8_8_8_GAMMA) {
        // The bytes are gamma and the target holds linear values:
        // EncodePWLGamma takes steps of 1/255 to the linear steps of 1/1023.
        for (uint32_t i = 0; i < 3; ++i) c[i] = xenos::EncodePWLGamma(c[i]);
      }
      break;
    case F::k_2_10_10_10:
    case F::k_2_10_10_10_AS_10_10_10_10:
      // A word of 0xC00003FF gives red 1.0, green and blue 0, and alpha 3/3 = 1.0 from the top two
      // bits.
      for (uint32_t i = 0; i < 3; ++i) c[i] = float(field(low, 10 * i, 10)) / 1023.0f;
      c[3] = float(low >> 30) / 3.0f;
      break;
    case F::k_2_10_10_10_FLOAT:
    case F::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      for (uint32_t i = 0; i < 3; ++i) c[i] = xenos::Decode7e3(field(low, 10 * i, 10));
      c[3] = float(low >> 30) / 3.0f;
      break;
    case F::k_16_16:
    case F::k_16_16_FLOAT:
      // Raw 16-bit patterns, the same for the fixed and float formats because the clear goes
      // through the integer view. A word of 0x3C00BC00 gives 48128 and 15360. A float holds every
      // value up to 65535 exactly, so these formats never need the drawn clear.
      c = {float(low & 0xFFFF), float(low >> 16), 0.0f, 0.0f};
      break;
    case F::k_16_16_16_16:
    case F::k_16_16_16_16_FLOAT:
      c = {float(low & 0xFFFF), float(low >> 16), float(high & 0xFFFF), float(high >> 16)};
      break;
    case F::k_32_FLOAT:
      c[0] = float(low);
      clear.drawn = !exact(low);
      break;
    case F::k_32_32_FLOAT:
      c[0] = float(low);
      c[1] = float(high);
      // One inexact component is enough, since a single clear call or draw writes both.
      clear.drawn = !exact(low) || !exact(high);
      break;
    default:
      break;
  }
  return clear;
}

// Takes the cheapest clear that stores the exact value: a depth-stencil clear, a render target
// clear, or a triangle writing the raw words. The rectangle is in unscaled pixels and is scaled
// here.
void D3D12RenderTargetCache::RecordResolveClear(D3D12RenderTarget& target, uint64_t value,
                                                const Transfer::Rectangle& rectangle) {
  const RenderTargetKey key = target.key();
  const ResolveClearValues clear = GetResolveClearValues(key, value);
  // Both edges are scaled, not the size alone: x = 80 and width = 40 at scale 2 give left 160 and
  // right 240.
  const D3D12_RECT rect = {LONG(rectangle.x * draw_resolution_scale_x()), LONG(rectangle.y * draw_resolution_scale_y()),
                           LONG((rectangle.x + rectangle.width) * draw_resolution_scale_x()),
                           LONG((rectangle.y + rectangle.height) * draw_resolution_scale_y())};
  RecordedCommandList& list = command_processor_.GetDeferredCommandList();
  const D3D12_RESOURCE_STATES state =
      key.is_depth() ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET;
  // The target remembers its own state, so the barrier and the stored state must change together.
  // The flush puts queued barriers into the list ahead of the clear that depends on them.
  command_processor_.QueueTransitionBarrier(target.resource(), target.resource_state(), state);
  target.set_resource_state(state);
  command_processor_.FlushBarriers();
  if (key.is_depth()) {
    list.D3DClearDepthStencilView(target.descriptor_draw().GetCPUHandle(),
                                  D3D12_CLEAR_FLAG_DEPTH | D3D12_CLEAR_FLAG_STENCIL, clear.depth, clear.stencil, 1,
                                  &rect);
    return;
  }
  // GetResolveClearValues yields raw integers for exactly the formats that have an integer view.
  // Clearing the ordinary view with them would store wrong values, so the integer view wins where
  // it exists.
  const D3D12CPUDescriptorPool::Descriptor& view =
      target.descriptor_draw_integer() ? target.descriptor_draw_integer() : target.descriptor_draw();
  if (!clear.drawn) {
    // A clear call takes its view directly and binds nothing, so the bound-target record stays
    // valid on this route.
    list.D3DClearRenderTargetView(view.GetCPUHandle(), clear.color.data(), 1, &rect);
    return;
  }
  // The integer view alone, the clear rectangle as viewport and scissor.
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = view.GetCPUHandle();
  list.D3DOMSetRenderTargets(1, &rtv, false, nullptr);
  // The line above replaced the targets of the surrounding draws. Without this, the next
  // SetCommandListRenderTargets could find its targets unchanged and leave the clear's view bound.
  are_current_command_list_render_targets_valid_ = false;
  // The full-screen triangle fills whatever the viewport is, so the viewport and the scissor are
  // what confine the clear to the rectangle.
  command_processor_.ApplyViewport({float(rect.left), float(rect.top), float(rect.right - rect.left),
                                    float(rect.bottom - rect.top), 0.0f, 1.0f});
  command_processor_.ApplyScissor(rect);
  command_processor_.BindGraphicsRootSignature(uint32_rtv_clear_root_signature_.Get());
  // The words come from the original 64-bit value, not from clear.color, which has already been
  // rounded to float.
  const uint32_t words[2] = {uint32_t(value), uint32_t(value >> 32)};
  list.D3DSetGraphicsRoot32BitConstants(0, 2, words, 0);
  const bool two_words = xenos::ColorRenderTargetFormat(key.resource_format()) ==
                         xenos::ColorRenderTargetFormat::k_32_32_FLOAT;
  command_processor_.BindPipeline(GetUintClearPipeline(two_words, key.msaa_samples()));
  command_processor_.ApplyPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // Three vertices with no vertex buffer bound; the root signature does not allow an input layout.
  list.D3DDrawInstanced(3, 1, 0, 0);
}

// Returns null when the format is unknown or a resource or descriptor cannot be created. The
// caller receives a new object allocated with new, whose recorded state equals the one the texture
// was created in.
RenderTarget* D3D12RenderTargetCache::CreateRenderTarget(RenderTargetKey key) {
  ID3D12Device* device = command_processor_.GetDevice();
  const bool is_depth = key.is_depth();
  const auto color_format = xenos::ColorRenderTargetFormat(key.resource_format());
  const auto depth_format = xenos::DepthRenderTargetFormat(key.resource_format());

  D3D12_RESOURCE_DESC desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  // A tile is 80 samples wide. Only 4x places two samples side by side, halving the pixel width to
  // 40; 2x stacks them and affects just the height. A pitch of 16 tiles is 1280 pixels wide at 1x
  // and 2x, and 640 at 4x, before scaling.
  desc.Width = uint64_t(key.msaa_samples() >= 2 ? 40 : 80) * key.pitch_tiles_at_32bpp() * draw_resolution_scale_x();
  desc.Height = GetRenderTargetHeight(key.pitch_tiles_at_32bpp(), key.msaa_samples()) * draw_resolution_scale_y();
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = is_depth ? GetDepthResourceDXGIFormat(depth_format) : GetColorResourceDXGIFormat(color_format);
  if (desc.Format == DXGI_FORMAT_UNKNOWN) {
    QEL_LOG(g_log, log::kError, "D3D12RenderTargetCache: Unknown {} render target format {}",
            is_depth ? "depth" : "color", key.resource_format());
    return nullptr;
  }
  // 2x without native support is the top-left and bottom-right samples of 4x.
  desc.SampleDesc.Count = key.msaa_samples() == 1 && !msaa_2x_supported_ ? 4 : 1u << key.msaa_samples();
  desc.SampleDesc.Quality = 0;
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = is_depth ? D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL : D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
  // Taken from the host sample count, so a 2x target emulated with 4 samples counts as
  // multisampled in all the views below.
  const bool multisampled = desc.SampleDesc.Count > 1;

  // The clear value needs a typed format even though the texture may be typeless. It is an
  // optimization hint: clearing to other values works but can be slower.
  D3D12_CLEAR_VALUE clear = {};
  if (is_depth) {
    clear.Format = GetDepthDSVDXGIFormat(depth_format);
    clear.DepthStencil.Depth = depth_format == xenos::DepthRenderTargetFormat::kD24S8 ? 1.0f : 0.0f;
    clear.DepthStencil.Stencil = 0;
  } else {
    clear.Format = GetColorDrawDXGIFormat(color_format);
  }
  const D3D12_RESOURCE_STATES state = is_depth ? D3D12_RESOURCE_STATE_DEPTH_WRITE : D3D12_RESOURCE_STATE_RENDER_TARGET;
  ComPtr<ID3D12Resource> resource;
  if (FAILED(device->CreateCommittedResource(&kHeapPropertiesDefault, D3D12_HEAP_FLAG_NONE, &desc, state, &clear,
                                             IID_ID3D12Resource, resource.ReleaseAndGetVoidAddress()))) {
    return nullptr;
  }
  SetObjectName(resource.Get(), GetRenderTargetDebugName(key));

  using Descriptor = D3D12CPUDescriptorPool::Descriptor;
  // Depth targets draw through the DSV pool and color targets through the RTV pool; shader views
  // of both come from the view pool.
  Descriptor draw((is_depth ? descriptor_pool_dsv_ : descriptor_pool_rtv_)->AllocateDescriptor());
  Descriptor srv(descriptor_pool_view_->AllocateDescriptor());
  if (!draw || !srv) return nullptr;
  Descriptor draw_integer;
  Descriptor srv_stencil;

  D3D12_SHADER_RESOURCE_VIEW_DESC srv_desc = {};
  srv_desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  if (multisampled) {
    srv_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
  } else {
    srv_desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
    srv_desc.Texture2D.MostDetailedMip = 0;
    srv_desc.Texture2D.MipLevels = 1;
  }
  if (is_depth) {
    srv_stencil = Descriptor(descriptor_pool_view_->AllocateDescriptor());
    if (!srv_stencil) return nullptr;
    D3D12_DEPTH_STENCIL_VIEW_DESC dsv_desc = {};
    dsv_desc.Format = GetDepthDSVDXGIFormat(depth_format);
    dsv_desc.ViewDimension = multisampled ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
    dsv_desc.Flags = D3D12_DSV_FLAG_NONE;
    device->CreateDepthStencilView(resource.Get(), &dsv_desc, draw.GetCPUHandle());
    srv_desc.Format = GetDepthSRVStencilDXGIFormat(depth_format);
    // Stencil is plane 1 of a depth-stencil texture, depth plane 0. Multisampled views have no
    // plane field, as the format alone selects the plane. The slice goes back to 0 before the
    // description is reused for depth.
    if (!multisampled) srv_desc.Texture2D.PlaneSlice = 1;
    device->CreateShaderResourceView(resource.Get(), &srv_desc, srv_stencil.GetCPUHandle());
    if (!multisampled) srv_desc.Texture2D.PlaneSlice = 0;
    srv_desc.Format = GetDepthSRVDepthDXGIFormat(depth_format);
    device->CreateShaderResourceView(resource.Get(), &srv_desc, srv.GetCPUHandle());
  } else {
    D3D12_RENDER_TARGET_VIEW_DESC rtv_desc = {};
    rtv_desc.Format = GetColorDrawDXGIFormat(color_format);
    rtv_desc.ViewDimension = multisampled ? D3D12_RTV_DIMENSION_TEXTURE2DMS : D3D12_RTV_DIMENSION_TEXTURE2D;
    device->CreateRenderTargetView(resource.Get(), &rtv_desc, draw.GetCPUHandle());
    const DXGI_FORMAT transfer_format = GetColorOwnershipTransferDXGIFormat(color_format);
    // Equal formats mean one view serves both drawing and transfers, so draw_integer stays empty,
    // as for k_8_8_8_8. For k_16_16 the SNORM and UINT formats differ and a second view is made.
    // RecordResolveClear tests for that empty descriptor.
    if (transfer_format != rtv_desc.Format) {
      draw_integer = Descriptor(descriptor_pool_rtv_->AllocateDescriptor());
      if (!draw_integer) return nullptr;
      rtv_desc.Format = transfer_format;
      device->CreateRenderTargetView(resource.Get(), &rtv_desc, draw_integer.GetCPUHandle());
    }
    srv_desc.Format = transfer_format;
    device->CreateShaderResourceView(resource.Get(), &srv_desc, srv.GetCPUHandle());
  }
  return new D3D12RenderTarget(key, resource.Get(), std::move(draw), std::move(draw_integer), std::move(srv),
                               std::move(srv_stencil), state);
}

// The base class decides which targets the draw uses, and this override records what follows from
// it. A false result from the base stops before anything is recorded here.
bool D3D12RenderTargetCache::Update(bool is_rasterization_done, uint32_t normalized_depth_control,
                                    uint32_t normalized_color_mask, const Shader& vertex_shader) {
  if (!RenderTargetCache::Update(is_rasterization_done, normalized_depth_control, normalized_color_mask,
                                 vertex_shader)) {
    return false;
  }
  if (path_ == Path::kHostRenderTargets) {
    // The ownership transfers the core queued for the bound targets; when
    // they cannot be recorded the draw still goes on.
    RenderTarget* const* bound = GetLastUpdateBoundTargets();
    // Slot 0 is depth and slots 1 to 4 are color, in both arrays and in
    // SetCommandListRenderTargets.
    const std::vector<Transfer>* transfers = GetLastUpdateTransfers();
    bool any_transfer = false;
    for (uint32_t i = 0; i < 5; ++i) any_transfer |= bound[i] && !transfers[i].empty();
    // Must come before the binding below: transfers draw into the targets themselves, and the
    // guest draw needs its own targets bound last.
    if (any_transfer) PerformTransfersAndResolveClears(5, bound, transfers);
    SetCommandListRenderTargets(GetLastUpdateAccumulatedRenderTargets());
    return true;
  }
  // Rasterizer-ordered draws need no barrier among themselves, only after
  // compute writes.
  const D3D12_RESOURCE_STATES state = edram_buffer_state_;
  TransitionEdramBuffer(D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  if (state == D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
    CommitEdramBufferUAVWrites(EdramBufferModificationStatus::kViaUnorderedAccess);
  }
  // Set after the commit, so this draw's writes are still pending for whoever reads the buffer
  // next.
  MarkEdramBufferModified(EdramBufferModificationStatus::kViaPixelShaderInterlock);
  return true;
}

// Unlike the commit in Update, this one also orders earlier interlock draws against later ones.
// With nothing written since the last barrier it does nothing.
void D3D12RenderTargetCache::RequestPixelShaderInterlockBarrier() {
  if (edram_buffer_modification_status_ == EdramBufferModificationStatus::kUnmodified) return;
  CommitEdramBufferUAVWrites(EdramBufferModificationStatus::kViaPixelShaderInterlock);
}

void D3D12RenderTargetCache::SetCommandListRenderTargets(RenderTarget* const* render_targets) {
  auto transition = [this](D3D12RenderTarget* target, D3D12_RESOURCE_STATES state) {
    command_processor_.QueueTransitionBarrier(target->resource(), target->resource_state(), state);
    target->set_resource_state(state);
  };
  std::array<D3D12RenderTarget*, 5> targets;
  for (uint32_t i = 0; i < 5; ++i) targets[i] = static_cast<D3D12RenderTarget*>(render_targets[i]);
  // Transitions come before the comparison with the bound targets. A target may have been moved to
  // another state, for instance to be read, while the binding stayed the same, and returning early
  // would then draw in the wrong state.
  if (targets[0]) transition(targets[0], D3D12_RESOURCE_STATE_DEPTH_WRITE);
  for (uint32_t i = 1; i < 5; ++i) {
    if (targets[i]) transition(targets[i], D3D12_RESOURCE_STATE_RENDER_TARGET);
  }
  // Compares pointers, including nulls, and only when the record is valid for the current command
  // list.
  bool same = are_current_command_list_render_targets_valid_;
  for (uint32_t i = 0; same && i < 5; ++i) same = current_command_list_render_targets_[i] == targets[i];
  if (same) return;
  for (uint32_t i = 0; i < 5; ++i) current_command_list_render_targets_[i] = targets[i];
  are_current_command_list_render_targets_valid_ = true;

  D3D12_CPU_DESCRIPTOR_HANDLE rtvs[4];
  uint32_t rtv_count = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // The count is the highest used color slot plus one. With colors 0 and 2 bound it is 3, and
    // slot 1 is filled with a null view; with depth only it is 0.
    if (targets[1 + i]) rtv_count = i + 1;
  }
  for (uint32_t i = 0; i < rtv_count; ++i) {
    if (targets[1 + i]) {
      rtvs[i] = targets[1 + i]->descriptor_draw().GetCPUHandle();
      continue;
    }
    // A gap takes a null view of the dimension of the next present target.
    bool multisampled = false;
    // This search always finds a target, because the last slot below rtv_count is occupied by
    // construction. The null view must match it, as views bound together need the same sample
    // type.
    for (uint32_t j = i + 1; j < rtv_count; ++j) {
      if (targets[1 + j]) {
        multisampled = targets[1 + j]->key().msaa_samples() != 0;
        break;
      }
    }
    rtvs[i] = GetNullRTV(multisampled);
  }
  D3D12_CPU_DESCRIPTOR_HANDLE dsv{};
  if (targets[0]) dsv = targets[0]->descriptor_draw().GetCPUHandle();
  command_processor_.GetDeferredCommandList().D3DOMSetRenderTargets(rtv_count, rtvs, false,
                                                                   targets[0] ? &dsv : nullptr);
}

// Always false for kD24S8. For kD24FS8 it depends on a flag set during initialization, so it must
// not be asked earlier.
bool D3D12RenderTargetCache::IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat format) const {
  // kD24FS8 is kept as 32-bit float on the host, which holds more than 20e4
  // unless the pixel shader converts to 20e4 itself.
  return format == xenos::DepthRenderTargetFormat::kD24FS8 && !depth_float24_convert_in_pixel_shader_;
}

}  // namespace qel::gpu::d3d12
