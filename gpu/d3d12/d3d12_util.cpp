/*
 * Fills in Direct3D 12 descriptions and wraps the calls that consume them: resource descriptions,
 * transition barriers, root signatures, compute pipelines and buffer views. The functions keep no
 * state between calls. The two creation functions report failure through an empty pointer, so
 * callers test the result. Raw views take byte sizes and offsets and are built in two steps, a
 * Make function for the description and a Create function that writes the descriptor, while typed
 * views count in elements of their format.
 */
#include "gpu/d3d12/d3d12_util.h"

#include <string>
#include <string_view>

#include "gpu/core/gpu_log.h"
#include "gpu/d3d12/d3d12_provider.h"

namespace qel::gpu::d3d12 {

namespace {

// The default component mapping: each component from its own.
constexpr UINT kDefaultShader4ComponentMapping = 0x1688;

}  // namespace

void SetObjectName(ID3D12Object* object, std::string_view name) {
  // Widens char by char without decoding, which keeps ASCII names intact. The copy also supplies
  // the terminating null that SetName needs and a string_view does not promise.
  std::basic_string<WCHAR> wide(name.begin(), name.end());
  object->SetName(wide.c_str());
}

// Only builds the description; nothing changes until the caller records it in a command list.
// `before` must match the state the subresource is in at that point, and must differ from `after`.
D3D12_RESOURCE_BARRIER MakeTransitionBarrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                             D3D12_RESOURCE_STATES after, uint32_t subresource) {
  D3D12_RESOURCE_BARRIER barrier = {};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
  barrier.Transition.pResource = resource;
  barrier.Transition.Subresource = subresource;
  barrier.Transition.StateBefore = before;
  barrier.Transition.StateAfter = after;
  return barrier;
}

// Direct3D 12 accepts a buffer only in this shape: the byte size as the width, every other
// dimension 1, no format, one sample and row-major layout. Changing any of these makes resource
// creation fail.
void FillBufferResourceDesc(D3D12_RESOURCE_DESC& desc, uint64_t size, D3D12_RESOURCE_FLAGS flags) {
  desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  // Zero selects the default placement alignment, which is 64 KiB for buffers.
  desc.Alignment = 0;
  desc.Width = size;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  desc.Flags = flags;
}

// Describes a single-sample texture with one mip level and one array slice. Clearing the structure
// first leaves the alignment and the sample quality at zero.
void FillTexture2DResourceDesc(D3D12_RESOURCE_DESC& desc, uint32_t width, uint32_t height, DXGI_FORMAT format,
                               D3D12_RESOURCE_FLAGS flags) {
  desc = {};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  // Leaves the texel arrangement to the driver, so code must not assume a linear row order in
  // memory.
  desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
  desc.Flags = flags;
}

ComPtr<ID3D12RootSignature> CreateRootSignature(const D3D12Provider& provider, const D3D12_ROOT_SIGNATURE_DESC& desc) {
  ComPtr<ID3DBlob> blob, errors;
  if (FAILED(provider.SerializeRootSignature(&desc, blob.ReleaseAndGetAddressOf(), errors.ReleaseAndGetAddressOf()))) {
    QEL_LOG(g_ui_log, log::kError, "Failed to serialize a root signature");
    if (errors) {
      // The blob's size can count a terminating null, so trailing nulls are trimmed before
      // logging.
      std::string_view text(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
      while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      // Passed as an argument, not as the format string, so braces in the message are not parsed.
      QEL_LOG(g_ui_log, log::kError, "{}", text);
    }
    return {};
  }
  errors.Reset();
  ComPtr<ID3D12RootSignature> signature;
  // The result code is not looked at; `signature` is empty if creation fails.
  provider.GetDevice()->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                            IID_ID3D12RootSignature, signature.ReleaseAndGetVoidAddress());
  return signature;
}

// The bytecode is only needed during the call. An empty pointer is returned on failure, with
// nothing logged here.
ComPtr<ID3D12PipelineState> CreateComputePipeline(ID3D12Device* device, const void* bytecode, size_t bytecode_size,
                                                  ID3D12RootSignature* root_signature) {
  D3D12_COMPUTE_PIPELINE_STATE_DESC desc = {};
  desc.pRootSignature = root_signature;
  desc.CS.pShaderBytecode = bytecode;
  desc.CS.BytecodeLength = bytecode_size;
  desc.NodeMask = 0;
  ComPtr<ID3D12PipelineState> pipeline;
  device->CreateComputePipelineState(&desc, IID_ID3D12PipelineState, pipeline.ReleaseAndGetVoidAddress());
  return pipeline;
}

// Raw views address the buffer in 32-bit words, so bytes are divided by 4: size 1024 at offset 256
// gives first element 64 and 256 elements. Direct3D 12 requires the offset of a raw view to be a
// multiple of 16.
D3D12_SHADER_RESOURCE_VIEW_DESC MakeBufferRawSRVDesc(uint32_t size, uint64_t offset) {
  D3D12_SHADER_RESOURCE_VIEW_DESC desc = {};
  desc.Format = DXGI_FORMAT_R32_TYPELESS;
  desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  desc.Shader4ComponentMapping = kDefaultShader4ComponentMapping;
  desc.Buffer.FirstElement = offset / 4;
  desc.Buffer.NumElements = size / 4;
  desc.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
  return desc;
}

// Uses the same byte-to-word conversion as the SRV form, but a UAV has no component mapping to
// set.
D3D12_UNORDERED_ACCESS_VIEW_DESC MakeBufferRawUAVDesc(uint32_t size, uint64_t offset) {
  D3D12_UNORDERED_ACCESS_VIEW_DESC desc = {};
  desc.Format = DXGI_FORMAT_R32_TYPELESS;
  desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  desc.Buffer.FirstElement = offset / 4;
  desc.Buffer.NumElements = size / 4;
  desc.Buffer.CounterOffsetInBytes = 0;
  desc.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
  return desc;
}

void CreateBufferRawSRV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* buffer,
                        uint32_t size, uint64_t offset) {
  D3D12_SHADER_RESOURCE_VIEW_DESC desc = MakeBufferRawSRVDesc(size, offset);
  device->CreateShaderResourceView(buffer, &desc, handle);
}

void CreateBufferRawUAV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* buffer,
                        uint32_t size, uint64_t offset) {
  D3D12_UNORDERED_ACCESS_VIEW_DESC desc = MakeBufferRawUAVDesc(size, offset);
  // The null is the counter resource; raw views cannot have one, in line with the zero counter
  // offset in the description.
  device->CreateUnorderedAccessView(buffer, nullptr, &desc, handle);
}

void CreateBufferTypedSRV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* buffer,
                          DXGI_FORMAT format, uint32_t count, uint64_t first) {
  D3D12_SHADER_RESOURCE_VIEW_DESC desc = {};
  desc.Format = format;
  desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  desc.Shader4ComponentMapping = kDefaultShader4ComponentMapping;
  // Counted in elements, not bytes: with a 16-byte format, `first` = 4 starts the view at byte 64.
  desc.Buffer.FirstElement = first;
  desc.Buffer.NumElements = count;
  desc.Buffer.StructureByteStride = 0;
  desc.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_NONE;
  device->CreateShaderResourceView(buffer, &desc, handle);
}

void CreateBufferTypedUAV(ID3D12Device* device, D3D12_CPU_DESCRIPTOR_HANDLE handle, ID3D12Resource* buffer,
                          DXGI_FORMAT format, uint32_t count, uint64_t first) {
  D3D12_UNORDERED_ACCESS_VIEW_DESC desc = {};
  desc.Format = format;
  desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
  desc.Buffer.FirstElement = first;
  desc.Buffer.NumElements = count;
  // A zero stride marks the view as typed rather than structured, so the format alone sets the
  // element size.
  desc.Buffer.StructureByteStride = 0;
  desc.Buffer.CounterOffsetInBytes = 0;
  desc.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_NONE;
  device->CreateUnorderedAccessView(buffer, nullptr, &desc, handle);
}

}  // namespace qel::gpu::d3d12
