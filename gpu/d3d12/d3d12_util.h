#pragma once

// Helpers that make the few kinds of Direct3D 12 objects every part of the
// back end makes, in the same way: root signatures, compute pipelines from a
// DXBC blob, buffer views, the standard heap properties and the description
// of a plain buffer. They keep no state; callers own what they return.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

class D3D12Provider;

inline constexpr D3D12_HEAP_PROPERTIES kHeapPropertiesDefault = {D3D12_HEAP_TYPE_DEFAULT, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                                          D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
inline constexpr D3D12_HEAP_PROPERTIES kHeapPropertiesUpload = {D3D12_HEAP_TYPE_UPLOAD, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                                          D3D12_MEMORY_POOL_UNKNOWN, 0, 0};
inline constexpr D3D12_HEAP_PROPERTIES kHeapPropertiesReadback = {D3D12_HEAP_TYPE_READBACK, D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                                                          D3D12_MEMORY_POOL_UNKNOWN, 0, 0};

// A row-major buffer of `size` bytes with the given flags.
void FillBufferResourceDesc(D3D12_RESOURCE_DESC& desc, uint64_t size, D3D12_RESOURCE_FLAGS flags);
// A 2D texture of one level, one layer and one sample.
void FillTexture2DResourceDesc(D3D12_RESOURCE_DESC& desc, uint32_t width, uint32_t height, DXGI_FORMAT format,
                               D3D12_RESOURCE_FLAGS flags);

// A transition barrier of `resource` (all subresources unless one is named).
D3D12_RESOURCE_BARRIER MakeTransitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                             D3D12_RESOURCE_STATES after,
                                             uint32_t subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES);

// Names an object for debugging tools; names are ASCII: each byte becomes
// one code unit.
void SetObjectName(ID3D12Object* object, std::string_view name);

// Empty when serialisation (logged with the serialiser's message) or
// creation fails.
ComPtr<ID3D12RootSignature> CreateRootSignature(const D3D12Provider& provider, const D3D12_ROOT_SIGNATURE_DESC& desc);
ComPtr<ID3D12PipelineState> CreateComputePipeline(ID3D12Device* device, const void* bytecode, size_t bytecode_size,
                                                  ID3D12RootSignature* root_signature);

// Buffer views; a null buffer writes a null view of the same shape. Raw
// views take bytes, which are divided by 4.
void CreateBufferRawSRV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* buffer,
                        uint32_t size, uint64_t offset = 0);
void CreateBufferRawUAV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* buffer,
                        uint32_t size, uint64_t offset = 0);
void CreateBufferTypedSRV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* buffer,
                          DXGI_FORMAT format, uint32_t count, uint64_t first = 0);
void CreateBufferTypedUAV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* buffer,
                          DXGI_FORMAT format, uint32_t count, uint64_t first = 0);

// The view descriptions the helpers above pass, for checking them.
D3D12_SHADER_RESOURCE_VIEW_DESC MakeBufferRawSRVDesc(uint32_t size, uint64_t offset);
D3D12_UNORDERED_ACCESS_VIEW_DESC MakeBufferRawUAVDesc(uint32_t size, uint64_t offset);

}  // namespace qel::gpu::d3d12
