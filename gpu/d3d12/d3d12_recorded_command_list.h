#pragma once

// Direct3D 12 commands recorded into a flat array of 64-bit words while a
// submission is open and replayed into a real graphics command list when it
// closes. A record is a header word (byte 0 the kind, bytes 4-7 the argument
// size in words) and its zero-filled argument block; Direct3D 12 structures
// are stored in their own layout. Recording is a bump append: no allocation
// while the reserve lasts, no virtual call. Used by one thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gpu/d3d12/d3d12_api.h"

namespace qel::gpu::d3d12 {

// Where a pipeline being created in the background lands: its creator
// stores the pipeline with release order, the replay loads it with acquire
// order, so the pipeline's contents are visible to the thread that binds it.
using PipelineSlot = std::atomic<ID3D12PipelineState*>;

class RecordedCommandList {
 public:
  enum class Kind : uint8_t {
    kClearDepthStencilView,
    kClearRenderTargetView,
    kClearUnorderedAccessViewUint,
    kCopyBufferRegion,
    kCopyResource,
    kCopyTexture,
    kCopyTextureRegion,
    kDispatch,
    kDrawIndexedInstanced,
    kDrawInstanced,
    kBeginQuery,
    kEndQuery,
    kResolveQueryData,
    kSetIndexBuffer,
    kSetPrimitiveTopology,
    kSetVertexBuffers,
    kSetBlendFactor,
    kSetRenderTargets,
    kSetStencilRef,
    kSetFrontAndBackStencilRef,
    kResourceBarrier,
    kSetScissorRect,
    kSetViewport,
    kSetComputeRoot32BitConstants,
    kSetGraphicsRoot32BitConstants,
    kSetComputeRootConstantBufferView,
    kSetGraphicsRootConstantBufferView,
    kSetComputeRootDescriptorTable,
    kSetGraphicsRootDescriptorTable,
    kSetComputeRootShaderResourceView,
    kSetGraphicsRootShaderResourceView,
    kSetComputeRootSignature,
    kSetGraphicsRootSignature,
    kSetComputeRootUnorderedAccessView,
    kSetGraphicsRootUnorderedAccessView,
    kSetDescriptorHeaps,
    kSetPipelineState,
    kSetPipelineStateHandle,
    kSetSamplePositions,
    kBeginEvent,
    kEndEvent,
    kSetMarker,
  };
  static constexpr uint32_t kKindCount = 42;

  explicit RecordedCommandList(size_t initial_bytes = size_t{1} << 20) { words_.reserve(initial_bytes / 8); }

  void Reset() { words_.clear(); }
  bool empty() const { return words_.empty(); }
  const std::vector<uint64_t>& words() const { return words_; }
  size_t capacity_bytes() const { return words_.capacity() * 8; }

  // Room for `argument_bytes` zeroed bytes behind a new header; valid until
  // the next append.
  void* AppendRecord(Kind kind, size_t argument_bytes);

  void D3DClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, float depth,
                                uint8_t stencil, uint32_t rect_count, const D3D12_RECT* rects);
  void D3DClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const float color[4], uint32_t rect_count,
                                const D3D12_RECT* rects);
  void D3DClearUnorderedAccessViewUint(D3D12_GPU_DESCRIPTOR_HANDLE gpu_handle, D3D12_CPU_DESCRIPTOR_HANDLE cpu_handle,
                                       ID3D12Resource* resource, const uint32_t values[4], uint32_t rect_count,
                                       const D3D12_RECT* rects);
  void D3DCopyBufferRegion(ID3D12Resource* destination, uint64_t destination_offset, ID3D12Resource* source,
                           uint64_t source_offset, uint64_t byte_count);
  void D3DCopyResource(ID3D12Resource* destination, ID3D12Resource* source);
  void CopyTexture(const D3D12_TEXTURE_COPY_LOCATION& destination, const D3D12_TEXTURE_COPY_LOCATION& source);
  void CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION& destination, uint32_t x, uint32_t y, uint32_t z,
                         const D3D12_TEXTURE_COPY_LOCATION& source, const D3D12_BOX* source_box);
  void D3DDispatch(uint32_t x, uint32_t y, uint32_t z);
  void D3DDrawIndexedInstanced(uint32_t index_count, uint32_t instance_count, uint32_t start_index,
                               int32_t base_vertex, uint32_t start_instance);
  void D3DDrawInstanced(uint32_t vertex_count, uint32_t instance_count, uint32_t start_vertex,
                        uint32_t start_instance);
  void D3DBeginQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, uint32_t index);
  void D3DEndQuery(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, uint32_t index);
  void D3DResolveQueryData(ID3D12QueryHeap* heap, D3D12_QUERY_TYPE type, uint32_t start_index, uint32_t count,
                           ID3D12Resource* destination, uint64_t aligned_destination_offset);
  // A null view, or one whose format is unknown, unbinds the index buffer.
  void D3DIASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view);
  void D3DIASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology);
  void D3DIASetVertexBuffers(uint32_t start_slot, uint32_t count, const D3D12_VERTEX_BUFFER_VIEW* views);
  void D3DOMSetBlendFactor(const float factor[4]);
  void D3DOMSetRenderTargets(uint32_t render_target_count, const D3D12_CPU_DESCRIPTOR_HANDLE* render_targets,
                             bool single_handle_to_range, const D3D12_CPU_DESCRIPTOR_HANDLE* depth_stencil);
  void D3DOMSetStencilRef(uint32_t reference);
  void D3DOMSetFrontAndBackStencilRef(uint32_t front, uint32_t back);
  void D3DResourceBarrier(uint32_t count, const D3D12_RESOURCE_BARRIER* barriers);
  void RSSetScissorRect(const D3D12_RECT& rect);
  void RSSetViewport(const D3D12_VIEWPORT& viewport);
  void D3DSetComputeRoot32BitConstants(uint32_t parameter, uint32_t count, const void* values, uint32_t offset);
  void D3DSetGraphicsRoot32BitConstants(uint32_t parameter, uint32_t count, const void* values, uint32_t offset);
  void D3DSetComputeRootConstantBufferView(uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address);
  void D3DSetGraphicsRootConstantBufferView(uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address);
  void D3DSetComputeRootDescriptorTable(uint32_t parameter, D3D12_GPU_DESCRIPTOR_HANDLE base);
  void D3DSetGraphicsRootDescriptorTable(uint32_t parameter, D3D12_GPU_DESCRIPTOR_HANDLE base);
  void D3DSetComputeRootShaderResourceView(uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address);
  void D3DSetGraphicsRootShaderResourceView(uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address);
  void D3DSetComputeRootSignature(ID3D12RootSignature* signature);
  void D3DSetGraphicsRootSignature(ID3D12RootSignature* signature);
  void D3DSetComputeRootUnorderedAccessView(uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address);
  void D3DSetGraphicsRootUnorderedAccessView(uint32_t parameter, D3D12_GPU_VIRTUAL_ADDRESS address);
  void SetDescriptorHeaps(ID3D12DescriptorHeap* view_heap, ID3D12DescriptorHeap* sampler_heap);
  void D3DSetPipelineState(ID3D12PipelineState* pipeline);
  // The slot is read when the list is replayed, not now.
  void SetPipelineStateHandle(const PipelineSlot* slot);
  void D3DSetSamplePositions(uint32_t samples_per_pixel, uint32_t pixel_count,
                             const D3D12_SAMPLE_POSITION* positions);
  void BeginEvent(const char* text);
  void EndEvent();
  void SetMarker(const char* text);

  // Replays every record in order into `command_list`, which is open for
  // recording; `command_list_1` is its version-1 interface or null.
  void Execute(ID3D12GraphicsCommandList* command_list, ID3D12GraphicsCommandList1* command_list_1) const;

 private:
  void AppendRoot32BitConstants(Kind kind, uint32_t parameter, uint32_t count, const void* values, uint32_t offset);
  void AppendRootAddress(Kind kind, uint32_t parameter, uint64_t address);
  void AppendText(Kind kind, const char* text);

  std::vector<uint64_t> words_;
};

}  // namespace qel::gpu::d3d12
