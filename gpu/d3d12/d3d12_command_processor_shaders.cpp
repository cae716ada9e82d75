// The command processor's fixed objects: the bindless heaps with their fixed
// descriptors, the global root signatures, and the built-in compute
// pipelines of the swap and the resolves with their root signatures.

#include <cstddef>
#include <iterator>
#include <mutex>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_command_processor.h"
#include "gpu/d3d12/d3d12_render_target_cache.h"
#include "gpu/d3d12/d3d12_provider.h"
#include "gpu/d3d12/d3d12_shared_memory.h"
#include "gpu/d3d12/d3d12_util.h"
#include "kApplyGammaPwlCs.h"
#include "kApplyGammaPwlFxaaLumaCs.h"
#include "kApplyGammaTableCs.h"
#include "kApplyGammaTableFxaaLumaCs.h"
#include "kFxaaCs.h"
#include "kFxaaExtremeCs.h"
#include "kResolveDownscaleCs.h"

namespace qel::gpu::d3d12 {

namespace {

// Fills plain D3D12 structs through small helpers and turns them into root signatures, heaps,
// views and compute pipelines. CreateBindlessHeaps keeps the lowest view slots for fixed views and
// CreateSwapObjects makes the gamma ramp buffer; WriteFixedDescriptors points slots at that
// buffer, the shared memory and the EDRAM, so it has to run after them. GetRootSignature chooses
// between the two global bindless signatures and a locked cache keyed by binding counts. The
// release methods drop their references at once, so the GPU must have finished with the objects by
// then.
constexpr D3D12CommandProcessor::BuiltinShader kBuiltinShaders[] = {
    {"apply_gamma_table", kApplyGammaTableCs, sizeof(kApplyGammaTableCs), false},
    {"apply_gamma_table_fxaa_luma", kApplyGammaTableFxaaLumaCs, sizeof(kApplyGammaTableFxaaLumaCs), false},
    {"apply_gamma_pwl", kApplyGammaPwlCs, sizeof(kApplyGammaPwlCs), false},
    {"apply_gamma_pwl_fxaa_luma", kApplyGammaPwlFxaaLumaCs, sizeof(kApplyGammaPwlFxaaLumaCs), false},
    {"fxaa", kFxaaCs, sizeof(kFxaaCs), false},
    {"fxaa_extreme", kFxaaExtremeCs, sizeof(kFxaaExtremeCs), false},
    {"resolve_downscale", kResolveDownscaleCs, sizeof(kResolveDownscaleCs), false},
};

// CreateSwapObjects addresses the table by number: 0 to 3 are the gamma pipelines in loop order, 4
// and 5 the two FXAA ones and 6 the downscale. Moving an entry would pair a shader with the wrong
// root signature. The index must stay below 7.
const D3D12CommandProcessor::BuiltinShader& Builtin(size_t index) { return kBuiltinShaders[index]; }

// The offset counts descriptors from the start of the bound table, not from the start of the heap.
// The two agree only when the table is bound at the first slot of the heap.
D3D12_DESCRIPTOR_RANGE Range(D3D12_DESCRIPTOR_RANGE_TYPE type, uint32_t count, uint32_t base_register,
                             uint32_t space, uint32_t offset) {
  return {type, count, base_register, space, offset};
}

// Stores the pointer without copying the ranges, so the array has to outlive the creation of the
// root signature. That is why callers keep ranges in named locals or in
// BindfulRootSignatureStorage and don't pass temporaries.
D3D12_ROOT_PARAMETER Table(const D3D12_DESCRIPTOR_RANGE* ranges, uint32_t count,
                           D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameter.DescriptorTable.NumDescriptorRanges = count;
  parameter.DescriptorTable.pDescriptorRanges = ranges;
  parameter.ShaderVisibility = visibility;
  return parameter;
}

// The constants sit at b0 in space 0, so a signature built with this helper can't also have a root
// CBV at b0 visible to the same stage.
D3D12_ROOT_PARAMETER Constants(uint32_t count) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameter.Constants.ShaderRegister = 0;
  parameter.Constants.RegisterSpace = 0;
  parameter.Constants.Num32BitValues = count;
  parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  return parameter;
}

// The same register can appear twice in one signature when the visibilities differ. The callers
// rely on this to give the vertex side and the pixel side separate buffers at b1.
D3D12_ROOT_PARAMETER RootCBV(uint32_t shader_register, D3D12_SHADER_VISIBILITY visibility) {
  D3D12_ROOT_PARAMETER parameter = {};
  parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameter.Descriptor.ShaderRegister = shader_register;
  parameter.Descriptor.RegisterSpace = 0;
  parameter.ShaderVisibility = visibility;
  return parameter;
}

// Parameters and the sampler are borrowed in the same way as the ranges in Table. A null sampler
// gives a count of 0, otherwise exactly one static sampler is declared.
D3D12_ROOT_SIGNATURE_DESC Signature(const D3D12_ROOT_PARAMETER* parameters, uint32_t count,
                                    const D3D12_STATIC_SAMPLER_DESC* sampler = nullptr) {
  D3D12_ROOT_SIGNATURE_DESC desc = {};
  desc.NumParameters = count;
  desc.pParameters = parameters;
  desc.NumStaticSamplers = sampler ? 1 : 0;
  desc.pStaticSamplers = sampler;
  // Without the flag that allows an input layout, graphics pipelines using these signatures can't
  // take vertices through the input assembler.
  desc.Flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
  return desc;
}

}  // namespace

std::span<const D3D12CommandProcessor::BuiltinShader> D3D12CommandProcessor::GetBuiltinShaders() {
  return kBuiltinShaders;
}

// Lays out ten root parameters whose order is the index that code setting root arguments must use.
// The cost is 17 of the 64 DWORDs allowed: seven root CBVs at 2 each and three tables at 1 each.
// Tessellation changes only the visibility of the vertex-side buffers, and rasterizer-ordered
// views only the length of the last table, so parameter indices are the same in all variants.
ComPtr<ID3D12RootSignature> D3D12CommandProcessor::CreateGlobalRootSignature(const D3D12Provider& provider,
                                                                             bool tessellation,
                                                                             bool rasterizer_ordered_views) {
  // With tessellation the vertex-side constants are read in the domain stage, and a buffer visible
  // only to the vertex stage would not reach it.
  const D3D12_SHADER_VISIBILITY vertex =
      tessellation ? D3D12_SHADER_VISIBILITY_DOMAIN : D3D12_SHADER_VISIBILITY_VERTEX;
  const D3D12_DESCRIPTOR_RANGE shared_memory[] = {
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0),
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, 1),
  };
  // The sampler and texture ranges reach to the end of their heaps: vkd3d
  // 1.2 refuses unbounded ranges, and bounded ones give shaders the same
  // indices.
  constexpr uint32_t kTextures = kViewBindlessHeapSize - kSystemViewNullTexture2DArray;
  const D3D12_DESCRIPTOR_RANGE samplers[] = {Range(D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, kSamplerHeapSize, 0, 0, 0)};
  // The offsets are absolute slot numbers, so this table has to be bound at the start of the view
  // heap. The three texture ranges cover the same descriptors in register spaces 1, 2 and 3, which
  // lets a shader declare differently typed arrays over one heap. Each holds heap size minus its
  // first slot, so it ends exactly at the last descriptor.
  const D3D12_DESCRIPTOR_RANGE views[] = {
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 1, 0, kSystemViewEdramR32UintUAV),
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kTextures, 0, 1, kSystemViewNullTexture2DArray),
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kTextures, 0, 2, kSystemViewNullTexture2DArray),
      Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, kTextures, 0, 3, kSystemViewNullTexture2DArray),
  };
  // Without rasterizer-ordered views the EDRAM UAV is not bound.
  const uint32_t view_skip = rasterizer_ordered_views ? 0 : 1;
  const D3D12_ROOT_PARAMETER parameters[] = {
      RootCBV(3, D3D12_SHADER_VISIBILITY_ALL),
      RootCBV(1, vertex),
      RootCBV(1, D3D12_SHADER_VISIBILITY_PIXEL),
      RootCBV(4, D3D12_SHADER_VISIBILITY_PIXEL),
      RootCBV(4, vertex),
      RootCBV(0, D3D12_SHADER_VISIBILITY_ALL),
      RootCBV(2, D3D12_SHADER_VISIBILITY_ALL),
      Table(shared_memory, 2),
      Table(samplers, 1),
      Table(views + view_skip, static_cast<uint32_t>(std::size(views)) - view_skip),
  };
  return CreateRootSignature(provider, Signature(parameters, static_cast<uint32_t>(std::size(parameters))));
}

// Unpacks the binding counts from the key: bits 0-7 pixel textures, 8-14 pixel samplers, 15-22
// vertex textures, 23-29 vertex samplers, bit 30 tessellation. For example, 0x8203 means 3 pixel
// textures, 2 pixel samplers and 1 vertex texture, which gives 6 fixed parameters plus 3 tables, 9
// in all. The returned description points into storage, which must stay alive and unmoved until
// the signature is created.
D3D12_ROOT_SIGNATURE_DESC D3D12CommandProcessor::DescribeBindfulRootSignature(uint32_t key,
                                                                          bool rasterizer_ordered_views,
                                                                          BindfulRootSignatureStorage& storage) {
  const bool tessellated = (key >> 30) & 1;
  const D3D12_SHADER_VISIBILITY vertex =
      tessellated ? D3D12_SHADER_VISIBILITY_DOMAIN : D3D12_SHADER_VISIBILITY_VERTEX;
  D3D12_ROOT_PARAMETER* parameters = storage.parameters;
  parameters[0] = RootCBV(3, D3D12_SHADER_VISIBILITY_ALL);
  parameters[1] = RootCBV(1, vertex);
  parameters[2] = RootCBV(1, D3D12_SHADER_VISIBILITY_PIXEL);
  parameters[3] = RootCBV(0, D3D12_SHADER_VISIBILITY_ALL);
  parameters[4] = RootCBV(2, D3D12_SHADER_VISIBILITY_ALL);
  storage.shared_memory_ranges[0] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0);
  storage.shared_memory_ranges[1] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, 1);
  // The EDRAM UAV at u1 is always filled in, but the table below includes it only with
  // rasterizer-ordered views. Whoever writes the table then has to supply three consecutive
  // descriptors, not two.
  storage.shared_memory_ranges[2] = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 1, 0, 2);
  parameters[5] = Table(storage.shared_memory_ranges, rasterizer_ordered_views ? 3 : 2);
  uint32_t count = 6;
  struct Optional {
    uint32_t count;
    D3D12_DESCRIPTOR_RANGE_TYPE type;
    uint32_t base_register;
    D3D12_SHADER_VISIBILITY visibility;
  };
  // Textures begin at t1 because t0 is the shared memory SRV, visible to all stages. Pixel and
  // vertex ranges may reuse the same registers since their visibilities don't overlap. The key
  // packing and this order must change together.
  const Optional optional[] = {
      {key & 0xFF, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, D3D12_SHADER_VISIBILITY_PIXEL},
      {(key >> 8) & 0x7F, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0, D3D12_SHADER_VISIBILITY_PIXEL},
      {(key >> 15) & 0xFF, D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, vertex},
      {(key >> 23) & 0x7F, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 0, vertex},
  };
  for (size_t i = 0; i < std::size(optional); ++i) {
    // An empty table is left out, since a range of zero descriptors is invalid. The tables after
    // it move down, so their root parameter index depends on the key: with no pixel textures, the
    // pixel samplers take index 6 instead of 7.
    if (!optional[i].count) continue;
    // Each kind of table has its own slot in storage, so a pointer kept in an earlier parameter is
    // not overwritten by a later one.
    storage.binding_ranges[i] = Range(optional[i].type, optional[i].count, optional[i].base_register, 0, 0);
    parameters[count++] = Table(&storage.binding_ranges[i], 1, optional[i].visibility);
  }
  return Signature(parameters, count);
}

// In bindless mode the shaders don't matter and only tessellation picks the signature. Otherwise
// the binding counts form a key, so shaders with equal counts share one signature. Returns null if
// creation fails; the failure is not cached, so the next call tries again.
ID3D12RootSignature* D3D12CommandProcessor::GetRootSignature(const DXBCShader& vertex_shader,
                                                             const DXBCShader* pixel_shader, bool tessellated) {
  if (bindless_) return GetBindlessRootSignature(tessellated);
  // The binding lists are complete once a translation published them.
  auto textures = [](const DXBCShader* shader) {
    // A missing pixel shader and a shader with unpublished bindings both count as zero. Once the
    // lists are published the same shader can give another key and so another signature.
    return shader && shader->bindings_published() ? uint32_t(shader->texture_binding_list().size()) : 0u;
  };
  auto samplers = [](const DXBCShader* shader) {
    return shader && shader->bindings_published() ? uint32_t(shader->sampler_binding_list().size()) : 0u;
  };
  const uint32_t pixel_textures = textures(pixel_shader), pixel_samplers = samplers(pixel_shader);
  const uint32_t vertex_textures = textures(&vertex_shader), vertex_samplers = samplers(&vertex_shader);
  const uint32_t key =
      GetBindfulRootSignatureKey(pixel_textures, pixel_samplers, vertex_textures, vertex_samplers, tessellated);
  // Held from the lookup through the creation, so two threads asking for the same new key can't
  // both build it.
  std::lock_guard lock(root_signatures_bindful_lock_);
  if (auto it = root_signatures_bindful_.find(key); it != root_signatures_bindful_.end()) return it->second.Get();
  BindfulRootSignatureStorage storage;
  ComPtr<ID3D12RootSignature> root_signature =
      CreateRootSignature(GetProvider(), DescribeBindfulRootSignature(key, rasterizer_ordered_views_, storage));
  if (!root_signature) {
    QEL_LOG(g_log, log::kError,
            "Failed to create a root signature with {} pixel textures, {} pixel samplers, {} vertex textures and {} "
            "vertex samplers",
            pixel_textures, pixel_samplers, vertex_textures, vertex_samplers);
    return nullptr;
  }
  // The map keeps the reference and the caller gets a borrowed pointer, valid only while the entry
  // stays in the map.
  return root_signatures_bindful_.emplace(key, std::move(root_signature)).first->second.Get();
}

// Both heaps are shader-visible, which is what makes their GPU handles usable. The cached start
// handles belong to these heaps and are wrong once a heap is replaced. The free list, release
// queue and sampler map are not touched here, so ReleaseBindlessHeaps has to empty them before the
// heaps are made again.
bool D3D12CommandProcessor::CreateBindlessHeaps() {
  ID3D12Device* device = GetDevice();
  D3D12_DESCRIPTOR_HEAP_DESC desc = {D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, kViewBindlessHeapSize,
                                     D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  if (StepFailed(SUCCEEDED(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                                        view_bindless_heap_.ReleaseAndGetVoidAddress())),
                 "Failed to create the bindless CBV/SRV/UAV descriptor heap")) {
    return false;
  }
  view_bindless_heap_cpu_start_ = view_bindless_heap_->GetCPUDescriptorHandleForHeapStart();
  view_bindless_heap_gpu_start_ = view_bindless_heap_->GetGPUDescriptorHandleForHeapStart();
  // The dynamic allocator starts above the fixed views. Starting at 0 would let
  // AllocateBindlessViewIndex hand out slots that WriteFixedDescriptors fills.
  view_bindless_heap_allocated_ = kSystemViewCount;
  desc = {D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, kSamplerHeapSize, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE, 0};
  if (StepFailed(SUCCEEDED(device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap,
                                                        sampler_bindless_heap_.ReleaseAndGetVoidAddress())),
                 "Failed to create the bindless sampler descriptor heap")) {
    return false;
  }
  sampler_bindless_heap_cpu_start_ = sampler_bindless_heap_->GetCPUDescriptorHandleForHeapStart();
  sampler_bindless_heap_gpu_start_ = sampler_bindless_heap_->GetGPUDescriptorHandleForHeapStart();
  sampler_bindless_heap_allocated_ = 0;
  return true;
}

// Both variants are made up front, since GetRootSignature chooses between them for each request
// without creating anything.
bool D3D12CommandProcessor::CreateGlobalRootSignatures() {
  const D3D12Provider& provider = GetProvider();
  root_signature_bindless_vs_ = CreateGlobalRootSignature(provider, false, rasterizer_ordered_views_);
  if (StepFailed(bool(root_signature_bindless_vs_),
                 "Failed to create the global root signature for bindless resources, the version for use without "
                 "tessellation")) {
    return false;
  }
  root_signature_bindless_ds_ = CreateGlobalRootSignature(provider, true, rasterizer_ordered_views_);
  return !StepFailed(bool(root_signature_bindless_ds_),
                     "Failed to create the global root signature for bindless resources, the version for use with "
                     "tessellation");
}

// Returns false at the first required object that can't be made and leaves the earlier ones in
// place, for ReleaseSwapObjects to drop. Only the downscale at the end is optional.
bool D3D12CommandProcessor::CreateSwapObjects() {
  const D3D12Provider& provider = GetProvider();
  ID3D12Device* device = provider.GetDevice();

  // The new buffer has no defined contents, so both ramps must be marked stale or old flags would
  // suppress the upload.
  gamma_ramp_table_up_to_date_ = false;
  gamma_ramp_pwl_up_to_date_ = false;
  D3D12_RESOURCE_DESC desc;
  FillBufferResourceDesc(desc, kGammaRampSize, D3D12_RESOURCE_FLAG_NONE);
  gamma_ramp_buffer_state_ = D3D12_RESOURCE_STATE_COPY_DEST;
  if (StepFailed(
          SUCCEEDED(CreateCommittedResource(device, &kHeapPropertiesDefault, provider.GetHeapFlagCreateNotZeroed(),
                                            &desc, gamma_ramp_buffer_state_, nullptr, IID_ID3D12Resource,
                                            gamma_ramp_buffer_.ReleaseAndGetVoidAddress())),
          "Failed to create the gamma ramp buffer")) {
    return false;
  }
  // One ramp-sized slice per queue frame, so the CPU can write the current frame's ramp while the
  // GPU still copies from an earlier slice.
  FillBufferResourceDesc(desc, kGammaRampSize * kQueueFrames, D3D12_RESOURCE_FLAG_NONE);
  if (StepFailed(
          SUCCEEDED(CreateCommittedResource(device, &kHeapPropertiesUpload, provider.GetHeapFlagCreateNotZeroed(),
                                            &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_ID3D12Resource,
                                            gamma_ramp_upload_buffer_.ReleaseAndGetVoidAddress())),
          "Failed to create the gamma ramp upload buffer")) {
    return false;
  }
  void* mapping = nullptr;
  // An empty read range tells the driver that the CPU won't read the buffer. The mapping is kept
  // for the lifetime of the buffer, which upload heaps permit.
  D3D12_RANGE no_read = {0, 0};
  if (StepFailed(SUCCEEDED(gamma_ramp_upload_buffer_->Map(0, &no_read, &mapping)),
                 "Failed to map the gamma ramp upload buffer")) {
    return false;
  }
  gamma_ramp_upload_mapping_ = static_cast<uint8_t*>(mapping);

  {
    const D3D12_DESCRIPTOR_RANGE dest = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, 0);
    const D3D12_DESCRIPTOR_RANGE source = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 1, 0, 0);
    const D3D12_DESCRIPTOR_RANGE ramp = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0);
    // Each view has a table of its own, so the destination, source and ramp descriptors needn't be
    // neighbours in the heap. Note that the ramp is at t0 and the source at t1.
    const D3D12_ROOT_PARAMETER parameters[] = {Constants(2), Table(&dest, 1), Table(&source, 1), Table(&ramp, 1)};
    apply_gamma_root_signature_ = CreateRootSignature(provider, Signature(parameters, 4));
  }
  if (StepFailed(bool(apply_gamma_root_signature_), "Failed to create the gamma ramp application root signature")) {
    return false;
  }
  const char* gamma_messages[] = {
      "Failed to create the 256-entry table gamma ramp application compute pipeline",
      "Failed to create the 256-entry table gamma ramp application compute pipeline with perceptual luma output",
      "Failed to create the PWL gamma ramp application compute pipeline",
      "Failed to create the PWL gamma ramp application compute pipeline with perceptual luma output",
  };
  // The index selects the pipeline, the shader and the message alike, so all three lists must keep
  // the same order, and the pipeline array can't exceed the four messages.
  for (size_t i = 0; i < apply_gamma_pipelines_.size(); ++i) {
    apply_gamma_pipelines_[i] = CreateComputePipeline(device, Builtin(i).bytes, Builtin(i).size,
                                                      apply_gamma_root_signature_.Get());
    if (StepFailed(bool(apply_gamma_pipelines_[i]), gamma_messages[i])) return false;
  }

  {
    const D3D12_DESCRIPTOR_RANGE dest = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, 0);
    const D3D12_DESCRIPTOR_RANGE source = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0);
    const D3D12_ROOT_PARAMETER parameters[] = {Constants(4), Table(&dest, 1), Table(&source, 1)};
    // A static sampler takes no sampler heap slot. Clamping makes taps beyond the image edge
    // repeat the edge texel instead of wrapping to the far side, and the zero LOD range restricts
    // sampling to the top mip.
    D3D12_STATIC_SAMPLER_DESC sampler = {};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.AddressV = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MipLODBias = 0.0f;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D12_COMPARISON_FUNC_NEVER;
    sampler.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK;
    sampler.MinLOD = 0.0f;
    sampler.MaxLOD = 0.0f;
    sampler.ShaderRegister = 0;
    sampler.RegisterSpace = 0;
    sampler.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
    fxaa_root_signature_ = CreateRootSignature(provider, Signature(parameters, 3, &sampler));
  }
  if (StepFailed(bool(fxaa_root_signature_), "Failed to create the FXAA root signature")) return false;
  fxaa_pipeline_ = CreateComputePipeline(device, Builtin(4).bytes, Builtin(4).size, fxaa_root_signature_.Get());
  if (StepFailed(bool(fxaa_pipeline_), "Failed to create the FXAA compute pipeline")) return false;
  fxaa_extreme_pipeline_ =
      CreateComputePipeline(device, Builtin(5).bytes, Builtin(5).size, fxaa_root_signature_.Get());
  if (StepFailed(bool(fxaa_extreme_pipeline_), "Failed to create the extreme quality FXAA compute pipeline")) {
    return false;
  }

  {
    const D3D12_DESCRIPTOR_RANGE source = Range(D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0);
    const D3D12_DESCRIPTOR_RANGE dest = Range(D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 0, 0, 0);
    // The source table comes before the destination here, the reverse of the gamma and FXAA
    // signatures, so root indices can't be shared between them.
    const D3D12_ROOT_PARAMETER parameters[] = {Constants(5), Table(&source, 1), Table(&dest, 1)};
    resolve_downscale_root_signature_ = CreateRootSignature(provider, Signature(parameters, 3));
  }
  // The step_fault_ hook, when set, can force the same path as a real failure by returning true
  // for this message.
  if (resolve_downscale_root_signature_ && !(step_fault_ && step_fault_(kResolveDownscaleWarning))) {
    resolve_downscale_pipeline_ = CreateComputePipeline(device, Builtin(6).bytes, Builtin(6).size,
                                                        resolve_downscale_root_signature_.Get());
  }
  // Dropping the signature along with the pipeline leaves both null, so testing the pipeline is
  // enough to know whether the downscale is available. The failure is only a warning and the
  // method still succeeds.
  if (!resolve_downscale_pipeline_) {
    resolve_downscale_pipeline_.Reset();
    resolve_downscale_root_signature_.Reset();
    QEL_LOG(g_log, log::kWarning, "{}", kResolveDownscaleWarning);
  }
  return true;
}

// Needs the view heap, the gamma ramp buffer, shared_memory_ and render_target_cache_ to exist
// already. The writes go straight into a shader-visible heap, so no GPU work still running may be
// using these slots.
void D3D12CommandProcessor::WriteFixedDescriptors() {
  ID3D12Device* device = GetDevice();
  auto at = [&](uint32_t index) { return GetSystemViewHandles(index).first; };
  CreateBufferRawSRV(device, at(kSystemViewNullRawSRV), nullptr, 0);
  CreateBufferRawUAV(device, at(kSystemViewNullRawUAV), nullptr, 0);
  D3D12_SHADER_RESOURCE_VIEW_DESC null_view = {};
  null_view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  // Every component reads 0.
  null_view.Shader4ComponentMapping = 0x1924;
  // A null view still has to state a dimension that matches the shader's declaration, hence one
  // each for 2D arrays, 3D and cube. The dimension structs share a union, so each is filled in
  // full before its view is created.
  null_view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
  null_view.Texture2DArray.MostDetailedMip = 0;
  null_view.Texture2DArray.MipLevels = 1;
  null_view.Texture2DArray.FirstArraySlice = 0;
  null_view.Texture2DArray.ArraySize = 1;
  device->CreateShaderResourceView(nullptr, &null_view, at(kSystemViewNullTexture2DArray));
  null_view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
  null_view.Texture3D = {0, 1, 0.0f};
  device->CreateShaderResourceView(nullptr, &null_view, at(kSystemViewNullTexture3D));
  null_view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
  null_view.TextureCube = {0, 1, 0.0f};
  device->CreateShaderResourceView(nullptr, &null_view, at(kSystemViewNullTextureCube));
  shared_memory_->WriteRawSRV(at(kSystemViewSharedMemoryRawSRV));
  // The second argument is the log2 of the element size, so three consecutive slots hold 4-, 8-
  // and 16-byte views. TypedView depends on this order.
  for (uint32_t i = 0; i < 3; ++i) shared_memory_->WriteTypedSRV(at(kSystemViewSharedMemoryR32UintSRV + i), 2 + i);
  shared_memory_->WriteRawUAV(at(kSystemViewSharedMemoryRawUAV));
  for (uint32_t i = 0; i < 3; ++i) shared_memory_->WriteTypedUAV(at(kSystemViewSharedMemoryR32UintUAV + i), 2 + i);
  render_target_cache_->WriteEdramRawSRVDescriptor(at(kSystemViewEdramRawSRV));
  for (uint32_t i = 0; i < 3; ++i) {
    render_target_cache_->WriteEdramUintPow2SRVDescriptor(at(kSystemViewEdramR32UintSRV + i), 2 + i);
  }
  render_target_cache_->WriteEdramRawUAVDescriptor(at(kSystemViewEdramRawUAV));
  for (uint32_t i = 0; i < 3; ++i) {
    render_target_cache_->WriteEdramUintPow2UAVDescriptor(at(kSystemViewEdramR32UintUAV + i), 2 + i);
  }
  // Both ramps share one buffer. The table is 256 entries of 4 bytes, or 1024 bytes; the PWL view
  // starts at element 256, right behind it, and has 384 entries of 4 bytes, so the buffer needs
  // 2560 bytes.
  CreateBufferTypedSRV(device, at(kSystemViewGammaRampTableSRV), gamma_ramp_buffer_.Get(),
                       DXGI_FORMAT_R10G10B10A2_UNORM, 256, 0);
  CreateBufferTypedSRV(device, at(kSystemViewGammaRampPWLSRV), gamma_ramp_buffer_.Get(), DXGI_FORMAT_R16G16_UINT,
                       128 * 3, 256);
}

// Rewrites eight slots: a raw view and the three typed views directly after it, once for SRVs and
// once for UAVs. Element counts are the byte size shifted by the element's log2, so 4096 bytes
// give 1024, 512 and 256 elements, and a partial element at the end is dropped.
void D3D12CommandProcessor::WriteBufferViews(uint32_t raw_srv, uint32_t raw_uav, ID3D12Resource* buffer,
                                             uint32_t size) {
  ID3D12Device* device = GetDevice();
  auto at = [&](uint32_t index) { return GetSystemViewHandles(index).first; };
  const DXGI_FORMAT formats[] = {DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R32G32_UINT, DXGI_FORMAT_R32G32B32A32_UINT};
  CreateBufferRawSRV(device, at(raw_srv), buffer, size);
  for (uint32_t i = 0; i < 3; ++i) {
    CreateBufferTypedSRV(device, at(raw_srv + 1 + i), buffer, formats[i], size >> (2 + i));
  }
  CreateBufferRawUAV(device, at(raw_uav), buffer, size);
  for (uint32_t i = 0; i < 3; ++i) {
    CreateBufferTypedUAV(device, at(raw_uav + 1 + i), buffer, formats[i], size >> (2 + i));
  }
}

// Multiplies in 64 bits before adding to either heap start. With a descriptor size of 32, index 5
// is 160 bytes in. The index is not checked against the heap size.
std::pair<D3D12_CPU_DESCRIPTOR_HANDLE, D3D12_GPU_DESCRIPTOR_HANDLE> D3D12CommandProcessor::GetSystemViewHandles(
    uint32_t index) const {
  const uint64_t offset = uint64_t{index} * GetProvider().GetDescriptorSizeView();
  return {{view_bindless_heap_cpu_start_.ptr + static_cast<size_t>(offset)},
          {view_bindless_heap_gpu_start_.ptr + offset}};
}

// Works after a partly failed CreateSwapObjects too, since resetting an empty pointer does
// nothing.
void D3D12CommandProcessor::ReleaseSwapObjects() {
  fxaa_source_texture_.Reset();
  fxaa_source_texture_submission_ = 0;
  fxaa_extreme_pipeline_.Reset();
  fxaa_pipeline_.Reset();
  fxaa_root_signature_.Reset();
  resolve_downscale_pipeline_.Reset();
  resolve_downscale_root_signature_.Reset();
  // The test runs before the decrement, so the unsigned index visits the last element down to 0
  // and stops without wrapping.
  for (size_t i = apply_gamma_pipelines_.size(); i-- > 0;) apply_gamma_pipelines_[i].Reset();
  apply_gamma_root_signature_.Reset();
  // The pointer is into the upload buffer's memory, so it is cleared before the buffer goes away.
  gamma_ramp_upload_mapping_ = nullptr;
  gamma_ramp_upload_buffer_.Reset();
  gamma_ramp_buffer_.Reset();
}

// Indices in the free list and the release queue, and the entries of the sampler map, refer to
// these particular heaps. Keeping them would give out slots of a new heap that its own counter
// also hands out.
void D3D12CommandProcessor::ReleaseBindlessHeaps() {
  sampler_bindless_heap_allocated_ = 0;
  sampler_bindless_heap_.Reset();
  bindless_sampler_map_.clear();
  retired_sampler_heaps_.clear();
  view_bindless_release_queue_.clear();
  view_bindless_free_indices_.clear();
  view_bindless_heap_allocated_ = 0;
  view_bindless_heap_.Reset();
}

}  // namespace qel::gpu::d3d12
