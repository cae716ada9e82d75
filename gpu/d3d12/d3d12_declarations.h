#pragma once

// The Direct3D 12 declarations that vkd3d 1.2's headers (and mingw-w64's,
// written from the same source) lack, with their documented values. Include
// through d3d12_api.h.

#include <cstddef>

#if defined(_WIN32)
#include <d3d12.h>
#else
#include <vkd3d/vkd3d_d3d12.h>
#endif

namespace qel::gpu::d3d12 {

// Values newer than vkd3d's enumerations are integers: C++ gives an
// enumeration without a fixed type only the values its enumerators span
// (vkd3d's heap flags end at 0xC0, its features at 27), so casting these into
// them is undefined. The device calls below take them as integers.

// Heap flag: new memory of the heap or committed resource is not zeroed.
inline constexpr UINT kHeapFlagCreateNotZeroed = 0x1000;

// Feature queries newer than the header.
inline constexpr UINT kFeatureOptions7 = 32;
inline constexpr UINT kFeatureOptions8 = 36;
inline constexpr UINT kFeatureOptions14 = 43;

// D3D12_HEAP_DESC with its flags as the integer.
struct HeapDesc {
  UINT64 SizeInBytes;
  D3D12_HEAP_PROPERTIES Properties;
  UINT64 Alignment;
  UINT Flags;
};
static_assert(sizeof(HeapDesc) == sizeof(D3D12_HEAP_DESC) &&
              offsetof(HeapDesc, Flags) == offsetof(D3D12_HEAP_DESC, Flags) &&
              sizeof(HeapDesc::Flags) == sizeof(D3D12_HEAP_FLAGS));

// The device's methods whose enumeration parameters may carry the values
// above, called in the same vtable slot with the integer, which the call
// passes as it passes the enumeration.
inline HRESULT CheckFeatureSupport(ID3D12Device* device, UINT feature, void* data, UINT size) {
  using Method = HRESULT (STDMETHODCALLTYPE ID3D12Device::*)(UINT, void*, UINT);
  return (device->*reinterpret_cast<Method>(&ID3D12Device::CheckFeatureSupport))(feature, data, size);
}
inline HRESULT CreateCommittedResource(ID3D12Device* device, const D3D12_HEAP_PROPERTIES* properties,
                                       UINT heap_flags, const D3D12_RESOURCE_DESC* desc,
                                       D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear_value, REFIID iid,
                                       void** resource) {
  using Method = HRESULT (STDMETHODCALLTYPE ID3D12Device::*)(const D3D12_HEAP_PROPERTIES*, UINT,
                                                             const D3D12_RESOURCE_DESC*, D3D12_RESOURCE_STATES,
                                                             const D3D12_CLEAR_VALUE*, REFIID, void**);
  return (device->*reinterpret_cast<Method>(&ID3D12Device::CreateCommittedResource))(
      properties, heap_flags, desc, state, clear_value, iid, resource);
}
inline HRESULT CreateHeap(ID3D12Device* device, const HeapDesc* desc, REFIID iid, void** heap) {
  using Method = HRESULT (STDMETHODCALLTYPE ID3D12Device::*)(const HeapDesc*, REFIID, void**);
  return (device->*reinterpret_cast<Method>(&ID3D12Device::CreateHeap))(desc, iid, heap);
}

struct FeatureDataOptions7 {
  UINT MeshShaderTier;
  UINT SamplerFeedbackTier;
};

struct FeatureDataOptions8 {
  BOOL UnalignedBlockTexturesSupported;
};

struct FeatureDataOptions14 {
  BOOL AdvancedTextureOpsSupported;
  BOOL WriteableMSAATexturesSupported;
  BOOL IndependentFrontAndBackStencilRefMaskSupported;
};

// The command list interfaces between the header's newest (version 2) and
// version 8: their methods hold the vtable slots before version 8's own one,
// which is all this back end calls. Nothing here calls the placeholders.
struct ID3D12GraphicsCommandList3Slots : public ID3D12GraphicsCommandList2 {
  virtual void STDMETHODCALLTYPE SetProtectedResourceSession(IUnknown* session) = 0;
  // Version 4.
  virtual void STDMETHODCALLTYPE BeginRenderPass(UINT, const void*, const void*, UINT) = 0;
  virtual void STDMETHODCALLTYPE EndRenderPass() = 0;
  virtual void STDMETHODCALLTYPE InitializeMetaCommand(IUnknown*, const void*, SIZE_T) = 0;
  virtual void STDMETHODCALLTYPE ExecuteMetaCommand(IUnknown*, const void*, SIZE_T) = 0;
  virtual void STDMETHODCALLTYPE BuildRaytracingAccelerationStructure(const void*, UINT, const void*) = 0;
  virtual void STDMETHODCALLTYPE EmitRaytracingAccelerationStructurePostbuildInfo(const void*, UINT,
                                                                                  const void*) = 0;
  virtual void STDMETHODCALLTYPE CopyRaytracingAccelerationStructure(UINT64, UINT64, UINT) = 0;
  virtual void STDMETHODCALLTYPE SetPipelineState1(IUnknown*) = 0;
  virtual void STDMETHODCALLTYPE DispatchRays(const void*) = 0;
  // Version 5.
  virtual void STDMETHODCALLTYPE RSSetShadingRate(UINT, const void*) = 0;
  virtual void STDMETHODCALLTYPE RSSetShadingRateImage(ID3D12Resource*) = 0;
  // Version 6.
  virtual void STDMETHODCALLTYPE DispatchMesh(UINT, UINT, UINT) = 0;
  // Version 7.
  virtual void STDMETHODCALLTYPE Barrier(UINT32, const void*) = 0;
};

// Version 8: separate front and back stencil references.
struct ID3D12GraphicsCommandList8 : public ID3D12GraphicsCommandList3Slots {
  virtual void STDMETHODCALLTYPE OMSetFrontAndBackStencilRef(UINT front_stencil_ref, UINT back_stencil_ref) = 0;
};

// ee936ef9-599d-4d28-938e-23c4ad05ce51
inline constexpr IID kIIDGraphicsCommandList8 = {
    0xee936ef9, 0x599d, 0x4d28, {0x93, 0x8e, 0x23, 0xc4, 0xad, 0x05, 0xce, 0x51}};

// ID3D12CommandQueue::UpdateTileMappings as documented: vkd3d 1.2's header
// leaves out its heap parameter (slot 8 of the queue's table, after
// IUnknown's three, ID3D12Object's four and GetDevice). vkd3d itself
// reports tiled resources tier 0, so only a device with tiled resources
// reaches this call.
inline void UpdateTileMappingsWithHeap(ID3D12CommandQueue* queue, ID3D12Resource* resource, UINT region_count,
                                       const D3D12_TILED_RESOURCE_COORDINATE* region_starts,
                                       const D3D12_TILE_REGION_SIZE* region_sizes, ID3D12Heap* heap,
                                       UINT range_count, const D3D12_TILE_RANGE_FLAGS* range_flags,
                                       const UINT* heap_range_offsets, const UINT* range_tile_counts,
                                       D3D12_TILE_MAPPING_FLAGS flags) {
  using Function = void(STDMETHODCALLTYPE*)(ID3D12CommandQueue*, ID3D12Resource*, UINT,
                                            const D3D12_TILED_RESOURCE_COORDINATE*, const D3D12_TILE_REGION_SIZE*,
                                            ID3D12Heap*, UINT, const D3D12_TILE_RANGE_FLAGS*, const UINT*,
                                            const UINT*, D3D12_TILE_MAPPING_FLAGS);
  void* const* table = *reinterpret_cast<void* const* const*>(queue);
  reinterpret_cast<Function>(table[8])(queue, resource, region_count, region_starts, region_sizes, heap, range_count,
                                       range_flags, heap_range_offsets, range_tile_counts, flags);
}

#if defined(_WIN32)
// The device-removed diagnostics' settings (DRED), asked of
// D3D12GetDebugInterface before a device is made.
// 82bc481c-6b9b-4030-aedb-7ee3d1df1e63
struct ID3D12DeviceRemovedExtendedDataSettings : public IUnknown {
  virtual void STDMETHODCALLTYPE SetAutoBreadcrumbsEnablement(UINT enablement) = 0;
  virtual void STDMETHODCALLTYPE SetPageFaultEnablement(UINT enablement) = 0;
  virtual void STDMETHODCALLTYPE SetWatsonDumpEnablement(UINT enablement) = 0;
};
inline constexpr IID kIIDDeviceRemovedExtendedDataSettings = {
    0x82bc481c, 0x6b9b, 0x4030, {0xae, 0xdb, 0x7e, 0xe3, 0xd1, 0xdf, 0x1e, 0x63}};
// D3D12_DRED_ENABLEMENT_FORCED_ON.
inline constexpr UINT kDredEnablementForcedOn = 2;
#endif

}  // namespace qel::gpu::d3d12
